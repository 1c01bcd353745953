#include "engines/ProcessTransport.h"

#include "base/Async.h"
#include "engines/FailureText.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lnh {

namespace {

constexpr qsizetype readChunk = 16 * 1024;
// Events a consumer takes without passing through the event loop, so that a child that writes
// faster than we read cannot keep the main thread from everything else.
constexpr int maxReadyStreak = 64;

std::error_code errnoCode(int error)
{
    return {error, std::generic_category()};
}

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose ends are close-on-exec and above the standard streams, so that placing the
// child's end onto 0, 1 or 2 never meets an end that already has that number.
std::error_code makePipe(int (&ends)[2])
{
    if (::pipe2(ends, O_CLOEXEC) < 0)
        return errnoCode(errno);
    for (int& end : ends) {
        if (end > STDERR_FILENO)
            continue;
        const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(end);
        end = moved;
        if (moved < 0) {
            closeQuietly(ends[0]);
            closeQuietly(ends[1]);
            return errnoCode(error);
        }
    }
    return {};
}

struct Written {
    qsizetype bytes = 0;
    std::error_code error;
};

// Writes what the non-blocking `fd` takes now, stopping without an error when its pipe is full. A
// write to a child that has gone fails with EPIPE; the SIGPIPE that the write raises is held back
// on this thread and discarded, so it never reaches the app.
Written writeAvailable(int fd, const char* data, qsizetype size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    Written written;
    int error = 0;
    while (written.bytes < size) {
        const ssize_t count = ::write(fd, data + written.bytes, size_t(size - written.bytes));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                error = errno;
            break;
        }
        written.bytes += count;
    }

    if (error == EPIPE && !alreadyPending) {
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error)
        written.error = errnoCode(error);
    return written;
}

qsizetype cost(const ProcessTransport::Event& event)
{
    // Text plus the bookkeeping of one queued event.
    return event.text.size() * qsizetype(sizeof(QChar)) + 64;
}

} // namespace

// Everything the background reader, the delayed kill and the consumer share. It outlives the
// transport object until the child has been reaped.
struct ProcessTransport::Shared {
    QString tool; // the executable's file name, for the owner's messages
    pid_t pid = -1;

    // The child. `reaped` is set under the lock right after the child is reaped, and signals are
    // sent under it only while it is unset, so a signal never reaches a reused process id.
    std::mutex childLock;
    bool reaped = false;
    bool stopRequested = false;
    // Main thread only: the forced kill that follows the stop. The timer keeps itself until it
    // fires or the child is reaped, whichever comes first.
    std::weak_ptr<std::unique_ptr<BootTimer>> killTimer;

    // Standard input, written without blocking. What the pipe cannot take at once waits in
    // `backlog`, in order, for the writer thread. The writer runs exactly while there is a
    // backlog, and while it runs it alone closes the descriptor, so that its wait never meets a
    // descriptor number that has been reused meanwhile.
    std::mutex inputLock;
    int inputFD = -1;            // non-blocking; -1 once closed
    int wakeFD = -1;             // interrupts the writer's wait; made with the first writer
    bool inputClosed = false;    // nothing more is accepted; the descriptor closes after the backlog
    std::deque<QByteArray> backlog;
    qsizetype backlogOffset = 0; // bytes of the first entry already written
    qsizetype backlogBytes = 0;  // bytes of the backlog not yet written
    std::error_code writeFailure; // why a queued write failed after its send had returned
    bool writerRunning = false;

    // The event stream.
    std::mutex streamLock;
    std::condition_variable roomFreed;
    std::deque<Event> queue;
    qsizetype queuedBytes = 0;
    bool ended = false;     // nothing more will be queued
    bool abandoned = false; // the transport is gone; no one will consume
    std::optional<RunFailure> failure;
    std::coroutine_handle<> waiting;
    int readyStreak = 0;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared()
    {
        closeQuietly(inputFD);
        closeQuietly(wakeFD);
    }

