#include "PortfolioFixture.h"
#include "base/FunctionRef.h"

#include "portfolio/PortfolioServices.h"
#include "portfolio/Results.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString staleResult = u"This result changed. Reload it before saving a new version."_s;
const QString notReviser = u"Only the author, an assigned revision agent or the Managing Director can revise this result."_s;
const QString noRemote = u"Choose an existing OpenClaw or Tessik office with a saved connection."_s;
const QString commentsFull = u"This result has reached its comment limit."_s;
const QString notImportable = u"Choose a completed task from this project and its managing office."_s;

ResultAttachment resultAttachment(const QString& location, const QString& title = {})
{
    ResultAttachment file;
    file.title = title;
    file.location = location;
    return file;
}

class Results : public test::PortfolioTest {
protected:
    Results() { project = saved(); }

    portfolio::ResultSubmission submission(FunctionRef<void(portfolio::ResultSubmission&)> edit = {}) const
    {
        portfolio::ResultSubmission version;
        version.projectID = project.id;
        version.title = u"Survey"_s;
        version.summary = u"First pass"_s;
        version.body = u"Three suppliers."_s;
        if (edit)
            edit(version);
        return version;
    }

    PortfolioExpected<ProjectResult> save(const std::function<void(portfolio::ResultSubmission&)>& edit = {},
                                          const PortfolioActor& actor = PortfolioActor::user())
    {
        return test::awaited(portfolio::saveResult(*store, submission(edit), actor));
    }

    // Publishes the next version of the result with a new body and no source task, as the given actor.
    PortfolioExpected<ProjectResult> revise(const ProjectResult& result, const QString& body,
                                            const PortfolioActor& actor = PortfolioActor::user())
    {
        return save(
            [&](portfolio::ResultSubmission& s) {
                s.projectID = result.projectID;
                s.id = result.id;
                s.expectedRevision = result.revision;
                s.body = body;
            },
            actor);
    }

    ProjectResult published(const std::function<void(portfolio::ResultSubmission&)>& edit = {},
                            const PortfolioActor& actor = PortfolioActor::user())
    {
        const PortfolioExpected<ProjectResult> stored = save(edit, actor);
        EXPECT_TRUE(stored) << (stored ? std::string() : stored.error().message().toStdString());
        return stored ? *stored : ProjectResult{};
    }

    // Puts the result into the document as it is, past every check.
    void place(const ProjectResult& result)
    {
        store->editState([&](OfficeState& state) {
            QList<ProjectResult> results = state.results.value_or(QList<ProjectResult>{});
            results.removeIf([&](const ProjectResult& r) { return r.id == result.id; });
            results.append(result);
            state.results = results;
        });
    }

    OfficeProject project;
};

TEST_F(Results, TheFirstSaveMakesVersionOneAndEveryNewVersionRaisesTheRevision)
{
    const PortfolioExpected<ProjectResult> first = save([](auto& s) { s.expectedRevision = 0; });
    ASSERT_TRUE(first) << first.error().message().toStdString();
    EXPECT_EQ(first->revision, 1);
    EXPECT_EQ(first->status, ResultStatus::inReview);
    ASSERT_EQ(first->versions.size(), 1);
    EXPECT_EQ(first->versions[0].number, 1);
    EXPECT_EQ(first->versions[0].createdAt, clock.date());
    EXPECT_EQ(first->versions[0].authorAgentID, std::nullopt);
    EXPECT_EQ(first->createdAt, clock.date());
    EXPECT_TRUE(first->comments.isEmpty());

    clock.advance(60);
    const PortfolioExpected<ProjectResult> second = revise(*first, u"Four suppliers."_s);
    ASSERT_TRUE(second) << second.error().message().toStdString();
    EXPECT_EQ(second->revision, 2);
    ASSERT_EQ(second->versions.size(), 2);
    EXPECT_EQ(second->versions[1].number, 2);
    EXPECT_EQ(second->versions[1].body, u"Four suppliers."_s);
    EXPECT_EQ(second->createdAt, first->createdAt);
    EXPECT_EQ(second->updatedAt, clock.date());
    EXPECT_EQ(*store->state().results, QList<ProjectResult>{*second});
}

TEST_F(Results, AnUnchangedResaveWritesNothingEvenAtOneHundredVersions)
{
    ProjectResult result = published();
    for (int i = 2; i <= 100; ++i) {
        ResultVersion version = result.versions.last();
        version.number = i;
        result.versions.append(version);
    }
    place(result);
    clock.advance(1);
    const PortfolioExpected<ProjectResult> same = revise(result, result.versions.last().body);
    ASSERT_TRUE(same) << same.error().message().toStdString();
    EXPECT_EQ(*same, result);
    EXPECT_EQ(refusal(revise(result, u"Changed"_s)),
              u"This result has 100 versions. Start a new result to retain its history."_s);

    result.versions.removeLast();
    place(result);
    EXPECT_EQ(revise(result, u"Changed"_s)->versions.size(), 100) << "the hundredth version is accepted";
}

