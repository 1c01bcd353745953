#include "engines/ProcessTransport.h"
#include "Await.h"
#include "platform/BootTimer.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;
using Event = ProcessTransport::Event;
using test::drain;
using test::finish;
using test::waitUntil;

const QMap<QString, QString> kEnvironment{{u"PATH"_s, u"/usr/bin:/bin"_s}};

std::shared_ptr<ProcessTransport> shell(const QString& script, const QStringList& args = {},
                                        const QMap<QString, QString>& environment = kEnvironment,
                                        const QString& folder = QDir::rootPath())
{
    return ProcessTransport::start(u"/bin/sh"_s, QStringList{u"-c"_s, script, u"sh"_s} + args, folder, environment);
}

QList<QString> textsOf(const QList<Event>& events, Event::Kind kind)
{
    QList<QString> texts;
    for (const Event& event : events) {
        if (event.kind == kind)
            texts.append(event.text);
    }
    return texts;
}

// Reads events until one satisfies `wanted`; that one is returned.
QCoro::Task<Event> readUntil(std::shared_ptr<ProcessTransport> transport, std::function<bool(const Event&)> wanted)
{
    while (const auto event = co_await transport->next()) {
        if (wanted(*event))
            co_return *event;
    }
    throw std::runtime_error("the stream ended first");
}

bool isLine(const Event& event)
{
    return event.kind == Event::Kind::line;
}

// Stops the child unless released within a minute, from a thread of its own: a send that blocks
// after all then fails and the test reports it, instead of hanging.
class StopUnlessReleased {
public:
    explicit StopUnlessReleased(std::shared_ptr<ProcessTransport> transport)
        : thread_([this, transport] {
              std::unique_lock lock(lock_);
              if (!released_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; }))
                  transport->stop();
          })
    {
    }
    ~StopUnlessReleased()
    {
        {
            const std::lock_guard lock(lock_);
            done_ = true;
        }
        released_.notify_all();
        thread_.join();
    }
    StopUnlessReleased(const StopUnlessReleased&) = delete;
    StopUnlessReleased& operator=(const StopUnlessReleased&) = delete;

private:
    std::mutex lock_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread thread_;
};

// A shell that waits for the file `$1` to appear, then runs `then`.
std::shared_ptr<ProcessTransport> shellAfter(const QString& marker, const QString& then)
{
    return shell(uR"(while [ ! -e "$1" ]; do sleep 0.05; done; )"_s + then, {marker});
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

struct StreamCase {
    const char* name;
    QString script;
    QStringList args;
    QList<QString> lines;
    QList<QString> diagnostics;
    qint32 status;
};

TEST(ProcessTransportTest, DeliversEachStreamInOrderAndEndsWithTheExitStatus)
{
    const StreamCase cases[] = {
        {"last line without a line feed", uR"(printf 'first\nsecond')"_s, {}, {u"first"_s, u"second"_s}, {}, 0},
        {"carriage return stays in the line", uR"(printf 'a\r\n')"_s, {}, {u"a\r"_s}, {}, 0},
        {"two line feeds make an empty line", uR"(printf 'a\n\nb\n')"_s, {}, {u"a"_s, u""_s, u"b"_s}, {}, 0},
        {"invalid UTF-8 is repaired", uR"(printf 'x\377y\n')"_s, {}, {u"x\uFFFDy"_s}, {}, 0},
        {"standard error only", uR"(printf 'e1\ne2\n' >&2; exit 4)"_s, {}, {}, {u"e1"_s, u"e2"_s}, 4},
        {"both streams", u"echo o1; echo e1 >&2; echo o2; echo e2 >&2; exit 7"_s, {},
         {u"o1"_s, u"o2"_s}, {u"e1"_s, u"e2"_s}, 7},
        {"arguments reach the child unchanged", uR"(printf '%s\n' "$@")"_s, {u"a b"_s, u"$HOME"_s, u"*"_s},
         {u"a b"_s, u"$HOME"_s, u"*"_s}, {}, 0},
        {"1 MiB line without a line feed", uR"(head -c 1048576 /dev/zero | tr '\0' a)"_s, {},
         {QString(1024 * 1024, u'a')}, {}, 0},
        {"a signal gives its number", u"echo before; kill -USR1 $$"_s, {}, {u"before"_s}, {}, SIGUSR1},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto drained = finish(drain(shell(c.script, c.args)));
        ASSERT_TRUE(drained.value);
        const QList<Event>& events = drained.value->events;
        EXPECT_FALSE(drained.value->failure);
        EXPECT_EQ(textsOf(events, Event::Kind::line), c.lines);
        EXPECT_EQ(textsOf(events, Event::Kind::diagnostic), c.diagnostics);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), Event::exit(c.status));
        EXPECT_EQ(events.size(), c.lines.size() + c.diagnostics.size() + 1);
    }
}

