// One agent run through the Codex app-server: the handshake, the desk's thread, an optional
// compaction of its earlier context, one turn, the tool's notifications turned into run events,
// its requests answered, and the controls that the store reaches through the run object.

#include "engines/CodexEngine.h"
#include "engines/Logging.h"

#include "engines/CodexProtocol.h"
#include "model/JsonMembers.h"
#include "engines/RunProtocolEvents.h"
#include "model/Text.h"
#include "platform/BootTimer.h"
#include "tools/ManagedToolSession.h"
#include "tools/ManagedTools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QLocale>
#include <QSet>

#include <cmath>
#include <exception>
#include <system_error>

namespace lnh {

namespace {

constexpr qsizetype kStderrTailCharacters = 3000;
constexpr qsizetype kCommandOutputCharacters = 2000;
constexpr qsizetype kCommentaryCharacters = 1000;
constexpr int kInvalidParams = -32602;
constexpr int kMethodNotFound = -32601;

const QString kManagedToolsWithoutHandler = QStringLiteral("Managed tools have no active handler.");
const QString kNoSession = QStringLiteral("Codex did not create a session.");
const QString kStartupTimeout =
    QStringLiteral("Codex did not acknowledge startup in time. Check the task before retrying.");
const QString kCompactionTimeout =
    QStringLiteral("Codex did not finish context compaction in time. The assignment was not started.");
const QString kCompactionFailed = QStringLiteral("Codex context compaction was interrupted or failed.");
const QString kNotStarted = QStringLiteral(" The assignment was not started.");
const QString kUnknownError = QStringLiteral("Unknown Codex error");
const QString kTaskNotCompleted = QStringLiteral("Codex could not complete the task.");
// The tool ended the turn as interrupted although nobody here asked it to stop: that is the
// tool's failure, not the owner's stop.
const QString kInterruptedByTool =
    QStringLiteral("Codex interrupted the task on its own before it finished. Check the task before retrying.");
const QString kConnectionClosed = QStringLiteral("Codex closed the connection before completing the task.");
const QString kAttachmentRefused = QStringLiteral(
    "The provider could not attach a resource reference. The task’s original project and result links remain in LNH.");
const QString kCompacting = QStringLiteral("Compacting the previous context before this assignment.");
const QString kCompacted = QStringLiteral("Context compacted. Starting the next assignment.");
const QString kNotThisRun = QStringLiteral("Request does not belong to this run.");
const QString kSecretRefused = QStringLiteral(
    "Secret answers are not collected in office chats. Use the account or integration sign-in settings.");
const QString kTooManyToolCalls = QStringLiteral("Too many managed tool calls are running.");
const QString kToolCallUnavailable = QStringLiteral("This managed tool call is not available in the current run.");
const QString kUnsupportedRequest = QStringLiteral("This request is not supported by the client.");
const QString kPermissionsLimited =
    QStringLiteral("Codex requested additional permissions. The task scope remains limited.");
const QString kNoDetails = QStringLiteral("Codex did not provide any additional details.");
const QString kRepeatedCursor = QStringLiteral("Provider repeated a process-list cursor.");
const QString kNotOwned = QStringLiteral("This process is no longer owned by this task.");
const QString kNotStopped =
    QStringLiteral("The provider did not stop this process. Refresh its status before retrying.");
const QString kFallbackVersion = QStringLiteral("0.15.0");

using Kind = ProcessTransport::Event::Kind;

// The object elements of a list; empty when the value is no list.
QList<QJsonObject> objects(const QJsonValue& value)
{
    QList<QJsonObject> list;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isObject())
            list.append(item.toObject());
    }
    return list;
}

QString sendFailure(const std::error_code& error)
{
    return QStringLiteral("Could not send the request to Codex (%1).").arg(QString::fromStdString(error.message()));
}

QJsonObject resultReply(const QJsonValue& id, const QJsonValue& result)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("result"), result}};
}

QJsonObject errorReply(const QJsonValue& id, int code, const QString& message)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QJsonObject decisionReply(const QJsonValue& id, bool accept)
{
    return resultReply(id, QJsonObject{{QStringLiteral("decision"),
                                        accept ? QStringLiteral("accept") : QStringLiteral("decline")}});
}

QJsonObject textInput(const QString& text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("text"), text},
            {QStringLiteral("text_elements"), QJsonArray()}};
}

// The requests of the run controls. Built outside the coroutines that send them: g++ 12 cannot
// compile a string literal of Qt's inside a coroutine body.
QJsonObject steerParams(const QString& threadID, const QString& turnID, const QString& text)
{
    return {{QStringLiteral("threadId"), threadID},
            {QStringLiteral("expectedTurnId"), turnID},
            {QStringLiteral("input"), QJsonArray{textInput(text)}}};
}

QJsonObject listParams(const QString& threadID, const std::optional<QString>& cursor)
{
    QJsonObject params{{QStringLiteral("threadId"), threadID}, {QStringLiteral("limit"), qint64(CodexEngine::processPageSize)}};
    if (cursor)
        params.insert(QStringLiteral("cursor"), *cursor);
    return params;
}

QJsonObject terminateParams(const QString& threadID, const QString& processID)
{
    return {{QStringLiteral("threadId"), threadID}, {QStringLiteral("processId"), processID}};
}

QJsonObject answerEntry(const QString& answer)
{
    return {{QStringLiteral("answers"), QJsonArray{answer}}};
}

QJsonObject answersResult(const QJsonObject& answers)
{
    return {{QStringLiteral("answers"), answers}};
}

QStringList appServerArguments()
{
    return CodexEngine::runtimeContextArguments()
        + QStringList{QStringLiteral("app-server"), QStringLiteral("--listen"), QStringLiteral("stdio://")};
}

