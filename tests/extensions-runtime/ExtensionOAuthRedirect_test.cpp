#include "extensions-runtime/ExtensionOAuthRedirect.h"
#include "extensions-runtime/SignInBrowser.h"
#include "platform/BootTimer.h"
#include "platform/LoopbackListener.h"
#include "support/OtherAccount.h"
#include "support/Tasks.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace lnh::extension_oauth_redirect_test {

using namespace Qt::StringLiterals;
using platform::LoopbackListener;

QUrl callbackWith(const extensions::ExtensionOAuthRedirect& redirect, const QString& query)
{
    QUrl url = redirect.address();
    url.setQuery(query);
    return url;
}

// The code the listener took, once it has taken one.
QString returnedCode(const extensions::ExtensionOAuthRedirect& redirect)
{
    if (!redirect.callback.isDone())
        return {};
    const auto taken = test::finish([](Completion<extensions::OAuthCallback> callback) -> QCoro::Task<extensions::OAuthCallback> {
        co_return co_await callback;
    }(redirect.callback));
    return taken.value ? taken.value->code : QString();
}

qsizetype openDescriptors()
{
    return QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

// Another account that watched the sign-in start returns to the listener with a code of its own
// account's: the owner would be signed in as someone else.
TEST(ExtensionOAuthRedirect, AnotherAccountsReturnIsRefusedAndTheOwnersStillCompletes)
{
    if (const QString problem = test::otherAccountProblem(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    extensions::ExtensionOAuthRedirect redirect("state-1");
    ASSERT_EQ(redirect.listen(0), std::nullopt);

    const test::OtherAccountVisit stranger = test::visitAsOtherAccount(callbackWith(redirect, u"state=state-1&code=theirs"_s));
    EXPECT_EQ(stranger.status, 403);
    EXPECT_TRUE(stranger.body.contains("another account on this computer")) << stranger.body.toStdString();
    EXPECT_FALSE(redirect.callback.isDone());

    const test::PageVisit owner = test::visitPage(callbackWith(redirect, u"state=state-1&code=mine"_s));
    EXPECT_EQ(owner.status, 200);
    EXPECT_EQ(returnedCode(redirect), u"mine"_s);
}

// Idle connections each hold a descriptor of the whole office; 2,000 of them once left none for
// the owner's documents or for the browser's return.
TEST(ExtensionOAuthRedirect, IdleConnectionsAreCappedAndDroppedSoTheReturnStillArrives)
{
    constexpr int idleConnections = 2000;
    ManualBootTimers timers;
    extensions::ExtensionOAuthRedirect redirect("state-1");
    ASSERT_EQ(redirect.listen(0), std::nullopt);

    // The idle clients are another process, so that only the listener's descriptors count here.
    // It reports how many of its connections the listener still holds once it has closed the
    // rest (or once the generous wait is over).
    QProcess idle;
    idle.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    idle.start(u"/usr/bin/python3"_s, {u"-c"_s, uR"(
import select, socket, sys, time
port, count, held = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
clients = [socket.create_connection(('127.0.0.1', port)) for _ in range(count)]
poll = select.poll()
for client in clients:
    poll.register(client, select.POLLIN)
open_ = {client.fileno(): client for client in clients}
limit = time.monotonic() + 60
while len(open_) > held and time.monotonic() < limit:
    for fd, _ in poll.poll(200):
        try:
            ended = open_[fd].recv(1) == b''
        except OSError:
            ended = True
        if ended:
            del open_[fd]
            poll.unregister(fd)
print(len(open_), flush=True)
sys.stdin.read()
)"_s, QString::number(redirect.address().port()), QString::number(idleConnections),
                                           QString::number(LoopbackListener::connectionLimit)});
    ASSERT_TRUE(idle.waitForStarted());
    const qsizetype before = openDescriptors();
    ASSERT_TRUE(test::waitUntil([&] { return idle.canReadLine(); }, 2 * test::kGenerousWaitMs));
    EXPECT_LE(idle.readLine().trimmed().toInt(), LoopbackListener::connectionLimit);
    // Each held connection has its socket and its deadline.
    EXPECT_LE(openDescriptors() - before, 3 * LoopbackListener::connectionLimit);

    // Those held have not sent a request by the deadline and are dropped; the owner's browser
    // then gets through.
    EXPECT_EQ(timers.fire(LoopbackListener::requestDeadline), LoopbackListener::connectionLimit);
    const test::PageVisit owner = test::visitPage(callbackWith(redirect, u"state=state-1&code=mine"_s));
    EXPECT_EQ(owner.status, 200);
    EXPECT_EQ(returnedCode(redirect), u"mine"_s);
    idle.closeWriteChannel();
    idle.waitForFinished();
}

} // namespace lnh::extension_oauth_redirect_test
