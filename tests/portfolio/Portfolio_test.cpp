#include "PortfolioFixture.h"

#include "workspaces/Folders.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString aboveOwnOffice = u"Ask the Managing Director to manage projects and reviews."_s;
const QString notAssigned = u"This agent is not assigned to the project."_s;
const QString unavailableAgent = u"This agent is no longer available in a local office."_s;
const QString foreignTask = u"This task does not belong to the acting agent."_s;
const QString otherOffice = u"This project belongs to a different local office."_s;

class Portfolio : public test::PortfolioTest {};

TEST_F(Portfolio, AccessFollowsTheActorsPlaceInTheHomeOffice)
{
    const OfficeProject project = saved([&](OfficeProject& p) { p.ownerAgentID = colleague; });
    const QUuid onProject = taskOf(worker, JobStatus::running, [&](Job& j) { j.projectID = project.id; });
    const QUuid offProject = taskOf(worker);
    const QUuid colleaguesTask = taskOf(colleague);
    const QUuid annexTask = taskOf(annexDirector);
    const struct {
        const char* actor;
        PortfolioActor who;
        QString read;   // with management false
        QString manage; // with management true
    } cases[] = {
        {"the owner", PortfolioActor::user(), u"accepted"_s, u"accepted"_s},
        {"the Managing Director", PortfolioActor::agent(director), u"accepted"_s, u"accepted"_s},
        {"the project's owner agent", PortfolioActor::agent(colleague), u"accepted"_s, aboveOwnOffice},
        {"the owner agent in one of its tasks", PortfolioActor::agent(colleague, colleaguesTask), u"accepted"_s,
         aboveOwnOffice},
        {"an agent in a task of the project", PortfolioActor::agent(worker, onProject), u"accepted"_s, aboveOwnOffice},
        {"the same agent in another task", PortfolioActor::agent(worker, offProject), notAssigned, aboveOwnOffice},
        {"the same agent outside a task", PortfolioActor::agent(worker), notAssigned, aboveOwnOffice},
        {"an agent naming another agent's task", PortfolioActor::agent(worker, colleaguesTask), foreignTask, foreignTask},
        {"an agent naming a task that is gone", PortfolioActor::agent(worker, newID()), foreignTask, foreignTask},
        {"an archived agent", PortfolioActor::agent(retired), unavailableAgent, unavailableAgent},
        {"a desk that is gone", PortfolioActor::agent(newID()), unavailableAgent, unavailableAgent},
        {"the director of another local office", PortfolioActor::agent(annexDirector), otherOffice, otherOffice},
        {"that director in its own task", PortfolioActor::agent(annexDirector, annexTask), otherOffice, otherOffice},
        {"an agent of a remote office", PortfolioActor::agent(gatewayAgent), unavailableAgent, unavailableAgent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actor);
        EXPECT_EQ(refusal(portfolio::authorizePortfolio(*store, project, c.who, false)), c.read);
        EXPECT_EQ(refusal(portfolio::authorizePortfolio(*store, project, c.who, true)), c.manage);
    }
}

TEST_F(Portfolio, AProjectNeedsALocalHomeOfficeEvenForTheOwner)
{
    for (const QUuid& home : {gateway, tessik, newID()}) {
        const OfficeProject project = draft([&](OfficeProject& p) { p.officeID = home; });
        EXPECT_EQ(refusal(portfolio::authorizePortfolio(*store, project, PortfolioActor::user(), false)),
                  u"A project needs an existing local home office."_s);
        EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, project, PortfolioActor::user()))),
                  u"A project needs an existing local home office."_s);
    }
    EXPECT_FALSE(store->state().projects);
}

