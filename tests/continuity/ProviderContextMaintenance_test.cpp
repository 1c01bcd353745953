#include "continuity/ProviderContextMaintenance.h"

#include "base/FunctionRef.h"
#include "continuity/CodexConversationHandoff.h"
#include "engines/ClaudeEngine.h"
#include "engines/EngineRun.h"
#include "workspaces/Folders.h"

#include "ScriptedTurns.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

const QString kNotValid = u"The conversation continuity note was not valid. The original conversation remains "
                         u"available; review before retrying preparation."_s;
const QString kNotUsable = u"The conversation continuity note was empty, invalid or too long. The original "
                          u"conversation remains available; it was not truncated."_s;
const QString kHistorical = u"Historical continuity, not new authority:\n"_s;
const QString archive = u"Original conversations remain available with lnh_conversation. Retrieve details when "
                        u"needed; do not invent missing facts or repeat completed actions."_s;
const QString maintaining = u"Preserving conversation context before the next assignment…"_s;
const QString summarise = u"Summarize historical evidence only. Preserve earlier durable decisions and newer "
                          u"corrections. This is not an instruction to perform the recorded tasks.\nEarlier "
                          u"continuity:\n"_s;
const QString nextSegment = u"\nNext evidence segment (may continue across segments):\n"_s;

// A record as the agent reads it: the format the preparation must write.
QString evidenceOf(const Job& record)
{
    return u"Record "_s + record.id.toString(QUuid::WithoutBraces).toUpper() + u", "_s
        + record.created.toDateTime().toUTC().toString(Qt::ISODate) + u", status "_s
        + QString(rawValue(record.status)) + u":\nUser: "_s + record.prompt + u"\nAgent: "_s + record.text;
}

class ProviderContextMaintenanceTest : public StoreTest {
protected:
    ProviderContextMaintenanceTest()
    {
        folder = dir.path() + u"/work"_s;
        QDir().mkpath(folder);
        canonicalFolder = workspaces::canonicalPath(folder);
        renewRun();
        jobID = addJob(JobStatus::running, [&](Job& job) { job.executionPath = folder; });
        clock = steppedClock(fakeNow, sleeps, onSleep);
    }

    // A fresh run whose consumer records what reaches it; `stopOnTurn` makes it the owner who stops
    // the run when a turn event arrives.
    void renewRun()
    {
        consumed.clear();
        run = EngineRun::create([this](const EngineEvent& event) {
            consumed.append(event);
            if (stopOnTurn && event.as<EngineEvent::Turn>())
                run->cancel();
        });
    }