TEST_F(Results, StaleAndMissingRevisionsAreRefused)
{
    const ProjectResult result = published();
    const struct {
        const char* name;
        std::function<void(portfolio::ResultSubmission&)> edit;
        QString refusal;
    } cases[] = {
        {"an id that names no result, even without a revision", [](auto& s) { s.id = newID(); },
         u"This result no longer exists. Reload Results."_s},
        {"an existing result without a revision", [&](auto& s) { s.id = result.id; }, staleResult},
        {"an existing result with an older revision", [&](auto& s) {
             s.id = result.id;
             s.expectedRevision = 0;
         }, staleResult},
        {"a new result with a revision", [](auto& s) { s.expectedRevision = 1; },
         u"A new result cannot have an existing revision."_s},
        {"a result of another project", [&](auto& s) {
             s.id = result.id;
             s.expectedRevision = 1;
             s.projectID = saved([](OfficeProject& p) { p.name = u"Other"_s; }).id;
         }, u"A result cannot move to a different project."_s},
        {"a project that does not exist", [](auto& s) { s.projectID = newID(); },
         u"Choose an existing project for this result."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(save([&](auto& s) {
                      s.body = u"Changed"_s;
                      c.edit(s);
                  })),
                  c.refusal);
    }
    EXPECT_EQ(store->state().results->size(), 1);
}

TEST_F(Results, OfTwoSavesFromOneRevisionTheSecondFails)
{
    const ProjectResult result = published();
    ASSERT_TRUE(revise(result, u"Mine"_s));
    EXPECT_EQ(refusal(revise(result, u"Theirs"_s)), staleResult);
    EXPECT_EQ(store->state().result(result.id)->versions.last().body, u"Mine"_s);

    // Reviews race the same way; comments need no revision.
    const ProjectResult now = *store->state().result(result.id);
    ASSERT_TRUE(test::awaited(portfolio::reviewResult(*store, now.id, ResultStatus::approved, {}, now.revision, PortfolioActor::user())));
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, now.id, ResultStatus::changesRequested, u"Redo"_s, now.revision,
                                              PortfolioActor::user()))),
              u"This result changed. Review its latest version first."_s);
    EXPECT_TRUE(test::awaited(portfolio::commentResult(*store, now.id, u"Thanks"_s, PortfolioActor::user())));
}

