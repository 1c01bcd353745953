#include "app/RuntimeHostSession.h"

#include "model/Job.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <unistd.h>

namespace lnh {

namespace {
RuntimeHostSession* currentSession = nullptr;
OfficeStore* firstStore = nullptr;
} // namespace

RuntimeHostSession::RuntimeHostSession(RuntimeHostPaths paths, RuntimeHostLease lease, RuntimeHostSnapshot first)
    : paths_(std::move(paths)),
      lease_(std::move(lease)),
      snapshot_(std::make_shared<RuntimeHostSnapshotBox>(first)),
      status_(std::move(first))
{
}

std::expected<std::unique_ptr<RuntimeHostSession>, RuntimeHostError> RuntimeHostSession::create(const RuntimeHostPaths& paths)
{
    auto lease = RuntimeHostLease::take(paths);
    if (!lease)
        return std::unexpected(lease.error());

    const QString version = QCoreApplication::applicationVersion();
    RuntimeHostSnapshot first{
        .processID = qint32(::getpid()),
        .instanceID = newID(),
        .startedAt = Date::now(),
        .phase = RuntimeHostPhase::starting,
        .activeJobs = 0,
        .pendingDecisions = 0,
        .version = version.isEmpty() ? QStringLiteral("development") : version,
    };
    std::unique_ptr<RuntimeHostSession> session(new RuntimeHostSession(paths, std::move(*lease), std::move(first)));

    // Runs on the server's thread. The server, and with it this handler, ends before the session
    // does (see the destructor), and a queued call to a deleted receiver is dropped, so the
    // session pointer is never used after it is gone. Posting works before the application object
    // exists too: the call waits for the event loop.
    RuntimeHostSession* raw = session.get();
    auto server = RuntimeHostControlServer::start(
        paths, session->snapshot_,
        [raw] { QMetaObject::invokeMethod(raw, &RuntimeHostSession::showRequested, Qt::QueuedConnection); }, {},
        [raw] { QMetaObject::invokeMethod(raw, &RuntimeHostSession::requestCapture, Qt::QueuedConnection); });
    if (!server)
        return std::unexpected(server.error());
    session->server_ = std::move(*server);
    return session;
}

RuntimeHostSession::~RuntimeHostSession()
{
    server_.reset();
    if (currentSession == this)
        currentSession = nullptr;
}

RuntimeHostSession* RuntimeHostSession::current()
{
    return currentSession;
}

void RuntimeHostSession::setCurrent(RuntimeHostSession* session)
{
    currentSession = session;
}

OfficeStore* RuntimeHostSession::initialStore()
{
    return firstStore;
}

void RuntimeHostSession::setInitialStore(OfficeStore* store)
{
    firstStore = store;
}

void RuntimeHostSession::publishCurrent(const OfficeStore& store, std::optional<QString> phase)
{
    if (currentSession)
        currentSession->publish(store, std::move(phase));
}

void RuntimeHostSession::publish(const OfficeStore& store, std::optional<QString> phase)
{
    RuntimeHostSnapshot next = snapshot_->copy();
    // A failed load outranks every other phase: whoever asks must not take the host for one that
    // keeps the owner's office.
    if (!store.diskReadable())
        next.phase = RuntimeHostPhase::loadFailed;
    else if (phase)
        next.phase = *phase;
    else
        next.phase = interfaceVisible_ && interfaceVisible_() ? QString(RuntimeHostPhase::interfaceOpen)
                                                              : QString(RuntimeHostPhase::background);
    next.activeJobs = 0;
    // Published after every tick of the runtime: only the open jobs are counted.
    for (const Job& job : store.openJobs()) {
        if (isActive(job.status))
            ++next.activeJobs;
    }
    next.pendingDecisions = 0;
    for (const auto& approvals : runtime::status(store).approvals())
        next.pendingDecisions += approvals.size();
    for (const auto& requests : runtime::status(store).inputRequests())
        next.pendingDecisions += requests.size();

    if (next != status_) {
        status_ = next;
        Q_EMIT statusChanged();
    }
    snapshot_->store(std::move(next));
}

void RuntimeHostSession::installShowHook(std::function<void()> hook)
{
    show_ = std::move(hook);
    if (showPending_ && show_) {
        setShowPending(false);
        show_();
    }
}

void RuntimeHostSession::showRequested()
{
    if (show_)
        show_();
    else
        setShowPending(true);
}

void RuntimeHostSession::installCaptureHook(std::function<void()> hook)
{
    capture_ = std::move(hook);
    if (capturePending_ && capture_) {
        capturePending_ = false;
        capture_();
    }
}

void RuntimeHostSession::requestCapture()
{
    if (capture_)
        capture_();
    else
        capturePending_ = true;
}

void RuntimeHostSession::setShowPending(bool pending)
{
    if (showPending_ == pending)
        return;
    showPending_ = pending;
    Q_EMIT showPendingChanged();
}

void RuntimeHostSession::stopServer()
{
    server_.reset();
}

namespace RuntimeOfficeWindowPolicy {

std::optional<qsizetype> mainWindow(const QList<OfficeWindowFacts>& windows)
{
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const OfficeWindowFacts& window = windows[i];
        if (window.hasSheetParent || window.isPanel)
            continue;
        if (window.title == QLatin1StringView("Lanternhall") || window.identifier == QLatin1StringView("office"))
            return i;
    }
    return std::nullopt;
}

bool interfaceVisible(const QList<OfficeWindowFacts>& windows)
{
    const auto index = mainWindow(windows);
    return index && windows[*index].visible && !windows[*index].minimized;
}

} // namespace RuntimeOfficeWindowPolicy

} // namespace lnh
