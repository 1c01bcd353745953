#include "engines-acp-api/ACPProvider.h"

#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPFamily.h"
#include "engines/EngineRun.h"
#include "model/JsonMembers.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "tools/ManagedToolBroker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>


using namespace Qt::StringLiterals;

namespace lnh {

namespace {


const QString kManagedToolsUnavailable = u"Managed tools are unavailable."_s;
const QString kNoSessionIdentifier = u"The CLI returned no session identifier."_s;
const QString kModelNotListed =
    u"This agent's fixed model is not listed by its connected CLI. Refresh accounts and choose a model explicitly."_s;
const QString kModelNotSelected = u"The CLI did not select this agent's fixed model. No task was submitted."_s;
const QString kEffortUnavailable =
    u"This agent's fixed thinking level is unavailable for its model. Edit its configuration to continue."_s;
const QString kEffortNotSelected = u"The CLI did not select this agent's fixed thinking level. No task was submitted."_s;
const QString kRunLimit = u"The CLI reached its run limit. Review the task before continuing."_s;
// The agent ended the prompt as cancelled although nobody here asked it to stop: the task did not
// finish, so the run must not read as done.
const QString kCancelledOnItsOwn =
    u"The CLI cancelled the task on its own before it finished. Check the task before retrying."_s;
// The model declined the task: the owner has to look at it, so it is not "done" either.
const QString kRefused = u"The CLI refused to carry out the task. Review the task before continuing."_s;


// What the hooks, the handlers and the run share while the run lasts.
struct RunState {
    std::shared_ptr<ACPConnection> connection;
    std::shared_ptr<ManagedToolBroker> broker;
    // Closes the process a while after a stop has asked the agent to cancel its prompt.
    std::unique_ptr<BootTimer> delayedClose;
    // The run's token counts so far; the agent reports each update's counts on their own.
    std::optional<RunTokenUsage> tokens;
};

// Leaves nothing of the run behind, however it ends.
struct Cleanup {
    std::shared_ptr<RunState> state;
    std::shared_ptr<EngineRun> run;
    ~Cleanup()
    {
        state->delayedClose.reset();
        state->connection->onUpdate = {};
        state->connection->onRequest = {};
        state->connection->close();
        if (state->broker)
            state->broker->close();
        run->setInterruptHook({});
        run->setSteerHook({});
    }
};

void checkCancelled(const EngineRun& run)
{
    if (run.cancelled())
        throw Cancelled();
}

// One `session/update` of the agent as the run's events.
void report(EngineRun& run, RunState& state, const QJsonObject& update)
{
    const QString kind = string(update, "sessionUpdate"_L1).value_or(QString());
    if (kind == u"agent_message_chunk"_s) {
        if (const std::optional<QString> chunk = string(update.value("content"_L1).toObject(), "text"_L1))
            run.report({EngineEvent::Text{*chunk}});
    } else if (kind == u"tool_call"_s || kind == u"tool_call_update"_s) {
        const QString title = string(update, "title"_L1).value_or(u"Provider tool"_s);
        const std::optional<QString> status = string(update, "status"_L1);
        run.report({EngineEvent::Activity{title}});
        RunToolEvent tool;
        tool.name = title;
        tool.fingerprint = string(update, "toolCallId"_L1).value_or(title);
        tool.completed = status == u"completed"_s || status == u"failed"_s;
        tool.failed = status == u"failed"_s;
        run.report({EngineEvent::Tool{tool}});
    } else if (kind == u"usage_update"_s) {
        const QJsonObject usage = update.value("usage"_L1).toObject();
        const std::optional<qint64> input = wholeNumber(usage.value("inputTokens"_L1));
        const std::optional<qint64> output = wholeNumber(usage.value("outputTokens"_L1));
        if (!input || !output)
            return;
        RunTokenUsage counted;
        counted.input = *input;
        counted.output = *output;
        // The run's usage is the sum of what the agent reported so far.
        state.tokens = counted.adding(state.tokens);
        run.report({EngineEvent::Tokens{*state.tokens}});
    }
}

// The "lnh" server entry of the broker's written configuration, as the agent takes an MCP server.
QJsonObject brokerServer(const QString& configurationPath, const QString& brokerName)
{
    QFile file(configurationPath);
    if (!file.open(QIODevice::ReadOnly))
        throw RunFailure::execution(u"Could not read the managed-tool configuration: "_s + file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw RunFailure::execution(u"Could not read the managed-tool configuration: "_s + error.errorString());
    const QJsonObject server =
        document.object().value("mcpServers"_L1).toObject().value("lnh"_L1).toObject();
    QJsonArray args;
    for (const QJsonValue& argument : server.value("args"_L1).toArray()) {
        if (argument.isString())
            args.append(argument);
    }
    QJsonArray environment;
    const QJsonObject variables = server.value("env"_L1).toObject();
    for (auto variable = variables.begin(); variable != variables.end(); ++variable) {
        if (variable.value().isString())
            environment.append(QJsonObject{{u"name"_s, variable.key()}, {u"value"_s, variable.value()}});
    }
    return {{u"name"_s, brokerName},
            {u"command"_s, string(server, "command"_L1).value_or(QString())},
            {u"args"_s, args},
            {u"env"_s, environment}};
}

// A further prompt in the running session; its reply is not read.
QCoro::Task<void> steer(std::weak_ptr<RunState> weakState, std::weak_ptr<EngineRun> weakRun, QString sessionID,
                        QString steering)
{
    const std::shared_ptr<EngineRun> run = weakRun.lock();
    const std::shared_ptr<RunState> state = weakState.lock();
    if (!run || !state)
        throw Cancelled();
    checkCancelled(*run);
    const QJsonObject prompt{{u"type"_s, u"text"_s}, {u"text"_s, steering}};
    QCoro::Task<QJsonObject> steered = state->connection->request(
        u"session/prompt"_s, {{u"sessionId"_s, sessionID}, {u"prompt"_s, QJsonArray{prompt}}}, ACPProvider::promptLimit);
    co_await std::move(steered);
}

QJsonArray folderList(const QList<QString>& folders)
{
    QJsonArray list;
    for (const QString& folder : folders)
        list.append(folder);
    return list;
}

// Hands the agent's updates and requests to the run. Until a session exists there is nothing to
// cancel politely: a stop ends the process.
void attach(ACPConnection& connection, const EngineRequest& request, const std::shared_ptr<EngineRun>& run,
            const std::weak_ptr<RunState>& weakState, const QString& brokerName)
{
    const std::weak_ptr<EngineRun> weakRun = run;
    run->setInterruptHook([weakState] {
        if (const std::shared_ptr<RunState> state = weakState.lock())
            state->connection->close();
    });
    connection.onUpdate = [weakState, weakRun](const QJsonObject& update) {
        const std::shared_ptr<RunState> state = weakState.lock();
        const std::shared_ptr<EngineRun> run = weakRun.lock();
        if (state && run)
            report(*run, *state, update);
    };
    connection.onRequest = [task = request, weakRun, brokerName](QString method, QJsonObject params,
                                                                CancellationToken cancellation) {
        std::shared_ptr<EngineRun> run = weakRun.lock();
        if (!run)
            throw Cancelled();
        return ACPProvider::clientRequest(std::move(method), std::move(params), task, std::move(run), brokerName,
                                          std::move(cancellation));
    };
}

// The parameters of `session/new`: the task's folder, the run's managed tools as the agent's MCP
// servers, and, where the agent takes them, the further folders the task may use.
QJsonObject sessionOpening(const EngineRequest& request, const QJsonObject& initialized, const QJsonArray& servers)
{
    QJsonObject opening{{u"cwd"_s, request.folder}, {u"mcpServers"_s, servers}};
    const QJsonObject sessionCapabilities =
        initialized.value("agentCapabilities"_L1).toObject().value("sessionCapabilities"_L1).toObject();
    if (sessionCapabilities.contains("additionalDirectories"_L1)) {
        const QList<QString> folders =
            request.executionAccess() == Access::edit
                ? request.writableFolders()
                : QList<QString>{request.folder} + request.providerProjectReadFolders + request.macAccess.additionalFolders();
        opening.insert(u"additionalDirectories"_s, folderList(folders));
    }
    return opening;
}

// From now on a stop asks the agent to cancel its prompt, and ends the process if it has not
// wound down within the grace time.
void cancelPolitely(EngineRun& run, const std::weak_ptr<RunState>& weakState, const QString& sessionID)
{
    run.setInterruptHook([weakState, sessionID] {
        const std::shared_ptr<RunState> state = weakState.lock();
        if (!state)
            return;
        try {
            state->connection->notify(u"session/cancel"_s, {{u"sessionId"_s, sessionID}});
        } catch (...) {
            // The process is going anyway.
        }
        if (state->delayedClose)
            return;
        state->delayedClose = std::make_unique<BootTimer>([weakState] {
            if (const std::shared_ptr<RunState> state = weakState.lock())
                state->connection->close();
        });
        state->delayedClose->start(ACPProvider::cancelGrace);
    });
}

// The desk's own model, confirmed where the agent can confirm it. Returns where the session's
// options now stand: the answer of the option change, else the session itself.
QCoro::Task<QJsonObject> chooseModel(std::shared_ptr<ACPConnection> connection, std::shared_ptr<EngineRun> run,
                                     QJsonObject session, QString sessionID, QString model)
{
    const QList<AvailableModel> listed = ACPProvider::models(session);
    if (!std::ranges::any_of(listed, [&](const AvailableModel& entry) { return entry.id == model; }))
        throw RunFailure::blocked(kModelNotListed);
    const std::optional<QJsonObject> modelChoice = ACPProvider::modelOption(session);
    if (const std::optional<QString> configID = modelChoice ? string(*modelChoice, "id"_L1) : std::nullopt) {
        QCoro::Task<QJsonObject> choosing = connection->request(
            u"session/set_config_option"_s, {{u"sessionId"_s, sessionID}, {u"configId"_s, *configID}, {u"value"_s, model}},
            ACPProvider::optionLimit);
        const QJsonObject answer = co_await std::move(choosing);
        checkCancelled(*run);
        const std::optional<QJsonObject> confirmed = ACPProvider::modelOption(answer);
        if (!confirmed || string(*confirmed, "currentValue"_L1) != model)
            throw RunFailure::blocked(kModelNotSelected);
        co_return answer;
    }
    QCoro::Task<QJsonObject> choosing = connection->request(
        u"session/set_model"_s, {{u"sessionId"_s, sessionID}, {u"modelId"_s, model}}, ACPProvider::optionLimit);
    co_await std::move(choosing);
    checkCancelled(*run);
    co_return session;
}

// The desk's own thinking level, among those `optionSource` offers, confirmed by the agent.
QCoro::Task<void> chooseEffort(std::shared_ptr<ACPConnection> connection, std::shared_ptr<EngineRun> run,
                               QJsonObject optionSource, QString sessionID, QString effort)
{
    const std::optional<QJsonObject> levels = ACPProvider::effortOption(optionSource);
    const std::optional<QString> configID = levels ? string(*levels, "id"_L1) : std::nullopt;
    const QList<QJsonObject> values = ACPProvider::optionValues(levels);
    if (!configID || !std::ranges::any_of(values, [&](const QJsonObject& entry) { return string(entry, "value"_L1) == effort; }))
        throw RunFailure::blocked(kEffortUnavailable);
    QCoro::Task<QJsonObject> choosing = connection->request(
        u"session/set_config_option"_s, {{u"sessionId"_s, sessionID}, {u"configId"_s, *configID}, {u"value"_s, effort}},
        ACPProvider::optionLimit);
    const QJsonObject answer = co_await std::move(choosing);
    checkCancelled(*run);
    const std::optional<QJsonObject> confirmed = ACPProvider::effortOption(answer);
    if (!confirmed || string(*confirmed, "currentValue"_L1) != effort)
        throw RunFailure::blocked(kEffortNotSelected);
}

// Antigravity: the session's default mode where it offers one, and the owner's steering, which it
// takes as further prompts into the running session.
QCoro::Task<void> prepareAntigravity(std::shared_ptr<ACPConnection> connection, std::shared_ptr<EngineRun> run,
                                     std::weak_ptr<RunState> weakState, QJsonObject session, QString sessionID)
{
    const QJsonArray modes = session.value("modes"_L1).toObject().value("availableModes"_L1).toArray();
    if (std::ranges::any_of(modes, [](const QJsonValue& mode) { return mode.toObject().value("id"_L1) == u"default"_s; })) {
        QCoro::Task<QJsonObject> setting = connection->request(
            u"session/set_mode"_s, {{u"sessionId"_s, sessionID}, {u"modeId"_s, u"default"_s}}, ACPProvider::optionLimit);
        co_await std::move(setting);
    }
    checkCancelled(*run);
    const std::weak_ptr<EngineRun> weakRun = run;
    run->setSteerHook([weakState, weakRun, sessionID](QString steering) {
        return steer(weakState, weakRun, sessionID, std::move(steering));
    });
}

// How the prompt ended, when that was not a finished task.
void checkStopReason(const QJsonObject& reply)
{
    const std::optional<QString> stopReason = string(reply, "stopReason"_L1);
    if (stopReason == u"cancelled"_s)
        throw RunFailure::execution(kCancelledOnItsOwn);
    if (stopReason == u"max_tokens"_s || stopReason == u"max_turn_requests"_s)
        throw RunFailure::blocked(kRunLimit);
    if (stopReason == u"refusal"_s)
        throw RunFailure::blocked(kRefused);
}

} // namespace

QCoro::Task<void> ACPProvider::execute(EngineRequest request, std::shared_ptr<EngineRun> run) const
{
    const ACPProvider self = *this; // the engine may be gone before the run ends
    const std::chrono::milliseconds sessionLimit = self.family == u"antigravity"_s ? antigravitySessionLimit : handshakeLimit;

    auto state = std::make_shared<RunState>();
    state->connection = self.connection(request.executable, request.folder, false);
    const Cleanup cleanup{state, run};
    const std::shared_ptr<ACPConnection> connection = state->connection;

    const QString brokerName = u"lnh-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const std::weak_ptr<RunState> weakState = state;
    attach(*connection, request, run, weakState, brokerName);

    QCoro::Task<QJsonObject> preparing = self.prepare(connection, false);
    const QJsonObject initialized = co_await std::move(preparing);
    checkCancelled(*run);

    QJsonArray servers;
    if (!request.managedTools.isEmpty()) {
        if (!request.managedToolCall)
            throw RunFailure::execution(kManagedToolsUnavailable);
        state->broker = ManagedToolBroker::start(request.managedTools, request.managedToolCall);
        servers.append(brokerServer(state->broker->claudeConfiguration(request.bridgeExecutable), brokerName));
    }

    QCoro::Task<QJsonObject> opened =
        connection->request(u"session/new"_s, sessionOpening(request, initialized, servers), sessionLimit);
    const QJsonObject session = co_await std::move(opened);
    checkCancelled(*run);

    const std::optional<QString> sessionID = string(session, "sessionId"_L1);
    if (!sessionID)
        throw RunFailure::execution(kNoSessionIdentifier);
    cancelPolitely(*run, weakState, *sessionID);

    const QJsonObject optionSource = co_await chooseModel(connection, run, session, *sessionID, request.desk.model);
    if (const std::optional<QString> effort = request.desk.reasoningEffort)
        co_await chooseEffort(connection, run, optionSource, *sessionID, *effort);
    if (self.family == u"antigravity"_s)
        co_await prepareAntigravity(connection, run, weakState, session, *sessionID);

    run->report({EngineEvent::Activity{u"Working with "_s + self.info().label}});
    checkCancelled(*run);

    const QJsonObject prompt{{u"type"_s, u"text"_s}, {u"text"_s, request.executionPrompt()}};
    QCoro::Task<QJsonObject> prompting =
        connection->request(u"session/prompt"_s, {{u"sessionId"_s, *sessionID}, {u"prompt"_s, QJsonArray{prompt}}}, promptLimit);
    const QJsonObject reply = co_await std::move(prompting);
    checkCancelled(*run);
    checkStopReason(reply);
}

} // namespace lnh