TEST(ProcessTransportTest, ChildGetsOnlyTheGivenEnvironmentFolderAndStandardStreams)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A descriptor of ours without close-on-exec, and the pipes of another running child.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    const auto other = shell(u"exec sleep 30"_s);

    const QString script = uR"(printf '%s\n' "${HOME-unset}" "$ONLY"; pwd
        i=0
        while [ $i -lt 1024 ]; do [ -e /proc/$$/fd/$i ] && echo "fd $i"; i=$((i+1)); done)"_s;
    const auto drained = finish(drain(shell(script, {}, {{u"ONLY"_s, u"this"_s}}, folder.path())));
    other->stop();
    ::close(stray);

    ASSERT_TRUE(drained.value);
    EXPECT_EQ(textsOf(drained.value->events, Event::Kind::line),
              (QList<QString>{u"unset"_s, u"this"_s, QDir(folder.path()).canonicalPath(), u"fd 0"_s, u"fd 1"_s,
                              u"fd 2"_s}));
}

TEST(ProcessTransportTest, WritesLinesAndTextToTheChildAndClosesItsInput)
{
    const auto transport = shell(u"exec cat"_s);
    ASSERT_TRUE(transport->send(QJsonObject{{u"method"_s, u"a/b"_s}, {u"id"_s, 3}}));
    ASSERT_TRUE(transport->sendText(u"raw é"_s));
    ASSERT_TRUE(transport->sendText(u" text\n"_s));
    transport->closeInput();
    transport->closeInput();

    const auto drained = finish(drain(transport));
    ASSERT_TRUE(drained.value);
    ASSERT_EQ(textsOf(drained.value->events, Event::Kind::line).size(), 2);
    const QString json = textsOf(drained.value->events, Event::Kind::line)[0];
    EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8()).object(), (QJsonObject{{u"method"_s, u"a/b"_s}, {u"id"_s, 3}}));
    EXPECT_FALSE(json.contains(u' '));
    EXPECT_EQ(textsOf(drained.value->events, Event::Kind::line)[1], u"raw é text"_s);
    EXPECT_EQ(drained.value->events.last(), Event::exit(0));

    // Writing after the input was closed fails instead of touching a stale descriptor.
    EXPECT_EQ(transport->sendText(u"late\n"_s).error(), std::errc::bad_file_descriptor);
}

TEST(ProcessTransportTest, WritingToAChildThatHasGoneFailsWithoutKillingTheApp)
{
    const auto transport = shell(u"exec true"_s);
    const auto drained = finish(drain(transport));
    ASSERT_TRUE(drained.value);
    EXPECT_EQ(drained.value->events, (QList<Event>{Event::exit(0)}));

    // More than a pipe holds, so the write cannot be swallowed by the pipe's buffer.
    const auto sent = transport->sendText(QString(256 * 1024, u'x'));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), std::errc::broken_pipe);
}

TEST(ProcessTransportTest, SendsToAChildThatDoesNotReadReturnAtOnceUpToABoundedQueue)
{
    const auto transport = shell(u"exec sleep 60"_s);
    const StopUnlessReleased guard(transport);
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);

    // Far more than a pipe holds: the caller would block on the first of these if it wrote itself.
    const QString chunk(1024 * 1024, u'x');
    qsizetype accepted = 0;
    std::optional<std::error_code> refused;
    while (!refused && accepted <= 2 * ProcessTransport::maxQueuedInputBytes) {
        if (const auto sent = transport->sendText(chunk))
            accepted += chunk.size();
        else
            refused = sent.error();
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, std::errc::no_buffer_space);
    // The queue took its share and the pipe a little more, at most the largest pipe there is.
    EXPECT_GE(accepted, ProcessTransport::maxQueuedInputBytes - chunk.size());
    EXPECT_LE(accepted, ProcessTransport::maxQueuedInputBytes + 1024 * 1024);

    const int before = turns;
    EXPECT_TRUE(waitUntil([&] { return turns > before; }, 60000));

    // Stopping drops what is still queued, and the child ends as ever.
    transport->stop();
    const auto drained = finish(drain(transport));
    ASSERT_TRUE(drained.value);
    EXPECT_EQ(drained.value->events, (QList<Event>{Event::exit(SIGTERM)}));
}

