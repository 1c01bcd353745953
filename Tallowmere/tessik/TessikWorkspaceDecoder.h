#pragma once

// Reads the replies of a Tessik server's workspace requests into workspace records. Nothing in a
// reply is trusted: lists are bounded, identifiers are limited to characters that are safe inside a
// request path, duplicates are refused, texts are trimmed and cut, and dates come only from
// plausible millisecond timestamps. A reply that breaks a rule fails as a whole, with one of a few
// fixed sentences for the owner; no partial list is ever returned.

#include "model/TessikWorkspace.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <expected>
#include <optional>

namespace lnh {

struct TessikWorkspaceDecoder {
    // Every list read from a reply holds at most this many rows.
    static constexpr qsizetype rowLimit = 2000;
    // Longest identifier, in UTF-8 bytes.
    static constexpr qsizetype identifierBytes = 200;
    // Most running plus waiting subagents counted for one conversation.
    static constexpr qint64 subagentLimit = 2000;
    // The latest timestamp read, in milliseconds since 1970 (about 275,760 years on); anything
    // later is no plausible date.
    static constexpr double latestTimestamp = 8'640'000'000'000'000.0;

    // Longest texts kept, in user-perceived characters.
    static constexpr qsizetype nameCharacters = 200;
    static constexpr qsizetype titleCharacters = 500;
    static constexpr qsizetype scopeCharacters = 500;
    static constexpr qsizetype modelCharacters = 200;
    static constexpr qsizetype longTextCharacters = 2000;

    // A reply that breaks a rule; `message` is the complete sentence for the owner.
    struct Invalid {
        QString message;
        bool operator==(const Invalid&) const = default;
    };
    template <class T>
    using Result = std::expected<T, Invalid>;

    // The objects of the array under `key`: at most `limit` of them, each a JSON object.
    static Result<QList<QJsonObject>> rows(const QJsonObject& object, QStringView key, qsizetype limit);
    // A string trimmed at both ends of white space and line breaks (Unicode category Z, tab, U+000A
    // to U+000D, U+0085), then cut to its first `max` characters; nothing when it is no string or
    // nothing remains.
    static std::optional<QString> text(const QJsonValue& value, qsizetype max);
    static std::optional<QString> text(const QJsonObject& object, QStringView key, qsizetype max);
    // A JSON number of milliseconds since 1970 that is finite, above 0 and at most
    // `latestTimestamp`; nothing otherwise (a date written as text included).
    static std::optional<Date> date(const QJsonObject& object, QStringView key);
    // A string of 1 to `identifierBytes` ASCII letters, digits, "_" and "-", kept exactly as sent.
    static bool isIdentifier(QStringView text);
    static Result<QString> id(const QJsonObject& object, QStringView key);
    // Absent or null gives nothing; any other value is read as by id().
    static Result<std::optional<QString>> optionalID(const QJsonObject& object, QStringView key);

    // The records unchanged when no two share an identifier.
    template <class Record>
    static Result<QList<Record>> unique(QList<Record> records)
    {
        QSet<QString> seen;
        seen.reserve(records.size());
        for (const Record& record : records) {
            if (seen.contains(record.id))
                return std::unexpected(Invalid{duplicateIdentifiers()});
            seen.insert(record.id);
        }
        return records;
    }

    // The personas of a persona list reply, in reply order; their models are not read here.
    static Result<QList<TessikWorkspacePersona>> personas(const QJsonObject& reply);
    // The conversations of the list under `key` ("sessions" or "pinned"), in reply order.
    static Result<QList<TessikWorkspaceSession>> sessions(const QJsonObject& reply, QStringView key);
    // The projects of a context list reply, in reply order; contexts that are no project are left out.
    static Result<QList<TessikWorkspaceProject>> projects(const QJsonObject& reply);

private:
    static QString duplicateIdentifiers();
};

} // namespace lnh
