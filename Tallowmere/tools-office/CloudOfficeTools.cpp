#include "tools-office/CloudOfficeTools.h"

#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "model/Job.h"
#include "model/JsonMembers.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QPointer>

namespace lnh::CloudOfficeTools {

namespace {

// Counted as the director sees them: user-perceived characters.
constexpr qsizetype maximumRequestIDCharacters = 100;
constexpr qsizetype maximumPromptBytes = 32'000;

const QString notDirector = QStringLiteral("Ask the managing director to delegate to a cloud office.");
const QString unknownOperation = QStringLiteral("Choose list, submit or status.");
const QString incomplete = QStringLiteral("Supply a cloud office, agent, requestID and a task of up to 32 KB.");
const QString noAssignment = QStringLiteral("No cloud assignment with that requestID belongs to this task.");
const QString notSaved = QStringLiteral("The cloud receipt could not be saved.");
const QString followUp = QStringLiteral(
    "The managing director receives the results automatically when this task's cloud assignments finish. Do not "
    "resubmit under a new reference.");
// What the run's tool dispatcher answers when a run goes away in the middle of a call.
const QString inactive = QStringLiteral("This agent run is no longer active.");

QJsonObject buildDefinition()
{
    const auto text = [] { return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}; };
    QJsonObject operation = text();
    operation.insert(QStringLiteral("enum"),
                     QJsonArray{QStringLiteral("list"), QStringLiteral("submit"), QStringLiteral("status")});
    QJsonObject requestID = text();
    requestID.insert(QStringLiteral("description"),
                     QStringLiteral("Short unique reference for this assignment, reused for any retry. Empty for list."));
    QJsonObject prompt = text();
    prompt.insert(QStringLiteral("maxLength"), 32000);
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("required"),
         QJsonArray{QStringLiteral("operation"), QStringLiteral("officeID"), QStringLiteral("agentID"),
                    QStringLiteral("requestID"), QStringLiteral("prompt")}},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("operation"), operation},
                                                   {QStringLiteral("officeID"), text()},
                                                   {QStringLiteral("agentID"), text()},
                                                   {QStringLiteral("requestID"), requestID},
                                                   {QStringLiteral("prompt"), prompt}}},
    };
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("lnh_cloud")},
        {QStringLiteral("description"),
         QStringLiteral("Delegate to an explicitly connected cloud office. Cloud agents have their own API accounts, "
                        "models and server project files. They are separate from this computer and OpenClaw. The "
                        "managing director receives a durable follow-up when delegated work finishes.")},
        {QStringLiteral("inputSchema"), schema},
    };
}

const CloudDelegation* delegationOf(const OfficeStore& store, const QUuid& jobID, const QString& key)
{
    const Job* job = store.job(jobID);
    if (!job || !job->cloudDelegations)
        return nullptr;
    for (const CloudDelegation& delegation : *job->cloudDelegations) {
        if (delegation.id == key)
            return &delegation;
    }
    return nullptr;
}

QJsonObject officeList(CloudOfficeCenter* center, const QUuid& localOfficeID)
{
    QJsonArray offices;
    const std::optional<CloudTeamSnapshot> snapshot = center ? center->snapshot() : std::nullopt;
    if (snapshot) {
        for (const CloudOfficeSummary& office : snapshot->offices) {
            if (!center->grants().canUseCloud(localOfficeID, office.id))
                continue;
            QJsonArray agents;
            for (const CloudAgentSummary& agent : snapshot->agents) {
                if (agent.officeID == office.id)
                    agents.append(QJsonObject{{QStringLiteral("id"), agent.id},
                                              {QStringLiteral("name"), agent.name},
                                              {QStringLiteral("role"), agent.role},
                                              {QStringLiteral("provider"), agent.provider},
                                              {QStringLiteral("model"), agent.model}});
            }
            offices.append(QJsonObject{{QStringLiteral("id"), office.id},
                                       {QStringLiteral("name"), office.name},
                                       {QStringLiteral("purpose"), office.purpose},
                                       {QStringLiteral("paused"), office.paused},
                                       {QStringLiteral("agents"), agents}});
        }
    }
    return QJsonObject{{QStringLiteral("offices"), offices},
                       {QStringLiteral("connection"), center ? center->status() : CloudOfficeCenter::notConnectedStatus}};
}

} // namespace

const QJsonObject& definition()
{
    static const QJsonObject value = buildDefinition();
    return value;
}

QJsonObject result(const QJsonObject& payload)
{
    return ManagedTools::structured(payload);
}

QJsonObject receipt(const CloudDelegation& delegation)
{
    return QJsonObject{
        {QStringLiteral("requestID"), delegation.id.mid(37)},
        {QStringLiteral("receiptID"), delegation.id},
        {QStringLiteral("taskID"), delegation.taskID.value_or(QString())},
        {QStringLiteral("status"), delegation.status},
        {QStringLiteral("output"), delegation.output},
        {QStringLiteral("error"), delegation.error},
        {QStringLiteral("followUp"), followUp},
    };
}

QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID)
{
    if (agent.kind != DeskKind::coordinator)
        co_return ManagedTools::error(notDirector);
    const std::optional<QString> operation = string(arguments, "operation");
    if (operation != QLatin1StringView("list") && operation != QLatin1StringView("submit")
        && operation != QLatin1StringView("status"))
        co_return ManagedTools::error(unknownOperation);
    const QPointer<OfficeStore> alive(&store);

    if (operation == QLatin1StringView("list")) {
        if (CloudOfficeCenter* center = cloud::cloudCenter(store)) {
            co_await center->refresh(); // a failed refresh leaves the last team state in place
            if (!alive)
                co_return ManagedTools::error(inactive);
        }
        co_return result(officeList(cloud::cloudCenter(store), agent.officeID));
    }

    const std::optional<QString> requestID = string(arguments, "requestID");
    if (operation == QLatin1StringView("status")) {
        const CloudDelegation* found = delegationOf(store, jobID, cloud::delegationKey(jobID, requestID.value_or(QString())));
        co_return found ? result(receipt(*found)) : ManagedTools::error(noAssignment);
    }

    const std::optional<QString> officeID = string(arguments, "officeID");
    const std::optional<QString> agentID = string(arguments, "agentID");
    const std::optional<QString> prompt = string(arguments, "prompt");
    if (!officeID || !agentID || !requestID || !prompt || requestID->isEmpty()
        || text::exceedsCharacters(*requestID, maximumRequestIDCharacters) || text::trimmed(*prompt).isEmpty()
        || prompt->toUtf8().size() > maximumPromptBytes)
        co_return ManagedTools::error(incomplete);
    const QString key = cloud::delegationKey(jobID, *requestID);
    // The assignment is on disk before it is sent.
    const Expected<void> prepared = co_await cloud::prepareCloudDelegation(store, jobID, key, *officeID, *agentID, *prompt);
    if (!prepared)
        co_return ManagedTools::error(prepared.error().message());
    if (!alive)
        co_return ManagedTools::error(inactive);
    co_await cloud::submitCloudDelegation(store, jobID, key);
    if (!alive)
        co_return ManagedTools::error(inactive);
    // Read back: the submission wrote its outcome on the stored record.
    const CloudDelegation* saved = delegationOf(store, jobID, key);
    co_return saved ? result(receipt(*saved)) : ManagedTools::error(notSaved);
}

} // namespace lnh::CloudOfficeTools
