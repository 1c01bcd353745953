#include "accounts/AccountStatus.h"
#include "base/FunctionRef.h"
#include "engines/EngineRun.h"
#include "extensions/FakeExtensionCenter.h"
#include "knowledge/KnowledgeBase.h"
#include "model/Job.h"
#include "model/Json.h"
#include "model/SecretMasking.h"
#include "runtime/LiveRuns.h"
#include "runtime/ProjectWork.h"
#include "runtime/RunEvents.h"
#include "runtime/RunServices.h"
#include "runtime/RuntimeStatus.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>

namespace lnh {

namespace {

const QString sleepText = QStringLiteral(
    "Interrupted when the computer went to sleep. Review existing changes before retrying; this task was not sent again.");
const QString timeLimitText = QStringLiteral(
    "Stopped at the office's run time limit. Changes already made may still be present. Review before retrying.");
const QString continuing = QStringLiteral("The agent is continuing the task.");

struct Notice {
    QString title;
    QString body;
    bool operator==(const Notice&) const = default;
};

RunTokenUsage tokens(qint64 input, qint64 cached, qint64 output, std::optional<qint64> context = std::nullopt)
{
    return RunTokenUsage{input, cached, output, context, context ? std::optional<qint64>(200000) : std::nullopt, Date::now()};
}

class RunEvents : public test::StoreTest {
protected:
    RunEvents()
    {
        store->hooks.schedule = [this] { ++schedulePasses; };
        runtime::runServices(*store).notify = [this](const QString& title, const QString& body) { notices.append({title, body}); };
    }

    Desk deskValue(const QUuid& id) const { return *store->desk(id); }

    // Installs a live run for the job whose events reach the store as the runtime hands them over.
    void goLive(const QUuid& id, const Desk& desk)
    {
        ActiveRun live;
        live.run = EngineRun::create([this, id, desk](const EngineEvent& event) { runtime::consume(*store, event, id, desk); });
        runtime::liveRuns(*store).active.insert(id, live);
    }

    QUuid startJob(FunctionRef<void(Job&)> edit = {}, std::optional<QUuid> deskID = std::nullopt)
    {
        const QUuid id = addJob(JobStatus::running, [&](Job& job) {
            job.activity = QStringLiteral("Starting Claude.");
            job.attempts = 1;
            if (deskID)
                job.deskID = *deskID;
            if (edit)
                edit(job);
        });
        goLive(id, deskValue(job(id).deskID));
        return id;
    }

    void send(const QUuid& id, EngineEvent::Payload payload, std::optional<Desk> desk = std::nullopt)
    {
        runtime::consume(*store, EngineEvent{std::move(payload)}, id, desk ? *desk : deskValue(job(id).deskID));
    }

    ActiveRun& live(const QUuid& id) { return runtime::liveRuns(*store).active[id]; }

    void preferences(bool notify, bool speak = false)
    {
        store->editState([&](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.desktopNotifications = notify;
            preferences.speakReports = speak;
            state.preferences = preferences;
        });
    }

    // Puts a folder where the state file is, so that every immediate write fails.
    void failWrites()
    {
        ASSERT_TRUE(test::blockWrites(*store));
    }
    void allowWrites() { QDir(store->file()).removeRecursively(); }

    // An account of the Codex family and an agent on it.
    QUuid addDesk(FunctionRef<void(Desk&)> edit)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = QStringLiteral("Rae");
        desk.provider = QStringLiteral("claude");
        edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    // The document as last written, once every save asked for has ended.
    OfficeState onDisk() const
    {
        store->flushPendingSave();
        QFile file(store->file());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return *decodeDocument<OfficeState>(file.readAll());
    }

    qsizetype feedSize() const { return store->state().activity.value_or(QList<OfficeActivity>{}).size(); }
    const OfficeActivity& lastFeed() const { return store->state().activity->last(); }

