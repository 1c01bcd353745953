#include "base/FunctionRef.h"
#include "knowledge/KnowledgeFixture.h"
#include "model/Job.h"

#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "tools-office/OfficeTools.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString noLocalOffice = u"Choose a local managing office for this knowledge record."_s;
const QString changedBeforeSave = u"This record changed. Reload it before saving your edit."_s;
const QString outsideScope = u"This record is outside the agent's knowledge scope."_s;
const QString removedMeanwhile = u"This knowledge record no longer exists."_s;
const QString officeFull =
    u"This office has reached its knowledge limit. Export and remove older records before adding more."_s;
const QString noProject = u"Choose an accessible project in this office."_s;
const QString projectOrigin = u"The source office must match the project's OpenClaw origin."_s;
const QString noPrivateAgent = u"Choose an active agent in this office."_s;
const QString noSourceOffice = u"Choose an existing connected OpenClaw office as the source."_s;
const QString evidenceMismatch = u"The evidence task does not match this record's office, project or source."_s;
const QString agentCannotWrite = u"This agent cannot write knowledge in the selected scope."_s;
const QString onlyAuthor = u"Only the author or Managing Director can revise this knowledge record."_s;
const QString textLimits =
    u"Add a title (up to 200 characters), text (up to 20,000) and an optional source (up to 4,096)."_s;

using KnowledgeBaseTest = test::KnowledgeTest;

