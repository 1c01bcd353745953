// One agent run through the Codex app-server: the start of the run, the routing of each line of
// the tool to the handling of its kind, the tool's exit and the clean-up; the engine's entry. The
// handling of each kind of message lives beside it, in the files that CodexRun.h lists.

#include "engines/CodexRun.h"

#include "engines/RunProtocolEvents.h"
#include "tools/ManagedToolSession.h"

namespace lnh {

using namespace codexrun;

namespace {

const QString kManagedToolsWithoutHandler = QStringLiteral("Managed tools have no active handler.");
const QString kUnknownError = QStringLiteral("Unknown Codex error");
const QString kConnectionClosed = QStringLiteral("Codex closed the connection before completing the task.");
const QString kAttachmentRefused = QStringLiteral(
    "The provider could not attach a resource reference. The task’s original project and result links remain in LNH.");

QStringList appServerArguments()
{
    return CodexEngine::runtimeContextArguments()
        + QStringList{QStringLiteral("app-server"), QStringLiteral("--listen"), QStringLiteral("stdio://")};
}

} // namespace

CodexRun::CodexRun(Setup setup)
    : ToolRun(std::move(setup.run), std::move(setup.transport), QStringLiteral("Codex"), std::move(setup.provider)),
      request_(std::move(setup.request)),
      inputs_(std::move(setup.inputs)),
      toolSession_(std::move(setup.toolSession)),
      capabilities_(std::move(setup.capabilities)),
      timeouts_(setup.timeouts),
      interruptGrace_(setup.interruptGrace),
      director_(inputs_.replySchema.has_value()),
      hadSession_(request_.desk.sessionID.has_value()),
      threadID_(std::make_shared<QString>(request_.desk.sessionID.value_or(QString())))
{
}

CodexRun::~CodexRun()
{
    cleanUp();
}

void CodexRun::start()
{
    armStartup(false);
    installStopInterrupt();
    send(initializeRequest());
}

RunFailure CodexRun::endedWithoutExit() const
{
    return RunFailure::execution(kConnectionClosed);
}

void CodexRun::exited(qint32 status)
{
    const QString text =
        outputTail().isEmpty() ? QStringLiteral("Codex exited (status %1).").arg(status) : outputTail();
    throw RunFailure::providerMessage(text, provider_);
}

bool CodexRun::handleLine(const QString& text)
{
    const std::optional<QJsonObject> parsed = AgentEngine::objectFrom(text);
    if (!parsed)
        return false;
    const QJsonObject& message = *parsed;
    const std::optional<QString> method = string(message, "method");
    const std::optional<qint64> id = integerID(message);

    if (!method && id && *id >= EngineRun::firstRequestID) {
        run_->completeRPC(*id, message);
        return false;
    }
    if (!method && id && *id >= CodexRequestID::firstAttachment && *id <= CodexRequestID::firstAttachment + 999) {
        if (message.contains(QLatin1StringView("error")))
            emitEvent(EngineEvent::Activity{kAttachmentRefused});
        return false;
    }
    if (message.value(QLatin1StringView("error")).isObject() && message.contains(QLatin1StringView("id"))) {
        const QString errorText = string(object(message, "error"), "message").value_or(kUnknownError);
        // A refused interrupt: the child is stopped instead, and its exit ends the run.
        if (id == CodexRequestID::turnInterrupt) {
            transport_->stop();
            return false;
        }
        throw RunFailure::providerMessage(errorText, provider_);
    }

    const QJsonObject params = object(message, "params");
    if (method && message.contains(QLatin1StringView("id"))) {
        handleServerRequest(*method, message.value(QLatin1StringView("id")), params);
        return false;
    }
    if (method)
        return handleNotification(*method, params);
    if (id)
        handleReply(*id, object(message, "result"));
    return false;
}

// The requests of the tool: those of another thread or turn are refused, a settled one is not
// answered, an answered one gets the same answer again; each kind is handled in its own file.
void CodexRun::handleServerRequest(const QString& method, const QJsonValue& id, const QJsonObject& params)
{
    const QLatin1StringView threadKey("threadId");
    const QLatin1StringView turnKey("turnId");
    if (method.startsWith(QLatin1StringView("item/")) && !threadID_->isEmpty()
        && (differs(params, threadKey, *threadID_) || (!turnID_.isEmpty() && differs(params, turnKey, turnID_)))) {
        send(errorReply(id, kInvalidParams, kNotThisRun));
        return;
    }

    const QString key = RunProtocolEvents::requestKey(id);
    if (resolvedRequests_.contains(key))
        return;
    if (const auto answered = answeredRequests_.constFind(key); answered != answeredRequests_.cend()) {
        send(resultReply(id, answered.value()));
        return;
    }

    if (method == u"item/tool/requestUserInput") {
        handleUserInputRequest(id, key, params);
        return;
    }
    if (method == u"item/tool/call") {
        handleToolCall(id, key, params);
        return;
    }
    handleRequest(method, id, params);
}

void CodexRun::release()
{
    for (const CancellationToken& token : std::exchange(toolTasks_, {}))
        token.cancel();
    for (const CancellationToken& token : std::exchange(questionTasks_, {}))
        token.cancel();
    run_->closeControls();
    if (toolSession_)
        toolSession_->close();
}

CodexRunInputs CodexRunInputs::from(const EngineRequest& request)
{
    CodexRunInputs inputs;
    inputs.access = request.macAccess.executionAccess(request.desk);
    inputs.sandboxPolicy = request.codexSandboxPolicy();
    inputs.input.append(textInput(request.codexTurnPrompt()));
    for (const JobAttachment& attachment : request.attachments) {
        if (attachment.kind == u"image")
            inputs.input.append({{QStringLiteral("type"), QStringLiteral("localImage")},
                                 {QStringLiteral("path"), attachment.path}});
    }
    inputs.developerInstructions = request.codexDeveloperInstructions();
    inputs.replySchema = request.replySchema(request.usesDeferredContext);
    return inputs;
}

QJsonObject CodexRunInputs::continuitySchema()
{
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"),
             QJsonObject{{QStringLiteral("continuity"),
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                      {QStringLiteral("maxLength"), 12000}}}}},
            {QStringLiteral("required"), QJsonArray{QStringLiteral("continuity")}},
            {QStringLiteral("additionalProperties"), false}};
}

