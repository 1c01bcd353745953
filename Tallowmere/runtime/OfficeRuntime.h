#pragma once

// Keeps the office working while the app runs, with or without its window: a tick every five
// seconds, and the system's sleep, wake and app activation.

#include "model/Date.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace lnh {

class BootTimer;
class OfficeStore;
class SystemPower;

namespace runtime {

// One beat of the runtime: retries a failed save, takes `now` as the runtime date, then usage,
// remote offices, automations, a scheduling pass, remote results, cloud assignments (only with
// `refreshAccounts`) and one messaging step unless one still runs. Nothing at all while the
// office sleeps or the app quits.
void runtimeTick(OfficeStore& store, bool refreshAccounts, Date now);

// Whether the loop's tick with this number (the first is 0) also refreshes accounts: the first,
// then every twelfth, about once a minute.
constexpr bool refreshesAccounts(qint64 tick)
{
    return tick % 12 == 0;
}

} // namespace runtime

class OfficeRuntime : public QObject {
    Q_OBJECT

public:
    // Both are held weakly; without a system power source the runtime sees no sleep or wake.
    OfficeRuntime(OfficeStore* store, SystemPower* power, QObject* parent = nullptr);
    ~OfficeRuntime() override;
    OfficeRuntime(const OfficeRuntime&) = delete;
    OfficeRuntime& operator=(const OfficeRuntime&) = delete;

    // Starts once: observers, the providers hook and check, extension requests, a first
    // scheduling pass, the team server's refresh loop, and the loop, whose first tick follows at
    // once on the event loop.
    void start();
    // Ends the team server's refresh loop first, then the loop and the cloud sync, and removes
    // every observer; no tick runs after it returns.
    void stop();
    bool started() const { return started_; }

    // The interval between the end of one tick and the next, on the boot-time clock.
    static constexpr std::chrono::seconds interval{5};
    // The wait after a wake before the office resumes.
    static constexpr std::chrono::seconds wakeDelay{2};

Q_SIGNALS:
    // After each tick's work, for whoever shows the office's state outside the process.
    void ticked();

private Q_SLOTS:
    void applicationStateChanged(Qt::ApplicationState state);

private:
    void tick();
    void wake();

    QPointer<OfficeStore> store_;
    QPointer<SystemPower> power_;
    bool started_ = false;
    qint64 ticks_ = 0;
    std::unique_ptr<BootTimer> timer_;
    std::unique_ptr<BootTimer> wakeTimer_;
    QList<QMetaObject::Connection> observers_;
    QMetaObject::Connection activationObserver_;
};

} // namespace lnh