const QString kSteerMethod = QStringLiteral("turn/steer");
const QString kListMethod = QStringLiteral("thread/backgroundTerminals/list");
const QString kTerminateMethod = QStringLiteral("thread/backgroundTerminals/terminate");

// A background process of a listing entry; nothing for an entry without a process id.
std::optional<RunBackgroundProcess> backgroundProcess(const QJsonObject& entry)
{
    const std::optional<QString> id = string(entry, "processId");
    if (!id || id->isEmpty())
        return std::nullopt;
    return RunBackgroundProcess{.id = *id,
                                .command = string(entry, "command").value_or(QStringLiteral("Command")),
                                .folder = string(entry, "cwd").value_or(QString())};
}

// Writes a numbered request of the run object, with the id it hands out.
EngineRun::SendRequest requestSender(std::weak_ptr<ProcessTransport> weakTransport, QString method, QJsonObject params)
{
    return [weakTransport, method, params](qint64 id) -> Expected<void> {
        const auto transport = weakTransport.lock();
        if (!transport)
            return std::unexpected(RunFailure::execution(sendFailure(std::make_error_code(std::errc::broken_pipe))));
        if (const auto sent = transport->send({{QStringLiteral("id"), id},
                                               {QStringLiteral("method"), method},
                                               {QStringLiteral("params"), params}});
            !sent)
            return std::unexpected(RunFailure::execution(sendFailure(sent.error())));
        return {};
    };
}

// Stops the child after `span` of boot time, unless it is gone by then. Nothing cancels it.
void stopLater(std::weak_ptr<ProcessTransport> weakTransport, std::chrono::milliseconds span)
{
    auto holder = std::make_shared<std::unique_ptr<BootTimer>>();
    *holder = std::make_unique<BootTimer>([weakTransport, holder] {
        if (const auto transport = weakTransport.lock())
            transport->stop();
        holder->reset(); // the timer has handed over a copy of this callback
    });
    (*holder)->start(span);
}

// The turn interrupt: ends the running tool calls and asks the tool to interrupt its turn; the
// child is stopped once the grace has passed, however the turn ends meanwhile.
void interruptTurn(const std::shared_ptr<ManagedToolSession>& session, const std::weak_ptr<ProcessTransport>& weakTransport,
                   const QString& threadID, const QString& turnID, std::chrono::milliseconds grace)
{
    if (session)
        session->close();
    const auto transport = weakTransport.lock();
    if (!transport)
        return;
    const auto sent = transport->send(
        {{QStringLiteral("id"), CodexRequestID::turnInterrupt},
         {QStringLiteral("method"), QStringLiteral("turn/interrupt")},
         {QStringLiteral("params"), QJsonObject{{QStringLiteral("threadId"), threadID}, {QStringLiteral("turnId"), turnID}}}});
    if (!sent) {
        transport->stop();
        return;
    }
    stopLater(weakTransport, grace);
}

QCoro::Task<void> steerTurn(std::weak_ptr<ProcessTransport> weakTransport, std::weak_ptr<EngineRun> weakRun,
                            QString threadID, QString turnID, QString text)
{
    const std::shared_ptr<EngineRun> run = weakRun.lock();
    if (!weakTransport.lock() || !run || run->cancelled())
        throw Cancelled();
    co_await run->controlRequest(requestSender(weakTransport, kSteerMethod, steerParams(threadID, turnID, text)));
}

QCoro::Task<QList<RunBackgroundProcess>> listBackgroundProcesses(std::weak_ptr<ProcessTransport> weakTransport,
                                                                 std::weak_ptr<EngineRun> weakRun,
                                                                 std::shared_ptr<const QString> threadID)
{
    const std::shared_ptr<EngineRun> run = weakRun.lock();
    if (!weakTransport.lock() || !run || run->cancelled())
        throw Cancelled();
    QList<RunBackgroundProcess> processes;
    QSet<QString> cursors;
    QJsonObject params = listParams(*threadID, std::nullopt);
    while (true) {
        const QJsonObject result = co_await run->requestJSON(requestSender(weakTransport, kListMethod, params));
        for (const QJsonObject& entry : objects(result.value(QLatin1StringView("data")))) {
            if (std::optional<RunBackgroundProcess> process = backgroundProcess(entry))
                processes.append(std::move(*process));
        }
        const std::optional<QString> cursor = string(result, "nextCursor");
        if (!cursor)
            co_return processes;
        if (cursors.contains(*cursor))
            throw RunFailure::execution(kRepeatedCursor);
        cursors.insert(*cursor);
        if (processes.size() >= CodexEngine::maxListedProcesses)
            co_return processes;
        params = listParams(*threadID, cursor);
    }
}

QCoro::Task<void> stopBackgroundProcess(std::weak_ptr<ProcessTransport> weakTransport, std::weak_ptr<EngineRun> weakRun,
                                        std::shared_ptr<const QString> threadID, QString processID)
{
    const std::shared_ptr<EngineRun> run = weakRun.lock();
    if (!weakTransport.lock() || !run || run->cancelled())
        throw Cancelled();
    // A copy: the run's controls may close while the listing waits.
    const auto list = run->listProcesses;
    if (!list)
        throw RunFailure::blocked(kNotOwned);
    const QList<RunBackgroundProcess> processes = co_await list();
    if (std::none_of(processes.cbegin(), processes.cend(),
                     [&](const RunBackgroundProcess& process) { return process.id == processID; }))
        throw RunFailure::blocked(kNotOwned);
    const QJsonObject result =
        co_await run->requestJSON(requestSender(weakTransport, kTerminateMethod, terminateParams(*threadID, processID)));
    const QJsonValue terminated = result.value(QLatin1StringView("terminated"));
    if (!terminated.isBool() || !terminated.toBool())
        throw RunFailure::execution(kNotStopped);
}

