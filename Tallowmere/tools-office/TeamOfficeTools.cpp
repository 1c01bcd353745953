#include "tools-office/TeamOfficeTools.h"

#include "cloud/CloudOffice.h"
#include "model/Job.h"
#include "model/JsonMembers.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QPointer>

namespace lnh::TeamOfficeTools {

namespace {

const QString notDirector = QStringLiteral("Only the active managing director may coordinate team handoffs.");
const QString unknownOperation = QStringLiteral("Choose list, handoff or status.");
const QString incompleteHandoff = QStringLiteral("Supply a recipient, stable requestID and the scoped assignment.");
const QString noHandoff = QStringLiteral("No handoff with this requestID belongs to this assignment.");
const QString followUp =
    QStringLiteral("LNH resumes the managing director with the actual replies. Do not resubmit under another reference.");
// What the run's tool dispatcher answers when a run goes away in the middle of a call, and for a
// tool without an owner.
const QString inactive = QStringLiteral("This agent run is no longer active.");
const QString unavailable = QStringLiteral("lnh_team is not available in this version of Lanternhall yet.");

QJsonObject buildDefinition()
{
    const auto text = [] { return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}; };
    QJsonObject requestID = text();
    requestID.insert(QStringLiteral("maxLength"), 100);
    QJsonObject prompt = text();
    prompt.insert(QStringLiteral("maxLength"), 16000);
    QJsonObject operation = text();
    operation.insert(QStringLiteral("enum"),
                     QJsonArray{QStringLiteral("list"), QStringLiteral("handoff"), QStringLiteral("status")});
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("operation"), QStringLiteral("recipientID"),
                                                QStringLiteral("requestID"), QStringLiteral("prompt")}},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("operation"), operation},
                                                   {QStringLiteral("recipientID"), text()},
                                                   {QStringLiteral("requestID"), requestID},
                                                   {QStringLiteral("prompt"), prompt}}},
    };
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("lnh_team")},
        {QStringLiteral("description"),
         QStringLiteral("Hand off scoped work to explicitly approved teammates' local managing directors. Requests and "
                        "actual replies are durable. Recipient offices must accept or trust this sender; their own "
                        "permissions apply.")},
        {QStringLiteral("inputSchema"), schema},
    };
}

// Only the managing director, in the running assignment it calls from, coordinates handoffs.
bool isActiveDirector(const OfficeStore& store, const Desk& agent, const QUuid& jobID)
{
    if (agent.kind != DeskKind::coordinator)
        return false;
    const Job* job = store.job(jobID);
    return job && job->deskID == agent.id && isActive(job->status);
}

QJsonObject receipt(const std::optional<TeamOfficeDispatch>& dispatch)
{
    const Expected<QJsonObject> body = receiptBody(dispatch);
    return body ? result(*body) : ManagedTools::error(body.error().message());
}

QJsonObject memberList(const CloudOffice& cloud, const QUuid& officeID)
{
    QJsonArray members;
    for (const CloudTeamMember& member : cloud.approvedTeamRecipients(officeID))
        members.append(QJsonObject{{QStringLiteral("id"), member.id},
                                   {QStringLiteral("name"), member.name},
                                   {QStringLiteral("role"), member.role}});
    return QJsonObject{{QStringLiteral("members"), members}, {QStringLiteral("connection"), cloud.status()}};
}

} // namespace

const QJsonObject& definition()
{
    static const QJsonObject value = buildDefinition();
    return value;
}

QJsonObject result(const QJsonObject& body)
{
    return QJsonObject{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("text"), QString::fromUtf8(ManagedTools::compact(body))}}}},
        {QStringLiteral("structuredContent"), body},
    };
}

Expected<QJsonObject> receiptBody(const std::optional<TeamOfficeDispatch>& dispatch)
{
    if (!dispatch)
        return std::unexpected(RunFailure::execution(noHandoff));
    return QJsonObject{
        {QStringLiteral("requestID"), dispatch->requestID()},
        {QStringLiteral("receiptID"), dispatch->id},
        {QStringLiteral("mailID"), dispatch->mailID.value_or(QString())},
        {QStringLiteral("recipient"), dispatch->recipientName},
        {QStringLiteral("state"), dispatch->state},
        {QStringLiteral("response"), dispatch->response},
        {QStringLiteral("error"), dispatch->error},
        {QStringLiteral("followUp"), followUp},
    };
}

QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID)
{
    if (!isActiveDirector(store, agent, jobID))
        co_return ManagedTools::error(notDirector);
    const std::optional<QString> operation = string(arguments, "operation");
    const bool list = operation == QLatin1StringView("list");
    const bool handoff = operation == QLatin1StringView("handoff");
    if (!list && !handoff && operation != QLatin1StringView("status"))
        co_return ManagedTools::error(unknownOperation);
    CloudOffice* cloud = store.controller<CloudOffice>();
    if (!cloud)
        co_return ManagedTools::error(unavailable);
    // The centre lives as long as the store; after a wait only the store tells whether both remain.
    const QPointer<OfficeStore> alive(&store);

    if (list) {
        co_await cloud->refresh(); // a failed refresh leaves the last team state and says so in the status
        if (!alive)
            co_return ManagedTools::error(inactive);
        co_return result(memberList(*cloud, agent.officeID));
    }

    const std::optional<QString> requestID = string(arguments, "requestID");
    if (!handoff)
        co_return receipt(cloud->teamDispatch(TeamOfficeDispatch::receiptID(jobID, requestID.value_or(QString()))));

    const std::optional<QString> recipientID = string(arguments, "recipientID");
    const std::optional<QString> prompt = string(arguments, "prompt");
    if (!recipientID || !requestID || !prompt)
        co_return ManagedTools::error(incompleteHandoff);
    const Expected<TeamOfficeDispatch> prepared =
        cloud->prepareTeamHandoff(agent.officeID, jobID, *requestID, *recipientID, *prompt);
    if (!prepared)
        co_return ManagedTools::error(prepared.error().message());
    const QString receiptID = prepared->id;
    co_await cloud->submitTeamHandoff(receiptID);
    if (!alive)
        co_return ManagedTools::error(inactive);
    // Read back: the submission recorded its outcome on the saved handoff, not on the copy above.
    co_return receipt(cloud->teamDispatch(receiptID));
}

} // namespace lnh::TeamOfficeTools
