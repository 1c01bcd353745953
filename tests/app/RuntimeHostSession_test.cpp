#include "HostTestSupport.h"

#include "app/RuntimeHostSession.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace lnh::test {
namespace {

class RuntimeHostSessionTest : public StoreTest {
protected:
    void SetUp() override
    {
        auto created = RuntimeHostSession::create(environment.paths());
        ASSERT_TRUE(created);
        session = std::move(*created);
    }

    std::expected<RuntimeHostSnapshot, RuntimeHostFailure> request(const char* command)
    {
        return RuntimeHostControl::request(QString::fromLatin1(command), environment.paths());
    }

    RuntimeEnvironment environment;
    ManualClock clock; // the time of day the session starts at
    std::unique_ptr<RuntimeHostSession> session;
};

TEST_F(RuntimeHostSessionTest, StartsAsStartingWithItsOwnIdentity)
{
    const RuntimeHostSnapshot status = session->status();
    EXPECT_EQ(status.processID, ::getpid());
    EXPECT_EQ(status.phase, RuntimeHostPhase::starting);
    EXPECT_EQ(status.activeJobs, 0);
    EXPECT_EQ(status.pendingDecisions, 0);
    EXPECT_EQ(status.version, "development");
    EXPECT_EQ(status.startedAt, clock.date());
    const auto served = request("status");
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, status);

    // Every host start is a new instance; a set application version is reported.
    session.reset();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    auto next = RuntimeHostSession::create(environment.paths());
    QCoreApplication::setApplicationVersion(QString());
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)->status().version, "2.4.1");
    EXPECT_NE((*next)->status().instanceID, status.instanceID);
    EXPECT_FALSE((*next)->status().instanceID.isNull());
}

TEST_F(RuntimeHostSessionTest, ShowRequestsBeforeTheWindowAppearsShowItOnce)
{
    QSignalSpy pendingChanges(session.get(), &RuntimeHostSession::showPendingChanged);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(request("show"));
    ASSERT_TRUE(waitUntil([&] { return session->showPending(); }));
    spin(50);
    EXPECT_EQ(pendingChanges.count(), 1);

    int shown = 0;
    session->installShowHook([&] { ++shown; });
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(session->showPending());
    EXPECT_EQ(pendingChanges.count(), 2);

    // With the hook in place each request shows the window, on the main thread.
    Qt::HANDLE hookThread = nullptr;
    session->installShowHook([&] {
        ++shown;
        hookThread = QThread::currentThreadId();
    });
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(request("show"));
    ASSERT_TRUE(waitUntil([&] { return shown == 2; }));
    EXPECT_EQ(hookThread, QThread::currentThreadId());
    EXPECT_FALSE(session->showPending());
    ASSERT_TRUE(request("status"));
    spin(50);
    EXPECT_EQ(shown, 2);
}

TEST_F(RuntimeHostSessionTest, AShowArrivingAfterTheSessionEndedIsDropped)
{
    int shown = 0;
    session->installShowHook([&] { ++shown; });
    ASSERT_TRUE(request("show")); // queued for the main thread, not yet delivered
    session.reset();
    spin(50);
    EXPECT_EQ(shown, 0);
}

TEST_F(RuntimeHostSessionTest, PublishingCountsLiveWorkAndOpenDecisions)
{
    const RuntimeHostSnapshot first = session->status();
    const QUuid withApprovals = addJob(JobStatus::approval);
    const QUuid withQuestion = addJob(JobStatus::running);
    for (JobStatus idle : {JobStatus::queued, JobStatus::done, JobStatus::blocked, JobStatus::failed, JobStatus::stopped})
        addJob(idle);
    runtime::status(*store).approvals.set({{withApprovals, {Approval{}, Approval{}}}});
    runtime::status(*store).inputRequests.set({{withQuestion, {AgentInputRequest{}}}});

    session->publish(*store, QString(RuntimeHostPhase::ready));
    const RuntimeHostSnapshot& status = session->status();
    EXPECT_EQ(status.phase, RuntimeHostPhase::ready);
    EXPECT_EQ(status.activeJobs, 2);
    EXPECT_EQ(status.pendingDecisions, 3);
    EXPECT_EQ(status.processID, first.processID);
    EXPECT_EQ(status.instanceID, first.instanceID);
    EXPECT_EQ(status.startedAt, first.startedAt);
    EXPECT_EQ(status.version, first.version);
    const auto served = request("status");
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, status);
}

TEST_F(RuntimeHostSessionTest, PhaseWithoutAGivenOneFollowsTheInterface)
{
    struct Case {
        std::optional<QString> phase;
        bool (*visible)() = nullptr;
        QLatin1StringView expected;
    };
    const Case cases[] = {
        {std::nullopt, {}, RuntimeHostPhase::background},
        {std::nullopt, [] { return true; }, RuntimeHostPhase::interfaceOpen},
        {std::nullopt, [] { return false; }, RuntimeHostPhase::background},
        {QString(RuntimeHostPhase::background), [] { return true; }, RuntimeHostPhase::background},
        {QString(RuntimeHostPhase::ready), [] { return true; }, RuntimeHostPhase::ready},
    };
    for (const Case& c : cases) {
        session->setInterfaceVisibility(c.visible);
        session->publish(*store, c.phase);
        EXPECT_EQ(session->status().phase, c.expected);
        EXPECT_EQ(request("status")->phase, c.expected);
    }
}