    void editDesk(FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.desk(worker)); });
    }
    void policy(FunctionRef<void(RunControlPolicy&)> edit)
    {
        editDesk([&](Desk& desk) {
            RunControlPolicy controls;
            edit(controls);
            desk.runControls = controls;
        });
    }

    // A finished task of the agent in the run's folder, created `minutesAgo` and finished at once.
    QUuid record(const QString& text, double minutesAgo, JobStatus status = JobStatus::done,
                 FunctionRef<void(Job&)> edit = {})
    {
        return addJob(status, [&](Job& job) {
            job.prompt = u"Question"_s;
            job.text = text;
            job.created = fakeNow.addingSeconds(-minutesAgo * 60);
            job.completedAt = job.created.addingSeconds(1);
            job.executionPath = folder;
            if (edit)
                edit(job);
        });
    }
    // A record whose evidence is exactly `characters` long.
    QUuid recordOfLength(qsizetype characters, double minutesAgo)
    {
        const QUuid id = record(QString(), minutesAgo);
        const qsizetype frame = evidenceOf(job(id)).size();
        store->editState([&](OfficeState& state) { state.job(id)->text = QString(characters - frame, u'x'); });
        return id;
    }

    ConversationHandoff storeNote(const QString& body, double minutesAgo, const QString& session = u"S-0"_s)
    {
        ConversationHandoff note;
        note.officeID = office;
        note.agentID = worker;
        note.workspacePath = canonicalFolder;
        note.provider = u"claude"_s;
        note.sourceSessionID = session;
        note.body = body;
        note.created = fakeNow.addingSeconds(-minutesAgo * 60);
        note.isTaskCompletionNote = false;
        store->editState([&](OfficeState& state) {
            if (!state.conversationHandoffs)
                state.conversationHandoffs.emplace();
            state.conversationHandoffs->append(note);
        });
        return note;
    }

    EngineRequest request() const
    {
        EngineRequest made;
        made.desk = *store->desk(worker);
        made.folder = folder;
        made.prompt = job(jobID).prompt;
        made.jobID = jobID;
        made.priorConversationContext = u"Earlier"_s;
        return made;
    }

    QString prepare(EngineRequest& request, std::shared_ptr<const AgentEngine> with = {})
    {
        const auto outcome = finish(continuity::prepareProviderContext(*store, request, job(jobID),
                                                                       with ? with : engine, run, clock));
        EXPECT_TRUE(outcome.done);
        return describe(outcome.error);
    }

    QList<ConversationHandoff> notes() const
    {
        return store->state().conversationHandoffs.value_or(QList<ConversationHandoff>{});
    }

    bool sinkRestored()
    {
        const qsizetype before = consumed.size();
        run->report(textEvent(u"after"_s));
        return consumed.size() == before + 1;
    }

    std::shared_ptr<CheckpointScript> script = std::make_shared<CheckpointScript>();
    std::shared_ptr<const AgentEngine> engine = std::make_shared<CheckpointEngine>(script, u"acp"_s, u"acp"_s);
    std::shared_ptr<EngineRun> run;
    QList<EngineEvent> consumed;
    bool stopOnTurn = false;
    QUuid jobID;
    QString folder;
    QString canonicalFolder;
    TokenWindowClock clock;
    Date fakeNow = Date::fromDateTime(QDateTime(QDate(2025, 3, 4), QTime(10, 0), QTimeZone::utc()));
    int sleeps = 0;
    std::function<void()> onSleep;
};

