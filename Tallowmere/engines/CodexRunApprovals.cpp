// The approvals of a Codex run: the tool's requests to run a command or change files go to the
// owner in an editing run and are declined in any other; its requests for more permissions and its
// MCP elicitations are declined at once, and requests of any other kind are refused.

#include "engines/CodexRun.h"

#include "engines/RunProtocolEvents.h"

namespace lnh {

using namespace codexrun;

namespace {

const QString kUnsupportedRequest = QStringLiteral("This request is not supported by the client.");
const QString kPermissionsLimited =
    QStringLiteral("Codex requested additional permissions. The task scope remains limited.");
const QString kNoDetails = QStringLiteral("Codex did not provide any additional details.");

QJsonObject decisionReply(const QJsonValue& id, bool accept)
{
    return resultReply(id, QJsonObject{{QStringLiteral("decision"),
                                        accept ? QStringLiteral("accept") : QStringLiteral("decline")}});
}

} // namespace

// Approvals, permissions, elicitations and the refusal of everything else.
void CodexRun::handleRequest(const QString& method, const QJsonValue& id, const QJsonObject& params)
{
    if (method == u"item/commandExecution/requestApproval" || method == u"item/fileChange/requestApproval") {
        requestApproval(method, id, params);
        return;
    }
    if (method == u"item/permissions/requestApproval") {
        send(resultReply(id, QJsonObject{{QStringLiteral("permissions"), QJsonObject()},
                                         {QStringLiteral("scope"), QStringLiteral("turn")}}));
        emitEvent(EngineEvent::Activity{kPermissionsLimited});
        return;
    }
    if (method == u"mcpServer/elicitation/request") {
        send(resultReply(id, QJsonObject{{QStringLiteral("action"), QStringLiteral("decline")},
                                         {QStringLiteral("content"), QJsonValue::Null}}));
        return;
    }
    send(errorReply(id, kMethodNotFound, kUnsupportedRequest));
}

void CodexRun::requestApproval(const QString& method, const QJsonValue& id, const QJsonObject& params)
{
    if (inputs_.access != Access::edit || run_->cancelled()) {
        send(decisionReply(id, false));
        return;
    }
    const QString title = method.contains(QLatin1StringView("commandExecution"))
        ? QStringLiteral("Approve terminal command")
        : QStringLiteral("Approve file changes");
    QStringList details;
    for (const char* key : {"command", "reason", "cwd"}) {
        if (const auto value = string(params, QLatin1StringView(key)))
            details.append(*value);
    }
    QString detail = details.join(u'\n');
    if (detail.isEmpty())
        detail = kNoDetails;

    const QString key = RunProtocolEvents::requestKey(id);
    if (const std::optional<bool> decided = run_->providerDecision(key)) {
        // The owner has decided this request already: the same answer again.
        (void)transport_->send(decisionReply(id, *decided));
        return;
    }
    if (run_->providerApprovalPending(key))
        return; // still waiting for the owner

    const Approval approval{.id = QUuid::createUuid(), .title = title, .detail = detail, .macPermission = std::nullopt};
    raiseApproval(approval, key, [id](bool accept) { return decisionReply(id, accept); });
}

} // namespace lnh
