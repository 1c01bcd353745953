#pragma once

// A one-shot event that one coroutine awaits on the main thread. The waiter is resumed from the
// event loop, never from inside complete(): whoever completes (a close() walking its own maps, a
// cancellation callback on another thread) must not have a coroutine run in the middle of it.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>

namespace lnh {

class Completion : public std::enable_shared_from_this<Completion> {
public:
    bool isDone() const { return done_; }

    void complete()
    {
        if (done_)
            return;
        done_ = true;
        if (!waiter_)
            return;
        const std::coroutine_handle<> waiter = std::exchange(waiter_, {});
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<Completion> completion;
        bool await_ready() const noexcept { return completion->done_; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { completion->waiter_ = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{shared_from_this()}; }

private:
    bool done_ = false;
    std::coroutine_handle<> waiter_;
};

} // namespace lnh