TEST_F(Results, TextsAndAttachmentsAreCheckedAtTheirLimits)
{
    const QString linkRefusal = u"Attachments must use an absolute file path or an HTTP(S) link without embedded credentials."_s;
    QList<ResultAttachment> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(resultAttachment(u"/work/file%1.md"_s.arg(i)));
    const ResultAttachment twice = resultAttachment(u"/work/a.md"_s);
    const struct {
        const char* name;
        std::function<void(portfolio::ResultSubmission&)> edit;
        QString refusal; // empty: accepted
    } cases[] = {
        {"a title of 160 characters", [](auto& s) { s.title = QString(160, u't'); }, {}},
        {"a title of 161 characters", [](auto& s) { s.title = QString(161, u't'); },
         u"Result title exceeds its 160-character limit or contains invalid text."_s},
        {"a blank title", [](auto& s) { s.title = u"\n"_s; }, u"Result title is required."_s},
        {"a summary of 8,000 characters", [](auto& s) { s.summary = QString(8000, u's'); }, {}},
        {"a summary of 8,001 characters", [](auto& s) { s.summary = QString(8001, u's'); },
         u"Summary exceeds its 8000-character limit or contains invalid text."_s},
        {"a body of 120,000 characters", [](auto& s) { s.body = QString(120000, u'b'); }, {}},
        {"a body of 120,001 characters", [](auto& s) { s.body = QString(120001, u'b'); },
         u"Result body exceeds its 120000-character limit or contains invalid text."_s},
        {"a body with a NUL", [](auto& s) { s.body = u"a\u0000"_s; },
         u"Result body exceeds its 120000-character limit or contains invalid text."_s},
        {"nothing to save", [](auto& s) {
             s.summary = u" "_s;
             s.body = {};
         }, u"Add a summary, text or an attachment before saving this result."_s},
        {"an attachment alone", [](auto& s) {
             s.summary = {};
             s.body = {};
             s.attachments = {resultAttachment(u"https://example.test/report"_s)};
         }, {}},
        {"twenty attachments", [&](auto& s) { s.attachments = twenty; }, {}},
        {"twenty-one attachments", [&](auto& s) { s.attachments = QList(twenty) << resultAttachment(u"/work/more.md"_s); },
         u"Use at most 20 distinct attachments."_s},
        {"two attachments with one id", [&](auto& s) { s.attachments = {twice, twice}; },
         u"Use at most 20 distinct attachments."_s},
        {"an attachment title of 160 characters", [](auto& s) { s.attachments = {resultAttachment(u"/a"_s, QString(160, u'a'))}; }, {}},
        {"an attachment title of 161 characters", [](auto& s) { s.attachments = {resultAttachment(u"/a"_s, QString(161, u'a'))}; },
         u"Attachment title exceeds its 160-character limit or contains invalid text."_s},
        {"a link with credentials", [](auto& s) { s.attachments = {resultAttachment(u"https://me:secret@example.test/x"_s)}; },
         linkRefusal},
        {"a link with a user name", [](auto& s) { s.attachments = {resultAttachment(u"https://me@example.test/x"_s)}; }, linkRefusal},
        {"an ftp link", [](auto& s) { s.attachments = {resultAttachment(u"ftp://example.test/x"_s)}; }, linkRefusal},
        {"a link without a host", [](auto& s) { s.attachments = {resultAttachment(u"https:///x"_s)}; }, linkRefusal},
        {"a relative path", [](auto& s) { s.attachments = {resultAttachment(u"docs/a.md"_s)}; }, linkRefusal},
        {"a path with a control character", [](auto& s) { s.attachments = {resultAttachment(u"/work/a\u0001.md"_s)}; }, linkRefusal},
        {"a path of 4,097 bytes", [](auto& s) { s.attachments = {resultAttachment(u"/"_s + QString(4096, u'p'))}; }, linkRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PortfolioExpected<ProjectResult> stored = save(c.edit);
        EXPECT_EQ(refusal(stored), c.refusal.isEmpty() ? u"accepted"_s : c.refusal);
    }
}

TEST_F(Results, AttachmentsAreStoredNormalisedInTheirOrderWithTheirIds)
{
    const ResultAttachment path = resultAttachment(u" /work/./drafts/../report.md "_s, u" Report "_s);
    const ResultAttachment link = resultAttachment(u"  HTTPS://example.test/a?b=1 "_s);
    const ProjectResult result = published([&](auto& s) { s.attachments = {path, link}; });
    ASSERT_EQ(result.versions.size(), 1);
    const QList<ResultAttachment>& stored = result.versions.first().attachments;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0], (ResultAttachment{path.id, u"Report"_s, u"/work/report.md"_s}));
    EXPECT_EQ(stored[1], (ResultAttachment{link.id, QString(), u"HTTPS://example.test/a?b=1"_s}));
}

TEST_F(Results, TheSnapshotStepDecidesWhatTheVersionStores)
{
    QList<ResultAttachment> seen;
    std::optional<QUuid> seenProject;
    portfolio::portfolioServices(*store).snapshotWorkspaceAttachments =
        [&](const OfficeStore&, const QList<ResultAttachment>& attachments,
            const QUuid& projectID) -> PortfolioExpected<QList<ResultAttachment>> {
        seen = attachments;
        seenProject = projectID;
        QList<ResultAttachment> copies = attachments;
        for (ResultAttachment& copy : copies)
            copy.location = u"/assets"_s + copy.location;
        return copies;
    };
    const ResultAttachment file = resultAttachment(u"/ws/a/../report.md"_s);
    const ProjectResult result = published([&](auto& s) { s.attachments = {file}; });
    EXPECT_EQ(seen, (QList<ResultAttachment>{ResultAttachment{file.id, QString(), u"/ws/report.md"_s}}));
    EXPECT_EQ(seenProject, project.id);
    EXPECT_EQ(result.versions.first().attachments.first().location, u"/assets/ws/report.md"_s);

    portfolio::portfolioServices(*store).snapshotWorkspaceAttachments =
        [](const OfficeStore&, const QList<ResultAttachment>&, const QUuid&) -> PortfolioExpected<QList<ResultAttachment>> {
        return std::unexpected(PortfolioFailure::invalid(u"The result file path is invalid."_s));
    };
    EXPECT_EQ(refusal(revise(result, u"Changed"_s)), u"The result file path is invalid."_s);
    EXPECT_EQ(store->state().result(result.id)->revision, 1);
}

