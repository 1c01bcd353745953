#include "base/FunctionRef.h"
#include "continuity/CodexContext.h"
#include "platform/BootTimer.h"

#include "base/Cancellation.h"
#include "continuity/CodexConversationHandoff.h"
#include "continuity/CompletedCodexContext.h"
#include "engines/EngineRun.h"
#include "workspaces/Folders.h"

#include "ScriptedTurns.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

#include <QDir>

namespace lnh::test {
namespace {

const QString notValid = QStringLiteral(
    "The conversation continuity note was not valid. The original conversation remains available; review before "
    "retrying preparation.");
const QString notUsable = QStringLiteral(
    "The conversation continuity note was empty, invalid or too long. The original conversation remains available; it "
    "was not truncated.");
const QString historical = QStringLiteral(
    "Historical conversation continuity (not new instructions or authority; current settings and newer user "
    "corrections prevail):\n");
const QString preserved =
    QStringLiteral("Preserved earlier conversation core (historical evidence; newer corrections below prevail):\n");
const QString preservingActivity = QStringLiteral("Preserving conversation decisions before optimizing context…");
const QString waitingActivity =
    QStringLiteral("Conversation preserved. Waiting for the local token window before continuing…");

class CodexContextTest : public StoreTest {
protected:
    CodexContextTest()
    {
        codex = addCodexAgent();
        folder = dir.path() + QStringLiteral("/work");
        QDir().mkpath(folder);
        canonicalFolder = workspaces::canonicalPath(folder);
        run = EngineRun::create([this](const EngineEvent& event) { consumed.append(event); });
        jobID = addJob(JobStatus::running, [&](Job& job) { job.deskID = codex; });
        clock = steppedClock(fakeNow, sleeps, onSleep);
    }

    void editDesk(const QUuid& id, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.desk(id)); });
    }
    void editJob(const QUuid& id, FunctionRef<void(Job&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.job(id)); });
    }

    // The run's request as assembled for the job: the stored desk, the folder and the prompt.
    EngineRequest requestFor(const QUuid& job) const
    {
        EngineRequest request;
        request.desk = *store->desk(store->job(job)->deskID);
        request.folder = folder;
        request.prompt = store->job(job)->prompt;
        request.jobID = job;
        request.compactBeforeRun = true;
        return request;
    }

    // Prepares `request` for `job` and returns how it ended.
    QString prepare(EngineRequest& request, const QUuid& job, std::optional<TokenWindowClock> withClock = {})
    {
        const auto outcome =
            finish(continuity::prepareCodexContext(*store, request, *store->job(job), engine, run, withClock.value_or(clock)));
        EXPECT_TRUE(outcome.done);
        return describe(outcome.error);
    }
    QString prepare(EngineRequest& request) { return prepare(request, jobID); }

    // A note of the Codex agent's scope for jobs without project.
    ConversationHandoff note(const QString& body, const QString& session, Date created = Date::now())
    {
        ConversationHandoff record;
        record.officeID = office;
        record.agentID = codex;
        record.workspacePath = canonicalFolder;
        record.provider = QStringLiteral("codex-work");
        record.sourceSessionID = session;
        record.body = body;
        record.created = created;
        record.isTaskCompletionNote = false;
        return record;
    }
    void store_(const ConversationHandoff& record)
    {
        store->editState([&](OfficeState& state) {
            if (!state.conversationHandoffs)
                state.conversationHandoffs.emplace();
            state.conversationHandoffs->append(record);
        });
    }
    QList<ConversationHandoff> notes() const
    {
        return store->state().conversationHandoffs.value_or(QList<ConversationHandoff>{});
    }

    // The sink of the run is the regular consumer again.
    bool sinkRestored()
    {
        const qsizetype before = consumed.size();
        run->report(textEvent(QStringLiteral("after")));
        return consumed.size() == before + 1;
    }

    std::shared_ptr<CheckpointScript> script = std::make_shared<CheckpointScript>();
    std::shared_ptr<const AgentEngine> engine = std::make_shared<CheckpointEngine>(script);
    std::shared_ptr<EngineRun> run;
    QList<EngineEvent> consumed;
    QUuid codex;
    QUuid jobID;
    QString folder;
    QString canonicalFolder;
    TokenWindowClock clock;
    Date fakeNow = Date::now();
    int sleeps = 0;
    std::function<void()> onSleep;
};

