#include "platform/LogindSystemPower.h"

#include "platform/Logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace lnh {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString who = QStringLiteral("Lanternhall");

} // namespace

InhibitorLock::InhibitorLock(InhibitorLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InhibitorLock& InhibitorLock::operator=(InhibitorLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void InhibitorLock::release()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

LogindSystemPower::LogindSystemPower(QDBusConnection bus, QObject* parent) : SystemPower(parent), bus_(std::move(bus))
{
    if (!bus_.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool))))
        qCWarning(lcPlatform, "Could not listen for sleep notices from the login manager: %s", qUtf8Printable(bus_.lastError().message()));
    request(Lock::sleepDelay);
}

// The locks close with their members; pending calls go with the child watchers, and a lock that
// arrives in a reply nobody reads closes with the reply.
LogindSystemPower::~LogindSystemPower() = default;

void LogindSystemPower::sleepPrepared()
{
    // Awake, the delay lock is what will give the app time at the next sleep: keep it.
    if (!sleeping_)
        return;
    prepared_ = true;
    locks_[int(Lock::sleepDelay)].release();
}

LogindSystemPower::Lock LogindSystemPower::idleLock(AwakeHold hold)
{
    return hold == AwakeHold::morningAssignments ? Lock::morningAssignmentsIdle : Lock::agentTasksIdle;
}

void LogindSystemPower::setKeepAwake(AwakeHold hold, bool wanted)
{
    const int index = int(idleLock(hold));
    wanted_[index] = wanted;
    if (!wanted)
        locks_[index].release();
    else if (!locks_[index].held() && !requested_[index])
        request(idleLock(hold));
    // A request still on its way is settled against wanted_ when its answer comes.
}

void LogindSystemPower::onPrepareForSleep(bool start)
{
    if (start) {
        sleeping_ = true;
        prepared_ = false;
        Q_EMIT willSleep();
        return;
    }
    sleeping_ = false;
    prepared_ = false;
    // A lock the app did not release in time (the login manager stopped waiting) still holds.
    const int delay = int(Lock::sleepDelay);
    if (!locks_[delay].held() && !requested_[delay])
        request(Lock::sleepDelay);
    Q_EMIT didWake();
}

void LogindSystemPower::request(Lock lock)
{
    // The reason is what the desktop shows for the lock, so each says what it is for.
    QString what = QStringLiteral("idle");
    QString why;
    QString mode = QStringLiteral("block");
    switch (lock) {
    case Lock::sleepDelay:
        what = QStringLiteral("sleep");
        why = QStringLiteral("Lanternhall stops its agents and saves its work before the computer sleeps");
        mode = QStringLiteral("delay");
        break;
    case Lock::agentTasksIdle:
        why = QStringLiteral("Lanternhall is running agent tasks");
        break;
    case Lock::morningAssignmentsIdle:
        why = QStringLiteral("Lanternhall is waiting for morning assignments");
        break;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    call << what << who << why << mode;
    requested_[int(lock)] = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, lock](QDBusPendingCallWatcher* finished) { received(lock, finished); });
}

void LogindSystemPower::received(Lock lock, QDBusPendingCallWatcher* call)
{
    const bool delay = lock == Lock::sleepDelay;
    requested_[int(lock)] = false;
    InhibitorLock taken;
    {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (reply.isError()) {
            qCWarning(lcPlatform, "The login manager refused the %s lock: %s", delay ? "sleep delay" : "idle sleep",
                     qUtf8Printable(reply.error().message()));
        } else if (const int fd = reply.value().fileDescriptor(); fd >= 0) {
            // Our own descriptor: the reply's copy closes with the reply, ours when we release.
            taken = InhibitorLock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        }
    }
    call->deleteLater();
    if (!taken.held())
        return;
    if (delay) {
        // Taken after the app was ready for this sleep, it would only hold the sleep up.
        if (sleeping_ && prepared_)
            return;
    } else if (!wanted_[int(lock)]) {
        // The wish may have been withdrawn while the request was on its way.
        return;
    }
    locks_[int(lock)] = std::move(taken);
}

} // namespace lnh
