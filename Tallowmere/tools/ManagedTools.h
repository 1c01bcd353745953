#pragma once

// The one shape of the app's own agent tools (the lnh_ tools) on every road they travel: tool
// definitions, the error result every tool owner returns, the size bound on every result, and the
// mapping of a result into a Codex dynamic-tool output.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace lnh::ManagedTools {

inline constexpr qsizetype maxDefinitions = 64;
inline constexpr qsizetype maxDescriptionBytes = 16000;
inline constexpr qsizetype maxSchemaBytes = 64000;
inline constexpr qsizetype maxResultBytes = 1048576;

// The compact UTF-8 JSON text of an object or array.
QByteArray compact(const QJsonObject& object);

// The run's definitions validated and reduced to name, description and inputSchema, in order.
// Throws RunFailure::execution: "Too many managed tools were registered." or "A managed tool
// definition is invalid." (which names neither the tool nor the rule).
QList<QJsonObject> definitions(const QList<QJsonObject>& tools);

// {"content":[{"type":"text","text":message}],"isError":true}
QJsonObject error(const QString& message);
// A successful result of one text item.
QJsonObject text(const QString& message);
// A successful result carrying `payload` twice: as its compact JSON text, forward slashes written
// as "\/", and as structuredContent.
QJsonObject structured(const QJsonObject& payload);

// The result as it may leave the app: unchanged when it has a content array of objects, wrapped
// into one text item otherwise, replaced by an error when it is over maxResultBytes.
QJsonObject boundedResult(const QJsonObject& result);

// {"contentItems":[...],"success":bool} for the Codex app-server.
QJsonObject codexResult(const QJsonObject& result);

} // namespace lnh::ManagedTools
