#include "automations/MorningWake.h"

#include "platform/BootTimer.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace lnh::morning_wake_test {
namespace {

using namespace std::chrono_literals;
using Kind = WakeFailure::Kind;
using Read = std::expected<WakeSnapshot, WakeFailure>;
using Change = std::expected<void, WakeFailure>;

const WakePlan seven {7, 0, WakeDays::everyDay};
const WakePlan eight {8, 15, WakeDays::everyDay};
const WakeSnapshot empty;
WakeSnapshot showing(const WakePlan& plan) { return WakeSnapshot({plan.systemLine()}); }
const WakeSnapshot foreign({QStringLiteral("wake on calendar Mon *-*-* 05:00:00")});
QString describe(Kind kind) { return WakeFailure(kind).errorDescription(); }

class MorningWakeTest : public ::testing::Test {
protected:
    MorningWakeServices services()
    {
        MorningWakeServices fake;
        fake.read = [this]() -> QCoro::Task<Read> {
            Read next = reads.empty() ? Read(std::unexpected(WakeFailure(Kind::unreadable))) : reads.front();
            if (!reads.empty())
                reads.pop_front();
            ++readCount;
            co_return next;
        };
        fake.change = [this](WakeChangeRequest request) -> QCoro::Task<Change> {
            requests.append(request);
            Change outcome = change;
            co_return outcome;
        };
        fake.keepAwake = [this](bool wanted) { awake.append(wanted); };
        fake.now = [this] { return now; };
        fake.zone = QTimeZone::utc();
        return fake;
    }

    QString file() const { return folder.filePath(QStringLiteral("office/morning-wake.json")); }

    std::unique_ptr<MorningWakeController> controller(const std::optional<MorningWakeRecord>& stored = std::nullopt)
    {
        if (stored) {
            QDir().mkpath(QFileInfo(file()).path());
            QFile out(file());
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(stored->encoded());
        }
        return std::make_unique<MorningWakeController>(file(), services());
    }

    MorningWakeRecord onDisk() const
    {
        QFile in(file());
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return MorningWakeRecord::decode(in.readAll()).value_or(MorningWakeRecord {{}, {}, true});
    }

    QTemporaryDir folder;
    std::deque<Read> reads;
    Change change;
    QList<WakeChangeRequest> requests;
    QList<bool> awake;
    int readCount = 0;
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(7, 0), QTimeZone::utc());
};

TEST_F(MorningWakeTest, StoredRecordIsReadSilentlyAndWrittenPrivately)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("{"), QByteArray(R"({"ownedPlan":{"hour":7,"minute":0,"days":"everyDay"}})")}) {
        QDir().mkpath(QFileInfo(file()).path());
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        MorningWakeController wake(file(), services());
        EXPECT_EQ(wake.record(), MorningWakeRecord {}) << bytes.constData();
        QFile in(file());
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), bytes);
    }
    EXPECT_EQ((MorningWakeRecord {seven, std::nullopt, false}).encoded(), QByteArray(R"({"ownedPlan":{"days":"everyDay","hour":7,"minute":0},"pendingDisable":false})"));

    QDir(folder.filePath(QStringLiteral("office"))).removeRecursively();
    auto wake = controller();
    reads = {empty, showing(seven)};
    test::finish(wake->apply(seven));
    EXPECT_EQ(onDisk(), (MorningWakeRecord {seven, std::nullopt, false}));
    EXPECT_EQ(QFile::permissions(file()) & 0x0077, 0);
    EXPECT_EQ(QFile::permissions(QFileInfo(file()).path()) & 0x0077, 0);
}