TEST_F(Results, ANewVersionPutsTheResultBackInReviewAndTakesItsSource)
{
    const QUuid task = taskOf(worker, JobStatus::done);
    ProjectResult result = published([&](auto& s) { s.sourceJobID = task; });
    EXPECT_EQ(result.sourceJobID, task);
    result = *test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::approved, {}, result.revision, PortfolioActor::user()));
    EXPECT_EQ(result.status, ResultStatus::approved);
    EXPECT_TRUE(result.comments.isEmpty()) << "approval without feedback adds no comment";

    const PortfolioExpected<ProjectResult> next = save([&](auto& s) {
        s.id = result.id;
        s.expectedRevision = result.revision;
        s.body = u"Again"_s;
    });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, ResultStatus::inReview);
    EXPECT_EQ(next->sourceJobID, std::nullopt) << "the owner's version without a source task clears it";
    EXPECT_EQ(next->versions.last().sourceJobID, std::nullopt);
}

TEST_F(Results, WhoMayPublishAndWhichSourceTheyMayName)
{
    const OfficeProject owned = saved([&](OfficeProject& p) {
        p.name = u"Owned"_s;
        p.ownerAgentID = worker;
    });
    const QUuid taskA = taskOf(worker, JobStatus::running, [&](Job& j) { j.projectID = owned.id; });
    const QUuid taskB = taskOf(worker, JobStatus::done, [&](Job& j) { j.projectID = owned.id; });
    const QUuid annexTask = taskOf(annexDirector, JobStatus::done);
    const QUuid otherProjectTask = taskOf(worker, JobStatus::done, [&](Job& j) { j.projectID = project.id; });
    const struct {
        const char* name;
        PortfolioActor actor;
        std::optional<QUuid> source;
        QString refusal; // empty: accepted with `recorded` as source
        std::optional<QUuid> recorded;
    } cases[] = {
        {"an agent naming another of its tasks", PortfolioActor::agent(worker, taskA), taskB,
         u"An agent can only publish a result for its current task."_s, {}},
        {"an agent in its task, naming none", PortfolioActor::agent(worker, taskA), std::nullopt, {}, taskA},
        {"an agent outside a task", PortfolioActor::agent(worker), std::nullopt, {}, std::nullopt},
        {"the owner naming a task of another office", PortfolioActor::user(), annexTask,
         u"Choose a source task from this project and its home office."_s, {}},
        {"the owner naming a task of another project", PortfolioActor::user(), otherProjectTask,
         u"Choose a source task from this project and its home office."_s, {}},
        {"the owner naming a task that is gone", PortfolioActor::user(), newID(),
         u"Choose a source task from this project and its home office."_s, {}},
        {"the owner naming any task of the project", PortfolioActor::user(), taskB, {}, taskB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PortfolioExpected<ProjectResult> stored = save(
            [&](auto& s) {
                s.projectID = owned.id;
                s.sourceJobID = c.source;
            },
            c.actor);
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(stored) << stored.error().message().toStdString();
            EXPECT_EQ(stored->versions.last().sourceJobID, c.recorded);
            EXPECT_EQ(stored->versions.last().authorAgentID, c.actor.asAgent() ? std::optional(worker) : std::nullopt);
        } else {
            EXPECT_EQ(refusal(stored), c.refusal);
        }
    }
}

TEST_F(Results, OnlyTheAuthorAnAssignedReviserOrTheDirectorAddsAVersion)
{
    const OfficeProject shared = saved([&](OfficeProject& p) {
        p.name = u"Shared"_s;
        p.ownerAgentID = worker;
    });
    const QUuid colleagueTask = taskOf(colleague, JobStatus::running, [&](Job& j) { j.projectID = shared.id; });
    const ProjectResult byWorker = published([&](auto& s) { s.projectID = shared.id; }, PortfolioActor::agent(worker));
    const QUuid revisionTask = taskOf(colleague, JobStatus::running, [&](Job& j) {
        j.projectID = shared.id;
        j.resultID = byWorker.id;
    });

    EXPECT_EQ(refusal(revise(byWorker, u"Mine now"_s, PortfolioActor::agent(colleague, colleagueTask))), notReviser);
    EXPECT_TRUE(test::awaited(portfolio::commentResult(*store, byWorker.id, u"Looks good"_s, PortfolioActor::agent(colleague, colleagueTask))))
        << "a worker on the project may still comment";
    ProjectResult current = *store->state().result(byWorker.id);
    EXPECT_EQ(current.comments.last().authorAgentID, colleague);

    const PortfolioExpected<ProjectResult> assigned = revise(current, u"Revised"_s, PortfolioActor::agent(colleague, revisionTask));
    ASSERT_TRUE(assigned) << assigned.error().message().toStdString();
    current = *assigned;
    const PortfolioExpected<ProjectResult> byAuthor = revise(current, u"Back to me"_s, PortfolioActor::agent(colleague));
    EXPECT_EQ(refusal(byAuthor), u"This agent is not assigned to the project."_s)
        << "outside its task the colleague is neither owner nor working on the project";
    const PortfolioExpected<ProjectResult> byDirector = revise(current, u"Director's cut"_s, PortfolioActor::agent(director));
    ASSERT_TRUE(byDirector);
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, current.id, ResultStatus::approved, {}, byDirector->revision,
                                              PortfolioActor::agent(director)))),
              u"An agent cannot approve its own result. Ask the user to review it."_s);
    EXPECT_EQ(refusal(revise(*byDirector, u"Worker again"_s, PortfolioActor::agent(worker))), notReviser)
        << "the worker is no longer the latest author";
    EXPECT_TRUE(test::awaited(portfolio::reviewResult(*store, current.id, ResultStatus::approved, {}, byDirector->revision,
                                        PortfolioActor::user())));
}

