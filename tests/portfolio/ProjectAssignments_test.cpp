#include "PortfolioFixture.h"
#include "base/FunctionRef.h"

#include "portfolio/ProjectAssignments.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString assignmentRefused =
    u"Choose an active project and provide a title and assignment. The office needs an available Managing Director."_s;
const QString revisionRefused =
    u"Provide revision instructions for an active result. The office needs an available Managing Director."_s;
const QString staleRevisionRequest = u"This result changed. Review its latest version before requesting changes."_s;
const QString commentLimitReached = u"This result has reached its comment limit."_s;

const QString localNote =
    u"This is a local project. Remote office contributions remain explicitly labelled with their own source."_s;
const QString openClawNote =
    u"This project belongs to the stated OpenClaw office. Ask its lead through ordinary office routing and the existing "
    "connection for work or current evidence; do not treat a local checkout or cached report as live remote state."_s;
const QString tessikNote =
    u"This project belongs to the stated Tessik office. Use lnh_tessik to check its connection and coordinate approved "
    "work or current evidence. Tessik keeps its own agents, permissions and project files. Do not treat a local "
    "checkout or cached report as live remote state."_s;

// "é" as e and a combining accent: one character in two code units and three UTF-8 bytes.
const QString combined = u"e\u0301"_s;

class ProjectAssignments : public test::PortfolioTest {
protected:
    ProjectAssignments()
    {
        store->editState([&](OfficeState& state) {
            state.office(office)->name = u"Harbor HQ"_s;
            state.office(annex)->name = u"Annex"_s;
            state.office(gateway)->name = u"Gateway"_s;
            state.office(tessik)->name = u"Tessik hub"_s;
            // The first setup is done: project work may be handed out.
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = u"Harbor"_s;
            state.preferences = preferences;
            state.onboardingRequired.reset();
        });
        store->hooks.schedule = [this] { ++schedulingPasses; };
    }

    QString contextOf(const QUuid& projectID, FunctionRef<void(Job&)> edit = {}) const
    {
        Job job;
        job.deskID = worker;
        job.officeID = office;
        job.projectID = projectID;
        if (edit)
            edit(job);
        return portfolio::projectContext(*store, job);
    }

    int schedulingPasses = 0;
};

TEST_F(ProjectAssignments, ARevisionTasksBlockNamesEverythingAndEndsWithTheRevisionLine)
{
    const QUuid project = test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.goal = u"Ship the atlas"_s;
        p.status = ProjectStatus::active;
        p.priority = ProjectPriority::high;
        p.ownerAgentID = colleague;
        // Listed in the document's order, each once; an id of no office is skipped.
        p.linkedOfficeIDs = {gateway, newID(), annex, gateway};
        p.nextStep = u"Draw the coast"_s;
        p.folder = u"/srv/atlas"_s;
    });
    const QUuid result = newID();
    const QString expected =
        u"\n\nSaved project context (use lnh_projects/get for current details):\n"
        "Project: Atlas · ID: %1\n"
        "Project location: Local · Harbor HQ\n"
        "This is a local project. Remote office contributions remain explicitly labelled with their own source.\n"
        "Goal: Ship the atlas\n"
        "Status: Active · Priority: High\n"
        "Owner: Casey · Linked offices: Annex (%2), Gateway (%3)\n"
        "Next step: Draw the coast\n"
        "Reference folder: /srv/atlas\n"
        "A reference folder or linked office does not grant new access. Keep the existing run permissions and working "
        "directory. Coordinate remote work through its existing office lead.\n"
        "Keep project metadata accurate. Publish meaningful deliverables with lnh_results/save, including a summary, "
        "content and any accessible file/link references. Results remain in review until reviewed independently.\n"
        "This is a revision of result %4. Update that result using its latest revision instead of creating a "
        "duplicate."_s.arg(json::uuidText(project), json::uuidText(annex), json::uuidText(gateway),
                           json::uuidText(result));
    EXPECT_EQ(contextOf(project, [&](Job& j) { j.resultID = result; }), expected);

    // Without a result the block ends with the line feed of the publishing rule.
    const QString plain = contextOf(project);
    EXPECT_EQ(plain, expected.first(expected.indexOf(u"This is a revision"_s)));
    EXPECT_TRUE(plain.endsWith(u"independently.\n"_s));
}

