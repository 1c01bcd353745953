#include "runtime/OfficeRuntime.h"

#include "accounts/Providers.h"
#include "automations/AutomationStore.h"
#include "automations/EventRuleStore.h"
#include "automations/MorningWake.h"
#include "cloud/CloudOffice.h"
#include "extensions/ExtensionRequests.h"
#include "model/Date.h"
#include "platform/BootTimer.h"
#include "platform/SystemPower.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/RuntimeStatus.h"
#include "runtime/SleepWakeQuit.h"
#include "store/OfficeStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace lnh {

namespace {

// Runs one messaging step; the store's handle marks it as running until it ends, however it ends,
// so that a failed step never keeps the channel from stepping again.
QCoro::Task<> runMessagingStep(QPointer<OfficeStore> store, std::function<QCoro::Task<void>()> step)
{
    try {
        co_await step();
    } catch (...) {
        // The channel reports its own failures; the tick only keeps the step single.
    }
    if (store)
        runtime::liveRuns(*store).messagingTick.reset();
}

void startMessagingStep(OfficeStore& store)
{
    if (runtime::liveRuns(store).messagingTick || !runtime::runServices(store).messagingStep)
        return;
    // Set before the step starts, so that the step finds its own handle in the store.
    runtime::liveRuns(store).messagingTick = CancellationToken();
    runMessagingStep(QPointer<OfficeStore>(&store), runtime::runServices(store).messagingStep);
}

} // namespace

void runtime::runtimeTick(OfficeStore& store, bool refreshAccounts, Date now)
{
    if (store.runtimeSleeping() || store.quitting)
        return;
    store.retryFailedSave();
    runtime::status(store).date.set(now);
    accounts::refreshUsage(store, false, now);
    const RunServices& services = runServices(store);
    if (services.tickTessik)
        services.tickTessik(now);
    automations::dispatchAutomations(store, now);
    automations::dispatchEventAutomations(store, now);
    // After the automations, so that the jobs they created are admitted in this same tick.
    store.schedule();
    if (store.hooks.checkRemoteResults)
        store.hooks.checkRemoteResults(now);
    if (refreshAccounts && services.checkCloudDelegations)
        services.checkCloudDelegations();
    startMessagingStep(store);
}

OfficeRuntime::OfficeRuntime(OfficeStore* store, SystemPower* power, QObject* parent)
    : QObject(parent),
      store_(store),
      power_(power),
      timer_(std::make_unique<BootTimer>([this] { tick(); })),
      wakeTimer_(std::make_unique<BootTimer>([this] {
          if (store_)
              runtime::resumeAfterSystemWake(*store_);
      }))
{
    // The runtime's services and the store's scheduling pass are in place before anything runs.
    if (store_)
        runtime::installRuntime(*store_);
}

OfficeRuntime::~OfficeRuntime()
{
    stop();
}

void OfficeRuntime::start()
{
    if (started_)
        return;
    started_ = true;

    if (power_) {
        observers_.append(connect(power_, &SystemPower::willSleep, this, [this] {
            // A wake that has not resumed the office yet must not resume it while the machine
            // goes to sleep again; the next wake starts its own wait.
            wakeTimer_->stop();
            if (store_)
                runtime::prepareForSystemSleep(*store_);
        }));
        observers_.append(connect(power_, &SystemPower::didWake, this, [this] { wake(); }));
    }
    // The core does not link the GUI module: the activation signal is joined by name, and only
    // where the application object has it.
    disconnect(activationObserver_);
    activationObserver_ = {};
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->inherits("QGuiApplication")) {
        activationObserver_ = connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                                      SLOT(applicationStateChanged(Qt::ApplicationState)));
    }

    if (OfficeStore* store = store_) {
        if (!store->hooks.refreshProviders)
            store->hooks.refreshProviders = [store] { accounts::refreshProviders(*store); };
        store->hooks.refreshProviders();
        extensions::resumeExtensionRequests(*store, true);
        store->schedule();
        if (MorningWakeController* morning = store->controller<MorningWakeController>())
            morning->refresh();
        if (CloudOffice* cloud = store->controller<CloudOffice>())
            cloud->start();
    }

    ticks_ = 0;
    timer_->start(std::chrono::milliseconds(0));
}

void OfficeRuntime::stop()
{
    // The team server's loop goes first, so that nothing it reads lands in an office that stops.
    if (OfficeStore* store = store_) {
        if (CloudOffice* cloud = store->existingController<CloudOffice>())
            cloud->stop();
    }
    if (OfficeStore* store = store_; store && runtime::liveRuns(*store).cloudSync) {
        const CancellationToken sync = *runtime::liveRuns(*store).cloudSync;
        runtime::liveRuns(*store).cloudSync.reset();
        sync.cancel();
    }
    timer_->stop();
    started_ = false;
    for (const QMetaObject::Connection& observer : std::as_const(observers_))
        disconnect(observer);
    observers_.clear();
    disconnect(activationObserver_);
    activationObserver_ = {};
}

void OfficeRuntime::tick()
{
    if (!started_)
        return;
    if (OfficeStore* store = store_) {
        runtime::runtimeTick(*store, runtime::refreshesAccounts(ticks_), Date::now());
        Q_EMIT ticked();
    }
    ++ticks_;
    // Measured from the end of this tick's work; a deadline that passes while the machine sleeps
    // ends the wait as soon as it wakes.
    if (started_)
        timer_->start(interval);
}

void OfficeRuntime::wake()
{
    // The morning wake judges its hold by the moment of the wake, before the office resumes.
    if (store_) {
        if (MorningWakeController* morning = store_->controller<MorningWakeController>())
            morning->handleSystemWake(Date::now().toDateTime());
    }
    // A second wake during the wait starts the wait again.
    wakeTimer_->start(wakeDelay);
}

void OfficeRuntime::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive && store_)
        accounts::refreshUsage(*store_, true, Date::now());
}

} // namespace lnh
