#include "director/RoutingContext.h"

#include "model/Json.h"
#include "model/Text.h"

#include <QJsonArray>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>

namespace lnh {

namespace {

// Bounds that keep the prompt small whatever the office holds. Only the complete views, which
// the on-demand office context serves on request, carry the uncut texts.
constexpr qsizetype briefingLimit = 6000;
constexpr qsizetype memoryLimit = 6000;
constexpr qsizetype agentRoleLimit = 600;
constexpr qsizetype agentGoalLimit = 1000;
constexpr qsizetype pendingWorkLimit = 6;
constexpr qsizetype pendingTitleLimit = 180;
constexpr qsizetype modelDescriptionLimit = 160;
constexpr qsizetype compactTeamLimit = 24;

QString cut(const QString& text, qsizetype characters)
{
    return text::prefixCharacters(text, characters);
}

QString targetText(const QUuid& officeID)
{
    return QStringLiteral("office:") + json::uuidText(officeID);
}

// ISO 8601 in UTC with whole seconds and a "Z".
QString internetDate(Date date)
{
    return date.toDateTime().toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// Running and approval-waiting jobs first, then queued ones; oldest first within each group.
QList<Job> pendingJobs(const RoutingContext& context, const Desk& desk)
{
    QList<Job> jobs;
    for (const Job& job : context.activeTasks) {
        if (job.deskID == desk.id && job.officeID == context.office.id && isOpen(job.status))
            jobs.append(job);
    }
    std::ranges::stable_sort(jobs, [](const Job& a, const Job& b) {
        const bool aActive = isActive(a.status);
        const bool bActive = isActive(b.status);
        if (aActive != bActive)
            return aActive;
        return a.created < b.created;
    });
    return jobs;
}

QJsonObject pendingWorkEntry(const Job& job)
{
    return QJsonObject{
        {QStringLiteral("title"), cut(job.title, pendingTitleLimit)},
        {QStringLiteral("status"), QString(rawValue(job.status))},
        {QStringLiteral("createdAt"), internetDate(job.created)},
        {QStringLiteral("projectID"), job.projectID ? QJsonValue(json::uuidText(*job.projectID)) : QJsonValue()},
    };
}

QJsonObject agentEntry(const RoutingContext& context, const Desk& desk)
{
    const QList<Job> pending = pendingJobs(context, desk);
    qint64 active = 0;
    qint64 queued = 0;
    bool awaitsApproval = false;
    for (const Job& job : pending) {
        if (job.status == JobStatus::queued)
            ++queued;
        else
            ++active;
        awaitsApproval = awaitsApproval || job.status == JobStatus::approval;
    }

    QString status;
    if (desk.archived == true)
        status = QStringLiteral("Archived");
    else if (desk.paused == true)
        status = QStringLiteral("Paused");
    else if (awaitsApproval)
        status = QStringLiteral("Approval required");
    else if (active > 0)
        status = QStringLiteral("Working");
    else if (queued > 0)
        status = QStringLiteral("Queued");
    else
        status = QStringLiteral("Ready");

    QStringList targets;
    for (const QUuid& target : desk.officeTargets.value_or(QList<QUuid>{}))
        targets.append(targetText(target));

    QJsonArray work;
    for (qsizetype i = 0; i < std::min(pending.size(), pendingWorkLimit); ++i)
        work.append(pendingWorkEntry(pending[i]));

    return QJsonObject{
        {QStringLiteral("id"), json::uuidText(desk.id)},
        {QStringLiteral("name"), desk.name},
        {QStringLiteral("provider"), desk.provider},
        {QStringLiteral("model"), desk.model},
        {QStringLiteral("reasoningEffort"), desk.reasoningEffort.value_or(QString())},
        {QStringLiteral("department"), QString(rawValue(desk.homeDepartment()))},
        {QStringLiteral("role"), cut(desk.role, agentRoleLimit)},
        {QStringLiteral("access"), QString(rawValue(desk.access))},
        {QStringLiteral("goal"), cut(desk.goal.value_or(QString()), agentGoalLimit)},
        {QStringLiteral("officeTargets"), targets.join(QStringLiteral(", "))},
        {QStringLiteral("status"), status},
        {QStringLiteral("activeTaskCount"), active},
        {QStringLiteral("queuedTaskCount"), queued},
        {QStringLiteral("pendingWork"), work},
        {QStringLiteral("pendingWorkTruncated"), pending.size() > pendingWorkLimit},
    };
}

QJsonObject modelEntry(const AvailableModel& model)
{
    QJsonArray efforts;
    for (const AvailableModel::Effort& effort : model.efforts)
        efforts.append(effort.reasoningEffort);
    return QJsonObject{
        {QStringLiteral("model"), model.id},
        {QStringLiteral("name"), model.name},
        {QStringLiteral("description"), cut(model.description, modelDescriptionLimit)},
        {QStringLiteral("isDefault"), model.isDefault},
        {QStringLiteral("defaultReasoningEffort"), model.defaultEffort.value_or(QString())},
        {QStringLiteral("reasoningEfforts"), efforts},
    };
}

QJsonObject providerEntry(const RoutingContext& context, const EngineInfo& info)
{
    const bool signedIn = context.eligible.contains(info.id);
    QJsonArray models;
    if (signedIn) {
        for (const AvailableModel& model : context.modelCatalogs.value(info.id))
            models.append(modelEntry(model));
    }
    return QJsonObject{
        {QStringLiteral("id"), info.id},
        {QStringLiteral("name"), info.label},
        {QStringLiteral("status"), signedIn ? QStringLiteral("signed in") : QStringLiteral("Sign-in not confirmed")},
        {QStringLiteral("models"), models},
        {QStringLiteral("modelCatalogue"),
         models.isEmpty()
             ? QStringLiteral("Unavailable; retain explicitly configured agent models; no unverified model changes")
             : QStringLiteral("Verified for this subscription")},
    };
}

QJsonArray connectedOffices(const RoutingContext& context)
{
    const bool liaison = context.coordinator.isOfficeLiaison();
    const QList<QUuid> targets = context.coordinator.officeTargets.value_or(QList<QUuid>{});
    QJsonArray entries;
    for (const Office& office : context.offices) {
        if (office.id == context.office.id || office.isLocal() || !office.openClaw)
            continue;
        if (liaison && !targets.contains(office.id))
            continue;
        entries.append(QJsonObject{
            {QStringLiteral("target"), targetText(office.id)},
            {QStringLiteral("name"), office.name},
            {QStringLiteral("lead"), office.openClaw->leadName.value_or(office.openClaw->agent)},
            {QStringLiteral("status"), office.paused ? QStringLiteral("Paused")
                                                     : QStringLiteral("Configured; availability checked on delivery")},
        });
    }
    return entries;
}

QJsonObject localCapabilities(const RoutingContext& context)
{
    const MacAccessPolicy policy = context.office.macAccess.value_or(MacAccessPolicy{});
    const bool edits = policy.executionAccess(context.coordinator) == Access::edit;
    QJsonArray folders;
    for (const QString& folder : policy.additionalFolders())
        folders.append(folder);
    return QJsonObject{
        {QStringLiteral("macAccessMode"), QString(rawValue(policy.mode))},
        {QStringLiteral("fileAccess"), edits ? QStringLiteral("edit") : QStringLiteral("review")},
        {QStringLiteral("macAutomationAllowed"), policy.mode == MacAccessMode::automation && edits},
        {QStringLiteral("projectFolder"), context.office.folder.value_or(QStringLiteral("App-managed office folder"))},
        {QStringLiteral("additionalFolders"), folders},
        {QStringLiteral("externalIntegrations"),
         QStringLiteral("Not implied by provider sign-in; verify tools in the executing runtime")},
    };
}

QJsonObject keeping(const QJsonObject& data, const QSet<QString>& keys, bool inSet)
{
    QJsonObject result;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (keys.contains(it.key()) == inSet)
            result.insert(it.key(), it.value());
    }
    return result;
}

bool precedes(const QString& a, const QString& b)
{
    return std::ranges::lexicographical_compare(a.toUcs4(), b.toUcs4());
}

void write(json::Writer& writer, const QJsonValue& value);

void write(json::Writer& writer, const QJsonObject& object)
{
    QStringList keys = object.keys();
    std::ranges::sort(keys, precedes);
    writer.beginObject();
    for (const QString& key : keys) {
        writer.key(key);
        write(writer, object.value(key));
    }
    writer.endObject();
}

void write(json::Writer& writer, const QJsonValue& value)
{
    if (value.isObject()) {
        write(writer, value.toObject());
    } else if (value.isArray()) {
        writer.beginArray();
        for (const QJsonValue& item : value.toArray()) {
            writer.element();
            write(writer, item);
        }
        writer.endArray();
    } else {
        writer.value(value);
    }
}

} // namespace

QString RoutingContext::encodeSnapshot(const QJsonObject& object)
{
    try {
        json::Writer writer;
        write(writer, object);
        return QString::fromUtf8(writer.take());
    } catch (...) {
        return QStringLiteral("{}");
    }
}

const QSet<QString>& RoutingContext::configurationKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("briefing"),         QStringLiteral("officeMemory"),        QStringLiteral("companyPurpose"),
        QStringLiteral("provider"),         QStringLiteral("allowedWorkerAccess"), QStringLiteral("localCapabilities"),
        QStringLiteral("hiringAllowed"),
    };
    return keys;
}