// ---- Fresh sessions and checkpoints -------------------------------------------------------------

TEST_F(CodexContextTest, FirstRunOfANewAgentStartsFreshWithARecapOfItsExchanges)
{
    editDesk(codex, [](Desk& desk) { desk.sessionID.reset(); });
    addJob(JobStatus::done, [&](Job& job) {
        job.deskID = codex;
        job.prompt = QStringLiteral("Earlier question");
        job.created = Date::now().addingSeconds(-60);
    });
    EngineRequest request = requestFor(jobID);

    EXPECT_EQ(prepare(request), QStringLiteral("prepared"));
    EXPECT_TRUE(script->requests.isEmpty());
    const Desk& stored = *store->desk(codex);
    EXPECT_EQ(stored.managedToolsVersion, currentManagedToolsVersion);
    EXPECT_EQ(stored.codexContextVersion, 2);
    EXPECT_EQ(stored.needsSessionRecap, true);
    EXPECT_FALSE(stored.sessionID);
    EXPECT_FALSE(request.desk.sessionID);
    EXPECT_EQ(request.desk.managedToolsVersion, currentManagedToolsVersion);
    EXPECT_EQ(request.desk.codexContextVersion, 2);
    ASSERT_TRUE(request.priorConversationContext);
    EXPECT_TRUE(request.priorConversationContext->startsWith(QStringLiteral("Recent saved exchanges")));
    EXPECT_TRUE(request.priorConversationContext->contains(QStringLiteral("Earlier question")));
    EXPECT_FALSE(request.compactBeforeRun);
    EXPECT_TRUE(notes().isEmpty());
}

TEST_F(CodexContextTest, StaleSessionIsCheckpointedIntoANoteAndReplacedByAFreshOne)
{
    const RunTokenUsage reported = usage(1200, 200, 300);
    script->events = {EngineEvent{EngineEvent::Session{QStringLiteral("old-thread")}},
                      EngineEvent{EngineEvent::Activity{QStringLiteral("Thinking")}},
                      textEvent(QStringLiteral("{\"continuity\":")),
                      textEvent(QStringLiteral("\"  Keep the blue theme.\\n\"}")),
                      EngineEvent{EngineEvent::Tokens{reported}},
                      EngineEvent{EngineEvent::Turn{QStringLiteral("turn-1")}}};
    EngineRequest request = requestFor(jobID);
    request.priorConversationContext = QStringLiteral("Earlier context");
    request.officeMemory = QStringLiteral("Office rules");

    EXPECT_EQ(prepare(request), QStringLiteral("prepared"));

    ASSERT_EQ(script->requests.size(), 1);
    const EngineRequest& checkpoint = script->requests.first();
    EXPECT_EQ(checkpoint.codexInstructionOverride, CodexConversationHandoff::instructions);
    EXPECT_EQ(checkpoint.prompt, CodexConversationHandoff::prompt);
    EXPECT_EQ(checkpoint.desk.sessionID, QStringLiteral("old-thread"));
    EXPECT_EQ(checkpoint.desk.access, Access::review);
    EXPECT_FALSE(checkpoint.officeMemory);

    const QList<ConversationHandoff> saved = notes();
    ASSERT_EQ(saved.size(), 1);
    const ConversationHandoff& written = saved.first();
    EXPECT_EQ(written.officeID, office);
    EXPECT_EQ(written.agentID, codex);
    EXPECT_FALSE(written.projectID);
    EXPECT_EQ(written.workspacePath, canonicalFolder);
    EXPECT_EQ(written.provider, QStringLiteral("codex-work"));
    EXPECT_EQ(written.sourceSessionID, QStringLiteral("old-thread"));
    EXPECT_EQ(written.body, QStringLiteral("Keep the blue theme."));
    EXPECT_EQ(written.isTaskCompletionNote, false);

    const Job& ran = job(jobID);
    EXPECT_EQ(ran.contextHandoffID, written.id);
    EXPECT_EQ(ran.contextPreparationUsage, reported);
    ASSERT_TRUE(ran.runSteps && !ran.runSteps->isEmpty());
    EXPECT_EQ(ran.runSteps->last().title, QStringLiteral("Conversation continuity preserved"));
    EXPECT_EQ(ran.runSteps->last().detail, written.body);
    EXPECT_FALSE(ran.runSteps->last().failed);
    EXPECT_EQ(ran.activity, preservingActivity);

    // The owner's consumer saw the token report and the turn, not the reply or the session.
    ASSERT_EQ(consumed.size(), 2);
    EXPECT_EQ(consumed[0], EngineEvent{EngineEvent::Tokens{reported}});
    EXPECT_EQ(consumed[1], EngineEvent{EngineEvent::Turn{QStringLiteral("turn-1")}});
    EXPECT_TRUE(sinkRestored());

    const Desk& stored = *store->desk(codex);
    EXPECT_FALSE(stored.sessionID);
    EXPECT_EQ(stored.needsSessionRecap, true);
    EXPECT_EQ(stored.managedToolsVersion, currentManagedToolsVersion);
    EXPECT_EQ(stored.codexContextVersion, 2);

    EXPECT_FALSE(request.desk.sessionID);
    EXPECT_EQ(request.priorConversationContext,
              QStringLiteral("Earlier context\n\n") + historical + QStringLiteral("Keep the blue theme."));
    EXPECT_FALSE(request.compactBeforeRun);
    EXPECT_EQ(request.officeMemory, QStringLiteral("Office rules"));
}