    int schedulePasses = 0;
    QList<Notice> notices;
};

} // namespace

// ---- Consumption --------------------------------------------------------------------------------

TEST_F(RunEvents, TheResponseGrowsWithinItsBoundAndTheFirstPieceNamesTheResponder)
{
    const QUuid id = startJob();
    send(id, EngineEvent::Text{QStringLiteral("Hello")});
    EXPECT_EQ(job(id).activity, QStringLiteral("Dana is responding."));
    EXPECT_TRUE(store->savePending());
    send(id, EngineEvent::Activity{QStringLiteral("Reading files")});
    send(id, EngineEvent::Text{QStringLiteral(" world")});
    EXPECT_EQ(job(id).activity, QStringLiteral("Reading files"));
    EXPECT_EQ(job(id).text, QStringLiteral("Hello world"));

    // An activity event that replaced the starting text first keeps its line.
    const QUuid early = startJob();
    send(early, EngineEvent::Activity{QString(1200, u'x')});
    EXPECT_EQ(job(early).activity, QString(1000, u'x'));
    send(early, EngineEvent::Text{QStringLiteral("piece")});
    EXPECT_EQ(job(early).activity, QString(1000, u'x'));

    struct Case {
        const char* name;
        qsizetype earlier; // left by an earlier attempt
        qsizetype streamed;
        qsizetype kept;
    };
    const Case cases[] = {
        {"exactly at the bound", 0, 160000, 160000},
        {"one past the bound", 0, 160001, 140000},
        {"an earlier attempt's text counts", 159990, 20, 140000},
    };
    for (const Case& c : cases) {
        const QUuid streaming = startJob([&](Job& job) { job.text = QString(c.earlier, u'e'); });
        for (qsizetype sent = 0; sent < c.streamed; sent += 10000)
            send(streaming, EngineEvent::Text{QString(std::min<qsizetype>(10000, c.streamed - sent), u'a')});
        EXPECT_EQ(job(streaming).text.size(), c.kept) << c.name;
        EXPECT_TRUE(job(streaming).text.endsWith(u'a')) << c.name;
    }
}

TEST_F(RunEvents, ARoutingDesksTextIsCollectedForItsPlanOnly)
{
    const QUuid id = startJob({}, director);
    store->flushPendingSave();
    send(id, EngineEvent::Text{QStringLiteral("{\"plan\":")});
    send(id, EngineEvent::Text{QStringLiteral("[]}")});
    EXPECT_EQ(live(id).routingOutput, QStringLiteral("{\"plan\":[]}"));
    EXPECT_TRUE(job(id).text.isEmpty());
    EXPECT_EQ(job(id).activity, QStringLiteral("Starting Claude."));
    EXPECT_FALSE(store->savePending());

    const QUuid liaison = addDesk([&](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; });
    const QUuid ended = addJob(JobStatus::running, [&](Job& job) { job.deskID = liaison; });
    send(ended, EngineEvent::Text{QStringLiteral("late")}); // no live run: dropped
    EXPECT_TRUE(job(ended).text.isEmpty());
    EXPECT_FALSE(runtime::liveRuns(*store).active.contains(ended));
}

TEST_F(RunEvents, StreamedFactsFollowTheRun)
{
    const QUuid id = startJob();
    const auto change = [](const QString& item, const QString& path, const QString& kind) {
        RunFileChange c;
        c.itemID = item;
        c.path = path;
        c.kind = kind;
        return c;
    };
    send(id, EngineEvent::FileChanges{{}});
    ASSERT_TRUE(job(id).fileChanges);
    EXPECT_TRUE(job(id).fileChanges->isEmpty()); // an absent list becomes an empty one

    send(id, EngineEvent::FileChanges{{change("1", "a.txt", "add"), change("2", "b.txt", "add")}});
    send(id, EngineEvent::FileChanges{{change("1", "a.txt", "update"), change("1", "c.txt", "add")}});
    const QList<RunFileChange> expected{change("1", "a.txt", "update"), change("2", "b.txt", "add"), change("1", "c.txt", "add")};
    EXPECT_EQ(*job(id).fileChanges, expected);

    send(id, EngineEvent::ProtocolStatus{QStringLiteral("2"), QStringLiteral("Old tool")});
    EXPECT_EQ(job(id).runtimeContractIssue, QStringLiteral("Old tool"));
    send(id, EngineEvent::ProtocolStatus{QStringLiteral("3"), std::nullopt});
    EXPECT_EQ(job(id).runtimeContractVersion, QStringLiteral("3"));
    EXPECT_FALSE(job(id).runtimeContractIssue);

    send(id, EngineEvent::Diff{QStringLiteral("diff --git")});
    EXPECT_EQ(job(id).turnDiff, QStringLiteral("diff --git"));

    send(id, EngineEvent::Limit{QStringLiteral("Slow down.")});
    EXPECT_EQ(accounts::status(*store).limits().value(QStringLiteral("claude")), QStringLiteral("Slow down."));
}

TEST_F(RunEvents, ApprovalsReachTheOwnerOnceAndNeverInTheSetupConversation)
{
    const QUuid id = startJob();
    Approval approval;
    approval.title = QStringLiteral("Run a command");
    send(id, EngineEvent::ApprovalRequest{approval});
    EXPECT_EQ(job(id).status, JobStatus::approval);
    EXPECT_EQ(job(id).activity, approval.title);
    EXPECT_EQ(feedSize(), 1);
    EXPECT_EQ(lastFeed().title, approval.title);
    EXPECT_EQ(lastFeed().detail, QStringLiteral("Task"));
    EXPECT_TRUE(notices.isEmpty()); // notifications are off unless the owner turned them on

    send(id, EngineEvent::ApprovalRequest{approval}); // already pending: nothing
    EXPECT_EQ(runtime::status(*store).approvals().value(id).size(), 1);
    EXPECT_EQ(feedSize(), 1);

    preferences(true);
    Approval second;
    second.title = QStringLiteral("Edit a file");
    send(id, EngineEvent::ApprovalRequest{second});
    EXPECT_EQ(notices, (QList<Notice>{{QStringLiteral("Approval required"), QStringLiteral("Task")}}));

    // The first-office setup conversation: declined at once, never listed.
    const QUuid setup = startJob([](Job& job) { job.setupOrientation = true; });
    const auto decision = test::finish(
        live(setup).run->requestManagedApproval(QStringLiteral("Install"), QString(), std::nullopt, CancellationToken{}));
    EXPECT_EQ(decision.value, false);
    EXPECT_FALSE(runtime::status(*store).approvals().contains(setup));
    EXPECT_EQ(job(setup).status, JobStatus::running);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(feedSize(), 2);
}

TEST_F(RunEvents, ApprovalsAndQuestionsReachTheOwnerWithTheirCredentialsMasked)
{
    preferences(true);
    const QUuid id = startJob();
    const QString token = QStringLiteral("ghp_Zx81mZp0Yt7KcW3sRb4f9aQ2LxA1b2C3d4E5");
    const QString mask = text::secretMask.toString();
    Approval approval;
    approval.title = QStringLiteral("Run GITHUB_TOKEN=") + token + QStringLiteral(" git push");
    approval.detail = QStringLiteral("curl -H \"Authorization: Bearer ") + token + QStringLiteral("\"");
    send(id, EngineEvent::ApprovalRequest{approval});
    const QString maskedTitle = QStringLiteral("Run GITHUB_TOKEN=") + mask + QStringLiteral(" git push");
    EXPECT_EQ(job(id).activity, maskedTitle);
    EXPECT_EQ(lastFeed().title, maskedTitle);
    ASSERT_EQ(runtime::status(*store).approvals().value(id).size(), 1);
    EXPECT_EQ(runtime::status(*store).approvals().value(id).first().detail, QStringLiteral("curl -H \"Authorization: ") + mask + u'"');
    // The engine's answer still finds the approval by its id.
    send(id, EngineEvent::ApprovalEnded{approval.id});
    EXPECT_FALSE(runtime::status(*store).approvals().contains(id));

    AgentInputRequest question;
    question.question = QStringLiteral("Is the key ") + token + QStringLiteral(" the right one?");
    send(id, EngineEvent::InputRequest{question});
    const QString maskedQuestion = QStringLiteral("Is the key ") + mask + QStringLiteral(" the right one?");
    EXPECT_EQ(job(id).question, maskedQuestion);
    EXPECT_EQ(lastFeed().detail, maskedQuestion);
    EXPECT_EQ(notices.last().body, maskedQuestion);
}

TEST_F(RunEvents, AToolNamedByItsCommandLineIsAStepWithItsCredentialsMasked)
{
    // An ACP agent titles a call with the command it runs.
    const QUuid id = startJob();
    send(id, EngineEvent::Tool{RunToolEvent{.name = QStringLiteral("curl -u ada:s3cr3t https://x.test"),
                                            .fingerprint = QStringLiteral("c1"),
                                            .completed = true}});
    const QList<RunStep> steps = job(id).runSteps.value_or(QList<RunStep>{});
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0].title, QStringLiteral("curl -u ada:") + text::secretMask + QStringLiteral(" https://x.test"));
}