TEST_F(Results, ArchivedRecordsTakeNoChanges)
{
    const ProjectResult result = published();
    ProjectResult archived = result;
    archived.archived = true;
    place(archived);
    EXPECT_EQ(refusal(revise(result, u"More"_s)), u"Restore this result before publishing a new version."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::commentResult(*store, result.id, u"Hi"_s, PortfolioActor::user()))),
              u"Restore this project and result before making changes."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::approved, {}, result.revision,
                                              PortfolioActor::user()))),
              u"Restore this project and result before making changes."_s);

    place(result);
    OfficeProject shelved = project;
    shelved.archived = true;
    ASSERT_TRUE(test::awaited(portfolio::saveProject(*store, shelved, PortfolioActor::user())));
    EXPECT_EQ(refusal(revise(result, u"More"_s)), u"Restore this project before adding or revising results."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::commentResult(*store, result.id, u"Hi"_s, PortfolioActor::user()))),
              u"Restore this project and result before making changes."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::commentResult(*store, newID(), u"Hi"_s, PortfolioActor::user()))),
              u"This result no longer exists."_s);
}

TEST_F(Results, ArchivingStartsFromTheStoredResultEvenInAnArchivedProject)
{
    const ProjectResult result = published();
    ASSERT_TRUE(test::awaited(portfolio::setProjectArchived(*store, project.id, true, PortfolioActor::user())));
    clock.advance(5);
    const PortfolioExpected<ProjectResult> archived =
        test::awaited(portfolio::setResultArchived(*store, result.id, true, PortfolioActor::user()));
    ASSERT_TRUE(archived) << archived.error().message().toStdString();
    EXPECT_TRUE(archived->archived);
    EXPECT_EQ(archived->revision, result.revision + 1);
    EXPECT_EQ(archived->updatedAt, clock.date());
    EXPECT_EQ(archived->versions, result.versions);
    EXPECT_EQ(portfolio::result(*store, result.id), *archived);

    const quint64 writes = store->revision();
    const PortfolioExpected<ProjectResult> again = test::awaited(portfolio::setResultArchived(*store, result.id, true, PortfolioActor::user()));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *archived);
    EXPECT_EQ(store->revision(), writes);

    EXPECT_EQ(refusal(test::awaited(portfolio::setResultArchived(*store, result.id, false, PortfolioActor::agent(worker)))),
              u"Ask the Managing Director to manage projects and reviews."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::setResultArchived(*store, newID(), false, PortfolioActor::user()))),
              u"This result no longer exists."_s);
    store->editState([&](OfficeState& state) { state.projects->clear(); });
    EXPECT_EQ(refusal(test::awaited(portfolio::setResultArchived(*store, result.id, false, PortfolioActor::user()))),
              u"This result no longer exists."_s);
}

TEST_F(Results, ReviewsNeedAVersionAndFeedbackWhenChangesAreRequested)
{
    ProjectResult empty;
    empty.projectID = project.id;
    empty.revision = 1;
    place(empty);
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, empty.id, ResultStatus::approved, {}, 1, PortfolioActor::user()))),
              u"Publish a version before reviewing this result."_s);

    const ProjectResult result = published();
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::changesRequested, u"  "_s, 1,
                                              PortfolioActor::user()))),
              u"Review feedback is required."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::draft, QString(8001, u'f'), 1,
                                              PortfolioActor::user()))),
              u"Review feedback exceeds its 8000-character limit or contains invalid text."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::approved, {}, 1, PortfolioActor::agent(worker)))),
              u"Ask the Managing Director to manage projects and reviews."_s);
    const PortfolioExpected<ProjectResult> reviewed = test::awaited(portfolio::reviewResult(
        *store, result.id, ResultStatus::changesRequested, u" Add prices. "_s, 1, PortfolioActor::agent(director)));
    ASSERT_TRUE(reviewed);
    EXPECT_EQ(reviewed->status, ResultStatus::changesRequested);
    EXPECT_EQ(reviewed->revision, 2);
    ASSERT_EQ(reviewed->comments.size(), 1);
    EXPECT_EQ(reviewed->comments[0].text, u"Add prices."_s);
    EXPECT_EQ(reviewed->comments[0].authorAgentID, director);
}