// The working state of one run, from the start of the child to its clean-up. Shared with the
// question and tool-call tasks it starts, which may end after the run.
class CodexRun : public std::enable_shared_from_this<CodexRun> {
public:
    struct Setup {
        EngineRequest request;
        CodexRunInputs inputs;
        std::shared_ptr<EngineRun> run;
        QString provider; // the engine's label, for the owner's messages
        std::shared_ptr<ProcessTransport> transport;
        std::shared_ptr<ManagedToolSession> toolSession;
        CodexProtocolCapabilities capabilities;
        CodexStartupTimeouts timeouts;
        std::chrono::milliseconds interruptGrace;
    };

    explicit CodexRun(Setup setup)
        : request_(std::move(setup.request)),
          inputs_(std::move(setup.inputs)),
          run_(std::move(setup.run)),
          provider_(std::move(setup.provider)),
          transport_(std::move(setup.transport)),
          toolSession_(std::move(setup.toolSession)),
          capabilities_(std::move(setup.capabilities)),
          timeouts_(setup.timeouts),
          interruptGrace_(setup.interruptGrace),
          director_(inputs_.replySchema.has_value()),
          hadSession_(request_.desk.sessionID.has_value()),
          threadID_(std::make_shared<QString>(request_.desk.sessionID.value_or(QString())))
    {
    }
    ~CodexRun() { cleanUp(); }
    CodexRun(const CodexRun&) = delete;
    CodexRun& operator=(const CodexRun&) = delete;

    // Talks with the child until the turn has ended or the run has failed; every ending runs the
    // clean-up.
    QCoro::Task<void> drive()
    {
        const auto self = shared_from_this();
        std::exception_ptr failure;
        try {
            watchdog_ = std::make_unique<BootTimer>([weak = weak_from_this()] {
                if (const auto held = weak.lock())
                    held->watchdogFired();
            });
            armStartup(false);
            // Before any turn there is nothing to interrupt: the child is simply stopped.
            run_->interrupt = [session = toolSession_, transport = transport_] {
                if (session)
                    session->close();
                transport->stop();
            };
            send(initializeRequest());
            co_await readEvents();
        } catch (...) {
            failure = std::current_exception();
        }
        cleanUp();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    // ---- the message loop ----

    QCoro::Task<void> readEvents()
    {
        while (true) {
            const std::optional<ProcessTransport::Event> event = co_await transport_->next();
            if (!event)
                std::rethrow_exception(endOfStream());
            // Until the turn is known there is nothing to wait for once the owner has stopped.
            if (run_->cancelled() && turnID_.isEmpty())
                throw Cancelled();
            switch (event->kind) {
            case Kind::diagnostic:
                appendStderr(event->text);
                break;
            case Kind::line:
                if (handleLine(event->text))
                    co_return;
                break;
            case Kind::exit:
                qCInfo(lcEngines, "Codex (process %lld) exited with status %d.", transport_->processID(),
                       int(event->status));
                std::rethrow_exception(exitFailure(event->status));
            }
        }
    }

    std::exception_ptr endOfStream() const
    {
        if (run_->cancelled())
            return std::make_exception_ptr(Cancelled());
        if (watchdogFailure_)
            return std::make_exception_ptr(RunFailure::execution(*watchdogFailure_));
        return std::make_exception_ptr(RunFailure::execution(kConnectionClosed));
    }

    std::exception_ptr exitFailure(qint32 status) const
    {
        if (run_->cancelled())
            return std::make_exception_ptr(Cancelled());
        if (watchdogFailure_)
            return std::make_exception_ptr(RunFailure::execution(*watchdogFailure_));
        const QString text =
            stderrTail_.isEmpty() ? QStringLiteral("Codex exited (status %1).").arg(status) : stderrTail_;
        return std::make_exception_ptr(RunFailure::providerMessage(text, provider_));
    }

    void appendStderr(const QString& text) { text::appendTail(stderrTail_, text, kStderrTailCharacters); }

    // True when the assignment's turn has completed and the run succeeded.
    bool handleLine(const QString& text)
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

    void handleReply(qint64 id, const QJsonObject& result)
    {
        if (id == CodexRequestID::initialize) {
            send({{QStringLiteral("method"), QStringLiteral("initialized")}, {QStringLiteral("params"), QJsonObject()}});
            startThread();
        } else if (id == CodexRequestID::thread) {
            const std::optional<QString> thread = string(object(result, "thread"), "id");
            if (!thread)
                throw RunFailure::execution(kNoSession);
            *threadID_ = *thread;
            emitEvent(EngineEvent::Session{*thread});
            afterThread();
        } else if (id == CodexRequestID::turnStart) {
            if (const auto turn = string(object(result, "turn"), "id"))
                learnTurn(*turn);
        }
    }

    // ---- thread, compaction and turn ----

    QJsonObject initializeRequest() const
    {
        QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty())
            version = kFallbackVersion;
        QJsonObject params{{QStringLiteral("clientInfo"),
                            QJsonObject{{QStringLiteral("name"), QStringLiteral("tallowmere")},
                                        {QStringLiteral("title"), QStringLiteral("Lanternhall")},
                                        {QStringLiteral("version"), version}}}};
        // The experimental API carries the dynamic tools and the background terminals.
        if (toolSession_ || capabilities_.supports(QStringLiteral("thread/backgroundTerminals/list")))
            params.insert(QStringLiteral("capabilities"),
                          QJsonObject{{QStringLiteral("experimentalApi"), true}, {QStringLiteral("requestAttestation"), false}});
        return {{QStringLiteral("id"), CodexRequestID::initialize},
                {QStringLiteral("method"), QStringLiteral("initialize")},
                {QStringLiteral("params"), params}};
    }