QCoro::Task<void> CodexEngine::execute(EngineRequest request, std::shared_ptr<EngineRun> run) const
{
    CodexRunInputs inputs = CodexRunInputs::from(request);
    return execute(std::move(request), std::move(inputs), std::move(run));
}

namespace {

// The run's managed-tool session; none without managed tools.
std::shared_ptr<ManagedToolSession> toolSessionFor(const EngineRequest& request)
{
    if (request.managedTools.isEmpty())
        return nullptr;
    if (!request.managedToolCall)
        throw RunFailure::execution(kManagedToolsWithoutHandler);
    return ManagedToolSession::create(request.managedTools, request.managedToolCall);
}

} // namespace

std::shared_ptr<CodexRun> CodexEngine::makeRun(EngineRequest request, CodexRunInputs inputs,
                                               std::shared_ptr<EngineRun> run, std::shared_ptr<LineTransport> transport,
                                               std::shared_ptr<ManagedToolSession> toolSession,
                                               CodexProtocolCapabilities capabilities) const
{
    return std::make_shared<CodexRun>(CodexRun::Setup{.request = std::move(request),
                                                      .inputs = std::move(inputs),
                                                      .run = std::move(run),
                                                      .provider = info_.label,
                                                      .transport = std::move(transport),
                                                      .toolSession = std::move(toolSession),
                                                      .capabilities = std::move(capabilities),
                                                      .timeouts = timeouts_,
                                                      .interruptGrace = interruptGraceTime_});
}

QCoro::Task<void> CodexEngine::execute(EngineRequest request, CodexRunInputs inputs, std::shared_ptr<EngineRun> run) const
{
    std::shared_ptr<ManagedToolSession> toolSession = toolSessionFor(request);

    CodexProtocolCapabilities capabilities = co_await CodexProtocolContract::inspect(request.executable);
    run->report(EngineEvent{EngineEvent::ProtocolStatus{capabilities.version, capabilities.issue}});

    std::shared_ptr<LineTransport> transport;
    try {
        transport = localProcess(request.executable, appServerArguments(), request.folder);
    } catch (...) {
        if (toolSession)
            toolSession->close();
        throw;
    }
    const std::shared_ptr<CodexRun> session =
        makeRun(std::move(request), std::move(inputs), std::move(run), std::move(transport), std::move(toolSession),
                std::move(capabilities));
    co_await session->drive();
}

QCoro::Task<void> CodexEngine::executeOver(EngineRequest request, CodexRunInputs inputs, std::shared_ptr<EngineRun> run,
                                           std::shared_ptr<LineTransport> transport,
                                           CodexProtocolCapabilities capabilities) const
{
    std::shared_ptr<ManagedToolSession> toolSession;
    try {
        toolSession = toolSessionFor(request);
    } catch (...) {
        transport->stop();
        throw;
    }
    const std::shared_ptr<CodexRun> session =
        makeRun(std::move(request), std::move(inputs), std::move(run), std::move(transport), std::move(toolSession),
                std::move(capabilities));
    co_await session->drive();
}

} // namespace lnh
