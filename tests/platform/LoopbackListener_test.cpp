#include "platform/BootTimer.h"
#include "platform/LoopbackListener.h"
#include "extensions-runtime/SignInBrowser.h"
#include "support/FailingTakes.h"
#include "support/OtherAccount.h"
#include "support/Tasks.h"
#include "tools/BrokerTestSupport.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cerrno>

namespace lnh::loopback_listener_test {

using namespace Qt::StringLiterals;
using platform::LoopbackAnswer;
using platform::LoopbackListener;
using platform::LoopbackRequest;

// A listener that answers every request of the owner's with one page, and counts them.
struct Served {
    int requests = 0;
    LoopbackListener listener{[this](const LoopbackRequest&) {
        ++requests;
        return LoopbackAnswer{200, LoopbackListener::page("Served."), {}};
    }};

    QUrl address() const { return QUrl(u"http://127.0.0.1:"_s + QString::number(listener.port()) + u"/page"_s); }
};

// Another account holds connections open and opens each again the moment it is closed. Before,
// they took the owner's places, and the owner's browser was turned away at every try.
TEST(LoopbackListener, AnotherAccountsConnectionsAreClosedAsTheyComeAndTheOwnerIsServed)
{
    if (const QString problem = test::otherAccountPythonProblem(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    // No connection's time limit ends meanwhile: only its account decides.
    ManualBootTimers timers;
    Served served;
    ASSERT_TRUE(served.listener.listen(0));
    test::OtherAccountConnections stranger;
    ASSERT_TRUE(stranger.hold(served.listener.port(), 20));

    for (int visit = 1; visit <= 5; ++visit) {
        SCOPED_TRACE(visit);
        EXPECT_EQ(test::visitPage(served.address()).status, 200);
    }
    EXPECT_EQ(served.requests, 5);
    // Each of the stranger's connections got the refusal page and was closed without a limit
    // running out.
    ASSERT_TRUE(test::waitUntil([&] { return stranger.closed().size() >= 20; }, test::kGenerousWaitMs));
    for (const QByteArray& line : stranger.closed())
        EXPECT_EQ(line, "HTTP/1.1 403 Forbidden");
}

std::expected<uid_t, int> accountCannotBeTold(const platform::LoopbackEnds&)
{
    return std::unexpected(EMFILE);
}

// When the kernel cannot be asked (the process out of descriptors, say), the connection is not
// the owner's: another account would otherwise receive what only the owner may.
TEST(LoopbackListener, AConnectionWhoseAccountCannotBeToldIsRefused)
{
    platform::loopbackPeerLookup = &accountCannotBeTold;
    const auto restore = qScopeGuard([] { platform::loopbackPeerLookup = &platform::loopbackPeerUser; });
    Served served;
    ASSERT_TRUE(served.listener.listen(0));
    const test::PageVisit visit = test::visitPage(served.address());
    EXPECT_EQ(visit.status, 403);
    EXPECT_TRUE(visit.body.contains("could not tell which account")) << visit.body.toStdString();
    EXPECT_EQ(served.requests, 0);
}

// A take that fails once the process has no descriptor left used to stop the listener for good;
// it rests for a moment instead, and the owner's connection, waiting meanwhile, is then served.
TEST(LoopbackListener, AFailedTakePausesTheListenerAndItTakesTheWaitingConnectionAfterwards)
{
    ManualBootTimers timers;
    test::FailingTakes::failNext(1);
    LoopbackListener::acceptConnection = &test::FailingTakes::take;
    const auto restore = qScopeGuard([] { LoopbackListener::acceptConnection = ::accept4; });
    Served served;
    ASSERT_TRUE(served.listener.listen(0));
    const auto owner = test::connectTo(served.listener.port());
    owner->write("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const bool failed = test::waitUntil([] { return test::FailingTakes::tried == 1; }, test::kGenerousWaitMs);
    const QList<std::chrono::milliseconds> armed = timers.armed();
    const int resumed = timers.fire(LoopbackListener::acceptPause);
    const test::RawAnswer answer = test::collect(*owner, test::kGenerousWaitMs);
    ASSERT_TRUE(failed);
    EXPECT_EQ(armed, QList{LoopbackListener::acceptPause});
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(answer.status(), 200);
    EXPECT_EQ(served.requests, 1);
}

} // namespace lnh::loopback_listener_test