    void startThread()
    {
        const bool edits = inputs_.access == Access::edit;
        QJsonObject params{
            {QStringLiteral("cwd"), request_.folder},
            {QStringLiteral("modelProvider"), QStringLiteral("openai")},
            {QStringLiteral("sandbox"), edits ? QStringLiteral("workspace-write") : QStringLiteral("read-only")},
            {QStringLiteral("approvalPolicy"), edits ? QStringLiteral("on-request") : QStringLiteral("never")},
            {QStringLiteral("developerInstructions"), inputs_.developerInstructions},
        };
        QString method;
        if (request_.desk.sessionID) {
            method = QStringLiteral("thread/resume");
            params.insert(QStringLiteral("threadId"), *request_.desk.sessionID);
        } else {
            method = QStringLiteral("thread/start");
            if (!request_.managedTools.isEmpty()) {
                QJsonArray tools;
                for (QJsonObject definition : ManagedTools::definitions(request_.managedTools)) {
                    definition.insert(QStringLiteral("type"), QStringLiteral("function"));
                    tools.append(definition);
                }
                params.insert(QStringLiteral("dynamicTools"), tools);
            }
        }
        if (!request_.desk.model.isEmpty())
            params.insert(QStringLiteral("model"), request_.desk.model);
        send({{QStringLiteral("id"), CodexRequestID::thread},
              {QStringLiteral("method"), method},
              {QStringLiteral("params"), params}});
    }

    void afterThread()
    {
        if (capabilities_.supports(QStringLiteral("thread/attachment/add")) && !request_.contextCheckpointOnly) {
            const qsizetype count = std::min(request_.resourceReferences.size(), CodexEngine::maxResourceReferences);
            for (qsizetype i = 0; i < count; ++i) {
                const RunResourceReference& reference = request_.resourceReferences.at(i);
                send({{QStringLiteral("id"), qint64(CodexRequestID::firstAttachment + i)},
                      {QStringLiteral("method"), QStringLiteral("thread/attachment/add")},
                      {QStringLiteral("params"),
                       QJsonObject{{QStringLiteral("threadId"), *threadID_},
                                   {QStringLiteral("attachmentType"), QString(QStringLiteral("lnh_") + reference.kind)},
                                   {QStringLiteral("identityKey"), reference.identity},
                                   {QStringLiteral("payload"),
                                    QJsonObject{{QStringLiteral("title"), reference.title},
                                                {QStringLiteral("source"), QStringLiteral("Lanternhall")},
                                                {QStringLiteral("referenceOnly"), true}}}}}});
            }
        }
        if (capabilities_.supports(QStringLiteral("thread/backgroundTerminals/list"))) {
            const std::weak_ptr<ProcessTransport> weakTransport = transport_;
            const std::weak_ptr<EngineRun> weakRun = run_;
            const std::shared_ptr<const QString> thread = threadID_;
            run_->listProcesses = [weakTransport, weakRun, thread] {
                return listBackgroundProcesses(weakTransport, weakRun, thread);
            };
            if (capabilities_.supports(QStringLiteral("thread/backgroundTerminals/terminate")))
                run_->stopProcess = [weakTransport, weakRun, thread](QString processID) {
                    return stopBackgroundProcess(weakTransport, weakRun, thread, std::move(processID));
                };
        }
        // Compaction shortens the earlier context of a resumed thread; a new one has none.
        if (request_.compactBeforeRun && hadSession_)
            startCompaction();
        else
            beginTurn();
    }

    void startCompaction()
    {
        compacting_ = true;
        armStartup(true);
        emitEvent(EngineEvent::Activity{kCompacting});
        send({{QStringLiteral("id"), CodexRequestID::compact},
              {QStringLiteral("method"), QStringLiteral("thread/compact/start")},
              {QStringLiteral("params"), QJsonObject{{QStringLiteral("threadId"), *threadID_}}}});
    }

    // Both the compaction item and the compaction turn must be done, unless the tool reports the
    // compaction with its older single notification.
    void finishCompaction(bool legacyNotification)
    {
        if (!compacting_)
            return;
        if (!legacyNotification && !(compactionItemDone_ && compactionTurnDone_))
            return;
        compacting_ = false;
        completedTurn_.reset();
        tokenBaseline_.reset();
        turnID_.clear();
        emitEvent(EngineEvent::Activity{kCompacted});
        beginTurn();
    }

    void beginTurn()
    {
        if (run_->cancelled())
            throw Cancelled();
        armStartup(false);
        QJsonArray input;
        for (const QJsonObject& item : inputs_.input)
            input.append(item);
        QJsonObject params{{QStringLiteral("threadId"), *threadID_},
                           {QStringLiteral("cwd"), request_.folder},
                           {QStringLiteral("input"), input},
                           {QStringLiteral("sandboxPolicy"), inputs_.sandboxPolicy}};
        if (inputs_.replySchema)
            params.insert(QStringLiteral("outputSchema"), *inputs_.replySchema);
        // A continuity override asks for nothing but the continuity text.
        if (request_.codexInstructionOverride)
            params.insert(QStringLiteral("outputSchema"), CodexRunInputs::continuitySchema());
        if (!request_.desk.model.isEmpty())
            params.insert(QStringLiteral("model"), request_.desk.model);
        if (request_.desk.reasoningEffort)
            params.insert(QStringLiteral("effort"), *request_.desk.reasoningEffort);
        send({{QStringLiteral("id"), CodexRequestID::turnStart},
              {QStringLiteral("method"), QStringLiteral("turn/start")},
              {QStringLiteral("params"), params}});
    }

