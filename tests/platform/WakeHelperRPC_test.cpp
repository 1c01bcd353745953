#include "platform/WakeHelperRPC.h"

#include "platform/BootTimer.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lnh::wake_helper_rpc_test {
namespace {

using namespace std::chrono_literals;
using Kind = WakeFailure::Kind;
using Result = std::expected<WakeHelperReply, WakeFailure>;

const WakeFailure unavailable = WakeFailure::command(QStringLiteral("Wake control is unavailable. Check its approval in system settings."));
const WakeFailure interrupted = WakeFailure::command(QStringLiteral("Wake control was interrupted. Check its status and try again."));

QByteArray frameOf(const QByteArray& reply)
{
    QByteArray frame(wakewire::replyHeaderBytes, '\0');
    qToBigEndian<quint32>(quint32(reply.size()), frame.data());
    return frame + reply;
}

// A failure reply whose document is exactly `bytes` long.
WakeHelperReply replyOfSize(qsizetype bytes)
{
    WakeHelperReply reply = WakeHelperReply::failure(WakeFailure::command({}));
    reply.message = QString(bytes - reply.encoded().size(), u'x');
    return reply;
}

// The helper's end of the socket: it records each call and answers as told.
class FakeHelper {
public:
    enum class Answer { frame, close, silence };

    // With `listener`, the socket is made to listen as that user, whom the kernel then reports as
    // the helper's end (only root can do this).
    FakeHelper(const QString& path, std::optional<uid_t> listener = std::nullopt)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (listener) {
            EXPECT_EQ(::seteuid(*listener), 0);
        }
        EXPECT_EQ(::listen(fd, 8), 0);
        if (listener) {
            EXPECT_EQ(::seteuid(0), 0);
        }
        EXPECT_TRUE(m_server.listen(qintptr(fd)));
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                auto reader = std::make_shared<WakeCallReader>();
                QObject::connect(socket, &QLocalSocket::disconnected, socket, [this] { ++ended; });
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
                    bytesSeen += socket->bytesAvailable();
                    if (reader->readFrom(*socket) != WakeCallReader::State::complete)
                        return;
                    calls.append(QByteArray(1, char(reader->method())) + reader->request());
                    if (answer == Answer::frame) {
                        socket->write(frame);
                        socket->disconnectFromServer();
                    } else if (answer == Answer::close) {
                        socket->disconnectFromServer();
                    }
                });
            }
        });
    }

    Answer answer = Answer::frame;
    QByteArray frame;
    QList<QByteArray> calls; // the method byte, then the request
    qint64 bytesSeen = 0;
    int ended = 0; // connections the client has closed

private:
    QLocalServer m_server;
};

class WakeHelperRPCTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    QString path() const { return folder_.filePath(QStringLiteral("helper.socket")); }

    QTemporaryDir folder_;
};