TEST_F(Portfolio, TextsAreTrimmedAndBoundedInCharacters)
{
    // "é" written as e and a combining accent is one character in two code units.
    const QString accented = u"e\u0301"_s;
    const struct {
        const char* name;
        QString text;
        qsizetype limit;
        bool required;
        QString expected; // the stored text, or the refusal
    } cases[] = {
        {"at the limit", QString(160, u'x'), 160, true, QString(160, u'x')},
        {"one over", QString(161, u'x'), 160, true, u"Project name exceeds its 160-character limit or contains invalid text."_s},
        {"combined characters at the limit", accented.repeated(160), 160, true, accented.repeated(160)},
        {"combined characters one over", accented.repeated(161), 160, true,
         u"Project name exceeds its 160-character limit or contains invalid text."_s},
        {"blanks and line breaks at both ends", u" \n Atlas \t\r\n"_s, 160, true, u"Atlas"_s},
        {"the limit does not count the ends", u"  "_s + QString(160, u'x') + u"\n"_s, 160, true, QString(160, u'x')},
        {"only blanks, required", u"   "_s, 160, true, u"Project name is required."_s},
        {"only blanks, optional", u"   "_s, 160, false, QString()},
        {"a NUL character", u"At\u0000las"_s, 160, false, u"Project name exceeds its 160-character limit or contains invalid text."_s},
        {"a large limit is written without grouping", QString(12001, u'x'), 12000, true,
         u"Project name exceeds its 12000-character limit or contains invalid text."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = portfolio::portfolioText(c.text, u"Project name"_s, c.limit, c.required);
        EXPECT_EQ(text ? *text : text.error().message, c.expected);
    }
}

TEST_F(Portfolio, ANewProjectIsStampedAndStoredAtTheEnd)
{
    const OfficeProject first = saved();
    clock.advance(5);
    const PortfolioExpected<OfficeProject> second = test::awaited(portfolio::saveProject(
        *store,
        draft([&](OfficeProject& p) {
            p.name = u"  Beacon\n"_s;
            p.createdAt = Date{1};
            p.lastMutationJobID = newID();
        }),
        PortfolioActor::user()));
    ASSERT_TRUE(second) << second.error().message().toStdString();
    EXPECT_EQ(second->name, u"Beacon"_s);
    EXPECT_EQ(second->revision, 1);
    EXPECT_EQ(second->createdAt, clock.date());
    EXPECT_EQ(second->updatedAt, clock.date());
    EXPECT_EQ(second->lastMutationJobID, std::nullopt) << "the owner's save clears it";
    EXPECT_EQ(*store->state().projects, (QList<OfficeProject>{first, *second}));
    EXPECT_EQ(portfolio::project(*store, second->id), second);
}

TEST_F(Portfolio, FieldsAreCheckedInTheirOrderAndStoredNormalised)
{
    const QString folderRefusal = u"Use an absolute local folder path. A reference does not change agent access."_s;
    const struct {
        const char* name;
        std::function<void(OfficeProject&)> edit;
        QString refusal; // empty: accepted
        std::function<void(const OfficeProject&)> check;
    } cases[] = {
        {"an empty goal", [](OfficeProject& p) { p.goal = u" "_s; }, u"Project goal is required."_s, {}},
        {"a goal with a NUL", [](OfficeProject& p) { p.goal = u"a\u0000b"_s; },
         u"Project goal exceeds its 12000-character limit or contains invalid text."_s, {}},
        {"a goal of 12,000 characters", [](OfficeProject& p) { p.goal = QString(12000, u'g'); }, {}, {}},
        {"a next step of 4,001 characters", [](OfficeProject& p) { p.nextStep = QString(4001, u'n'); },
         u"Next step exceeds its 4000-character limit or contains invalid text."_s, {}},
        {"an empty next step", [](OfficeProject& p) { p.nextStep = u"  "_s; }, {},
         [](const OfficeProject& p) { EXPECT_EQ(p.nextStep, QString()); }},
        {"an owner from another office", [&](OfficeProject& p) { p.ownerAgentID = annexDirector; },
         u"Choose an agent from this project's home office."_s, {}},
        {"an archived owner newly chosen", [&](OfficeProject& p) { p.ownerAgentID = retired; },
         u"Choose an agent from this project's home office."_s, {}},
        {"an owner that does not exist", [](OfficeProject& p) { p.ownerAgentID = newID(); },
         u"Choose an agent from this project's home office."_s, {}},
        {"linked offices cleaned and sorted",
         [&](OfficeProject& p) { p.linkedOfficeIDs = {office, tessik, gateway, tessik, annex}; }, {},
         [&](const OfficeProject& p) {
             QList<QUuid> expected{tessik, gateway, annex};
             std::ranges::sort(expected, [](const QUuid& a, const QUuid& b) { return json::uuidText(a) < json::uuidText(b); });
             EXPECT_EQ(p.linkedOfficeIDs, expected);
         }},
        {"a linked office that does not exist", [](OfficeProject& p) { p.linkedOfficeIDs = {newID()}; },
         u"Choose existing offices for this project."_s, {}},
        {"a folder in standard form", [](OfficeProject& p) { p.folder = u" /Users/me/work/../docs/ "_s; }, {},
         [](const OfficeProject& p) { EXPECT_EQ(p.folder, u"/Users/me/docs"_s); }},
        {"a folder of blanks clears it", [](OfficeProject& p) { p.folder = u"   "_s; }, {},
         [](const OfficeProject& p) { EXPECT_EQ(p.folder, std::nullopt); }},
        {"a relative folder", [](OfficeProject& p) { p.folder = u"docs/plan"_s; }, folderRefusal, {}},
        {"a folder with a control character", [](OfficeProject& p) { p.folder = u"/work/\u0007bell"_s; }, folderRefusal, {}},
        {"a folder of 4,097 bytes", [](OfficeProject& p) { p.folder = u"/"_s + QString(4096, u'f'); }, folderRefusal, {}},
        {"a folder of 4,096 bytes", [](OfficeProject& p) { p.folder = u"/"_s + QString(4095, u'f'); }, {}, {}},
        {"a remote office without its connection",
         [&](OfficeProject& p) { p.remoteOfficeID = annex; },
         u"Choose an existing OpenClaw or Tessik office with a saved connection."_s, {}},
        {"a remote project with a folder",
         [&](OfficeProject& p) {
             p.remoteOfficeID = gateway;
             p.folder = u"/work"_s;
         },
         u"Remote projects cannot have a local folder. Manage their files through the connected office."_s, {}},
        {"a Tessik project", [&](OfficeProject& p) { p.remoteOfficeID = tessik; }, {}, {}},
        {"a due date that is not finite", [](OfficeProject& p) { p.dueDate = Date{std::numeric_limits<double>::infinity()}; },
         u"Choose a valid due date."_s, {}},
        {"a due date that is not a number", [](OfficeProject& p) { p.dueDate = Date{std::nan("")}; },
         u"Choose a valid due date."_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PortfolioExpected<OfficeProject> stored = test::awaited(portfolio::saveProject(*store, draft(c.edit), PortfolioActor::user()));
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(stored) << stored.error().message().toStdString();
            if (c.check)
                c.check(*stored);
        } else {
            EXPECT_EQ(refusal(stored), c.refusal);
        }
    }
}

TEST_F(Portfolio, FiftyLinkedOfficesAreAcceptedAndFiftyOneAreNot)
{
    QList<QUuid> linked;
    store->editState([&](OfficeState& state) {
        for (int i = 0; i < 51; ++i)
            linked.append(addOffice(state, Office::localDriver));
    });
    EXPECT_TRUE(test::awaited(portfolio::saveProject(*store, draft([&](OfficeProject& p) { p.linkedOfficeIDs = linked.mid(0, 50); }),
                                       PortfolioActor::user())));
    // The home office does not count among them.
    EXPECT_TRUE(test::awaited(portfolio::saveProject(
        *store, draft([&](OfficeProject& p) { p.linkedOfficeIDs = linked.mid(0, 50) << office; }), PortfolioActor::user())));
    EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, draft([&](OfficeProject& p) { p.linkedOfficeIDs = linked; }),
                                             PortfolioActor::user()))),
              u"Choose existing offices for this project."_s);
}