TEST_F(ProjectAssignments, TheBlockFollowsTheProjectsSourceOwnerStateAndFolder)
{
    const QUuid goneOffice = newID();
    const struct {
        const char* name;
        std::function<void(OfficeProject&)> edit;
        QString location;
        QString note;
        QString status;
        QString owner;
        QString folder;
    } cases[] = {
        {"a local project", {}, u"Local · Harbor HQ"_s, localNote, u"Planned · Priority: Normal"_s,
         u"Unassigned · Linked offices: None"_s, u"None"_s},
        {"an OpenClaw project", [&](OfficeProject& p) { p.remoteOfficeID = gateway; },
         u"OpenClaw · Gateway · office ID "_s + json::uuidText(gateway), openClawNote, u"Planned · Priority: Normal"_s,
         u"Unassigned · Linked offices: None"_s, u"None"_s},
        {"a Tessik project", [&](OfficeProject& p) { p.remoteOfficeID = tessik; },
         u"Tessik · Tessik hub · office ID "_s + json::uuidText(tessik), tessikNote, u"Planned · Priority: Normal"_s,
         u"Unassigned · Linked offices: None"_s, u"None"_s},
        {"a remote office that was deleted", [&](OfficeProject& p) { p.remoteOfficeID = goneOffice; },
         u"Remote office unavailable"_s, openClawNote, u"Planned · Priority: Normal"_s,
         u"Unassigned · Linked offices: None"_s, u"None"_s},
        {"an archived, blocked, urgent project", [](OfficeProject& p) {
             p.archived = true;
             p.status = ProjectStatus::blocked;
             p.priority = ProjectPriority::urgent;
         },
         u"Local · Harbor HQ"_s, localNote, u"Blocked · Archived · Priority: Urgent"_s,
         u"Unassigned · Linked offices: None"_s, u"None"_s},
        {"a completed low project", [](OfficeProject& p) {
             p.status = ProjectStatus::completed;
             p.priority = ProjectPriority::low;
         },
         u"Local · Harbor HQ"_s, localNote, u"Completed · Priority: Low"_s, u"Unassigned · Linked offices: None"_s,
         u"None"_s},
        {"an owner whose desk is gone and offices that are gone",
         [&](OfficeProject& p) {
             p.ownerAgentID = newID();
             p.linkedOfficeIDs = {goneOffice, newID()};
         },
         u"Local · Harbor HQ"_s, localNote, u"Planned · Priority: Normal"_s, u"Unassigned · Linked offices: None"_s,
         u"None"_s},
        {"a stored folder written as stored", [](OfficeProject& p) { p.folder = u"/srv/a b/ümlaut"_s; },
         u"Local · Harbor HQ"_s, localNote, u"Planned · Priority: Normal"_s, u"Unassigned · Linked offices: None"_s,
         u"/srv/a b/ümlaut"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = contextOf(test::addProjectTo(*store, office, c.edit)).split(u'\n');
        ASSERT_EQ(lines.size(), 14);
        EXPECT_EQ(lines[4], u"Project location: "_s + c.location);
        EXPECT_EQ(lines[5], c.note);
        EXPECT_EQ(lines[7], u"Status: "_s + c.status);
        EXPECT_EQ(lines[8], u"Owner: "_s + c.owner);
        EXPECT_EQ(lines[10], u"Reference folder: "_s + c.folder);
        EXPECT_EQ(lines[13], QString());
    }
}

TEST_F(ProjectAssignments, ALocalProjectWhoseHomeOfficeIsGoneIsOnThisComputer)
{
    const QUuid lost = newID();
    const QUuid project = test::addProjectTo(*store, lost);
    const QStringList lines = contextOf(project, [&](Job& j) { j.officeID = lost; }).split(u'\n');
    ASSERT_GT(lines.size(), 4);
    EXPECT_EQ(lines[4], u"Project location: Local · This computer"_s);
}

TEST_F(ProjectAssignments, TasksOutsideTheirProjectsOfficeGetNoBlock)
{
    const QUuid project = test::addProjectTo(*store, office);
    EXPECT_EQ(contextOf(project, [](Job& j) { j.projectID.reset(); }), QString()) << "a task without project";
    EXPECT_EQ(contextOf(newID()), QString()) << "a project that was deleted";
    EXPECT_EQ(contextOf(project, [&](Job& j) { j.officeID = annex; }), QString()) << "a project of another office";
}

TEST_F(ProjectAssignments, GoalAndNextStepAreCutInCharacters)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.goal = combined.repeated(7000);
        p.nextStep = combined.repeated(2500);
    });
    const QStringList lines = contextOf(project).split(u'\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[6], u"Goal: "_s + combined.repeated(6000));
    EXPECT_EQ(lines[9], u"Next step: "_s + combined.repeated(2000));

    const QUuid short_ = test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.goal = QString(6000, u'g');
        p.nextStep = QString();
    });
    const QStringList whole = contextOf(short_).split(u'\n');
    EXPECT_EQ(whole[6], u"Goal: "_s + QString(6000, u'g'));
    EXPECT_EQ(whole[9], u"Next step: "_s);
}

