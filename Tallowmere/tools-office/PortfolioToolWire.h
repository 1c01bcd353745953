#pragma once

// What lnh_projects and lnh_results share: the readers of argument values with their messages,
// paging, the revision handshake, the reply forms of records (ISO 8601 dates in UTC, upper-case
// UUIDs), the origin of a record and the operations of each tool, which the handler calls.

#include "model/Json.h"
#include "model/JsonStream.h"
#include "model/Office.h"
#include "model/PortfolioFacts.h"
#include "model/PortfolioRecords.h"
#include "portfolio/Portfolio.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <initializer_list>
#include <optional>
#include <type_traits>

namespace lnh {

class OfficeStore;
struct Desk;
struct Job;

namespace PortfolioTools {

// A reply object, or why the call failed.
using Reply = PortfolioExpected<QJsonObject>;

inline std::unexpected<PortfolioError> failure(const QString& message)
{
    return std::unexpected(PortfolioError(PortfolioFailure::invalid(message)));
}

// ---- Readers of argument values ---------------------------------------------------------------
// Every key of the object is one of `allowed`; otherwise all unknown keys are named at once.
PortfolioExpected<void> validateKeys(const QJsonObject& object, const QStringList& allowed);
// A JSON string; required.
PortfolioExpected<QString> string(const QJsonObject& input, QLatin1StringView key);
// A JSON string, or unset when absent or null.
PortfolioExpected<std::optional<QString>> nullableString(const QJsonObject& input, QLatin1StringView key);
// A JSON Boolean (never a number), or the default when absent.
PortfolioExpected<bool> boolean(const QJsonObject& input, QLatin1StringView key, bool fallback);
// The UUID a text of 36 characters in either case spells; nothing for any other text.
std::optional<QUuid> readUUID(const QString& text);
// A UUID text of 36 characters in either case, or unset when absent or null.
PortfolioExpected<std::optional<QUuid>> nullableUUID(const QJsonObject& input, QLatin1StringView key);
// The same, required.
PortfolioExpected<QUuid> uuid(const QJsonObject& input, QLatin1StringView key);
// An ISO 8601 date-time with its time zone, with or without fractional seconds; unset when absent
// or null.
PortfolioExpected<std::optional<Date>> date(const QJsonObject& input, QLatin1StringView key);
// A whole number (not a Boolean) from `lower` to `upper`, both included; unset when absent. Any
// other value present, null included, is refused.
PortfolioExpected<std::optional<qint64>> optionalInteger(const QJsonObject& input, QLatin1StringView key, qint64 lower,
                                                         qint64 upper);
PortfolioExpected<qint64> integer(const QJsonObject& input, QLatin1StringView key, qint64 lower, qint64 upper,
                                  qint64 fallback);

// A raw value of the enumeration, or unset when absent.
template <class E>
PortfolioExpected<std::optional<E>> optionalEnum(const QJsonObject& input, QLatin1StringView key)
{
    if (!input.contains(key))
        return std::optional<E>();
    const PortfolioExpected<QString> raw = string(input, key);
    if (!raw)
        return std::unexpected(raw.error());
    const std::optional<E> value = enumFromRaw<E>(*raw);
    if (!value)
        return failure(QStringLiteral("Unknown ") + QString(key) + u'.');
    return value;
}

// The filters both tools' lists read: archived records, a status and an origin.
template <class Status>
struct ListFilter {
    bool includeArchived = false;
    std::optional<Status> status;
    // Set when the input names an origin, even as null (local records); without it every origin passes.
    std::optional<std::optional<QUuid>> origin;