TEST_F(Portfolio, TheTwoHundredAndFiftyFirstProjectOfAnOfficeIsRefused)
{
    store->editState([&](OfficeState& state) {
        state.projects = QList<OfficeProject>{};
        for (int i = 0; i < 249; ++i) {
            OfficeProject project = draft();
            project.archived = i % 2 == 0; // archived projects count too
            state.projects->append(project);
        }
        OfficeProject elsewhere = draft();
        elsewhere.officeID = annex;
        state.projects->append(elsewhere);
    });
    EXPECT_TRUE(test::awaited(portfolio::saveProject(*store, draft(), PortfolioActor::user()))) << "the 250th";
    EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, draft(), PortfolioActor::user()))),
              u"This office has reached its 250-project limit."_s);
    EXPECT_TRUE(test::awaited(portfolio::saveProject(*store, draft([&](OfficeProject& p) { p.officeID = annex; }), PortfolioActor::user())))
        << "another office's projects do not count";
}

TEST_F(Portfolio, RevisionsSeparateConcurrentEditors)
{
    const OfficeProject stored = saved();
    OfficeProject mine = stored;
    mine.name = u"Mine"_s;
    OfficeProject theirs = stored;
    theirs.name = u"Theirs"_s;
    clock.advance(10);
    const PortfolioExpected<OfficeProject> first = test::awaited(portfolio::saveProject(*store, mine, PortfolioActor::user()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->revision, 2);
    EXPECT_EQ(first->createdAt, stored.createdAt);
    EXPECT_EQ(first->updatedAt, clock.date());
    EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, theirs, PortfolioActor::user()))),
              u"This project changed. Reload it before saving your changes."_s);
    EXPECT_EQ(store->state().project(stored.id)->name, u"Mine"_s);

    const struct {
        const char* name;
        std::function<void(OfficeProject&)> edit;
        QString byOwner;
        QString byDirector;
    } cases[] = {
        {"a new project with a revision",
         [](OfficeProject& p) {
             p.id = newID();
             p.revision = 3;
         },
         u"This project no longer exists. Reload Projects."_s, u"This project no longer exists. Reload Projects."_s},
        // The owner may act in any local office, so the move itself is refused; the director
        // already fails the access check of the office it would move to.
        {"a move to another office", [&](OfficeProject& p) { p.officeID = annex; },
         u"A project cannot change its home office."_s, otherOffice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeProject changed = *first;
        c.edit(changed);
        EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, changed, PortfolioActor::user()))), c.byOwner);
        EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, changed, PortfolioActor::agent(director)))), c.byDirector);
    }
}