TEST_F(ProjectAssignments, TheDirectorIsTheFirstAvailableCoordinatorOfALocalOffice)
{
    QUuid paused;
    QUuid archived;
    QUuid second;
    QUuid gatewayLead;
    QUuid plainOnly;
    store->editState([&](OfficeState& state) {
        // In the annex: a paused and an archived coordinator before an available one.
        state.desks.removeIf([&](const Desk& d) { return d.id == annexDirector; });
        paused = test::addDeskTo(state, annex, u"Paused"_s, [](Desk& d) {
            d.kind = DeskKind::coordinator;
            d.paused = true;
        });
        archived = test::addDeskTo(state, annex, u"Archived"_s, [](Desk& d) {
            d.kind = DeskKind::coordinator;
            d.archived = true;
        });
        test::addDeskTo(state, annex, u"Temp"_s, [](Desk& d) { d.kind = DeskKind::temporary; });
        second = test::addDeskTo(state, annex, u"Second"_s, [](Desk& d) {
            d.kind = DeskKind::coordinator;
            d.paused = false;
        });
        gatewayLead = test::addDeskTo(state, gateway, u"Lead"_s, [](Desk& d) { d.kind = DeskKind::coordinator; });
        plainOnly = addOffice(state, Office::localDriver);
        test::addDeskTo(state, plainOnly, u"Plain"_s);
    });
    const auto chosen = [&](const QUuid& officeID) -> std::optional<QUuid> {
        const Desk* desk = portfolio::portfolioDirector(*store, officeID);
        return desk ? std::optional(desk->id) : std::nullopt;
    };
    EXPECT_EQ(chosen(office), director);
    EXPECT_EQ(chosen(annex), second);
    EXPECT_EQ(chosen(gateway), std::nullopt) << "a remote office has none";
    EXPECT_EQ(chosen(plainOnly), std::nullopt) << "desks without a kind are no directors";
    EXPECT_EQ(chosen(newID()), std::nullopt);

    store->editState([&](OfficeState& state) { state.desk(second)->archived = true; });
    EXPECT_EQ(chosen(annex), std::nullopt) << "every coordinator is paused or archived";

    store->editState([](OfficeState& state) { state.onboardingRequired = true; });
    EXPECT_EQ(chosen(office), std::nullopt) << "while the first setup is pending";
}

TEST_F(ProjectAssignments, AnAssignmentQueuesAPlainTaskOfTheDirectorAndSchedules)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) { p.status = ProjectStatus::completed; });
    const qsizetype before = store->state().jobs.size();
    clock.advance(30);
    const PortfolioExpected<Job> queued =
        test::awaited(portfolio::enqueueProjectAssignment(*store, project, u"  Map the bay \n"_s, u"\tChart every inlet.\n"_s));
    ASSERT_TRUE(queued) << queued.error().message().toStdString();

    Job expected;
    expected.id = queued->id;
    expected.deskID = director;
    expected.officeID = office;
    expected.title = u"Map the bay"_s;
    expected.prompt = u"Chart every inlet."_s;
    expected.created = clock.date();
    expected.status = JobStatus::queued;
    expected.projectID = project;
    EXPECT_EQ(*queued, expected);
    ASSERT_EQ(store->state().jobs.size(), before + 1);
    EXPECT_EQ(store->state().jobs.last(), expected);
    EXPECT_EQ(schedulingPasses, 1);
}