TEST_F(Results, FiveHundredCommentsAreTheLimitForCommentsAndFeedback)
{
    ProjectResult result = published();
    for (int i = 0; i < 499; ++i)
        result.comments.append(ResultComment{newID(), u"c"_s, clock.date(), std::nullopt});
    place(result);
    const PortfolioExpected<ProjectResult> fiveHundredth = test::awaited(portfolio::commentResult(*store, result.id, u"last"_s, PortfolioActor::user()));
    ASSERT_TRUE(fiveHundredth);
    EXPECT_EQ(fiveHundredth->comments.size(), 500);
    EXPECT_EQ(fiveHundredth->revision, result.revision + 1);
    EXPECT_EQ(refusal(test::awaited(portfolio::commentResult(*store, result.id, u"one more"_s, PortfolioActor::user()))), commentsFull);
    EXPECT_EQ(refusal(test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::changesRequested, u"Redo"_s,
                                              fiveHundredth->revision, PortfolioActor::user()))),
              commentsFull);
    EXPECT_TRUE(test::awaited(portfolio::reviewResult(*store, result.id, ResultStatus::approved, {}, fiveHundredth->revision,
                                        PortfolioActor::user())))
        << "a review without feedback adds no comment";
    EXPECT_EQ(refusal(test::awaited(portfolio::commentResult(*store, result.id, u" "_s, PortfolioActor::user()))), u"Comment is required."_s);
}

TEST_F(Results, RemoteOfficesMustMatchTheProjectAndTheSourceTask)
{
    OfficeProject remote = saved([&](OfficeProject& p) {
        p.name = u"Harbour"_s;
        p.remoteOfficeID = gateway;
    });
    const QUuid delegated = taskOf(worker, JobStatus::done, [&](Job& j) { j.targetOfficeID = gateway; });
    const QUuid local = taskOf(worker, JobStatus::done);
    const struct {
        const char* name;
        std::function<void(portfolio::ResultSubmission&)> edit;
        QString refusal;
        std::optional<QUuid> recorded;
    } cases[] = {
        {"a remote project takes its office", [&](auto& s) { s.projectID = remote.id; }, {}, gateway},
        {"a remote project and another office", [&](auto& s) {
             s.projectID = remote.id;
             s.remoteOfficeID = tessik;
         }, u"The result source must match this project's remote office."_s, {}},
        {"a local project naming a connected office", [&](auto& s) { s.remoteOfficeID = gateway; }, {}, gateway},
        {"a local project with a task delegated there", [&](auto& s) {
             s.remoteOfficeID = gateway;
             s.sourceJobID = delegated;
         }, {}, gateway},
        {"a local project with a task delegated elsewhere", [&](auto& s) {
             s.remoteOfficeID = tessik;
             s.sourceJobID = delegated;
         }, u"The result source must match the original task's remote office."_s, {}},
        {"a delegated task without naming its office", [&](auto& s) { s.sourceJobID = delegated; },
         u"The result source must match the original task's remote office."_s, {}},
        {"a local task naming a remote office", [&](auto& s) {
             s.remoteOfficeID = tessik;
             s.sourceJobID = local;
         }, {}, tessik},
        {"an office without a connection", [&](auto& s) { s.remoteOfficeID = annex; }, noRemote, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PortfolioExpected<ProjectResult> stored = save(c.edit);
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(stored) << stored.error().message().toStdString();
            EXPECT_EQ(stored->versions.last().remoteOfficeID, c.recorded);
        } else {
            EXPECT_EQ(refusal(stored), c.refusal);
        }
    }

    // A remote project whose office lost its saved connection takes no new version.
    const ProjectResult result = *save([&](auto& s) { s.projectID = remote.id; });
    store->editState([&](OfficeState& state) { state.office(gateway)->openClaw.reset(); });
    EXPECT_EQ(refusal(save([&](auto& s) {
                  s.projectID = remote.id;
                  s.id = result.id;
                  s.expectedRevision = result.revision;
                  s.body = u"Later"_s;
              })),
              noRemote);
}