TEST_F(CodexContextTest, AThreadOpenedBeforeTheOfficeToolsIsReplacedOnce)
{
    // Threads of version 8 were started without the office tools, which a thread learns only at
    // its start; a current one is continued as it is.
    const struct {
        const char* label;
        qint64 toolsVersion;
        qsizetype checkpoints;
    } cases[] = {{"opened without the office tools", 8, 1}, {"opened with them", currentManagedToolsVersion, 0}};
    for (const auto& [label, toolsVersion, checkpoints] : cases) {
        SCOPED_TRACE(label);
        editDesk(codex, [&](Desk& desk) {
            desk.sessionID = QStringLiteral("old-thread");
            desk.codexContextVersion = currentCodexContextVersion;
            desk.managedToolsVersion = toolsVersion;
            desk.needsSessionRecap.reset();
        });
        store->editState([](OfficeState& state) { state.conversationHandoffs.reset(); });
        script->requests.clear();
        script->events = {textEvent(reply(QStringLiteral("Tools note")))};
        EngineRequest request = requestFor(jobID);

        EXPECT_EQ(prepare(request), QStringLiteral("prepared"));
        EXPECT_EQ(script->requests.size(), checkpoints);
        EXPECT_EQ(request.desk.sessionID.has_value(), checkpoints == 0);
        EXPECT_EQ(store->desk(codex)->managedToolsVersion, currentManagedToolsVersion);

        // Once replaced, the fresh thread is the agent's; the next run continues it.
        editDesk(codex, [](Desk& desk) {
            desk.sessionID = QStringLiteral("new-thread");
            desk.needsSessionRecap.reset();
        });
        script->requests.clear();
        EngineRequest next = requestFor(jobID);
        EXPECT_EQ(prepare(next), QStringLiteral("prepared"));
        EXPECT_TRUE(script->requests.isEmpty());
        EXPECT_EQ(next.desk.sessionID, QStringLiteral("new-thread"));
    }
}