TEST(ProcessTransportTest, QueuedInputReachesALateReaderInOrderAndThenEndsWithTheClose)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString go = folder.filePath(u"go"_s);
    const auto transport = shellAfter(go, u"exec cat"_s);
    const StopUnlessReleased guard(transport);

    // 4 MiB of numbered lines, raw and as JSON, all sent before the child reads anything.
    QList<QString> sent;
    for (int i = 0; i < 2048; ++i) {
        if (i % 2 == 0) {
            const QString text = u"%1 "_s.arg(i, 4, 10, QChar(u'0')) + QString(2043, QChar(u'a' + i % 26));
            ASSERT_TRUE(transport->sendText(text + u'\n'));
            sent.append(text);
        } else {
            const QJsonObject object{{u"n"_s, i}, {u"pad"_s, QString(2030, u'j')}};
            ASSERT_TRUE(transport->send(object));
            sent.append(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        }
    }
    transport->closeInput();
    touch(go);

    // cat ends only at the end of its input, which comes after the last queued byte.
    const auto drained = finish(drain(transport));
    ASSERT_TRUE(drained.value);
    EXPECT_TRUE(textsOf(drained.value->events, Event::Kind::line) == sent) << "the lines came back changed";
    EXPECT_EQ(drained.value->events.last(), Event::exit(0));
}

TEST(ProcessTransportTest, AQueuedWriteThatFailsLaterFailsTheNextSend)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString go = folder.filePath(u"go"_s);
    // Reads nothing, and ends when told.
    const auto transport = shellAfter(go, u"exit 0"_s);
    const StopUnlessReleased guard(transport);
    ASSERT_TRUE(transport->sendText(QString(1024 * 1024, u'x')));

    touch(go);
    const auto drained = finish(drain(transport));
    ASSERT_TRUE(drained.value);
    EXPECT_EQ(drained.value->events, (QList<Event>{Event::exit(0)}));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto sent = transport->sendText(u"more"_s);
            return !sent && sent.error() == std::errc::broken_pipe;
        },
        60000));
}

struct StopCase {
    const char* name;
    QString script;
    bool ignoresTermination;
    qint32 status;
};

TEST(ProcessTransportTest, StopTerminatesAndKillsAfterTheGrace)
{
    // No clock ends the grace here: the kill comes when the test fires it and never before, so a
    // child that ends without it ended on the termination request.
    ManualBootTimers timers;
    const StopCase cases[] = {
        {"a child that ends on the termination request", u"echo ready; exec sleep 30"_s, false, SIGTERM},
        {"a child that ignores it is killed when the grace is up",
         u"trap 'echo ignored' TERM; echo ready; while :; do sleep 0.1; done 2>/dev/null"_s, true, SIGKILL},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto transport = shell(c.script);
        ASSERT_TRUE(finish(readUntil(transport, isLine)).value);

        transport->stop();
        transport->stop();
        EXPECT_EQ(timers.armed(), QList{ProcessTransport::killGrace}) << "one kill however often it is stopped";
        if (c.ignoresTermination) {
            // It has had the request and runs on.
            ASSERT_TRUE(finish(readUntil(transport, isLine)).value);
            EXPECT_EQ(timers.fire(ProcessTransport::killGrace), 1);
        }
        const auto drained = finish(drain(transport));
        ASSERT_TRUE(drained.value);
        EXPECT_EQ(drained.value->events, (QList<Event>{Event::exit(c.status)}));
        EXPECT_TRUE(waitUntil([&] { return timers.armed().isEmpty(); }, test::kGenerousWaitMs))
            << "the kill outlived the child";

        // Once ended, stopping again and closing the input change nothing.
        transport->stop();
        transport->closeInput();
        EXPECT_EQ(finish(drain(transport)).value->events, QList<Event>{});
        EXPECT_TRUE(timers.armed().isEmpty());
    }
}

