#include "HostTestSupport.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::test {
namespace {

RuntimeHostSnapshot sampleSnapshot()
{
    return {.processID = 4711,
            .instanceID = QUuid(QStringLiteral("{1b4e28ba-2fa1-41d2-883f-0016d3cca427}")),
            .startedAt = Date{760000000.25},
            .phase = QStringLiteral("background"),
            .activeJobs = 2,
            .pendingDecisions = 3,
            .version = QStringLiteral("development")};
}

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Waits for what a loaded machine may take long to do.
constexpr int kEventually = 60000;

// A server on a private directory, with its snapshot box, a count of "show" requests and a clock
// that only the test moves.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(paths.prepare());
        box = std::make_shared<RuntimeHostSnapshotBox>(sampleSnapshot());
        auto started = RuntimeHostControlServer::start(paths, box, [this] { ++shows; }, time.clock(), [this] { ++captures; });
        ASSERT_TRUE(started);
        server = std::move(*started);
    }

    RuntimeEnvironment environment;
    RuntimeHostPaths paths = environment.paths();
    std::shared_ptr<RuntimeHostSnapshotBox> box;
    SteppedClock time;
    std::unique_ptr<RuntimeHostControlServer> server;
    std::atomic<int> shows = 0;
    std::atomic<int> captures = 0;
};