TEST_F(KnowledgeBaseTest, ASaveIsRefusedByTheFirstCheckItFailsAndChangesNothing)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QUuid closed = test::addProjectTo(*store, office);
    const QUuid annexProject = test::addProjectTo(*store, farOffice);
    const QUuid harbourProject = test::addProjectTo(*store, office, [&](OfficeProject& p) { p.remoteOfficeID = remote; });
    for (const QUuid& allowed : {project, annexProject, harbourProject})
        mayUse.insert({worker, allowed});
    const QUuid danasJob = addJob(JobStatus::running);
    const QUuid elisJob = test::addJobTo(*store, colleague, office, JobStatus::running);
    const QUuid annexJob = test::addJobTo(*store, farDirector, farOffice);
    const QUuid closedJob = addJob(JobStatus::done, [&](Job& job) { job.projectID = closed; });
    const QUuid liaisonJob = addJob(JobStatus::done, [&](Job& job) { job.targetOfficeID = remote; });
    Desk gone;
    gone.officeID = office;
    gone.name = u"Gone"_s;
    gone.archived = true;
    store->editState([&](OfficeState& state) { state.desks.append(gone); });

    const KnowledgeRecord owners = put(u"Owner's note"_s);
    const KnowledgeRecord elis = put(u"Eli's note"_s, [&](KnowledgeRecord& r) {
        r.agentID = colleague;
        r.createdByAgentID = colleague;
    });
    const KnowledgeRecord danas = put(u"Dana's note"_s, [&](KnowledgeRecord& r) { r.createdByAgentID = worker; });

    const PortfolioActor you = PortfolioActor::user();
    const PortfolioActor dana = PortfolioActor::agent(worker, danasJob);
    const auto edited = [](KnowledgeRecord record, FunctionRef<void(KnowledgeRecord&)> edit) {
        edit(record);
        return record;
    };
    // Every case also breaks the checks after the one it names, down to an empty title, so that
    // a check that ran too late would give another sentence.
    const auto late = [](KnowledgeRecord& r) { r.title = u"   "_s; };
    const struct {
        const char* name;
        KnowledgeRecord record;
        PortfolioActor actor;
        QString message;
    } cases[] = {
        {"an office that is not local", draft(u"x"_s, [&](KnowledgeRecord& r) { r.officeID = remote; late(r); }), you,
         noLocalOffice},
        {"an office that does not exist", draft(u"x"_s, [&](KnowledgeRecord& r) { r.officeID = newID(); late(r); }), you,
         noLocalOffice},
        {"a stored record moved to another office",
         edited(owners, [&](KnowledgeRecord& r) { r.officeID = farOffice; late(r); }), you, changedBeforeSave},
        {"a revision that is no longer current", edited(owners, [&](KnowledgeRecord& r) { r.revision = 2; late(r); }),
         you, changedBeforeSave},
        {"a stored record outside the agent's scope",
         edited(elis, [&](KnowledgeRecord& r) { r.projectID = newID(); late(r); }), dana, outsideScope},
        {"a new record with a revision", draft(u"x"_s, [&](KnowledgeRecord& r) { r.revision = 2; r.projectID = newID(); }),
         you, removedMeanwhile},
        {"a project that does not exist",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.projectID = newID(); r.agentID = newID(); late(r); }), you, noProject},
        {"a project of another office",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.projectID = annexProject; r.agentID = newID(); late(r); }), you,
         noProject},
        {"a project the agent may not use",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.projectID = closed; r.agentID = newID(); late(r); }), dana, noProject},
        {"a source office other than the project's origin",
         draft(u"x"_s, [&](KnowledgeRecord& r) {
             r.projectID = harbourProject;
             r.remoteOfficeID = unplugged;
             r.agentID = newID();
             late(r);
         }),
         you, projectOrigin},
        {"a private record of nobody", draft(u"x"_s, [&](KnowledgeRecord& r) {
             r.agentID = newID();
             r.remoteOfficeID = farOffice;
             late(r);
         }),
         you, noPrivateAgent},
        {"a private record of another office's agent",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.agentID = farDirector; r.remoteOfficeID = farOffice; late(r); }), you,
         noPrivateAgent},
        {"a private record of an archived agent",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.agentID = gone.id; r.remoteOfficeID = farOffice; late(r); }), you,
         noPrivateAgent},
        {"a local office as the source",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.remoteOfficeID = farOffice; r.sourceJobID = newID(); late(r); }), you,
         noSourceOffice},
        {"an OpenClaw office that is not connected",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.remoteOfficeID = unplugged; r.sourceJobID = newID(); late(r); }),
         you, noSourceOffice},
        {"a source office that does not exist",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.remoteOfficeID = newID(); r.sourceJobID = newID(); late(r); }), you,
         noSourceOffice},
        {"an evidence task that does not exist", draft(u"x"_s, [&](KnowledgeRecord& r) { r.sourceJobID = newID(); late(r); }),
         you, evidenceMismatch},
        {"an evidence task of another office",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.sourceJobID = annexJob; late(r); }), you, evidenceMismatch},
        {"an evidence task of another project",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.projectID = project; r.sourceJobID = closedJob; late(r); }), you,
         evidenceMismatch},
        {"an evidence task addressed to another office than the source",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.sourceJobID = liaisonJob; late(r); }), you, evidenceMismatch},
        {"an archived agent writes", draft(u"x"_s, late), PortfolioActor::agent(gone.id), agentCannotWrite},
        {"an agent of another office writes", draft(u"x"_s, late), PortfolioActor::agent(farDirector), agentCannotWrite},
        {"an agent writes within another agent's task", draft(u"x"_s, late), PortfolioActor::agent(worker, elisJob),
         agentCannotWrite},
        {"an agent writes into another agent's private memory it cannot see",
         draft(u"x"_s, [&](KnowledgeRecord& r) { r.agentID = colleague; late(r); }), dana, agentCannotWrite},
        {"a regular agent revises the owner's record", edited(owners, late), dana, onlyAuthor},
        {"a title of spaces", edited(danas, late), dana, textLimits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeState before = store->state();
        EXPECT_EQ(refusal(c.record, c.actor), c.message);
        EXPECT_EQ(store->state(), before);
    }
}

