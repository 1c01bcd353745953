#include "tools-office/PortfolioTools.h"

#include "model/Text.h"
#include "model/OfficeDrivers.h"
#include "store/OfficeStore.h"
#include "tools-office/LiveToolCall.h"
#include "tools-office/PortfolioToolWire.h"
#include "tools/ManagedTools.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh::PortfolioTools {

namespace {

const QString runEnded = u"This agent run is no longer active in its office."_s;
const QString tooLarge =
    u"This portfolio response is too large. Use a smaller list limit or request an individual result version."_s;
const QString staleRevision =
    u"The record changed or expectedRevision is missing. Get the current record and retry with its revision."_s;

// A reply must leave room for the result's envelope within the tool session's 1 MiB.
constexpr qsizetype maxReplyBytes = 1023 * 1024;

constexpr qint64 maxRevision = std::numeric_limits<qint64>::max();

// ---- Schema fragments ---------------------------------------------------------------------------

QJsonObject typed(const QJsonValue& type)
{
    return QJsonObject{{u"type"_s, type}};
}

QJsonObject boundedText(qint64 maxLength)
{
    return QJsonObject{{u"type"_s, u"string"_s}, {u"maxLength"_s, maxLength}};
}

QJsonObject boundedInteger(qint64 minimum, std::optional<qint64> maximum = std::nullopt)
{
    QJsonObject property{{u"type"_s, u"integer"_s}, {u"minimum"_s, minimum}};
    if (maximum)
        property.insert(u"maximum"_s, *maximum);
    return property;
}

QJsonObject enumeration(const QStringList& values)
{
    return QJsonObject{{u"type"_s, u"string"_s}, {u"enum"_s, QJsonArray::fromStringList(values)}};
}

const QJsonObject identifier{{u"type"_s, u"string"_s}, {u"format"_s, u"uuid"_s}};
const QJsonObject optionalIdentifier{{u"type"_s, QJsonArray{u"string"_s, u"null"_s}}, {u"format"_s, u"uuid"_s}};

QJsonObject revision()
{
    return boundedInteger(0);
}
QJsonObject pagination()
{
    return boundedInteger(0, maxOffset);
}
QJsonObject pageSize()
{
    return boundedInteger(1, maxLimit);
}

QJsonObject schema(const QStringList& operations, const QJsonObject& properties)
{
    const QJsonObject input{{u"type"_s, u"object"_s}, {u"properties"_s, properties}, {u"additionalProperties"_s, false}};
    return QJsonObject{{u"type"_s, u"object"_s},
                       {u"required"_s, QJsonArray{u"operation"_s}},
                       {u"additionalProperties"_s, false},
                       {u"properties"_s, QJsonObject{{u"operation"_s, enumeration(operations)}, {u"input"_s, input}}}};
}

QJsonObject projectsDefinition()
{
    QJsonObject folder = typed(QJsonArray{u"string"_s, u"null"_s});
    folder.insert(u"maxLength"_s, 4096);
    QJsonObject dueDate = typed(QJsonArray{u"string"_s, u"null"_s});
    dueDate.insert(u"format"_s, u"date-time"_s);
    const QJsonObject properties{
        {u"id"_s, optionalIdentifier},
        {u"expectedRevision"_s, revision()},
        {u"name"_s, boundedText(160)},
        {u"goal"_s, boundedText(12000)},
        {u"status"_s, enumeration({u"planned"_s, u"active"_s, u"blocked"_s, u"completed"_s})},
        {u"priority"_s, enumeration({u"low"_s, u"normal"_s, u"high"_s, u"urgent"_s})},
        {u"ownerAgentID"_s, optionalIdentifier},
        {u"remoteOfficeID"_s, optionalIdentifier},
        {u"linkedOfficeIDs"_s,
         QJsonObject{{u"type"_s, u"array"_s}, {u"items"_s, identifier}, {u"maxItems"_s, 50}, {u"uniqueItems"_s, true}}},
        {u"folder"_s, folder},
        {u"nextStep"_s, boundedText(4000)},
        {u"dueDate"_s, dueDate},
        {u"includeArchived"_s, typed(u"boolean"_s)},
        {u"offset"_s, pagination()},
        {u"limit"_s, pageSize()}};
    return QJsonObject{
        {u"name"_s, u"lnh_projects"_s},
        {u"description"_s,
         u"Read and manage the app's Projects. list returns accessible projects with Local/OpenClaw/Tessik origin "
         "labels plus allowed owner/office IDs; optional remoteOfficeID(null=Local, UUID=that remote office, "
         "omitted=all), includeArchived, status, offset, limit. get: id. save: omit id to create with name and goal; "
         "update existing id with expectedRevision and supplied name, goal, status(planned/active/blocked/completed), "
         "priority(low/normal/high/urgent), ownerAgentID(null clears), remoteOfficeID(null=Local; UUID=source "
         "OpenClaw or Tessik office), linkedOfficeIDs(collaborators only), folder(null clears; Local reference "
         "only), nextStep, dueDate(ISO8601/null). Keep local and remote projects separate; remote projects have no "
         "local folder. archive/restore: id,expectedRevision. Only the home office's Managing Director manages "
         "projects; workers read assigned projects."_s},
        {u"inputSchema"_s, schema({u"list"_s, u"get"_s, u"save"_s, u"archive"_s, u"restore"_s}, properties)}};
}

QJsonObject resultsDefinition()
{
    const QJsonObject attachment{
        {u"type"_s, u"object"_s},
        {u"properties"_s,
         QJsonObject{{u"id"_s, identifier}, {u"title"_s, boundedText(160)}, {u"location"_s, boundedText(4096)}}},
        {u"required"_s, QJsonArray{u"location"_s}},
        {u"additionalProperties"_s, false}};
    const QJsonObject properties{
        {u"id"_s, optionalIdentifier},
        {u"projectID"_s, identifier},
        {u"expectedRevision"_s, revision()},
        {u"remoteOfficeID"_s, optionalIdentifier},
        {u"sourceJobID"_s, identifier},
        {u"title"_s, boundedText(160)},
        {u"summary"_s, boundedText(8000)},
        {u"body"_s, boundedText(120000)},
        {u"attachments"_s, QJsonObject{{u"type"_s, u"array"_s}, {u"maxItems"_s, 20}, {u"items"_s, attachment}}},
        {u"text"_s, boundedText(8000)},
        {u"feedback"_s, boundedText(8000)},
        {u"status"_s, enumeration({u"draft"_s, u"inReview"_s, u"changesRequested"_s, u"approved"_s})},
        {u"version"_s, boundedInteger(1)},
        {u"commentsOffset"_s, pagination()},
        {u"bodyOffset"_s, boundedInteger(0, 160000)},
        {u"includeArchived"_s, typed(u"boolean"_s)},
        {u"offset"_s, pagination()},
        {u"limit"_s, pageSize()}};
    return QJsonObject{
        {u"name"_s, u"lnh_results"_s},
        {u"description"_s,
         u"Read/publish/review versioned Results. list: optional projectID, remoteOfficeID(null=Local; UUID=OpenClaw "
         "or Tessik origin), includeArchived,status,offset,limit; source-labelled summaries only. get: id,optional "
         "version,commentsOffset. save: projectID; new result requires title,summary,body; update requires "
         "id,expectedRevision; optional changed title/summary/body/attachments,remoteOfficeID for a remote "
         "contribution (defaults to project's source). Source job/author come from the current run. attachments: "
         "title,location(absolute permitted file path or HTTPS URL),optional id. MD-only tasks: list completed "
         "historical home-office tasks with optional remoteOfficeID,offset,limit; supply id for body pages,optional "
         "bodyOffset. MD-only import_task: projectID,sourceJobID,optional title; preserves original "
         "content/author/source and deduplicates, never overrides evidence. comment: id,text. MD-only review: "
         "id,expectedRevision,status(inReview/changesRequested/approved),feedback; no self approval. "
         "archive/restore: id,expectedRevision. Feedback never enqueues work."_s},
        {u"inputSchema"_s,
         schema({u"list"_s, u"get"_s, u"save"_s, u"comment"_s, u"review"_s, u"archive"_s, u"restore"_s, u"tasks"_s,
                 u"import_task"_s},
                properties)}};
}

// The keys the definition's input schema names.
QStringList inputKeys(const QJsonObject& definition)
{
    return definition[u"inputSchema"_s][u"properties"_s][u"input"_s][u"properties"_s].toObject().keys();
}

// ---- The handler ------------------------------------------------------------------------------

// The operations that write are awaited here, so the references they take outlive them.
QCoro::Task<Reply> answer(const QString& name, const QJsonObject& arguments, OfficeStore& store, const Desk& agent,
                          const QUuid& jobID, const QString& folder, const CancellationToken& cancel)
{
    if (cancel.isCancelled())
        co_return failure(QString::fromUtf8(Cancelled().what()));
    const std::optional<tools::LiveToolCall> caller = tools::liveToolCall(store, agent, jobID);
    if (!caller)
        co_return failure(runEnded);
    const auto definition = std::ranges::find_if(
        definitions(), [&](const QJsonObject& candidate) { return candidate[u"name"_s].toString() == name; });
    if (definition == definitions().end())
        co_return failure(u"Unknown portfolio tool."_s);
    if (auto known = validateKeys(arguments, {u"operation"_s, u"input"_s}); !known)
        co_return std::unexpected(known.error());
    const QJsonValue inputValue = arguments.value("input"_L1);
    if (!inputValue.isUndefined() && !inputValue.isObject())
        co_return failure(u"input must be an object."_s);
    const PortfolioExpected<QString> operation = string(arguments, "operation"_L1);
    if (!operation)
        co_return std::unexpected(operation.error());
    const QJsonObject input = inputValue.toObject();
    if (auto known = validateKeys(input, inputKeys(*definition)); !known)
        co_return std::unexpected(known.error());

    const PortfolioActor actor = PortfolioActor::agent(caller->desk.id, jobID);
    if (name == "lnh_projects"_L1)
        co_return co_await projects(*operation, input, store, caller->desk, actor);
    co_return co_await results(*operation, input, store, caller->desk, actor, folder, caller->office);
}

// The reply as the tool's one text item, compact JSON with sorted keys; refused when too large.
QJsonObject result(const QJsonObject& reply)
{
    const QByteArray text = ManagedTools::compact(reply);
    if (text.isEmpty() || text.size() >= maxReplyBytes)
        return ManagedTools::error(tooLarge);
    return ManagedTools::text(QString::fromUtf8(text));
}

// An ISO 8601 internet date-time: seconds required, an optional fraction, and a zone.
const QRegularExpression& internetDateTime()
{
    static const QRegularExpression pattern(
        u"^\\d{4}-\\d{2}-\\d{2}[Tt]([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d(\\.\\d+)?([Zz]|[+-]\\d{2}:\\d{2})$"_s);
    return pattern;
}

} // namespace

