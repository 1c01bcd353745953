#include "app/views/AppDelegate.h"

#include "accounts/AccountChecks.h"
#include "app/InterfaceControls.h"
#include "app/RuntimeHostSession.h"
#include "app/views/QuitConfirmationPanel.h"
#include "automations/AutomationPlanner.h"
#include "capture/CaptureController.h"
#include "extensions/ExtensionCenter.h"
#include "lifecycle/AppLifecycle.h"
#include "platform/LinkOpener.h"
#include "runtime/SleepWakeQuit.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/FolderReveal.h"
#include "whatsapp/WhatsAppChannel.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDesktopServices>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace lnh {

namespace {
QPointer<AppDelegate> currentDelegate;

class SessionLogout final : public LogoutRequest {
public:
    explicit SessionLogout(QSessionManager& manager) : manager_(manager) {}
    bool allowsInteraction() override { return manager_.allowsInteraction(); }
    void cancel() override { manager_.cancel(); }
    void release() override { manager_.release(); }

private:
    QSessionManager& manager_;
};

// Where the desktop's tray embeds icons, Qt shows the tray icon as a top-level widget of its own,
// which it names after its class. It is the way back into the office, not part of the interface:
// hidden, it would leave the tray for good, since the icon itself still counts as shown.
bool isTrayIconWindow(const QWidget* window)
{
    return window->objectName() == QLatin1StringView("QSystemTrayIconSys");
}
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), quitPanel_(std::make_unique<QuitConfirmationPanel>(&AutomationPlanner::nextOccurrence)) {}

AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::current()
{
    return currentDelegate;
}

void AppDelegate::start(OfficeStore& store)
{
    if (started_)
        return;
    started_ = true;
    currentDelegate = this;
    store_ = &store;
    // Every button that shows a folder or a file: where nothing shows it, the owner is told.
    store.hooks.revealFolder = [](const QString& path) { showInFileManager(path); };
    store.hooks.bringToFront = [this] { showOffice(); };
    platform::setReportingLinkOpener(platform::privateLinkOpener(
        QDBusConnection::sessionBus(), [](const QUrl& url) { return QDesktopServices::openUrl(url); }));
    interfaceControls::install([] { continueInBackground(); }, [this] { requestTermination(); });
    if (startRuntime)
        startRuntime(store);
    if (Lifecycle* lifecycle = store.controller<Lifecycle>())
        lifecycle->start();
    if (QuickCapture* capture = store.controller<QuickCapture>())
        capture->start();
    RuntimeHostSession::publishCurrent(store, QStringLiteral("ready"));
}

void AppDelegate::showOffice()
{
    QWidget* window = officeWindow ? officeWindow() : nullptr;
    if (window) {
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        // The sheets are children of the window's content rather than of the window, and come back
        // with it; they go in front, or the window would come back blocked by a sheet behind it.
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal) {
                child->raise();
                child->activateWindow();
            }
        }
    } else if (reopenOffice) {
        reopenOffice();
    }
    if (store_)
        RuntimeHostSession::publishCurrent(*store_);
}

void AppDelegate::continueInBackground()
{
    AppDelegate* delegate = current();
    if (!delegate || !delegate->store_)
        return;
    // The capture panel goes out of sight with the rest but stays open, with its message and its
    // dictation, until the next opening replaces it.
    if (QuickCapture* capture = delegate->store_->existingController<QuickCapture>()) {
        if (auto* controller = dynamic_cast<CaptureController*>(capture); controller && controller->panel())
            controller->panel()->orderOut();
    }
    // Hidden, not closed: work, questions and schedules go on, and the tray icon stays.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !isTrayIconWindow(window))
            window->hide();
    }
    RuntimeHostSession::publishCurrent(*delegate->store_, QStringLiteral("background"));
}

QString AppDelegate::runtimeDescription()
{
    return interfaceControls::runtimeDescription();
}

bool AppDelegate::shouldQuitWhenWindowCloses() const
{
    if (quitPhase() != QuitDecisionController::Phase::idle || !store_)
        return false;
    const auto runInBackground = store_->state().preferences.value_or(OfficePreferences{}).runInBackground;
    return runInBackground ? !*runInBackground : false;
}

QuitDecisionController::Phase AppDelegate::quitPhase() const
{
    return quitDecision_ ? quitDecision_->phase() : QuitDecisionController::Phase::idle;
}

