#include "WakeEngine.h"

#include "WakeWire.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <time.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lnh {

namespace {

// Deadlines on the boot-time clock, which keeps counting while the computer sleeps.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec now {};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

const QStringList readArguments {QStringLiteral("-g"), QStringLiteral("sched")};
const QStringList cancelArguments {QStringLiteral("repeat"), QStringLiteral("cancel")};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) { }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The output read so far; past the cap it only drains.
struct CapturedOutput {
    QByteArray bytes;
    bool overflow = false;
};

enum class ReadOutcome { more, end };

ReadOutcome readChunk(int fd, CapturedOutput& captured, qsizetype maximum)
{
    std::array<char, 16384> chunk;
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return ReadOutcome::more;
    if (count < 0) {
        captured.overflow = true;
        return ReadOutcome::end;
    }
    if (count == 0)
        return ReadOutcome::end;
    if (!captured.overflow) {
        if (captured.bytes.size() + count > maximum)
            captured.overflow = true;
        else
            captured.bytes.append(chunk.data(), count);
    }
    return ReadOutcome::more;
}

int remainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

WakeSystemCommand::WakeSystemCommand(QString program, Limits limits) : m_program(std::move(program)), m_limits(limits)
{
}

QString WakeSystemCommand::defaultProgram()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2)
        + QStringLiteral("/lnh-power-schedule");
}

std::expected<WakeCommandResult, WakeFailure> WakeSystemCommand::run(const QStringList& arguments) const
{
    const auto notStarted = [] { return std::unexpected(WakeFailure::command(QStringLiteral("The system wake command could not be started."))); };

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return notStarted();
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    const QByteArray program = m_program.toLocal8Bit();
    QList<QByteArray> argumentBytes {program};
    for (const QString& argument : arguments)
        argumentBytes.append(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Nothing is inherited: the command sees the same environment whoever starts it.
    std::array<char*, 4> environment {const_cast<char*>("PATH=/usr/bin:/bin:/usr/sbin:/sbin"),
                                      const_cast<char*>("LC_ALL=C"), const_cast<char*>("LANG=C"), nullptr};

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&setup.actions, "/");
    // The stop requests must reach the command even when this process blocks or ignores them.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    if (::posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, argv.data(), environment.data()) != 0)
        return notStarted();
    writeEnd.reset();

    FileDescriptor processHandle(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (processHandle.get() < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return notStarted();
    }

    CapturedOutput captured;
    bool outputOpen = true;
    bool ended = false;
    // Waits until the command ends or `deadline` passes, draining the output meanwhile; with
    // `untilOutputEnds`, waits for the end of the output instead.
    const auto wait = [&](Clock::time_point deadline, bool untilOutputEnds) {
        while (untilOutputEnds ? outputOpen : !ended) {
            std::array<pollfd, 2> watched {pollfd {ended ? -1 : processHandle.get(), POLLIN, 0},
                                           pollfd {outputOpen ? readEnd.get() : -1, POLLIN, 0}};
            const int ready = ::poll(watched.data(), watched.size(), remainingMilliseconds(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return;
            if (watched[0].revents != 0)
                ended = true;
            if (watched[1].revents != 0 && readChunk(readEnd.get(), captured, m_limits.maximumOutput) == ReadOutcome::end) {
                outputOpen = false;
                readEnd.reset();
            }
        }
    };

    wait(Clock::now() + m_limits.finish, false);
    if (!ended) {
        ::kill(pid, SIGTERM);
        wait(Clock::now() + m_limits.afterTerminate, false);
        if (!ended) {
            ::kill(pid, SIGKILL);
            wait(Clock::now() + m_limits.afterKill, false);
        }
        ::waitpid(pid, nullptr, ended ? 0 : WNOHANG);
        return std::unexpected(WakeFailure(WakeFailure::Kind::timeout));
    }

    int status = 0;
    ::waitpid(pid, &status, 0);
    wait(Clock::now() + m_limits.drain, true);
    if (outputOpen)
        return std::unexpected(WakeFailure(WakeFailure::Kind::timeout));
    if (captured.overflow)
        return std::unexpected(WakeFailure(WakeFailure::Kind::unreadable));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString output = decoder.decode(captured.bytes);
    if (decoder.hasError())
        return std::unexpected(WakeFailure(WakeFailure::Kind::unreadable));
    const qint32 exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return WakeCommandResult {exitCode, std::move(output)};
}

WakeScheduleEngine::WakeScheduleEngine(WakeCommandRunner run) : m_run(std::move(run)) { }

WakeCommandRunner WakeScheduleEngine::defaultRunner()
{
    return [command = WakeSystemCommand()](const QStringList& arguments) { return command.run(arguments); };
}

std::expected<WakeSnapshot, WakeFailure> WakeScheduleEngine::readUnlocked()
{
    const auto result = m_run(readArguments);
    if (!result)
        return std::unexpected(result.error());
    if (result->exitCode != 0)
        return std::unexpected(WakeFailure(WakeFailure::Kind::unreadable));
    return WakeSnapshot::fromPmsetOutput(result->output);
}

std::expected<WakeSnapshot, WakeFailure> WakeScheduleEngine::read()
{
    const std::lock_guard lock(m_transactionLock);
    return readUnlocked();
}

std::expected<WakeSnapshot, WakeFailure> WakeScheduleEngine::apply(QByteArrayView bytes)
{
    const auto request = WakeChangeRequest::decode(bytes);
    if (!request)
        return std::unexpected(request.error());

    const std::lock_guard lock(m_transactionLock);
    const auto current = readUnlocked();
    if (!current)
        return current;
    const auto shows = [](const WakeSnapshot& snapshot, const std::optional<WakePlan>& plan) {
        return plan ? snapshot.matches(*plan) : snapshot.isEmpty();
    };
    if (!shows(*current, request->expectedPlan))
        return std::unexpected(WakeFailure(WakeFailure::Kind::conflict));
    if (shows(*current, request->desiredPlan))
        return current;

    const auto changed = m_run(request->desiredPlan ? request->desiredPlan->arguments() : cancelArguments);
    if (!changed)
        return std::unexpected(changed.error());
    if (changed->exitCode != 0)
        return std::unexpected(WakeFailure::command(
            QStringLiteral("The computer could not change the wake schedule (status %1). Check the schedule before trying again.")
                .arg(changed->exitCode)));

    const auto after = readUnlocked();
    if (!after || !shows(*after, request->desiredPlan))
        return std::unexpected(WakeFailure(WakeFailure::Kind::verification));
    return after;
}

} // namespace lnh