const QList<QJsonObject>& definitions()
{
    static const QList<QJsonObject> built{projectsDefinition(), resultsDefinition()};
    return built;
}

QCoro::Task<QJsonObject> handle(QString name, QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID,
                                QString folder, CancellationToken cancel)
{
    const Reply reply = co_await answer(name, arguments, store, agent, jobID, folder, cancel);
    co_return reply ? result(*reply) : ManagedTools::error(reply.error().message());
}

// ---- Readers ----------------------------------------------------------------------------------

PortfolioExpected<void> validateKeys(const QJsonObject& object, const QStringList& allowed)
{
    QStringList unknown;
    for (auto key = object.begin(); key != object.end(); ++key)
        if (!allowed.contains(key.key()))
            unknown.append(key.key());
    if (unknown.isEmpty())
        return {};
    std::ranges::sort(unknown);
    return failure(u"Unknown field(s): "_s + unknown.join(u", "_s));
}

PortfolioExpected<QString> string(const QJsonObject& input, QLatin1StringView key)
{
    const QJsonValue value = input.value(key);
    if (!value.isString())
        return failure(u"Provide "_s + QString(key) + u" as text."_s);
    return value.toString();
}

PortfolioExpected<std::optional<QString>> nullableString(const QJsonObject& input, QLatin1StringView key)
{
    const QJsonValue value = input.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    const PortfolioExpected<QString> text = string(input, key);
    if (!text)
        return std::unexpected(text.error());
    return std::optional(*text);
}

