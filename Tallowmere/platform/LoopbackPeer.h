#pragma once

// Which account holds the other end of a TCP connection over loopback. Any local account can
// connect to a loopback port, so a listener that only the owner's own programs should reach (a
// sign-in's return, a one-time link, the managed-tool broker) asks this of each connection it
// takes. The kernel answers it for the one socket that is asked about, through its socket
// diagnostics (netlink, NETLINK_SOCK_DIAG): the peer's socket is the one whose source is the
// peer's address and port and whose destination is ours. An answer costs the same however many
// sockets the computer has. What cannot be told is never taken as the owner's.

#include <atomic>
#include <expected>

#include <sys/socket.h>
#include <sys/types.h>

namespace lnh::platform {

// The two ends of a connected TCP socket over IPv4 or IPv6: ours and the peer's.
struct LoopbackEnds {
    sockaddr_storage local{};
    sockaddr_storage peer{};
};

// The account (uid) of the process that holds the other end of the connection with `ends`, as the
// kernel tells it; otherwise the errno value of why it cannot be told: ENOENT when no socket that
// a process still holds matches (a socket whose process has closed it is no one's). Blocks on
// nothing: the kernel answers within the request.
std::expected<uid_t, int> loopbackPeerUser(const LoopbackEnds& ends);

using LoopbackPeerLookup = std::expected<uid_t, int> (*)(const LoopbackEnds&);
// The lookup that loopbackPeerOf asks; tests put one that fails in its place.
inline std::atomic<LoopbackPeerLookup> loopbackPeerLookup{&loopbackPeerUser};

enum class LoopbackPeer { owner, otherAccount };

// Whether the other end of the connection with `ends` belongs to this process's own account; the
// errno value when that cannot be told, which every caller takes as a refusal.
std::expected<LoopbackPeer, int> loopbackPeerOf(const LoopbackEnds& ends);

} // namespace lnh::platform
