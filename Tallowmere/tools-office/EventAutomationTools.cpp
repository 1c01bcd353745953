#include "tools-office/EventAutomationTools.h"

#include "tools-office/RecordToolParts.h"

#include "automations/EventRuleStore.h"
#include "model/Json.h"
#include "model/JsonMembers.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh::EventAutomationTools {

namespace {

const QString notDirector = u"Only the Managing Director can manage event rules."_s;
const QString notExisting = u"Choose an existing rule in this office."_s;
const QString missingFields = u"Provide title, prompt, kind and agentID."_s;
const QString badProject = u"projectID must identify an active project in this office; use null for all projects."_s;
const QString declined = u"The rule was not enabled."_s;
const QString changedMeanwhile = u"The rule or director changed; reload before saving."_s;
const QString removed = u"Rule removed."_s;

constexpr qint64 defaultCooldownMinutes = 15;
constexpr qint64 defaultDailyLimit = 10;

QJsonObject buildDefinition()
{
    return RecordToolParts::definition(
        u"lnh_event_rules"_s,
        u"List/save/remove event rules. input: id optional, title, agentID, kind "
        u"resultPublished/taskCompleted/taskFailed/projectChanged/deadlineApproaching, prompt, projectID optional, "
        u"enabled default false, cooldownMinutes default 15, dailyLimit default 10."_s);
}

using RecordToolParts::activeDirector;
using RecordToolParts::find;
using RecordToolParts::uuidString;

// The answer as one text item: the rules in their stored JSON form, compact, keys in field order
// and every slash escaped.
template <class T>
QJsonObject result(const T& answer)
{
    return RecordToolParts::jsonAnswer(encodeJson(answer));
}

QList<OfficeEventRule> storedRules(const OfficeStore& store)
{
    return store.state().eventRules.value_or(QList<OfficeEventRule>{});
}

QList<OfficeEventRule> officeRules(const OfficeStore& store, const QUuid& officeID)
{
    return RecordToolParts::inOffice(storedRules(store), officeID);
}

QJsonObject list(const QList<OfficeEventRule>& rules, const Desk& agent)
{
    return result(RecordToolParts::visibleTo(rules, agent));
}

QString approvalDetail(const OfficeEventRule& rule, const OfficeStore& store)
{
    const Desk* agent = store.desk(rule.agentID);
    const OfficeProject* project = rule.projectID ? store.state().project(*rule.projectID) : nullptr;
    return QStringList{
        label(rule.kind) + u" → "_s + (agent ? agent->name : u"Agent"_s),
        u"Scope: "_s + (project ? project->name : u"All projects in this office"_s),
        rule.prompt,
        u"Cooldown: %1 minutes. Up to %2 times per day."_s.arg(rule.cooldownMinutes).arg(rule.dailyLimit),
    }
        .join(u'\n');
}

// Everything a save decides before it may have to wait for the owner.
struct SaveRequest {
    OfficeEventRule rule;
    std::optional<OfficeEventRule> existing;
};

std::expected<SaveRequest, QString> prepareSave(const QJsonObject& input, const OfficeStore& store, const Desk& agent,
                                                std::optional<OfficeEventRule> existing)
{
    const std::optional<QString> title = string(input, "title");
    const std::optional<QString> prompt = string(input, "prompt");
    const std::optional<QString> kindText = string(input, "kind");
    const std::optional<OfficeEventKind> kind = kindText ? enumFromRaw<OfficeEventKind>(*kindText) : std::nullopt;
    const std::optional<QUuid> agentID = uuidString(input.value("agentID"_L1));
    if (!title || !prompt || !kind || !agentID)
        return std::unexpected(missingFields);

    // Whatever the call leaves out gets its default, also when it changes a stored rule; the store
    // keeps the stored rule's creation and last firing times.
    OfficeEventRule rule;
    if (existing)
        rule.id = existing->id;
    rule.officeID = agent.officeID;
    rule.agentID = *agentID;
    rule.title = *title;
    rule.kind = *kind;
    rule.prompt = *prompt;
    rule.projectID = std::nullopt;
    rule.enabled = false;
    rule.createdAt = Date::now();
    rule.cooldownMinutes = defaultCooldownMinutes;
    rule.dailyLimit = defaultDailyLimit;
    rule.lastFiredAt = std::nullopt;

    if (const QJsonValue project = input.value("projectID"_L1); !project.isUndefined() && !project.isNull()) {
        const std::optional<QUuid> projectID = uuidString(project);
        const OfficeProject* found = projectID ? store.state().project(*projectID) : nullptr;
        if (!found || found->officeID != agent.officeID || found->archived)
            return std::unexpected(badProject);
        rule.projectID = *projectID;
    }
    const QJsonValue enabled = input.value("enabled"_L1);
    rule.enabled = enabled.isBool() && enabled.toBool();
    rule.cooldownMinutes = wholeNumber(input.value("cooldownMinutes"_L1)).value_or(defaultCooldownMinutes);
    rule.dailyLimit = wholeNumber(input.value("dailyLimit"_L1)).value_or(defaultDailyLimit);

    // Only a check: the rule goes on as built.
    if (const Expected<OfficeEventRule> valid = rule.validated(); !valid)
        return std::unexpected(valid.error().localizedDescription());
    return SaveRequest{rule, existing};
}

QCoro::Task<QJsonObject> save(QJsonObject input, OfficeStore& store, Desk agent, Approval approval,
                              std::optional<OfficeEventRule> existingRule)
{
    const std::expected<SaveRequest, QString> request = prepareSave(input, store, agent, std::move(existingRule));
    if (!request)
        co_return ManagedTools::error(request.error());
    const OfficeEventRule rule = request->rule;
    const std::optional<OfficeEventRule> existing = request->existing;

    if (rule.enabled) {
        QCoro::Task<std::optional<QJsonObject>> asking = RecordToolParts::askToEnable(
            &store, std::move(approval), u"Enable event rule: "_s + rule.title, approvalDetail(rule, store), declined);
        if (const std::optional<QJsonObject> refused = co_await std::move(asking))
            co_return *refused;
    }

    // The owner may have edited, removed or switched the rule meanwhile, or it fired; the answer
    // was given to a question about the rule as it stood then.
    if (!RecordToolParts::workingDirector(store, agent.id) || find(storedRules(store), rule.id) != existing)
        co_return ManagedTools::error(changedMeanwhile);

    if (const Expected<void> saved = co_await automations::saveEventRule(store, rule); !saved)
        co_return ManagedTools::error(saved.error().localizedDescription());
    co_return result(rule);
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
    const QList<OfficeEventRule> rules = officeRules(store, agent.officeID);

    if (call.operation == "list"_L1)
        co_return list(rules, agent);
    if (!activeDirector(agent))
        co_return ManagedTools::error(notDirector);

    const RecordToolParts::NamedRecord<OfficeEventRule> named = RecordToolParts::namedRecord(call.input, rules);
    if (named.unknown)
        co_return ManagedTools::error(notExisting);
    std::optional<OfficeEventRule> existing = named.record;

    if (call.operation == "remove"_L1 && existing) {
        if (const Expected<void> gone = co_await automations::removeEventRule(store, existing->id); !gone)
            co_return ManagedTools::error(gone.error().localizedDescription());
        co_return ManagedTools::text(removed);
    }
    if (call.operation != "save"_L1)
        co_return ManagedTools::error(missingFields);
    co_return co_await save(call.input, store, std::move(agent), std::move(approval), std::move(existing));
}

} // namespace lnh::EventAutomationTools
