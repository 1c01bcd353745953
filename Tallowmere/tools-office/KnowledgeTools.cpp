#include "tools-office/KnowledgeTools.h"

#include "knowledge/KnowledgeBase.h"
#include "model/JsonMembers.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "tools-office/LiveToolCall.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace lnh::KnowledgeTools {

namespace {

using Payload = std::expected<QJsonObject, QString>;

const QString inactive = u"This agent run is no longer active."_s;
const QString unavailable = u"lnh_knowledge is not available in this version of Lanternhall yet."_s;
const QString badShape = u"Use operation and an input object."_s;
const QString unknownFields = u"The knowledge operation contains unknown fields."_s;
const QString outOfScope = u"This knowledge record is unavailable in the current scope."_s;
const QString needsRevision = u"Provide id and expectedRevision."_s;
const QString changed = u"This record changed. Reload it before continuing."_s;
const QString exactRevision = u"Get the current record and provide its exact expectedRevision."_s;
const QString searchScope = u"Keyword relevance, scoped to this office and the agent's accessible projects."_s;

const QStringList& inputKeys()
{
    static const QStringList keys{u"query"_s, u"id"_s,    u"projectID"_s, u"agentID"_s, u"remoteOfficeID"_s,
                                  u"expectedRevision"_s,  u"kind"_s,      u"title"_s,   u"body"_s,
                                  u"source"_s,            u"includeArchived"_s,         u"limit"_s};
    return keys;
}

QJsonArray kindNames()
{
    QJsonArray names;
    for (const KnowledgeKind kind : allCases<KnowledgeKind>())
        names.append(QString(rawValue(kind)));
    return names;
}

QJsonObject buildDefinition()
{
    const auto typed = [](const QJsonValue& type) { return QJsonObject{{u"type"_s, type}}; };
    const auto withLength = [&](qint64 maxLength) {
        QJsonObject property = typed(u"string"_s);
        property.insert(u"maxLength"_s, maxLength);
        return property;
    };
    const auto optionalUuid = [&] {
        QJsonObject property = typed(QJsonArray{u"string"_s, u"null"_s});
        property.insert(u"format"_s, u"uuid"_s);
        return property;
    };
    QJsonObject id = typed(u"string"_s);
    id.insert(u"format"_s, u"uuid"_s);
    QJsonObject revision = typed(u"integer"_s);
    revision.insert(u"minimum"_s, 0);
    QJsonObject kind = typed(u"string"_s);
    kind.insert(u"enum"_s, kindNames());
    QJsonObject limit = typed(u"integer"_s);
    limit.insert(u"minimum"_s, 1);
    limit.insert(u"maximum"_s, maxLimit);

    const QJsonObject input{
        {u"type"_s, u"object"_s},
        {u"additionalProperties"_s, false},
        {u"properties"_s,
         QJsonObject{{u"query"_s, withLength(maxQueryCharacters)},
                     {u"id"_s, id},
                     {u"projectID"_s, optionalUuid()},
                     {u"agentID"_s, optionalUuid()},
                     {u"remoteOfficeID"_s, optionalUuid()},
                     {u"expectedRevision"_s, revision},
                     {u"kind"_s, kind},
                     {u"title"_s, withLength(200)},
                     {u"body"_s, withLength(20000)},
                     {u"source"_s, withLength(4096)},
                     {u"includeArchived"_s, typed(u"boolean"_s)},
                     {u"limit"_s, limit}}}};
    const QJsonObject schema{
        {u"type"_s, u"object"_s},
        {u"required"_s, QJsonArray{u"operation"_s}},
        {u"additionalProperties"_s, false},
        {u"properties"_s,
         QJsonObject{{u"operation"_s,
                      QJsonObject{{u"type"_s, u"string"_s},
                                  {u"enum"_s, QJsonArray{u"search"_s, u"get"_s, u"save"_s, u"archive"_s, u"restore"_s}}}},
                     {u"input"_s, input}}}};
    return QJsonObject{
        {u"name"_s, u"lnh_knowledge"_s},
        {u"description"_s,
         u"Search, read and maintain scoped project knowledge. search: query, optional projectID/includeArchived/limit. "
         "get: id. save: new title/body/kind or existing id+expectedRevision with changes; optional "
         "projectID,agentID(null means shared),source,remoteOfficeID. archive/restore: id,expectedRevision. Sources "
         "and dates are retained; this does not verify assertions or grant access."_s},
        {u"inputSchema"_s, schema}};
}

// Dates as agents read them: ISO 8601 in UTC, whole seconds, "Z".
QString isoDate(Date date)
{
    return date.toDateTime().toUTC().toString(Qt::ISODate);
}

QJsonValue idOrNull(const std::optional<QUuid>& id)
{
    return id ? QJsonValue(json::uuidText(*id)) : QJsonValue(QJsonValue::Null);
}

QJsonObject summary(const KnowledgeRecord& record)
{
    return QJsonObject{{u"id"_s, json::uuidText(record.id)},
                       {u"title"_s, record.title},
                       {u"kind"_s, QString(rawValue(record.kind))},
                       {u"excerpt"_s, text::prefixCharacters(record.body, excerptCharacters)},
                       {u"projectID"_s, idOrNull(record.projectID)},
                       {u"remoteOfficeID"_s, idOrNull(record.remoteOfficeID)},
                       {u"source"_s, record.source},
                       {u"updatedAt"_s, isoDate(record.updatedAt)},
                       {u"revision"_s, record.revision}};
}

// The record with every field it has; unset optional fields are left out.
QJsonObject fullRecord(const KnowledgeRecord& record)
{
    QJsonObject object{{u"id"_s, json::uuidText(record.id)},
                       {u"officeID"_s, json::uuidText(record.officeID)},
                       {u"kind"_s, QString(rawValue(record.kind))},
                       {u"title"_s, record.title},
                       {u"body"_s, record.body},
                       {u"source"_s, record.source},
                       {u"createdAt"_s, isoDate(record.createdAt)},
                       {u"updatedAt"_s, isoDate(record.updatedAt)},
                       {u"archived"_s, record.archived},
                       {u"revision"_s, record.revision}};
    const auto optionalID = [&](const QString& key, const std::optional<QUuid>& id) {
        if (id)
            object.insert(key, json::uuidText(*id));
    };
    optionalID(u"projectID"_s, record.projectID);
    optionalID(u"agentID"_s, record.agentID);
    optionalID(u"sourceJobID"_s, record.sourceJobID);
    optionalID(u"remoteOfficeID"_s, record.remoteOfficeID);
    optionalID(u"createdByAgentID"_s, record.createdByAgentID);
    if (record.reviewedAt)
        object.insert(u"reviewedAt"_s, isoDate(*record.reviewedAt));
    return object;
}

// The calling agent as the store knows it now, within the job its run executes.
struct Caller {
    Desk desk;
    Job job;
    PortfolioActor actor;
};

std::optional<Caller> admitted(const OfficeStore& store, const Desk& agent, const QUuid& jobID)
{
    const std::optional<tools::LiveToolCall> live = tools::liveToolCall(store, agent, jobID);
    if (!live)
        return std::nullopt;
    return Caller{live->desk, live->job, PortfolioActor::agent(live->desk.id, jobID)};
}

Payload search(const OfficeStore& store, const KnowledgeBase& knowledge, const Caller& caller, const QJsonObject& input)
{
    const Argument<QString> query = text(input, "query"_L1);
    if (!query)
        return std::unexpected(query.error());
    const QString words = query->value_or(QString());
    if (text::exceedsCharacters(words, maxQueryCharacters))
        return std::unexpected(u"The search query is too long."_s);
    const Argument<qint64> limit = integer(input, "limit"_L1);
    if (!limit)
        return std::unexpected(limit.error());
    const qint64 count = limit->value_or(defaultLimit);
    if (count < 1 || count > maxLimit)
        return std::unexpected(u"Choose a limit from 1 to 100."_s);
    bool includeArchived = false;
    if (const auto value = input.constFind("includeArchived"_L1); value != input.constEnd()) {
        if (!value->isBool())
            return std::unexpected(u"includeArchived must be a boolean."_s);
        includeArchived = value->toBool();
    }
    const Argument<QUuid> project = uuid(input, "projectID"_L1);
    if (!project)
        return std::unexpected(project.error());

    QList<KnowledgeRecord> candidates;
    for (const KnowledgeRecord& record : knowledge::records(store.state())) {
        if (record.officeID != caller.desk.officeID)
            continue;
        // A project filter never matches a record without a project.
        if (*project && record.projectID != **project)
            continue;
        if (record.archived && !includeArchived)
            continue;
        if (knowledge.canReadKnowledge(record, caller.actor))
            candidates.append(record);
    }
    QJsonArray records;
    for (const KnowledgeRecord& record : knowledge.ranked(candidates, words, count))
        records.append(summary(record));
    return QJsonObject{{u"records"_s, records}, {u"search"_s, searchScope}};
}

QCoro::Task<Payload> setArchived(const OfficeStore& store, KnowledgeBase& knowledge, const Caller& caller,
                                 const QJsonObject& input, const std::optional<KnowledgeRecord>& named, bool archived)
{
    if (!named)
        co_return std::unexpected(needsRevision);
    const Argument<qint64> expected = integer(input, "expectedRevision"_L1);
    if (!expected)
        co_return std::unexpected(expected.error());
    if (!*expected)
        co_return std::unexpected(needsRevision);
    std::optional<KnowledgeRecord> record = knowledge::record(store.state(), named->id);
    if (!record || record->revision != **expected)
        co_return std::unexpected(changed);
    record->archived = archived;
    const std::expected<KnowledgeRecord, KnowledgeFailure> saved = co_await knowledge.saveKnowledge(*record, caller.actor);
    if (!saved)
        co_return std::unexpected(saved.error().message);
    co_return QJsonObject{{u"id"_s, json::uuidText(saved->id)}, {u"archived"_s, archived}};
}

// Applies an optional id field when its key is present: null clears it, a UUID sets it.
std::optional<QString> applyID(const QJsonObject& input, QLatin1StringView key, std::optional<QUuid>& field)
{
    if (!input.contains(key))
        return std::nullopt;
    const Argument<QUuid> value = uuid(input, key);
    if (!value)
        return value.error();
    field = *value;
    return std::nullopt;
}

QCoro::Task<Payload> save(KnowledgeBase& knowledge, const Caller& caller, const QJsonObject& input,
                          const std::optional<KnowledgeRecord>& existing)
{
    const Argument<qint64> expected = integer(input, "expectedRevision"_L1);
    if (!expected)
        co_return std::unexpected(expected.error());
    KnowledgeRecord record;
    if (!existing) {
        if (*expected)
            co_return std::unexpected(u"Omit expectedRevision when creating a record."_s);
        record.officeID = caller.desk.officeID;
        record.projectID = caller.job.projectID;
        record.createdAt = Date::now();
        record.updatedAt = record.createdAt;
    } else {
        if (!*expected || **expected != existing->revision)
            co_return std::unexpected(exactRevision);
        record = *existing;
    }

    for (const auto& [key, field] : {std::pair{"title"_L1, &record.title}, std::pair{"body"_L1, &record.body},
                                     std::pair{"source"_L1, &record.source}}) {
        const Argument<QString> value = text(input, key);
        if (!value)
            co_return std::unexpected(value.error());
        if (*value)
            *field = **value;
    }
    const Argument<QString> kind = text(input, "kind"_L1);
    if (!kind)
        co_return std::unexpected(kind.error());
    if (*kind) {
        const std::optional<KnowledgeKind> known = enumFromRaw<KnowledgeKind>(**kind);
        if (!known)
            co_return std::unexpected(u"Choose a supported knowledge kind."_s);
        record.kind = *known;
    }
    for (const auto& [key, field] :
         {std::pair{"projectID"_L1, &record.projectID}, std::pair{"agentID"_L1, &record.agentID},
          std::pair{"remoteOfficeID"_L1, &record.remoteOfficeID}})
        if (const std::optional<QString> failure = applyID(input, key, *field))
            co_return std::unexpected(*failure);

    const std::expected<KnowledgeRecord, KnowledgeFailure> saved = co_await knowledge.saveKnowledge(record, caller.actor);
    if (!saved)
        co_return std::unexpected(saved.error().message);
    co_return fullRecord(*saved);
}

// The operations that save are awaited here, so the references they take outlive them.
QCoro::Task<Payload> answer(const QJsonObject& arguments, OfficeStore& store, KnowledgeBase& knowledge, const Desk& agent,
                            const QUuid& jobID)
{
    const std::optional<Caller> caller = admitted(store, agent, jobID);
    if (!caller)
        co_return std::unexpected(inactive);

    for (auto key = arguments.begin(); key != arguments.end(); ++key)
        if (key.key() != "operation"_L1 && key.key() != "input"_L1)
            co_return std::unexpected(badShape);
    const QJsonValue inputValue = arguments.value("input"_L1);
    if (!inputValue.isUndefined() && !inputValue.isObject())
        co_return std::unexpected(badShape);
    const QJsonObject input = inputValue.toObject();
    for (auto key = input.begin(); key != input.end(); ++key)
        if (!inputKeys().contains(key.key()))
            co_return std::unexpected(unknownFields);
    const std::optional<QString> operation = string(arguments, "operation");
    if (!operation)
        co_return std::unexpected(unknownFields);

    if (*operation == "search"_L1)
        co_return search(store, knowledge, *caller, input);

    const Argument<QUuid> id = uuid(input, "id"_L1);
    if (!id)
        co_return std::unexpected(id.error());
    std::optional<KnowledgeRecord> named;
    if (*id) {
        named = knowledge::record(store.state(), **id);
        if (!named || !knowledge.canReadKnowledge(*named, caller->actor))
            co_return std::unexpected(outOfScope);
    }

    if (*operation == "get"_L1) {
        if (!named)
            co_return std::unexpected(u"Choose a record id from search."_s);
        co_return fullRecord(*named);
    }
    if (*operation == "archive"_L1 || *operation == "restore"_L1)
        co_return co_await setArchived(store, knowledge, *caller, input, named, *operation == "archive"_L1);
    if (*operation == "save"_L1)
        co_return co_await save(knowledge, *caller, input, named);
    co_return std::unexpected(u"Unknown knowledge operation."_s);
}

} // namespace

