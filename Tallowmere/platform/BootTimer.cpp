#include "platform/BootTimer.h"

#include <algorithm>
#include <cerrno>

#include <sys/timerfd.h>
#include <unistd.h>

namespace lnh {

void BootTimer::start(std::chrono::milliseconds span)
{
    stop();
    fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd_ >= 0) {
        // Zero would disarm the timer instead of firing it at once.
        const auto nanoseconds = std::max<std::chrono::nanoseconds::rep>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(span).count(), 1);
        itimerspec when{};
        when.it_value.tv_sec = time_t(nanoseconds / 1000000000);
        when.it_value.tv_nsec = long(nanoseconds % 1000000000);
        if (::timerfd_settime(fd_, 0, &when, nullptr) == 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
                quint64 expirations = 0;
                while (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
                }
                // A copy: the callback may end the timer's owner.
                const auto expired = expired_;
                stop();
                expired();
            });
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    fallback_ = std::make_unique<QTimer>();
    fallback_->setSingleShot(true);
    QObject::connect(fallback_.get(), &QTimer::timeout, [this] {
        const auto expired = expired_;
        stop();
        expired();
    });
    fallback_->start(span);
}

void BootTimer::stop()
{
    // Released rather than destroyed: stop() may run inside the notifier's or timer's own signal.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fallback_) {
        fallback_->stop();
        fallback_.release()->deleteLater(); // may be stopping from inside its own timeout
    }
}

} // namespace lnh