TEST_F(Portfolio, AnAgentsSaveRecordsItsTaskAndOnlyTheDirectorMaySave)
{
    const QUuid task = taskOf(director);
    const PortfolioExpected<OfficeProject> created =
        test::awaited(portfolio::saveProject(*store, draft(), PortfolioActor::agent(director, task)));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->lastMutationJobID, task);
    OfficeProject next = *created;
    next.archived = true; // archiving is a save
    const PortfolioExpected<OfficeProject> archived = test::awaited(portfolio::saveProject(*store, next, PortfolioActor::agent(director)));
    ASSERT_TRUE(archived);
    EXPECT_TRUE(archived->archived);
    EXPECT_EQ(archived->lastMutationJobID, std::nullopt) << "the director acted outside a task";

    OfficeProject owned = *archived;
    owned.ownerAgentID = worker;
    owned = *test::awaited(portfolio::saveProject(*store, owned, PortfolioActor::user()));
    EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, owned, PortfolioActor::agent(worker)))), aboveOwnOffice);
    EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, owned, PortfolioActor::agent(annexDirector)))), otherOffice);
}

TEST_F(Portfolio, AnArchivedOwnerStaysButCannotBeNewlyChosen)
{
    const OfficeProject project = saved([&](OfficeProject& p) { p.ownerAgentID = colleague; });
    store->editState([&](OfficeState& state) { state.desk(colleague)->archived = true; });
    OfficeProject renamed = project;
    renamed.name = u"Atlas II"_s;
    EXPECT_TRUE(test::awaited(portfolio::saveProject(*store, renamed, PortfolioActor::user())));
}

