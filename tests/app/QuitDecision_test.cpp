#include "app/QuitDecision.h"
#include "model/Job.h"

#include "support/EventLoop.h"
#include "support/Printers.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lnh {

void PrintTo(const QuitWorkSummary& s, std::ostream* out)
{
    *out << "{local " << s.localAgentCount << ", remote " << s.remoteRunCount << ", queued " << s.queuedCount
         << ", automations " << s.automationCount << ", rules " << s.eventRuleCount << ", next "
         << s.nextAutomation.value_or(QStringLiteral("none")).toStdString() << "}";
}

namespace {

// --- Work summary ---------------------------------------------------------------------------------

struct Document {
    OfficeState state = OfficeState::initial(QStringLiteral("Test"));
    QUuid office = state.offices.first().id;
    QUuid ada = newID();
    QUuid ben = newID();

    Job& job(JobStatus status, QUuid desk)
    {
        Job job;
        job.deskID = desk;
        job.officeID = office;
        job.status = status;
        state.jobs.append(job);
        return state.jobs.last();
    }
    void message(bool pending, std::optional<bool> recoveryPending)
    {
        RemoteMessage message;
        message.pending = pending;
        message.recoveryPending = recoveryPending;
        auto& messages = state.offices.first().remoteMessages;
        messages = messages.value_or(QList<RemoteMessage>{}) << message;
    }
    void tessik(const TessikTask& task)
    {
        auto& tasks = state.offices.first().tessikTasks;
        tasks = tasks.value_or(QList<TessikTask>{}) << task;
    }
    void automation(const QJsonObject& json)
    {
        OfficeAutomation automation;
        automation.title = json.value("title").toString();
        automation.timeZoneID = json.value("timeZoneID").toString();
        automation.enabled = json.value("enabled").toBool();
        state.automations = state.automations.value_or(QList<OfficeAutomation>{}) << automation;
    }
    void eventRule(const QJsonObject& json)
    {
        OfficeEventRule rule;
        rule.enabled = json.value("enabled").toBool();
        state.eventRules = state.eventRules.value_or(QList<OfficeEventRule>{}) << rule;
    }
};

TessikTask tessikTask(const QString& status, bool approved)
{
    TessikTask task;
    task.status = status;
    task.approvedByUser = approved;
    return task;
}

QuitWorkSummary counts(qint64 local, qint64 remote, qint64 queued, qint64 automations = 0, qint64 rules = 0)
{
    return {local, remote, queued, automations, rules, std::nullopt};
}

struct SummaryCase {
    const char* name;
    void (*build)(Document&) = nullptr;
    QuitWorkSummary expected;
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, CountsWhatQuittingCutsOff)
{
    Document document;
    GetParam().build(document);
    EXPECT_EQ(QuitWorkSummary::of(document.state, Date::now()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, SummaryTest,
    ::testing::Values(
        SummaryCase{"EmptyOffice", [](Document&) {}, counts(0, 0, 0)},
        SummaryCase{"FinishedWorkCountsForNothing",
                    [](Document& d) {
                        for (JobStatus status : {JobStatus::done, JobStatus::blocked, JobStatus::failed,
                                                 JobStatus::stopped})
                            d.job(status, d.ada);
                    },
                    counts(0, 0, 0)},
        SummaryCase{"AgentsCountOnceWhateverTheirJobs",
                    [](Document& d) {
                        d.job(JobStatus::running, d.ada);
                        d.job(JobStatus::running, d.ada);
                        d.job(JobStatus::approval, d.ben);
                    },
                    counts(2, 0, 0)},
        SummaryCase{"JobAddressedToAnotherOfficeIsRemote",
                    [](Document& d) { d.job(JobStatus::running, d.ada).targetOfficeID = newID(); },
                    counts(0, 1, 0)},
        SummaryCase{"JobWithARemoteRunIsRemote",
                    [](Document& d) { d.job(JobStatus::approval, d.ada).remoteRun = RemoteRunCorrelation{}; },
                    counts(0, 1, 0)},
        SummaryCase{"RemoteJobsCountPerJob",
                    [](Document& d) {
                        d.job(JobStatus::running, d.ada).targetOfficeID = newID();
                        d.job(JobStatus::running, d.ada).targetOfficeID = newID();
                    },
                    counts(0, 2, 0)},
        SummaryCase{"JobWaitingForOfficesCountsNowhere",
                    [](Document& d) { d.job(JobStatus::running, d.ada).waitingForOffices = true; },
                    counts(0, 0, 0)},
        SummaryCase{"StoppedJobAwaitingRemoteRecoveryIsRemote",
                    [](Document& d) {
                        Job& job = d.job(JobStatus::stopped, d.ada);
                        job.remoteRun = RemoteRunCorrelation{};
                        job.remoteRecoveryPending = true;
                    },
                    counts(0, 1, 0)},
        SummaryCase{"RunningJobAwaitingRecoveryIsTakenOnce",
                    [](Document& d) {
                        Job& job = d.job(JobStatus::running, d.ada);
                        job.targetOfficeID = newID();
                        job.remoteRecoveryPending = true;
                    },
                    counts(0, 1, 0)},
        SummaryCase{"RemoteMessagesPendingOrRecovering",
                    [](Document& d) {
                        d.message(true, std::nullopt);
                        d.message(false, true);
                        d.message(true, true);
                        d.message(false, false);
                        d.message(false, std::nullopt);
                    },
                    counts(0, 3, 0)},
        SummaryCase{"ApprovedTessikTaskStillOpen",
                    [](Document& d) { d.tessik(tessikTask("running", true)); }, counts(0, 1, 0)},
        SummaryCase{"TessikTasksInAFinalStatus",
                    [](Document& d) {
                        for (const char* status : {"done", "failed", "refused", "stopped", "dismissed"})
                            d.tessik(tessikTask(status, true));
                    },
                    counts(0, 0, 0)},
        SummaryCase{"FinalTessikStatusesCompareExactly",
                    [](Document& d) { d.tessik(tessikTask("Done", true)); }, counts(0, 1, 0)},
        SummaryCase{"UnapprovedTessikTaskIsNotAwaited",
                    [](Document& d) { d.tessik(tessikTask("running", false)); }, counts(0, 0, 0)},
        SummaryCase{"TessikTaskAwaitingReviewIsQueued",
                    [](Document& d) { d.tessik(tessikTask("awaitingReview", false)); }, counts(0, 0, 1)},
        SummaryCase{"ApprovedTessikTaskAwaitingReviewIsBoth",
                    [](Document& d) { d.tessik(tessikTask("awaitingReview", true)); }, counts(0, 1, 1)},
        SummaryCase{"QueuedJobs",
                    [](Document& d) {
                        d.job(JobStatus::queued, d.ada);
                        d.job(JobStatus::queued, d.ben).targetOfficeID = newID();
                    },
                    counts(0, 0, 2)},
        SummaryCase{"OnlyEnabledAutomationsAndRules",
                    [](Document& d) {
                        d.automation({{"title", "Morning"}, {"enabled", true}});
                        d.automation({{"title", "Evening"}, {"enabled", false}});
                        d.automation({{"title", "Unknown"}});
                        d.eventRule({{"enabled", true}});
                        d.eventRule({{"enabled", true}});
                        d.eventRule({{"enabled", false}});
                    },
                    counts(0, 0, 0, 1, 2)}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// --- The next automation ----------------------------------------------------------------------------

// 5 March 2025 13:30 UTC.
const Date fiveMarch = Date::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(13, 30), Qt::UTC));

QJsonObject automation(const QString& title, const QString& zone = QStringLiteral("UTC"), bool enabled = true)
{
    return {{"title", title}, {"timeZoneID", zone}, {"enabled", enabled}};
}

// Due times by title, minutes after `after`; a missing title has no next occurrence.
NextOccurrence dueIn(QMap<QString, int> minutes)
{
    return [minutes](const OfficeAutomation& automation, Date after) -> std::optional<Date> {
        const QString title = automation.title;
        if (!minutes.contains(title))
            return std::nullopt;
        return after.addingSeconds(60.0 * minutes.value(title));
    };
}

TEST(NextAutomation, NamesTheEarliestWithItsTimeInItsOwnZone)
{
    Document d;
    d.automation(automation("Report", "Europe/Berlin"));
    d.automation(automation("Digest", "Asia/Tokyo"));
    const QuitWorkSummary summary = QuitWorkSummary::of(d.state, fiveMarch, dueIn({{"Report", 60}, {"Digest", 90}}));
    EXPECT_EQ(summary.nextAutomation, QStringLiteral("Report · 5 Mar 2025, 15:30 · Europe/Berlin"));
}

TEST(NextAutomation, OfEqualTimesTheFirstInListOrderWins)
{
    Document d;
    d.automation(automation("First"));
    d.automation(automation("Second"));
    d.automation(automation("Third"));
    const QuitWorkSummary summary =
        QuitWorkSummary::of(d.state, fiveMarch, dueIn({{"First", 30}, {"Second", 10}, {"Third", 10}}));
    EXPECT_EQ(summary.nextAutomation, QStringLiteral("Second · 5 Mar 2025, 13:40 · UTC"));
}

TEST(NextAutomation, SkipsDisabledAutomationsAndThoseWithoutATime)
{
    Document d;
    d.automation(automation("Off", "UTC", false));
    d.automation(automation("Never"));
    d.automation(automation("Later"));
    const QuitWorkSummary summary = QuitWorkSummary::of(d.state, fiveMarch, dueIn({{"Off", 1}, {"Later", 24 * 60}}));
    EXPECT_EQ(summary.nextAutomation, QStringLiteral("Later · 6 Mar 2025, 13:30 · UTC"));
    EXPECT_EQ(summary.automationCount, 2);
}

TEST(NextAutomation, AbsentWhenNothingIsDue)
{
    Document d;
    d.automation(automation("Never"));
    EXPECT_EQ(QuitWorkSummary::of(d.state, fiveMarch, dueIn({})).nextAutomation, std::nullopt);
    EXPECT_EQ(QuitWorkSummary::of(d.state, fiveMarch).nextAutomation, std::nullopt);
}

// --- Headline -------------------------------------------------------------------------------------

struct HeadlineCase {
    QuitWorkSummary summary;
    const char* headline;
};

class HeadlineTest : public ::testing::TestWithParam<HeadlineCase> {};

TEST_P(HeadlineTest, NamesTheMostPressingWork)
{
    EXPECT_EQ(GetParam().summary.headline(), QString::fromUtf8(GetParam().headline));
}

INSTANTIATE_TEST_SUITE_P(Summaries, HeadlineTest,
                         ::testing::Values(HeadlineCase{counts(0, 0, 0, 3, 4), "Your office will go offline"},
                                           HeadlineCase{counts(0, 0, 1), "1 assignment is waiting"},
                                           HeadlineCase{counts(0, 0, 12), "12 assignments are waiting"},
                                           HeadlineCase{counts(0, 1, 5), "Waiting for 1 connected-office reply"},
                                           HeadlineCase{counts(0, 2, 0), "Waiting for 2 connected-office replies"},
                                           HeadlineCase{counts(1, 3, 0), "1 local agent is still working"},
                                           HeadlineCase{counts(2, 0, 5), "2 local agents are still working"},
                                           HeadlineCase{counts(1234, 0, 0), "1234 local agents are still working"}));

// --- Decision -------------------------------------------------------------------------------------

// A controller whose callbacks record what they were asked.
struct Recorder {
    QList<QuitDecisionController::Reply> presented;
    QList<bool> replies;
    int shutdowns = 0;
    std::function<QCoro::Task<void>()> shutdownBody = []() -> QCoro::Task<void> { co_return; };

    std::unique_ptr<QuitDecisionController> make()
    {
        return std::make_unique<QuitDecisionController>(
            [this](QuitDecisionController::Reply reply) { presented.append(std::move(reply)); },
            [this]() {
                ++shutdowns;
                return shutdownBody();
            },
            [this](bool quit) { replies.append(quit); });
    }
};

struct DecisionCase {
    const char* name;
    // r: a termination request; c: one already confirmed (a termination signal); y, n: the owner's
    // answer through the latest panel
    const char* events;
    QuitDecisionController::Phase phase;
    int presented;
    int shutdowns;
    QList<bool> replies;
};

class DecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTest, AsksOnceAndAnswersOnce)
{
    Recorder recorder;
    auto controller = recorder.make();
    for (const char* event = GetParam().events; *event; ++event) {
        if (*event == 'r')
            controller->request();
        else if (*event == 'c')
            controller->request(true);
        else
            recorder.presented.last()(*event == 'y');
    }
    EXPECT_EQ(controller->phase(), GetParam().phase);
    EXPECT_EQ(recorder.presented.size(), GetParam().presented);
    EXPECT_EQ(recorder.shutdowns, GetParam().shutdowns);
    EXPECT_EQ(recorder.replies, GetParam().replies);
}

using Phase = QuitDecisionController::Phase;
INSTANTIATE_TEST_SUITE_P(
    Events, DecisionTest,
    ::testing::Values(DecisionCase{"NothingAsked", "", Phase::idle, 0, 0, {}},
                      DecisionCase{"RequestShowsThePanel", "r", Phase::awaitingChoice, 1, 0, {}},
                      DecisionCase{"SecondRequestJoinsTheOpenDecision", "rr", Phase::awaitingChoice, 1, 0, {}},
                      DecisionCase{"OwnerStays", "rn", Phase::idle, 1, 0, {false}},
                      DecisionCase{"AfterStayingANewRequestAsksAgain", "rnr", Phase::awaitingChoice, 2, 0, {false}},
                      DecisionCase{"SecondAnswerIsIgnored", "rnn", Phase::idle, 1, 0, {false}},
                      DecisionCase{"LateYesAfterStayingIsIgnored", "rny", Phase::idle, 1, 0, {false}},
                      DecisionCase{"OwnerQuits", "ry", Phase::shuttingDown, 1, 1, {true}},
                      DecisionCase{"RequestDuringShutdownChangesNothing", "ryr", Phase::shuttingDown, 1, 1, {true}},
                      DecisionCase{"AnswersDuringShutdownAreIgnored", "ryny", Phase::shuttingDown, 1, 1, {true}},
                      DecisionCase{"ConfirmedRequestAsksNobody", "c", Phase::shuttingDown, 0, 1, {true}},
                      DecisionCase{"ConfirmedRequestSettlesTheOpenDecision", "rc", Phase::shuttingDown, 1, 1, {true}},
                      DecisionCase{"StayingAfterTheConfirmedRequestIsIgnored",
                                   "rcn", Phase::shuttingDown, 1, 1, {true}},
                      DecisionCase{"QuittingAfterTheConfirmedRequestIsIgnored",
                                   "rcy", Phase::shuttingDown, 1, 1, {true}},
                      DecisionCase{"ConfirmedRequestAfterStayingShutsDown",
                                   "rnc", Phase::shuttingDown, 1, 1, {false, true}},
                      DecisionCase{"SecondConfirmedRequestChangesNothing", "cc", Phase::shuttingDown, 0, 1, {true}},
                      DecisionCase{"ConfirmedRequestDuringShutdownChangesNothing",
                                   "ryc", Phase::shuttingDown, 1, 1, {true}},
                      DecisionCase{"RequestAfterTheConfirmedOneChangesNothing",
                                   "cr", Phase::shuttingDown, 0, 1, {true}}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST(QuitDecision, RepliesOnlyAfterTheShutdownHasFinished)
{
    Recorder recorder;
    QTimer finished;
    finished.setSingleShot(true);
    recorder.shutdownBody = [&finished]() -> QCoro::Task<void> { co_await qCoro(&finished, &QTimer::timeout); };
    auto controller = recorder.make();

    controller->request();
    recorder.presented.last()(true);
    test::spin(20);
    EXPECT_EQ(recorder.shutdowns, 1);
    EXPECT_TRUE(recorder.replies.isEmpty());
    EXPECT_EQ(controller->phase(), Phase::shuttingDown);

    finished.start(0);
    EXPECT_TRUE(test::waitUntil([&] { return !recorder.replies.isEmpty(); }));
    EXPECT_EQ(recorder.replies, QList<bool>{true});
}

TEST(QuitDecision, AnAnswerGivenInsideThePresentationIsAccepted)
{
    QList<bool> replies;
    int shutdowns = 0;
    QuitDecisionController controller([](const QuitDecisionController::Reply& reply) { reply(true); },
                                      [&]() -> QCoro::Task<void> {
                                          ++shutdowns;
                                          co_return;
                                      },
                                      [&](bool quit) { replies.append(quit); });
    controller.request();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(replies, QList<bool>{true});
    EXPECT_EQ(controller.phase(), Phase::shuttingDown);
}

TEST(QuitDecision, AlreadyConfirmedShutsDownWithoutAsking)
{
    Recorder recorder;
    auto controller = recorder.make();
    controller->request(true);
    EXPECT_TRUE(recorder.presented.isEmpty());
    EXPECT_EQ(recorder.shutdowns, 1);
    EXPECT_EQ(recorder.replies, QList<bool>{true});
}

TEST(QuitDecision, AnAnswerAfterTheControllerIsGoneGoesNowhere)
{
    Recorder recorder;
    auto controller = recorder.make();
    controller->request();
    controller.reset();
    recorder.presented.last()(true);
    EXPECT_EQ(recorder.shutdowns, 0);
    EXPECT_TRUE(recorder.replies.isEmpty());
}

TEST(QuitDecision, TheShutdownAnswersEvenWhenTheControllerIsGoneMeanwhile)
{
    Recorder recorder;
    QTimer finished;
    finished.setSingleShot(true);
    recorder.shutdownBody = [&finished]() -> QCoro::Task<void> { co_await qCoro(&finished, &QTimer::timeout); };
    auto controller = recorder.make();
    controller->request();
    recorder.presented.last()(true);
    controller.reset();

    finished.start(0);
    EXPECT_TRUE(test::waitUntil([&] { return !recorder.replies.isEmpty(); }));
    EXPECT_EQ(recorder.replies, QList<bool>{true});
}

TEST(QuitDecision, AFailedShutdownStillEndsTheApplication)
{
    Recorder recorder;
    recorder.shutdownBody = []() -> QCoro::Task<void> {
        throw std::runtime_error("extension did not stop");
        co_return;
    };
    auto controller = recorder.make();
    controller->request();
    recorder.presented.last()(true);
    EXPECT_TRUE(test::waitUntil([&] { return !recorder.replies.isEmpty(); }));
    EXPECT_EQ(recorder.replies, QList<bool>{true});
}

} // namespace
} // namespace lnh