QuitDecisionController& AppDelegate::quitDecision()
{
    if (!quitDecision_) {
        QPointer<AppDelegate> self(this);
        auto present = [self](QuitDecisionController::Reply reply) {
            if (!self || !self->store_) {
                reply(true);
                return;
            }
            self->quitPanel_->show(
                *self->store_, [self] { if (self) self->showOffice(); }, [] { continueInBackground(); }, std::move(reply));
        };
        auto shutdown = [self]() -> QCoro::Task<void> {
            if (self)
                co_await self->finishQuit();
        };
        auto reply = [self](bool quit) {
            if (quit && self)
                Q_EMIT self->quitConfirmed();
        };
        quitDecision_ = new QuitDecisionController(present, shutdown, reply, this);
    }
    return *quitDecision_;
}

void AppDelegate::requestTermination()
{
    if (verifiedUpdateShutdownInProgress_)
        return;
    if (!store_ || verifiedUpdateShutdownComplete_) {
        Q_EMIT quitConfirmed();
        return;
    }
    quitDecision().request(false);
}

void AppDelegate::terminateWithoutAsking()
{
    if (verifiedUpdateShutdownInProgress_)
        return;
    if (!store_ || verifiedUpdateShutdownComplete_) {
        Q_EMIT quitConfirmed();
        return;
    }
    quitDecision().request(true);
    quitPanel_->dismiss();
}

void AppDelegate::commitData(QSessionManager& manager)
{
    SessionLogout logout(manager);
    answerLogout(logout);
}

void AppDelegate::answerLogout(LogoutRequest& logout)
{
    // A shutdown under way ends the office anyway: nothing to ask, nothing to hold up.
    if (quitPhase() == QuitDecisionController::Phase::shuttingDown)
        return;
    // Without leave to interact nobody may be asked (a checkpoint of the session, for one), and
    // quitting is never a side effect: the office keeps running.
    if (!logout.allowsInteraction())
        return;
    requestTermination();
    if (quitPhase() == QuitDecisionController::Phase::awaitingChoice)
        logout.cancel();
    else
        logout.release();
}

QCoro::Task<std::expected<void, LifecycleFailure>> AppDelegate::terminateForVerifiedUpdate()
{
    QPointer<AppDelegate> self(this);
    AppLifecycle* lifecycle = store_ ? lifecycle::controller(*store_) : nullptr;
    if (current() != this || !lifecycle || !lifecycle->updates().updateBusy() || !lifecycle->updates().preparedUpdate()
        || store_->hasActiveJobs() || accounts::hasLoginInProgress(*store_)
        || quitPhase() != QuitDecisionController::Phase::idle || verifiedUpdateShutdownInProgress_
        || verifiedUpdateShutdownComplete_)
        co_return std::unexpected(LifecycleFailure::invalid(cannotRestartForUpdate));
    verifiedUpdateShutdownInProgress_ = true;
    co_await finishQuit();
    if (!self)
        co_return {};
    self->verifiedUpdateShutdownComplete_ = true;
    self->verifiedUpdateShutdownInProgress_ = false;
    Q_EMIT self->quitConfirmed();
    co_return {};
}

QCoro::Task<void> AppDelegate::finishQuit()
{
    QPointer<OfficeStore> store = store_;
    if (!store)
        co_return;
    // Stopping changes the document many times in a row; it is written once, at the end.
    std::unique_ptr<OfficeStore::SaveHold> hold = store->holdSaves();
    if (stopRuntime)
        stopRuntime();
    // Controllers that were never created have nothing to stop.
    if (Lifecycle* lifecycle = store->existingController<Lifecycle>())
        lifecycle->stop();
    if (QuickCapture* capture = store->existingController<QuickCapture>())
        capture->stop();
    if (WhatsAppChannel* whatsApp = store->existingController<WhatsAppChannel>())
        whatsApp->suspend();
    runtime::stopForQuit(*store);
    const int interval = shutdownCheckIntervalMs;
    for (int check = 0; check < 100; ++check) {
        if (!store || !store->hasActiveJobs())
            break;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(interval);
        co_await timer;
    }
    // With the runs stopped, the clients of MCP servers and connections go too.
    if (store) {
        if (ExtensionCenter* extensions = store->existingController<ExtensionCenter>())
            extensions->shutdown();
    }
    // The quit ends with the document on disk: the window stays responsive while the last write
    // runs, and whatever was queued meanwhile is written before the app goes.
    const Completion<bool> written = hold->release();
    co_await written;
    if (store)
        store->flushPendingSave();
    if (RuntimeHostSession* session = RuntimeHostSession::current())
        session->stopServer();
}

} // namespace lnh