TEST_F(WakeHelperRPCTest, OneCallOneReply)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the client trusts only a helper that runs as root";
    const QByteArray change = WakeChangeRequest {{}, WakePlan {7, 5, WakeDays::weekdays}}.encoded();
    const WakeHelperReply success = WakeHelperReply::success(WakeSnapshot({WakePlan {7, 5, WakeDays::weekdays}.systemLine()}));
    const WakeHelperReply conflict = WakeHelperReply::failure(WakeFailure(Kind::conflict));
    struct Case {
        const char* name;
        std::optional<QByteArray> request;
        FakeHelper::Answer answer;
        QByteArray frame;
        Result result;
    };
    const QList<Case> cases {
        {"a ping", std::nullopt, FakeHelper::Answer::frame, wakewire::replyFrame(success), success},
        {"a change, answered with a failure", change, FakeHelper::Answer::frame, wakewire::replyFrame(conflict), conflict},
        {"the largest reply", change, FakeHelper::Answer::frame, wakewire::replyFrame(replyOfSize(wakewire::maximumReplyBytes)),
         replyOfSize(wakewire::maximumReplyBytes)},
        {"a reply one byte longer", change, FakeHelper::Answer::frame,
         wakewire::replyFrame(replyOfSize(wakewire::maximumReplyBytes + 1)), std::unexpected(WakeFailure(Kind::invalidRequest))},
        {"a reply that is no reply", change, FakeHelper::Answer::frame, frameOf("[1]"), std::unexpected(WakeFailure(Kind::unreadable))},
        {"an end without a reply", change, FakeHelper::Answer::close, {}, std::unexpected(interrupted)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        FakeHelper helper(path());
        helper.answer = c.answer;
        helper.frame = c.frame;
        const auto finished = test::finish(WakeHelperRPC::call(c.request, path()));
        ASSERT_TRUE(finished.value.has_value());
        EXPECT_EQ(*finished.value, c.result);
        const char method = char(c.request ? WakeHelperMethod::apply : WakeHelperMethod::ping);
        EXPECT_EQ(helper.calls, QList<QByteArray> {QByteArray(1, method) + c.request.value_or(QByteArray())});
    }
}

TEST_F(WakeHelperRPCTest, AHelperThatIsNotRootIsNeverCalled)
{
    // Root can make its socket listen as another user; anyone else is another user already.
    std::optional<uid_t> listener;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        listener = nobody->pw_uid;
    }
    FakeHelper helper(path(), listener);
    helper.frame = wakewire::replyFrame(WakeHelperReply::success(WakeSnapshot()));
    const auto finished = test::finish(WakeHelperRPC::call(std::nullopt, path()));
    ASSERT_TRUE(finished.value.has_value());
    EXPECT_EQ(*finished.value, Result(std::unexpected(WakeFailure(Kind::untrustedIdentity))));
    ASSERT_TRUE(test::waitUntil([&] { return helper.ended == 1; }));
    EXPECT_EQ(helper.bytesSeen, 0);
}

TEST_F(WakeHelperRPCTest, WithoutAHelperWakeControlIsUnavailable)
{
    const auto finished = test::finish(WakeHelperRPC::call(std::nullopt, path()));
    ASSERT_TRUE(finished.value.has_value());
    EXPECT_EQ(*finished.value, Result(std::unexpected(unavailable)));
}

TEST_F(WakeHelperRPCTest, AHelperThatNeverAnswersTimesOut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the client trusts only a helper that runs as root";
    ManualBootTimers timers;
    FakeHelper helper(path());
    helper.answer = FakeHelper::Answer::silence;
    const auto call = test::begin(WakeHelperRPC::call(std::nullopt, path()));
    ASSERT_TRUE(test::waitUntil([&] { return helper.calls.size() == 1; }));
    EXPECT_FALSE(call->done);
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds> {std::chrono::milliseconds(WakeHelperRPC::replyTimeout)});
    timers.fire();
    ASSERT_TRUE(test::waitFor(call));
    EXPECT_EQ(call->value, Result(std::unexpected(WakeFailure(Kind::timeout))));
}

TEST(PowerScheduleProgram, FoundInTheInstallationOrBesideTheBuiltProgram)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto place = [&](const QString& relative) {
        const QString file = root.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile script(file);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        EXPECT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return file;
    };
    const QString installed = place(QStringLiteral("prefix/libexec/lanternhall/lnh-power-schedule"));
    const QString built = place(QStringLiteral("build/lnh-power-schedule"));

    EXPECT_EQ(platform::powerScheduleProgram(root.filePath(QStringLiteral("prefix/bin/Lanternhall"))), installed);
    EXPECT_EQ(platform::powerScheduleProgram(root.filePath(QStringLiteral("build/Lanternhall"))), built);
    EXPECT_EQ(platform::powerScheduleProgram(root.filePath(QStringLiteral("elsewhere/Lanternhall"))), QString());
}

} // namespace
} // namespace lnh::wake_helper_rpc_test
