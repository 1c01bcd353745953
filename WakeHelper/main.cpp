// LNHWakeHelper: the root service that alone changes the computer's repeating wake. systemd starts
// it on the first connection to its socket, which belongs to the one user it serves, and hands the
// listening socket over; it answers that user's calls one at a time and exits after 30 idle
// seconds, after which systemd listens again. It takes no arguments and keeps no state.
//
// Exit statuses: 77 when not run as root (silently), 78 when its own executable or the
// power-schedule command beside it could be replaced by someone other than root, 1 when it was
// not started with its socket, 0 after the idle exit.

#include "WakeEngine.h"
#include "WakeHelperServer.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <climits>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNotRoot = 77;
constexpr int kUntrusted = 78;
constexpr int kNoSocket = 1;
// The first descriptor systemd passes.
constexpr int kFirstPassedDescriptor = 3;

// Standard error goes to the journal; the prefix gives the line its error level there.
void logError(const char* message)
{
    std::fprintf(stderr, "<3>%s\n", message);
}

// Root owns the entry and only root may write it.
bool rootOnly(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A program's real file and every folder above it: if someone other than root could write any of
// them, they could put their own program in its place and have it run as root.
bool rootOnlyProgram(const char* program)
{
    char resolved[PATH_MAX];
    if (::realpath(program, resolved) == nullptr || resolved[0] != '/')
        return false;
    QByteArray path(resolved);
    while (true) {
        if (!rootOnly(path.constData()))
            return false;
        if (path == "/")
            return true;
        const qsizetype slash = path.lastIndexOf('/');
        path.truncate(slash == 0 ? 1 : slash);
    }
}

// The power-schedule command beside the helper runs as root as well. Where it is missing nothing
// runs, and only root could put one there, since the helper's folder passed the same check.
bool powerScheduleIsRootOnly()
{
    const QByteArray program = lnh::WakeSystemCommand::defaultProgram().toLocal8Bit();
    struct stat info {};
    if (::lstat(program.constData(), &info) != 0 && errno == ENOENT)
        return true;
    return rootOnlyProgram(program.constData());
}

std::optional<long long> decimal(const char* text)
{
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

bool socketOption(int fd, int option, int expected)
{
    int value = 0;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 && value == expected;
}

// The one listening local stream socket that systemd passed to this very process, or -1. The
// variables are removed so that nothing the helper starts mistakes them for its own.
int listeningSocketFromSystemd()
{
    const std::optional<long long> pid = decimal(std::getenv("LISTEN_PID"));
    const std::optional<long long> count = decimal(std::getenv("LISTEN_FDS"));
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (pid != ::getpid() || count != 1)
        return -1;
    const int fd = kFirstPassedDescriptor;
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || !socketOption(fd, SO_DOMAIN, AF_UNIX) || !socketOption(fd, SO_TYPE, SOCK_STREAM)
        || !socketOption(fd, SO_ACCEPTCONN, 1))
        return -1;
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0)
        return kNotRoot;
    // The helper itself, and the power-schedule command beside it that it runs as root.
    if (!rootOnlyProgram("/proc/self/exe") || !powerScheduleIsRootOnly()) {
        logError("Wake helper refused to start because someone other than root could change its program, the power-schedule command or a folder above them.");
        return kUntrusted;
    }
    const int listening = listeningSocketFromSystemd();
    const std::optional<uid_t> owner = listening < 0 ? std::nullopt : lnh::WakeHelperServer::socketOwner(listening);
    if (!owner) {
        logError("Wake helper refused to start because systemd did not pass it its socket.");
        return kNoSocket;
    }
    // A client that leaves before its reply must not end the helper.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication application(argc, argv);
    // Beside the socket, in the folder that holds every user's socket and only root can write.
    QByteArray lock = *lnh::WakeHelperServer::socketFile(listening);
    lock.truncate(lock.lastIndexOf('/') + 1);
    lock += "wake-schedule.lock";
    lnh::WakeHelperServer server({.listeningSocket = listening, .owner = *owner, .transactionLock = lock});
    QObject::connect(&server, &lnh::WakeHelperServer::idle, &application, [] { QCoreApplication::exit(0); });
    return application.exec();
}