TEST_F(KnowledgeBaseTest, TextsAreTrimmedAndHeldToTheirLimitsInCharacters)
{
    const QString accent = u"e\u0301"_s; // one character, two code units
    const struct {
        const char* name;
        QString title;
        QString body;
        QString source;
        bool accepted;
    } cases[] = {
        {"a title of 200 characters", QString(200, u'T'), u"b"_s, u""_s, true},
        {"a title of 201 characters", QString(201, u'T'), u"b"_s, u""_s, false},
        {"a title of 200 characters of two code units each", accent.repeated(200), u"b"_s, u""_s, true},
        {"a title of 201 characters of two code units each", accent.repeated(201), u"b"_s, u""_s, false},
        {"spaces around a title of 200 characters", u"  \n"_s + QString(200, u'T') + u"\t "_s, u"b"_s, u""_s, true},
        {"an empty title", u""_s, u"b"_s, u""_s, false},
        {"a title of line breaks", u"\n\r\n"_s, u"b"_s, u""_s, false},
        {"a body of 20,000 characters", u"t"_s, QString(20000, u'b'), u""_s, true},
        {"a body of 20,001 characters", u"t"_s, QString(20001, u'b'), u""_s, false},
        {"a body of spaces", u"t"_s, u"   "_s, u""_s, false},
        {"a source of 4,096 characters", u"t"_s, u"b"_s, QString(4096, u's'), true},
        {"a source of 4,097 characters", u"t"_s, u"b"_s, QString(4097, u's'), false},
        {"a source of spaces", u"t"_s, u"b"_s, u"   "_s, true},
        {"a NUL in the title", u"t\0t"_s, u"b"_s, u""_s, false},
        {"a NUL in the body", u"t"_s, u"b\0b"_s, u""_s, false},
        {"a NUL in the source", u"t"_s, u"b"_s, u"s\0s"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = test::awaited(base->saveKnowledge(draft(u""_s, [&](KnowledgeRecord& r) {
                                                   r.title = c.title;
                                                   r.body = c.body;
                                                   r.source = c.source;
                                               }),
                                               PortfolioActor::user()));
        ASSERT_EQ(saved.has_value(), c.accepted) << (saved ? "" : saved.error().message.toStdString());
        if (!saved) {
            EXPECT_EQ(saved.error().message, textLimits);
            continue;
        }
        EXPECT_EQ(saved->title, c.title.trimmed());
        EXPECT_EQ(saved->source, c.source.trimmed());
        EXPECT_EQ(stored(saved->id), *saved);
    }
}

TEST_F(KnowledgeBaseTest, AnOfficeHoldsTenThousandRecordsArchivedOnesIncluded)
{
    store->editState([&](OfficeState& state) {
        QList<KnowledgeRecord> records;
        for (int i = 0; i < 9'999; ++i) {
            KnowledgeRecord record = draft(u"Note"_s);
            record.revision = 1;
            record.archived = i == 0;
            records.append(record);
        }
        // Records of another office do not count towards this one's limit.
        records.append(draft(u"Annex note"_s, [&](KnowledgeRecord& r) {
            r.officeID = farOffice;
            r.revision = 1;
        }));
        state.knowledge = records;
    });
    const auto ten = test::awaited(base->saveKnowledge(draft(u"The ten thousandth"_s), PortfolioActor::user()));
    ASSERT_TRUE(ten) << ten.error().message.toStdString();
    EXPECT_EQ(refusal(draft(u"One more"_s), PortfolioActor::user()), officeFull);
    EXPECT_EQ(refusal(draft(u"One more"_s, [&](KnowledgeRecord& r) { r.officeID = farOffice; }), PortfolioActor::user()),
              QString());

    KnowledgeRecord revised = *ten;
    revised.body = u"Revisions still go through."_s;
    EXPECT_EQ(refusal(revised, PortfolioActor::user()), QString());
    EXPECT_EQ(stored(ten->id).revision, 2);
}

TEST_F(KnowledgeBaseTest, EverySaveAdvancesTheRevisionAndAStaleOneIsRefused)
{
    const Date created = clock.date();
    KnowledgeRecord record = draft(u"Release dates"_s, [&](KnowledgeRecord& r) {
        r.createdAt = created.addingSeconds(-999); // the store dates a new record itself
    });
    const auto first = test::awaited(base->saveKnowledge(record, PortfolioActor::user()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->revision, 1);
    EXPECT_EQ(first->createdAt, created);
    EXPECT_EQ(first->updatedAt, created);

    clock.advance(60);
    KnowledgeRecord edit = *first;
    edit.body = u"Moved to March."_s;
    edit.createdAt = created.addingSeconds(5000); // ignored: creation stays
    edit.createdByAgentID = worker;               // ignored: authorship stays
    const KnowledgeRecord racing = edit;
    const auto second = test::awaited(base->saveKnowledge(edit, PortfolioActor::user()));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->revision, 2);
    EXPECT_EQ(second->createdAt, created);
    EXPECT_EQ(second->createdByAgentID, std::nullopt);
    EXPECT_EQ(second->updatedAt, created.addingSeconds(60));

    // A second editor who started from revision 1 too is refused, and the first edit stays.
    KnowledgeRecord other = racing;
    other.body = u"Moved to April."_s;
    EXPECT_EQ(refusal(other, PortfolioActor::user()), changedBeforeSave);
    EXPECT_EQ(stored(first->id), *second);

    // Archiving is a save like any other; the record keeps its place.
    const KnowledgeRecord later = put(u"Later"_s);
    KnowledgeRecord archived = *second;
    archived.archived = true;
    ASSERT_TRUE(test::awaited(base->saveKnowledge(archived, PortfolioActor::user())));
    EXPECT_EQ(store->state().knowledge->first().id, first->id);
    EXPECT_EQ(store->state().knowledge->last().id, later.id);
    EXPECT_EQ(stored(first->id).revision, 3);
}

TEST_F(KnowledgeBaseTest, AgentsCannotChooseAuthorshipEvidenceOrAReview)
{
    const QUuid danasJob = addJob(JobStatus::running);
    const QUuid directorsJob = test::addJobTo(*store, director, office, JobStatus::running);
    const PortfolioActor dana = PortfolioActor::agent(worker, danasJob);

    const auto created = test::awaited(base->saveKnowledge(draft(u"Supplier terms"_s, [&](KnowledgeRecord& r) {
                                                 r.createdByAgentID = colleague;
                                                 r.sourceJobID = directorsJob;
                                                 r.reviewedAt = clock.date();
                                             }),
                                             dana));
    ASSERT_TRUE(created) << created.error().message.toStdString();
    EXPECT_EQ(created->createdByAgentID, worker);
    EXPECT_EQ(created->sourceJobID, danasJob);
    EXPECT_EQ(created->reviewedAt, std::nullopt);

    // The owner reviews it; Dana's revision without a content change keeps the mark, with one it
    // clears it; the evidence stays the first task's.
    clock.advance(10);
    KnowledgeRecord review = *created;
    review.reviewedAt = clock.date();
    const auto reviewed = test::awaited(base->saveKnowledge(review, PortfolioActor::user()));
    ASSERT_TRUE(reviewed);
    ASSERT_EQ(reviewed->reviewedAt, clock.date());
    const QUuid nextJob = addJob(JobStatus::running);
    clock.advance(10);
    KnowledgeRecord kindOnly = *reviewed;
    kindOnly.kind = KnowledgeKind::decision;
    kindOnly.reviewedAt = clock.date().addingSeconds(100);
    const auto kept = test::awaited(base->saveKnowledge(kindOnly, PortfolioActor::agent(worker, nextJob)));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->reviewedAt, reviewed->reviewedAt);
    EXPECT_EQ(kept->sourceJobID, danasJob);
    KnowledgeRecord changed = *kept;
    changed.title = u"Supplier terms "_s; // the same once trimmed, but not as sent
    const auto cleared = test::awaited(base->saveKnowledge(changed, dana));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->reviewedAt, std::nullopt);
    EXPECT_EQ(cleared->title, u"Supplier terms"_s);

    // The director may revise the owner's record and becomes its author; a regular agent may not.
    const KnowledgeRecord owners = put(u"House rules"_s, [&](KnowledgeRecord& r) { r.sourceJobID = danasJob; });
    KnowledgeRecord directorEdit = owners;
    directorEdit.body = u"Quiet after six."_s;
    directorEdit.agentID = colleague; // the director may write any agent's private memory
    const auto byDirector = test::awaited(base->saveKnowledge(directorEdit, PortfolioActor::agent(director, directorsJob)));
    ASSERT_TRUE(byDirector) << byDirector.error().message.toStdString();
    EXPECT_EQ(byDirector->createdByAgentID, director);
    EXPECT_EQ(byDirector->sourceJobID, danasJob);
}