// A client socket connected to the server, whose receives give up only after a minute.
int connectRaw(const RuntimeHostPaths& paths)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = RuntimeHostControl::address(paths.socketFile());
    EXPECT_TRUE(address);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    const timeval patience{kEventually / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

// Everything the peer sends until it closes the connection (or a receive fails).
QByteArray readToEnd(int fd)
{
    QByteArray bytes;
    char buffer[512];
    for (ssize_t count; (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        bytes.append(buffer, count);
    return bytes;
}

TEST_F(ControlServerTest, AnswersOnlyExactCommandLinesFromAnOutsideClient)
{
    const QByteArray reply = sampleSnapshot().toJson() + '\n';
    struct Case {
        QByteArray request;
        QByteArray reply;
        int shows;
        int captures = 0;
    };
    const Case cases[] = {
        {"status\n", reply, 0},
        {"show\n", reply, 1},
        {"capture\n", reply, 0, 1},
        {"Capture\n", {}, 0},
        {"status\nstatus\n", reply, 0}, // one request per connection
        {"status\r\n", reply, 0}, // a carriage return before the line feed is allowed
        {"show\r\n", reply, 1},
        {"status\r\r\n", {}, 0},
        {"stat\rus\n", {}, 0},
        {"\r\n", {}, 0},
        {"SHOW\n", {}, 0},
        {"Status\n", {}, 0},
        {" status\n", {}, 0},
        {"status", {}, 0}, // no line feed before the end
        {"\n", {}, 0},
        {QByteArray(31, 'a') + '\n', {}, 0},
        {QByteArray(32, 'a') + '\n', {}, 0},
        {"status" + QByteArray(26, ' ') + '\n', {}, 0}, // 32 bytes
        {"\xff\xfe\n", {}, 0},
    };
    for (const Case& c : cases) {
        shows = 0;
        captures = 0;
        EXPECT_EQ(socatExchange(paths.socketFile(), c.request), c.reply) << c.request.toStdString();
        EXPECT_EQ(shows, c.shows) << c.request.toStdString();
        EXPECT_EQ(captures, c.captures) << c.request.toStdString();
    }

    // The reply is whatever the box holds at the time.
    RuntimeHostSnapshot changed = sampleSnapshot();
    changed.phase = QStringLiteral("interface open");
    box->store(changed);
    EXPECT_EQ(socatExchange(paths.socketFile(), "status\n"), changed.toJson() + '\n');
    const auto parsed = RuntimeHostSnapshot::fromJson(socatExchange(paths.socketFile(), "status\n").chopped(1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, changed);
}

// True while the server holds the connection open without having answered: nothing to read, no
// end of stream.
bool heldOpen(int fd)
{
    pollfd state{fd, POLLIN, 0};
    return ::poll(&state, 1, 0) == 0;
}

TEST_F(ControlServerTest, AnswersAStatusRequestWhileOtherClientsAreSlowOrIdle)
{
    // Half the clients have begun a request and stopped, half have sent nothing; the last row holds
    // more connections than the server keeps, which pushes out the oldest.
    for (const int count : {2, 5, 20, RuntimeHostControl::connectionLimit + 8}) {
        SCOPED_TRACE(count);
        std::vector<int> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(connectRaw(paths));
            if (i % 2 == 1) {
                ASSERT_EQ(::send(clients.back(), "sta", 3, MSG_NOSIGNAL), 3);
            }
        }

        // The clock stands still, so a server that waited for any of them would never answer.
        auto status = std::async(std::launch::async, [&] { return RuntimeHostControl::request(u"status"_s, paths, time.clock()); });
        const bool answered = status.wait_for(std::chrono::milliseconds(kEventually)) == std::future_status::ready;
        if (!answered)
            time.advance(10 * RuntimeHostControl::exchangeLimit); // lets the request end
        ASSERT_TRUE(answered) << "the status request waited for the other clients";
        const auto reply = status.get();
        ASSERT_TRUE(reply) << reply.error().localizedDescription().toStdString();
        EXPECT_EQ(*reply, sampleSnapshot());

        // The status request took one of the places; the oldest beyond the bound were closed.
        const int kept = std::min(count, RuntimeHostControl::connectionLimit - 1);
        for (int i = 0; i < count; ++i) {
            if (i < count - kept) {
                EXPECT_EQ(readToEnd(clients[i]), QByteArray()) << "client " << i;
            } else {
                EXPECT_TRUE(heldOpen(clients[i])) << "client " << i;
            }
        }
        for (int fd : clients)
            ::close(fd);
    }
}

TEST_F(ControlServerTest, DropsEachSlowClientAtItsOwnDeadline)
{
    const auto statusAnswered = [&] {
        const auto reply = RuntimeHostControl::request(u"status"_s, paths, time.clock());
        return reply && *reply == sampleSnapshot();
    };
    const int first = connectRaw(paths);
    ASSERT_EQ(::send(first, "st", 2, MSG_NOSIGNAL), 2);
    ASSERT_TRUE(statusAnswered()); // also makes sure the server has taken `first`
    time.advance(1000ms);
    const int second = connectRaw(paths);
    ASSERT_EQ(::send(second, "sta", 3, MSG_NOSIGNAL), 3);
    ASSERT_TRUE(statusAnswered());

    time.advance(999ms);
    ASSERT_TRUE(statusAnswered());
    EXPECT_TRUE(heldOpen(first)) << "dropped before its deadline";
    time.advance(1ms);
    EXPECT_EQ(readToEnd(first), QByteArray()) << "the late request was answered";

    // The second still has its own time, and its request is answered.
    EXPECT_TRUE(heldOpen(second));
    ASSERT_EQ(::send(second, "tus\n", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(readToEnd(second), sampleSnapshot().toJson() + '\n');
    ::close(first);
    ::close(second);
}

TEST_F(ControlServerTest, TheLimitCoversTheWholeRequestNotEachByte)
{
    // Each byte comes well within two seconds of the one before, and the line is a valid request.
    const int trickler = connectRaw(paths);
    ASSERT_TRUE(waitUntil([&] { return time.reads() > 0; }, kEventually)) << "the server did not take the connection";
    for (const char byte : QByteArrayView("status\n")) {
        (void)::send(trickler, &byte, 1, MSG_NOSIGNAL);
        time.advance(1900ms);
    }
    EXPECT_EQ(readToEnd(trickler), QByteArray()) << "the trickled request was answered";
    ::close(trickler);

    const auto status = RuntimeHostControl::request(u"status"_s, paths, time.clock());
    ASSERT_TRUE(status) << status.error().localizedDescription().toStdString();
    EXPECT_EQ(*status, sampleSnapshot());
}

TEST_F(ControlServerTest, StopRemovesTheSocketAndIsIdempotent)
{
    ASSERT_TRUE(RuntimeHostControl::request(QStringLiteral("show"), paths));
    EXPECT_EQ(shows, 1);
    const int idle = connectRaw(paths);
    ASSERT_TRUE(RuntimeHostControl::request(QStringLiteral("status"), paths)); // `idle` is taken
    server->stop();
    EXPECT_FALSE(QFile::exists(paths.socketFile()));
    EXPECT_EQ(readToEnd(idle), QByteArray()) << "a connection held open outlived the server";
    ::close(idle);
    const auto after = RuntimeHostControl::request(QStringLiteral("status"), paths);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), RuntimeHostError::unavailable);
    server->stop();
    server.reset(); // the thread is woken, not left waiting for a connection

}

TEST_F(ControlServerTest, KeepsServingAfterRunningOutOfDescriptors)
{
    // The client's thread starts before the descriptors run out and waits: starting it is no part of
    // what is tested, and the sanitizer build's type checks open a pipe when they first meet a type.
    std::promise<void> go;
    std::atomic<bool> answered = false;
    auto reply = std::async(std::launch::async, [this, &answered, start = go.get_future()] {
        start.wait();
        auto status = RuntimeHostControl::request(QStringLiteral("status"), paths, time.clock());
        answered = true;
        return status;
    });
    // Let go before the future's end waits for the thread, also when an assertion ends the test.
    bool started = false;
    const auto release = qScopeGuard([&] {
        if (!started)
            go.set_value();
    });

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, entry.toInt());
    rlimit low = saved;
    low.rlim_cur = rlim_t(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    // One free descriptor for the client's socket; the server's accept then finds none.
    ::close(filler.back());
    filler.pop_back();

    go.set_value();
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::close(filler.back());
    filler.pop_back();
    // The answer comes with that one descriptor free. The future is read only once the descriptors
    // are back, for the same reason as above.
    for (int waited = 0; !answered && waited < kEventually; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(answered) << "no answer while one descriptor was free";
    const auto status = reply.get();
    ASSERT_TRUE(status) << status.error().localizedDescription().toStdString();
    EXPECT_EQ(*status, sampleSnapshot());
    EXPECT_TRUE(RuntimeHostControl::request(QStringLiteral("show"), paths));
}

TEST(RuntimeHostControlServer, ClearsOnlyAStaleSocketOfItsOwn)
{
    struct Case {
        const char* name;
        void (*arrange)(const QString& socketPath, const QString& elsewhere) = nullptr;
        bool starts;
    };
    const Case cases[] = {
        {"nothing", [](const QString&, const QString&) {}, true},
        {"stale socket",
         [](const QString& path, const QString&) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const auto address = RuntimeHostControl::address(path);
             ASSERT_TRUE(address);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
             ::close(fd); // as a killed host leaves it
         },
         true},
        {"regular file",
         [](const QString& path, const QString&) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false},
        {"folder", [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkdir(path)); }, false},
        {"link to a socket elsewhere",
         [](const QString& path, const QString& elsewhere) {
             const QString target = elsewhere + QStringLiteral("/other.sock");
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const auto address = RuntimeHostControl::address(target);
             ASSERT_TRUE(address);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
             ::close(fd);
             ASSERT_TRUE(QFile::link(target, path));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeEnvironment environment;
        const RuntimeHostPaths paths = environment.paths();
        ASSERT_TRUE(paths.prepare());
        c.arrange(paths.socketFile(), environment.dir.path());
        struct stat before{};
        const bool existed = ::lstat(QFile::encodeName(paths.socketFile()).constData(), &before) == 0;

        auto server = RuntimeHostControlServer::start(
            paths, std::make_shared<RuntimeHostSnapshotBox>(sampleSnapshot()), {});
        if (c.starts) {
            ASSERT_TRUE(server);
            EXPECT_TRUE(RuntimeHostControl::request(QStringLiteral("status"), paths));
            continue;
        }
        ASSERT_FALSE(server);
        EXPECT_EQ(server.error(), RuntimeHostError::invalidLocation);
        struct stat after{};
        ASSERT_TRUE(existed);
        ASSERT_EQ(::lstat(QFile::encodeName(paths.socketFile()).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

TEST(RuntimeHostControl, RefusesSocketPathsLongerThanTheAddressHolds)
{
    const QString base = QStringLiteral("/tmp/");
    const QString fits = base + QString(107 - base.size(), u'a');
    EXPECT_TRUE(RuntimeHostControl::address(fits));
    const auto tooLong = RuntimeHostControl::address(fits + u'a');
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), RuntimeHostError::invalidLocation);

    QTemporaryDir dir;
    const QString root = dir.path() + u'/' + QString(100, u'r');
    ASSERT_TRUE(QDir().mkpath(root));
    const RuntimeHostPaths paths(dir.path() + QStringLiteral("/office.json"), root);
    ASSERT_TRUE(paths.prepare());
    const auto server = RuntimeHostControlServer::start(paths, std::make_shared<RuntimeHostSnapshotBox>(sampleSnapshot()), {});
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error(), RuntimeHostError::invalidLocation);
    const auto request = RuntimeHostControl::request(QStringLiteral("status"), paths);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), RuntimeHostError::invalidLocation);
}

// A stand-in host that answers one connection with the given bytes and records the request.
class FakeHost {
public:
    FakeHost(const RuntimeHostPaths& paths, QByteArray reply, bool replies = true) : path_(paths.socketFile())
    {
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = RuntimeHostControl::address(paths.socketFile());
        EXPECT_TRUE(address);
        EXPECT_EQ(::bind(listening_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
        EXPECT_EQ(::listen(listening_, 4), 0);
        thread_ = std::thread([this, reply = std::move(reply), replies] {
            pollfd wait{listening_, POLLIN, 0};
            if (::poll(&wait, 1, 4000) != 1)
                return;
            const int connection = ::accept(listening_, nullptr, nullptr);
            if (connection < 0)
                return;
            connected_ = true;
            char byte;
            while (::recv(connection, &byte, 1, 0) == 1 && byte != '\n')
                request_.append(byte);
            if (replies) {
                for (qsizetype sent = 0, count; sent < reply.size(); sent += count) {
                    count = ::send(connection, reply.constData() + sent, std::size_t(reply.size() - sent), MSG_NOSIGNAL);
                    if (count <= 0)
                        break;
                }
            } else {
                // Holds the connection until the client gives up and closes it.
                while (::recv(connection, &byte, 1, 0) > 0) {
                }
            }
            ::close(connection);
        });
    }
    ~FakeHost()
    {
        thread_.join();
        ::close(listening_);
        QFile::remove(path_);
    }
    // Valid once the exchange is over.
    bool connected() const { return connected_; }
    QByteArray request() const { return request_; }

private:
    QString path_;
    int listening_ = -1;
    std::thread thread_;
    std::atomic<bool> connected_ = false;
    QByteArray request_;
};

TEST(RuntimeHostControl, ReadsOneSnapshotLineAndRejectsEverythingElse)
{
    const QByteArray good = sampleSnapshot().toJson();
    QByteArray withoutVersion = good;
    withoutVersion.replace(",\"version\":\"development\"", "");
    struct Case {
        const char* name;
        QByteArray reply;
        std::optional<RuntimeHostError> error; // none: a snapshot, or a decoding failure below
        bool decodes;
    };
    const Case cases[] = {
        {"snapshot", good + '\n', std::nullopt, true},
        {"snapshot with an unknown key",
         QByteArray(good).replace("{", "{\"extra\":[1,2],") + '\n', std::nullopt, true},
        {"closed before the line feed", good, RuntimeHostError::unavailable, false},
        {"closed at once", {}, RuntimeHostError::unavailable, false},
        {"4096 bytes without a line feed", QByteArray(4096, ' '), RuntimeHostError::protocolFailure, false},
        {"4095 bytes and a line feed that are no snapshot", QByteArray(4095, ' ') + '\n', std::nullopt, false},
        {"missing version", withoutVersion + '\n', std::nullopt, false},
        {"process id as text", QByteArray(good).replace("4711", "\"4711\"") + '\n', std::nullopt, false},
        {"process id beyond 32 bits", QByteArray(good).replace("4711", "4294967296") + '\n', std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeEnvironment environment;
        const RuntimeHostPaths paths = environment.paths();
        ASSERT_TRUE(paths.prepare());
        std::optional<FakeHost> host(std::in_place, paths, c.reply);
        const auto result = RuntimeHostControl::request(QStringLiteral("show"), paths);
        host.reset();
        if (c.decodes) {
            ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
            EXPECT_EQ(*result, sampleSnapshot());
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().hostError(), c.error);
        if (!c.error) {
            EXPECT_FALSE(result.error().localizedDescription().isEmpty());
        }
    }

    RuntimeEnvironment environment;
    const RuntimeHostPaths paths = environment.paths();
    ASSERT_TRUE(paths.prepare());
    {
        FakeHost host(paths, good + '\n');
        ASSERT_TRUE(RuntimeHostControl::request(QStringLiteral("status"), paths));
        EXPECT_EQ(host.request(), "status");
    }
    {
        // A command the protocol does not know never reaches the socket.
        FakeHost host(paths, good + '\n');
        for (const char* command : {"restart", "SHOW", "show\n", ""}) {
            const auto result = RuntimeHostControl::request(QString::fromLatin1(command), paths);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), RuntimeHostError::protocolFailure) << command;
        }
        ASSERT_TRUE(RuntimeHostControl::request(QStringLiteral("show"), paths));
        EXPECT_EQ(host.request(), "show");
    }
}

TEST(RuntimeHostControl, GivesUpOnAHostThatNeverAnswers)
{
    RuntimeEnvironment environment;
    const RuntimeHostPaths paths = environment.paths();
    ASSERT_TRUE(paths.prepare());
    FakeHost host(paths, {}, false);
    SteppedClock time;
    auto result = std::async(std::launch::async, [&] { return RuntimeHostControl::request(u"status"_s, paths, time.clock()); });
    ASSERT_TRUE(waitUntil([&] { return host.connected(); }, kEventually));
    time.advance(RuntimeHostControl::exchangeLimit - 1ms);
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout) << "gave up early";
    time.advance(1ms);
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kEventually)), std::future_status::ready);
    const auto reply = result.get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), RuntimeHostError::unavailable);
}

} // namespace
} // namespace lnh::test
