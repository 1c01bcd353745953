#include "platform/LoopbackPeer.h"

#include "platform/Logging.h"

#include <QAbstractSocket>
#include <QFile>
#include <QList>
#include <QtEndian>

#include <unistd.h>

namespace lnh::platform {

namespace {

// Far above the table of a busy computer (some 150 bytes a socket); a table cut there only
// misses the sockets listed after it.
constexpr qsizetype maxTableBytes = 64 * 1024 * 1024;
constexpr int uidColumn = 7;
constexpr int inodeColumn = 9;

// How the kernel writes an address: each 32-bit word of the address as it lies in memory, in
// hexadecimal, then the port in hexadecimal.
std::optional<QByteArray> tableAddress(const QHostAddress& address, quint16 port, bool ipv6)
{
    QByteArray bytes;
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (!ipv6) {
        if (!isIPv4)
            return std::nullopt;
        const quint32 network = qToBigEndian(ipv4);
        bytes = QByteArray(reinterpret_cast<const char*>(&network), 4);
    } else {
        // An IPv4 peer of an IPv6 socket is listed in its mapped form.
        const Q_IPV6ADDR six = isIPv4 ? QHostAddress(QStringLiteral("::ffff:") + QHostAddress(ipv4).toString()).toIPv6Address()
                                      : address.toIPv6Address();
        bytes = QByteArray(reinterpret_cast<const char*>(six.c), 16);
    }
    QByteArray text;
    for (qsizetype word = 0; word < bytes.size(); word += 4)
        text += QByteArray::number(qFromUnaligned<quint32>(bytes.constData() + word), 16).rightJustified(8, '0');
    return text.toUpper() + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

std::optional<QByteArray> readTable(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray table;
    while (table.size() < maxTableBytes) {
        const QByteArray chunk = file.read(std::min<qsizetype>(256 * 1024, maxTableBytes - table.size()));
        if (chunk.isEmpty())
            break;
        table += chunk;
    }
    return table;
}

struct Lookup {
    std::optional<uid_t> user;
    bool readable = false;
};

Lookup lookUp(const QAbstractSocket& socket)
{
    Lookup lookup;
    for (const bool ipv6 : {false, true}) {
        const std::optional<QByteArray> table = readTable(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
        if (!table)
            continue;
        lookup.readable = true;
        // The peer's own socket: its local end is the peer, its remote end is this one.
        lookup.user = connectionUserIn(*table, ipv6, socket.peerAddress(), socket.peerPort(), socket.localAddress(),
                                       socket.localPort());
        if (lookup.user)
            break;
    }
    return lookup;
}

} // namespace

std::optional<uid_t> connectionUserIn(QByteArrayView table, bool ipv6, const QHostAddress& local, quint16 localPort,
                                      const QHostAddress& remote, quint16 remotePort)
{
    const std::optional<QByteArray> wantedLocal = tableAddress(local, localPort, ipv6);
    const std::optional<QByteArray> wantedRemote = tableAddress(remote, remotePort, ipv6);
    if (!wantedLocal || !wantedRemote)
        return std::nullopt;
    for (const QByteArrayView line : QByteArray::fromRawData(table.data(), table.size()).split('\n')) {
        const QList<QByteArray> columns = line.toByteArray().simplified().split(' ');
        if (columns.size() <= inodeColumn || columns[1] != *wantedLocal || columns[2] != *wantedRemote)
            continue;
        bool uidRead = false;
        bool inodeRead = false;
        const qulonglong uid = columns[uidColumn].toULongLong(&uidRead);
        const qulonglong inode = columns[inodeColumn].toULongLong(&inodeRead);
        // A socket without an inode is no longer a process's (one closed, or waiting out its end),
        // and is listed as root's whoever opened it.
        if (uidRead && inodeRead && inode != 0 && uid == uid_t(uid))
            return uid_t(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> loopbackPeerUser(const QAbstractSocket& socket)
{
    return lookUp(socket).user;
}

bool loopbackPeerIsOwner(const QAbstractSocket& socket)
{
    const Lookup lookup = lookUp(socket);
    if (!lookup.readable) {
        qCWarning(lcPlatform) << "The kernel's connection tables cannot be read; a loopback connection is taken as the owner's";
        return true;
    }
    return lookup.user == ::geteuid();
}

} // namespace lnh::platform