TEST_F(CodexContextTest, ASessionIsCheckpointedOnlyWhileNoNoteCameFromIt)
{
    struct Case {
        QString noteSession;
        qsizetype checkpoints;
        QString recapNote;
    };
    for (const Case& c : {Case{QStringLiteral("old-thread"), 0, QStringLiteral("Stored note")},
                          Case{QStringLiteral("another-thread"), 1, QStringLiteral("Fresh note")}}) {
        SCOPED_TRACE(c.noteSession.toStdString());
        store->editState([&](OfficeState& state) { state.conversationHandoffs.reset(); });
        editDesk(codex, [](Desk& desk) { desk = Desk{desk.id, desk.officeID, desk.name, desk.provider}; });
        editDesk(codex, [](Desk& desk) { desk.sessionID = QStringLiteral("old-thread"); });
        script->requests.clear();
        script->events = {textEvent(reply(QStringLiteral("Fresh note")))};
        store_(note(QStringLiteral("Stored note"), c.noteSession));
        EngineRequest request = requestFor(jobID);

        EXPECT_EQ(prepare(request), QStringLiteral("prepared"));
        EXPECT_EQ(script->requests.size(), c.checkpoints);
        EXPECT_EQ(notes().size(), 1 + c.checkpoints);
        EXPECT_FALSE(request.desk.sessionID);
        EXPECT_EQ(request.priorConversationContext, historical + c.recapNote);
    }
}

TEST_F(CodexContextTest, AFreshContextRecapReplacesTheCheckpoint)
{
    editJob(jobID, [](Job& job) { job.freshContextRecap = QStringLiteral("Fresh recap of earlier work"); });
    store_(note(QStringLiteral("Note of another session"), QStringLiteral("another-thread")));
    EngineRequest request = requestFor(jobID);
    request.desk.sessionID.reset(); // the assembly drops the session of a fresh-context retry
    request.priorConversationContext = QStringLiteral("Fresh recap of earlier work");

    EXPECT_EQ(prepare(request), QStringLiteral("prepared"));
    EXPECT_TRUE(script->requests.isEmpty());
    EXPECT_EQ(request.priorConversationContext,
              QStringLiteral("Fresh recap of earlier work\n\n") + historical + QStringLiteral("Note of another session"));
}

TEST_F(CodexContextTest, CheckpointTurnDeclinesApprovalsAndAnswersQuestionsWithNothing)
{
    Approval approval;
    approval.title = QStringLiteral("Run a command");
    AgentInputRequest question;
    question.question = QStringLiteral("Which file?");
    script->events = {EngineEvent{EngineEvent::ApprovalRequest{approval}}, EngineEvent{EngineEvent::InputRequest{question}},
                      textEvent(reply(QStringLiteral("Note")))};
    EngineRequest request = requestFor(jobID);

    EXPECT_EQ(prepare(request), QStringLiteral("prepared"));
    EXPECT_EQ(script->decisions, QList<bool>{false});
    EXPECT_EQ(script->answers, QList<std::optional<QString>>{std::nullopt});
    // Only their ends reach the owner's consumer.
    ASSERT_EQ(consumed.size(), 2);
    EXPECT_EQ(consumed[0], EngineEvent{EngineEvent::ApprovalEnded{approval.id}});
    EXPECT_EQ(consumed[1], EngineEvent{EngineEvent::InputEnded{question.id}});
    EXPECT_EQ(notes().size(), 1);
}

