#include "continuity/ContinuityNotes.h"
#include "model/Job.h"

#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::test {
namespace {

class ContinuityNotesTest : public StoreTest {
protected:
    ContinuityNotesTest()
    {
        folder = dir.path() + u"/work"_s;
        QDir().mkpath(folder);
        desk = *store->desk(worker);
    }

    ConversationHandoff note(const QString& body, Date created, const std::optional<QUuid>& projectID = std::nullopt)
    {
        ConversationHandoff made;
        made.officeID = office;
        made.agentID = worker;
        made.projectID = projectID;
        made.workspacePath = continuity::NoteScope::of(desk, projectID, folder).workspacePath;
        made.provider = desk.provider;
        made.sourceSessionID = u"thread-1"_s;
        made.body = body;
        made.created = created;
        return made;
    }

    void keep(const QList<ConversationHandoff>& notes)
    {
        store->editState([&](OfficeState& state) { state.conversationHandoffs = notes; });
    }

    QStringList bodies(const QList<ConversationHandoff>& notes) const
    {
        QStringList found;
        for (const ConversationHandoff& each : notes)
            found << each.body;
        return found;
    }

    QString folder;
    Desk desk;
    const Date base{787000000};
};

TEST_F(ContinuityNotesTest, ARunSeesOnlyTheNotesOfItsScope)
{
    const QUuid project = newID();
    const continuity::NoteScope scope = continuity::NoteScope::of(desk, std::nullopt, folder);
    EXPECT_TRUE(continuity::notesIn(store->state(), scope).isEmpty()) << "a document without notes";
    EXPECT_FALSE(continuity::currentNote(store->state(), scope));

    ConversationHandoff otherAccount = note(u"other account"_s, base);
    otherAccount.provider = u"codex"_s;
    ConversationHandoff otherFolder = note(u"other folder"_s, base);
    otherFolder.workspacePath = u"/elsewhere"_s;
    ConversationHandoff otherAgent = note(u"other agent"_s, base);
    otherAgent.agentID = director;
    keep({note(u"first"_s, base), note(u"with a project"_s, base, project), otherAccount, otherFolder, otherAgent,
          note(u"second of the same date"_s, base)});

    EXPECT_EQ(bodies(continuity::notesIn(store->state(), scope)), (QStringList{u"first"_s, u"second of the same date"_s}));
    EXPECT_EQ(continuity::currentNote(store->state(), scope)->body, u"first"_s) << "the first stored of equal dates";
    EXPECT_EQ(bodies(continuity::notesIn(store->state(), continuity::NoteScope::of(desk, project, folder))),
              QStringList{u"with a project"_s});

    // Another account for the agent starts a fresh scope.
    Desk moved = desk;
    moved.provider = u"codex"_s;
    EXPECT_EQ(bodies(continuity::notesIn(store->state(), continuity::NoteScope::of(moved, std::nullopt, folder))),
              QStringList{u"other account"_s});
}

TEST_F(ContinuityNotesTest, AFolderReachedThroughALinkFindsTheNotesOfItsTarget)
{
    const QString link = dir.path() + u"/link"_s;
    ASSERT_TRUE(QFile::link(folder, link));
    keep({note(u"kept"_s, base)});
    EXPECT_EQ(continuity::currentNote(store->state(), continuity::NoteScope::of(desk, std::nullopt, link))->body,
              u"kept"_s);
}

TEST_F(ContinuityNotesTest, AddingANoteLinksItsJobOrLeavesNothingWhenTheSaveFails)
{
    const QUuid jobID = addJob(JobStatus::running);
    RunStep step;
    step.title = u"Context maintained"_s;
    const ConversationHandoff made = note(u"saved"_s, base);
    ASSERT_TRUE(test::awaited(continuity::addNote(*store, made, jobID, step)));
    EXPECT_EQ(store->state().conversationHandoffs, QList<ConversationHandoff>{made}) << "the first note makes the list";
    EXPECT_EQ(job(jobID).contextHandoffID, made.id);
    ASSERT_FALSE(job(jobID).runSteps.value_or(QList<RunStep>{}).isEmpty());
    EXPECT_EQ(job(jobID).runSteps->last().title, u"Context maintained"_s);

    // A job that is gone: refused with the given failure and nothing changed, else kept unlinked.
    const OfficeState linked = store->state();
    const ConversationHandoff orphan = note(u"orphan"_s, base.addingSeconds(2));
    const Expected<void> refused =
        test::awaited(continuity::addNote(*store, orphan, newID(), step, RunFailure::execution(u"The job is gone."_s)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), u"The job is gone."_s);
    EXPECT_EQ(store->state(), linked);
    ASSERT_TRUE(test::awaited(continuity::addNote(*store, orphan, newID(), step)));
    EXPECT_EQ(store->state().conversationHandoffs->last(), orphan);
    EXPECT_EQ(job(jobID).contextHandoffID, made.id);

    // A folder in the document's place makes the save fail: the change is undone whole.
    const OfficeState before = store->state();
    ASSERT_TRUE(test::blockWrites(*store));
    EXPECT_FALSE(test::awaited(continuity::addNote(*store, note(u"lost"_s, base.addingSeconds(5)), jobID, step)));
    EXPECT_EQ(store->state(), before);
}

} // namespace
} // namespace lnh::test
