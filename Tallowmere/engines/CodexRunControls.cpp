// The controls of a Codex run that the store reaches through the run object: the interrupt of
// the run (a stop of the tool before the turn, a "turn/interrupt" once it runs), corrections of the
// running turn, and the listing and stopping of the thread's background terminals.

#include "engines/CodexRun.h"

#include "engines/FailureText.h"
#include "platform/BootTimer.h"
#include "tools/ManagedToolSession.h"

#include <QSet>

#include <algorithm>
#include <system_error>

namespace lnh {

using namespace codexrun;

namespace {

const QString kRepeatedCursor = QStringLiteral("Provider repeated a process-list cursor.");
const QString kNotOwned = QStringLiteral("This process is no longer owned by this task.");
const QString kNotStopped =
    QStringLiteral("The provider did not stop this process. Refresh its status before retrying.");

QString sendFailure(const std::error_code& error)
{
    return QStringLiteral("Could not send the request to Codex. ") + engines::unreachableText(QStringLiteral("Codex"), error);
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
EngineRun::SendRequest requestSender(std::weak_ptr<LineTransport> weakTransport, QString method, QJsonObject params)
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
void stopLater(std::weak_ptr<LineTransport> weakTransport, std::chrono::milliseconds span)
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
void interruptTurn(const std::shared_ptr<ManagedToolSession>& session, const std::weak_ptr<LineTransport>& weakTransport,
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

QCoro::Task<void> steerTurn(std::weak_ptr<LineTransport> weakTransport, std::weak_ptr<EngineRun> weakRun,
                            QString threadID, QString turnID, QString text)
{
    const std::shared_ptr<EngineRun> run = weakRun.lock();
    if (!weakTransport.lock() || !run || run->cancelled())
        throw Cancelled();
    co_await run->controlRequest(requestSender(weakTransport, kSteerMethod, steerParams(threadID, turnID, text)));
}

QCoro::Task<QList<RunBackgroundProcess>> listBackgroundProcesses(std::weak_ptr<LineTransport> weakTransport,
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

QCoro::Task<void> stopBackgroundProcess(std::weak_ptr<LineTransport> weakTransport, std::weak_ptr<EngineRun> weakRun,
                                        std::shared_ptr<const QString> threadID, QString processID)
{
    const std::shared_ptr<EngineRun> run = weakRun.lock();
    if (!weakTransport.lock() || !run || run->cancelled())
        throw Cancelled();
    // A copy: the run's controls may close while the listing waits.
    const auto list = run->listProcessesHook();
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

} // namespace

void CodexRun::installStopInterrupt()
{
    run_->setInterruptHook([session = toolSession_, transport = transport_] {
        if (session)
            session->close();
        transport->stop();
    });
}

void CodexRun::installTurnControls()
{
    const std::weak_ptr<LineTransport> weakTransport = transport_;
    const std::weak_ptr<EngineRun> weakRun = run_;
    const QString thread = *threadID_;
    const QString turn = turnID_;
    run_->setInterruptHook([session = toolSession_, weakTransport, thread, turn, grace = interruptGrace_] {
        interruptTurn(session, weakTransport, thread, turn, grace);
    });
    run_->setSteerHook([weakTransport, weakRun, thread, turn](QString text) {
        return steerTurn(weakTransport, weakRun, thread, turn, std::move(text));
    });
}

void CodexRun::installProcessControls()
{
    if (!capabilities_.supports(QStringLiteral("thread/backgroundTerminals/list")))
        return;
    const std::weak_ptr<LineTransport> weakTransport = transport_;
    const std::weak_ptr<EngineRun> weakRun = run_;
    const std::shared_ptr<const QString> thread = threadID_;
    run_->setListProcessesHook([weakTransport, weakRun, thread] {
        return listBackgroundProcesses(weakTransport, weakRun, thread);
    });
    if (capabilities_.supports(QStringLiteral("thread/backgroundTerminals/terminate")))
        run_->setStopProcessHook([weakTransport, weakRun, thread](QString processID) {
            return stopBackgroundProcess(weakTransport, weakRun, thread, std::move(processID));
        });
}

} // namespace lnh
