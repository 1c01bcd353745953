#include "platform/LoopbackPeer.h"
#include "support/EventLoop.h"
#include "support/OtherAccount.h"
#include "support/Tasks.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <iostream>

#include <unistd.h>

namespace lnh::loopback_peer_test {

using platform::LoopbackEnds;
using platform::LoopbackPeer;

// The ends of a connection that a listener of this process has taken.
LoopbackEnds endsOf(const QTcpSocket& accepted)
{
    LoopbackEnds ends;
    socklen_t length = sizeof ends.local;
    EXPECT_EQ(::getsockname(int(accepted.socketDescriptor()), reinterpret_cast<sockaddr*>(&ends.local), &length), 0);
    length = sizeof ends.peer;
    EXPECT_EQ(::getpeername(int(accepted.socketDescriptor()), reinterpret_cast<sockaddr*>(&ends.peer), &length), 0);
    return ends;
}

QTcpSocket* nextConnection(QTcpServer& server)
{
    test::waitUntil([&] { return server.hasPendingConnections(); }, test::kGenerousWaitMs);
    return server.nextPendingConnection();
}

// The kernel names the account of the process at the other end, whichever of the two families
// the connection uses, and no account once that process has let go of its socket: the kernel
// lists such a socket as root's, which would be the owner's where the office runs as root.
TEST(LoopbackPeer, TheKernelNamesTheAccountThatHoldsTheOtherEnd)
{
    const std::expected<uid_t, int> owner = ::geteuid();
    const std::expected<uid_t, int> none = std::unexpected(ENOENT);
    struct Case {
        const char* name;
        QHostAddress listener;
        bool closedFirst;
        const std::expected<uid_t, int>& user;
    };
    const Case cases[] = {
        {"an IPv4 connection", QHostAddress(QHostAddress::LocalHost), false, owner},
        {"an IPv6 connection", QHostAddress(QHostAddress::LocalHostIPv6), false, owner},
        {"a connection whose client has closed its socket", QHostAddress(QHostAddress::LocalHost), true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        if (!server.listen(c.listener) && c.listener.protocol() == QAbstractSocket::IPv6Protocol) {
            std::cout << "Not tested without an IPv6 loopback address: " << c.name << '\n';
            continue;
        }
        ASSERT_TRUE(server.isListening());
        QTcpSocket client;
        client.connectToHost(c.listener, server.serverPort());
        QTcpSocket* accepted = nextConnection(server);
        ASSERT_NE(accepted, nullptr);
        const LoopbackEnds ends = endsOf(*accepted);
        if (c.closedFirst)
            client.close();
        EXPECT_EQ(platform::loopbackPeerUser(ends), c.user);
        const std::expected<LoopbackPeer, int> peer = platform::loopbackPeerOf(ends);
        EXPECT_EQ(peer.has_value(), c.user.has_value());
        if (peer) {
            EXPECT_EQ(*peer, LoopbackPeer::owner);
        }
    }
}

TEST(LoopbackPeer, AnotherAccountsConnectionIsTheirsWhicheverSocketItComesFrom)
{
    if (const QString problem = test::otherAccountPythonProblem(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "from an IPv6 socket to the mapped IPv4 address" : "from an IPv4 socket");
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        test::OtherAccountConnections stranger;
        ASSERT_TRUE(stranger.hold(server.serverPort(), 1, ipv6));
        QTcpSocket* accepted = nextConnection(server);
        ASSERT_NE(accepted, nullptr);
        EXPECT_EQ(platform::loopbackPeerUser(endsOf(*accepted)), uid_t(test::otherAccountUid));
        EXPECT_EQ(platform::loopbackPeerOf(endsOf(*accepted)), LoopbackPeer::otherAccount);
    }
}

} // namespace lnh::loopback_peer_test
