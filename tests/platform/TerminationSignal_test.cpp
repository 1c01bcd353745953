#include "platform/TerminationSignal.h"
#include "support/EventLoop.h"

#include <csignal>

#include <gtest/gtest.h>

namespace lnh {

TEST(TerminationSignal, ATerminationRequestArrivesOnTheMainThread)
{
    TerminationSignal termination;
    int requests = 0;
    QObject::connect(&termination, &TerminationSignal::requested, [&] { ++requests; });
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return requests == 1; }));
    ::raise(SIGINT);
    ASSERT_TRUE(test::waitUntil([&] { return requests == 2; }));
}

} // namespace lnh