// A tool that relaunches itself as a worker process: the stop must not leave the worker running
// (it could go on serving a sign-in, or writing, after the app has let go of it).
TEST(ProcessTransportTest, StopReachesTheProcessesTheChildStarted)
{
    const auto transport = shell(u"sleep 300 & echo $!; wait"_s);
    const auto first = finish(readUntil(transport, isLine));
    ASSERT_TRUE(first.value);
    const QString line = first.value->text.trimmed();
    bool number = false;
    const pid_t worker = line.toInt(&number);
    ASSERT_TRUE(number) << line.toStdString();

    transport->stop();
    ASSERT_TRUE(finish(drain(transport)).value);
    // Gone, or a zombie waiting for whoever adopted it.
    const auto ended = [worker] {
        QFile status(u"/proc/%1/stat"_s.arg(worker));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = status.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        return close >= 0 && fields.mid(close + 2, 1) == "Z";
    };
    EXPECT_TRUE(waitUntil(ended, test::kGenerousWaitMs)) << "the worker outlived the stop";
}

TEST(ProcessTransportTest, ReleasingTheTransportStopsAndReapsTheChild)
{
    auto transport = shell(u"echo $$; exec sleep 30"_s);
    const auto first = finish(readUntil(transport, isLine));
    ASSERT_TRUE(first.value);
    const pid_t pid = first.value->text.toInt();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, 0), 0);

    transport.reset();
    // Gone, not left as a zombie (which would still accept signal 0).
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) < 0 && errno == ESRCH; }, test::kGenerousWaitMs));
}

TEST(ProcessTransportTest, ALineLongerThanTheLimitFailsTheStreamAndStopsTheChild)
{
    const auto limit = ProcessTransport::maxLineBytes;
    const auto atLimit = finish(drain(shell(uR"(head -c "$1" /dev/zero | tr '\0' a; echo; echo next)"_s,
                                            {QString::number(limit)})));
    ASSERT_TRUE(atLimit.value);
    EXPECT_FALSE(atLimit.value->failure);
    const QList<QString> lines = textsOf(atLimit.value->events, Event::Kind::line);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), limit);
    EXPECT_EQ(lines[1], u"next"_s);

    // A tool that never ends its line, then outlives its output and ignores the termination
    // request: only the kill when the grace is up ends it, and the grace runs out only when the
    // test fires it. The stream fails without waiting for its end.
    ManualBootTimers timers;
    const auto transport =
        shell(uR"(echo $$; echo warning >&2; trap '' TERM; tr '\0' a < /dev/zero; exec sleep 120)"_s);
    const auto endless = finish(drain(transport));
    ASSERT_TRUE(endless.value);
    const QList<QString> before = textsOf(endless.value->events, Event::Kind::line);
    ASSERT_EQ(before.size(), 1);
    ASSERT_TRUE(endless.value->failure);
    EXPECT_FALSE(endless.value->failure->isBlocked());
    EXPECT_EQ(endless.value->failure->message(),
              u"The tool \"sh\" wrote a line longer than 16 MiB, so it was stopped."_s);

    const pid_t pid = before[0].toInt();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the tool ended before its grace was up";
    ASSERT_TRUE(waitUntil([&] { return timers.armed() == QList{ProcessTransport::killGrace}; }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.fire(), 1);
    // Killed and reaped: no zombie left to accept signal 0.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) < 0 && errno == ESRCH; }, test::kGenerousWaitMs));
}