PortfolioExpected<bool> boolean(const QJsonObject& input, QLatin1StringView key, bool fallback)
{
    const QJsonValue value = input.value(key);
    if (value.isUndefined())
        return fallback;
    if (!value.isBool())
        return failure(QString(key) + u" must be true or false."_s);
    return value.toBool();
}

std::optional<QUuid> readUUID(const QString& text)
{
    // Only the bare form with hyphens; QUuid alone would also take braces. It reads the nil UUID as
    // its "invalid" value, so that one is recognised by its text.
    static const QString nil = u"00000000-0000-0000-0000-000000000000"_s;
    const QUuid id = text.size() == 36 ? QUuid::fromString(text) : QUuid();
    if (id.isNull() && text != nil)
        return std::nullopt;
    return id;
}

PortfolioExpected<std::optional<QUuid>> nullableUUID(const QJsonObject& input, QLatin1StringView key)
{
    const QJsonValue value = input.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QUuid>();
    const PortfolioExpected<QString> text = string(input, key);
    if (!text)
        return std::unexpected(text.error());
    const std::optional<QUuid> id = readUUID(*text);
    if (!id)
        return failure(u"Provide a valid "_s + QString(key) + u" UUID."_s);
    return id;
}

PortfolioExpected<QUuid> uuid(const QJsonObject& input, QLatin1StringView key)
{
    const PortfolioExpected<std::optional<QUuid>> id = nullableUUID(input, key);
    if (!id)
        return std::unexpected(id.error());
    if (!*id)
        return failure(u"Provide a valid "_s + QString(key) + u" UUID."_s);
    return **id;
}

