#include "platform/LoopbackPeer.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using platform::connectionUserIn;

// Lines as the kernel writes them on a little-endian computer: the owner (127.0.0.1:41394, uid
// 1000) connected to a listener on port 8080 (uid 0), a socket of another account that has been
// closed and waits out its end, and an IPv6 socket (uid 1001) whose peer is an IPv4 address.
const QByteArray ipv4Table = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                             "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100 1 0\n"
                             "   1: 0100007F:A1B2 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 101 1 0\n"
                             "   2: 0100007F:1F90 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000     0        0 102 1 0\n"
                             "   3: 0100007F:A1B3 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";
const QByteArray ipv6Table = "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                             "   0: 0000000000000000FFFF00000100007F:A1B4 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 103 1 0\n"
                             "   1: 00000000000000000000000001000000:A1B5 00000000000000000000000001000000:1F90 01 00000000:00000000 00:00000000 00000000  1002        0 104 1 0\n";

TEST(LoopbackPeer, FindsTheOwnerOfThePeersSocketInTheKernelsTable)
{
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        GTEST_SKIP() << "the table's lines are written as a little-endian computer lists them";
    const QHostAddress loopback(QHostAddress::LocalHost);
    const QHostAddress loopback6(QHostAddress::LocalHostIPv6);
    struct Case {
        const char* name;
        bool ipv6;
        QHostAddress peer;
        quint16 peerPort;
        QHostAddress local;
        std::optional<uid_t> user;
    };
    const QList<Case> cases{
        {"the peer's socket", false, loopback, 0xA1B2, loopback, 1000},
        {"the other direction is the listener's own socket", false, loopback, 0x1F90, loopback, std::nullopt},
        {"a socket no process holds any more", false, loopback, 0xA1B3, loopback, std::nullopt},
        {"no such connection", false, loopback, 0xA1B9, loopback, std::nullopt},
        {"an IPv4 peer of an IPv6 socket", true, loopback, 0xA1B4, loopback, 1001},
        {"an IPv6 peer", true, loopback6, 0xA1B5, loopback6, 1002},
        {"an IPv6 address is not looked for in the IPv4 table", false, loopback6, 0xA1B5, loopback6, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connectionUserIn(c.ipv6 ? ipv6Table : ipv4Table, c.ipv6, c.peer, c.peerPort, c.local, 0x1F90), c.user);
    }
}

TEST(LoopbackPeer, AConnectionOfThisProcessIsItsOwnAccounts)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(test::waitUntil([&] { return server.hasPendingConnections(); }, test::kGenerousWaitMs));
    QTcpSocket* accepted = server.nextPendingConnection();
    EXPECT_EQ(platform::loopbackPeerUser(*accepted), ::geteuid());
    EXPECT_TRUE(platform::loopbackPeerIsOwner(*accepted));
}

} // namespace
} // namespace lnh
