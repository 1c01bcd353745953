// LNHWhatsAppSession: runs the WhatsApp client as its only child and makes sure it does not outlive
// the application. Usage: LNHWhatsAppSession <client path> <client argument>...
//
// The client must be the file LNHWhatsAppWacli (or wacli) in this program's own folder; the folder
// comes from the real path of /proc/self/exe, because argument 0 is whatever the caller chose to
// write there. The client gets the standard streams, environment and working directory as they
// are. When the parent process ends, or this program receives SIGTERM or SIGINT, the client is
// asked to end with SIGTERM and killed 1.5 seconds later if it is still running. This program then
// exits as the client did: its exit status, or 128 plus the number of the signal that ended it.
// Its own refusals: 64 bad arguments or a client outside its folder or with another name, 65 no
// parent left at start, 66 the client could not be started. It prints nothing.
//
// Everything runs on one thread around one poll(): the signals arrive through a signalfd and the
// parent's exit through its pidfd, so no handler ever runs concurrently with another.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBadArguments = 64;
constexpr int kOrphaned = 65;
constexpr int kLaunchFailed = 66;
constexpr std::chrono::milliseconds kKillDelay{1500};

// glibc's own wrapper is declared without C linkage for C++ callers.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// The one client process of a run. The client stays unreaped until this program collects its
// status, so its process id cannot pass to another process while signals are still sent to it.
class ChildLifetime {
public:
    explicit ChildLifetime(pid_t child) : child_(child) {}

    // Asks the client to end; only the first call acts.
    void stop()
    {
        if (stopping_)
            return;
        stopping_ = true;
        if (!status_)
            ::kill(child_, SIGTERM);
        killAt_ = Clock::now() + kKillDelay;
    }

    // Milliseconds until the pending kill, -1 when none is pending.
    int pollTimeout() const
    {
        if (!killAt_)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*killAt_ - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, INT_MAX));
    }

    void killIfDue()
    {
        if (killAt_ && Clock::now() >= *killAt_) {
            killAt_.reset();
            if (!status_)
                ::kill(child_, SIGKILL);
        }
    }

    // Collects the client's status if it has terminated, or waits for that with `block`.
    void reap(bool block = false)
    {
        int status = 0;
        pid_t pid;
        do
            pid = ::waitpid(child_, &status, block ? 0 : WNOHANG);
        while (pid < 0 && errno == EINTR);
        if (pid == child_)
            status_ = status;
    }

    bool ended() const { return status_.has_value(); }

    int exitStatus() const
    {
        if (!status_) // killed above, but its status could not be collected
            return 128 + SIGKILL;
        if (WIFEXITED(*status_))
            return WEXITSTATUS(*status_);
        return 128 + WTERMSIG(*status_);
    }

private:
    pid_t child_;
    bool stopping_ = false;
    std::optional<Clock::time_point> killAt_;
    std::optional<int> status_;
};

std::optional<fs::path> ownFolder()
{
    char* real = ::realpath("/proc/self/exe", nullptr);
    if (!real)
        return std::nullopt;
    fs::path folder = fs::path(real).parent_path();
    std::free(real);
    return folder;
}

// The client path with "." and ".." removed lexically; a relative path counts from the working
// directory. Paths stay bytes throughout, so no two different folders can compare equal.
std::optional<fs::path> clientPath(const char* argument)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(argument, error);
    if (error || absolute.empty())
        return std::nullopt;
    return absolute.lexically_normal();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return kBadArguments;
    const std::optional<fs::path> client = clientPath(argv[1]);
    const std::optional<fs::path> folder = ownFolder();
    if (!client || !folder || client->parent_path() != *folder)
        return kBadArguments;
    const fs::path name = client->filename();
    if (name != "LNHWhatsAppWacli" && name != "wacli")
        return kBadArguments;

    const pid_t parent = ::getppid();
    if (parent < 2)
        return kOrphaned;

    // The client and everything it creates are private to the owner.
    ::umask(077);

    // SIGTERM and SIGINT stay blocked here, so they never end this program and wait in the
    // signalfd instead; SIGCHLD tells that the client has terminated. SIGCHLD needs its default
    // disposition: an inherited "ignore" would have the kernel discard the client's status.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGCHLD);
    sigset_t inherited;
    ::sigprocmask(SIG_BLOCK, &watched, &inherited);
    ::signal(SIGCHLD, SIG_DFL);
    const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0)
        return kLaunchFailed;

    // A parent that has already gone is found by the check after the launch.
    const int parentExit = pidfdOpen(parent);
    if (parentExit < 0 && errno != ESRCH)
        return kLaunchFailed;

    // The client starts with default SIGTERM and SIGINT whatever this program inherited: with an
    // inherited "ignore" or block, every stop would end in the kill.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t childMask = inherited;
    sigdelset(&childMask, SIGTERM);
    sigdelset(&childMask, SIGINT);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    ::posix_spawnattr_setsigmask(&attributes, &childMask);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string executable = client->string();
    std::vector<char*> arguments{const_cast<char*>(executable.c_str())};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    pid_t pid = 0;
    const int launched = ::posix_spawn(&pid, executable.c_str(), nullptr, &attributes, arguments.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (launched != 0)
        return kLaunchFailed;

    ChildLifetime lifetime(pid);
    // The parent may have ended before its pidfd was opened; then this program has a new parent
    // already, and the pidfd (if any) may name another process.
    if (parentExit < 0 || ::getppid() != parent)
        lifetime.stop();

    pollfd sources[2] = {{signals, POLLIN, 0}, {parentExit, POLLIN, 0}};
    while (!lifetime.ended()) {
        const int ready = ::poll(sources, 2, lifetime.pollTimeout());
        if (ready < 0 && errno != EINTR)
            break;
        lifetime.killIfDue();
        if (ready <= 0)
            continue;
        if (sources[0].revents & POLLIN) {
            signalfd_siginfo info;
            while (::read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
                if (info.ssi_signo == SIGCHLD)
                    lifetime.reap();
                else
                    lifetime.stop();
                if (lifetime.ended())
                    break;
            }
        }
        if (sources[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            lifetime.stop();
            sources[1].fd = -1; // reported once; poll ignores negative descriptors
        }
    }
    // Only a failing poll() leaves the loop early; the client must still not outlive the run.
    if (!lifetime.ended()) {
        ::kill(pid, SIGKILL);
        lifetime.reap(true);
    }
    ::close(signals);
    if (parentExit >= 0)
        ::close(parentExit);
    return lifetime.exitStatus();
}