TEST_F(Portfolio, TheRemoteSourceIsFixedOnceResultsExist)
{
    OfficeProject project = saved();
    project.remoteOfficeID = gateway;
    project = *test::awaited(portfolio::saveProject(*store, project, PortfolioActor::user()));
    ProjectResult result;
    result.projectID = project.id;
    store->editState([&](OfficeState& state) { state.results = QList<ProjectResult>{result}; });
    for (const std::optional<QUuid>& source : {std::optional<QUuid>(), std::optional(tessik)}) {
        OfficeProject moved = project;
        moved.remoteOfficeID = source;
        EXPECT_EQ(refusal(test::awaited(portfolio::saveProject(*store, moved, PortfolioActor::user()))),
                  u"A project's source is fixed once results exist. Create a separate project for the other source."_s);
    }
    project.name = u"Same source"_s;
    EXPECT_TRUE(test::awaited(portfolio::saveProject(*store, project, PortfolioActor::user())));
}

TEST_F(Portfolio, AFailedWriteLeavesTheDocumentAndPassesTheStoresFailureOn)
{
    const OfficeState before = store->state();
    breakTheStateFile();
    const PortfolioExpected<OfficeProject> stored = test::awaited(portfolio::saveProject(*store, draft(), PortfolioActor::user()));
    ASSERT_FALSE(stored);
    ASSERT_TRUE(stored.error().writeFailure());
    EXPECT_EQ(stored.error().writeFailure()->kind(), RunFailure::Kind::execution);
    EXPECT_EQ(store->state(), before);
}

TEST_F(Portfolio, ArchivingStartsFromTheStoredProjectAndLeavesOneAlreadySoUnwritten)
{
    const OfficeProject stored = saved();
    clock.advance(5);
    const PortfolioExpected<OfficeProject> archived =
        test::awaited(portfolio::setProjectArchived(*store, stored.id, true, PortfolioActor::user()));
    ASSERT_TRUE(archived) << archived.error().message().toStdString();
    EXPECT_TRUE(archived->archived);
    EXPECT_EQ(archived->revision, 2);
    EXPECT_EQ(archived->name, stored.name);
    EXPECT_EQ(portfolio::project(*store, stored.id), *archived);

    // Already archived: nothing is written, the stored project is answered.
    const quint64 writes = store->revision();
    const PortfolioExpected<OfficeProject> again = test::awaited(portfolio::setProjectArchived(*store, stored.id, true, PortfolioActor::user()));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *archived);
    EXPECT_EQ(store->revision(), writes);

    EXPECT_EQ(refusal(test::awaited(portfolio::setProjectArchived(*store, newID(), true, PortfolioActor::user()))),
              u"This project no longer exists."_s);
    EXPECT_EQ(refusal(test::awaited(portfolio::setProjectArchived(*store, stored.id, false, PortfolioActor::agent(worker)))), aboveOwnOffice);
    const PortfolioExpected<OfficeProject> restored =
        test::awaited(portfolio::setProjectArchived(*store, stored.id, false, PortfolioActor::agent(director)));
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->archived);
    EXPECT_EQ(restored->revision, 3);
}

