#include "portfolio/views/PortfolioWorkspaceModel.h"

#include "portfolio/views/WorkspaceFixture.h"
#include "support/Tasks.h"

using namespace Qt::StringLiterals;

namespace lnh::portfolio_workspace_model_test {
namespace {

using Mode = PortfolioWorkspaceMode;
using Scope = PortfolioSourceScope;
using test::names;
using test::titles;

class PortfolioWorkspaceModelTest : public test::PortfolioWorkspaceTest {
protected:
    std::unique_ptr<PortfolioWorkspaceModel> model(Mode mode = Mode::projects,
                                                   std::optional<QUuid> viewed = std::nullopt)
    {
        return std::make_unique<PortfolioWorkspaceModel>(*store, office, mode, viewed, openJob(), askDirector());
    }
};

TEST_F(PortfolioWorkspaceModelTest, AFreshWorkspaceListsTheCurrentLocalProjects)
{
    const auto workspace = model();
    EXPECT_EQ(workspace->state(), PortfolioWorkspaceState{});
    EXPECT_EQ(names(workspace->allProjects()),
              (QStringList{u"Atlas"_s, u"Beacon"_s, u"Compass"_s, u"Delta"_s, u"Ember"_s, u"Fjord"_s}));
    EXPECT_EQ(names(workspace->projects()), (QStringList{u"Atlas"_s, u"Beacon"_s, u"Fjord"_s}));
    EXPECT_EQ(names(workspace->visibleProjects()), (QStringList{u"Atlas"_s, u"Beacon"_s}));
    EXPECT_TRUE(workspace->remoteOffices().isEmpty());
    EXPECT_EQ(workspace->scopeName(), u"Local · Studio"_s);
    EXPECT_FALSE(workspace->hasSelection());
}

// Which projects each source shows, what it is called and which offices its drop-down offers.
TEST_F(PortfolioWorkspaceModelTest, TheSourceDecidesTheProjectsAndTheirName)
{
    const QUuid gone = newID();
    const struct {
        const char* name;
        std::optional<QUuid> viewed;
        Scope scope;
        std::optional<QUuid> filter;
        QStringList projects;
        QString scopeName;
        QStringList offices;
        Scope effective;
    } cases[] = {
        {"local, a filter changes nothing", std::nullopt, Scope::local, gateway, {u"Atlas"_s, u"Beacon"_s, u"Fjord"_s},
         u"Local · Studio"_s, {}, Scope::local},
        // Loft has no connection: not offered, but its projects would still be listed.
        {"every OpenClaw office", std::nullopt, Scope::openClaw, std::nullopt, {u"Compass"_s, u"Delta"_s},
         u"OpenClaw offices"_s, {u"Gateway"_s, u"harbour"_s}, Scope::openClaw},
        {"one OpenClaw office", std::nullopt, Scope::openClaw, harbour, {u"Delta"_s}, u"harbour"_s,
         {u"Gateway"_s, u"harbour"_s}, Scope::openClaw},
        {"the Tessik offices", std::nullopt, Scope::tessik, std::nullopt, {u"Ember"_s}, u"Tessik offices"_s,
         {u"Tessik HQ"_s}, Scope::tessik},
        {"a Tessik scope filtered to an OpenClaw office", std::nullopt, Scope::tessik, gateway, {}, u"Gateway · Ada"_s,
         {u"Tessik HQ"_s}, Scope::tessik},
        // The viewed office wins over the chosen scope and filter.
        {"a viewed OpenClaw office", gateway, Scope::tessik, harbour, {u"Compass"_s}, u"Gateway · Ada"_s,
         {u"Gateway"_s, u"harbour"_s}, Scope::openClaw},
        {"a viewed Tessik office", tessik, Scope::local, std::nullopt, {u"Ember"_s}, u"Tessik HQ"_s, {u"Tessik HQ"_s},
         Scope::tessik},
        {"a viewed office that is gone", gone, Scope::local, std::nullopt, {}, u"Office unavailable"_s,
         {u"Gateway"_s, u"harbour"_s}, Scope::openClaw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto workspace = model(Mode::projects, c.viewed);
        workspace->chooseSourceScope(c.scope);
        workspace->chooseRemoteOffice(c.filter);
        EXPECT_EQ(names(workspace->projects()), c.projects);
        EXPECT_EQ(workspace->scopeName(), c.scopeName);
        EXPECT_EQ(names(workspace->remoteOffices()), c.offices);
        EXPECT_EQ(workspace->effectiveSourceScope(), c.effective);
    }
}

TEST_F(PortfolioWorkspaceModelTest, EqualTimesAndEqualNamesKeepTheDocumentsOrder)
{
    store->editState([&](OfficeState& state) {
        state.projects->clear();
        state.offices.append([] {
            Office office;
            office.name = u"GATEWAY"_s;
            office.driver = u"openclaw"_s;
            office.openClaw = OpenClawConnection{};
            return office;
        }());
    });
    const QUuid first = place(u"First"_s, 10);
    place(u"Second"_s, 10);
    place(u"Newer"_s, 20);
    resultOf(first, u"One"_s, 5);
    resultOf(first, u"Two"_s, 5);
    resultOf(first, u"Latest"_s, 6);

    const auto workspace = model();
    EXPECT_EQ(names(workspace->projects()), (QStringList{u"Newer"_s, u"First"_s, u"Second"_s}));
    EXPECT_EQ(titles(workspace->results()), (QStringList{u"Latest"_s, u"One"_s, u"Two"_s}));
    workspace->chooseSourceScope(Scope::openClaw);
    // "Gateway" and "GATEWAY" compare equal without case; "harbour" sorts after both.
    EXPECT_EQ(names(workspace->remoteOffices()), (QStringList{u"Gateway"_s, u"GATEWAY"_s, u"harbour"_s}));
}

// The search text is taken as typed: case does not count, accents and a leading space do; only a
// text of nothing but white space lists everything.
TEST_F(PortfolioWorkspaceModelTest, TheSearchIgnoresCaseButNotAccentsOrLeadingSpaces)
{
    store->editState([&](OfficeState& state) {
        state.projects->removeIf([&](const OfficeProject& p) { return p.id != atlas && p.id != beacon; });
        for (OfficeProject& project : *state.projects) {
            if (project.id == atlas) {
                project.goal = u"Draw the plan of the CAFÉ"_s;
            } else {
                project.goal = u"Planning the cafe\u0301 terrace"_s; // the accent as a separate mark
                project.nextStep = u"Call the roofer"_s;
            }
        }
    });
    const struct {
        QString query;
        QStringList listed;
    } cases[] = {
        {u""_s, {u"Atlas"_s, u"Beacon"_s}},
        {u"  \n\t"_s, {u"Atlas"_s, u"Beacon"_s}},
        {u" plan"_s, {u"Atlas"_s}},
        {u"plan"_s, {u"Atlas"_s, u"Beacon"_s}},
        {u"ATLAS"_s, {u"Atlas"_s}},
        {u"café"_s, {u"Atlas"_s, u"Beacon"_s}},
        {u"cafe"_s, {}},
        {u"CAFE\u0301"_s, {u"Atlas"_s, u"Beacon"_s}},
        {u"roofer"_s, {u"Beacon"_s}},
        {u"plan "_s, {u"Atlas"_s}},
    };
    const auto workspace = model();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        workspace->setQuery(c.query);
        EXPECT_EQ(names(workspace->visibleProjects()), c.listed);
    }
}

TEST_F(PortfolioWorkspaceModelTest, AResultIsArchivedWithItsProjectAndSearchedByTitleSummaryAndProject)
{
    resultOf(atlas, u"Survey"_s, 50);
    resultOf(atlas, u"Map"_s, 40, [](ProjectResult& r) {
        r.versions.first().summary = u"old coast"_s;
        ResultVersion second = r.versions.first();
        second.number = 2;
        second.summary = u"new inlets"_s;
        r.versions.append(second);
    });
    resultOf(atlas, u"Sketch"_s, 30, [](ProjectResult& r) { r.versions.clear(); });
    resultOf(atlas, u"Shelved"_s, 20, [](ProjectResult& r) { r.archived = true; });
    resultOf(fjord, u"Fjord report"_s, 10);
    resultOf(compass, u"Remote report"_s, 60);

    const struct {
        QString query;
        bool archived;
        QStringList listed;
    } cases[] = {
        {u""_s, false, {u"Survey"_s, u"Map"_s, u"Sketch"_s}},
        {u""_s, true, {u"Shelved"_s, u"Fjord report"_s}},
        {u"inlets"_s, false, {u"Map"_s}},
        {u"coast"_s, false, {}},
        {u"atlas"_s, false, {u"Survey"_s, u"Map"_s, u"Sketch"_s}},
        {u"draft"_s, false, {u"Survey"_s}},
    };
    const auto workspace = model(Mode::results);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        if (workspace->state().archived != c.archived)
            workspace->toggleArchived();
        workspace->setQuery(c.query);
        EXPECT_EQ(titles(workspace->visibleResults()), c.listed);
    }
    EXPECT_EQ(titles(workspace->activeResults()), (QStringList{u"Survey"_s, u"Map"_s, u"Sketch"_s}));
    EXPECT_EQ(titles(workspace->results()),
              (QStringList{u"Survey"_s, u"Map"_s, u"Sketch"_s, u"Shelved"_s, u"Fjord report"_s}));
}

TEST_F(PortfolioWorkspaceModelTest, TheStatusFilterOffersThePagesStatuses)
{
    const auto titlesOf = [](const QList<OfficeSelectOption>& options) {
        QStringList found;
        for (const OfficeSelectOption& option : options)
            found << option.value.toString() + u'=' + option.title;
        return found;
    };
    EXPECT_EQ(titlesOf(model(Mode::projects)->filterOptions()),
              (QStringList{u"all=All statuses"_s, u"planned=Planned"_s, u"active=Active"_s, u"blocked=Blocked"_s,
                           u"completed=Completed"_s}));
    EXPECT_EQ(titlesOf(model(Mode::results)->filterOptions()),
              (QStringList{u"all=All statuses"_s, u"draft=Draft"_s, u"inReview=In review"_s,
                           u"changesRequested=Changes requested"_s, u"approved=Approved"_s}));

    const auto workspace = model();
    workspace->setStatusFilter(u"blocked"_s);
    EXPECT_EQ(names(workspace->visibleProjects()), QStringList{u"Beacon"_s});
    const auto results = model(Mode::results);
    resultOf(atlas, u"Approved one"_s, 1, [](ProjectResult& r) { r.status = ResultStatus::approved; });
    resultOf(atlas, u"Waiting"_s, 2);
    results->setStatusFilter(u"approved"_s);
    EXPECT_EQ(titles(results->visibleResults()), QStringList{u"Approved one"_s});
}

// The first rule that holds: a search (spaces count) or a status filter, then the archive switch.
TEST_F(PortfolioWorkspaceModelTest, AnEmptyListSaysWhyItIsEmpty)
{
    const struct {
        Mode mode;
        Scope scope;
        QString query;
        QString filter;
        bool archived;
        QString message;
    } cases[] = {
        {Mode::projects, Scope::local, u"   "_s, u"completed"_s, false, u"No matching items in this location."_s},
        {Mode::projects, Scope::local, u"zzz"_s, u"all"_s, true, u"No matching items in this location."_s},
        {Mode::projects, Scope::local, u""_s, u"completed"_s, true, u"No matching items in this location."_s},
        {Mode::results, Scope::tessik, u""_s, u"all"_s, true, u"No archived items in Tessik offices."_s},
        {Mode::results, Scope::local, u""_s, u"all"_s, false, u"No results in Local · Studio yet."_s},
        {Mode::projects, Scope::openClaw, u""_s, u"all"_s, true, u"No archived items in OpenClaw offices."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const auto workspace = model(c.mode);
        workspace->chooseSourceScope(c.scope);
        if (c.archived)
            workspace->toggleArchived();
        workspace->setQuery(c.query);
        workspace->setStatusFilter(c.filter);
        EXPECT_EQ(workspace->listedCount(), 0);
        EXPECT_EQ(workspace->emptyListMessage(), c.message);
    }
    const auto spaces = model();
    spaces->setQuery(u"   "_s);
    EXPECT_EQ(spaces->listedCount(), 2); // spaces filter nothing
}

TEST_F(PortfolioWorkspaceModelTest, ARemoteScopeWithoutOneOfficeGroupsTheListByOfficeTitle)
{
    const QUuid gone = newID();
    const QUuid twin = [&] {
        Office office;
        office.name = u"Gateway"_s;
        office.driver = u"openclaw"_s;
        office.openClaw = OpenClawConnection{};
        office.openClaw->leadName = u"Ada"_s;
        store->editState([&](OfficeState& state) { state.offices.append(office); });
        return office.id;
    }();
    const QUuid lost = place(u"Lost"_s, 350, [&](OfficeProject& p) { p.remoteOfficeID = gone; });
    const QUuid twinProject = place(u"Twin"_s, 360, [&](OfficeProject& p) { p.remoteOfficeID = twin; });
    place(u"Loft work"_s, 370, [&](OfficeProject& p) { p.remoteOfficeID = loft; });

    const auto workspace = model();
    workspace->chooseSourceScope(Scope::openClaw);
    ASSERT_TRUE(workspace->showsRemoteGroups());
    const QList<PortfolioRemoteGroup> groups = workspace->remoteGroups();
    // By code points: upper case before lower case, equal titles in the order the list names them.
    QStringList seen;
    for (const PortfolioRemoteGroup& group : groups)
        seen << group.title + u": "_s + names(group.projects).join(u", "_s);
    EXPECT_EQ(seen, (QStringList{u"Gateway · Ada: Compass"_s, u"Gateway · Ada: Twin"_s, u"Loft: Loft work"_s,
                                 u"Office unavailable: Lost"_s, u"harbour: Delta"_s}));
    EXPECT_EQ(groups.at(1).officeID, twin);

    resultOf(twinProject, u"Twin result"_s, 1);
    resultOf(delta, u"Delta result"_s, 2, [&](ProjectResult& r) { r.versions.first().remoteOfficeID = gateway; });
    resultOf(lost, u"Lost result"_s, 3);
    const auto results = model(Mode::results);
    results->chooseSourceScope(Scope::openClaw);
    QStringList grouped;
    for (const PortfolioRemoteGroup& group : results->remoteGroups())
        grouped << group.title + u": "_s + titles(group.results).join(u", "_s);
    // A result goes with its project's office, whatever its version says.
    EXPECT_EQ(grouped, (QStringList{u"Gateway · Ada: Twin result"_s, u"Office unavailable: Lost result"_s,
                                    u"harbour: Delta result"_s}));

    workspace->chooseRemoteOffice(gateway);
    EXPECT_FALSE(workspace->showsRemoteGroups());
    EXPECT_FALSE(model(Mode::projects, gateway)->showsRemoteGroups());
}

TEST_F(PortfolioWorkspaceModelTest, AResultRowNamesItsProjectAndItsOrigin)
{
    const ProjectResult fromVersion =
        resultOf(atlas, u"A"_s, 1, [&](ProjectResult& r) { r.versions.first().remoteOfficeID = tessik; });
    const ProjectResult fromProject = resultOf(compass, u"B"_s, 2);
    const ProjectResult noVersions = resultOf(compass, u"C"_s, 3, [](ProjectResult& r) { r.versions.clear(); });
    const ProjectResult orphan = resultOf(newID(), u"D"_s, 4);
    const auto workspace = model(Mode::results);
    EXPECT_EQ(workspace->resultOrigin(fromVersion), tessik);
    EXPECT_EQ(workspace->resultOrigin(fromProject), gateway);
    EXPECT_EQ(workspace->resultOrigin(noVersions), gateway);
    EXPECT_EQ(workspace->resultOrigin(orphan), std::nullopt);
    EXPECT_EQ(workspace->projectName(fromVersion), u"Atlas"_s);
    EXPECT_EQ(workspace->projectName(orphan), u"Project unavailable"_s);
}

// What each event does to a page with a search, a filter, the archive switch, a chosen office, a
// selection and an issue.
TEST_F(PortfolioWorkspaceModelTest, EachEventResetsWhatItShould)
{
    const ProjectResult survey = resultOf(compass, u"Survey"_s, 1);
    const auto dirty = [&](PortfolioWorkspaceModel& workspace) {
        workspace.chooseSourceScope(Scope::openClaw);
        workspace.chooseRemoteOffice(gateway);
        workspace.toggleArchived();
        workspace.setQuery(u"plan"_s);
        workspace.setStatusFilter(u"active"_s);
        workspace.selectResult(survey);
        workspace.setIssue(u"Failed."_s);
        workspace.makeProject();
    };
    // What each event starts over: the selection with the issue, the search with the status
    // filter, the archive switch, the remote office; `also` is what it sets besides.
    using Event = std::function<void(PortfolioWorkspaceModel&)>;
    using Change = std::function<void(PortfolioWorkspaceState&)>;
    const struct {
        const char* name;
        Event event;
        bool selection;
        bool search;
        bool archive;
        bool office;
        Change also;
    } cases[] = {
        {"another office", [&](PortfolioWorkspaceModel& w) { w.setOfficeID(annex); }, true, true, true, true,
         [](PortfolioWorkspaceState& s) { s.sourceScope = Scope::local; }},
        {"the other mode", [](PortfolioWorkspaceModel& w) { w.setMode(Mode::results); }, true, true, false, false, {}},
        {"the archive switch", [](PortfolioWorkspaceModel& w) { w.toggleArchived(); }, true, false, true, false, {}},
        {"a scope", [](PortfolioWorkspaceModel& w) { w.chooseSourceScope(Scope::tessik); }, true, true, true, true,
         [](PortfolioWorkspaceState& s) { s.sourceScope = Scope::tessik; }},
        {"all offices of the scope", [](PortfolioWorkspaceModel& w) { w.chooseRemoteOffice(std::nullopt); }, true,
         true, true, true, {}},
        {"a project row", [&](PortfolioWorkspaceModel& w) { w.selectProject(delta); }, false, false, false, false,
         [&](PortfolioWorkspaceState& s) {
             s.selectedProjectID = delta;
             s.selectedResultID.reset();
         }},
        {"typing and a status",
         [](PortfolioWorkspaceModel& w) {
             w.setQuery(u"x"_s);
             w.setStatusFilter(u"planned"_s);
         },
         false, false, false, false,
         [](PortfolioWorkspaceState& s) {
             s.query = u"x"_s;
             s.statusFilter = u"planned"_s;
         }},
        {"clearing the selection", [](PortfolioWorkspaceModel& w) { w.clearSelection(); }, true, false, false, false,
         {}},
        {"closing the sheet", [](PortfolioWorkspaceModel& w) { w.closeSheet(); }, false, false, false, false,
         [](PortfolioWorkspaceState& s) { s.sheet.reset(); }},
        {"back to the project", [](PortfolioWorkspaceModel& w) { w.backToProject(); }, false, false, false, false,
         [](PortfolioWorkspaceState& s) { s.selectedResultID.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto workspace = model();
        dirty(*workspace);
        PortfolioWorkspaceState expected = workspace->state();
        ASSERT_EQ(expected.selectedProjectID, compass);
        ASSERT_TRUE(expected.sheet);
        c.event(*workspace);
        if (c.selection) {
            expected.selectedProjectID.reset();
            expected.selectedResultID.reset();
            expected.issue.reset();
        }
        if (c.search) {
            expected.query.clear();
            expected.statusFilter = u"all"_s;
        }
        if (c.archive)
            expected.archived = false;
        if (c.office)
            expected.remoteOfficeFilter.reset();
        if (c.also)
            c.also(expected);
        EXPECT_EQ(workspace->state(), expected);
    }
}

TEST_F(PortfolioWorkspaceModelTest, TheSelectionIsResolvedInTheSourceNotInTheVisibleList)
{
    const auto workspace = model();
    workspace->selectProject(atlas);
    workspace->setQuery(u"Beacon"_s);
    EXPECT_EQ(names(workspace->visibleProjects()), QStringList{u"Beacon"_s});
    EXPECT_EQ(workspace->selectedProject()->name, u"Atlas"_s);
    workspace->setQuery({});
    EXPECT_EQ(workspace->state().selectedProjectID, atlas);

    // Archived elsewhere: hidden from the current list, still shown.
    store->editState([&](OfficeState& state) {
        for (OfficeProject& project : *state.projects)
            if (project.id == atlas)
                project.archived = true;
    });
    EXPECT_TRUE(workspace->hasSelection());
    // Moved to another source: resolves to none while its id stays.
    store->editState([&](OfficeState& state) {
        for (OfficeProject& project : *state.projects)
            if (project.id == atlas)
                project.remoteOfficeID = gateway;
    });
    EXPECT_FALSE(workspace->selectedProject());
    EXPECT_FALSE(workspace->hasSelection());
    EXPECT_EQ(workspace->state().selectedProjectID, atlas);
}

TEST_F(PortfolioWorkspaceModelTest, ASelectedResultCountsInBothModesAProjectOnlyInItsOwn)
{
    const ProjectResult survey = resultOf(atlas, u"Survey"_s, 1);
    const struct {
        Mode mode;
        bool project;
        bool result;
        bool selection;
    } cases[] = {
        {Mode::projects, false, false, false}, {Mode::projects, true, false, true}, {Mode::projects, false, true, true},
        {Mode::results, true, false, false},   {Mode::results, false, true, true},
    };
    for (const auto& c : cases) {
        const auto workspace = model(c.mode);
        if (c.project)
            workspace->selectProject(atlas);
        if (c.result)
            workspace->showResult(survey.id);
        EXPECT_EQ(workspace->hasSelection(), c.selection) << int(c.mode) << c.project << c.result;
    }
    const auto results = model(Mode::results);
    results->selectResult(survey);
    EXPECT_EQ(results->state().selectedProjectID, atlas);
}

TEST_F(PortfolioWorkspaceModelTest, TheDirectorIsTheFirstCoordinatorThatIsNotArchived)
{
    QUuid second;
    store->editState([&](OfficeState& state) {
        state.desk(director)->paused = true;
        second = test::addDeskTo(state, office, u"Noor"_s, [](Desk& d) { d.kind = DeskKind::coordinator; });
    });
    const auto workspace = model();
    EXPECT_EQ(workspace->director()->name, u"Mira"_s); // paused still counts
    EXPECT_EQ(workspace->planTitle(), u"Plan with Mira"_s);
    store->editState([&](OfficeState& state) { state.desk(director)->archived = true; });
    EXPECT_EQ(workspace->director()->id, second);
    store->editState([&](OfficeState& state) { state.desk(second)->archived = true; });
    EXPECT_FALSE(workspace->director());
    EXPECT_EQ(workspace->planTitle(), u"Plan with director"_s);
    EXPECT_EQ(workspace->sourceHint(), u"Projects stay with their office. Your director coordinates through its lead."_s);
    EXPECT_EQ(workspace->assignmentBrief(OfficeProject{}).title, u"Ask your director"_s);
    EXPECT_EQ(workspace->revisionBrief(ProjectResult{}).actionTitle, u"Send to director"_s);
    EXPECT_EQ(workspace->emptyState().actionTitle, u"Plan with your director"_s);
}

TEST_F(PortfolioWorkspaceModelTest, PlanningHandsTheDirectorAMessageForTheSourceAndPage)
{
    const struct {
        Mode mode;
        std::optional<QUuid> viewed;
        QString start;
        QString scopeSentence;
        QString pageSentence;
    } cases[] = {
        {Mode::projects, std::nullopt, u"Current workspace: Local · Studio. "_s, u"Only organize local work on this computer"_s,
         u"Help me set up my project portfolio in the app\u2019s Projects workspace."_s},
        {Mode::results, gateway, u"Current workspace: Gateway · Ada. "_s,
         u"Coordinate with the selected OpenClaw office lead"_s,
         u"Help me organize project deliverables in the app\u2019s Results workspace."_s},
        {Mode::projects, tessik, u"Current workspace: Tessik HQ. "_s, u"Use lnh_tessik to check the selected Tessik"_s,
         u"Here is the work I want to organize:\n\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        asked.clear();
        model(c.mode, c.viewed)->planWithDirector();
        ASSERT_EQ(asked.size(), 1);
        const QString& text = asked.first();
        EXPECT_TRUE(text.startsWith(c.start + u"Keep Local, OpenClaw and Tessik projects explicitly separate using "
                                              "remoteOfficeID. "_s))
            << text.toStdString();
        EXPECT_TRUE(text.contains(c.scopeSentence));
        EXPECT_TRUE(text.contains(c.pageSentence));
        EXPECT_TRUE(text.endsWith(u":\n\n"_s));
    }
    // Without a director the message still goes to the window, which decides.
    store->editState([&](OfficeState& state) { state.desk(director)->archived = true; });
    asked.clear();
    model(Mode::results)->planWithDirector();
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(PortfolioWorkspaceModelTest, ANewProjectTakesTheRemoteOfficeOfTheShownSource)
{
    const struct {
        const char* name;
        std::optional<QUuid> viewed;
        Scope scope;
        std::optional<QUuid> filter;
        std::optional<QUuid> remote;
        bool canCreate;
    } cases[] = {
        {"local", std::nullopt, Scope::local, std::nullopt, std::nullopt, true},
        {"a viewed office", harbour, Scope::local, std::nullopt, harbour, true},
        {"a chosen office", std::nullopt, Scope::openClaw, harbour, harbour, true},
        {"the first OpenClaw office by name", std::nullopt, Scope::openClaw, std::nullopt, gateway, true},
        {"the Tessik office", std::nullopt, Scope::tessik, std::nullopt, tessik, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto workspace = model(Mode::projects, c.viewed);
        workspace->chooseSourceScope(c.scope);
        workspace->chooseRemoteOffice(c.filter);
        EXPECT_EQ(workspace->canCreate(), c.canCreate);
        workspace->create();
        ASSERT_TRUE(workspace->state().sheet);
        const auto* sheet = std::get_if<PortfolioSheet::Project>(&workspace->state().sheet->value);
        ASSERT_NE(sheet, nullptr);
        const OfficeProject& made = sheet->project;
        EXPECT_EQ(made.remoteOfficeID, c.remote);
        EXPECT_EQ(made.officeID, office);
        EXPECT_EQ(made.revision, 0);
        EXPECT_EQ(made.status, ProjectStatus::planned);
        EXPECT_EQ(made.priority, ProjectPriority::normal);
        EXPECT_TRUE(made.name.isEmpty() && made.goal.isEmpty() && made.nextStep.isEmpty());
        EXPECT_EQ(made.createdAt, clock.date());
        EXPECT_EQ(made.updatedAt, clock.date());
        EXPECT_FALSE(store->state().project(made.id)); // nothing stored
    }

    // No Tessik office with a connection: nothing to attach a new project to.
    store->editState([&](OfficeState& state) { state.office(tessik)->tessik.reset(); });
    const auto workspace = model();
    workspace->chooseSourceScope(Scope::tessik);
    EXPECT_FALSE(workspace->canCreate());
    EXPECT_EQ(workspace->newProject().remoteOfficeID, std::nullopt);
}

TEST_F(PortfolioWorkspaceModelTest, AddingAResultChoosesACurrentProject)
{
    const auto workspace = model(Mode::results);
    workspace->selectProject(fjord); // archived
    EXPECT_TRUE(workspace->canCreate());
    workspace->create();
    EXPECT_EQ(workspace->state().sheet, PortfolioSheet::result(atlas));
    workspace->selectProject(beacon);
    workspace->create();
    EXPECT_EQ(workspace->state().sheet, PortfolioSheet::result(beacon));

    // Only archived projects in the source: nothing to add a result to.
    const auto tessikResults = model(Mode::results, tessik);
    store->editState([&](OfficeState& state) {
        for (OfficeProject& project : *state.projects)
            if (project.id == ember)
                project.archived = true;
    });
    EXPECT_FALSE(tessikResults->canCreate());
    tessikResults->create();
    EXPECT_FALSE(tessikResults->state().sheet);
    EXPECT_EQ(names(workspace->resultEditorProjects()), (QStringList{u"Atlas"_s, u"Beacon"_s}));
}

TEST_F(PortfolioWorkspaceModelTest, TheHeaderCountsFollowTheSourceOnly)
{
    resultOf(atlas, u"Review me"_s, 1);
    resultOf(atlas, u"Done"_s, 2, [](ProjectResult& r) { r.status = ResultStatus::approved; });
    resultOf(atlas, u"Shelved"_s, 3, [](ProjectResult& r) { r.archived = true; });
    resultOf(fjord, u"Of an archived project"_s, 4);
    resultOf(compass, u"Remote"_s, 5);
    place(u"Blocked and archived"_s, 1, [](OfficeProject& p) {
        p.status = ProjectStatus::blocked;
        p.archived = true;
    });

    const auto projects = model(Mode::projects);
    projects->setQuery(u"zzz"_s);
    projects->setStatusFilter(u"planned"_s);
    EXPECT_EQ(projects->headerCounts(), (QList<PortfolioHeaderCount>{{u"circle.lefthalf.filled"_s, u"1 active"_s},
                                                                      {u"pause.circle"_s, u"1 blocked"_s}}));
    const auto results = model(Mode::results);
    results->toggleArchived();
    EXPECT_EQ(results->headerCounts(), (QList<PortfolioHeaderCount>{{u"checklist"_s, u"1 to review"_s},
                                                                     {u"checkmark.circle"_s, u"1 approved"_s}}));
    results->chooseSourceScope(Scope::openClaw);
    EXPECT_EQ(results->headerCounts().first().text, u"1 to review"_s);
}

TEST_F(PortfolioWorkspaceModelTest, TheDetailPaneSaysWhereRecordsComeFrom)
{
    const struct {
        Mode mode;
        std::optional<QUuid> viewed;
        PortfolioEmptyStateText text;
    } cases[] = {
        {Mode::results, std::nullopt,
         {u"doc.text.magnifyingglass"_s, u"Outcomes from your computer"_s,
          u"Review reports and files from Local · Studio. Each version keeps its source, supporting files and review "
          "history."_s,
          u"Plan with Mira"_s}},
        {Mode::results, gateway,
         {u"doc.text.magnifyingglass"_s, u"Results from Gateway · Ada"_s,
          u"Review reports and files from Gateway · Ada. Each version keeps its source, supporting files and review "
          "history."_s,
          u"Plan with Mira"_s}},
        {Mode::projects, std::nullopt,
         {u"square.stack.3d.up"_s, u"Your local projects"_s,
          u"Choose Local folders for existing work, then ask Mira to organize it. Local projects and their results "
          "stay separate from OpenClaw and Tessik offices."_s,
          u"Plan with Mira"_s}},
        {Mode::projects, tessik,
         {u"square.stack.3d.up"_s, u"Projects from Tessik HQ"_s,
          u"Ask Mira to collect project information through the office leads. Local, OpenClaw and Tessik projects "
          "stay separate."_s,
          u"Plan with Mira"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.title.toStdString());
        EXPECT_EQ(model(c.mode, c.viewed)->emptyState(), c.text);
    }
}

TEST_F(PortfolioWorkspaceModelTest, TheSourceBarOffersTheScopesAndTheScopesOffices)
{
    const auto workspace = model();
    QStringList scopes;
    for (const OfficeSelectOption& option : workspace->scopeOptions())
        scopes << option.title;
    EXPECT_EQ(scopes, (QStringList{u"Local · Studio"_s, u"OpenClaw"_s, u"Tessik"_s}));
    workspace->chooseSourceScope(Scope::openClaw);
    EXPECT_EQ(workspace->officeSelectTitle(), u"OpenClaw office"_s);
    const QList<OfficeSelectOption> offices = workspace->officeOptions();
    ASSERT_EQ(offices.size(), 3);
    EXPECT_EQ(offices.at(0), (OfficeSelectOption{QVariant(), u"All OpenClaw offices"_s}));
    EXPECT_EQ(offices.at(1), (OfficeSelectOption{QVariant::fromValue(gateway), u"Gateway · Ada"_s}));
    EXPECT_EQ(offices.at(2), (OfficeSelectOption{QVariant::fromValue(harbour), u"harbour"_s}));
    EXPECT_EQ(workspace->shownRemoteOffice(), std::nullopt);
    EXPECT_EQ(model(Mode::projects, harbour)->shownRemoteOffice(), harbour);
}

// A saved record is listed and selected wherever the page stood; the selection stays even when the
// archive switch follows the record.
TEST_F(PortfolioWorkspaceModelTest, ASavedRecordIsShownAndSelected)
{
    OfficeProject remote = *store->state().project(ember);
    const auto workspace = model();
    workspace->setQuery(u"zzz"_s);
    workspace->setSheet(PortfolioSheet::project(remote));
    workspace->projectSaved(remote);
    EXPECT_EQ(workspace->state().sourceScope, Scope::tessik);
    EXPECT_EQ(workspace->state().remoteOfficeFilter, tessik);
    EXPECT_EQ(workspace->selectedProject()->id, ember);
    EXPECT_FALSE(workspace->state().sheet);
    EXPECT_EQ(workspace->state().query, u"zzz"_s); // the search is the owner's

    OfficeProject archived = *store->state().project(fjord);
    workspace->projectSaved(archived);
    EXPECT_TRUE(workspace->state().archived);
    EXPECT_EQ(workspace->state().sourceScope, Scope::local);
    EXPECT_EQ(workspace->state().remoteOfficeFilter, std::nullopt);
    EXPECT_EQ(workspace->selectedProject()->id, fjord);

    const ProjectResult survey = resultOf(atlas, u"Survey"_s, 1);
    workspace->setSheet(PortfolioSheet::result(atlas));
    workspace->resultSaved(survey);
    EXPECT_FALSE(workspace->state().archived);
    EXPECT_EQ(workspace->state().selectedProjectID, atlas);
    EXPECT_EQ(workspace->selectedResult()->id, survey.id);
    EXPECT_FALSE(workspace->state().sheet);
}

TEST_F(PortfolioWorkspaceModelTest, ABriefGoesToTheDirectorOrStaysOpenWithItsMessage)
{
    const OfficeProject project = *store->state().project(atlas);
    const ProjectResult survey = resultOf(atlas, u"Survey"_s, 1);
    const auto workspace = model();
    EXPECT_EQ(workspace->assignmentBrief(project),
              (PortfolioBriefText{u"Ask Mira"_s, u"Atlas"_s, u"What should the team deliver?"_s, u"Send assignment"_s}));
    EXPECT_EQ(workspace->revisionBrief(survey),
              (PortfolioBriefText{u"Request changes"_s, u"Survey"_s, u"What needs to change?"_s, u"Send to Mira"_s}));

    // A paused director is named, but takes no project work.
    store->editState([&](OfficeState& state) {
        state.onboardingRequired.reset();
        OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
        preferences.companyName = u"Harbour"_s;
        state.preferences = preferences;
        state.desk(director)->paused = true;
    });
    workspace->setSheet(PortfolioSheet::assignment(project));
    const qsizetype jobs = store->state().jobs.size();
    EXPECT_EQ(test::awaited(workspace->submitAssignment(project, u"Chart the bay"_s)),
              u"Choose an active project and provide a title and assignment. The office needs an available Managing "
              "Director."_s);
    EXPECT_EQ(workspace->state().sheet, PortfolioSheet::assignment(project));
    EXPECT_EQ(store->state().jobs.size(), jobs);

    store->editState([&](OfficeState& state) { state.desk(director)->paused.reset(); });
    EXPECT_EQ(test::awaited(workspace->submitAssignment(project, u"Chart the bay"_s)), std::nullopt);
    workspace->briefSent(); // as the workspace does once the brief is written
    EXPECT_FALSE(workspace->state().sheet);
    ASSERT_EQ(store->state().jobs.size(), jobs + 1);
    EXPECT_EQ(store->state().jobs.last().title, u"Atlas"_s);
    EXPECT_EQ(store->state().jobs.last().deskID, director);

    // The revision is checked against the result as the sheet was opened with it.
    ProjectResult stale = survey;
    stale.revision -= 1;
    workspace->setSheet(PortfolioSheet::revision(stale));
    EXPECT_EQ(test::awaited(workspace->submitRevision(stale, u"Shorter"_s)),
              u"This result changed. Review its latest version before requesting changes."_s);
    EXPECT_TRUE(workspace->state().sheet);
    EXPECT_EQ(test::awaited(workspace->submitRevision(survey, u"Shorter"_s)), std::nullopt);
    workspace->briefSent();
    EXPECT_FALSE(workspace->state().sheet);
    EXPECT_EQ(store->state().result(survey.id)->status, ResultStatus::changesRequested);
}

TEST_F(PortfolioWorkspaceModelTest, OpeningATaskGoesToTheWindow)
{
    const QUuid task = addJob();
    model()->openJob(*store->job(task));
    EXPECT_EQ(opened, QList<QUuid>{task});
}

TEST(PortfolioSheet, EachSheetIsKnownByItsKindAndTheUpperCaseIdOfItsRecord)
{
    const QUuid id = QUuid::fromString(u"6e2a9b41-3c7d-4f15-8b02-9d4e1a7c5f36"_s);
    const QString upper = u"6E2A9B41-3C7D-4F15-8B02-9D4E1A7C5F36"_s;
    OfficeProject project;
    project.id = id;
    ProjectResult result;
    result.id = id;
    ResultAttachment attachment;
    attachment.id = id;
    const struct {
        PortfolioSheet sheet;
        QString id;
    } cases[] = {
        {PortfolioSheet::project(project), u"project-"_s + upper},
        {PortfolioSheet::result(id), u"result-"_s + upper},
        {PortfolioSheet::result(newID(), result), u"result-"_s + upper},
        {PortfolioSheet::assignment(project), u"assignment-"_s + upper},
        {PortfolioSheet::revision(result), u"revision-"_s + upper},
        {PortfolioSheet::preview(attachment), u"preview-"_s + upper},
        {PortfolioSheet::folders(), u"local-folders"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sheet.id(), c.id);
}

} // namespace
} // namespace lnh::portfolio_workspace_model_test