TEST_F(ProjectAssignments, RefusedAssignmentsQueueNothingAndScheduleNothing)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QUuid archivedProject = test::addProjectTo(*store, office, [](OfficeProject& p) { p.archived = true; });
    const QUuid remoteHome = test::addProjectTo(*store, gateway);
    const QUuid noDirector = test::addProjectTo(*store, annex);
    store->editState([&](OfficeState& state) { state.desk(annexDirector)->paused = true; });
    const QString prompt = u"Chart every inlet."_s;
    const struct {
        const char* name;
        QUuid project;
        QString title;
        QString prompt;
        bool accepted;
    } cases[] = {
        {"a title of 180 characters", project, combined.repeated(180), prompt, true},
        {"a title of 181 characters", project, combined.repeated(181), prompt, false},
        {"an assignment of 32,000 bytes", project, u"Map"_s, u"é"_s.repeated(16000), true},
        {"an assignment of 32,001 bytes", project, u"Map"_s, u"é"_s.repeated(16000) + u"x"_s, false},
        {"a blank title", project, u" \n "_s, prompt, false},
        {"a blank assignment", project, u"Map"_s, u"\t \n"_s, false},
        {"an archived project", archivedProject, u"Map"_s, prompt, false},
        {"a project that is gone", newID(), u"Map"_s, prompt, false},
        {"a project of a remote office", remoteHome, u"Map"_s, prompt, false},
        {"an office whose director is paused", noDirector, u"Map"_s, prompt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeState before = store->state();
        const int passes = schedulingPasses;
        const PortfolioExpected<Job> queued = test::awaited(portfolio::enqueueProjectAssignment(*store, c.project, c.title, c.prompt));
        if (c.accepted) {
            ASSERT_TRUE(queued) << queued.error().message().toStdString();
            EXPECT_EQ(store->state().jobs.last().id, queued->id);
            EXPECT_EQ(schedulingPasses, passes + 1);
        } else {
            EXPECT_EQ(refusal(queued), assignmentRefused);
            EXPECT_EQ(store->state(), before);
            EXPECT_EQ(schedulingPasses, passes);
        }
    }

    store->editState([](OfficeState& state) { state.onboardingRequired = true; });
    EXPECT_EQ(refusal(test::awaited(portfolio::enqueueProjectAssignment(*store, project, u"Map"_s, prompt))), assignmentRefused)
        << "while the first setup is pending";
}

TEST_F(ProjectAssignments, AFailedWriteQueuesNothingAndPassesTheStoresFailureOn)
{
    const QUuid project = test::addProjectTo(*store, office);
    const ProjectResult result = placeResult(project);
    ASSERT_TRUE(test::awaited(store->saveNow()));
    const OfficeState before = store->state();
    breakTheStateFile();

    const PortfolioExpected<Job> assignment = test::awaited(portfolio::enqueueProjectAssignment(*store, project, u"Map"_s, u"Go"_s));
    ASSERT_FALSE(assignment);
    EXPECT_NE(assignment.error().writeFailure(), nullptr);
    const PortfolioExpected<Job> revision = test::awaited(portfolio::requestResultRevision(*store, result.id, u"Shorter"_s, 3));
    ASSERT_FALSE(revision);
    EXPECT_NE(revision.error().writeFailure(), nullptr);
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(schedulingPasses, 0);
}

TEST_F(ProjectAssignments, ARequestForChangesCommentsTheResultAndQueuesItsRevisionInOneWrite)
{
    const QUuid project = test::addProjectTo(*store, office);
    // 175 characters: the task's title keeps the first 171 after "Revise · ".
    const QString title = u"Q"_s + combined.repeated(174);
    const ProjectResult result = placeResult(project, [&](ProjectResult& r) {
        r.title = title;
        ResultVersion second = r.versions.first();
        second.number = 2;
        second.authorAgentID = colleague;
        r.versions.append(second);
        r.comments = {ResultComment{}};
    });
    clock.advance(45);
    const PortfolioExpected<Job> queued =
        test::awaited(portfolio::requestResultRevision(*store, result.id, u"  Cite the sources.\n"_s, result.revision));
    ASSERT_TRUE(queued) << queued.error().message().toStdString();

    Job expected;
    expected.id = queued->id;
    expected.deskID = director;
    expected.officeID = office;
    expected.title = u"Revise · Q"_s + combined.repeated(170);
    expected.prompt = u"The user requested changes to the saved result “%1” (ID %2), version 2, from Casey.\n"
                      "Read its current version and comments with lnh_results/get. Coordinate the revision with the "
                      "appropriate agent or connected office lead.\n"
                      "Save the revision to the SAME result ID with lnh_results/save using its current revision; "
                      "preserve earlier versions and do not mark your own work approved.\n"
                      "\n"
                      "User feedback:\n"
                      "Cite the sources."_s.arg(title, json::uuidText(result.id));
    expected.created = clock.date();
    expected.status = JobStatus::queued;
    expected.projectID = project;
    expected.resultID = result.id;
    EXPECT_EQ(*queued, expected);
    EXPECT_EQ(store->state().jobs.last(), expected);
    EXPECT_EQ(schedulingPasses, 1);

    const ProjectResult stored = *store->state().result(result.id);
    EXPECT_EQ(stored.status, ResultStatus::changesRequested);
    EXPECT_EQ(stored.revision, result.revision + 1);
    EXPECT_EQ(stored.updatedAt, clock.date());
    EXPECT_EQ(stored.versions, result.versions);
    ASSERT_EQ(stored.comments.size(), 2);
    EXPECT_EQ(stored.comments[1].text, u"Cite the sources."_s);
    EXPECT_EQ(stored.comments[1].createdAt, clock.date());
    EXPECT_EQ(stored.comments[1].authorAgentID, std::nullopt);
}