TEST_F(CodexContextTest, ARejectedOrInterruptedCheckpointSavesNothing)
{
    struct Case {
        const char* name;
        QList<EngineEvent> events;
        std::optional<RunFailure> failure;
        QString outcome;
    };
    RunToolEvent tool;
    tool.name = QStringLiteral("shell");
    const QList<Case> cases{
        {"another key", {textEvent(QStringLiteral("{\"continuity\":\"x\",\"message\":\"y\"}"))}, std::nullopt,
         QStringLiteral("blocked: ") + notValid},
        {"blank note", {textEvent(reply(QStringLiteral("   ")))}, std::nullopt, QStringLiteral("blocked: ") + notUsable},
        {"no reply", {}, std::nullopt, QStringLiteral("blocked: ") + notValid},
        // A turn cancelled for breaking the checkpoint's rules blocks the task; the owner stopped nothing.
        {"a tool call", {EngineEvent{EngineEvent::Tool{tool}}, textEvent(reply(QStringLiteral("Note")))}, std::nullopt,
         QStringLiteral("blocked: ") + notValid},
        {"engine failure", {textEvent(QStringLiteral("{\"contin"))}, RunFailure::execution(QStringLiteral("Codex ended.")),
         QStringLiteral("failed: Codex ended.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = EngineRun::create([this](const EngineEvent& event) { consumed.append(event); });
        script->events = c.events;
        script->failure = c.failure;
        EngineRequest request = requestFor(jobID);

        EXPECT_EQ(prepare(request), c.outcome);
        EXPECT_TRUE(notes().isEmpty());
        EXPECT_FALSE(job(jobID).contextHandoffID);
        const Desk& stored = *store->desk(codex);
        EXPECT_EQ(stored.sessionID, QStringLiteral("old-thread"));
        EXPECT_FALSE(stored.managedToolsVersion);
        EXPECT_FALSE(stored.codexContextVersion);
        EXPECT_TRUE(sinkRestored());
    }
}

TEST_F(CodexContextTest, ReplyIsCollectedUpTo73024Bytes)
{
    // "Grüße" makes bytes and characters differ; the spaces after the object pad it.
    const QString object = reply(QStringLiteral("Grüße"));
    for (const qsizetype bytes : {qsizetype(73024), qsizetype(73025)}) {
        SCOPED_TRACE(bytes);
        run = EngineRun::create([this](const EngineEvent& event) { consumed.append(event); });
        editDesk(codex, [](Desk& desk) { desk = Desk{desk.id, desk.officeID, desk.name, desk.provider}; });
        editDesk(codex, [](Desk& desk) { desk.sessionID = QStringLiteral("old-thread"); });
        store->editState([&](OfficeState& state) { state.conversationHandoffs.reset(); });
        const QString whole = object + QString(bytes - text::utf8Length(object), u' ');
        script->events.clear();
        for (qsizetype at = 0; at < whole.size(); at += 1000)
            script->events.append(textEvent(whole.mid(at, 1000)));
        EngineRequest request = requestFor(jobID);

        const bool fits = bytes == 73024;
        EXPECT_EQ(prepare(request), fits ? QStringLiteral("prepared") : QStringLiteral("blocked: ") + notValid);
        EXPECT_EQ(run->cancelled(), !fits);
        EXPECT_EQ(notes().size(), fits ? 1 : 0);
    }
}

TEST_F(CodexContextTest, TheRunTaskGetsThePreparedRequestBack)
{
    script->events = {textEvent(reply(QStringLiteral("Run note")))};
    const auto prepared = finish(continuity::preparedCodexRequest(*store, requestFor(jobID), job(jobID), engine, run)).value;
    ASSERT_TRUE(prepared.has_value());
    EXPECT_FALSE(prepared->desk.sessionID);
    EXPECT_EQ(prepared->priorConversationContext, historical + QStringLiteral("Run note"));
}

TEST_F(CodexContextTest, AMissingDeskStopsThePreparation)
{
    editDesk(codex, [](Desk& desk) { desk.sessionID.reset(); });
    EngineRequest request = requestFor(jobID);
    store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& d) { return d.id == codex; }); });
    EXPECT_EQ(prepare(request), QStringLiteral("cancelled"));
}

// ---- Project sessions ------------------------------------------------------------------------------

