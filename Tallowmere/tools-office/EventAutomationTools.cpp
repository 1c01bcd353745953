#include "tools-office/EventAutomationTools.h"

#include "automations/EventRuleStore.h"
#include "model/Json.h"
#include "model/JsonMembers.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QPointer>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh::EventAutomationTools {

namespace {

const QString inactive = u"This agent run is no longer active."_s;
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
    const QJsonObject operation{
        {u"type"_s, u"string"_s},
        {u"enum"_s, QJsonArray{u"list"_s, u"save"_s, u"remove"_s}},
    };
    return QJsonObject{
        {u"name"_s, u"lnh_event_rules"_s},
        {u"description"_s,
         u"List/save/remove event rules. input: id optional, title, agentID, kind "
         u"resultPublished/taskCompleted/taskFailed/projectChanged/deadlineApproaching, prompt, projectID optional, "
         u"enabled default false, cooldownMinutes default 15, dailyLimit default 10."_s},
        {u"inputSchema"_s,
         QJsonObject{
             {u"type"_s, u"object"_s},
             {u"properties"_s, QJsonObject{{u"operation"_s, operation}, {u"input"_s, QJsonObject{{u"type"_s, u"object"_s}}}}},
             {u"required"_s, QJsonArray{u"operation"_s}},
             {u"additionalProperties"_s, false},
         }},
    };
}

// A UUID in its 36-character hyphenated form, in either letter case; braces and other spellings
// that some readers accept are not a UUID here.
std::optional<QUuid> uuidString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000"_s)
        return std::nullopt;
    return id;
}

// The answer as one text item: the rules in their stored JSON form, compact, keys in field order
// and every slash escaped.
template <class T>
QJsonObject result(const T& answer)
{
    return ManagedTools::text(QString::fromUtf8(encodeJson(answer)));
}

QList<OfficeEventRule> storedRules(const OfficeStore& store)
{
    return store.state().eventRules.value_or(QList<OfficeEventRule>{});
}

QList<OfficeEventRule> officeRules(const OfficeStore& store, const QUuid& officeID)
{
    QList<OfficeEventRule> found;
    for (const OfficeEventRule& rule : storedRules(store))
        if (rule.officeID == officeID)
            found.append(rule);
    return found;
}

std::optional<OfficeEventRule> find(const QList<OfficeEventRule>& rules, const QUuid& id)
{
    for (const OfficeEventRule& rule : rules)
        if (rule.id == id)
            return rule;
    return std::nullopt;
}

// A working director: the office's coordinator, neither paused nor archived.
bool activeDirector(const Desk& desk)
{
    return desk.isCoordinator() && !desk.paused.value_or(false) && !desk.archived.value_or(false);
}

QJsonObject list(const QList<OfficeEventRule>& rules, const Desk& agent)
{
    QList<OfficeEventRule> visible;
    for (const OfficeEventRule& rule : rules)
        if (agent.isCoordinator() || rule.agentID == agent.id)
            visible.append(rule);
    return result(visible);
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
        // The store may go while the owner decides (the app quitting); only a pointer tells.
        const QPointer<OfficeStore> alive(&store);
        const QString title = u"Enable event rule: "_s + rule.title;
        const QString detail = approvalDetail(rule, store);
        bool allowed = false;
        if (approval) {
            QCoro::Task<bool> asking = approval(title, detail);
            allowed = co_await std::move(asking);
        }
        if (!alive)
            co_return ManagedTools::error(inactive);
        if (!allowed)
            co_return ManagedTools::error(declined);
    }

    // The owner may have edited, removed or switched the rule meanwhile, or it fired; the answer
    // was given to a question about the rule as it stood then.
    const Desk* director = store.desk(agent.id);
    if (!director || !activeDirector(*director) || find(storedRules(store), rule.id) != existing)
        co_return ManagedTools::error(changedMeanwhile);

    if (const Expected<void> saved = automations::saveEventRule(store, rule); !saved)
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
    const QString operation = string(arguments, "operation").value_or(QString());
    const QJsonObject input = object(arguments, "input");
    const QList<OfficeEventRule> rules = officeRules(store, agent.officeID);

    if (operation == "list"_L1)
        co_return list(rules, agent);
    if (!activeDirector(agent))
        co_return ManagedTools::error(notDirector);

    std::optional<OfficeEventRule> existing;
    if (const std::optional<QUuid> id = uuidString(input.value("id"_L1)))
        existing = find(rules, *id);
    if (input.contains("id"_L1) && !existing)
        co_return ManagedTools::error(notExisting);

    if (operation == "remove"_L1 && existing) {
        if (const Expected<void> gone = automations::removeEventRule(store, existing->id); !gone)
            co_return ManagedTools::error(gone.error().localizedDescription());
        co_return ManagedTools::text(removed);
    }
    if (operation != "save"_L1)
        co_return ManagedTools::error(missingFields);
    co_return co_await save(input, store, std::move(agent), std::move(approval), std::move(existing));
}

} // namespace lnh::EventAutomationTools
