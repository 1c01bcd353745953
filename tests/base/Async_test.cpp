#include "base/Async.h"

#include "support/Tasks.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace lnh {
namespace {

using test::begin;
using test::waitFor;

template <class T>
QCoro::Task<T> awaited(Completion<T> completion)
{
    co_return co_await completion;
}

// The thread a coroutine is on once `completion` has been settled.
QCoro::Task<QThread*> threadAfter(Completion<> completion)
{
    co_await completion;
    co_return QThread::currentThread();
}

QCoro::Task<QThread*> threadAfterMainThread()
{
    co_await MainThread{};
    co_return QThread::currentThread();
}

QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

TEST(Completion, EveryWaiterGetsTheFirstResultFromTheEventLoop)
{
    const Completion<QString> completion;
    const auto first = begin(awaited(completion));
    const auto second = begin(awaited(completion));

    EXPECT_FALSE(completion.isDone());
    EXPECT_TRUE(completion.complete(QStringLiteral("first")));
    EXPECT_TRUE(completion.isDone());
    EXPECT_FALSE(completion.complete(QStringLiteral("second")));
    EXPECT_FALSE(completion.fail(std::runtime_error("late")));
    EXPECT_FALSE(first->done) << "resumed inside complete()";

    // One that comes after the result still continues from the event loop.
    const auto late = begin(awaited(completion));
    EXPECT_FALSE(late->done);

    ASSERT_TRUE(waitFor(first) && waitFor(second) && waitFor(late));
    for (const auto& result : {first, second, late})
        EXPECT_EQ(result->value, QStringLiteral("first"));
}

TEST(Completion, AFailureIsThrownToEveryWaiter)
{
    const Completion<> completion;
    const auto first = begin(awaited(completion));
    // Copies share the one slot.
    const Completion<> copy = completion;
    EXPECT_TRUE(copy.fail(std::runtime_error("broken")));
    EXPECT_FALSE(completion.complete());
    const auto late = begin(awaited(completion));

    ASSERT_TRUE(waitFor(first) && waitFor(late));
    for (const auto& result : {first, late}) {
        EXPECT_FALSE(result->value);
        const auto failure = result->thrown<std::runtime_error>();
        ASSERT_TRUE(failure);
        EXPECT_STREQ(failure->what(), "broken");
    }
}

TEST(Completion, ACompletionFromAnotherThreadResumesOnTheMainThread)
{
    const Completion<> completion;
    const auto resumed = begin(threadAfter(completion));
    bool settled = false;
    std::thread([&] { settled = completion.complete(); }).join();
    EXPECT_TRUE(settled);
    ASSERT_TRUE(waitFor(resumed));
    EXPECT_EQ(resumed->value, mainThread());
}

TEST(MainThread, ContinuesAtOnceOnTheMainThreadAndFromItsLoopElsewhere)
{
    const auto here = begin(threadAfterMainThread());
    EXPECT_TRUE(here->done);
    EXPECT_EQ(here->value, mainThread());

    std::shared_ptr<test::TaskResult<QThread*>> elsewhere;
    std::thread([&] { elsewhere = begin(threadAfterMainThread()); }).join();
    ASSERT_TRUE(waitFor(elsewhere));
    EXPECT_EQ(elsewhere->value, mainThread());
}

} // namespace
} // namespace lnh
