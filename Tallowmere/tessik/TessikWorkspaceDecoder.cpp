#include "tessik/TessikWorkspaceDecoder.h"

#include "model/Text.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace lnh {

namespace {

using Invalid = TessikWorkspaceDecoder::Invalid;

QString withoutIdentifier()
{
    return QStringLiteral("Tessik returned a record without an identifier.");
}

QString invalidIdentifier()
{
    return QStringLiteral("Tessik returned an invalid record identifier.");
}

QString inconsistentProject()
{
    return QStringLiteral("Tessik returned inconsistent project metadata.");
}

// Trimmed at the ends: white space of every Unicode category Z, tab, the line breaks U+000A to
// U+000D and U+0085. Other invisible characters (zero width space, byte order mark) stay, since
// they are no white space. Every such separator lies in the Basic Multilingual Plane, so a
// surrogate is never one.
bool isTrimmed(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\t' || (u >= 0x000A && u <= 0x000D) || u == 0x0085)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// A whole JSON number, as a double; nothing for any other value, a fraction or infinity.
std::optional<double> integral(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    return number;
}

// One count of running or waiting subagents, brought into 0 to the limit; 0 when it is no integer.
qint64 subagentCount(const QJsonObject& subagents, QStringView key)
{
    const std::optional<double> number = integral(subagents.value(key));
    if (!number)
        return 0;
    return qint64(std::clamp(*number, 0.0, double(TessikWorkspaceDecoder::subagentLimit)));
}

// The project's conversation count: an integer raised to 0 when negative and otherwise kept as sent;
// 0 when it is no integer or more than a 64-bit count holds.
qint64 sessionCount(const QJsonValue& value)
{
    const std::optional<double> number = integral(value);
    if (!number || *number >= 9223372036854775808.0)
        return 0;
    if (*number <= 0)
        return 0;
    // Exact even beyond 2^53 when the reply wrote a plain integer.
    return value.toInteger();
}

} // namespace

QString TessikWorkspaceDecoder::duplicateIdentifiers()
{
    return QStringLiteral("Tessik returned duplicate record identifiers.");
}

auto TessikWorkspaceDecoder::rows(const QJsonObject& object, QStringView key, qsizetype limit) -> Result<QList<QJsonObject>>
{
    const QJsonValue value = object.value(key);
    const QJsonArray array = value.toArray();
    bool supported = value.isArray() && array.size() <= limit;
    QList<QJsonObject> found;
    if (supported) {
        found.reserve(array.size());
        for (const QJsonValue& element : array) {
            if (!element.isObject()) {
                supported = false;
                break;
            }
            found.append(element.toObject());
        }
    }
    if (!supported)
        return std::unexpected(Invalid{QString(u"Tessik returned an unsupported " % key % u" response.")});
    return found;
}

std::optional<QString> TessikWorkspaceDecoder::text(const QJsonValue& value, qsizetype max)
{
    if (!value.isString())
        return std::nullopt;
    const QString whole = value.toString();
    QStringView view(whole);
    while (!view.isEmpty() && isTrimmed(view.front()))
        view = view.sliced(1);
    while (!view.isEmpty() && isTrimmed(view.back()))
        view.chop(1);
    if (view.isEmpty())
        return std::nullopt;
    // A text of at most `max` code units cannot hold more than `max` characters.
    if (view.size() <= max)
        return view.size() == whole.size() ? whole : view.toString();
    return text::prefixCharacters(view, max);
}

std::optional<QString> TessikWorkspaceDecoder::text(const QJsonObject& object, QStringView key, qsizetype max)
{
    return text(object.value(key), max);
}

std::optional<Date> TessikWorkspaceDecoder::date(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double milliseconds = value.toDouble();
    if (!std::isfinite(milliseconds) || milliseconds <= 0 || milliseconds > latestTimestamp)
        return std::nullopt;
    return Date::fromUnixSeconds(milliseconds / 1000);
}

bool TessikWorkspaceDecoder::isIdentifier(QStringView text)
{
    // Only ASCII passes, so the length in code units is the length in UTF-8 bytes.
    if (text.isEmpty() || text.size() > identifierBytes)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
               || u == u'-';
    });
}

auto TessikWorkspaceDecoder::id(const QJsonObject& object, QStringView key) -> Result<QString>
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::unexpected(Invalid{withoutIdentifier()});
    QString identifier = value.toString();
    if (!isIdentifier(identifier))
        return std::unexpected(Invalid{invalidIdentifier()});
    return identifier;
}

auto TessikWorkspaceDecoder::optionalID(const QJsonObject& object, QStringView key) -> Result<std::optional<QString>>
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    auto identifier = id(object, key);
    if (!identifier)
        return std::unexpected(identifier.error());
    return std::optional<QString>(std::move(*identifier));
}

