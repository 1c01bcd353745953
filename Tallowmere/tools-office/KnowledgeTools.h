#pragma once

// lnh_knowledge: the agents' door to the office knowledge base. An agent searches the records it
// may see, reads one in full, creates or edits records and archives or restores them. The
// knowledge owner (`KnowledgeBase`) decides who may see or write which record; the tool adds the
// argument checks, the search filters, the revision handshake for edits and the shapes of the
// answers. Every call acts as the calling agent within the job its run executes.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace lnh {

class OfficeStore;
struct Desk;

namespace KnowledgeTools {

inline constexpr qsizetype maxQueryCharacters = 2000;
inline constexpr qsizetype excerptCharacters = 500;
inline constexpr qint64 defaultLimit = 50;
inline constexpr qint64 maxLimit = 100;

// The tool's definition: name, description and input schema.
const QJsonObject& definition();

// Answers one call: the arguments object, the store, the calling agent's desk as the run knows it
// and the id of the job the run executes. Every failure is an error result with its sentence.
QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID);

// The success result: the payload as compact JSON with sorted keys, in one text item.
QJsonObject result(const QJsonObject& payload);

// Readers of one key of the input; absent when the key is missing, the failure's sentence when
// the value is of another kind.
template <class T>
using Argument = std::expected<std::optional<T>, QString>;
// Any JSON string, unchanged.
Argument<QString> text(const QJsonObject& input, QLatin1StringView key);
// A whole, non-negative number (7.0 is 7); never a text of digits, null or a boolean.
Argument<qint64> integer(const QJsonObject& input, QLatin1StringView key);
// A UUID text in either letter case; null reads as absent.
Argument<QUuid> uuid(const QJsonObject& input, QLatin1StringView key);

} // namespace KnowledgeTools

} // namespace lnh