TEST_F(MorningWakeTest, ApplySettlesOnWhatTheSystemShows)
{
    struct Case {
        const char* name;
        MorningWakeRecord start;
        std::optional<WakePlan> plan;
        std::deque<Read> reads;
        Change change;
        qsizetype sent;
        std::optional<WakePlan> expected; // of the one request sent
        MorningWakeRecord end;
        std::optional<QString> issue;
        std::optional<QString> notice;
    };
    const MorningWakeRecord owned {seven, std::nullopt, false};
    const QString verified = QStringLiteral("Wake schedule verified with the system. Keep Lanternhall open in the background.");
    const Change refused = std::unexpected(WakeFailure(Kind::conflict));
    const std::vector<Case> cases {
        {"first plan", {}, seven, {empty, showing(seven)}, {}, 1, std::nullopt, owned, std::nullopt, verified},
        {"change the owned plan", owned, eight, {showing(seven), showing(eight)}, {}, 1, seven, {eight, std::nullopt, false}, std::nullopt, verified},
        {"owned plan removed outside", owned, eight, {empty, showing(eight)}, {}, 1, std::nullopt, {eight, std::nullopt, false}, std::nullopt, verified},
        {"remove the owned plan", owned, std::nullopt, {showing(seven), empty}, {}, 1, seven, {}, std::nullopt,
         QStringLiteral("Morning wake removed. Other one-time power events were kept.")},
        {"remove on an empty schedule", owned, std::nullopt, {empty}, {}, 0, std::nullopt, {}, std::nullopt, QStringLiteral("No morning wake is scheduled.")},
        {"already active", owned, seven, {showing(seven)}, {}, 0, std::nullopt, owned, std::nullopt, QStringLiteral("This wake schedule is already active.")},
        {"foreign timer", {}, seven, {foreign}, {}, 0, std::nullopt, {}, describe(Kind::conflict), std::nullopt},
        {"foreign timer refuses removal", owned, std::nullopt, {foreign}, {}, 0, std::nullopt, owned, describe(Kind::conflict), std::nullopt},
        {"invalid time", {}, WakePlan {24, 0, WakeDays::everyDay}, {}, {}, 0, std::nullopt, {}, describe(Kind::invalidTime), std::nullopt},
        {"negative minute", {}, WakePlan {7, -1, WakeDays::everyDay}, {}, {}, 0, std::nullopt, {}, describe(Kind::invalidTime), std::nullopt},
        {"unreadable schedule", owned, eight, {}, {}, 0, std::nullopt, owned, describe(Kind::unreadable), std::nullopt},
        {"not confirmed", owned, eight, {showing(seven), showing(seven)}, {}, 1, seven, {seven, eight, false}, describe(Kind::verification), std::nullopt},
        {"succeeded, second read failed", owned, eight, {showing(seven)}, {}, 1, seven, {seven, eight, false}, describe(Kind::unreadable), std::nullopt},
        {"failed, old schedule kept", owned, eight, {showing(seven), showing(seven)}, refused, 1, seven, owned, describe(Kind::conflict), std::nullopt},
        {"failed, yet done", owned, eight, {showing(seven), showing(eight)}, refused, 1, seven, {eight, std::nullopt, false}, describe(Kind::conflict), std::nullopt},
        {"failed, second read failed", owned, std::nullopt, {showing(seven)}, refused, 1, seven, {seven, std::nullopt, true}, describe(Kind::conflict), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        requests.clear();
        reads = c.reads;
        change = c.change;
        auto wake = controller(c.start);
        test::finish(wake->apply(c.plan));
        EXPECT_FALSE(wake->busy());
        ASSERT_EQ(requests.size(), c.sent);
        if (c.sent == 1) {
            EXPECT_EQ(requests[0].expectedPlan, c.expected);
            EXPECT_EQ(requests[0].desiredPlan, c.plan);
        }
        EXPECT_EQ(wake->record(), c.end);
        EXPECT_EQ(MorningWakeController(file(), services()).record(), c.end);
        EXPECT_EQ(wake->issue(), c.issue);
        EXPECT_EQ(wake->notice(), c.notice);
    }
}

TEST_F(MorningWakeTest, StatusAndConflict)
{
    auto wake = controller(MorningWakeRecord {seven, std::nullopt, false});
    EXPECT_EQ(wake->status(), QStringLiteral("Status not checked"));
    for (const auto& [snapshot, text, conflict] : {std::tuple {showing(seven), "Scheduled with the system", false},
                                                   std::tuple {foreign, "Another system schedule is present", true},
                                                   std::tuple {showing(eight), "Another system schedule is present", true},
                                                   std::tuple {empty, "No morning wake scheduled", false}}) {
        reads = {snapshot};
        test::finish(wake->refresh());
        EXPECT_EQ(wake->status(), QString::fromUtf8(text));
        EXPECT_EQ(wake->hasConflict(), conflict);
        EXPECT_EQ(wake->checkedAt(), now);
    }
    test::finish(wake->refresh()); // the read fails
    EXPECT_EQ(wake->status(), QStringLiteral("Status not checked"));
    EXPECT_EQ(wake->issue(), describe(Kind::unreadable));
}

TEST_F(MorningWakeTest, RefreshAdoptsAnInterruptedChange)
{
    auto pending = controller(MorningWakeRecord {seven, eight, false});
    reads = {showing(eight)};
    test::finish(pending->refresh());
    EXPECT_EQ(onDisk(), (MorningWakeRecord {eight, std::nullopt, false}));
    EXPECT_EQ(pending->status(), QStringLiteral("Scheduled with the system"));

    auto removal = controller(MorningWakeRecord {seven, std::nullopt, true});
    reads = {empty};
    test::finish(removal->refresh());
    EXPECT_EQ(onDisk(), MorningWakeRecord {});

    // Not shown: the pending record stays, and nothing is sent by itself.
    auto unconfirmed = controller(MorningWakeRecord {seven, eight, false});
    reads = {showing(seven)};
    test::finish(unconfirmed->refresh());
    EXPECT_EQ(onDisk(), (MorningWakeRecord {seven, eight, false}));
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(MorningWakeTest, AMatchingWakeHoldsUntilTenMinutesAfterThePlan)
{
    struct Case {
        const char* name;
        QTime wake;
        WakeSnapshot shown;
        std::optional<std::chrono::milliseconds> hold;
    };
    const std::vector<Case> cases {
        {"on time", QTime(7, 0), showing(seven), 10min},
        {"4 min late", QTime(7, 4), showing(seven), 6min},
        {"10 min late", QTime(7, 10), showing(seven), std::nullopt},
        {"early", QTime(6, 59), showing(seven), std::nullopt},
        {"foreign schedule", QTime(7, 0), foreign, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualBootTimers timers;
        awake.clear();
        now = QDateTime(QDate(2026, 12, 16), c.wake, QTimeZone::utc());
        auto wake = controller(MorningWakeRecord {seven, std::nullopt, false});
        reads = {c.shown};
        const int before = readCount;
        wake->handleSystemWake(now);
        ASSERT_TRUE(test::waitUntil([&] { return readCount > before && !wake->busy(); }));
        if (!c.hold) {
            EXPECT_FALSE(wake->holdingUntil());
            EXPECT_TRUE(awake.isEmpty());
            continue;
        }
        ASSERT_TRUE(wake->holdingUntil());
        EXPECT_EQ(*wake->holdingUntil(), QDateTime(QDate(2026, 12, 16), QTime(7, 10), QTimeZone::utc()));
        EXPECT_EQ(awake, QList<bool> {true});
        EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds> {*c.hold});
        EXPECT_EQ(timers.fire(), 1);
        EXPECT_FALSE(wake->holdingUntil());
        EXPECT_EQ(awake, (QList<bool> {true, false}));
    }
}

TEST_F(MorningWakeTest, StopAndANewerWakeEndTheOldOne)
{
    ManualBootTimers timers;
    auto wake = controller(MorningWakeRecord {seven, std::nullopt, false});
    reads = {showing(seven)};
    wake->handleSystemWake(now);
    ASSERT_TRUE(test::waitUntil([&] { return readCount == 1 && !wake->busy(); }));
    ASSERT_TRUE(wake->holdingUntil());
    wake->stop();
    EXPECT_FALSE(wake->holdingUntil());
    EXPECT_EQ(awake, (QList<bool> {true, false}));
    EXPECT_EQ(timers.fire(), 0);
}

} // namespace
} // namespace lnh::morning_wake_test
