#pragma once

// Which account holds the other end of a TCP connection over loopback. The kernel lists every TCP
// socket of this network namespace with its owner in /proc/net/tcp and /proc/net/tcp6; the peer's
// socket is the entry whose local address is the peer's and whose remote address is ours. A
// listener that only its owner's browser should reach (a sign-in's return, a one-time link) asks
// this before it answers, since any local account can connect to a loopback port.

#include <QByteArrayView>
#include <QHostAddress>

#include <optional>

#include <sys/types.h>

class QAbstractSocket;

namespace lnh::platform {

// The account (uid) of the process that holds the other end of `socket`, a connected TCP socket
// over loopback; nothing when no table can be read or no socket that a process still holds
// matches (one whose process has closed it is listed without its owner).
std::optional<uid_t> loopbackPeerUser(const QAbstractSocket& socket);

// Whether the other end of `socket` belongs to this process's own account. Where the kernel
// cannot tell at all (neither table can be read), the connection is taken as the owner's, and
// that is logged.
bool loopbackPeerIsOwner(const QAbstractSocket& socket);

// The owner's uid in `table` (the text of /proc/net/tcp, or of /proc/net/tcp6 with `ipv6`) of the
// held socket whose local address is `local`:`localPort` and whose remote address is
// `remote`:`remotePort`.
std::optional<uid_t> connectionUserIn(QByteArrayView table, bool ipv6, const QHostAddress& local, quint16 localPort,
                                      const QHostAddress& remote, quint16 remotePort);

} // namespace lnh::platform
