#include "platform/BootTimer.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace lnh {

BootTimer::~BootTimer()
{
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
    if (fd_ < 0 && !fallback_) {
        fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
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

} // namespace lnh