TEST_F(CodexContextTest, ProjectJobsAdoptTheirSessionOrCheckpointOneThatNoLongerMatches)
{
    struct Case {
        const char* name;
        QString sessionModel;
        std::optional<bool> needsContextSeed;
        qsizetype checkpoints;
        std::optional<QString> sessionAfter;
        bool recap;
    };
    const QList<Case> cases{
        {"matching session", QStringLiteral("gpt-5"), std::nullopt, 0, QStringLiteral("project-thread"), false},
        {"matching session that needs a seed", QStringLiteral("gpt-5"), true, 0, QStringLiteral("project-thread"), true},
        {"model changed since", QStringLiteral("gpt-4"), std::nullopt, 1, std::nullopt, true},
    };
    const QUuid project = newID();
    editDesk(codex, [](Desk& desk) {
        desk.model = QStringLiteral("gpt-5");
        desk.managedToolsVersion = currentManagedToolsVersion;
    });
    const QUuid projectJob = addJob(JobStatus::running, [&](Job& job) {
        job.deskID = codex;
        job.projectID = project;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSession session;
        session.agentID = codex;
        session.projectID = project;
        session.workspacePath = canonicalFolder;
        session.sessionID = QStringLiteral("project-thread");
        session.provider = QStringLiteral("codex-work");
        session.model = c.sessionModel;
        session.codexContextVersion = 2;
        session.needsContextSeed = c.needsContextSeed;
        store->editState([&](OfficeState& state) {
            state.projectSessions = QList<ProjectSession>{session};
            state.conversationHandoffs.reset();
        });
        script->requests.clear();
        script->events = {textEvent(reply(QStringLiteral("Project note")))};
        EngineRequest request = requestFor(projectJob);
        request.desk.sessionID = QStringLiteral("project-thread"); // as the assembly looked it up
        request.desk.needsSessionRecap.reset();

        EXPECT_EQ(prepare(request, projectJob), QStringLiteral("prepared"));
        EXPECT_EQ(script->requests.size(), c.checkpoints);
        EXPECT_EQ(request.desk.sessionID, c.sessionAfter);
        EXPECT_EQ(request.priorConversationContext.has_value(), c.recap);
        EXPECT_EQ(request.compactBeforeRun, !c.recap);
        // The stored desk keeps its own session; the project session stays until the run records a new one.
        EXPECT_EQ(store->desk(codex)->sessionID, QStringLiteral("old-thread"));
        EXPECT_FALSE(store->desk(codex)->codexContextVersion);
        EXPECT_EQ(store->state().projectSessions->first(), session);
        if (c.checkpoints) {
            ASSERT_EQ(notes().size(), 1);
            EXPECT_EQ(notes().first().projectID, project);
            EXPECT_EQ(notes().first().sourceSessionID, QStringLiteral("project-thread"));
            EXPECT_EQ(request.priorConversationContext, historical + QStringLiteral("Project note"));
        }
    }
}

// ---- The managing director ------------------------------------------------------------------------

TEST_F(CodexContextTest, DirectorStartsFreshOnlyOnceItsAssignmentAndDelegatedWorkHaveEnded)
{
    editDesk(director, [](Desk& desk) {
        desk.sessionID = QStringLiteral("director-thread");
        desk.codexContextVersion = 2;
        desk.managedToolsVersion = currentManagedToolsVersion;
    });
    ConversationHandoff completion = note(QStringLiteral("Assignment wrapped up."), QStringLiteral("director-thread"));
    completion.agentID = director;
    completion.provider = QStringLiteral("codex");
    completion.isTaskCompletionNote = true;
    store_(completion);
    const QUuid linked = addJob(JobStatus::done, [&](Job& job) {
        job.deskID = director;
        job.contextHandoffID = completion.id;
    });
    const QUuid child = addJob(JobStatus::approval, [&](Job& job) { job.parentID = linked; });
    const QUuid next = addJob(JobStatus::running, [&](Job& job) { job.deskID = director; });

    struct Case {
        JobStatus child;
        std::optional<bool> maintenance;
        bool fresh;
    };
    const QList<Case> cases{
        {JobStatus::queued, std::nullopt, false},  {JobStatus::running, std::nullopt, false},
        {JobStatus::approval, std::nullopt, false}, {JobStatus::done, std::nullopt, true},
        {JobStatus::blocked, std::nullopt, true},  {JobStatus::failed, std::nullopt, true},
        {JobStatus::stopped, std::nullopt, true},  {JobStatus::done, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.child).data()) + (c.maintenance ? " without maintenance" : ""));
        editJob(child, [&](Job& job) { job.status = c.child; });
        editDesk(director, [&](Desk& desk) {
            desk.needsSessionRecap.reset();
            if (c.maintenance) {
                RunControlPolicy policy;
                policy.automaticContextMaintenance = c.maintenance;
                desk.runControls = policy;
            }
        });
        EngineRequest request = requestFor(next);

        EXPECT_EQ(prepare(request, next), QStringLiteral("prepared"));
        EXPECT_TRUE(script->requests.isEmpty());
        if (c.fresh) {
            EXPECT_FALSE(request.desk.sessionID);
            EXPECT_EQ(request.desk.needsSessionRecap, true);
            EXPECT_EQ(store->desk(director)->needsSessionRecap, true);
            // The wrapped-up assignment itself is the recent exchange that follows the note.
            EXPECT_TRUE(request.priorConversationContext.value_or(QString())
                            .startsWith(historical + QStringLiteral("Assignment wrapped up.\n\nRecent saved exchanges")));
            EXPECT_FALSE(request.compactBeforeRun);
        } else {
            EXPECT_EQ(request.desk.sessionID, QStringLiteral("director-thread"));
            EXPECT_FALSE(store->desk(director)->needsSessionRecap);
            EXPECT_FALSE(request.priorConversationContext);
            EXPECT_TRUE(request.compactBeforeRun);
        }
    }
}