PortfolioExpected<std::optional<Date>> date(const QJsonObject& input, QLatin1StringView key)
{
    const QJsonValue value = input.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<Date>();
    const PortfolioExpected<QString> text = string(input, key);
    if (!text)
        return std::unexpected(text.error());
    // Qt's own reader also takes texts without a zone (as local time) or without seconds.
    const QDateTime parsed = internetDateTime().match(*text).hasMatch()
        ? QDateTime::fromString(*text, Qt::ISODateWithMs)
        : QDateTime();
    if (!parsed.isValid())
        return failure(QString(key) + u" must be an ISO8601 date including its time zone."_s);
    return std::optional(Date::fromDateTime(parsed));
}

PortfolioExpected<std::optional<qint64>> optionalInteger(const QJsonObject& input, QLatin1StringView key, qint64 lower,
                                                         qint64 upper)
{
    const QJsonValue value = input.value(key);
    if (value.isUndefined())
        return std::optional<qint64>();
    // A number written without a fraction arrives as an exact 64-bit integer, so a revision up to
    // 2^63-1 is read as written, never through a double. toInteger answers its fallback for a
    // fraction or a number beyond 64 bits, so a value is whole exactly when two fallbacks agree.
    std::optional<qint64> number;
    if (value.isDouble() && value.toInteger(0) == value.toInteger(1))
        number = value.toInteger();
    if (!number || *number < lower || *number > upper)
        return failure(QString(key) + u" must be an integer between "_s + QString::number(lower) + u" and "_s
                       + QString::number(upper) + u"."_s);
    return number;
}

PortfolioExpected<qint64> integer(const QJsonObject& input, QLatin1StringView key, qint64 lower, qint64 upper,
                                  qint64 fallback)
{
    const PortfolioExpected<std::optional<qint64>> number = optionalInteger(input, key, lower, upper);
    if (!number)
        return std::unexpected(number.error());
    return number->value_or(fallback);
}

