// The managed tool calls of a Codex run: the tool's "item/tool/call" requests for the dynamic tools
// that its thread was started with, run through the run's managed-tool session, a bounded number
// at a time, and answered with their results.

#include "engines/CodexRun.h"

#include "tools/ManagedToolSession.h"
#include "tools/ManagedTools.h"

namespace lnh {

using namespace codexrun;

namespace {

const QString kTooManyToolCalls = QStringLiteral("Too many managed tool calls are running.");
const QString kToolCallUnavailable = QStringLiteral("This managed tool call is not available in the current run.");

} // namespace

void CodexRun::handleToolCall(const QJsonValue& id, const QString& key, const QJsonObject& params)
{
    const QLatin1StringView threadKey("threadId");
    const QLatin1StringView turnKey("turnId");
    if (toolCallKeys_.contains(key))
        return;
    if (toolTasks_.size() >= CodexEngine::maxRunningToolCalls) {
        send(resultReply(id, ManagedTools::codexResult(ManagedTools::error(kTooManyToolCalls))));
        return;
    }
    toolCallKeys_.insert(key);
    const QString tool = string(params, "tool").value_or(QString());
    const QJsonValue arguments = params.value(QLatin1StringView("arguments"));
    ToolCall call{.id = id,
                  .key = key,
                  .tool = tool,
                  .arguments = arguments.isObject() ? std::optional(arguments.toObject()) : std::nullopt,
                  .toolNamespace = string(params, "namespace"),
                  .threadMatches = !threadID_->isEmpty() && matches(params, threadKey, *threadID_),
                  .turnMatches = turnID_.isEmpty() || matches(params, turnKey, turnID_),
                  .taskID = QUuid::createUuid()};
    emitEvent(EngineEvent::Activity{QStringLiteral("Using managed tool ") + tool + u'.'});
    const CancellationToken token;
    toolTasks_.insert(call.taskID, token);
    callTool(shared_from_this(), std::move(call), token);
}

// Runs one managed tool call of the tool and answers it with the tool's result.
QCoro::Task<> CodexRun::callTool(std::shared_ptr<CodexRun> self, ToolCall call, CancellationToken token)
{
    QJsonObject result;
    if (call.threadMatches && call.turnMatches && (!call.toolNamespace || call.toolNamespace->isEmpty())
        && self->toolSession_ && call.arguments && !self->run_->cancelled())
        result = co_await self->toolSession_->call(call.tool, *call.arguments, token);
    else
        result = ManagedTools::error(kToolCallUnavailable);
    if (!token.isCancelled() && !self->run_->cancelled()) {
        const QJsonObject converted = ManagedTools::codexResult(result);
        self->answeredRequests_.insert(call.key, converted);
        if (!self->resolvedRequests_.contains(call.key))
            (void)self->transport_->send(resultReply(call.id, converted));
    }
    self->toolTasks_.remove(call.taskID);
    self->toolCallKeys_.remove(call.key);
}

} // namespace lnh
