#include "WakeHelperServer.h"

#include "HelperSockets.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include <sys/file.h>

namespace lnh {
namespace {

using namespace std::chrono_literals;
using Kind = WakeFailure::Kind;
using test::HelperClient;

const WakePlan weekdayMorning {7, 5, WakeDays::weekdays};
const WakePlan everyEvening {22, 30, WakeDays::everyDay};
const QStringList readCall {QStringLiteral("-g"), QStringLiteral("sched")};

// The computer's schedule as the power command would keep it; called from the helper's work thread.
class FakeSchedule {
public:
    WakeCommandRunner runner()
    {
        return [this](const QStringList& arguments) -> std::expected<WakeCommandResult, WakeFailure> {
            const std::lock_guard guard(m_lock);
            m_calls.append(arguments);
            if (arguments == readCall) {
                QString listing = QStringLiteral("Repeating power events:\n");
                for (const QString& line : m_lines)
                    listing += QStringLiteral("  ") + line + u'\n';
                return WakeCommandResult {0, listing};
            }
            m_lines.clear();
            for (const WakePlan& plan : {weekdayMorning, everyEvening}) {
                if (plan.arguments() == arguments)
                    m_lines = {plan.systemLine()};
            }
            return WakeCommandResult {0, {}};
        };
    }

    QList<QStringList> calls() const
    {
        const std::lock_guard guard(m_lock);
        return m_calls;
    }
    WakeSnapshot snapshot() const
    {
        const std::lock_guard guard(m_lock);
        return WakeSnapshot(m_lines);
    }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
    QList<QStringList> m_calls;
};

// Idle timers that run only when the test fires them.
struct ManualIdleTimers {
    struct Armed {
        std::chrono::milliseconds span;
        std::function<void()> expired;
    };
    QList<Armed> armed;

    WakeHelperServer::IdleTimer timer()
    {
        return [this](std::chrono::milliseconds span, std::function<void()> expired) { armed.append({span, std::move(expired)}); };
    }
};

class WakeHelperServerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString socketPath() const { return folder_.filePath(QStringLiteral("helper.socket")); }

    // A server on a new socket; its idle timers are the test's unless `manualIdle_` is cleared.
    std::unique_ptr<WakeHelperServer> start(WakeHelperServer::Setup setup = {}) { return start(schedule_, std::move(setup)); }
    std::unique_ptr<WakeHelperServer> start(FakeSchedule& schedule, WakeHelperServer::Setup setup = {})
    {
        QFile::remove(socketPath());
        setup.listeningSocket = test::listenAt(socketPath());
        EXPECT_GE(setup.listeningSocket, 0);
        if (setup.owner == 0)
            setup.owner = ::getuid();
        setup.run = schedule.runner();
        if (manualIdle_)
            setup.after = idle_.timer();
        return std::make_unique<WakeHelperServer>(std::move(setup));
    }

    // One call on its own connection; the whole of what came back before the helper closed it.
    QByteArray call(const QByteArray& frame)
    {
        HelperClient client(socketPath());
        EXPECT_TRUE(client.connected());
        // Not checked: a stranger may be closed out before the call is written.
        client.send(frame);
        EXPECT_TRUE(client.waitForClose());
        return client.received();
    }