TEST_F(RunEvents, APendingQuestionOrApprovalKeepsTheJobWaiting)
{
    preferences(true);
    const QUuid id = startJob();
    Approval approval;
    approval.title = QStringLiteral("Run a command");
    AgentInputRequest question;
    question.question = QStringLiteral("Which database?");
    question.options = {QStringLiteral("SQLite"), QStringLiteral("Postgres")};

    send(id, EngineEvent::InputRequest{question});
    EXPECT_EQ(job(id).status, JobStatus::approval);
    EXPECT_EQ(job(id).activity, QStringLiteral("Waiting for your answer"));
    EXPECT_EQ(lastFeed().title, QStringLiteral("Dana asks you"));
    EXPECT_EQ(notices, (QList<Notice>{{QStringLiteral("Dana asks you"), question.question}}));
    send(id, EngineEvent::InputRequest{question}); // already pending
    EXPECT_EQ(runtime::status(*store).inputRequests().value(id).size(), 1);
    EXPECT_EQ(notices.size(), 1);

    send(id, EngineEvent::ApprovalRequest{approval});
    send(id, EngineEvent::ApprovalEnded{approval.id});
    EXPECT_EQ(job(id).status, JobStatus::approval); // the question still waits
    EXPECT_FALSE(runtime::status(*store).approvals().contains(id));

    send(id, EngineEvent::ApprovalRequest{approval});
    send(id, EngineEvent::InputEnded{question.id});
    EXPECT_EQ(job(id).status, JobStatus::approval); // the approval still waits
    EXPECT_FALSE(job(id).question); // never answered: cleared
    EXPECT_FALSE(job(id).questionOptions);

    send(id, EngineEvent::ApprovalEnded{approval.id});
    EXPECT_EQ(job(id).status, JobStatus::running);
    EXPECT_EQ(job(id).activity, continuing);

    // A question the owner answered stays on the job.
    send(id, EngineEvent::InputRequest{question});
    store->editTaskStampingCompletion(id, [](Job& job) { job.questionAnsweredAt = Date::now(); });
    send(id, EngineEvent::InputEnded{question.id});
    EXPECT_EQ(job(id).question, question.question);
    EXPECT_EQ(job(id).questionOptions, question.options);
    EXPECT_EQ(job(id).status, JobStatus::running);
}

