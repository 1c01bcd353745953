#include "window/inspector/JobTaskActions.h"

#include "accounts/AccountStatus.h"
#include "base/Async.h"
#include "openclaw/RemoteResultChecks.h"
#include "openclaw/RemoteRunIdentity.h"
#include "runtime/Enqueue.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "window/inspector/JobInspectorMetadata.h"

#include "support/EventLoop.h"

#include <QFontMetricsF>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class JobTaskActionsTest : public test::StoreTest {
protected:
    JobTaskActionsTest() { store->hooks.schedule = [] {}; }

    // The object names of the buttons shown, in their order.
    static QStringList shownButtons(const JobTaskActions& actions)
    {
        QStringList names;
        for (const OfficeQuietButton* button : actions.findChildren<OfficeQuietButton*>()) {
            if (button->isVisibleTo(&actions)) {
                EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
                names << button->objectName();
            }
        }
        return names;
    }

    // Registers an engine of its own family under `id`.
    void registerEngine(const QString& id)
    {
        EngineInfo info;
        info.id = id;
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
    }

    static void click(JobTaskActions& actions, const QString& name)
    {
        auto* button = actions.findChild<OfficeQuietButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisibleTo(&actions)) << name.toStdString();
        button->click();
    }
};

TEST_F(JobTaskActionsTest, TheRowOffersWhatTheTaskAllows)
{
    const auto withRemoteRun = [](Job& job) {
        job.remoteRun = RemoteRunCorrelation{.gateway = u"http://127.0.0.1:18789/"_s, .agent = u"main"_s,
                                             .runID = u"run-1"_s};
    };
    const QUuid codex = addCodexAgent();
    registerEngine(u"codex"_s);
    registerEngine(u"claude"_s);
    Desk ownCodex;
    ownCodex.officeID = office;
    ownCodex.name = u"Quill"_s;
    ownCodex.provider = u"codex"_s;
    store->editState([&](OfficeState& state) { state.desks.append(ownCodex); });
    const QUuid missing = newID();

    const QStringList queueRow{u"editTask"_s, u"moveEarlier"_s, u"moveLater"_s, u"stopTask"_s};
    const struct {
        const char* name;
        JobStatus status;
        QUuid desk;
        std::function<void(Job&)> edit;
        bool handoff;
        QStringList shown;
    } cases[] = {
        {"queued", JobStatus::queued, worker, {}, true, queueRow},
        {"queued Codex task", JobStatus::queued, codex, {}, false, queueRow},
        {"running on a Codex profile", JobStatus::running, codex, {}, false, {u"steerTask"_s, u"stopTask"_s}},
        {"running on the Codex engine itself", JobStatus::running, ownCodex.id, {}, false, {u"steerTask"_s, u"stopTask"_s}},
        {"running on Claude", JobStatus::running, worker, {}, false, {u"stopTask"_s}},
        {"running in another office", JobStatus::running, codex,
         [](Job& job) { job.targetOfficeID = newID(); }, false, {u"stopTask"_s}},
        {"running without its agent", JobStatus::running, missing, {}, false, {u"stopTask"_s}},
        {"awaiting approval on Codex", JobStatus::approval, codex, {}, false, {u"stopTask"_s}},
        {"done with a hand-off", JobStatus::done, worker, {}, true, {u"handOffTask"_s}},
        {"done without one", JobStatus::done, worker, {}, false, {}},
        {"done, remote result still checked", JobStatus::done, worker,
         [](Job& job) { job.remoteRecoveryPending = true; }, true, {u"stopTask"_s, u"handOffTask"_s}},
        {"blocked", JobStatus::blocked, worker, {}, true, {u"retryTask"_s}},
        {"failed", JobStatus::failed, worker, {}, false, {u"retryTask"_s}},
        {"stopped", JobStatus::stopped, codex, {}, false, {u"retryTask"_s}},
        {"stopped, remote result still checked", JobStatus::stopped, worker,
         [](Job& job) { job.remoteRecoveryPending = true; }, false, {u"stopTask"_s}},
        {"failed with a remote run", JobStatus::failed, worker, withRemoteRun, false,
         {u"checkRemoteResult"_s, u"retryTask"_s}},
        {"blocked with a remote run", JobStatus::blocked, worker, withRemoteRun, false,
         {u"checkRemoteResult"_s, u"retryTask"_s}},
        {"stopped with a remote run", JobStatus::stopped, worker, withRemoteRun, false,
         {u"checkRemoteResult"_s, u"retryTask"_s}},
        {"done with a remote run", JobStatus::done, worker, withRemoteRun, true, {u"handOffTask"_s}},
        {"running with a remote run", JobStatus::running, worker, withRemoteRun, false, {u"stopTask"_s}},
        {"stopped with a remote run still checked", JobStatus::stopped, worker,
         [&](Job& job) {
             withRemoteRun(job);
             job.remoteRecoveryPending = true;
         },
         false, {u"stopTask"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = addJob(c.status, [&](Job& job) {
            job.deskID = c.desk;
            if (c.edit)
                c.edit(job);
        });
        JobTaskActions actions(*store, job(id), c.handoff ? std::function<void()>([] {}) : std::function<void()>());
        EXPECT_EQ(shownButtons(actions), c.shown);
    }
}

TEST_F(JobTaskActionsTest, TheRowFollowsTheTaskAsTheStoreChangesIt)
{
    const QUuid id = addJob(JobStatus::failed);
    JobTaskActions actions(*store, job(id));

    click(actions, u"retryTask"_s);
    EXPECT_EQ(job(id).status, JobStatus::queued);
    EXPECT_TRUE(job(id).activity.isEmpty()) << "a plain retry asks for no fresh context";
    EXPECT_FALSE(job(id).freshContextRecap);
    actions.refresh(job(id));
    EXPECT_EQ(shownButtons(actions), (QStringList{u"editTask"_s, u"moveEarlier"_s, u"moveLater"_s, u"stopTask"_s}));

    click(actions, u"moveEarlier"_s);
    click(actions, u"moveLater"_s);
    click(actions, u"stopTask"_s);
    EXPECT_EQ(job(id).status, JobStatus::stopped);
    actions.refresh(job(id));
    EXPECT_EQ(shownButtons(actions), QStringList{u"retryTask"_s});
}

TEST_F(JobTaskActionsTest, TheQueueButtonsMoveTheTaskPastItsNeighbour)
{
    const QUuid first = addJob(JobStatus::queued, [](Job& job) { job.title = u"First"_s; });
    const QUuid second = addJob(JobStatus::queued, [](Job& job) { job.title = u"Second"_s; });
    // The office's queue as the scheduler takes it.
    const auto queue = [this] {
        QList<Job> queued;
        for (const Job& job : store->state().jobs)
            if (job.status == JobStatus::queued)
                queued.append(job);
        std::stable_sort(queued.begin(), queued.end(), runtime::queuePrecedes);
        QStringList titles;
        for (const Job& job : queued)
            titles.append(job.title);
        return titles;
    };
    JobTaskActions actions(*store, job(second));

    const struct {
        const char* button;
        QStringList queue;
    } clicks[] = {
        {"moveEarlier", {u"Second"_s, u"First"_s}},
        {"moveEarlier", {u"Second"_s, u"First"_s}}, // already at the front
        {"moveLater", {u"First"_s, u"Second"_s}},
        {"moveLater", {u"First"_s, u"Second"_s}}, // already at the back
        {"moveEarlier", {u"Second"_s, u"First"_s}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.button);
        click(actions, QString::fromLatin1(c.button));
        EXPECT_EQ(queue(), c.queue);
        actions.refresh(job(second));
    }
    EXPECT_EQ(job(first).status, JobStatus::queued);
    EXPECT_EQ(job(second).status, JobStatus::queued);
}

TEST_F(JobTaskActionsTest, ARefusedRetryLeavesTheRowAndTheStoresReasonInTheTask)
{
    const QUuid id = addJob(JobStatus::failed, [](Job& job) { job.liaisonRootID = newID(); });
    JobTaskActions actions(*store, job(id));

    click(actions, u"retryTask"_s);

    EXPECT_EQ(job(id).status, JobStatus::failed);
    EXPECT_TRUE(job(id).activity.startsWith(u"This office-liaison run has ended."_s)) << job(id).activity.toStdString();
    actions.refresh(job(id));
    EXPECT_EQ(shownButtons(actions), QStringList{u"retryTask"_s});
}

TEST_F(JobTaskActionsTest, EditCorrectionAndHandOffGoToTheirOwners)
{
    const QUuid codex = addCodexAgent();
    int handedOff = 0;
    int edits = 0;
    int corrections = 0;

    const QUuid queued = addJob(JobStatus::queued);
    JobTaskActions queuedActions(*store, job(queued), [&] { ++handedOff; });
    QObject::connect(&queuedActions, &JobTaskActions::editRequested, [&] { ++edits; });
    click(queuedActions, u"editTask"_s);

    const QUuid running = addJob(JobStatus::running, [&](Job& job) { job.deskID = codex; });
    JobTaskActions runningActions(*store, job(running));
    QObject::connect(&runningActions, &JobTaskActions::steerRequested, [&] { ++corrections; });
    click(runningActions, u"steerTask"_s);

    const QUuid done = addJob(JobStatus::done);
    JobTaskActions doneActions(*store, job(done), [&] { ++handedOff; });
    click(doneActions, u"handOffTask"_s);

    EXPECT_EQ(edits, 1);
    EXPECT_EQ(corrections, 1);
    EXPECT_EQ(handedOff, 1);
    EXPECT_EQ(job(queued).status, JobStatus::queued) << "the buttons that open sheets change nothing";
    EXPECT_EQ(job(running).status, JobStatus::running);
}

QCoro::Task<openclaw::RemoteRecoveryResult> awaitAnswer(Completion<openclaw::RemoteRecoveryResult> answer)
{
    co_return co_await answer;
}

TEST_F(JobTaskActionsTest, CheckRemoteResultLooksTheRecordedRunUpAgainAndSendsNothing)
{
    const OpenClawConnection connection{.gateway = u"http://127.0.0.1:18789/"_s, .agent = u"main"_s,
                                        .sshProfile = u"gw-host"_s};
    Office remote;
    remote.name = u"Harbour"_s;
    remote.driver = u"openclaw"_s;
    remote.openClaw = connection;
    store->editState([&](OfficeState& state) { state.offices.append(remote); });

    QMap<QUuid, CancellationToken> checks;
    QMap<QUuid, Date> checked;
    QSet<QUuid> stopped;
    QList<RemoteRunCorrelation> lookedUp;
    const Completion<openclaw::RemoteRecoveryResult> answer;
    openclaw::installRemoteResultChecks(
        *store, {[&]() -> auto& { return checks; }, [&]() -> auto& { return checked; },
                 [&]() -> auto& { return stopped; }, [](const QUuid&) { return false; },
                 [](const QUuid&, JobStatus, const QString&) {},
                 [&](RemoteRunCorrelation run, OpenClawConnection, CancellationToken) {
                     lookedUp.append(run);
                     return awaitAnswer(answer);
                 }});

    // Stopped after the automatic checks gave up.
    const QUuid id = addJob(JobStatus::stopped, [&](Job& job) {
        job.targetOfficeID = remote.id;
        OpenClawConnection target = connection;
        target.conversationID = job.id;
        job.targetConnection = target;
        job.remoteRun = *openclaw::correlation(target, u"run-1"_s, Date::fromUnixSeconds(1'800'000'000));
        job.remoteRecoveryAttempts = 12;
        job.remoteRecoverySuppressed = true;
    });
    stopped.insert(id);
    JobTaskActions actions(*store, job(id));
    ASSERT_EQ(shownButtons(actions), (QStringList{u"checkRemoteResult"_s, u"retryTask"_s}));
    auto* button = actions.findChild<OfficeQuietButton*>(u"checkRemoteResult"_s);
    EXPECT_EQ(button->text(), u"Check remote result"_s);
    EXPECT_TRUE(button->symbol().isEmpty()) << "text only";

    click(actions, u"checkRemoteResult"_s);
    // The check goes out once the request and then its attempt are written.
    test::settleSaves(*store);
    test::settleSaves(*store);
    // Armed afresh and checked at once; the job keeps its status and nothing is queued again.
    EXPECT_EQ(job(id).status, JobStatus::stopped);
    EXPECT_TRUE(job(id).remoteRecoveryPending.value_or(false));
    EXPECT_EQ(job(id).remoteRecoveryAttempts, 1);
    EXPECT_FALSE(job(id).remoteRecoverySuppressed.value_or(true));
    EXPECT_FALSE(stopped.contains(id));
    ASSERT_EQ(lookedUp.size(), 1);
    EXPECT_EQ(lookedUp[0], *job(id).remoteRun);
    actions.refresh(job(id));
    EXPECT_EQ(shownButtons(actions), QStringList{u"stopTask"_s});

    answer.complete(openclaw::RemoteRecoveryResult::pending(u"The remote task is still running."_s));
    EXPECT_TRUE(test::waitUntil([&] { return checks.isEmpty(); }));
}

TEST_F(JobTaskActionsTest, TheQueueButtonsSayWhatTheyDo)
{
    JobTaskActions actions(*store, job(addJob(JobStatus::queued)));
    const struct {
        const char* name;
        const char* help;
        const char* accessible;
    } buttons[] = {
        {"moveEarlier", "Move earlier in the queue", "Move task earlier"},
        {"moveLater", "Move later in the queue", "Move task later"},
    };
    for (const auto& expected : buttons) {
        auto* button = actions.findChild<OfficeQuietButton*>(QString::fromLatin1(expected.name));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->text().isEmpty()) << "the symbol alone";
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(expected.help));
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(expected.accessible));
    }
}

class JobInspectorMetadataTest : public test::StoreTest {
protected:
    static QString shown(const JobInspectorMetadata& metadata, SpacedLabel* label)
    {
        return label->isVisibleTo(&metadata) ? label->text() : u"(hidden)"_s;
    }
};

TEST_F(JobInspectorMetadataTest, TheLabelsSayWhatIsSetAndNothingElse)
{
    const QUuid missing = newID();
    const struct {
        const char* name;
        std::function<void(Job&)> edit;
        const char* model;
        const char* office;
    } cases[] = {
        {"nothing set", {}, "(hidden)", "(hidden)"},
        {"provider default model", [](Job& job) { job.modelSelection = TaskModelSelection{}; }, "Provider default",
         "(hidden)"},
        {"model with effort",
         [](Job& job) { job.modelSelection = TaskModelSelection{u"gpt-5"_s, u"high"_s, u"Complex task"_s}; },
         "gpt-5 · high", "(hidden)"},
        {"handed to a named office", [](Job& job) {
             job.targetOfficeID = newID();
             job.targetOfficeName = u"Harbour office"_s;
         }, "(hidden)", "Harbour office"},
        {"handed to an unnamed office", [](Job& job) { job.targetOfficeID = newID(); }, "(hidden)", "Dana"},
        {"unnamed office, agent gone", [&](Job& job) {
             job.targetOfficeID = newID();
             job.deskID = missing;
         }, "(hidden)", "Agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobInspectorMetadata metadata(*store, job(addJob(JobStatus::running, c.edit)));
        EXPECT_EQ(shown(metadata, metadata.modelLabel()), QString::fromUtf8(c.model));
        EXPECT_EQ(shown(metadata, metadata.officeLabel()), QString::fromUtf8(c.office));
        EXPECT_EQ(shown(metadata, metadata.limitLabel()), u"(hidden)"_s);
    }
}

TEST_F(JobInspectorMetadataTest, TheLimitOfTheAgentsProviderFollowsTheStoreInTwoLinesAtMost)
{
    const QUuid id = addJob(JobStatus::running);
    accounts::status(*store).limits.set({{u"codex"_s, u"Codex is limited."_s}});
    JobInspectorMetadata metadata(*store, job(id));
    EXPECT_EQ(shown(metadata, metadata.limitLabel()), u"(hidden)"_s) << "another provider's limit";

    const QString limit = u"Claude usage limit reached. Your limit resets at 5 pm; until then new work waits in the "
                          u"queue and running work finishes its current step."_s;
    accounts::status(*store).limits.set({{u"claude"_s, limit}});
    metadata.refresh(job(id));
    EXPECT_EQ(shown(metadata, metadata.limitLabel()), limit);
    const qreal line = QFontMetricsF(metadata.limitLabel()->font()).height();
    EXPECT_LT(metadata.limitLabel()->heightForWidth(120), 3 * line);
    EXPECT_GT(metadata.limitLabel()->heightForWidth(120), 1.5 * line);

    JobInspectorMetadata withoutAgent(*store, job(addJob(JobStatus::running, [](Job& job) { job.deskID = newID(); })));
    EXPECT_EQ(shown(withoutAgent, withoutAgent.limitLabel()), u"(hidden)"_s);
}

} // namespace
} // namespace lnh
