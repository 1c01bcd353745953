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
    // Awake, the delay lock is what will give the app its time at the next sleep: keep it.
    if (!sleeping_)
        return;
    prepared_ = true;
    delayLock_.release();
}

void LogindSystemPower::setKeepAwake(bool wanted)
{
    keepAwake_ = wanted;
    if (!wanted)
        idleLock_.release();
    else if (!idleLock_.held() && !idleRequested_)
        request(Lock::idleBlock);
    // A request still on its way is settled against keepAwake_ when its answer comes.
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
    if (!delayLock_.held() && !delayRequested_)
        request(Lock::sleepDelay);
    Q_EMIT didWake();
}

void LogindSystemPower::request(Lock lock)
{
    const bool delay = lock == Lock::sleepDelay;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    call << (delay ? QStringLiteral("sleep") : QStringLiteral("idle")) << who
         << (delay ? QStringLiteral("Lanternhall stops its agents and saves its work before the computer sleeps")
                   : QStringLiteral("Lanternhall is running agent tasks"))
         << (delay ? QStringLiteral("delay") : QStringLiteral("block"));
    (delay ? delayRequested_ : idleRequested_) = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, lock](QDBusPendingCallWatcher* finished) { received(lock, finished); });
}

void LogindSystemPower::received(Lock lock, QDBusPendingCallWatcher* call)
{
    const bool delay = lock == Lock::sleepDelay;
    (delay ? delayRequested_ : idleRequested_) = false;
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
        delayLock_ = std::move(taken);
    } else {
        // The wish may have been withdrawn while the request was on its way.
        if (!keepAwake_)
            return;
        idleLock_ = std::move(taken);
    }
}

} // namespace lnh