const QJsonObject& definition()
{
    static const QJsonObject built = buildDefinition();
    return built;
}

QJsonObject result(const QJsonObject& payload)
{
    return ManagedTools::text(QString::fromUtf8(ManagedTools::compact(payload)));
}

Argument<QString> text(const QJsonObject& input, QLatin1StringView key)
{
    const auto value = input.constFind(key);
    if (value == input.constEnd())
        return std::optional<QString>();
    if (!value->isString())
        return std::unexpected(QString(key) + u" must be text."_s);
    return value->toString();
}

Argument<qint64> integer(const QJsonObject& input, QLatin1StringView key)
{
    const auto value = input.constFind(key);
    if (value == input.constEnd())
        return std::optional<qint64>();
    const std::optional<qint64> number = wholeNumber(*value);
    if (!number || *number < 0)
        return std::unexpected(QString(key) + u" must be a nonnegative integer."_s);
    return *number;
}

Argument<QUuid> uuid(const QJsonObject& input, QLatin1StringView key)
{
    const auto value = input.constFind(key);
    if (value == input.constEnd() || value->isNull())
        return std::optional<QUuid>();
    // Only the bare 36-character form, in either letter case; no braces.
    const QString written = value->isString() ? value->toString() : QString();
    const QUuid id = written.size() == 36 ? QUuid::fromString(written) : QUuid();
    if (id.isNull())
        return std::unexpected(QString(key) + u" must be a valid UUID or null."_s);
    return id;
}

QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID)
{
    KnowledgeBase* knowledge = store.controller<KnowledgeBase>();
    if (!knowledge)
        co_return ManagedTools::error(unavailable);
    const Payload payload = co_await answer(arguments, store, *knowledge, agent, jobID);
    co_return payload ? result(*payload) : ManagedTools::error(payload.error());
}

} // namespace lnh::KnowledgeTools
