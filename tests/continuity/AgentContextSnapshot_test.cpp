#include "continuity/AgentContextSnapshot.h"

#include "model/Json.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::test {
namespace {

// One local office with a folder, its agent on a Claude account, a second agent and a second
// office; folders live in a temporary directory so that links resolve.
class AgentContextSnapshotTest : public ::testing::Test {
protected:
    AgentContextSnapshotTest()
    {
        root = QFileInfo(dir.path()).canonicalFilePath();
        for (const QString& name : {u"office"_s, u"project"_s, u"run"_s, u"other"_s})
            QDir().mkpath(root + u'/' + name);

        Office local;
        local.name = u"Harbour"_s;
        local.driver = Office::localDriver;
        local.folder = root + u"/office"_s;
        Office elsewhere;
        elsewhere.name = u"Annex"_s;
        elsewhere.driver = Office::localDriver;
        elsewhere.folder = root + u"/other"_s;
        office = local.id;
        otherOffice = elsewhere.id;
        state.offices = {local, elsewhere};

        desk.officeID = office;
        desk.name = u"Dana"_s;
        desk.provider = u"claude-work"_s;
        colleague.officeID = office;
        colleague.name = u"Rui"_s;
        colleague.provider = desk.provider;
        state.desks = {desk, colleague};
    }

    QUuid addProject(const QUuid& officeID, const std::optional<QString>& folder, const QUuid& id = newID())
    {
        OfficeProject project;
        project.id = id;
        project.officeID = officeID;
        project.name = u"Atlas"_s;
        project.folder = folder;
        QList<OfficeProject> projects = state.projects.value_or(QList<OfficeProject>{});
        projects.append(project);
        state.projects = projects;
        return id;
    }

    // A job of the agent, created `minute` minutes after the base date.
    Job job(int minute, const std::optional<QString>& executionPath = std::nullopt,
            const std::optional<QUuid>& projectID = std::nullopt)
    {
        Job made;
        made.deskID = desk.id;
        made.officeID = office;
        made.title = u"Task %1"_s.arg(minute);
        made.created = base.addingSeconds(60 * minute);
        made.executionPath = executionPath;
        made.projectID = projectID;
        return made;
    }

    // A note of the agent's scope in `folder` (stored as given), created `minute` minutes after the base date.
    ConversationHandoff note(const QString& body, int minute, const QString& folder,
                             std::optional<bool> completion = false,
                             const std::optional<QUuid>& projectID = std::nullopt)
    {
        ConversationHandoff made;
        made.officeID = office;
        made.agentID = desk.id;
        made.projectID = projectID;
        made.workspacePath = folder;
        made.provider = desk.provider;
        made.sourceSessionID = u"session-1"_s;
        made.body = body;
        made.created = base.addingSeconds(60 * minute);
        made.isTaskCompletionNote = completion;
        return made;
    }

    void keep(const QList<ConversationHandoff>& notes) { state.conversationHandoffs = notes; }

    AgentContextSnapshot build(const std::optional<Job>& given = std::nullopt,
                               const std::optional<QUuid>& projectID = std::nullopt) const
    {
        return AgentContextSnapshot::build(state, desk, given, projectID);
    }

    // The notes by their bodies, the jobs by their titles, in listed order.
    static QStringList bodies(const QList<ConversationHandoff>& notes) { return texts(notes, &ConversationHandoff::body); }
    static QStringList titles(const QList<Job>& jobs) { return texts(jobs, &Job::title); }

    template <class Record>
    static QStringList texts(const QList<Record>& records, QString Record::*field)
    {
        QStringList found;
        for (const Record& each : records)
            found << each.*field;
        return found;
    }