TEST_F(KnowledgeBaseTest, TheOwnersReviewMarkFollowsTheContent)
{
    const KnowledgeRecord record = put(u"Price list"_s, [&](KnowledgeRecord& r) { r.reviewedAt = r.updatedAt; });
    const PortfolioActor you = PortfolioActor::user();

    KnowledgeRecord kind = record;
    kind.kind = KnowledgeKind::convention;
    const auto kept = test::awaited(base->saveKnowledge(kind, you));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->reviewedAt, record.reviewedAt) << "a change of kind is no change of content";

    const struct {
        const char* name;
        std::function<void(KnowledgeRecord&)> edit;
    } contentChanges[] = {
        {"body", [](KnowledgeRecord& r) { r.body = u"New prices."_s; }},
        {"title", [](KnowledgeRecord& r) { r.title = u"Prices"_s; }},
        {"source", [](KnowledgeRecord& r) { r.source = u"Supplier mail"_s; }},
        {"project", [&](KnowledgeRecord& r) { r.projectID = test::addProjectTo(*store, office); }},
        {"source office", [&](KnowledgeRecord& r) { r.remoteOfficeID = remote; }},
    };
    for (const auto& c : contentChanges) {
        SCOPED_TRACE(c.name);
        KnowledgeRecord current = stored(record.id);
        current.reviewedAt = record.reviewedAt;
        const auto marked = test::awaited(base->saveKnowledge(current, you)); // puts the mark back
        ASSERT_TRUE(marked);
        ASSERT_EQ(marked->reviewedAt, record.reviewedAt);
        KnowledgeRecord edited = *marked;
        c.edit(edited);
        const auto saved = test::awaited(base->saveKnowledge(edited, you));
        ASSERT_TRUE(saved) << saved.error().message.toStdString();
        EXPECT_EQ(saved->reviewedAt, std::nullopt);
    }

    // The review action: a new date keeps the mark, and one in the future is the save's time.
    clock.advance(30);
    KnowledgeRecord review = stored(record.id);
    review.body = u"Checked prices."_s;
    review.reviewedAt = clock.date().addingSeconds(3600);
    const auto reviewed = test::awaited(base->saveKnowledge(review, you));
    ASSERT_TRUE(reviewed);
    EXPECT_EQ(reviewed->reviewedAt, clock.date());
    EXPECT_EQ(reviewed->updatedAt, clock.date());
}

