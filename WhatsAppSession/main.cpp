// LNHWhatsAppSession: runs the WhatsApp client as its only child and makes sure neither the client
// nor anything it starts outlives the application. Usage: LNHWhatsAppSession <client path> <client
// argument>...
//
// The client must be the file LNHWhatsAppWacli (or wacli) in this program's own folder; the folder
// comes from the real path of /proc/self/exe, because argument 0 is whatever the caller chose to
// write there. The client gets the standard streams, environment and working directory as they
// are, and a process group of its own, which what it starts shares unless it makes another. When
// the parent process ends, or this program receives SIGTERM or SIGINT, the whole group is asked to
// end with SIGTERM and killed 1.5 seconds later if anything in it still runs; a client that ends
// by itself and leaves processes in its group has them ended the same way. Should this program be
// killed, the kernel kills the client with it. This program then exits as the client did: its
// exit status, or 128 plus the number of the signal that ended it. Its own refusals: 64 bad
// arguments or a client outside its folder or with another name, 65 no parent left at start, 66
// the client could not be started. It prints nothing.
//
// Everything runs on one thread around one poll(): the signals arrive through a signalfd and the
// parent's exit through its pidfd, so no handler ever runs concurrently with another.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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

// The client's process group, named by the client's process id. The client stays unreaped until
// this program has seen it end, so while it runs that id cannot pass to another process. After
// that the id stays taken for as long as anything is left in the group, and nothing is sent to
// the group once it has been found empty. What the client leaves behind comes to this program (the
// subreaper of the client's tree), and the kill at the deadline is sent before such children are
// reaped, so they still hold the id then.
class ClientGroup {
public:
    explicit ClientGroup(pid_t leader) : leader_(leader) {}

    // Asks the group to end; only the first call acts.
    void stop()
    {
        if (stopping_)
            return;
        stopping_ = true;
        ::kill(-leader_, SIGTERM);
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
        if (killAt_ && Clock::now() >= *killAt_)
            kill();
    }

    // Kills whatever is left in the group now.
    void kill()
    {
        killAt_.reset();
        if (!emptyAfterClient())
            ::kill(-leader_, SIGKILL);
        killed_ = true;
    }

    // Collects every child that has terminated: the client, and whatever of its tree was left to
    // this program.
    void reap()
    {
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid < 0 && errno == EINTR)
                continue;
            if (pid <= 0)
                return;
            if (pid == leader_)
                status_ = status;
        }
    }

    // Waits for the client itself, if it has not been reaped; only for the last resort, after the
    // group has been killed.
    void reapClient()
    {
        if (status_)
            return;
        int status = 0;
        pid_t pid;
        do
            pid = ::waitpid(leader_, &status, 0);
        while (pid < 0 && errno == EINTR);
        if (pid == leader_)
            status_ = status;
    }

    // The client ended by itself but left processes in its group: they go as on a stop.
    void endLeftovers()
    {
        if (status_ && !emptyAfterClient())
            stop();
    }

    // The client has ended and its group with it, or what was left of the group has been killed.
    bool finished() const { return status_ && (killed_ || emptyAfterClient()); }

    int exitStatus() const
    {
        if (!status_) // killed above, but its status could not be collected
            return 128 + SIGKILL;
        if (WIFEXITED(*status_))
            return WEXITSTATUS(*status_);
        return 128 + WTERMSIG(*status_);
    }

private:
    // Whether the reaped client left nothing in its group; while the client is unreaped, it counts.
    bool emptyAfterClient() const { return status_ && ::kill(-leader_, 0) != 0 && errno == ESRCH; }

    pid_t leader_;
    bool stopping_ = false;
    bool killed_ = false;
    std::optional<Clock::time_point> killAt_;
    std::optional<int> status_;
};

// Starts the client as the leader of a new process group, with SIGTERM and SIGINT at their defaults
// and unblocked whatever this program inherited (with an inherited "ignore" or block, every stop
// would end in the kill), and with the kernel's promise to kill it when this program ends, however
// that happens. Returns its process id, or the errno value of the failure.
std::expected<pid_t, int> launch(const std::string& executable, std::vector<char*>& arguments, const sigset_t& childMask)
{
    const pid_t supervisor = ::getpid();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(error);
    }
    if (pid == 0) {
        ::close(report[0]);
        int failure = 0;
        if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            failure = errno;
        else if (::getppid() != supervisor) // ended before the death signal was in place
            failure = ESRCH;
        else {
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &childMask, nullptr);
            ::execve(executable.c_str(), arguments.data(), environ);
            failure = errno;
        }
        // The pipe closes on a successful exec; anything read from it is a failure.
        while (::write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    int failure = 0;
    ssize_t count;
    do
        count = ::read(report[0], &failure, sizeof failure);
    while (count < 0 && errno == EINTR);
    ::close(report[0]);
    if (count == 0)
        return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(count == ssize_t(sizeof failure) ? failure : EIO);
}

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

    // What the client starts and leaves behind comes to this program rather than to the system's
    // first process, so that its end is heard of here.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return kLaunchFailed;

    sigset_t childMask = inherited;
    sigdelset(&childMask, SIGTERM);
    sigdelset(&childMask, SIGINT);
    const std::string executable = client->string();
    std::vector<char*> arguments{const_cast<char*>(executable.c_str())};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    const std::expected<pid_t, int> launched = launch(executable, arguments, childMask);
    if (!launched)
        return kLaunchFailed;

    ClientGroup group(*launched);
    // The parent may have ended before its pidfd was opened; then this program has a new parent
    // already, and the pidfd (if any) may name another process.
    if (parentExit < 0 || ::getppid() != parent)
        group.stop();

    pollfd sources[2] = {{signals, POLLIN, 0}, {parentExit, POLLIN, 0}};
    bool pollFailed = false;
    while (!group.finished()) {
        const int ready = ::poll(sources, 2, group.pollTimeout());
        if (ready < 0 && errno != EINTR) {
            pollFailed = true;
            break;
        }
        group.killIfDue();
        if (ready <= 0)
            continue;
        if (sources[0].revents & POLLIN) {
            signalfd_siginfo info;
            while (::read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
                if (info.ssi_signo == SIGCHLD)
                    group.reap();
                else
                    group.stop();
            }
        }
        if (sources[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            group.stop();
            sources[1].fd = -1; // reported once; poll ignores negative descriptors
        }
        group.endLeftovers();
    }
    // Only a failing poll() leaves the loop early; the group must still not outlive the run.
    if (pollFailed) {
        group.kill();
        group.reapClient();
    }
    ::close(signals);
    if (parentExit >= 0)
        ::close(parentExit);
    return group.exitStatus();
}