TEST_F(ProjectAssignments, TheRevisionPromptNamesTheOriginalAuthorWhenNoDeskIsKnown)
{
    const QUuid project = test::addProjectTo(*store, office);
    const ProjectResult byOwner = placeResult(project, [](ProjectResult& r) { r.versions[0].authorAgentID.reset(); });
    const ProjectResult byGone = placeResult(project, [](ProjectResult& r) { r.versions[0].authorAgentID = newID(); });
    for (const ProjectResult& result : {byOwner, byGone}) {
        const PortfolioExpected<Job> queued = test::awaited(portfolio::requestResultRevision(*store, result.id, u"More"_s, std::nullopt));
        ASSERT_TRUE(queued) << queued.error().message().toStdString();
        EXPECT_TRUE(queued->prompt.contains(u"), version 1, from the original author.\n"_s)) << queued->prompt.toStdString();
    }
}

TEST_F(ProjectAssignments, RefusedRequestsForChangesLeaveTheResultAndTheQueueAlone)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QUuid archivedProject = test::addProjectTo(*store, office, [](OfficeProject& p) { p.archived = true; });
    const QUuid annexProject = test::addProjectTo(*store, annex);
    store->editState([&](OfficeState& state) { state.desk(annexDirector)->archived = true; });
    const ProjectResult usable = placeResult(project);
    const ProjectResult archived = placeResult(project, [](ProjectResult& r) { r.archived = true; });
    const ProjectResult empty = placeResult(project, [](ProjectResult& r) { r.versions.clear(); });
    const ProjectResult ofArchivedProject = placeResult(archivedProject);
    const ProjectResult ofOrphan = placeResult(newID());
    const ProjectResult withoutDirector = placeResult(annexProject);
    const ProjectResult full = placeResult(project, [](ProjectResult& r) { r.comments.resize(500); });
    const ProjectResult nearlyFull = placeResult(project, [](ProjectResult& r) { r.comments.resize(499); });
    const struct {
        const char* name;
        QUuid result;
        QString instruction;
        std::optional<qint64> expectedRevision;
        QString outcome;
    } cases[] = {
        {"an instruction of 8,000 bytes", usable.id, u"é"_s.repeated(4000), 3, u"accepted"_s},
        {"an instruction of 8,001 bytes", usable.id, u"é"_s.repeated(4000) + u"x"_s, std::nullopt, revisionRefused},
        {"an instruction of only spaces", usable.id, u"    "_s, std::nullopt, revisionRefused},
        {"an archived result", archived.id, u"More"_s, std::nullopt, revisionRefused},
        {"a result without versions", empty.id, u"More"_s, std::nullopt, revisionRefused},
        {"a result that is gone", newID(), u"More"_s, std::nullopt, revisionRefused},
        {"a result of an archived project", ofArchivedProject.id, u"More"_s, std::nullopt, revisionRefused},
        {"a result whose project is gone", ofOrphan.id, u"More"_s, std::nullopt, revisionRefused},
        {"an office without an available director", withoutDirector.id, u"More"_s, std::nullopt, revisionRefused},
        {"a stale expected revision", nearlyFull.id, u"More"_s, 2, staleRevisionRequest},
        {"a result with 500 comments", full.id, u"More"_s, std::nullopt, commentLimitReached},
        {"a result with 499 comments and no expected revision", nearlyFull.id, u"More"_s, std::nullopt, u"accepted"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeState before = store->state();
        const int passes = schedulingPasses;
        const PortfolioExpected<Job> queued =
            test::awaited(portfolio::requestResultRevision(*store, c.result, c.instruction, c.expectedRevision));
        EXPECT_EQ(refusal(queued), c.outcome);
        if (queued) {
            EXPECT_EQ(schedulingPasses, passes + 1);
            EXPECT_EQ(store->state().jobs.last().id, queued->id);
        } else {
            EXPECT_EQ(store->state(), before);
            EXPECT_EQ(schedulingPasses, passes);
        }
    }
    EXPECT_EQ(store->state().result(full.id)->status, ResultStatus::inReview);
}

} // namespace
} // namespace lnh
