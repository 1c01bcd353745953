#pragma once

// Keeps the office working while the app runs, with or without its window: a tick every five
// seconds, and the system's sleep, wake and app activation.

#include "model/Date.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace lnh {

class BootTimer;
class OfficeStore;
class SystemPower;

// One beat of the runtime. Nothing while the office sleeps or the app quits.
void runtimeTick(OfficeStore& store, bool refreshAccounts, Date now);

class OfficeRuntime {
public:
    OfficeRuntime(OfficeStore* store, SystemPower* power);
    ~OfficeRuntime();
    OfficeRuntime(const OfficeRuntime&) = delete;
    OfficeRuntime& operator=(const OfficeRuntime&) = delete;

    // Starts once: observers, dependent services, a first scheduling pass and the loop.
    void start();
    // Ends the loop and removes every observer; no tick runs after it returns.
    void stop();
    bool started() const { return started_; }

    // The interval between the end of one tick and the next, on the boot-time clock.
    static constexpr std::chrono::seconds interval{5};
    // The wait after a wake before the office resumes.
    static constexpr std::chrono::seconds wakeDelay{2};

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