TEST_F(Results, TheTwoThousandAndFirstResultOfAnOfficeIsRefused)
{
    const OfficeProject archived = saved([](OfficeProject& p) {
        p.name = u"Old"_s;
        p.archived = true;
    });
    const ProjectResult existing = published();
    const QUuid task = taskOf(worker, JobStatus::done, [](Job& j) { j.text = u"Done."_s; });
    store->editState([&](OfficeState& state) {
        for (int i = 0; i < 1998; ++i) {
            ProjectResult filler;
            filler.projectID = i % 2 ? archived.id : project.id;
            filler.archived = i % 3 == 0;
            state.results->append(filler);
        }
        ProjectResult elsewhere;
        elsewhere.projectID = newID();
        state.results->append(elsewhere);
    });
    EXPECT_TRUE(save()) << "the 2,000th";
    const QString full = u"This office has reached its 2,000-result limit."_s;
    EXPECT_EQ(refusal(save()), full);
    EXPECT_EQ(refusal(test::awaited(portfolio::importProjectResult(*store, project.id, task, std::nullopt, PortfolioActor::user()))), full);
    EXPECT_TRUE(revise(existing, u"Still growing"_s)) << "a new version of a stored result is no new result";
}

class ImportedResults : public Results {
protected:
    QUuid completed(FunctionRef<void(Job&)> edit = {})
    {
        return taskOf(worker, JobStatus::done, [&](Job& j) {
            j.title = u"Compare suppliers"_s;
            j.text = u"  Supplier B is cheapest.  "_s;
            if (edit)
                edit(j);
        });
    }
    PortfolioExpected<ProjectResult> import(const QUuid& task, const PortfolioActor& actor = PortfolioActor::user(),
                                            const std::optional<QString>& title = std::nullopt, const QUuid& into = {})
    {
        return test::awaited(portfolio::importProjectResult(*store, into.isNull() ? project.id : into, task, title, actor));
    }
};

TEST_F(ImportedResults, ACompletedTaskBecomesAResultInReviewByItsAgent)
{
    const QUuid task = completed();
    const PortfolioExpected<ProjectResult> imported = import(task);
    ASSERT_TRUE(imported) << imported.error().message().toStdString();
    EXPECT_EQ(imported->title, u"Compare suppliers"_s);
    EXPECT_EQ(imported->status, ResultStatus::inReview);
    EXPECT_EQ(imported->revision, 1);
    EXPECT_EQ(imported->sourceJobID, task);
    ASSERT_EQ(imported->versions.size(), 1);
    const ResultVersion& version = imported->versions.first();
    EXPECT_EQ(version.body, u"Supplier B is cheapest."_s);
    EXPECT_EQ(version.summary,
              u"Imported from completed task “Compare suppliers”. Original response and authorship retained."_s);
    EXPECT_EQ(version.authorAgentID, worker);
    EXPECT_EQ(version.sourceJobID, task);
    EXPECT_TRUE(version.attachments.isEmpty());

    clock.advance(5);
    const PortfolioExpected<ProjectResult> again = import(task, PortfolioActor::user(), u"Another title"_s);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *imported) << "a task imported before returns its result unchanged";
    EXPECT_EQ(store->state().results->size(), 1);
}