auto TessikWorkspaceDecoder::personas(const QJsonObject& reply) -> Result<QList<TessikWorkspacePersona>>
{
    const auto list = rows(reply, u"personas", rowLimit);
    if (!list)
        return std::unexpected(list.error());
    QList<TessikWorkspacePersona> found;
    found.reserve(list->size());
    for (const QJsonObject& row : *list) {
        TessikWorkspacePersona persona;
        // The name is read before the identifier, so a row missing both fails for its name.
        std::optional<QString> name = text(row, u"name", nameCharacters);
        if (!name)
            return std::unexpected(Invalid{QStringLiteral("Tessik returned a persona without a name.")});
        auto identifier = id(row, u"id");
        if (!identifier)
            return std::unexpected(identifier.error());
        persona.id = std::move(*identifier);
        persona.name = std::move(*name);
        persona.description = text(row, u"description", longTextCharacters).value_or(QString());
        found.append(std::move(persona));
    }
    return unique(std::move(found));
}

auto TessikWorkspaceDecoder::sessions(const QJsonObject& reply, QStringView key) -> Result<QList<TessikWorkspaceSession>>
{
    const auto list = rows(reply, key, rowLimit);
    if (!list)
        return std::unexpected(list.error());
    QList<TessikWorkspaceSession> found;
    found.reserve(list->size());
    for (const QJsonObject& row : *list) {
        TessikWorkspaceSession session;
        auto identifier = id(row, u"id");
        if (!identifier)
            return std::unexpected(identifier.error());
        session.id = std::move(*identifier);
        std::optional<QString> scope = text(row, u"scopeId", scopeCharacters);
        if (!scope)
            return std::unexpected(Invalid{QStringLiteral("Tessik returned a conversation without its scope.")});
        session.scopeID = std::move(*scope);
        // A nested value of another kind reads as missing, like an absent one.
        const QJsonValue runtime = row.value(u"runtime");
        const QJsonValue goal = row.value(u"goal");
        const QJsonValue subagents = row.value(u"subagents");
        session.title = text(row, u"title", titleCharacters)
                            .value_or(QStringLiteral("Conversation ") + QStringView(session.id).left(8));
        auto parent = optionalID(row, u"parentSessionId");
        if (!parent)
            return std::unexpected(parent.error());
        session.parentID = std::move(*parent);
        auto persona = optionalID(row, u"personaId");
        if (!persona)
            return std::unexpected(persona.error());
        session.personaID = std::move(*persona);
        if (runtime.isObject())
            session.model = text(runtime.toObject(), u"modelId", modelCharacters);
        if (goal.isObject())
            session.objective = text(goal.toObject(), u"objective", longTextCharacters);
        session.purpose = text(row, u"purpose", longTextCharacters);
        // Only true itself counts: "true" as text or 1 reads as false.
        session.working = row.value(u"working") == QJsonValue(true);
        session.awaitingInput = row.value(u"awaitingInput") == QJsonValue(true);
        session.failed = row.value(u"lastTurnFailed") == QJsonValue(true);
        if (subagents.isObject()) {
            const QJsonObject counts = subagents.toObject();
            session.subagents =
                std::min(subagentCount(counts, u"running") + subagentCount(counts, u"waiting"), subagentLimit);
        }
        session.updatedAt = date(row, u"lastActivityAt");
        if (!session.updatedAt)
            session.updatedAt = date(row, u"createdAt");
        found.append(std::move(session));
    }
    return unique(std::move(found));
}

auto TessikWorkspaceDecoder::projects(const QJsonObject& reply) -> Result<QList<TessikWorkspaceProject>>
{
    const auto list = rows(reply, u"contexts", rowLimit);
    if (!list)
        return std::unexpected(list.error());
    QList<TessikWorkspaceProject> found;
    for (const QJsonObject& row : *list) {
        const QJsonValue projectValue = row.value(u"project");
        if (!projectValue.isObject())
            continue; // a context that is no project
        const QJsonObject project = projectValue.toObject();
        std::optional<QString> scope = text(row, u"scopeId", scopeCharacters);
        // The project's own scope is compared exactly as sent, against the row's trimmed one.
        const QJsonValue projectScope = project.value(u"scopeId");
        if (!scope || !projectScope.isString() || projectScope.toString() != *scope)
            return std::unexpected(Invalid{inconsistentProject()});
        std::optional<QString> name = text(project, u"name", nameCharacters);
        if (!name)
            return std::unexpected(Invalid{inconsistentProject()});
        auto identifier = id(project, u"id");
        if (!identifier)
            return std::unexpected(identifier.error());
        found.append(TessikWorkspaceProject{std::move(*identifier), std::move(*scope), std::move(*name),
                                            sessionCount(row.value(u"sessionCount")), date(row, u"lastActivityAt")});
    }
    return unique(std::move(found));
}

} // namespace lnh