TEST_F(RunEvents, ANonCodexConversationWaitsForTheEndOfTheRun)
{
    const QUuid id = startJob([](Job& job) { job.freshContextRecap = QStringLiteral("Recap"); });
    store->editState([&](OfficeState& state) { state.desk(worker)->sessionID = QStringLiteral("earlier"); });
    send(id, EngineEvent::Session{QStringLiteral("thread-1")});
    EXPECT_EQ(job(id).runtimeThreadID, QStringLiteral("thread-1"));
    EXPECT_EQ(live(id).sessionID, QStringLiteral("thread-1"));
    EXPECT_EQ(store->desk(worker)->sessionID, QStringLiteral("earlier"));
    EXPECT_FALSE(job(id).freshContextRecap);
    EXPECT_FALSE(onDisk().job(id)->freshContextRecap); // cleared on disk at once

    // A recap that cannot be cleared on disk stays and pauses the run.
    const QUuid unsaved = startJob([](Job& job) { job.freshContextRecap = QStringLiteral("Recap"); });
    failWrites();
    send(unsaved, EngineEvent::Session{QStringLiteral("thread-2")});
    ASSERT_TRUE(test::waitUntil([&] { return live(unsaved).run->cancelled(); }, test::kGenerousWaitMs));
    allowWrites();
    EXPECT_EQ(job(unsaved).freshContextRecap, QStringLiteral("Recap"));
    EXPECT_EQ(live(unsaved).guardrailReason, QStringLiteral("Could not save the fresh-context handoff before execution."));
    EXPECT_TRUE(live(unsaved).run->cancelled());
}

TEST_F(RunEvents, ACodexConversationIsKeptBeforeTheWorkIsDone)
{
    const QUuid codex = addCodexAgent();
    const QUuid id = startJob({}, codex);
    send(id, EngineEvent::Session{QStringLiteral("thread-1")});
    EXPECT_EQ(store->desk(codex)->sessionID, QStringLiteral("thread-1"));
    EXPECT_FALSE(store->saveIssue());

    // A failed write puts the earlier conversation back and pauses the run.
    const QUuid unsaved = startJob({}, codex);
    failWrites();
    send(unsaved, EngineEvent::Session{QStringLiteral("thread-2")});
    ASSERT_TRUE(test::waitUntil([&] { return live(unsaved).run->cancelled(); }, test::kGenerousWaitMs));
    allowWrites();
    EXPECT_EQ(store->desk(codex)->sessionID, QStringLiteral("thread-1"));
    EXPECT_EQ(job(unsaved).activity, QStringLiteral("Could not preserve the active conversation before execution."));
    EXPECT_TRUE(live(unsaved).run->cancelled());

    // A project job keeps its conversation in the project session of its workspace.
    const QUuid projectID = test::addProjectTo(*store, office);
    const QString folder = dir.path() + QStringLiteral("/work");
    QDir().mkpath(folder);
    ASSERT_TRUE(test::awaited(runtime::saveProjectSession(*store, codex, projectID, folder, QStringLiteral("kept"), false)));
    const auto saved = [&]() -> std::optional<ProjectSession> {
        for (const ProjectSession& session : store->state().projectSessions.value_or(QList<ProjectSession>{})) {
            if (session.agentID == codex && session.projectID == projectID
                && session.workspacePath == QDir(folder).canonicalPath())
                return session;
        }
        return std::nullopt;
    };
    const auto projectJob = [&] {
        return startJob([&](Job& job) {
            job.projectID = projectID;
            job.executionPath = folder + QStringLiteral("/");
        }, codex);
    };
    send(projectJob(), EngineEvent::Session{QStringLiteral("kept")});
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->sessionID, QStringLiteral("kept"));
    EXPECT_EQ(saved()->needsContextSeed, false); // the same conversation keeps its flag
    send(projectJob(), EngineEvent::Session{QStringLiteral("new")});
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->sessionID, QStringLiteral("new"));
    EXPECT_EQ(saved()->needsContextSeed, true);
    EXPECT_EQ(store->desk(codex)->sessionID, QStringLiteral("thread-1"));

    // A session the project cannot keep pauses the run.
    const QUuid refused = projectJob();
    send(refused, EngineEvent::Session{QString(513, u'x')});
    EXPECT_EQ(live(refused).guardrailReason, QStringLiteral("The project session is invalid."));
    EXPECT_EQ(saved()->sessionID, QStringLiteral("new"));
}