    // The assignment's turn is known: no more start-up limit, and the controls act on this turn.
    void learnTurn(const QString& turn)
    {
        watchdog_->stop();
        turnID_ = turn;
        emitEvent(EngineEvent::Turn{turn});
        installInterrupt();
    }

    void installInterrupt()
    {
        const std::weak_ptr<ProcessTransport> weakTransport = transport_;
        const std::weak_ptr<EngineRun> weakRun = run_;
        const QString thread = *threadID_;
        const QString turn = turnID_;
        run_->interrupt = [session = toolSession_, weakTransport, thread, turn, grace = interruptGrace_] {
            interruptTurn(session, weakTransport, thread, turn, grace);
        };
        run_->steer = [weakTransport, weakRun, thread, turn](QString text) {
            return steerTurn(weakTransport, weakRun, thread, turn, std::move(text));
        };
    }

    // ---- the start-up watchdog ----

    void armStartup(bool compaction)
    {
        watchdog_->stop();
        watchdogFailure_.reset();
        watchingCompaction_ = compaction;
        watchdog_->start(compaction ? timeouts_.compaction : timeouts_.startup);
    }

    void watchdogFired()
    {
        watchdogFailure_ = watchingCompaction_ ? kCompactionTimeout : kStartupTimeout;
        transport_->stop();
    }

    // ---- requests of the tool ----

    // Whether a member that the message carries names something else than `known`.
    static bool differs(const QJsonObject& params, QLatin1StringView key, const QString& known)
    {
        const std::optional<QString> value = string(params, key);
        return value && *value != known;
    }
    // Whether the member is there and names `known`.
    static bool matches(const QJsonObject& params, QLatin1StringView key, const QString& known)
    {
        return string(params, key) == known;
    }

