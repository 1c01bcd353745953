#include "tools-office/AutomationTools.h"

#include "tools-office/RecordToolParts.h"

#include "automations/AutomationStore.h"
#include "model/InternetDate.h"
#include "model/Json.h"
#include "model/JsonMembers.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh::AutomationTools {

namespace {

const QString notDirector = u"Ask the Managing Director to manage schedules."_s;
const QString notInOffice = u"Choose an automation from this office."_s;
const QString missingFields = u"Provide title, prompt, agentID and timeZoneID."_s;
const QString notExisting = u"Choose an existing schedule from this office."_s;
const QString badKind = u"Choose once, interval, daily or weekly."_s;
const QString badPolicy = u"Choose skip or runOnce."_s;
const QString declined = u"The automation was not enabled. No schedule changes were saved."_s;
const QString directorGone = u"The director is no longer available."_s;
const QString changedMeanwhile =
    u"This automation changed while approval was pending. Review the current schedule and try again."_s;
const QString savedNote = u"Saved in Automations. Execution uses the target agent's fixed model and existing permissions."_s;

QJsonObject buildDefinition()
{
    return RecordToolParts::definition(
        u"lnh_automations"_s,
        u"Manage visible office Automations. operation: list/save/remove. save input: optional id (existing "
        u"schedule), title, prompt, agentID, kind once/interval/daily/weekly, timeZoneID (IANA), at (ISO8601 for "
        u"once), intervalMinutes/start (ISO8601 for interval), hour/minute, weekday (Sunday=1), missedRunPolicy "
        u"skip/runOnce, enabled (default false). Enabling requires native user approval. remove input: id. Do not "
        u"use task-specific model overrides."_s);
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

using RecordToolParts::find;
using RecordToolParts::uuidString;

// The answer as one text item: compact JSON with sorted keys and every slash escaped, as agents
// have always read it (time-zone names show the escape).
QJsonObject result(const QJsonDocument& answer)
{
    QByteArray text = answer.toJson(QJsonDocument::Compact);
    // A slash can only stand inside a JSON string, so escaping every one keeps the text valid.
    text.replace('/', "\\/");
    return RecordToolParts::jsonAnswer(text);
}

QList<OfficeAutomation> officeAutomations(const OfficeStore& store, const QUuid& officeID)
{
    return RecordToolParts::inOffice(store.state().automations.value_or(QList<OfficeAutomation>{}), officeID);
}

QJsonObject listEntry(const OfficeAutomation& automation)
{
    return QJsonObject{
        {u"agentID"_s, uuidText(automation.agentID)},
        {u"enabled"_s, automation.enabled},
        {u"id"_s, uuidText(automation.id)},
        {u"missedRunPolicy"_s, QString(rawValue(automation.missedRunPolicy))},
        {u"prompt"_s, automation.prompt},
        {u"timeZoneID"_s, automation.timeZoneID},
        {u"timing"_s, automation.timingDescription()},
        {u"title"_s, automation.title},
    };
}

QJsonObject list(const QList<OfficeAutomation>& automations, const Desk& agent)
{
    QJsonArray entries;
    for (const OfficeAutomation& automation : RecordToolParts::visibleTo(automations, agent))
        entries.append(listEntry(automation));
    return result(QJsonDocument(entries));
}

// Answers once the removal is written; `automations` is read before the call returns.
QCoro::Task<QJsonObject> remove(const QJsonObject& input, const QList<OfficeAutomation>& automations, OfficeStore& store)
{
    const std::optional<QUuid> id = uuidString(input.value("id"_L1));
    if (!id || !find(automations, *id))
        co_return ManagedTools::error(notInOffice);
    if (const auto removed = co_await automations::removeAutomation(store, *id); !removed)
        co_return ManagedTools::error(removed.error().description());
    co_return result(QJsonDocument(QJsonObject{{u"removed"_s, uuidText(*id)}}));
}

QString missedRunText(AutomationMissedRunPolicy policy)
{
    return policy == AutomationMissedRunPolicy::runOnce
               ? u"Catch up once if the latest missed time was within 24 hours. Older runs are skipped."_s
               : u"Continue at the next scheduled time after this computer or office is available again."_s;
}

QString approvalDetail(const OfficeAutomation& automation, const OfficeStore& store)
{
    const Desk* agent = store.desk(automation.agentID);
    return QStringList{
        u"Agent: "_s + (agent ? agent->name : uuidText(automation.agentID)),
        automation.timingDescription() + u" · "_s + automation.timeZoneID,
        missedRunText(automation.missedRunPolicy),
        QString(),
        u"Assignment:"_s,
        automation.prompt,
    }
        .join(u'\n');
}

// A whole number sent as a JSON number; anything else counts as absent.
qint64 integerOr(const QJsonObject& input, QLatin1StringView key, qint64 fallback)
{
    return wholeNumber(input.value(key)).value_or(fallback);
}

std::expected<Date, QString> dateField(const QJsonObject& input, QLatin1StringView key)
{
    const std::optional<QString> text = string(input, key);
    std::optional<Date> date;
    if (text)
        date = dateFromInternetTime(*text);
    if (!date)
        return std::unexpected(u"Provide an ISO8601 date with time-zone offset in "_s + key + u'.');
    return *date;
}

std::expected<AutomationTiming, QString> timing(const QJsonObject& input)
{
    const std::optional<QString> kindText = string(input, "kind");
    const std::optional<AutomationTimingKind> kind =
        kindText ? enumFromRaw<AutomationTimingKind>(*kindText) : std::nullopt;
    if (!kind)
        return std::unexpected(badKind);
    const qint64 hour = integerOr(input, "hour"_L1, -1);
    const qint64 minute = integerOr(input, "minute"_L1, -1);
    switch (*kind) {
    case AutomationTimingKind::once: {
        const std::expected<Date, QString> at = dateField(input, "at"_L1);
        if (!at)
            return std::unexpected(at.error());
        return AutomationTiming::once(*at);
    }
    case AutomationTimingKind::interval: {
        const std::expected<Date, QString> start = dateField(input, "start"_L1);
        if (!start)
            return std::unexpected(start.error());
        return AutomationTiming::interval(integerOr(input, "intervalMinutes"_L1, 0), *start);
    }
    case AutomationTimingKind::daily:
        return AutomationTiming::daily(hour, minute);
    case AutomationTimingKind::weekly:
        return AutomationTiming::weekly(integerOr(input, "weekday"_L1, 0), hour, minute);
    }
    return std::unexpected(badKind);
}

// Everything a save decides before it may have to wait for the owner.
struct SaveRequest {
    OfficeAutomation record; // validated
    std::optional<OfficeAutomation> existing;
};

std::expected<SaveRequest, QString> prepareSave(const QJsonObject& input, const QList<OfficeAutomation>& automations,
                                                const Desk& agent)
{
    const std::optional<QString> title = string(input, "title");
    const std::optional<QString> prompt = string(input, "prompt");
    const std::optional<QUuid> agentID = uuidString(input.value("agentID"_L1));
    const std::optional<QString> timeZoneID = string(input, "timeZoneID");
    if (!title || !prompt || !agentID || !timeZoneID)
        return std::unexpected(missingFields);

    const RecordToolParts::NamedRecord<OfficeAutomation> named = RecordToolParts::namedRecord(input, automations);
    if (named.unknown)
        return std::unexpected(notExisting);
    SaveRequest request;
    request.existing = named.record;

    const std::expected<AutomationTiming, QString> schedule = timing(input);
    if (!schedule)
        return std::unexpected(schedule.error());

    OfficeAutomation record;
    if (request.existing)
        record.id = request.existing->id;
    record.officeID = agent.officeID;
    record.agentID = *agentID;
    record.title = *title;
    record.prompt = *prompt;
    record.timing = *schedule;
    record.timeZoneID = *timeZoneID;
    record.createdAt = Date::now();

    if (const QJsonValue policy = input.value("missedRunPolicy"_L1); !policy.isUndefined()) {
        const std::optional<AutomationMissedRunPolicy> chosen =
            policy.isString() ? enumFromRaw<AutomationMissedRunPolicy>(policy.toString()) : std::nullopt;
        // Only text is read as a policy; a value of another kind counts as not sent.
        if (policy.isString() && !chosen)
            return std::unexpected(badPolicy);
        record.missedRunPolicy = chosen.value_or(AutomationMissedRunPolicy::skip);
    }
    const QJsonValue enabled = input.value("enabled"_L1);
    record.enabled = enabled.isBool() && enabled.toBool();

    const std::expected<OfficeAutomation, AutomationFailure> valid = record.validated();
    if (!valid)
        return std::unexpected(valid.error().description());
    request.record = *valid;
    return request;
}

// The caller is still its office's director, working and not archived.
bool stillDirector(const OfficeStore& store, const Desk& agent)
{
    const Desk* desk = RecordToolParts::workingDirector(store, agent.id);
    return desk && desk->officeID == agent.officeID;
}

QCoro::Task<QJsonObject> save(QJsonObject input, OfficeStore& store, Desk agent, Approval approval)
{
    const std::expected<SaveRequest, QString> request = prepareSave(input, officeAutomations(store, agent.officeID), agent);
    if (!request)
        co_return ManagedTools::error(request.error());
    const OfficeAutomation record = request->record;
    const std::optional<OfficeAutomation> existing = request->existing;

    if (record.enabled) {
        QCoro::Task<std::optional<QJsonObject>> asking = RecordToolParts::askToEnable(
            &store, std::move(approval), u"Enable automation: "_s + record.title, approvalDetail(record, store), declined);
        if (const std::optional<QJsonObject> refused = co_await std::move(asking))
            co_return *refused;
    }

    if (!stillDirector(store, agent))
        co_return ManagedTools::error(directorGone);
    if (find(store.state().automations.value_or(QList<OfficeAutomation>{}), record.id) != existing)
        co_return ManagedTools::error(changedMeanwhile);

    const QPointer<OfficeStore> guard(&store);
    if (const auto saved = co_await automations::saveAutomation(store, record, Date::now()); !saved)
        co_return ManagedTools::error(saved.error().description());
    const std::optional<OfficeAutomation> stored =
        guard ? find(guard->state().automations.value_or(QList<OfficeAutomation>{}), record.id) : std::nullopt;
    co_return result(QJsonDocument(QJsonObject{
        {u"enabled"_s, stored ? stored->enabled : record.enabled},
        {u"id"_s, uuidText(record.id)},
        {u"note"_s, savedNote},
    }));
}

} // namespace

const QJsonObject& definition()
{
    static const QJsonObject built = buildDefinition();
    return built;
}

QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, Approval approval)
{
    const RecordToolParts::Call call = RecordToolParts::readCall(arguments);
    const QList<OfficeAutomation> automations = officeAutomations(store, agent.officeID);

    if (call.operation == "list"_L1)
        co_return list(automations, agent);
    if (!agent.isCoordinator())
        co_return ManagedTools::error(notDirector);
    if (call.operation == "remove"_L1)
        co_return co_await remove(call.input, automations, store);
    if (call.operation != "save"_L1)
        co_return ManagedTools::error(missingFields);
    co_return co_await save(call.input, store, std::move(agent), std::move(approval));
}

} // namespace lnh::AutomationTools