TEST_F(RunEvents, TokenReportsAddUpAcrossAttemptsAndPauseOnce)
{
    // What the usage ledger holds for the agent, over every day.
    const auto booked = [&] {
        RunTokenUsage sum{};
        for (const UsageLedgerEntry& entry : store->state().usageHistory.value_or(QList<UsageLedgerEntry>{})) {
            if (entry.agentID == worker) {
                sum.input += entry.input;
                sum.cachedInput += entry.cachedInput;
                sum.output += entry.output;
            }
        }
        return std::tuple(sum.input, sum.cachedInput, sum.output);
    };
    RunControlPolicy limits;
    limits.tokensPerRun = 2000;
    store->editState([&](OfficeState& state) { state.desk(worker)->runControls = limits; });

    const QUuid id = startJob();
    live(id).previousTokens = tokens(100, 10, 50);
    send(id, EngineEvent::Tokens{tokens(1000, 200, 300, 5000)});
    const RunTokenUsage expected{1100, 210, 350, 5000, 200000, job(id).tokenUsage->measuredAt};
    EXPECT_EQ(*job(id).tokenUsage, expected);
    EXPECT_EQ(live(id).guardrail.reportedTokenTotal, 1100); // the tracker's state stays with the run
    EXPECT_FALSE(live(id).guardrailReason);

    // Each report books only its increase over the one before.
    send(id, EngineEvent::Tokens{tokens(2000, 200, 400)});
    EXPECT_EQ(booked(), std::tuple(2000, 200, 400));
    const QString perRun = QStringLiteral("Paused at the per-run token limit (2000).");
    EXPECT_EQ(live(id).guardrailReason, perRun);
    EXPECT_EQ(job(id).activity, perRun);
    EXPECT_TRUE(live(id).run->cancelled());
    EXPECT_EQ(job(id).status, JobStatus::running); // ended later by the run's finish

    // A later report over the limit does not pause the run again.
    store->editTaskStampingCompletion(id, [](Job& j) { j.activity = QStringLiteral("Wrapping up."); });
    send(id, EngineEvent::Tokens{tokens(3000, 200, 500)});
    EXPECT_EQ(booked(), std::tuple(3000, 200, 500));
    EXPECT_EQ(job(id).activity, QStringLiteral("Wrapping up."));

    // A report after the run: booked from zero, never checked against the limits.
    runtime::liveRuns(*store).active.remove(id);
    send(id, EngineEvent::Tokens{tokens(3500, 0, 500)});
    EXPECT_EQ(booked(), std::tuple(6500, 200, 1000));
    EXPECT_EQ(job(id).tokenUsage->input, 3500);
    EXPECT_EQ(job(id).activity, QStringLiteral("Wrapping up."));
}

TEST_F(RunEvents, OnlyTheDailyTokenBudgetStopsARunningJob)
{
    const QUuid id = startJob();
    // A full subscription window holds new work only.
    accounts::status(*store).usage.set({{QStringLiteral("claude"),
                       AccountUsage{{UsageWindow{QStringLiteral("w"), QStringLiteral("Weekly"), 100, std::nullopt}}, Date::now()}}});
    send(id, EngineEvent::Tokens{tokens(10, 0, 10)});
    EXPECT_FALSE(live(id).guardrailReason);

    // The agent's daily budget, which this report's tokens use up, stops the run.
    accounts::status(*store).usage.set({});
    RunControlPolicy budget;
    budget.dailyTokens = 50;
    store->editState([&](OfficeState& state) { state.desk(worker)->runControls = budget; });
    send(id, EngineEvent::Tokens{tokens(60, 0, 30)});
    EXPECT_EQ(live(id).guardrailReason, QStringLiteral("Waiting for the agent's daily token budget to reset."));

    // A pause of a run that has ended only shows the reason.
    const QUuid ended = addJob(JobStatus::running);
    runtime::pauseForGuardrail(*store, ended, QStringLiteral("Stop."));
    EXPECT_EQ(job(ended).activity, QStringLiteral("Stop."));
    EXPECT_EQ(job(ended).status, JobStatus::running);
}

// ---- Finishing ----------------------------------------------------------------------------------

TEST_F(RunEvents, TheStoresOwnReasonsForEndingARunWin)
{
    struct Case {
        const char* name;
        bool isLive;
        std::optional<QString> guardrail;
        bool slept;
        bool timedOut;
        JobStatus status;
        QString text;
    };
    const QString reason = QStringLiteral("This run reached its token limit.");
    const Case cases[] = {
        {"guardrail wins", true, reason, true, true, JobStatus::blocked, reason},
        {"sleep before time limit", true, std::nullopt, true, true, JobStatus::stopped, sleepText},
        {"time limit", true, std::nullopt, false, true, JobStatus::stopped, timeLimitText},
        {"the caller's outcome", true, std::nullopt, false, false, JobStatus::failed, QStringLiteral("Broken.")},
        {"sleep without a live run", false, std::nullopt, true, false, JobStatus::stopped, sleepText},
    };
    for (const Case& c : cases) {
        const QUuid id = startJob();
        int timersStopped = 0;
        live(id).guardrailReason = c.guardrail;
        live(id).timedOut = c.timedOut;
        live(id).cancelTimeout = [&] { ++timersStopped; };
        if (!c.isLive)
            runtime::liveRuns(*store).active.remove(id);
        if (c.slept)
            runtime::liveRuns(*store).sleepInterrupted.insert(id);
        Approval approval;
        runtime::status(*store).approvals.edit([&](auto& all) { all[id].append(approval); });
        runtime::status(*store).inputRequests.edit([&](auto& all) { all[id].append(AgentInputRequest{}); });
        const int passes = schedulePasses;

        runtime::finish(*store, id, JobStatus::failed, QStringLiteral("Broken."));
        EXPECT_EQ(job(id).status, c.status) << c.name;
        EXPECT_EQ(job(id).activity, c.text) << c.name;
        EXPECT_TRUE(job(id).completedAt) << c.name;
        EXPECT_EQ(timersStopped, c.isLive ? 1 : 0) << c.name;
        EXPECT_FALSE(runtime::liveRuns(*store).active.contains(id)) << c.name;
        EXPECT_FALSE(runtime::liveRuns(*store).sleepInterrupted.contains(id)) << c.name;
        EXPECT_FALSE(runtime::status(*store).approvals().contains(id)) << c.name;
        EXPECT_FALSE(runtime::status(*store).inputRequests().contains(id)) << c.name;
        // Its own pass, after the one that resuming the extension requests asks for.
        EXPECT_EQ(schedulePasses, passes + 2) << c.name;
        EXPECT_EQ(onDisk().job(id)->status, c.status) << c.name; // written at once
    }
}

