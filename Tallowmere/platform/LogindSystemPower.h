#pragma once

#include "platform/SystemPower.h"

#include <QDBusConnection>

class QDBusPendingCallWatcher;

namespace lnh {

// A lock handed out by the login manager: a file descriptor that holds the lock until it is closed.
class InhibitorLock {
public:
    InhibitorLock() = default;
    explicit InhibitorLock(int fd) : fd_(fd) {}
    InhibitorLock(InhibitorLock&& other) noexcept;
    InhibitorLock& operator=(InhibitorLock&& other) noexcept;
    InhibitorLock(const InhibitorLock&) = delete;
    InhibitorLock& operator=(const InhibitorLock&) = delete;
    ~InhibitorLock() { release(); }

    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// systemd-logind: PrepareForSleep tells of sleep and wake; a "delay" sleep inhibitor, held while
// awake, gives the app time to save before the machine sleeps; a "block" idle inhibitor keeps the
// machine awake. Every call to the login manager is asynchronous, so nothing here waits on it.
class LogindSystemPower final : public SystemPower {
    Q_OBJECT

public:
    explicit LogindSystemPower(QDBusConnection bus, QObject* parent = nullptr);
    ~LogindSystemPower() override;

    using SystemPower::setKeepAwake;
    void sleepPrepared() override;
    void setKeepAwake(AwakeHold hold, bool wanted) override;

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    // The sleep delay, then one idle block per holder, in the order of AwakeHold.
    enum class Lock { sleepDelay, agentTasksIdle, morningAssignmentsIdle };
    static constexpr int lockCount = 3;
    static Lock idleLock(AwakeHold hold);
    void request(Lock lock);
    void received(Lock lock, QDBusPendingCallWatcher* call);

    QDBusConnection bus_;
    InhibitorLock locks_[lockCount];
    bool requested_[lockCount] = {};
    // What each idle holder wants now; the delay's entry is unused.
    bool wanted_[lockCount] = {};
    // Between PrepareForSleep(true) and PrepareForSleep(false).
    bool sleeping_ = false;
    // The app said it is ready for this sleep.
    bool prepared_ = false;
};

} // namespace lnh