    // Queues an event, waiting while the consumer is too far behind. False when the event was
    // dropped because the stream has failed or has no consumer any more.
    bool push(Event event)
    {
        std::unique_lock lock(streamLock);
        roomFreed.wait(lock, [&] { return queuedBytes < maxBufferedBytes || abandoned || failure; });
        if (abandoned || failure || ended)
            return false;
        queuedBytes += cost(event);
        queue.push_back(std::move(event));
        const auto handle = std::exchange(waiting, {});
        lock.unlock();
        if (handle)
            resumeOnMainThread(handle);
        return true;
    }

    // Ends the stream, after `last` when given.
    void finish(std::optional<Event> last)
    {
        if (last)
            push(std::move(*last));
        std::unique_lock lock(streamLock);
        ended = true;
        const auto handle = std::exchange(waiting, {});
        lock.unlock();
        if (handle)
            resumeOnMainThread(handle);
    }

    void fail(RunFailure reason)
    {
        std::unique_lock lock(streamLock);
        if (failure || ended)
            return;
        failure = std::move(reason);
        const auto handle = std::exchange(waiting, {});
        lock.unlock();
        roomFreed.notify_all();
        if (handle)
            resumeOnMainThread(handle);
    }

    // Closes the input once the backlog has been written.
    void closeInput()
    {
        const std::lock_guard lock(inputLock);
        inputClosed = true;
        if (!writerRunning)
            closeQuietly(inputFD);
    }

    // Closes the input now; what is still queued is never written.
    void dropInput()
    {
        const std::lock_guard lock(inputLock);
        inputClosed = true;
        backlog.clear();
        backlogOffset = 0;
        backlogBytes = 0;
        if (writerRunning)
            wakeWriter();
        else
            closeQuietly(inputFD);
    }