TEST_F(RunEvents, FinishingLetsAnAssignmentThatWaitedForAnExtensionContinue)
{
    test::FakeExtensionCenter* center = test::installFakeExtensionCenter(*store);
    const QUuid waiting = test::addJobTo(*store, director, office, JobStatus::done);
    center->database.items.append(test::readyExtension(office, director, waiting));
    const QUuid id = startJob();

    runtime::finish(*store, id, JobStatus::done, QStringLiteral("Done."));

    const auto continuation = std::ranges::find_if(store->state().jobs, [](const Job& j) { return j.extensionContinuationKey.has_value(); });
    ASSERT_NE(continuation, store->state().jobs.end());
    EXPECT_EQ(continuation->deskID, director);
    EXPECT_EQ(continuation->status, JobStatus::queued);
}

TEST_F(RunEvents, FinishingAJobThatIsGoneLeavesNothingLive)
{
    const QUuid id = startJob();
    int timersStopped = 0;
    live(id).cancelTimeout = [&] { ++timersStopped; };
    const auto answer = test::begin(live(id).run->requestInput(AgentInputRequest{}, CancellationToken{}));
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == id; }); });
    const OfficeState before = store->state();

    runtime::finish(*store, id, JobStatus::done, QString());
    EXPECT_FALSE(runtime::liveRuns(*store).active.contains(id));
    EXPECT_EQ(timersStopped, 1);
    ASSERT_TRUE(test::waitFor(answer)); // the run's controls are closed
    ASSERT_TRUE(answer->value.has_value());
    EXPECT_FALSE(*answer->value);
    EXPECT_FALSE(runtime::status(*store).inputRequests().contains(id));
    EXPECT_EQ(store->state(), before);
}

TEST_F(RunEvents, ALiaisonRootWaitsForItsOffices)
{
    preferences(true);
    const QUuid liaison = addDesk([&](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; });
    for (const bool delegated : {true, false}) {
        const QUuid id = startJob([&](Job& job) { job.liaisonRootID = job.id; }, liaison);
        if (delegated)
            addJob(JobStatus::queued, [&](Job& child) {
                child.parentID = id;
                child.routed = true;
            });
        runtime::finish(*store, id, JobStatus::done, QStringLiteral("Sent out."));
        if (delegated) {
            EXPECT_EQ(job(id).status, JobStatus::running);
            EXPECT_EQ(job(id).waitingForOffices, true);
            EXPECT_FALSE(job(id).completedAt);
            EXPECT_EQ(job(id).activity, QStringLiteral("Waiting for delegated offices and the liaison’s consolidated report."));
        } else {
            EXPECT_EQ(job(id).status, JobStatus::done);
            EXPECT_FALSE(job(id).waitingForOffices);
            EXPECT_EQ(job(id).activity, QStringLiteral("Sent out."));
        }
    }
    EXPECT_TRUE(notices.isEmpty()); // a liaison root's run never counts as complete work
}

TEST_F(RunEvents, TheOwnerHearsOfWhatNeedsThemAndOfCompletedWork)
{
    preferences(true, true);
    QList<QString> spoken;
    runtime::runServices(*store).speak = [&](const QString& text) { spoken.append(text); };
    struct Case {
        const char* name;
        JobStatus status;
        std::optional<QUuid> desk;
        void (*edit)(Job&) = nullptr;
        QList<Notice> notices;
        QList<QString> spoken;
        std::optional<QString> feedDetail;
    };
    const Notice completed{QStringLiteral("Task completed"), QStringLiteral("Task")};
    const Notice attention{QStringLiteral("Your team needs attention"), QStringLiteral("Task")};
    const Case cases[] = {
        {"complete work", JobStatus::done, std::nullopt, {}, {completed}, {}, std::nullopt},
        {"the director's complete work is spoken", JobStatus::done, director, {}, {completed}, {QStringLiteral("Answer")}, std::nullopt},
        {"an open question", JobStatus::done, std::nullopt, [](Job& j) { j.question = QStringLiteral("Which one?"); },
         {{QStringLiteral("Your team needs attention"), QStringLiteral("Which one?")}}, {}, std::nullopt},
        {"an answered question", JobStatus::done, std::nullopt,
         [](Job& j) {
             j.question = QStringLiteral("Which one?");
             j.questionAnsweredAt = Date::now();
         },
         {completed}, {}, std::nullopt},
        {"a blank question", JobStatus::done, std::nullopt, [](Job& j) { j.question = QStringLiteral(" \n"); }, {completed}, {}, std::nullopt},
        {"stopped", JobStatus::stopped, std::nullopt, {}, {}, {}, std::nullopt},
        {"failed", JobStatus::failed, std::nullopt, {}, {attention}, {}, QStringLiteral("Outcome")},
        {"a delegated answer", JobStatus::done, std::nullopt, [](Job& j) { j.routed = true; }, {}, {},
         QStringLiteral("Dana has responded.")},
        {"another office's answer", JobStatus::done, std::nullopt,
         [](Job& j) {
             j.routed = true;
             j.targetOfficeName = QStringLiteral("Berlin");
         },
         {}, {}, QStringLiteral("Berlin has responded.")},
    };
    for (const Case& c : cases) {
        notices.clear();
        spoken.clear();
        const qsizetype feed = feedSize();
        const QUuid id = startJob([&](Job& job) {
            job.text = QStringLiteral("Answer");
            if (c.edit)
                c.edit(job);
        }, c.desk);
        runtime::finish(*store, id, c.status, QStringLiteral("Outcome"));
        EXPECT_EQ(notices, c.notices) << c.name;
        EXPECT_EQ(spoken, c.spoken) << c.name;
        EXPECT_EQ(feedSize(), feed + (c.feedDetail ? 1 : 0)) << c.name;
        if (c.feedDetail) {
            EXPECT_EQ(lastFeed().detail, *c.feedDetail) << c.name;
            EXPECT_EQ(lastFeed().title, QStringLiteral("Task")) << c.name;
            EXPECT_EQ(lastFeed().jobID, id) << c.name;
        }
    }
}