TEST_F(KnowledgeBaseTest, AProjectRecordTakesTheProjectsOrigin)
{
    const QUuid harbourProject = test::addProjectTo(*store, office, [&](OfficeProject& p) { p.remoteOfficeID = remote; });
    const auto saved = test::awaited(base->saveKnowledge(draft(u"Gateway notes"_s, [&](KnowledgeRecord& r) { r.projectID = harbourProject; }),
                                           PortfolioActor::user()));
    ASSERT_TRUE(saved) << saved.error().message.toStdString();
    EXPECT_EQ(saved->remoteOfficeID, remote);
    EXPECT_EQ(stored(saved->id).remoteOfficeID, remote);
}

TEST_F(KnowledgeBaseTest, EachActorSeesTheRecordsOfItsScope)
{
    const QUuid assigned = test::addProjectTo(*store, office);
    const QUuid unassigned = test::addProjectTo(*store, office);
    mayUse.insert({worker, assigned});
    const QUuid danasJob = addJob(JobStatus::running);
    const QUuid elisJob = test::addJobTo(*store, colleague, office, JobStatus::running);
    const QUuid annexJob = test::addJobTo(*store, farDirector, farOffice, JobStatus::running);

    const KnowledgeRecord shared = put(u"Shared"_s);
    const KnowledgeRecord danas = put(u"Dana's own"_s, [&](KnowledgeRecord& r) { r.agentID = worker; });
    const KnowledgeRecord elis = put(u"Eli's own"_s, [&](KnowledgeRecord& r) { r.agentID = colleague; });
    const KnowledgeRecord ofAssigned = put(u"Assigned project"_s, [&](KnowledgeRecord& r) { r.projectID = assigned; });
    const KnowledgeRecord ofOther = put(u"Other project"_s, [&](KnowledgeRecord& r) { r.projectID = unassigned; });
    const KnowledgeRecord annex = put(u"Annex"_s, [&](KnowledgeRecord& r) { r.officeID = farOffice; });
    const KnowledgeRecord records[] = {shared, danas, elis, ofAssigned, ofOther, annex};

    Desk gone;
    gone.officeID = office;
    gone.name = u"Gone"_s;
    gone.archived = true;
    store->editState([&](OfficeState& state) { state.desks.append(gone); });
    const QUuid archivedDesk = gone.id;

    const struct {
        const char* name;
        PortfolioActor actor;
        QStringList visible;
    } cases[] = {
        {"the owner", PortfolioActor::user(),
         {u"Shared"_s, u"Dana's own"_s, u"Eli's own"_s, u"Assigned project"_s, u"Other project"_s, u"Annex"_s}},
        {"the director", PortfolioActor::agent(director),
         {u"Shared"_s, u"Dana's own"_s, u"Eli's own"_s, u"Assigned project"_s, u"Other project"_s}},
        {"an agent", PortfolioActor::agent(worker), {u"Shared"_s, u"Dana's own"_s, u"Assigned project"_s}},
        {"an agent in its task", PortfolioActor::agent(worker, danasJob),
         {u"Shared"_s, u"Dana's own"_s, u"Assigned project"_s}},
        {"another agent", PortfolioActor::agent(colleague), {u"Shared"_s, u"Eli's own"_s}},
        {"an agent in another agent's task", PortfolioActor::agent(worker, elisJob), {}},
        {"an agent in a task that does not exist", PortfolioActor::agent(worker, newID()), {}},
        {"the other office's director", PortfolioActor::agent(farDirector), {u"Annex"_s}},
        {"the other office's director in its task", PortfolioActor::agent(farDirector, annexJob), {u"Annex"_s}},
        {"an archived agent", PortfolioActor::agent(archivedDesk), {}},
        {"a desk that does not exist", PortfolioActor::agent(newID()), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList visible;
        for (const KnowledgeRecord& record : records)
            if (base->canReadKnowledge(record, c.actor))
                visible.append(record.title);
        EXPECT_EQ(visible, c.visible);
    }
}

TEST_F(KnowledgeBaseTest, OnlyAnArchivedRecordAtItsCurrentRevisionIsRemoved)
{
    const QString changed = u"This record changed. Reload it before continuing."_s;
    const KnowledgeRecord first = put(u"First"_s);
    const KnowledgeRecord open = put(u"Still in use"_s);
    const KnowledgeRecord archived = put(u"Archived"_s, [](KnowledgeRecord& r) {
        r.archived = true;
        r.revision = 4;
    });
    const KnowledgeRecord last = put(u"Last"_s);

    const struct {
        const char* name;
        QUuid id;
        qint64 revision;
        QString message;
    } refusals[] = {
        {"a record that does not exist", newID(), 1, changed},
        {"an old revision", archived.id, 3, changed},
        {"a record that is not archived", open.id, 1, u"Archive the record before permanently removing it."_s},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const OfficeState before = store->state();
        const auto removed = test::awaited(base->deleteKnowledge(c.id, c.revision));
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().message, c.message);
        EXPECT_EQ(store->state(), before);
    }

    ASSERT_TRUE(test::awaited(base->deleteKnowledge(archived.id, 4)));
    QStringList titles;
    for (const KnowledgeRecord& record : knowledge::records(store->state()))
        titles.append(record.title);
    EXPECT_EQ(titles, (QStringList{u"First"_s, u"Still in use"_s, u"Last"_s}));
}