    void handleServerRequest(const QString& method, const QJsonValue& id, const QJsonObject& params)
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
            if (threadID_->isEmpty() || !matches(params, threadKey, *threadID_)
                || (!turnID_.isEmpty() && !matches(params, turnKey, turnID_))) {
                send(errorReply(id, kInvalidParams, kNotThisRun));
                return;
            }
            const QList<QJsonObject> questions = objects(params.value(QLatin1StringView("questions")));
            const bool secret = std::any_of(questions.cbegin(), questions.cend(), [](const QJsonObject& question) {
                const QJsonValue isSecret = question.value(QLatin1StringView("isSecret"));
                return isSecret.isBool() && isSecret.toBool();
            });
            if (secret) {
                send(errorReply(id, kInvalidParams, kSecretRefused));
                return;
            }
            if (questionTasks_.contains(key))
                return;
            const CancellationToken token;
            // Entered first: the task may finish before its first suspension.
            questionTasks_.insert(key, token);
            askQuestions(shared_from_this(), id, key, questions, token);
            return;
        }

        if (method == u"item/tool/call") {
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
            return;
        }

        handleRequest(method, id, params);
    }

    // Approvals, permissions, elicitations and the refusal of everything else.
    void handleRequest(const QString& method, const QJsonValue& id, const QJsonObject& params)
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

    void requestApproval(const QString& method, const QJsonValue& id, const QJsonObject& params)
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
        if (const auto shown = run_->serverApprovals.constFind(key); shown != run_->serverApprovals.cend()) {
            if (const auto decided = run_->serverDecisions.constFind(key); decided != run_->serverDecisions.cend()) {
                // The owner has decided this request already: the same answer again.
                (void)transport_->send(decisionReply(id, decided.value()));
                return;
            }
            if (run_->responses.contains(shown.value()))
                return; // still waiting for the owner
        }

        const Approval approval{.id = QUuid::createUuid(), .title = title, .detail = detail, .macPermission = std::nullopt};
        run_->serverApprovals.insert(key, approval.id);
        // The run owns its handlers, so a handler holds the run weakly.
        run_->responses.insert(approval.id, [weakRun = std::weak_ptr<EngineRun>(run_), transport = transport_,
                                             id](bool allow) -> Expected<void> {
            const auto run = weakRun.lock();
            const bool accept = allow && run && !run->cancelled();
            if (const auto sent = transport->send(decisionReply(id, accept)); !sent)
                return std::unexpected(RunFailure::execution(
                    QStringLiteral("Could not send the decision to Codex (%1).")
                        .arg(QString::fromStdString(sent.error().message()))));
            return {};
        });
        emitEvent(EngineEvent::ApprovalRequest{approval});
    }

    // Puts the tool's questions to the owner one after another and answers with those answered.
    static QCoro::Task<> askQuestions(std::shared_ptr<CodexRun> self, QJsonValue id, QString key,
                                      QList<QJsonObject> questions, CancellationToken token)
    {
        QJsonObject answers;
        for (const QJsonObject& question : questions) {
            if (token.isCancelled())
                break;
            const std::optional<QString> questionID = string(question, "id");
            const std::optional<QString> text = string(question, "question");
            if (!questionID || !text)
                break;
            AgentInputRequest request{.id = QUuid::createUuid(),
                                      .question = *text,
                                      .detail = string(question, "header").value_or(QString()),
                                      .options = {}};
            for (const QJsonObject& option : objects(question.value(QLatin1StringView("options")))) {
                if (request.options.size() >= 4)
                    break;
                if (const auto label = string(option, "label"))
                    request.options.append(*label);
            }
            const std::optional<QString> answer = co_await self->run_->requestInput(std::move(request), token);
            if (!answer || token.isCancelled())
                break;
            answers.insert(*questionID, answerEntry(*answer));
        }
        if (!token.isCancelled()) {
            const QJsonObject result = answersResult(answers);
            self->answeredRequests_.insert(key, result);
            (void)self->transport_->send(resultReply(id, result));
        }
        self->questionTasks_.remove(key);
    }

    struct ToolCall {
        QJsonValue id;
        QString key;
        QString tool;
        std::optional<QJsonObject> arguments;
        std::optional<QString> toolNamespace;
        bool threadMatches = false;
        bool turnMatches = false;
        QUuid taskID;
    };

    // Runs one managed tool call of the tool and answers it with the tool's result.
    static QCoro::Task<> callTool(std::shared_ptr<CodexRun> self, ToolCall call, CancellationToken token)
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

    // ---- notifications ----

    // True when the assignment's turn has completed and the run succeeded.
    bool handleNotification(const QString& method, const QJsonObject& params)
    {
        if (!threadID_->isEmpty() && differs(params, QLatin1StringView("threadId"), *threadID_))
            return false;
        if (!compacting_ && !turnID_.isEmpty() && differs(params, QLatin1StringView("turnId"), turnID_))
            return false;

        if (method == u"serverRequest/resolved") {
            if (!params.contains(QLatin1StringView("requestId")))
                return false;
            const QString key = RunProtocolEvents::requestKey(params.value(QLatin1StringView("requestId")));
            resolvedRequests_.insert(key);
            answeredRequests_.remove(key);
            run_->resolveServerRequest(key);
            if (const auto task = questionTasks_.constFind(key); task != questionTasks_.cend()) {
                const CancellationToken token = task.value();
                questionTasks_.erase(task);
                token.cancel();
            }
        } else if (method == u"turn/plan/updated") {
            if (!compacting_ && matches(params, QLatin1StringView("turnId"), turnID_)) {
                if (std::optional<RunPlan> plan = RunProtocolEvents::plan(params))
                    emitEvent(EngineEvent::Plan{std::move(*plan)});
            }
        } else if (method == u"turn/diff/updated") {
            if (!compacting_ && matches(params, QLatin1StringView("turnId"), turnID_)) {
                if (const auto diff = string(params, "diff"))
                    emitEvent(EngineEvent::Diff{*diff});
            }
        } else if (method == u"thread/compacted") {
            if (matches(params, QLatin1StringView("threadId"), *threadID_))
                finishCompaction(true);
        } else if (method == u"thread/tokenUsage/updated") {
            if (!compacting_ && !turnID_.isEmpty() && matches(params, QLatin1StringView("turnId"), turnID_))
                reportTokens(object(params, "tokenUsage"));
        } else if (method == u"item/agentMessage/delta") {
            handleDelta(params);
        } else if (method == u"item/started") {
            itemStarted(object(params, "item"));
        } else if (method == u"item/completed") {
            if (compacting_)
                compactionItemCompleted(params);
            else
                itemCompleted(object(params, "item"));
        } else if (method == u"turn/started") {
            turnStarted(params);
        } else if (method == u"account/rateLimits/updated") {
            emitEvent(EngineEvent::Usage{AccountUsage::parse(params)});
            const QString text = CodexEngine::rateLimit(object(params, "rateLimits"));
            if (!text.isEmpty() && text != lastLimitText_) {
                lastLimitText_ = text;
                emitEvent(EngineEvent::Limit{text});
            }
        } else if (method == u"turn/completed") {
            return turnCompleted(params);
        }
        return false;
    }

    void turnStarted(const QJsonObject& params)
    {
        const std::optional<QString> turn = string(object(params, "turn"), "id");
        if (compacting_) {
            if (matches(params, QLatin1StringView("threadId"), *threadID_) && turn && !turn->isEmpty()
                && compactionTurnID_.isEmpty())
                compactionTurnID_ = *turn;
            return;
        }
        if (!turn || threadID_->isEmpty() || *turn == compactionTurnID_)
            return;
        learnTurn(*turn);
    }

    void compactionItemCompleted(const QJsonObject& params)
    {
        if (!matches(params, QLatin1StringView("threadId"), *threadID_) || compactionTurnID_.isEmpty()
            || !matches(params, QLatin1StringView("turnId"), compactionTurnID_)
            || string(object(params, "item"), "type") != u"contextCompaction")
            return;
        compactionItemDone_ = true;
        finishCompaction(false);
    }

    bool turnCompleted(const QJsonObject& params)
    {
        const QJsonObject turn = object(params, "turn");
        const std::optional<QString> turnID = string(turn, "id");
        if (compacting_) {
            if (!matches(params, QLatin1StringView("threadId"), *threadID_) || compactionTurnID_.isEmpty()
                || turnID != compactionTurnID_)
                return false;
            if (string(turn, "status") != u"completed") {
                const QString reason = string(object(turn, "error"), "message").value_or(kCompactionFailed);
                throw RunFailure::execution(reason + kNotStarted);
            }
            compactionTurnDone_ = true;
            for (const QJsonObject& item : objects(turn.value(QLatin1StringView("items")))) {
                if (string(item, "type") == u"contextCompaction")
                    compactionItemDone_ = true;
            }
            finishCompaction(false);
            return false;
        }
        if (!turnID || *turnID == compactionTurnID_ || threadID_->isEmpty()
            || (!turnID_.isEmpty() && *turnID != turnID_))
            return false;
        completedTurn_ = turn;
        return endTurn(turn);
    }

    // The assignment's turn has ended: true when it succeeded, otherwise its failure is thrown.
    bool endTurn(const QJsonObject& turn)
    {
        if (run_->cancelled())
            throw Cancelled();
        const std::optional<QString> status = string(turn, "status");
        const std::optional<QString> reason = string(object(turn, "error"), "message");
        if (status == u"interrupted") {
            // Only the owner's stop interrupts a turn from here, and that has cancelled the run.
            throw RunFailure::providerMessage(
                reason && !reason->isEmpty() ? kInterruptedByTool + u' ' + *reason : kInterruptedByTool, provider_);
        }
        if (status == u"completed") {
            if (director_)
                emitEvent(EngineEvent::Text{finalText_.value_or(streamedText_)});
            return true;
        }
        throw RunFailure::providerMessage(reason.value_or(kTaskNotCompleted), provider_);
    }

    void handleDelta(const QJsonObject& params)
    {
        const std::optional<QString> itemID = string(params, "itemId");
        if (itemID)
            streamedItems_.insert(*itemID);
        const std::optional<QString> delta = string(params, "delta");
        if (!delta)
            return;
        if (!director_ || !itemID) {
            emitEvent(EngineEvent::Text{*delta});
            return;
        }
        QString& gathered = itemTexts_[*itemID];
        gathered += *delta;
        streamedText_ = gathered;
    }

    static QString commandText(const QJsonObject& item)
    {
        return string(item, "command").value_or(QStringLiteral("command"));
    }

    void itemStarted(const QJsonObject& item)
    {
        const std::optional<QString> type = string(item, "type");
        if (type == u"commandExecution") {
            emitEvent(EngineEvent::Activity{string(item, "command").value_or(QStringLiteral("Running a terminal command."))});
            const QString command = commandText(item);
            emitEvent(EngineEvent::Tool{RunToolEvent{
                .name = QStringLiteral("Terminal"), .fingerprint = command, .completed = false, .failed = false, .detail = command}});
        } else if (type == u"fileChange") {
            emitEvent(EngineEvent::Activity{QStringLiteral("Editing files.")});
            emitEvent(EngineEvent::FileChanges{RunProtocolEvents::changes(item)});
        }
    }

    void itemCompleted(const QJsonObject& item)
    {
        const std::optional<QString> type = string(item, "type");
        if (type == u"fileChange") {
            emitEvent(EngineEvent::FileChanges{RunProtocolEvents::changes(item)});
        } else if (type == u"commandExecution") {
            const std::optional<qint64> exitCode = wholeNumber(item.value(QLatin1StringView("exitCode")));
            const bool failed = exitCode ? *exitCode != 0 : string(item, "status") == u"failed";
            const std::optional<QString> output = string(item, "aggregatedOutput");
            emitEvent(EngineEvent::Tool{RunToolEvent{
                .name = QStringLiteral("Terminal"),
                .fingerprint = commandText(item),
                .completed = true,
                .failed = failed,
                .detail = output ? text::suffixCharacters(*output, kCommandOutputCharacters)
                                 : QStringLiteral("Command finished.")}});
        } else if (type == u"agentMessage") {
            messageCompleted(item);
        }
    }

    void messageCompleted(const QJsonObject& item)
    {
        const std::optional<QString> itemID = string(item, "id");
        if (!itemID)
            return;
        const std::optional<QString> text = string(item, "text");
        if (!director_) {
            if (text && !streamedItems_.contains(*itemID))
                emitEvent(EngineEvent::Text{*text});
            emitEvent(EngineEvent::Text{QStringLiteral("\n\n")});
            return;
        }
        if (!text || text->isEmpty())
            return;
        if (string(item, "phase") == u"commentary")
            emitEvent(EngineEvent::Activity{text::prefixCharacters(*text, kCommentaryCharacters)});
        else
            finalText_ = *text;
    }

    // Each report carries the run's whole usage so far: the thread's totals less what it had used
    // before this run's first step.
    void reportTokens(const QJsonObject& tokenUsage)
    {
        if (!tokenBaseline_) {
            const QJsonObject total = object(tokenUsage, "total");
            const QJsonObject last = object(tokenUsage, "last");
            QJsonObject baseline;
            for (const char* key : {"inputTokens", "cachedInputTokens", "outputTokens"}) {
                const QLatin1StringView name(key);
                const qint64 before = wholeNumber(total.value(name)).value_or(0) - wholeNumber(last.value(name)).value_or(0);
                baseline.insert(name, std::max<qint64>(before, 0));
            }
            tokenBaseline_ = baseline;
        }
        emitEvent(EngineEvent::Tokens{RunTokenUsage::codex(tokenUsage, *tokenBaseline_)});
    }

    // ---- plumbing ----

    void emitEvent(EngineEvent::Payload payload)
    {
        if (!run_->onEvent)
            return;
        // The sink may replace itself while it runs.
        const EngineRun::EventSink sink = run_->onEvent;
        sink(EngineEvent{std::move(payload)});
    }

    // Writes one line to the tool. A tool that takes no more input cannot go on with the run.
    void send(const QJsonObject& message)
    {
        if (!transport_->send(message))
            throw RunFailure::execution(kConnectionClosed);
    }

    // Leaves nothing of the run behind: no timer, no task, no hook, no child, no tool call. Once.
    void cleanUp()
    {
        if (cleanedUp_)
            return;
        cleanedUp_ = true;
        if (watchdog_)
            watchdog_->stop();
        for (const CancellationToken& token : std::exchange(toolTasks_, {}))
            token.cancel();
        for (const CancellationToken& token : std::exchange(questionTasks_, {}))
            token.cancel();
        run_->interrupt = nullptr;
        run_->closeControls();
        transport_->stop();
        if (toolSession_)
            toolSession_->close();
    }

    const EngineRequest request_;
    const CodexRunInputs inputs_;
    const std::shared_ptr<EngineRun> run_;
    const QString provider_;
    const std::shared_ptr<ProcessTransport> transport_;
    const std::shared_ptr<ManagedToolSession> toolSession_;
    const CodexProtocolCapabilities capabilities_;
    const CodexStartupTimeouts timeouts_;
    const std::chrono::milliseconds interruptGrace_;
    const bool director_;
    const bool hadSession_; // the desk had a thread when the run began

    // Shared with the background-terminal hooks, which read its value at each call.
    const std::shared_ptr<QString> threadID_;
    QString turnID_;
    bool compacting_ = false;
    QString compactionTurnID_;
    bool compactionItemDone_ = false;
    bool compactionTurnDone_ = false;
    std::unique_ptr<BootTimer> watchdog_;
    bool watchingCompaction_ = false;
    std::optional<QString> watchdogFailure_;
    std::optional<QJsonObject> completedTurn_;
    std::optional<QJsonObject> tokenBaseline_;
    QString stderrTail_;
    std::optional<QString> finalText_;  // director runs: the last completed answer message
    QString streamedText_;              // director runs: the message that received the latest delta
    QHash<QString, QString> itemTexts_; // director runs: delta text per message item
    QSet<QString> streamedItems_;
    QString lastLimitText_;
    QSet<QString> resolvedRequests_;
    QHash<QString, QJsonObject> answeredRequests_;
    QHash<QString, CancellationToken> questionTasks_;
    QSet<QString> toolCallKeys_;
    QHash<QUuid, CancellationToken> toolTasks_;
    bool cleanedUp_ = false;
};

} // namespace

