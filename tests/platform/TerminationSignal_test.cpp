#include "platform/TerminationSignal.h"
#include "support/EventLoop.h"

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

namespace lnh {

TEST(TerminationSignal, ATerminationRequestArrivesOnTheMainThread)
{
    TerminationSignal termination;
    int requests = 0;
    QObject::connect(&termination, &TerminationSignal::requested, [&] { ++requests; });
    // A service manager, an interrupt key in the terminal, a closed terminal.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        const int before = requests;
        ::raise(number);
        ASSERT_TRUE(test::waitUntil([&] { return requests == before + 1; })) << ::strsignal(number);
    }
}

} // namespace lnh