TEST_F(RuntimeHostSessionTest, AFailedLoadIsTheAnswerWhateverTheInterfaceShows)
{
    const QString file = dir.path() + QStringLiteral("/broken.json");
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"version\":");
    broken.close();
    OfficeStore unread(file);
    ASSERT_FALSE(unread.diskReadable());

    session->setInterfaceVisibility([] { return true; });
    for (const std::optional<QString>& phase :
         {std::optional<QString>(), std::optional<QString>(RuntimeHostPhase::ready),
          std::optional<QString>(RuntimeHostPhase::background), std::optional<QString>(RuntimeHostPhase::interfaceOpen)}) {
        session->publish(unread, phase);
        EXPECT_EQ(session->status().phase, RuntimeHostPhase::loadFailed) << phase.value_or(QStringLiteral("none")).toStdString();
        EXPECT_EQ(request("status")->phase, RuntimeHostPhase::loadFailed);
    }
}

TEST_F(RuntimeHostSessionTest, ObserversHearOnlyOfChanges)
{
    QSignalSpy changes(session.get(), &RuntimeHostSession::statusChanged);
    session->publish(*store);
    session->publish(*store);
    EXPECT_EQ(changes.count(), 1);
    addJob(JobStatus::running);
    session->publish(*store);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(RuntimeHostSessionTest, PublishingGoesThroughTheCurrentHostOnly)
{
    RuntimeHostSession::publishCurrent(*store, QString(RuntimeHostPhase::ready));
    EXPECT_EQ(session->status().phase, RuntimeHostPhase::starting);
    RuntimeHostSession::setCurrent(session.get());
    RuntimeHostSession::publishCurrent(*store, QString(RuntimeHostPhase::ready));
    EXPECT_EQ(session->status().phase, RuntimeHostPhase::ready);
    session.reset();
    EXPECT_EQ(RuntimeHostSession::current(), nullptr);
}

TEST_F(RuntimeHostSessionTest, StoppingTheServerKeepsTheLease)
{
    session->stopServer();
    EXPECT_EQ(session->server(), nullptr);
    EXPECT_FALSE(QFile::exists(environment.paths().socketFile()));
    EXPECT_EQ(request("status").error(), RuntimeHostError::unavailable);
    const auto second = RuntimeHostSession::create(environment.paths());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), RuntimeHostError::alreadyRunning);
}

TEST(RuntimeHostSession, AServerThatCannotStartGivesTheLeaseBack)
{
    RuntimeEnvironment environment;
    ASSERT_TRUE(environment.paths().prepare());
    QFile blocker(environment.paths().socketFile());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const auto session = RuntimeHostSession::create(environment.paths());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), RuntimeHostError::invalidLocation);
    EXPECT_TRUE(RuntimeHostLease::take(environment.paths()));
}

TEST(RuntimeHostSnapshot, WritesItsFieldsInOrderAndReadsThemBack)
{
    const RuntimeHostSnapshot snapshot{.processID = 4711,
                                       .instanceID = QUuid(QStringLiteral("{1b4e28ba-2fa1-41d2-883f-0016d3cca427}")),
                                       .startedAt = Date{760000000.25},
                                       .phase = QStringLiteral("interface open"),
                                       .activeJobs = 2,
                                       .pendingDecisions = 3,
                                       .version = QStringLiteral("1.0/beta")};
    const QByteArray json = snapshot.toJson();
    EXPECT_EQ(json, "{\"processID\":4711,\"instanceID\":\"1B4E28BA-2FA1-41D2-883F-0016D3CCA427\","
                    "\"startedAt\":760000000.25,\"phase\":\"interface open\",\"activeJobs\":2,"
                    "\"pendingDecisions\":3,\"version\":\"1.0\\/beta\"}");
    const auto read = RuntimeHostSnapshot::fromJson(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, snapshot);
}

TEST(RuntimeOfficeWindowPolicy, FindsTheOfficeWindowAmongOthers)
{
    const OfficeWindowFacts office{.title = QStringLiteral("Lanternhall"), .visible = true};
    const OfficeWindowFacts byIdentifier{.title = QStringLiteral("Office"), .identifier = QStringLiteral("office"),
                                         .visible = true};
    const OfficeWindowFacts panel{.title = QStringLiteral("Lanternhall"), .isPanel = true, .visible = true};
    const OfficeWindowFacts sheet{.title = QStringLiteral("Lanternhall"), .hasSheetParent = true, .visible = true};
    const OfficeWindowFacts other{.title = QStringLiteral("Settings"), .visible = true};
    OfficeWindowFacts minimized = office;
    minimized.minimized = true;
    OfficeWindowFacts hidden = office;
    hidden.visible = false;

    struct Case {
        QList<OfficeWindowFacts> windows;
        std::optional<qsizetype> main;
        bool visible;
    };
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{other}, std::nullopt, false},
        {{panel, sheet, other}, std::nullopt, false},
        {{panel, sheet, office}, 2, true},
        {{other, byIdentifier}, 1, true},
        {{minimized}, 0, false},
        {{hidden, office}, 0, false}, // the first match decides
        {{office, hidden}, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RuntimeOfficeWindowPolicy::mainWindow(c.windows), c.main) << c.windows.size();
        EXPECT_EQ(RuntimeOfficeWindowPolicy::interfaceVisible(c.windows), c.visible) << c.windows.size();
    }
}

} // namespace
} // namespace lnh::test