CodexRunInputs CodexRunInputs::from(const EngineRequest& request)
{
    CodexRunInputs inputs;
    inputs.access = request.macAccess.executionAccess(request.desk);
    if (inputs.access == Access::edit) {
        QJsonArray writable;
        for (const QString& folder : request.providerProjectWriteFolders + request.macAccess.additionalFolders()) {
            if (!writable.contains(folder))
                writable.append(folder);
        }
        inputs.sandboxPolicy = {{QStringLiteral("type"), QStringLiteral("workspaceWrite")},
                                {QStringLiteral("writableRoots"), writable},
                                {QStringLiteral("networkAccess"), false},
                                {QStringLiteral("excludeSlashTmp"), false},
                                {QStringLiteral("excludeTmpdirEnvVar"), false}};
    } else {
        inputs.sandboxPolicy = {{QStringLiteral("type"), QStringLiteral("readOnly")},
                                {QStringLiteral("networkAccess"), false}};
    }
    inputs.input.append(textInput(request.executionPrompt()));
    for (const JobAttachment& attachment : request.attachments) {
        if (attachment.kind == u"image")
            inputs.input.append({{QStringLiteral("type"), QStringLiteral("localImage")},
                                 {QStringLiteral("path"), attachment.path}});
    }
    // The instructions of conversation continuity come with its rules; until then the standing
    // instructions travel inside the prompt.
    inputs.developerInstructions = QString();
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

QCoro::Task<void> CodexEngine::execute(EngineRequest request, CodexRunInputs inputs, std::shared_ptr<EngineRun> run) const
{
    std::shared_ptr<ManagedToolSession> toolSession;
    if (!request.managedTools.isEmpty()) {
        if (!request.managedToolCall)
            throw RunFailure::execution(kManagedToolsWithoutHandler);
        toolSession = ManagedToolSession::create(request.managedTools, request.managedToolCall);
    }

    CodexProtocolCapabilities capabilities = co_await CodexProtocolContract::inspect(request.executable);
    if (run->onEvent) {
        const EngineRun::EventSink sink = run->onEvent;
        sink(EngineEvent{EngineEvent::ProtocolStatus{capabilities.version, capabilities.issue}});
    }

    std::shared_ptr<ProcessTransport> transport;
    try {
        transport = localProcess(request.executable, appServerArguments(), request.folder);
    } catch (...) {
        if (toolSession)
            toolSession->close();
        throw;
    }
    const auto session = std::make_shared<CodexRun>(CodexRun::Setup{.request = std::move(request),
                                                                     .inputs = std::move(inputs),
                                                                     .run = std::move(run),
                                                                     .provider = info_.label,
                                                                     .transport = std::move(transport),
                                                                     .toolSession = std::move(toolSession),
                                                                     .capabilities = std::move(capabilities),
                                                                     .timeouts = timeouts_,
                                                                     .interruptGrace = interruptGraceTime_});
    co_await session->drive();
}

QString CodexEngine::rateLimit(const QJsonObject& rateLimits)
{
    const QLocale british(QStringLiteral("en_GB"));
    QStringList texts;
    const struct {
        QLatin1StringView key;
        const char* label;
    } windows[] = {{QLatin1StringView("primary"), "Short-term"}, {QLatin1StringView("secondary"), "Long-term"}};
    for (const auto& window : windows) {
        const QJsonObject reading = rateLimits.value(window.key).toObject();
        const QJsonValue used = reading.value(QLatin1StringView("usedPercent"));
        if (!used.isDouble())
            continue;
        QString text = QString::fromLatin1(window.label) + u' ' + QString::number(qint64(std::trunc(used.toDouble())))
            + QStringLiteral(" %");
        const QJsonValue resets = reading.value(QLatin1StringView("resetsAt"));
        if (resets.isDouble()) {
            const QDateTime reset = QDateTime::fromMSecsSinceEpoch(qint64(resets.toDouble() * 1000.0)).toLocalTime();
            text += QStringLiteral(" · Reset ") + british.toString(reset, QStringLiteral("d MMM yyyy, HH:mm"));
        }
        texts.append(text);
    }
    return texts.join(QStringLiteral(" / "));
}

} // namespace lnh