    QTemporaryDir dir;
    QString root;
    OfficeState state;
    QUuid office;
    QUuid otherOffice;
    Desk desk;
    Desk colleague;
    const Date base{787000000};
};

TEST_F(AgentContextSnapshotTest, ATaskOfAnotherAgentOrOfficeShowsNothingButTheIssue)
{
    keep({note(u"kept"_s, 1, root + u"/office"_s)});
    Job ownJob = job(1);
    state.jobs = {ownJob};

    Job ofColleague = job(2);
    ofColleague.deskID = colleague.id;
    Job ofOtherOffice = job(3);
    ofOtherOffice.officeID = otherOffice;
    Desk officeGone = desk;
    officeGone.officeID = newID();

    AgentContextSnapshot foreign;
    foreign.issue = AgentContextSnapshot::foreignTaskIssue;
    const struct {
        const char* name;
        Desk desk;
        std::optional<Job> job;
    } cases[] = {
        {"a job of another agent of the office", desk, ofColleague},
        {"a job of another office", desk, ofOtherOffice},
        {"a desk whose office is gone, without a job", officeGone, std::nullopt},
        {"a desk whose office is gone, with its job", officeGone, ownJob},
    };
    for (const auto& each : cases)
        EXPECT_EQ(AgentContextSnapshot::build(state, each.desk, each.job, std::nullopt), foreign) << each.name;
}

TEST_F(AgentContextSnapshotTest, TheScopeFolderIsTheJobsThenTheProjectsInTheOfficeThenTheOffices)
{
    const QUuid project = addProject(office, root + u"/project"_s);
    const QUuid withoutFolder = addProject(office, std::nullopt);
    // Another office's project under the same id as the agent's project never lends its folder.
    const QUuid shared = newID();
    addProject(otherOffice, root + u"/other"_s, shared);

    const struct {
        const char* name;
        std::optional<Job> job;
        std::optional<QUuid> projectID;
        QString folder;
    } cases[] = {
        {"the job's own folder", job(1, root + u"/run/../run"_s, project), std::nullopt, root + u"/run"_s},
        {"the project of a job without a folder", job(1, std::nullopt, project), std::nullopt, root + u"/project"_s},
        {"the job's project before the chosen one", job(1, std::nullopt, project), withoutFolder, root + u"/project"_s},
        {"the chosen project without a job", std::nullopt, project, root + u"/project"_s},
        {"the chosen project for a job without one", job(1), project, root + u"/project"_s},
        {"a project without a folder", std::nullopt, withoutFolder, root + u"/office"_s},
        {"another office's project of the same id", std::nullopt, shared, root + u"/office"_s},
        {"no project", std::nullopt, std::nullopt, root + u"/office"_s},
    };
    for (const auto& each : cases) {
        const AgentContextSnapshot snapshot = build(each.job, each.projectID);
        EXPECT_EQ(snapshot.folder, std::optional<QString>(each.folder)) << each.name;
        EXPECT_EQ(snapshot.issue, std::nullopt) << each.name;
    }
}

TEST_F(AgentContextSnapshotTest, NotesOfTheScopeAreSplitByKindNewestFirst)
{
    const QString folder = root + u"/office"_s;
    const QUuid project = addProject(office, std::nullopt);
    ConversationHandoff otherAccount = note(u"other account"_s, 9, folder);
    otherAccount.provider = u"codex-work"_s;
    ConversationHandoff otherAgent = note(u"other agent"_s, 9, folder);
    otherAgent.agentID = colleague.id;
    ConversationHandoff otherOfficeNote = note(u"other office"_s, 9, folder);
    otherOfficeNote.officeID = otherOffice;
    // Notes stored before the kind was recorded are listed as checkpoints, whatever links them.
    ConversationHandoff endOfTask = note(u"old completion"_s, 4, folder, std::nullopt);
    ConversationHandoff checkpointed = note(u"old checkpoint"_s, 3, folder, std::nullopt);
    Job completed = job(4);
    completed.contextHandoffID = endOfTask.id;
    Job prepared = job(3);
    prepared.contextHandoffID = checkpointed.id;
    prepared.contextPreparationUsage = RunTokenUsage{};
    state.jobs = {completed, prepared};

    keep({note(u"first of minute 5"_s, 5, folder), note(u"done"_s, 6, folder, true), otherAccount, otherAgent,
          otherOfficeNote, note(u"other folder"_s, 9, root + u"/run"_s), note(u"with a project"_s, 9, folder, false, project),
          note(u"unflagged"_s, 2, folder, std::nullopt), endOfTask, checkpointed, note(u"second of minute 5"_s, 5, folder),
          note(u"earlier done"_s, 1, folder, true)});

    const AgentContextSnapshot snapshot = build();
    EXPECT_EQ(bodies(snapshot.checkpoints), (QStringList{u"first of minute 5"_s, u"second of minute 5"_s,
                                                         u"old completion"_s, u"old checkpoint"_s, u"unflagged"_s}));
    EXPECT_EQ(bodies(snapshot.completionNotes), (QStringList{u"done"_s, u"earlier done"_s}));
    EXPECT_EQ(bodies(build(std::nullopt, project).checkpoints), QStringList{u"with a project"_s});
}

TEST_F(AgentContextSnapshotTest, TheLinkedNoteIsTakenOnlyFromTheScope)
{
    const QString folder = root + u"/run"_s;
    const ConversationHandoff linked = note(u"linked"_s, 1, folder);
    const ConversationHandoff later = note(u"later"_s, 2, folder);
    ConversationHandoff otherAccount = note(u"other account"_s, 3, folder);
    otherAccount.provider = u"codex-work"_s;
    const ConversationHandoff otherFolder = note(u"other folder"_s, 3, root + u"/office"_s);
    keep({linked, later, otherAccount, otherFolder});

    Job given = job(1, folder);
    given.contextHandoffID = linked.id;
    AgentContextSnapshot snapshot = build(given);
    EXPECT_EQ(snapshot.linkedHandoff, linked);
    EXPECT_EQ(snapshot.issue, std::nullopt);

    for (const ConversationHandoff& outside : {otherAccount, otherFolder, note(u"never stored"_s, 1, folder)}) {
        given.contextHandoffID = outside.id;
        snapshot = build(given);
        EXPECT_EQ(snapshot.linkedHandoff, std::nullopt) << outside.body.toStdString();
        EXPECT_EQ(snapshot.issue, std::optional<QString>(AgentContextSnapshot::missingLinkIssue)) << outside.body.toStdString();
        EXPECT_EQ(bodies(snapshot.checkpoints), (QStringList{u"later"_s, u"linked"_s})) << "nothing put in its place";
    }
}

TEST_F(AgentContextSnapshotTest, WithoutAFolderNoNoteMatchesAndOnlyUnplacedJobsAreListed)
{
    for (Office& each : state.offices)
        each.folder.reset();
    const QUuid project = addProject(office, std::nullopt);
    // Not even a note stored under the working directory, where an empty path would lead, matches.
    keep({note(u"current directory"_s, 1, QDir::currentPath()), note(u"office"_s, 1, root + u"/office"_s)});
    state.jobs = {job(1), job(2, root + u"/run"_s), job(3, std::nullopt, project)};

    const AgentContextSnapshot snapshot = build(job(4));
    EXPECT_EQ(snapshot.folder, std::nullopt);
    EXPECT_TRUE(snapshot.checkpoints.isEmpty());
    EXPECT_TRUE(snapshot.completionNotes.isEmpty());
    EXPECT_EQ(titles(snapshot.conversations), QStringList{u"Task 1"_s});
    EXPECT_EQ(snapshot.issue, std::optional<QString>(AgentContextSnapshot::missingFolderIssue));
}

TEST_F(AgentContextSnapshotTest, ConversationsAreTheAgentsJobsOfTheScopeNewestFirst)
{
    const QString folder = root + u"/run"_s;
    const QString link = root + u"/run-link"_s;
    ASSERT_TRUE(QFile::link(folder, link));
    const QUuid project = addProject(office, folder);

    Job delegated = job(9, folder, project);
    delegated.targetOfficeID = otherOffice;
    Job ofColleague = job(9, folder, project);
    ofColleague.deskID = colleague.id;
    Job finished = job(2, link, project);
    finished.status = JobStatus::done;
    Job failed = job(5, folder + u"/"_s, project);
    failed.status = JobStatus::failed;
    state.jobs = {job(5, folder, project), delegated,        ofColleague,   finished,
                  job(9, root + u"/office"_s, project),       job(9, folder), job(9, std::nullopt, project),
                  failed};

    EXPECT_EQ(titles(build(std::nullopt, project).conversations), (QStringList{u"Task 5"_s, u"Task 5"_s, u"Task 2"_s}));
    EXPECT_EQ(build(std::nullopt, project).conversations[1].status, JobStatus::failed) << "equal dates keep stored order";

    // Without a project, jobs in the office folder and jobs without a folder belong to the scope.
    state.jobs << job(7, root + u"/office"_s) << job(8);
    EXPECT_EQ(titles(build().conversations), (QStringList{u"Task 8"_s, u"Task 7"_s}));
}

TEST_F(AgentContextSnapshotTest, AFolderReachedThroughALinkListsTheNotesOfItsTarget)
{
    const QString folder = root + u"/run"_s;
    const QString link = root + u"/run-link"_s;
    ASSERT_TRUE(QFile::link(folder, link));
    const ConversationHandoff stored = note(u"stored under the target"_s, 1, folder);
    keep({stored, note(u"stored under the link"_s, 2, link)});

    Job given = job(1, link);
    given.contextHandoffID = stored.id;
    const AgentContextSnapshot snapshot = build(given);
    EXPECT_EQ(snapshot.folder, std::optional<QString>(folder));
    EXPECT_EQ(bodies(snapshot.checkpoints), QStringList{u"stored under the target"_s});
    EXPECT_EQ(snapshot.linkedHandoff, stored);
}

} // namespace
} // namespace lnh::test