QJsonObject RoutingContext::routingData() const
{
    const bool liaison = coordinator.isOfficeLiaison();

    QJsonArray agentEntries;
    for (const Desk& desk : agents)
        agentEntries.append(agentEntry(*this, desk));

    QJsonArray providerEntries;
    if (!liaison) {
        for (const EngineInfo& info : providers)
            providerEntries.append(providerEntry(*this, info));
    }

    return QJsonObject{
        {QStringLiteral("office"), office.name},
        {QStringLiteral("hiringAllowed"), !liaison && office.hiringEnabled.value_or(true)},
        {QStringLiteral("orchestrator"), coordinator.name},
        {QStringLiteral("briefing"), cut(coordinator.role, briefingLimit)},
        {QStringLiteral("officeMemory"), cut(office.memory.value_or(QString()), memoryLimit)},
        {QStringLiteral("companyPurpose"), office.purpose.value_or(QString())},
        {QStringLiteral("localCapabilities"), localCapabilities(*this)},
        {QStringLiteral("allowedWorkerAccess"),
         office.workerAccess == Access::review ? QStringLiteral("review") : QStringLiteral("edit")},
        {QStringLiteral("agents"), agentEntries},
        {QStringLiteral("provider"), providerEntries},
        {QStringLiteral("connectedOffices"), connectedOffices(*this)},
    };
}