// ---- Paging and revisions -----------------------------------------------------------------------

PortfolioExpected<PageBounds> page(qsizetype total, const QJsonObject& input)
{
    const PortfolioExpected<qint64> offset = integer(input, "offset"_L1, 0, maxOffset, 0);
    if (!offset)
        return std::unexpected(offset.error());
    const PortfolioExpected<qint64> limit = integer(input, "limit"_L1, 1, maxLimit, defaultLimit);
    if (!limit)
        return std::unexpected(limit.error());
    PageBounds bounds;
    bounds.from = std::min<qsizetype>(*offset, total);
    bounds.count = std::min<qsizetype>(*limit, total - bounds.from);
    if (*offset + bounds.count < total)
        bounds.nextOffset = *offset + bounds.count;
    return bounds;
}

PortfolioExpected<void> checkRevision(const QJsonObject& input, qint64 current)
{
    const PortfolioExpected<std::optional<qint64>> expected =
        optionalInteger(input, "expectedRevision"_L1, 0, maxRevision);
    if (!expected)
        return std::unexpected(expected.error());
    if (!*expected || **expected != current)
        return failure(staleRevision);
    return {};
}

// ---- Access ------------------------------------------------------------------------------------

bool readable(const OfficeStore& store, const OfficeProject& project, const PortfolioActor& actor)
{
    return portfolio::authorizePortfolio(store, project, actor, false).has_value();
}

PortfolioExpected<OfficeProject> readableProject(const OfficeStore& store, const QUuid& projectID,
                                                 const PortfolioActor& actor)
{
    const std::optional<OfficeProject> project = portfolio::project(store, projectID);
    if (!project || !readable(store, *project, actor))
        return failure(u"This project is not available to this agent."_s);
    return *project;
}

// ---- Reply forms --------------------------------------------------------------------------------

QString isoDate(Date date)
{
    return date.toDateTime().toUTC().toString(Qt::ISODate);
}

QJsonValue idOrNull(const std::optional<QUuid>& id)
{
    return id ? QJsonValue(json::uuidText(*id)) : QJsonValue(QJsonValue::Null);
}

QJsonValue offsetOrNull(const std::optional<qsizetype>& offset)
{
    return offset ? QJsonValue(qint64(*offset)) : QJsonValue();
}

QJsonObject origin(const std::optional<QUuid>& remoteOfficeID, const OfficeStore& store)
{
    if (!remoteOfficeID)
        return QJsonObject{{u"kind"_s, u"local"_s}, {u"label"_s, u"Local"_s}, {u"remoteOfficeID"_s, QJsonValue::Null}};
    const QList<Office>& offices = store.state().offices;
    const Office* office = store.state().office(*remoteOfficeID);
    QString kind = u"remote"_s;
    QString word = u"Remote"_s;
    if (office) {
        switch (portfolioSource::source(remoteOfficeID, offices)) {
        case PortfolioSourceScope::local:
            kind = u"local"_s;
            word = u"Local"_s;
            break;
        case PortfolioSourceScope::openClaw:
            kind = officeDriver::openClaw;
            word = u"OpenClaw"_s;
            break;
        case PortfolioSourceScope::tessik:
            kind = officeDriver::tessik;
            word = u"Tessik"_s;
            break;
        }
    }
    const QString officeName = office ? office->name : u"Office unavailable"_s;
    return QJsonObject{{u"kind"_s, kind},
                       {u"label"_s, QString(word + u" · "_s + officeName)},
                       {u"remoteOfficeID"_s, json::uuidText(*remoteOfficeID)},
                       {u"officeName"_s, officeName}};
}

QJsonObject projectRecord(const OfficeProject& project, const OfficeStore& store)
{
    QJsonObject record = object(project);
    record.insert(u"remoteOfficeID"_s, idOrNull(project.remoteOfficeID));
    record.insert(u"origin"_s, origin(project.remoteOfficeID, store));
    return record;
}

} // namespace lnh::PortfolioTools