TEST_F(Portfolio, ResultsOfAProjectAreNewestFirstKeepingDocumentOrderOnTies)
{
    const QUuid atlas = newID();
    const auto result = [&](const QUuid& projectID, double updated, const QString& title) {
        ProjectResult stored;
        stored.projectID = projectID;
        stored.title = title;
        stored.updatedAt = Date{updated};
        return stored;
    };
    store->editState([&](OfficeState& state) {
        state.results = QList<ProjectResult>{result(atlas, 10, u"a"_s), result(newID(), 30, u"other"_s),
                                             result(atlas, 20, u"b"_s), result(atlas, 10, u"c"_s)};
    });
    const auto titles = [](const QList<ProjectResult>& results) {
        QStringList shown;
        for (const ProjectResult& one : results)
            shown << one.title;
        return shown;
    };
    EXPECT_EQ(titles(portfolio::projectResults(*store, atlas)), (QStringList{u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_EQ(titles(portfolio::projectResults(*store, std::nullopt)), (QStringList{u"other"_s, u"b"_s, u"a"_s, u"c"_s}));
}

class LibraryFolders : public test::PortfolioTest {
protected:
    QString folder(const QString& name)
    {
        const QString path = dir.path() + u"/library/"_s + name;
        QDir().mkpath(path);
        return path;
    }
    QList<QString> stored() const
    {
        return store->state().office(office)->projectLibraryFolders.value_or(QList<QString>{u"unset"_s});
    }
};

TEST_F(LibraryFolders, FoldersAreResolvedKeptOnceAndStoredInTheirOrder)
{
    const QString real = folder(u"real"_s);
    const QString other = folder(u"other"_s);
    ASSERT_TRUE(QFile::link(real, dir.path() + u"/library/alias"_s));
    const auto saved = test::awaited(portfolio::setProjectLibraryFolders(
        *store, office, {other, dir.path() + u"/library/alias"_s, real + u"/../real"_s}));
    ASSERT_TRUE(saved) << saved.error().message().toStdString();
    EXPECT_EQ(stored(), (QList<QString>{workspaces::canonicalPath(other), workspaces::canonicalPath(real)}));

    EXPECT_TRUE(test::awaited(portfolio::setProjectLibraryFolders(*store, office, {})));
    EXPECT_EQ(stored(), QList<QString>{}) << "an empty list is stored, not removed";
}

TEST_F(LibraryFolders, RefusalsLeaveTheSavedFoldersAlone)
{
    const QString kept = folder(u"kept"_s);
    ASSERT_TRUE(test::awaited(portfolio::setProjectLibraryFolders(*store, office, {kept})));
    QFile file(dir.path() + u"/notes.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QList<QString> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(folder(u"f%1"_s.arg(i)));
    const QString tooMany = u"Choose up to 30 local project-library folders."_s;
    const struct {
        const char* name;
        QUuid officeID;
        QList<QString> folders;
        QString refusal;
    } cases[] = {
        {"thirty-one folders, before any is examined", office, QList<QString>(thirty) << u"relative"_s, tooMany},
        {"a remote office", gateway, {kept}, tooMany},
        {"an office that does not exist", newID(), {kept}, tooMany},
        {"a relative path", office, {u"docs/plan"_s}, u"Choose an absolute local folder path."_s},
        {"a path with blanks around it", office, {u" "_s + kept}, u"Choose an absolute local folder path."_s},
        {"a control character", office, {kept + u"\u200B"_s}, u"Choose an absolute local folder path."_s},
        {"4,097 bytes", office, {u"/"_s + QString(4096, u'x')}, u"Choose an absolute local folder path."_s},
        {"a file", office, {file.fileName()}, u"A selected library folder is unavailable: notes.txt"_s},
        {"a missing folder", office, {dir.path() + u"/gone"_s}, u"A selected library folder is unavailable: gone"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(test::awaited(portfolio::setProjectLibraryFolders(*store, c.officeID, c.folders))), c.refusal);
        EXPECT_EQ(stored(), QList<QString>{workspaces::canonicalPath(kept)});
    }
    EXPECT_TRUE(test::awaited(portfolio::setProjectLibraryFolders(*store, office, thirty))) << "thirty are accepted";
    EXPECT_EQ(stored().size(), 30);
}

} // namespace
} // namespace lnh