TEST(ProcessTransportTest, AConsumerThatFallsBehindHoldsTheChildBackWithoutLosingOutput)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString marker = folder.filePath(u"written"_s);
    // 64 lines of 1 MiB: twice what the transport buffers.
    const auto transport = shell(uR"(line=$(head -c 1048575 /dev/zero | tr '\0' a)
        i=0; while [ $i -lt 64 ]; do echo "$line"; i=$((i+1)); done; : > "$1")"_s,
                                 {marker});

    // The reader holds back once the consumer is maxBufferedBytes behind; until the consumer reads,
    // the child waits on its full pipe and cannot have written everything.
    ASSERT_TRUE(waitUntil([&] { return transport->heldBack(); }, test::kGenerousWaitMs));
    EXPECT_FALSE(QFile::exists(marker));

    const auto drained = finish(drain(transport));
    ASSERT_TRUE(drained.value);
    const QList<QString> lines = textsOf(drained.value->events, Event::Kind::line);
    EXPECT_EQ(lines.size(), 64);
    EXPECT_TRUE(std::all_of(lines.cbegin(), lines.cend(), [](const QString& line) { return line.size() == 1048575; }));
    EXPECT_EQ(drained.value->events.last(), Event::exit(0));
    EXPECT_TRUE(QFile::exists(marker));
}

TEST(ProcessTransportTest, ARelativeProgramPathMeansTheAppsFolderNotTheChildsWorkingFolder)
{
    QTemporaryDir appFolder;
    QTemporaryDir workFolder;
    ASSERT_TRUE(appFolder.isValid() && workFolder.isValid());
    for (const auto& [folder, says] : {std::pair{appFolder.path(), "app"}, std::pair{workFolder.path(), "work"}}) {
        QFile tool(folder + u"/tool"_s);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QByteArray("#!/bin/sh\necho ") + says + '\n');
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(appFolder.path()));
    const auto transport = ProcessTransport::start(u"tool"_s, {}, workFolder.path(), kEnvironment);
    QDir::setCurrent(previous);

    const auto drained = finish(drain(transport));
    ASSERT_TRUE(drained.value);
    EXPECT_EQ(drained.value->events, (QList<Event>{Event::line(u"app"_s), Event::exit(0)}));
}

struct StartFailure {
    const char* name;
    QString executable;
    QString folder;
    std::errc error;
    QString sentence;
};

// The owner reads what failed and what to do, never the platform's "No such file or directory";
// callers that tell causes apart still have the platform's error.
TEST(ProcessTransportTest, AChildThatCannotStartFailsWithASentenceForTheOwner)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A program that was found and then removed before it could start.
    const QString vanished = folder.filePath(u"lnh-tool"_s);
    {
        QFile program(vanished);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        ASSERT_TRUE(program.setPermissions(program.permissions() | QFile::ExeOwner));
    }
    ASSERT_TRUE(QFile::remove(vanished));

    const StartFailure cases[] = {
        {"missing executable", u"/nonexistent/lnh-tool"_s, QDir::rootPath(), std::errc::no_such_file_or_directory,
         u"Could not start The Tool: the program is no longer where it was found. Reinstall it or check Settings, "
         "then try again."_s},
        {"removed after it was found", vanished, QDir::rootPath(), std::errc::no_such_file_or_directory,
         u"Could not start The Tool: the program is no longer where it was found. Reinstall it or check Settings, "
         "then try again."_s},
        {"missing working folder", u"/bin/sh"_s, u"/nonexistent/folder"_s, std::errc::no_such_file_or_directory,
         u"Could not start The Tool: the folder it works in no longer exists. Check the project's folder, then try "
         "again."_s},
        {"a folder is not a program", QDir::tempPath(), QDir::rootPath(), std::errc::permission_denied,
         u"Could not start The Tool: the program cannot be run. Reinstall it or check Settings, then try again."_s},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ProcessTransport::start(c.executable, {u"-c"_s, u"true"_s}, c.folder, kEnvironment, u"The Tool"_s);
            ADD_FAILURE() << "started";
        } catch (const ProcessStartFailure& error) {
            EXPECT_EQ(error.code(), c.error);
            EXPECT_EQ(error.localizedDescription(), c.sentence);
            EXPECT_FALSE(error.isBlocked());
        }
    }

    // Without the owner's name for it, the program goes by its file name.
    try {
        ProcessTransport::start(u"/nonexistent/lnh-tool"_s, {}, QDir::rootPath(), kEnvironment);
        ADD_FAILURE() << "started";
    } catch (const ProcessStartFailure& error) {
        EXPECT_TRUE(error.localizedDescription().startsWith(u"Could not start lnh-tool: "_s));
    }
}

} // namespace
} // namespace lnh