QString RoutingContext::routingTurnSnapshot() const
{
    return encodeSnapshot(keeping(routingData(), configurationKeys(), false));
}

QString RoutingContext::routingConfigurationSnapshot() const
{
    return encodeSnapshot(keeping(routingData(), configurationKeys(), true));
}

QString RoutingContext::routingBootstrapConfiguration() const
{
    QJsonObject configuration = keeping(routingData(), configurationKeys(), true);
    configuration.remove(QStringLiteral("provider"));
    return encodeSnapshot(configuration);
}

QString RoutingContext::routingBootstrapTeam() const
{
    static const QStringList summaryKeys{
        QStringLiteral("id"),       QStringLiteral("name"),          QStringLiteral("department"),
        QStringLiteral("status"),   QStringLiteral("activeTaskCount"), QStringLiteral("queuedTaskCount"),
        QStringLiteral("model"),    QStringLiteral("provider"),      QStringLiteral("officeTargets"),
    };
    QJsonObject team = keeping(routingData(), configurationKeys(), false);
    const QJsonArray all = team.value(QStringLiteral("agents")).toArray();
    QJsonArray summaries;
    for (qsizetype i = 0; i < std::min(all.size(), compactTeamLimit); ++i) {
        const QJsonObject entry = all.at(i).toObject();
        QJsonObject summary;
        for (const QString& key : summaryKeys)
            summary.insert(key, entry.value(key));
        summaries.append(summary);
    }
    team.insert(QStringLiteral("agents"), summaries);
    team.insert(QStringLiteral("agentCount"), qint64(all.size()));
    if (all.size() > compactTeamLimit)
        team.insert(QStringLiteral("moreAgents"), QStringLiteral("Read lnh_context team before selecting staff."));
    return encodeSnapshot(team);
}

QString RoutingContext::routingModelCatalogue() const
{
    return encodeSnapshot(QJsonObject{{QStringLiteral("provider"), routingData().value(QStringLiteral("provider"))}});
}

QString RoutingContext::completeOfficeConfiguration() const
{
    QJsonObject configuration = keeping(routingData(), configurationKeys(), true);
    configuration.insert(QStringLiteral("briefing"), coordinator.role);
    configuration.insert(QStringLiteral("officeMemory"), office.memory.value_or(QString()));
    return encodeSnapshot(configuration);
}

QString RoutingContext::completeTeamContext() const
{
    QJsonObject team = keeping(routingData(), configurationKeys(), false);
    QJsonArray entries = team.value(QStringLiteral("agents")).toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        const QString id = entry.value(QStringLiteral("id")).toString();
        const auto desk = std::ranges::find_if(agents, [&](const Desk& d) { return json::uuidText(d.id) == id; });
        if (desk == agents.end())
            continue;
        entry.insert(QStringLiteral("role"), desk->role);
        entry.insert(QStringLiteral("goal"), desk->goal.value_or(QString()));
        entries.replace(i, entry);
    }
    team.insert(QStringLiteral("agents"), entries);
    return encodeSnapshot(team);
}

} // namespace lnh