TEST_F(RunEvents, AReaderOfTheSameOfficeReviewsOnce)
{
    const QUuid reader = addDesk([](Desk& d) { d.access = Access::review; });
    const QUuid editor = addDesk([](Desk& d) { d.access = Access::edit; });
    const QUuid elsewhere = addDesk([](Desk& d) {
        d.access = Access::review;
        d.officeID = newID();
    });
    const QUuid ownReader = addDesk([](Desk& d) { d.access = Access::review; });
    struct Case {
        const char* name;
        QUuid reviewer;
        QUuid deskID;
        JobStatus status;
        bool reviewed;
    };
    const Case cases[] = {
        {"a reader", reader, worker, JobStatus::done, true},
        {"an editor", editor, worker, JobStatus::done, false},
        {"another office", elsewhere, worker, JobStatus::done, false},
        {"its own desk", ownReader, ownReader, JobStatus::done, false},
        {"not done", reader, worker, JobStatus::failed, false},
    };
    const QUuid workspaceOwner = newID();
    for (const Case& c : cases) {
        const QUuid id = startJob([&](Job& job) {
            job.reviewDeskID = c.reviewer;
            job.projectID = newID();
            TaskWorkspace workspace;
            workspace.jobID = workspaceOwner;
            workspace.path = QStringLiteral("/tmp/ws");
            job.workspace = workspace;
            job.text = QStringLiteral("Implemented.");
        }, c.deskID);
        runtime::finish(*store, id, c.status, QStringLiteral("Done."));
        runtime::finish(*store, id, c.status, QStringLiteral("Done.")); // finished twice: still one review
        QList<Job> reviews;
        for (const Job& j : store->state().jobs)
            if (j.parentID == id)
                reviews.append(j);
        ASSERT_EQ(reviews.size(), c.reviewed ? 1 : 0) << c.name;
        if (!c.reviewed)
            continue;
        const Job& review = reviews.first();
        EXPECT_EQ(review.deskID, reader);
        EXPECT_EQ(review.title, QStringLiteral("Review · Task"));
        EXPECT_EQ(review.prompt, OfficeStore::reviewPrompt(job(id)));
        EXPECT_EQ(review.status, JobStatus::queued);
        EXPECT_EQ(review.projectID, job(id).projectID);
        EXPECT_EQ(review.workspaceSourceJobID, workspaceOwner);
        EXPECT_EQ(review.workspaceReadOnly, true);
        EXPECT_FALSE(review.reviewDeskID);
        EXPECT_FALSE(review.workspace);
    }
}