    bool passes(bool archived, Status recordStatus, const std::optional<QUuid>& remoteOfficeID) const
    {
        return (includeArchived || !archived) && (!status || *status == recordStatus)
            && (!origin || *origin == remoteOfficeID);
    }
};

template <class Status>
PortfolioExpected<ListFilter<Status>> listFilter(const QJsonObject& input)
{
    ListFilter<Status> filter;
    const PortfolioExpected<bool> includeArchived = boolean(input, QLatin1StringView("includeArchived"), false);
    if (!includeArchived)
        return std::unexpected(includeArchived.error());
    filter.includeArchived = *includeArchived;
    const PortfolioExpected<std::optional<Status>> status = optionalEnum<Status>(input, QLatin1StringView("status"));
    if (!status)
        return std::unexpected(status.error());
    filter.status = *status;
    const PortfolioExpected<std::optional<QUuid>> remote = nullableUUID(input, QLatin1StringView("remoteOfficeID"));
    if (!remote)
        return std::unexpected(remote.error());
    if (input.contains(QLatin1StringView("remoteOfficeID")))
        filter.origin = *remote;
    return filter;
}

// ---- Paging and revisions ---------------------------------------------------------------------
inline constexpr qint64 maxOffset = 10000;
inline constexpr qint64 defaultLimit = 40;
inline constexpr qint64 maxLimit = 100;

// The part of a list that `offset` (default 0) and `limit` (default 40) of the input choose.
struct PageBounds {
    qsizetype from = 0;
    qsizetype count = 0;
    std::optional<qsizetype> nextOffset;
};
PortfolioExpected<PageBounds> page(qsizetype total, const QJsonObject& input);

QJsonValue offsetOrNull(const std::optional<qsizetype>& offset);

// The page of the list that the input asks for, each record in its reply form, under `key`, with
// the list's `total` and the `nextOffset` (null after the last page).
template <class Record, class Form>
PortfolioExpected<QJsonObject> pageReply(const QList<Record>& list, const QJsonObject& input, const QString& key,
                                         Form form)
{
    const PortfolioExpected<PageBounds> bounds = page(list.size(), input);
    if (!bounds)
        return std::unexpected(bounds.error());
    QJsonArray records;
    for (const Record& record : list.sliced(bounds->from, bounds->count))
        records.append(form(record));
    return QJsonObject{{key, records},
                       {QStringLiteral("total"), qint64(list.size())},
                       {QStringLiteral("nextOffset"), offsetOrNull(bounds->nextOffset)}};
}

// Refused unless the input holds `expectedRevision` equal to the record's current revision.
PortfolioExpected<void> checkRevision(const QJsonObject& input, qint64 current);

// ---- Access ------------------------------------------------------------------------------------
// Whether the actor may read the project; why not is not told, so that a project the agent may
// not read answers like one that does not exist.
bool readable(const OfficeStore& store, const OfficeProject& project, const PortfolioActor& actor);
// The stored project, when the actor may read it.
PortfolioExpected<OfficeProject> readableProject(const OfficeStore& store, const QUuid& projectID,
                                                 const PortfolioActor& actor);

// ---- Reply forms ------------------------------------------------------------------------------
QString isoDate(Date date);
QJsonValue idOrNull(const std::optional<QUuid>& id);

template <class T>
QJsonValue replyValue(const T& value);

// A record with its JSON keys, unset optional fields left out, dates and UUIDs in reply forms.
template <class R>
QJsonObject object(const R& record)
{
    QJsonObject encoded;
    static constexpr auto fields = json::Record<R>::template fields<R>();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto add = [&](const auto& field) {
            const auto& value = record.*(field.member);
            using Value = std::remove_cvref_t<decltype(value)>;
            if constexpr (json::IsOptional<Value>::value) {
                if (value)
                    encoded.insert(QString(field.key), replyValue(*value));
            } else {
                encoded.insert(QString(field.key), replyValue(value));
            }
        };
        (add(json::fieldAt<I>(fields)), ...);
    }(std::make_index_sequence<decltype(fields)::size>{});
    return encoded;
}

template <class T>
QJsonValue replyValue(const T& value)
{
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_same_v<T, qint64>)
        return QJsonValue(value);
    else if constexpr (std::is_same_v<T, QUuid>)
        return json::uuidText(value);
    else if constexpr (std::is_same_v<T, Date>)
        return isoDate(value);
    else if constexpr (json::IsEnum<T>::value)
        return QString(rawValue(value));
    else if constexpr (json::IsRecord<T>::value)
        return object(value);
    else {
        QJsonArray list;
        for (const auto& element : value)
            list.append(replyValue(element));
        return list;
    }
}

// Where a record's work comes from: local without a remote office, otherwise the remote office's
// kind, name and label ("OpenClaw · Studio").
QJsonObject origin(const std::optional<QUuid>& remoteOfficeID, const OfficeStore& store);
// The project with its origin; `remoteOfficeID` is always present, null for a local project.
QJsonObject projectRecord(const OfficeProject& project, const OfficeStore& store);

// ---- The operations ---------------------------------------------------------------------------
// A change answers once it is written; the caller awaits them, so their references outlive them.
QCoro::Task<Reply> projects(const QString& operation, const QJsonObject& input, OfficeStore& store, const Desk& agent,
                            const PortfolioActor& actor);
QCoro::Task<Reply> results(const QString& operation, const QJsonObject& input, OfficeStore& store, const Desk& agent,
                           const PortfolioActor& actor, const QString& folder, const Office& office);

// A path with every "." and ".." applied and every symbolic link on the way followed (at most 40),
// as far as the path exists; the rest as written.
PortfolioExpected<QString> canonicalPath(const QString& path);

} // namespace PortfolioTools

} // namespace lnh