    QTemporaryDir folder_;
    bool manualIdle_ = true;
    FakeSchedule schedule_;
    ManualIdleTimers idle_;
};

std::optional<WakeFailure> failureIn(const QByteArray& frame)
{
    const std::optional<WakeHelperReply> reply = test::replyIn(frame);
    if (!reply)
        return std::nullopt;
    const auto snapshot = reply->validatedSnapshot();
    return snapshot ? std::nullopt : std::optional(snapshot.error());
}

QByteArray changeFrame(std::optional<WakePlan> expected, std::optional<WakePlan> desired)
{
    return wakewire::callFrame(WakeHelperMethod::apply, WakeChangeRequest {expected, desired}.encoded());
}

// A call header alone: the method and a length, without the request it announces.
QByteArray headerOnly(quint8 method, quint32 length)
{
    QByteArray header(wakewire::callHeaderBytes, '\0');
    header[0] = char(method);
    qToBigEndian<quint32>(length, header.data() + 1);
    return header;
}

TEST_F(WakeHelperServerTest, AnswersEachCallWithOneReply)
{
    struct Case {
        const char* name;
        QByteArray frame;
        std::optional<Kind> failure; // nothing: a success carrying `lines`
        QStringList lines;
        QList<QStringList> commands;
    };
    const QList<Case> cases {
        {"ping reads the schedule", wakewire::callFrame(WakeHelperMethod::ping), {}, {}, {readCall}},
        {"a change is applied and confirmed", changeFrame({}, weekdayMorning), {}, {weekdayMorning.systemLine()},
         {readCall, weekdayMorning.arguments(), readCall}},
        {"an empty change is refused at once", wakewire::callFrame(WakeHelperMethod::apply), Kind::invalidRequest, {}, {}},
        {"a malformed change is refused by the engine", wakewire::callFrame(WakeHelperMethod::apply, "{\"protocolVersion\":"),
         Kind::invalidRequest, {}, {}},
        // Only the header is sent: the refusal cannot have waited for the request.
        {"an oversize change is refused on its header", headerOnly(quint8(WakeHelperMethod::apply), 8193), Kind::invalidRequest, {}, {}},
        {"an unknown method is refused", headerOnly(9, 0), Kind::invalidRequest, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSchedule schedule;
        const auto server = start(schedule);
        const QByteArray reply = call(c.frame);
        const std::optional<WakeHelperReply> document = test::replyIn(reply);
        ASSERT_TRUE(document.has_value()) << reply.toStdString();
        EXPECT_EQ(document->buildVersion, QStringLiteral("0.28.4"));
        if (c.failure)
            EXPECT_EQ(failureIn(reply), WakeFailure(*c.failure));
        else
            EXPECT_EQ(document->validatedSnapshot(), WakeSnapshot(c.lines));
        EXPECT_EQ(schedule.calls(), c.commands);
    }
}

TEST_F(WakeHelperServerTest, ChangesAtTheSameTimeAreAppliedOneAfterTheOther)
{
    const auto server = start();
    // Both believe that no wake is set; whichever is applied first holds, and the other finds
    // the schedule changed.
    HelperClient morning(socketPath());
    HelperClient evening(socketPath());
    ASSERT_TRUE(morning.send(changeFrame({}, weekdayMorning)));
    ASSERT_TRUE(evening.send(changeFrame({}, everyEvening)));
    ASSERT_TRUE(morning.waitForClose());
    ASSERT_TRUE(evening.waitForClose());

    const std::optional<WakeFailure> morningFailure = failureIn(morning.received());
    const std::optional<WakeFailure> eveningFailure = failureIn(evening.received());
    ASSERT_NE(morningFailure.has_value(), eveningFailure.has_value());
    EXPECT_EQ(morningFailure.value_or(eveningFailure.value_or(WakeFailure(Kind::command))), WakeFailure(Kind::conflict));
    const WakePlan& applied = morningFailure ? everyEvening : weekdayMorning;
    EXPECT_EQ(test::replyIn(morningFailure ? evening.received() : morning.received())->snapshot, WakeSnapshot({applied.systemLine()}));
    EXPECT_EQ(schedule_.snapshot(), WakeSnapshot({applied.systemLine()}));
}

TEST_F(WakeHelperServerTest, AnyoneButTheOwnerIsClosedUnanswered)
{
    const auto server = start({.owner = ::getuid() + 1});
    EXPECT_EQ(call(wakewire::callFrame(WakeHelperMethod::ping)), QByteArray());
    EXPECT_TRUE(schedule_.calls().isEmpty());
}

// The helpers of different users are processes of their own: each operation holds the shared lock
// file, so that no other helper's operation runs between its reading and its change.
TEST_F(WakeHelperServerTest, EveryOperationHoldsTheSharedLock)
{
    const QByteArray lock = QFile::encodeName(folder_.filePath(QStringLiteral("wake-schedule.lock")));
    // Whether another process could take the lock now.
    const auto lockIsFree = [&] {
        const int other = ::open(lock.constData(), O_RDWR | O_CLOEXEC);
        const bool free = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0;
        if (other >= 0)
            ::close(other);
        return free;
    };
    QList<bool> heldDuring;
    const WakeCommandRunner inner = schedule_.runner();
    QFile::remove(socketPath());
    WakeHelperServer server({.listeningSocket = test::listenAt(socketPath()),
                             .owner = ::getuid(),
                             .run = [&](const QStringList& arguments) {
                                 heldDuring.append(!lockIsFree());
                                 return inner(arguments);
                             },
                             .after = idle_.timer(),
                             .transactionLock = lock});
    EXPECT_FALSE(failureIn(call(changeFrame({}, weekdayMorning))).has_value());
    EXPECT_EQ(heldDuring, (QList<bool> {true, true, true}));
    EXPECT_TRUE(lockIsFree());
}

TEST_F(WakeHelperServerTest, ExitsOnlyAfterTheIdleSpanWithNothingGoingOn)
{
    const auto server = start({.idleExit = 30s});
    QSignalSpy idle(server.get(), &WakeHelperServer::idle);
    // Armed at start, for a helper that is never called.
    ASSERT_EQ(idle_.armed.size(), 1);
    EXPECT_EQ(idle_.armed[0].span, 30s);

    // A call voids it; the end of the call arms a new one.
    ASSERT_FALSE(call(wakewire::callFrame(WakeHelperMethod::ping)).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return idle_.armed.size() >= 2; }));
    idle_.armed[0].expired();
    EXPECT_EQ(idle.count(), 0);