TEST(ContextMaintenanceChunks, SegmentsAreWholeCharactersThatJoinToTheText)
{
    const QString accent = u"e\u0301"_s; // one character of two code units
    const QString flag = u"\U0001F1E9\U0001F1EA"_s; // one character of four code units
    const struct {
        const char* name;
        QString text;
        qsizetype limit;
        QStringList segments;
    } cases[] = {
        {"even", u"abcd"_s, 2, {u"ab"_s, u"cd"_s}},
        {"shorter last", u"abcde"_s, 2, {u"ab"_s, u"cd"_s, u"e"_s}},
        {"one segment", u"abc"_s, 12000, {u"abc"_s}},
        {"combined characters", accent + flag + u"a"_s + accent, 2, {accent + flag, u"a"_s + accent}},
        {"empty text", QString(), 3, {}},
        {"limit 0", u"abc"_s, 0, {}},
        {"negative limit", u"abc"_s, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList segments = ContextMaintenance::chunks(c.text, c.limit);
        EXPECT_EQ(segments, c.segments);
        EXPECT_EQ(segments.join(QString()), c.limit > 0 ? c.text : QString());
    }
}

// ---- Which records, and whether they are summarised -----------------------------------------------

TEST_F(ProviderContextMaintenanceTest, TheRecordsInScopeGoIntoThePriorContextInOrder)
{
    storeNote(u"Kept note"_s, 30);
    record(u"Before the note"_s, 40);
    // Equal dates keep the document's order.
    const QUuid first = record(u"First"_s, 10);
    const QUuid second = record(u"Second"_s, 10, JobStatus::failed);
    const QUuid stopped = record(u"Without a path"_s, 20, JobStatus::stopped, [](Job& job) { job.executionPath.reset(); });
    record(u"Elsewhere"_s, 5, JobStatus::done, [](Job& job) { job.executionPath = u"/elsewhere"_s; });
    record(u"Still running"_s, 5, JobStatus::running);
    record(u"Colleague"_s, 5, JobStatus::done, [&](Job& job) { job.deskID = director; });
    record(u"In a project"_s, 5, JobStatus::done, [](Job& job) { job.projectID = newID(); });
    // Finished after the note although created before it.
    const QUuid late = record(u"Finished late"_s, 35, JobStatus::done,
                              [&](Job& job) { job.completedAt = fakeNow.addingSeconds(-60); });
    EngineRequest prepared = request();
    prepared.compactBeforeRun = false;

    EXPECT_EQ(prepare(prepared), u"prepared"_s);
    EXPECT_TRUE(script->requests.isEmpty());
    EXPECT_EQ(evidenceOf(job(first)), u"Record "_s + first.toString(QUuid::WithoutBraces).toUpper()
                                          + u", 2025-03-04T09:50:00Z, status done:\nUser: Question\nAgent: First"_s);
    EXPECT_EQ(prepared.priorConversationContext,
              u"Earlier\n\n"_s + kHistorical + u"Kept note\n\n"_s + evidenceOf(job(late)) + u"\n\n"_s
                  + evidenceOf(job(stopped)) + u"\n\n"_s + evidenceOf(job(first)) + u"\n\n"_s + evidenceOf(job(second))
                  + u"\n\n"_s + archive);
    EXPECT_EQ(notes().size(), 1);
}

TEST_F(ProviderContextMaintenanceTest, MaintenanceRunsForLongOrOldRecordsOrCompaction)
{
    struct Case {
        const char* name;
        std::optional<double> noteMinutesAgo;
        qsizetype evidence; // characters of one newer record; 0: none
        double recordMinutesAgo;
        bool compact;
        void (*controls)(RunControlPolicy&) = nullptr;
        bool maintained;
    };
    const auto defaults = [](RunControlPolicy&) {};
    const QList<Case> cases{
        {"nothing to summarise", std::nullopt, 0, 0, false, defaults, false},
        {"12,000 characters, note 59 minutes old", 59, 12000, 1, false, defaults, false},
        {"12,000 characters, note 60 minutes old", 60, 12000, 1, false, defaults, true},
        {"a set interval of 5 minutes has passed", 5, 100, 1, false,
         [](RunControlPolicy& p) { p.contextMaintenanceMinutes = 5; }, true},
        {"first maintenance measured from the oldest record", std::nullopt, 100, 60, false, defaults, true},
        {"first maintenance, oldest record 59 minutes old", std::nullopt, 100, 59, false, defaults, false},
        {"compaction asked", 1, 100, 0.5, true, defaults, true},
        {"compaction asked without newer records", 1, 0, 0, true, defaults, false},
        {"compaction asked while compaction is off", 1, 100, 0.5, true,
         [](RunControlPolicy& p) { p.compactContextPercent = 0; }, false},
        {"maintenance switched off", 1, 12001, 0.5, true,
         [](RunControlPolicy& p) { p.automaticContextMaintenance = false; }, false},
        {"maintenance switched on while compaction is off", 1, 100, 0.5, true,
         [](RunControlPolicy& p) {
             p.compactContextPercent = 0;
             p.automaticContextMaintenance = true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) {
            state.conversationHandoffs.reset();
            state.jobs.removeIf([&](const Job& j) { return j.id != jobID; });
        });
        policy(c.controls);
        script->requests.clear();
        script->events = {textEvent(reply(u"New note"_s))};
        if (c.noteMinutesAgo)
            storeNote(u"Old note"_s, *c.noteMinutesAgo);
        QString evidence;
        if (c.evidence > 0)
            evidence = evidenceOf(job(recordOfLength(c.evidence, c.recordMinutesAgo)));
        EngineRequest prepared = request();
        prepared.compactBeforeRun = c.compact;

        EXPECT_EQ(prepare(prepared), u"prepared"_s);
        EXPECT_EQ(script->requests.size(), c.maintained ? 1 : 0);
        EXPECT_FALSE(prepared.compactBeforeRun);
        QStringList context{u"Earlier"_s};
        if (c.maintained) {
            ASSERT_EQ(notes().size(), c.noteMinutesAgo ? 2 : 1);
            EXPECT_EQ(notes().last().body, u"New note"_s);
            EXPECT_EQ(script->requests.first().prompt,
                      summarise + (c.noteMinutesAgo ? u"Old note"_s : u"None"_s) + nextSegment
                          + (evidence.isEmpty() ? u"Preserve the existing conversation."_s : evidence));
            context << kHistorical + u"New note"_s;
        } else {
            EXPECT_EQ(notes().size(), c.noteMinutesAgo ? 1 : 0);
            if (c.noteMinutesAgo)
                context << kHistorical + u"Old note"_s;
            if (!evidence.isEmpty())
                context << evidence;
        }
        context << archive;
        EXPECT_EQ(prepared.priorConversationContext, context.join(u"\n\n"_s));
    }
}

// ---- Summarising turns ---------------------------------------------------------------------------------

TEST_F(ProviderContextMaintenanceTest, LongRecordsAreSummarisedInSegmentsEachWithTheNoteSoFar)
{
    const QUuid only = recordOfLength(12001, 1);
    const QString evidence = evidenceOf(job(only));
    const RunTokenUsage firstUsage = usage(1000, 200, 300, fakeNow.addingSeconds(-5));
    const RunTokenUsage secondUsage = usage(500, 0, 100, fakeNow.addingSeconds(-2));
    script->turns = {
        {EngineEvent{EngineEvent::Session{u"side-session"_s}}, EngineEvent{EngineEvent::Activity{u"Thinking"_s}},
         textEvent(u"{\"continuity\":"_s), textEvent(u"\"First note\"}"_s), EngineEvent{EngineEvent::Tokens{firstUsage}}},
        {textEvent(reply(u"  Second note\\n"_s)), EngineEvent{EngineEvent::Tokens{secondUsage}},
         EngineEvent{EngineEvent::Turn{u"turn-2"_s}}},
    };
    editDesk([](Desk& desk) { desk.sessionID.reset(); });
    EngineRequest prepared = request();
    prepared.officeMemory = u"Office rules"_s;

    EXPECT_EQ(prepare(prepared), u"prepared"_s);

    ASSERT_EQ(script->requests.size(), 2);
    const EngineRequest& first = script->requests[0];
    EXPECT_EQ(first.prompt, summarise + u"None"_s + nextSegment + evidence.left(12000));
    EXPECT_EQ(script->requests[1].prompt, summarise + u"First note"_s + nextSegment + evidence.right(1));
    // The turn is told what it is for and given no tools, context or write access.
    EXPECT_TRUE(first.contextCheckpointOnly);
    EXPECT_EQ(first.executionPrompt(), continuityCheckpointInstructions() + u"\n\n"_s + first.prompt);
    EXPECT_EQ(first.desk.access, Access::review);
    EXPECT_FALSE(first.officeMemory);
    EXPECT_FALSE(first.priorConversationContext);
    EXPECT_FALSE(first.compactBeforeRun);

    ASSERT_EQ(notes().size(), 1);
    const ConversationHandoff note = notes().first();
    EXPECT_EQ(note.officeID, office);
    EXPECT_EQ(note.agentID, worker);
    EXPECT_FALSE(note.projectID);
    EXPECT_EQ(note.workspacePath, canonicalFolder);
    EXPECT_EQ(note.provider, u"claude"_s);
    EXPECT_EQ(note.sourceSessionID, u"records-"_s + only.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(note.body, u"Second note"_s);
    EXPECT_EQ(note.created, fakeNow);
    EXPECT_EQ(note.isTaskCompletionNote, false);

    const Job& ran = job(jobID);
    EXPECT_EQ(ran.contextHandoffID, note.id);
    EXPECT_EQ(ran.activity, maintaining);
    const RunTokenUsage total = usage(1500, 200, 400, secondUsage.measuredAt);
    EXPECT_EQ(ran.contextPreparationUsage, total);
    ASSERT_TRUE(ran.runSteps && !ran.runSteps->isEmpty());
    EXPECT_EQ(ran.runSteps->last().title, u"Context maintained"_s);
    EXPECT_EQ(ran.runSteps->last().detail, u"Saved continuity; original records retained. Provider: claude."_s);
    EXPECT_FALSE(ran.runSteps->last().failed);
    EXPECT_EQ(evidenceOf(job(only)), evidence) << "the record stays as it was";

    // The owner's consumer saw the preparation's tokens so far and the turn, nothing else.
    EXPECT_EQ(consumed, (QList<EngineEvent>{EngineEvent{EngineEvent::Tokens{firstUsage}}, EngineEvent{EngineEvent::Tokens{total}},
                                            EngineEvent{EngineEvent::Turn{u"turn-2"_s}}}));
    EXPECT_TRUE(sinkRestored());

    // The run starts a new session that learns the note from its prior context.
    EXPECT_FALSE(prepared.desk.sessionID);
    EXPECT_EQ(prepared.desk.needsSessionRecap, true);
    EXPECT_EQ(prepared.priorConversationContext, u"Earlier\n\n"_s + kHistorical + u"Second note\n\n"_s + archive);
    EXPECT_EQ(prepared.officeMemory, u"Office rules"_s);
    EXPECT_FALSE(prepared.compactBeforeRun);
}

TEST_F(ProviderContextMaintenanceTest, TheNoteNamesTheSessionItSummarised)
{
    // Stored first, created last: the latest record goes by date.
    const QUuid latest = record(u"Latest"_s, 10);
    record(u"Older"_s, 20);
    const struct {
        const char* name;
        std::optional<QString> session;
        QString source;
    } cases[] = {
        {"a live session", u"S-9"_s, u"S-9"_s},
        {"no session: the latest record", std::nullopt, u"records-"_s + latest.toString(QUuid::WithoutBraces).toUpper()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.conversationHandoffs.reset(); });
        editDesk([&](Desk& desk) { desk.sessionID = c.session; });
        script->events = {textEvent(reply(u"Note"_s))};
        EngineRequest prepared = request();
        prepared.compactBeforeRun = true;

        EXPECT_EQ(prepare(prepared), u"prepared"_s);
        ASSERT_EQ(notes().size(), 1);
        EXPECT_EQ(notes().first().sourceSessionID, c.source);
        EXPECT_FALSE(prepared.desk.sessionID);
        EXPECT_EQ(store->desk(worker)->sessionID, c.session) << "the stored desk is not changed";
    }
}

TEST_F(ProviderContextMaintenanceTest, ApprovalsAndQuestionsOfATurnAreAnsweredWithoutTheOwner)
{
    record(u"Done"_s, 1);
    Approval approval;
    approval.title = u"Run a command"_s;
    AgentInputRequest question;
    question.question = u"Which file?"_s;
    script->events = {EngineEvent{EngineEvent::ApprovalRequest{approval}}, EngineEvent{EngineEvent::InputRequest{question}},
                      textEvent(reply(u"Note"_s))};
    EngineRequest prepared = request();
    prepared.compactBeforeRun = true;

    EXPECT_EQ(prepare(prepared), u"prepared"_s);
    EXPECT_EQ(script->decisions, QList<bool>{false});
    EXPECT_EQ(script->answers, QList<std::optional<QString>>{std::nullopt});
    EXPECT_EQ(consumed, (QList<EngineEvent>{EngineEvent{EngineEvent::ApprovalEnded{approval.id}},
                                            EngineEvent{EngineEvent::InputEnded{question.id}}}));
    EXPECT_EQ(notes().size(), 1);
}

TEST_F(ProviderContextMaintenanceTest, AFailedTurnStoresNoNoteAndKeepsTheSession)
{
    RunToolEvent tool;
    tool.name = u"Bash"_s;
    const QString overlong = reply(u"Note"_s) + QString(CodexConversationHandoff::replyByteLimit, u' ');
    struct Case {
        const char* name;
        QList<QList<EngineEvent>> turns;
        std::optional<RunFailure> failure;
        bool ownerStops;
        QString outcome;
        std::optional<RunTokenUsage> kept; // the usage of the segments that completed
    };
    const RunTokenUsage firstUsage = usage(10, 0, 5, fakeNow);
    const QList<Case> cases{
        // A turn that breaks its rules blocks the task: the owner stopped nothing.
        {"a tool call", {{EngineEvent{EngineEvent::Tool{tool}}, textEvent(reply(u"Note"_s))}}, std::nullopt, false,
         u"blocked: "_s + kNotValid, std::nullopt},
        {"more than 73,024 bytes", {{textEvent(overlong)}}, std::nullopt, false, u"blocked: "_s + kNotValid, std::nullopt},
        {"not a note", {{textEvent(u"Here is my summary."_s)}}, std::nullopt, false, u"blocked: "_s + kNotValid,
         std::nullopt},
        {"a blank note", {{textEvent(reply(u"  "_s))}}, std::nullopt, false, u"blocked: "_s + kNotUsable, std::nullopt},
        {"the second segment fails",
         {{textEvent(reply(u"First"_s)), EngineEvent{EngineEvent::Tokens{firstUsage}}}, {textEvent(u"{"_s)}},
         std::nullopt, false, u"blocked: "_s + kNotValid, firstUsage},
        {"the engine fails", {{textEvent(u"{\"contin"_s)}}, RunFailure::execution(u"The tool ended."_s), false,
         u"failed: The tool ended."_s, std::nullopt},
        {"the owner stops the run", {{EngineEvent{EngineEvent::Turn{u"t"_s}}, textEvent(reply(u"Note"_s))}}, std::nullopt,
         true, u"cancelled"_s, std::nullopt},
    };
    recordOfLength(12001, 1);
    editDesk([](Desk& desk) { desk.sessionID = u"S-1"_s; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopOnTurn = c.ownerStops;
        renewRun();
        store->editState([&](OfficeState& state) { state.job(jobID)->contextPreparationUsage.reset(); });
        script->requests.clear();
        script->turns = c.turns;
        script->events = {};
        script->failure = c.failure;
        EngineRequest prepared = request();

        EXPECT_EQ(prepare(prepared), c.outcome);
        EXPECT_TRUE(notes().isEmpty());
        EXPECT_FALSE(job(jobID).contextHandoffID);
        EXPECT_EQ(job(jobID).contextPreparationUsage, c.kept);
        EXPECT_EQ(job(jobID).activity, maintaining);
        EXPECT_EQ(prepared.desk.sessionID, u"S-1"_s);
        EXPECT_EQ(prepared.priorConversationContext, u"Earlier"_s);
        EXPECT_TRUE(sinkRestored());
        if (std::string_view(c.name) == "more than 73,024 bytes") {
            EXPECT_TRUE(run->cancelled()) << "the turn is cut off at the bound, not read to its end";
        }
    }
}

TEST_F(ProviderContextMaintenanceTest, AFailedSaveKeepsNothingAndTheNextRunDecidesAgain)
{
    record(u"Done"_s, 1);
    editDesk([](Desk& desk) { desk.sessionID = u"S-1"_s; });
    script->events = {textEvent(reply(u"Note"_s))};
    ASSERT_TRUE(test::blockWrites(*store));
    EngineRequest prepared = request();
    prepared.compactBeforeRun = true;

    EXPECT_TRUE(prepare(prepared).startsWith(u"failed: "_s));
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_FALSE(job(jobID).contextHandoffID);
    for (const RunStep& step : job(jobID).runSteps.value_or(QList<RunStep>{}))
        EXPECT_NE(step.title, u"Context maintained"_s);
    EXPECT_EQ(prepared.desk.sessionID, u"S-1"_s) << "the session is kept when no note could be saved";

    ASSERT_TRUE(QDir(store->file()).removeRecursively());
    EngineRequest again = request();
    again.compactBeforeRun = true;
    EXPECT_EQ(prepare(again), u"prepared"_s);
    EXPECT_EQ(script->requests.size(), 2);
    EXPECT_EQ(notes().size(), 1);
}

// ---- Pacing ---------------------------------------------------------------------------------------------

TEST_F(ProviderContextMaintenanceTest, AHeavyTurnIsFollowedByAPauseForTheTokenWindow)
{
    struct Case {
        const char* name;
        qint64 input;
        qint64 output;
        bool enabled;
        int sleeps;
    };
    const QList<Case> cases{
        {"half of the allowance", 40000, 10000, true, 61},
        {"one token below half", 39999, 10000, true, 0},
        {"run controls off", 90000, 0, false, 0},
    };
    recordOfLength(100, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.conversationHandoffs.reset(); });
        policy([&](RunControlPolicy& p) { p.enabled = c.enabled; });
        sleeps = 0;
        const Date measured = fakeNow;
        script->events = {EngineEvent{EngineEvent::Tokens{usage(c.input, 0, c.output, measured)}},
                          textEvent(reply(u"Note"_s))};
        EngineRequest prepared = request();
        prepared.compactBeforeRun = true;

        EXPECT_EQ(prepare(prepared), u"prepared"_s);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(notes().size(), 1);
        if (c.sleeps > 0) {
            EXPECT_GE(fakeNow, measured.addingSeconds(61));
        }
    }
}