TEST_F(RunEvents, TheConversationIsKeptAfterCompletedWorkOnly)
{
    for (const JobStatus status : {JobStatus::failed, JobStatus::stopped, JobStatus::blocked, JobStatus::done}) {
        store->editState([&](OfficeState& state) {
            state.desk(worker)->sessionID = QStringLiteral("earlier");
            state.desk(worker)->needsSessionRecap = true;
        });
        const QUuid id = startJob();
        live(id).sessionID = QStringLiteral("thread-9");
        runtime::finish(*store, id, status, QStringLiteral("Outcome"));
        const bool kept = status == JobStatus::done;
        EXPECT_EQ(store->desk(worker)->sessionID, kept ? QStringLiteral("thread-9") : QStringLiteral("earlier"));
        EXPECT_EQ(store->desk(worker)->needsSessionRecap, kept ? std::nullopt : std::optional(true));
        EXPECT_TRUE(store->desk(worker)->lastActiveAt);
    }

    // A project job keeps it in the project session of the folder it worked in.
    const QUuid projectID = test::addProjectTo(*store, office, [](OfficeProject& p) { p.folder = QStringLiteral("/projects/site"); });
    const std::function<void(Job&)> projectJobs[] = {
        [](Job& j) { j.executionPath = QStringLiteral("/run/here"); },
        [](Job&) {},
        [](Job& j) {
            j.workspace = TaskWorkspace{};
            j.workspace->path = QStringLiteral("/ws/1");
        },
    };
    for (const auto& edit : projectJobs) {
        const QUuid id = startJob([&](Job& j) {
            j.projectID = projectID;
            edit(j);
        });
        live(id).sessionID = QStringLiteral("project-thread");
        runtime::finish(*store, id, JobStatus::done, QStringLiteral("Outcome"));
        EXPECT_EQ(job(id).status, JobStatus::done);
    }
    QList<QString> paths;
    for (const ProjectSession& session : store->state().projectSessions.value_or(QList<ProjectSession>{})) {
        EXPECT_EQ(session.agentID, worker);
        EXPECT_EQ(session.sessionID, QStringLiteral("project-thread"));
        EXPECT_FALSE(session.needsContextSeed);
        paths.append(session.workspacePath);
    }
    EXPECT_EQ(paths, (QList<QString>{QStringLiteral("/run/here"), QStringLiteral("/projects/site"), QStringLiteral("/ws/1")}));
    EXPECT_EQ(store->desk(worker)->sessionID, QStringLiteral("thread-9"));

    // A conversation the project cannot keep only costs the next run its continuity.
    const QUuid refused = startJob([&](Job& j) { j.projectID = projectID; });
    live(refused).sessionID = QString(513, u'x');
    runtime::finish(*store, refused, JobStatus::done, QStringLiteral("Outcome"));
    EXPECT_EQ(job(refused).status, JobStatus::done);
    EXPECT_EQ(store->state().projectSessions->size(), 3);
}

TEST_F(RunEvents, TheOutcomeIsCutForTheActivityAndTheFeedKeepsItsNewest)
{
    store->editState([&](OfficeState& state) {
        QList<OfficeActivity> feed;
        for (int i = 0; i < 800; ++i)
            feed.append(OfficeActivity{newID(), office, OfficeActivity::Kind::result, QString::number(i), QString(), std::nullopt,
                                       Date::now(), std::nullopt});
        state.activity = feed;
    });
    const QUuid id = startJob();
    const QString outcome = QString(3000, u'a') + QStringLiteral("b");
    runtime::finish(*store, id, JobStatus::failed, outcome);
    EXPECT_EQ(job(id).activity, QString(3000, u'a'));
    EXPECT_EQ(feedSize(), 800);
    EXPECT_EQ(store->state().activity->first().title, QStringLiteral("1"));
    EXPECT_EQ(lastFeed().detail, QString(3000, u'a'));
}

TEST_F(RunEvents, ResultsAreHandedOnAfterTheJobIsWritten)
{
    knowledge::install(*store);
    const QUuid project = test::addProjectTo(*store, office);
    const auto handoffs = [&](const QUuid& id) {
        return std::ranges::count_if(store->state().knowledge.value_or(QList<KnowledgeRecord>{}), [&](const KnowledgeRecord& r) {
            return r.kind == KnowledgeKind::handoff && r.sourceJobID == id;
        });
    };
    const auto versionsFrom = [&](const QUuid& id) {
        qsizetype count = 0;
        for (const ProjectResult& result : store->state().results.value_or(QList<ProjectResult>{}))
            count += std::ranges::count_if(result.versions, [&](const ResultVersion& v) { return v.sourceJobID == id; });
        return count;
    };

    // The director's own project work: every step reads it as done, so its report becomes the
    // project's result and leaves a handoff note.
    const QUuid own = startJob([&](Job& j) {
        j.projectID = project;
        j.text = QStringLiteral("The final report.");
    }, director);
    runtime::finish(*store, own, JobStatus::done, QStringLiteral("Done."));
    EXPECT_EQ(job(own).status, JobStatus::done);
    EXPECT_EQ(versionsFrom(own), 1);
    EXPECT_EQ(handoffs(own), 1);

    // Work the director handed out: its report waits for no child still open.
    const QUuid assignment = test::addJobTo(*store, director, office, JobStatus::running);
    const QUuid routed = startJob([&](Job& j) {
        j.parentID = assignment;
        j.routed = true;
        j.projectID = project;
        j.text = QStringLiteral("Findings.");
    });
    runtime::finish(*store, routed, JobStatus::done, QStringLiteral("Done."));
    QList<Job> reports;
    for (const Job& j : store->state().jobs) {
        if (j.parentID == assignment && j.reportRound)
            reports << j;
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().prompt.contains(QStringLiteral("Findings."))) << reports.first().prompt.toStdString();
    EXPECT_EQ(handoffs(routed), 1);

    // A liaison's waiting root takes the outcome of the chain's work.
    const QUuid liaison = addDesk([&](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; });
    const QUuid root = test::addJobTo(*store, liaison, office, JobStatus::running, [](Job& j) {
        j.liaisonRootID = j.id;
        j.waitingForOffices = true;
    });
    const QUuid chained = startJob([&](Job& j) {
        j.liaisonRootID = root;
        j.text = QStringLiteral("Remote findings.");
    });
    runtime::finish(*store, chained, JobStatus::done, QStringLiteral("Done."));
    EXPECT_EQ(job(root).status, JobStatus::done);
    EXPECT_FALSE(job(root).waitingForOffices);
    EXPECT_EQ(job(root).text, QStringLiteral("Remote findings."));
}

} // namespace lnh