    // A client that leaves before its call is whole is forgotten, and the idle span starts again.
    const qsizetype beforeLeaving = idle_.armed.size();
    {
        HelperClient leaving(socketPath());
        ASSERT_TRUE(leaving.send(headerOnly(quint8(WakeHelperMethod::apply), 100)));
    }
    ASSERT_TRUE(test::waitUntil([&] { return idle_.armed.size() > beforeLeaving; }));
    for (qsizetype stale = 0; stale + 1 < idle_.armed.size(); ++stale)
        idle_.armed[stale].expired();
    EXPECT_EQ(idle.count(), 0);

    idle_.armed.last().expired();
    EXPECT_EQ(idle.count(), 1);
}

// A client that sends part of its call and stalls would hold the helper, and its descriptor, for
// good: it is dropped at the call deadline, while the owner's next call is answered as ever.
TEST_F(WakeHelperServerTest, AClientThatStallsInItsCallIsDroppedAtTheDeadline)
{
    const auto server = start({.idleExit = 30s, .callTime = 5s});
    const auto deadlines = [&] {
        QList<std::function<void()>> found;
        for (const ManualIdleTimers::Armed& armed : idle_.armed)
            if (armed.span == 5s)
                found.append(armed.expired);
        return found;
    };
    HelperClient stalled(socketPath());
    ASSERT_TRUE(stalled.send(headerOnly(quint8(WakeHelperMethod::apply), 100)));
    ASSERT_TRUE(test::waitUntil([&] { return deadlines().size() == 1; }));
    deadlines().first()();
    ASSERT_TRUE(stalled.waitForClose());
    EXPECT_EQ(stalled.received(), QByteArray());
    EXPECT_TRUE(schedule_.calls().isEmpty());

    // A call that came whole is not cut off by its deadline.
    HelperClient whole(socketPath());
    ASSERT_TRUE(whole.send(wakewire::callFrame(WakeHelperMethod::ping)));
    ASSERT_TRUE(test::waitUntil([&] { return deadlines().size() == 2; }));
    deadlines().last()();
    ASSERT_TRUE(whole.waitForClose());
    EXPECT_TRUE(test::replyIn(whole.received()).has_value());
}

TEST_F(WakeHelperServerTest, IdleExitOnItsOwnClock)
{
    manualIdle_ = false;
    const auto server = start({.idleExit = 1ms});
    QSignalSpy idle(server.get(), &WakeHelperServer::idle);
    EXPECT_TRUE(test::waitUntil([&] { return idle.count() == 1; }, 60000));
}

} // namespace
} // namespace lnh
