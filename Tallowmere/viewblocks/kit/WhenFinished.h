#pragma once

// Work that a view starts at the owner's click and whose end it shows: a save, a send.

#include <QCoro/QCoroTask>
#include <QPointer>

#include <type_traits>
#include <utility>

namespace lnh {

// Awaits `work` (a task, or anything else a coroutine awaits) and hands what it ended with to
// `finished(view, result)` on the main thread, or `finished(view)` when it ends with nothing. A
// view that went meanwhile hears nothing: the work itself goes on to its end without it.
template <class View, class Work, class Finished>
void whenFinished(View* view, Work work, Finished finished)
{
    using Result = decltype(std::declval<Work>().operator co_await().await_resume());
    [](QPointer<View> view, Work work, Finished finished) -> QCoro::Task<> {
        if constexpr (std::is_void_v<Result>) {
            co_await std::move(work);
            if (view)
                finished(*view);
        } else {
            auto result = co_await std::move(work);
            if (view)
                finished(*view, std::move(result));
        }
    }(view, std::move(work), std::move(finished));
}

} // namespace lnh