TEST_F(KnowledgeBaseTest, AFailedWriteIsPassedOnAndTakesNothingAway)
{
    const KnowledgeRecord kept = put(u"Kept"_s, [](KnowledgeRecord& r) { r.archived = true; });
    ASSERT_TRUE(test::awaited(store->saveNow()));
    test::blockWrites(*store);
    const OfficeState before = store->state();

    const auto saved = test::awaited(base->saveKnowledge(draft(u"Lost"_s), PortfolioActor::user()));
    ASSERT_FALSE(saved);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(saved.error().message, *store->saveIssue());
    EXPECT_EQ(store->state(), before);

    const auto removed = test::awaited(base->deleteKnowledge(kept.id, kept.revision));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, *store->saveIssue());
    EXPECT_EQ(store->state(), before);
}

// The knowledge owner the application installs, and what it makes available to runs.
class InstalledKnowledgeTest : public test::KnowledgeTest {
protected:
    InstalledKnowledgeTest()
    {
        knowledge::install(*store);
        installed = store->controller<KnowledgeBase>();
    }
    KnowledgeBase* installed = nullptr;
};

TEST_F(InstalledKnowledgeTest, ProjectKnowledgeFollowsThePortfoliosAccessRule)
{
    ASSERT_TRUE(installed);
    const QUuid project = test::addProjectTo(*store, office, [&](OfficeProject& p) { p.ownerAgentID = worker; });
    const QUuid other = test::addProjectTo(*store, office);
    const QUuid gatewayHomed = test::addProjectTo(*store, remote);
    const QUuid directorsJob = test::addJobTo(*store, director, office, JobStatus::running);
    const QUuid danasJob = addJob(JobStatus::running, [&](Job& job) { job.projectID = other; });

    const struct {
        const char* name;
        QUuid project;
        PortfolioActor actor;
        bool allowed;
    } cases[] = {
        {"the owner", project, PortfolioActor::user(), true},
        {"the director", project, PortfolioActor::agent(director), true},
        {"the director in its task", project, PortfolioActor::agent(director, directorsJob), true},
        {"the director in another agent's task", project, PortfolioActor::agent(director, danasJob), false},
        {"the project's own agent", project, PortfolioActor::agent(worker), true},
        {"an agent in a task of the project", other, PortfolioActor::agent(worker, danasJob), true},
        {"an agent neither owning nor working on it", other, PortfolioActor::agent(worker), false},
        {"a colleague of the office", project, PortfolioActor::agent(colleague), false},
        {"another office's director", project, PortfolioActor::agent(farDirector), false},
        {"the owner, for a project without a local home", gatewayHomed, PortfolioActor::user(), false},
        {"the owner, for a project that does not exist", newID(), PortfolioActor::user(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = test::awaited(installed->saveKnowledge(draft(u"Scoped"_s, [&](KnowledgeRecord& r) { r.projectID = c.project; }),
                                                    c.actor));
        EXPECT_EQ(saved.has_value(), c.allowed) << (saved ? "" : saved.error().message.toStdString());
    }
}

// What a run's request takes from the installed owner is checked with the request itself.
TEST_F(InstalledKnowledgeTest, AgentsGetTheTool)
{
    runtime::installRuntime(*store);
    tools::installOfficeTools(*store);
    EXPECT_TRUE(runtime::runServices(*store).appTools.contains(u"lnh_knowledge"_s));
}

} // namespace
} // namespace lnh