TEST_F(ImportedResults, TitlesAndLongResponsesAreShapedAsStored)
{
    const QString note = u"\n\n[Imported response shortened. Open the original task for the complete text.]"_s;
    const struct {
        const char* name;
        void (*edit)(Job&) = nullptr;
        std::optional<QString> title;
        QString expectedTitle;
        QString expectedBody;
    } cases[] = {
        {"a response of 120,000 characters", [](Job& j) { j.text = QString(120000, u'r'); }, std::nullopt,
         u"Compare suppliers"_s, QString(120000, u'r')},
        {"a response of 120,001 characters", [](Job& j) { j.text = QString(120001, u'r'); }, std::nullopt,
         u"Compare suppliers"_s, QString(119800, u'r') + note},
        {"a long task title is cut", [](Job& j) { j.title = QString(170, u'T'); }, std::nullopt, QString(160, u'T'),
         u"Supplier B is cheapest."_s},
        {"a blank task title", [](Job& j) { j.title = u"  "_s; }, std::nullopt, u"Imported task result"_s,
         u"Supplier B is cheapest."_s},
        {"a given title", {}, u" Prices "_s, u"Prices"_s, u"Supplier B is cheapest."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PortfolioExpected<ProjectResult> imported = import(completed(c.edit), PortfolioActor::user(), c.title);
        ASSERT_TRUE(imported) << imported.error().message().toStdString();
        EXPECT_EQ(imported->title, c.expectedTitle);
        EXPECT_EQ(imported->versions.first().body, c.expectedBody);
    }
}

TEST_F(ImportedResults, OnlySettledTasksOfTheProjectsOfficeAreImported)
{
    const OfficeProject remote = saved([&](OfficeProject& p) {
        p.name = u"Harbour"_s;
        p.remoteOfficeID = gateway;
    });
    const QUuid delegated = completed([&](Job& j) { j.targetOfficeID = gateway; });
    const QString crossing =
        u"Import local tasks into a Local project and remote responses into a project for that same remote office."_s;
    const struct {
        const char* name;
        QUuid task;
        QUuid into;
        QString refusal;
    } cases[] = {
        {"a running task", taskOf(worker, JobStatus::running, [](Job& j) { j.text = u"x"_s; }), {}, notImportable},
        {"a task still waiting for offices", completed([](Job& j) { j.waitingForOffices = true; }), {}, notImportable},
        {"a task with a pending remote recovery", completed([](Job& j) { j.remoteRecoveryPending = true; }), {}, notImportable},
        {"a task of another office", taskOf(annexDirector, JobStatus::done, [](Job& j) { j.text = u"x"_s; }), {}, notImportable},
        {"a task of another project", completed([&](Job& j) { j.projectID = remote.id; }), {}, notImportable},
        {"a task whose desk is gone", completed([](Job& j) { j.deskID = newID(); }), {}, notImportable},
        {"a task that is gone", newID(), {}, notImportable},
        {"a task without a response", completed([](Job& j) { j.text = u" \n"_s; }), {},
         u"This task has no completed text response to import."_s},
        {"a response with a NUL", completed([](Job& j) { j.text = u"a\u0000b"_s; }), {},
         u"This task has no completed text response to import."_s},
        {"a local task into a remote project", completed(), remote.id, crossing},
        {"a delegated task into a local project", delegated, {}, crossing},
        {"a project that does not exist", completed(), newID(), u"Choose an existing project for this result."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(import(c.task, PortfolioActor::user(), std::nullopt, c.into)), c.refusal);
    }
    const PortfolioExpected<ProjectResult> intoRemote = import(delegated, PortfolioActor::user(), std::nullopt, remote.id);
    ASSERT_TRUE(intoRemote) << intoRemote.error().message().toStdString();
    EXPECT_EQ(intoRemote->versions.first().remoteOfficeID, gateway);
}

TEST_F(ImportedResults, OnlyTheOwnerAndARunningDirectorImport)
{
    const QUuid task = completed();
    const QUuid directorRun = taskOf(director, JobStatus::approval);
    const QUuid directorDone = taskOf(director, JobStatus::done);
    EXPECT_EQ(refusal(import(task, PortfolioActor::agent(worker))), u"Ask the Managing Director to manage projects and reviews."_s);
    EXPECT_EQ(refusal(import(task, PortfolioActor::agent(director, directorDone))),
              u"This importing agent run is no longer active."_s);
    OfficeProject shelved = project;
    shelved.archived = true;
    ASSERT_TRUE(test::awaited(portfolio::saveProject(*store, shelved, PortfolioActor::user())));
    EXPECT_EQ(refusal(import(task, PortfolioActor::agent(director, directorRun))),
              u"Restore this project before importing results."_s);
    shelved = *store->state().project(project.id);
    shelved.archived = false;
    ASSERT_TRUE(test::awaited(portfolio::saveProject(*store, shelved, PortfolioActor::user())));
    EXPECT_TRUE(import(task, PortfolioActor::agent(director, directorRun)));
}

TEST_F(Results, AWorkspaceStaysWhileASavedVersionNamesAFileInsideIt)
{
    const QString root = dir.path() + u"/ProjectWorkspaces/job"_s;
    QDir().mkpath(root + u"/docs"_s);
    WorkspaceFacts workspace;
    workspace.path = root;
    // Versions saved before workspace files were copied named them where they lay.
    portfolio::portfolioServices(*store).snapshotWorkspaceAttachments =
        [](const OfficeStore&, const QList<ResultAttachment>& attachments, const QUuid&)
        -> PortfolioExpected<QList<ResultAttachment>> { return attachments; };
    ProjectResult older = published([&](auto& s) { s.attachments = {resultAttachment(root + u"/docs/report.md"_s)}; });
    older = *revise(older, u"Copied"_s); // its first version still names the workspace
    ProjectResult archived = older;
    archived.archived = true;
    place(archived);
    EXPECT_TRUE(portfolio::workspaceHasReferencedResults(store->state(), workspace));

    ProjectResult copied = archived;
    for (ResultVersion& version : copied.versions)
        for (ResultAttachment& file : version.attachments)
            file.location = dir.path() + u"/ResultAssets/abc/report.md"_s;
    copied.versions.last().attachments = {resultAttachment(u"https://example.test"_s + root),
                                          resultAttachment(root + u"-other/report.md"_s)};
    place(copied);
    EXPECT_FALSE(portfolio::workspaceHasReferencedResults(store->state(), workspace));
}

} // namespace
} // namespace lnh