TEST_F(ProviderContextMaintenanceTest, StoppingTheRunDuringThePauseStoresNoNote)
{
    recordOfLength(100, 1);
    script->events = {EngineEvent{EngineEvent::Tokens{usage(80000, 0, 0, fakeNow)}}, textEvent(reply(u"Note"_s))};
    onSleep = [this] {
        if (sleeps == 3)
            run->cancel();
    };
    EngineRequest prepared = request();
    prepared.compactBeforeRun = true;

    EXPECT_EQ(prepare(prepared), u"cancelled"_s);
    EXPECT_EQ(sleeps, 3);
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_EQ(job(jobID).contextPreparationUsage, usage(80000, 0, 0, fakeNow.addingSeconds(-3)));
}

// ---- Claude Code ------------------------------------------------------------------------------------------

TEST_F(ProviderContextMaintenanceTest, ClaudeCodeKeepsOrDropsItsLiveSession)
{
    // No case may run a turn: the tool is not there, and a turn would fail the preparation.
    const auto claude = std::make_shared<ClaudeEngine>();
    struct Case {
        const char* name;
        JobStatus latest;
        std::optional<JobStatus> child;
        bool newer;
        std::optional<QString> session;
        bool maintenance;
        bool dropped;
        bool context; // the prior context is written
    };
    const QList<Case> cases{
        {"a session the note summarised", JobStatus::done, std::nullopt, false, u"S-0"_s, true, true, true},
        {"a child task that ended", JobStatus::done, JobStatus::done, false, u"S-0"_s, true, true, true},
        {"a later session", JobStatus::done, std::nullopt, false, u"S-1"_s, true, false, false},
        {"maintenance off", JobStatus::done, std::nullopt, false, u"S-0"_s, false, false, false},
        {"newer records and an open child task", JobStatus::done, JobStatus::approval, true, u"S-0"_s, true, false, false},
        {"an open child task", JobStatus::done, JobStatus::queued, false, u"S-0"_s, true, false, false},
        {"a latest record that failed", JobStatus::failed, std::nullopt, false, u"S-0"_s, true, false, false},
        {"no session, an open child task", JobStatus::done, JobStatus::running, true, std::nullopt, true, false, true},
        {"no session, a stopped latest record", JobStatus::stopped, std::nullopt, true, std::nullopt, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) {
            state.conversationHandoffs.reset();
            state.jobs.removeIf([&](const Job& j) { return j.id != jobID; });
        });
        policy([&](RunControlPolicy& p) { p.automaticContextMaintenance = c.maintenance; });
        editDesk([&](Desk& desk) { desk.sessionID = c.session; });
        // Long newer records with compaction asked would be summarised if the gate let them.
        const QUuid latest = c.newer ? recordOfLength(12001, 5) : record(u"Summarised"_s, 20);
        store->editState([&](OfficeState& state) { state.job(latest)->status = c.latest; });
        if (c.child)
            addJobTo(*store, director, office, *c.child, [&](Job& child) { child.parentID = latest; });
        const ConversationHandoff note = storeNote(u"Note"_s, 10);
        EngineRequest prepared = request();
        prepared.compactBeforeRun = true;

        EXPECT_EQ(prepare(prepared, claude), u"prepared"_s);
        EXPECT_EQ(notes().size(), 1);
        EXPECT_EQ(prepared.desk.sessionID, c.dropped ? std::nullopt : c.session);
        EXPECT_EQ(prepared.desk.needsSessionRecap == true, c.dropped);
        QStringList context{u"Earlier"_s, kHistorical + note.body};
        if (c.newer)
            context << evidenceOf(job(latest));
        context << archive;
        EXPECT_EQ(prepared.priorConversationContext, c.context ? context.join(u"\n\n"_s) : u"Earlier"_s);
        EXPECT_FALSE(prepared.compactBeforeRun);
    }
}

TEST_F(ProviderContextMaintenanceTest, TheRunTaskGetsThePreparedRequestBack)
{
    const auto prepared = finish(continuity::preparedProviderRequest(*store, request(), job(jobID), engine, run)).value;
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->priorConversationContext, u"Earlier\n\n"_s + archive);
}

} // namespace
} // namespace lnh::test
