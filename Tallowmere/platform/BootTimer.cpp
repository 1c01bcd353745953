#include "platform/BootTimer.h"

#include "base/Async.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace lnh {

namespace {

ManualBootTimers* manualTimers = nullptr;

} // namespace

BootTimer::~BootTimer()
{
    if (ManualBootTimers* manual = ManualBootTimers::current())
        manual->disarm(this);
    // Released rather than destroyed: the owner may be dropping the timer from inside `expired`,
    // that is from inside the notifier's or timer's own signal.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (fallback_) {
        fallback_->stop();
        fallback_.release()->deleteLater();
    }
}

void BootTimer::start(std::chrono::milliseconds span)
{
    if (ManualBootTimers* manual = ManualBootTimers::current()) {
        stopClock();
        manual->arm(this, span);
        return;
    }
    if (fd_ < 0 && !fallback_) {
        fd_ = ::timerfd_create(clock_ == Clock::boot ? CLOCK_BOOTTIME : CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd_ >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            notifier_->setEnabled(false);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { fired(); });
        }
    }
    if (fd_ >= 0) {
        // Zero would disarm the timer instead of firing it at once.
        const auto nanoseconds = std::max<std::chrono::nanoseconds::rep>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(span).count(), 1);
        itimerspec when{};
        when.it_value.tv_sec = time_t(nanoseconds / 1000000000);
        when.it_value.tv_nsec = long(nanoseconds % 1000000000);
        // Setting the time also clears an expiry that came while the timer was stopped.
        if (::timerfd_settime(fd_, 0, &when, nullptr) == 0) {
            notifier_->setEnabled(true);
            return;
        }
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
        ::close(fd_);
        fd_ = -1;
    }
    if (!fallback_) {
        fallback_ = std::make_unique<QTimer>();
        fallback_->setSingleShot(true);
        QObject::connect(fallback_.get(), &QTimer::timeout, [this] {
            // A copy: the callback may end the timer's owner.
            const auto expired = expired_;
            expired();
        });
    }
    fallback_->start(span);
}

void BootTimer::stop()
{
    if (ManualBootTimers* manual = ManualBootTimers::current())
        manual->disarm(this);
    stopClock();
}

void BootTimer::stopClock()
{
    // The system timer may stay armed: with the notifier off its expiry goes unseen, and the next
    // start() resets it.
    if (notifier_)
        notifier_->setEnabled(false);
    if (fallback_)
        fallback_->stop();
}

void BootTimer::fired()
{
    quint64 expirations = 0;
    ssize_t n;
    do
        n = ::read(fd_, &expirations, sizeof expirations);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return; // nothing expired: the timer was set again meanwhile
    // A copy: the callback may end the timer's owner.
    const auto expired = expired_;
    stop();
    expired();
}

std::chrono::nanoseconds BootTimer::now()
{
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

QCoro::Task<> platform::bootSleep(std::chrono::milliseconds span)
{
    const Completion<> woken;
    BootTimer timer([woken] { woken.complete(); });
    timer.start(span);
    co_await woken;
}

ManualBootTimers::ManualBootTimers()
{
    // Checked in every build, not only where assertions are on: a second set would take the timers
    // from the first, and its end would leave the first's test on real clocks.
    if (manualTimers)
        qFatal("ManualBootTimers: one at a time");
    manualTimers = this;
}

ManualBootTimers::~ManualBootTimers()
{
    manualTimers = nullptr;
}

ManualBootTimers* ManualBootTimers::current()
{
    return manualTimers;
}

QList<std::chrono::milliseconds> ManualBootTimers::armed() const
{
    QList<std::chrono::milliseconds> spans;
    for (const Entry& entry : armed_)
        spans.append(entry.span);
    return spans;
}

int ManualBootTimers::fire(std::optional<std::chrono::milliseconds> span)
{
    // Chosen first: a callback may stop, drop or arm timers, and a timer it arms again has a new
    // serial, so each firing is of an arming that was there at the call.
    QList<quint64> chosen;
    for (const Entry& entry : armed_) {
        if (!span || entry.span == *span)
            chosen.append(entry.serial);
    }
    int fired = 0;
    for (const quint64 serial : chosen) {
        const auto found =
            std::find_if(armed_.begin(), armed_.end(), [serial](const Entry& entry) { return entry.serial == serial; });
        if (found == armed_.end())
            continue;
        BootTimer* const timer = found->timer;
        armed_.erase(found);
        // A copy: the callback may end the timer's owner.
        const auto expired = timer->expired_;
        expired();
        ++fired;
    }
    return fired;
}

void ManualBootTimers::arm(BootTimer* timer, std::chrono::milliseconds span)
{
    disarm(timer);
    armed_.append(Entry{timer, span, nextSerial_++});
}

void ManualBootTimers::disarm(const BootTimer* timer)
{
    armed_.removeIf([timer](const Entry& entry) { return entry.timer == timer; });
}

} // namespace lnh
