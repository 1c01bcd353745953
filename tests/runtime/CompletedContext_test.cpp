#include "runtime/CompletedContext.h"

#include "continuity/ContinuityNotes.h"
#include "director/RoutingContext.h"
#include "director/RoutingDecision.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::test {
namespace {

// A managing director's finished Codex run with on-demand context in the fixture's local office.
class CompletedContextTest : public StoreTest {
protected:
    CompletedContextTest()
    {
        folder = dir.path() + u"/work"_s;
        QDir().mkpath(folder);
        store->editState([&](OfficeState& state) {
            Desk& lead = *state.desk(director);
            lead.kind = DeskKind::coordinator;
            lead.provider = u"codex"_s;
            lead.model = u"gpt-5"_s;
        });
        jobID = addJobTo(*store, director, office, JobStatus::running, [&](Job& job) { job.executionPath = folder; });
        decision.continuity = u"The supplier survey is assigned to Dana; wait for her report."_s;
    }

    EngineRequest request() const
    {
        EngineRequest made;
        made.desk = *store->desk(director);
        made.folder = folder;
        made.jobID = jobID;
        made.usesDeferredContext = true;
        auto routing = std::make_shared<RoutingContext>();
        routing->office = *store->state().office(office);
        routing->coordinator = made.desk;
        made.routing = routing;
        return made;
    }

    Expected<bool> save(const EngineRequest& made, const QString& session = u"thread-7"_s)
    {
        return test::awaited(runtime::saveCompletedCodexContext(*store, decision, made, *store->job(jobID), session));
    }

    QList<ConversationHandoff> notes() const { return store->state().conversationHandoffs.value_or(QList<ConversationHandoff>{}); }

    QString folder;
    QUuid jobID;
    RoutingDecision decision;
};

TEST_F(CompletedContextTest, TheNoteIsStoredOnceAsACompletionNoteOfTheRunsScope)
{
    const Expected<bool> saved = save(request());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    ASSERT_EQ(notes().size(), 1);
    const ConversationHandoff note = notes().first();
    EXPECT_EQ(note.isTaskCompletionNote, true);
    EXPECT_EQ(note.body, decision.continuity);
    EXPECT_EQ(note.sourceSessionID, u"thread-7"_s);
    EXPECT_EQ(note.provider, u"codex"_s);
    EXPECT_TRUE(continuity::NoteScope::of(*store->desk(director), std::nullopt, folder).contains(note));
    EXPECT_EQ(job(jobID).contextHandoffID, note.id);
    ASSERT_EQ(job(jobID).runSteps.value_or(QList<RunStep>{}).size(), 1);
    EXPECT_EQ(job(jobID).runSteps->first().title, u"Conversation continuity preserved"_s);
    EXPECT_EQ(job(jobID).runSteps->first().detail, decision.continuity);

    // Saved again for the same run: nothing new. Another session: a new note, linked instead.
    EXPECT_EQ(save(request()), true);
    EXPECT_EQ(notes().size(), 1);
    EXPECT_EQ(job(jobID).runSteps->size(), 1);
    EXPECT_EQ(save(request(), u"thread-8"_s), true);
    ASSERT_EQ(notes().size(), 2);
    EXPECT_EQ(job(jobID).contextHandoffID, notes().last().id);
}

TEST_F(CompletedContextTest, ARunThatDoesNotQualifyOrChangedSinceStoresNothing)
{
    const struct {
        const char* name;
        std::function<void(EngineRequest&)> request;
        std::function<void(OfficeState&)> document;
        QString session = u"thread-7"_s;
        std::optional<QString> note = u"Kept."_s;
    } cases[] = {
        {"no continuity", {}, {}, u"thread-7"_s, std::nullopt},
        {"a blank note", {}, {}, u"thread-7"_s, u"  \n"_s},
        {"context in the prompt", [](EngineRequest& r) { r.usesDeferredContext = false; }, {}},
        {"a worker's run", [&](EngineRequest& r) { r.desk.kind.reset(); }, {}},
        {"no routing", [](EngineRequest& r) { r.routing.reset(); }, {}},
        {"another job", [](EngineRequest& r) { r.jobID = newID(); }, {}},
        {"an empty session", {}, {}, QString()},
        {"a tab in the session", {}, {}, u"thread\t7"_s},
        {"a session of 513 characters", {}, {}, QString(513, u's')},
        {"archived since", {}, [&](OfficeState& s) { s.desk(director)->archived = true; }},
        {"another account since", {}, [&](OfficeState& s) { s.desk(director)->provider = u"codex-2"_s; }},
        {"another model since", {}, [&](OfficeState& s) { s.desk(director)->model = u"gpt-6"_s; }},
        {"another effort since", {}, [&](OfficeState& s) { s.desk(director)->reasoningEffort = u"high"_s; }},
        {"a remote office", {}, [&](OfficeState& s) { s.office(office)->driver = u"openclaw"_s; }},
        {"the job sent to another office", {}, [&](OfficeState& s) { s.job(jobID)->targetOfficeID = newID(); }},
        {"the job ran elsewhere", {}, [&](OfficeState& s) { s.job(jobID)->executionPath = u"/elsewhere"_s; }},
        {"the job's project deleted", {}, [&](OfficeState& s) { s.job(jobID)->projectID = newID(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeState before = store->state();
        EngineRequest made = request();
        if (c.request)
            c.request(made);
        if (c.document)
            store->editState(c.document);
        decision.continuity = c.note;
        const Expected<bool> saved = test::awaited(runtime::saveCompletedCodexContext(*store, decision, made, *store->job(jobID), c.session));
        ASSERT_TRUE(saved);
        EXPECT_FALSE(*saved);
        EXPECT_TRUE(notes().isEmpty());
        store->editState([&](OfficeState& s) { s = before; });
    }

    // A job of a project that stands qualifies, and keeps surrounding spaces of the note.
    const QUuid project = addProjectTo(*store, office);
    store->editState([&](OfficeState& s) { s.job(jobID)->projectID = project; });
    decision.continuity = u"  Spaced.  "_s;
    EXPECT_EQ(save(request()), true);
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(notes().first().body, u"  Spaced.  "_s);
    EXPECT_EQ(notes().first().projectID, project);
}

TEST_F(CompletedContextTest, AFailedSaveLeavesTheDocumentAsItWas)
{
    const OfficeState before = store->state();
    ASSERT_TRUE(blockWrites(*store));
    EXPECT_FALSE(save(request()));
    EXPECT_EQ(store->state(), before);
}

} // namespace
} // namespace lnh::test