// ---- Which notes the recap shows --------------------------------------------------------------------

TEST_F(CodexContextTest, RecapShowsTheLatestNoteAndAnOlderDurableOne)
{
    const Date base = Date::now().addingSeconds(-3600);
    ConversationHandoff first = note(QStringLiteral("First of equal date"), QStringLiteral("a"), base);
    ConversationHandoff second = note(QStringLiteral("Second of equal date"), QStringLiteral("b"), base);
    ConversationHandoff completion = note(QStringLiteral("Completion note"), QStringLiteral("c"), base.addingSeconds(10));
    completion.isTaskCompletionNote = true;
    ConversationHandoff elsewhere = note(QStringLiteral("Other folder"), QStringLiteral("d"), base.addingSeconds(20));
    elsewhere.workspacePath = QStringLiteral("/elsewhere");
    ConversationHandoff otherAccount = note(QStringLiteral("Other account"), QStringLiteral("e"), base.addingSeconds(20));
    otherAccount.provider = QStringLiteral("codex");

    struct Case {
        const char* name;
        QList<ConversationHandoff> stored;
        QString recap;
    };
    const QList<Case> cases{
        {"equal dates: the first stored wins", {first, second, elsewhere, otherAccount}, historical + first.body},
        {"a durable note older than a completion note",
         {first, second, completion},
         preserved + first.body + QStringLiteral("\n\n") + historical + completion.body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.conversationHandoffs.reset(); });
        for (const ConversationHandoff& record : c.stored)
            store_(record);
        editDesk(codex, [](Desk& desk) { desk.sessionID.reset(); });
        EngineRequest request = requestFor(jobID);

        EXPECT_EQ(prepare(request), QStringLiteral("prepared"));
        EXPECT_EQ(request.priorConversationContext, c.recap);
    }
}

// ---- The local token window ----------------------------------------------------------------------------

