#pragma once

// A take of a waiting connection (accept4) that fails as it does in a process out of descriptors,
// for the listeners that must rest rather than stop or spin then.

#include <cerrno>

#include <sys/socket.h>

namespace lnh::test {

struct FailingTakes {
    // How many of the next takes fail, and how many were tried since the count was set.
    static inline int failing = 0;
    static inline int tried = 0;

    static void failNext(int count)
    {
        failing = count;
        tried = 0;
    }

    static int take(int fd, sockaddr* address, socklen_t* length, int flags)
    {
        if (tried++ < failing) {
            errno = EMFILE;
            return -1;
        }
        return ::accept4(fd, address, length, flags);
    }
};

} // namespace lnh::test
