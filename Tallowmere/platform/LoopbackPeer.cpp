#include "platform/LoopbackPeer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

namespace lnh::platform {

namespace {

// An address and port as the kernel's diagnostics name them: the port in network order, the
// address in its 16 bytes (an IPv4 address in the first four).
struct DiagnosticEnd {
    __be16 port = 0;
    std::array<__be32, 4> address{};
};

std::optional<DiagnosticEnd> diagnosticEnd(const sockaddr_storage& end, sa_family_t family)
{
    if (end.ss_family != family)
        return std::nullopt;
    DiagnosticEnd result;
    if (family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
        result.port = v4.sin_port;
        result.address[0] = v4.sin_addr.s_addr;
    } else {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
        result.port = v6.sin6_port;
        std::memcpy(result.address.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
    }
    return result;
}

// An address as an IPv6 one, so that the kernel's answer about an IPv6 socket with a mapped IPv4
// address (a dual-stack client) compares with the IPv4 address asked about.
std::array<__be32, 4> asIPv6(const __be32* words, sa_family_t family)
{
    if (family == AF_INET)
        return {0, 0, htonl(0xffff), words[0]};
    return {words[0], words[1], words[2], words[3]};
}

bool sameEnd(const DiagnosticEnd& asked, sa_family_t askedFamily, __be16 port, const __be32* words, sa_family_t family)
{
    return port == asked.port && asIPv6(words, family) == asIPv6(asked.address.data(), askedFamily);
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::expected<uid_t, int> loopbackPeerUser(const LoopbackEnds& ends)
{
    const sa_family_t family = ends.local.ss_family;
    if (family != AF_INET && family != AF_INET6)
        return std::unexpected(EAFNOSUPPORT);
    const std::optional<DiagnosticEnd> local = diagnosticEnd(ends.local, family);
    const std::optional<DiagnosticEnd> peer = diagnosticEnd(ends.peer, family);
    if (!local || !peer)
        return std::unexpected(EAFNOSUPPORT);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up the one socket named instead of listing them all.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // The peer's own socket: its source is the peer's end, its destination ours.
    message.request.id.idiag_sport = peer->port;
    message.request.id.idiag_dport = local->port;
    std::memcpy(message.request.id.idiag_src, peer->address.data(), sizeof message.request.id.idiag_src);
    std::memcpy(message.request.id.idiag_dst, local->address.data(), sizeof message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const Descriptor diagnostics{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (diagnostics.fd < 0)
        return std::unexpected(errno);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = ::sendto(diagnostics.fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return std::unexpected(errno);
    // The kernel handles the request inside the send, so its answer is already waiting: nothing
    // here waits for it.
    alignas(nlmsghdr) char answer[8192];
    ssize_t received;
    do
        received = ::recv(diagnostics.fd, answer, sizeof answer, MSG_DONTWAIT);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return std::unexpected(errno);

    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(header, std::size_t(received)))
        return std::unexpected(EPROTO);
    if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
            return std::unexpected(EPROTO);
        const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        return std::unexpected(error > 0 ? error : EPROTO);
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::unexpected(EPROTO);
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // Only the socket asked about counts (where none is established the kernel may name a
    // listening one); and one without an inode is no longer a process's (closed, or waiting out
    // its end), which the kernel lists as root's whoever opened it.
    if (!sameEnd(*peer, family, socket->id.idiag_sport, socket->id.idiag_src, socket->idiag_family)
        || !sameEnd(*local, family, socket->id.idiag_dport, socket->id.idiag_dst, socket->idiag_family))
        return std::unexpected(ENOENT);
    if (socket->idiag_inode == 0)
        return std::unexpected(ENOENT);
    return uid_t(socket->idiag_uid);
}

std::expected<LoopbackPeer, int> loopbackPeerOf(const LoopbackEnds& ends)
{
    const std::expected<uid_t, int> user = loopbackPeerLookup.load()(ends);
    if (!user)
        return std::unexpected(user.error());
    return *user == ::geteuid() ? LoopbackPeer::owner : LoopbackPeer::otherAccount;
}

} // namespace lnh::platform