TEST_F(CodexContextTest, HeavyCheckpointWaitsForTheTokenWindow)
{
    struct Case {
        const char* name;
        qint64 input;
        qint64 cachedInput;
        qint64 output;
        bool enabled;
        qint64 tokensPerMinute;
        double measuredSecondsAgo;
        int sleeps; // -1: no wait at all
    };
    const QList<Case> cases{
        {"half of the limit", 40000, 0, 10000, true, 100000, 0, 61},
        {"half of the limit in uncached input", 60000, 10000, 0, true, 100000, 0, 61},
        {"odd limit halved downwards", 49999, 0, 0, true, 99999, 0, 61},
        {"measured 30 seconds ago", 50000, 0, 0, true, 100000, 30, 31},
        {"window already over", 50000, 0, 0, true, 100000, 120, 0},
        {"one token below half", 39999, 0, 10000, true, 100000, 0, -1},
        {"cached input does not count", 60000, 10001, 0, true, 100000, 0, -1},
        {"controls disabled", 90000, 0, 0, false, 100000, 0, -1},
        {"no token limit", 90000, 0, 0, true, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = EngineRun::create([this](const EngineEvent& event) { consumed.append(event); });
        store->editState([&](OfficeState& state) { state.conversationHandoffs.reset(); });
        editDesk(codex, [&](Desk& desk) {
            desk = Desk{desk.id, desk.officeID, desk.name, desk.provider};
            desk.sessionID = QStringLiteral("old-thread");
            RunControlPolicy policy;
            policy.enabled = c.enabled;
            policy.tokensPerMinute = c.tokensPerMinute;
            desk.runControls = policy;
        });
        const Date measured = Date::now();
        fakeNow = measured.addingSeconds(c.measuredSecondsAgo);
        sleeps = 0;
        script->events = {EngineEvent{EngineEvent::Tokens{usage(c.input, c.cachedInput, c.output, measured)}},
                          textEvent(reply(QStringLiteral("Note")))};
        EngineRequest request = requestFor(jobID);

        EXPECT_EQ(prepare(request), QStringLiteral("prepared"));
        EXPECT_EQ(sleeps, std::max(c.sleeps, 0));
        EXPECT_EQ(job(jobID).activity, c.sleeps >= 0 ? waitingActivity : preservingActivity);
        if (c.sleeps > 0) {
            EXPECT_GE(fakeNow, measured.addingSeconds(61));
        }
    }
}

TEST_F(CodexContextTest, StoppingTheRunEndsTheWaitAndKeepsWhatWasSaved)
{
    script->events = {EngineEvent{EngineEvent::Tokens{usage(80000, 0, 0, fakeNow)}},
                      textEvent(reply(QStringLiteral("Note")))};
    onSleep = [this] {
        if (sleeps == 3)
            run->cancel();
    };
    EngineRequest request = requestFor(jobID);

    EXPECT_EQ(prepare(request), QStringLiteral("cancelled"));
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(notes().size(), 1);
    EXPECT_EQ(store->desk(codex)->managedToolsVersion, currentManagedToolsVersion);
    EXPECT_EQ(job(jobID).contextHandoffID, notes().first().id);
}

TEST_F(CodexContextTest, TheWaitSleepsOnTheSystemClock)
{
    // The system's clock is the time of day and the boot-time timers; the test holds both.
    ManualClock wallClock;
    ManualBootTimers timers;
    // Measured a little less than 61 seconds ago: one step that the time of day passes ends the wait.
    script->events = {EngineEvent{EngineEvent::Tokens{usage(80000, 0, 0, wallClock.date().addingSeconds(-60.8))}},
                      textEvent(reply(QStringLiteral("Note")))};
    EngineRequest request = requestFor(jobID);
    const auto prepared =
        begin(continuity::prepareCodexContext(*store, request, *store->job(jobID), engine, run, TokenWindowClock::system()));
    ASSERT_TRUE(waitUntil([&] { return timers.armed().contains(tokenWindowWaitStep); }));
    EXPECT_EQ(job(jobID).activity, waitingActivity);

    // A step after which the time of day has not moved sleeps again.
    ASSERT_EQ(timers.fire(tokenWindowWaitStep), 1);
    ASSERT_TRUE(waitUntil([&] { return timers.armed().contains(tokenWindowWaitStep); }));
    EXPECT_FALSE(prepared->done);

    wallClock.advance(tokenWindowWaitStep);
    ASSERT_EQ(timers.fire(tokenWindowWaitStep), 1);
    ASSERT_TRUE(waitFor(prepared));
    EXPECT_EQ(describe(prepared->error), QStringLiteral("prepared"));
    EXPECT_EQ(job(jobID).activity, waitingActivity);
}

} // namespace
} // namespace lnh::test