    // Under inputLock, with the writer running.
    void wakeWriter() const
    {
        const std::uint64_t one = 1;
        while (::write(wakeFD, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    static std::expected<void, std::error_code> write(const std::shared_ptr<Shared>& shared, const QByteArray& bytes)
    {
        const std::lock_guard lock(shared->inputLock);
        if (shared->writeFailure)
            return std::unexpected(shared->writeFailure);
        if (shared->inputClosed)
            return std::unexpected(errnoCode(EBADF));
        if (shared->backlogBytes + bytes.size() > maxQueuedInputBytes)
            return std::unexpected(errnoCode(ENOBUFS));

        // Straight into the pipe while nothing waits before these bytes.
        qsizetype written = 0;
        if (shared->backlog.empty()) {
            const Written now = writeAvailable(shared->inputFD, bytes.constData(), bytes.size());
            if (now.error)
                return std::unexpected(now.error);
            if (now.bytes == bytes.size())
                return {};
            written = now.bytes;
            shared->backlogOffset = written;
        }
        shared->backlog.push_back(bytes);
        shared->backlogBytes += bytes.size() - written;
        if (shared->writerRunning)
            return {};
        if (const std::error_code error = startWriter(shared)) {
            // Part of the line may be in the pipe already and the rest would never follow: the
            // input cannot be used from here on.
            shared->writeFailure = error;
            shared->inputClosed = true;
            shared->backlog.clear();
            shared->backlogOffset = 0;
            shared->backlogBytes = 0;
            closeQuietly(shared->inputFD);
            return std::unexpected(error);
        }
        return {};
    }

    // Under inputLock.
    static std::error_code startWriter(const std::shared_ptr<Shared>& shared)
    {
        if (shared->wakeFD < 0) {
            shared->wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (shared->wakeFD < 0)
                return errnoCode(errno);
        }
        try {
            std::thread(&Shared::writeBacklog, shared).detach();
        } catch (const std::system_error& error) {
            return error.code();
        }
        shared->writerRunning = true;
        return {};
    }

    // The writer thread: writes the backlog as the child takes it, then ends; closes the input
    // when it was closed or dropped meanwhile, or when a write fails.
    static void writeBacklog(std::shared_ptr<Shared> shared)
    {
        std::unique_lock lock(shared->inputLock);
        while (true) {
            while (!shared->backlog.empty()) {
                const QByteArray& first = shared->backlog.front();
                const Written now = writeAvailable(shared->inputFD, first.constData() + shared->backlogOffset,
                                                   first.size() - shared->backlogOffset);
                shared->backlogOffset += now.bytes;
                shared->backlogBytes -= now.bytes;
                if (now.error) {
                    shared->failQueuedWrites(now.error);
                    break;
                }
                if (shared->backlogOffset < first.size())
                    break; // the pipe is full
                shared->backlog.pop_front();
                shared->backlogOffset = 0;
            }
            if (shared->backlog.empty()) {
                shared->writerRunning = false;
                if (shared->inputClosed || shared->writeFailure)
                    closeQuietly(shared->inputFD);
                return;
            }

            pollfd watched[] = {{shared->inputFD, POLLOUT, 0}, {shared->wakeFD, POLLIN, 0}};
            lock.unlock();
            int ready;
            while ((ready = ::poll(watched, 2, -1)) < 0 && errno == EINTR) {
            }
            const int pollError = errno;
            std::uint64_t wakes;
            while (::read(watched[1].fd, &wakes, sizeof wakes) < 0 && errno == EINTR) {
            }
            lock.lock();
            if (ready < 0)
                shared->failQueuedWrites(errnoCode(pollError));
        }
    }

    // Under inputLock.
    void failQueuedWrites(std::error_code error)
    {
        writeFailure = error;
        backlog.clear();
        backlogOffset = 0;
        backlogBytes = 0;
    }

    static void stop(const std::shared_ptr<Shared>& shared)
    {
        {
            const std::lock_guard lock(shared->childLock);
            if (!shared->reaped && !shared->stopRequested) {
                shared->stopRequested = true;
                ::kill(-shared->pid, SIGTERM);
                // Armed, or queued to be, before the lock is released: the reaper takes it after
                // this, so its disarming always comes after the arming.
                if (isMainThread())
                    armKill(shared);
                else if (!postToMainThread([shared] { armKill(shared); }))
                    ::kill(-shared->pid, SIGKILL); // no event loop to wait the grace out: now rather than never
            }
        }
        shared->dropInput();
    }

    // On the main thread: kills the child after killGrace on the monotonic clock, unless it has
    // been reaped by then.
    static void armKill(const std::shared_ptr<Shared>& shared)
    {
        auto timer = std::make_shared<std::unique_ptr<BootTimer>>();
        *timer = std::make_unique<BootTimer>(
            [shared, timer] {
                {
                    const std::lock_guard lock(shared->childLock);
                    if (!shared->reaped)
                        ::kill(-shared->pid, SIGKILL);
                }
                timer->reset();
            },
            BootTimer::Clock::monotonic);
        (*timer)->start(killGrace);
        shared->killTimer = timer;
    }

    // On the main thread, once the child has been reaped.
    static void disarmKill(const std::shared_ptr<Shared>& shared)
    {
        if (const auto timer = shared->killTimer.lock())
            timer->reset();
    }

    // The child's output pipe `fd`, split into lines.
    struct LineReader {
        int fd;
        Event::Kind kind;
        QByteArray pending;  // the unfinished line
        qsizetype scanned = 0; // bytes of `pending` known to hold no line feed
    };

    // Emits every finished line of `reader`. False when its unfinished line has grown too long;
    // the stream has failed then and the reader must stop.
    bool emitLines(const std::shared_ptr<Shared>& shared, LineReader& reader)
    {
        qsizetype start = 0;
        qsizetype feed;
        while ((feed = reader.pending.indexOf('\n', reader.scanned)) >= 0) {
            if (feed - start > maxLineBytes)
                return overflow(shared);
            push(Event{reader.kind, QString::fromUtf8(reader.pending.constData() + start, feed - start), 0});
            start = feed + 1;
            reader.scanned = start;
        }
        if (start > 0)
            reader.pending.remove(0, start);
        reader.scanned = reader.pending.size();
        if (reader.pending.size() > maxLineBytes)
            return overflow(shared);
        return true;
    }

    bool overflow(const std::shared_ptr<Shared>& shared)
    {
        fail(RunFailure::execution(
            QStringLiteral("The tool \"%1\" wrote a line longer than 16 MiB, so it was stopped.").arg(tool)));
        stop(shared);
        return false;
    }

    // The background reader: both output pipes until end of file, then the child's exit.
    static void run(std::shared_ptr<Shared> shared, int outputFD, int errorFD)
    {
        LineReader readers[] = {{outputFD, Event::Kind::line, {}}, {errorFD, Event::Kind::diagnostic, {}}};
        std::vector<char> buffer(readChunk);

        auto finishReader = [&](LineReader& reader, bool deliverTail) {
            if (deliverTail && !reader.pending.isEmpty())
                shared->push(Event{reader.kind, QString::fromUtf8(reader.pending), 0});
            reader.pending = {};
            closeQuietly(reader.fd);
        };

        while (readers[0].fd >= 0 || readers[1].fd >= 0) {
            pollfd watched[2];
            LineReader* owners[2];
            nfds_t count = 0;
            for (LineReader& reader : readers) {
                if (reader.fd < 0)
                    continue;
                watched[count] = {reader.fd, POLLIN, 0};
                owners[count++] = &reader;
            }
            if (::poll(watched, count, -1) < 0) {
                if (errno == EINTR)
                    continue;
                // Cannot wait on the pipes any more: treat both as ended.
                for (LineReader& reader : readers)
                    finishReader(reader, true);
                break;
            }
            for (nfds_t i = 0; i < count; ++i) {
                if (watched[i].revents == 0)
                    continue;
                LineReader& reader = *owners[i];
                const ssize_t got = ::read(reader.fd, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    // End of file; a read error ends the pipe the same way.
                    finishReader(reader, true);
                    continue;
                }
                reader.pending.append(buffer.data(), got);
                if (!shared->emitLines(shared, reader))
                    finishReader(reader, false);
            }
        }

        // Both pipes are done; wait for the child without reaping it, then reap it under the lock
        // that guards every signal sent to it.
        siginfo_t info{};
        int waited;
        while ((waited = ::waitid(P_PID, id_t(shared->pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
        }
        std::optional<Event> exit;
        bool stopped;
        {
            const std::lock_guard lock(shared->childLock);
            int status = 0;
            pid_t reapedPID;
            while ((reapedPID = ::waitpid(shared->pid, &status, 0)) < 0 && errno == EINTR) {
            }
            shared->reaped = true;
            stopped = shared->stopRequested;
            // Someone else reaped the child (ECHILD): its status is lost, and the stream ends
            // without an exit rather than with a made-up one.
            if (waited == 0 && reapedPID == shared->pid) {
                if (WIFEXITED(status))
                    exit = Event::exit(WEXITSTATUS(status));
                else if (WIFSIGNALED(status))
                    exit = Event::exit(WTERMSIG(status));
                else
                    exit = Event::exit(status);
            }
        }
        // Queued before the exit reaches the consumer, so whoever sees the exit finds no kill pending.
        if (stopped)
            postToMainThread([shared] { disarmKill(shared); });
        shared->finish(std::move(exit));
    }
};

std::shared_ptr<ProcessTransport> ProcessTransport::start(const QString& executable, const QStringList& args,
                                                          const QString& folder,
                                                          const QMap<QString, QString>& environment,
                                                          const QString& tool)
{
    const auto failed = [&](std::error_code error) {
        const QString name = tool.isEmpty() ? QFileInfo(executable).fileName() : tool;
        return ProcessStartFailure(engines::startFailureText(name, QFileInfo(executable).absoluteFilePath(), folder, error),
                                   error);
    };

    // The child changes into its working folder before the program is loaded; a relative path
    // must still name the program it named here, not one that the working folder happens to hold.
    const QByteArray path = QFile::encodeName(QFileInfo(executable).absoluteFilePath());
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(args.size() + 1);
    argumentBytes.push_back(path);
    for (const QString& arg : args)
        argumentBytes.push_back(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : argumentBytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentBytes;
    environmentBytes.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        environmentBytes.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const QByteArray workingFolder = QFile::encodeName(folder);

    // The child's standard input, output and error, each as {read end, write end}.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    auto& input = pipes[0];
    auto& output = pipes[1];
    auto& errors = pipes[2];
    const auto closeAll = [&] {
        for (auto& ends : pipes) {
            closeQuietly(ends[0]);
            closeQuietly(ends[1]);
        }
    };
    for (auto& ends : pipes) {
        if (const std::error_code error = makePipe(ends)) {
            closeAll();
            throw failed(error);
        }
    }
    // Only our end of the input: the child reads its standard input as usual.
    if (::fcntl(input[1], F_SETFL, ::fcntl(input[1], F_GETFL) | O_NONBLOCK) < 0) {
        const std::error_code error = errnoCode(errno);
        closeAll();
        throw failed(error);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    // Descriptors that other parts of the app or its libraries opened without close-on-exec must
    // not reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.constData());

    // The child starts with no blocked signals and default dispositions, whatever this process
    // has set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    // The child leads a process group of its own, so that a stop reaches the processes it starts
    // too: a tool that relaunches itself as a worker must not leave the worker running.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        closeAll();
        throw failed(errnoCode(spawned));
    }

    // Only the child holds its ends now, so end of file reaches each side when the other is done.
    closeQuietly(input[0]);
    closeQuietly(output[1]);
    closeQuietly(errors[1]);

    auto shared = std::make_shared<Shared>();
    shared->tool = QFileInfo(executable).fileName();
    shared->pid = pid;
    shared->inputFD = input[1];
    try {
        std::thread(&Shared::run, shared, output[0], errors[0]).detach();
    } catch (const std::system_error& error) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        closeAll();
        throw failed(error.code());
    }
    return std::make_shared<ProcessTransport>(PrivateTag(), std::move(shared));
}

ProcessTransport::ProcessTransport(PrivateTag, std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

ProcessTransport::~ProcessTransport()
{
    {
        const std::lock_guard lock(shared_->streamLock);
        shared_->abandoned = true;
    }
    shared_->roomFreed.notify_all();
    Shared::stop(shared_);
}

std::expected<void, std::error_code> ProcessTransport::send(const QJsonObject& object)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return Shared::write(shared_, bytes);
}

std::expected<void, std::error_code> ProcessTransport::sendText(const QString& text)
{
    return Shared::write(shared_, text.toUtf8());
}

void ProcessTransport::closeInput()
{
    shared_->closeInput();
}

void ProcessTransport::stop()
{
    Shared::stop(shared_);
}

qint64 ProcessTransport::processID() const
{
    return shared_->pid;
}

bool ProcessTransport::heldBack() const
{
    const std::lock_guard lock(shared_->streamLock);
    return shared_->queuedBytes >= maxBufferedBytes && !shared_->ended && !shared_->failure;
}

bool ProcessTransport::eventReady()
{
    Shared& shared = *shared_;
    const std::lock_guard lock(shared.streamLock);
    const bool available = !shared.queue.empty() || shared.ended || shared.failure;
    if (available && shared.readyStreak < maxReadyStreak) {
        ++shared.readyStreak;
        return true;
    }
    shared.readyStreak = 0;
    return false;
}

void ProcessTransport::awaitEvent(std::coroutine_handle<> handle)
{
    Shared& shared = *shared_;
    std::unique_lock lock(shared.streamLock);
    Q_ASSERT_X(!shared.waiting, "ProcessTransport::next", "the event stream has one consumer");
    if (!shared.queue.empty() || shared.ended || shared.failure) {
        lock.unlock();
        resumeOnMainThread(handle);
        return;
    }
    shared.waiting = handle;
}

std::optional<ProcessTransport::Event> ProcessTransport::takeEvent()
{
    Shared& shared = *shared_;
    std::unique_lock lock(shared.streamLock);
    if (!shared.queue.empty()) {
        Event event = std::move(shared.queue.front());
        shared.queue.pop_front();
        shared.queuedBytes -= cost(event);
        lock.unlock();
        shared.roomFreed.notify_all();
        return event;
    }
    if (shared.failure)
        throw *shared.failure;
    return std::nullopt;
}

} // namespace lnh
