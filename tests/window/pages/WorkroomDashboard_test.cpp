#include "window/pages/WorkroomDashboard.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "window/office/OfficeView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::workroom_dashboard_test {
namespace {

constexpr double kDay = 86'400;

ProjectResult result(const QUuid& projectID, const QString& title, double updated,
                     ResultStatus status = ResultStatus::draft)
{
    ProjectResult stored;
    stored.projectID = projectID;
    stored.title = title;
    stored.status = status;
    stored.updatedAt = Date{updated};
    return stored;
}

class WorkroomDashboardTest : public test::StoreTest {
protected:
    WorkroomDashboardTest() : clock(Date{800'000'000})
    {
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        view = std::make_unique<OfficeView>(*store);
    }

    QUuid addProject(const QString& name, double updated, FunctionRef<void(OfficeProject&)> edit = {})
    {
        return test::addProjectTo(*store, office, [&](OfficeProject& project) {
            project.name = name;
            project.status = ProjectStatus::active;
            project.updatedAt = Date{updated};
            if (edit)
                edit(project);
        });
    }
    void addResults(const QList<ProjectResult>& added)
    {
        store->editState([&](OfficeState& state) {
            QList<ProjectResult> results = state.results.value_or(QList<ProjectResult>{});
            results.append(added);
            state.results = results;
        });
    }
    workroom::Overview shown() const { return workroom::overview(store->state(), office, clock.date()); }

    QList<QWidget*> named(QWidget& page, const QString& name) const
    {
        return page.findChildren<QWidget*>(name);
    }
    QString count(QWidget& page, const QString& tile) const
    {
        return page.findChild<QWidget*>(tile)->findChild<QLabel*>(u"count"_s)->text();
    }

    test::ManualClock clock;
    std::unique_ptr<OfficeView> view;
};

TEST_F(WorkroomDashboardTest, AProjectIsStaleStrictlyAfterSevenDaysUnlessCompletedOrArchived)
{
    const double now = clock.date().seconds;
    addProject(u"Edge"_s, now - 604'800);
    addProject(u"Past"_s, now - 604'801);
    addProject(u"Done"_s, now - 30 * kDay, [](OfficeProject& p) { p.status = ProjectStatus::completed; });
    const QUuid archived = addProject(u"Shelved"_s, now - 30 * kDay, [](OfficeProject& p) { p.archived = true; });
    const QUuid blocked = addProject(u"Stuck"_s, now - 9 * kDay, [](OfficeProject& p) { p.status = ProjectStatus::blocked; });
    test::addProjectTo(*store, newID(), [&](OfficeProject& p) { p.updatedAt = Date{now - 30 * kDay}; });
    addResults({result(archived, u"Hidden"_s, now, ResultStatus::inReview), result(blocked, u"Shown"_s, now, ResultStatus::inReview)});

    const workroom::Overview overview = shown();
    QStringList stale;
    for (const OfficeProject& project : overview.stale)
        stale << project.name;
    EXPECT_EQ(stale, (QStringList{u"Past"_s, u"Stuck"_s}));
    EXPECT_EQ(overview.projects.size(), 4) << "the archived record and the other office's are left out";
    ASSERT_EQ(overview.results.size(), 1);
    EXPECT_EQ(overview.results.first().title, u"Shown"_s);
    EXPECT_EQ(overview.toReview(), 1) << "a result of an archived project is not counted";

    EXPECT_EQ(WorkroomDashboard::staleNotice(1),
              u"1 active project record has not been updated in 7 days. Ask your director for a fresh report."_s);
    EXPECT_EQ(WorkroomDashboard::staleNotice(2),
              u"2 active project records have not been updated in 7 days. Ask your director for a fresh report."_s);
}

TEST_F(WorkroomDashboardTest, ResultsAndGroupsAreNewestFirstKeepingDocumentOrderOnTies)
{
    const double now = clock.date().seconds;
    const QUuid first = addProject(u"A"_s, now - 10);
    addProject(u"B"_s, now - 5);
    addProject(u"C"_s, now - 10);
    Office remote;
    remote.name = u"Harbour"_s;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& state) { state.offices.append(remote); });
    addProject(u"Far"_s, now, [&](OfficeProject& p) { p.remoteOfficeID = remote.id; });
    addProject(u"Lost"_s, now - 30 * kDay, [](OfficeProject& p) { p.remoteOfficeID = newID(); });
    addResults({result(first, u"r1"_s, now - 3), result(first, u"r2"_s, now - 1), result(first, u"r3"_s, now - 3),
                result(newID(), u"elsewhere"_s, now)});

    const workroom::Overview overview = shown();
    QStringList local;
    for (const OfficeProject& project : overview.group(std::nullopt))
        local << project.name;
    EXPECT_EQ(local, (QStringList{u"B"_s, u"A"_s, u"C"_s}));
    ASSERT_EQ(overview.group(remote.id).size(), 1);
    EXPECT_EQ(overview.group(remote.id).first().name, u"Far"_s);
    EXPECT_EQ(overview.stale.size(), 1) << "a record of a vanished office is in no card but can still be stale";
    QStringList results;
    for (const ProjectResult& one : overview.results)
        results << one.title;
    EXPECT_EQ(results, (QStringList{u"r2"_s, u"r1"_s, u"r3"_s}));
}

TEST_F(WorkroomDashboardTest, AnEmptyOfficeShowsZeroTilesAndEmptyTexts)
{
    Office remote;
    remote.name = u"Harbour"_s;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& state) { state.offices.append(remote); });
    WorkroomDashboard page(view->pageContext());

    EXPECT_EQ(count(page, u"needsYou"_s), u"0"_s);
    EXPECT_EQ(count(page, u"inProgress"_s), u"0"_s);
    EXPECT_EQ(count(page, u"resultsToReview"_s), u"0"_s);
    EXPECT_EQ(page.findChild<QWidget*>(u"decisions"_s), nullptr);
    EXPECT_EQ(named(page, u"projectGroup"_s).size(), 2);
    EXPECT_EQ(named(page, u"noProjects"_s).size(), 2);
    EXPECT_EQ(page.findChild<QLabel*>(u"projectCount"_s)->text(), u"0 projects"_s);
    EXPECT_EQ(page.findChild<QWidget*>(u"staleNotice"_s), nullptr);
    EXPECT_NE(page.findChild<QWidget*>(u"noResults"_s), nullptr);

    // With nothing under way the tile does nothing.
    qobject_cast<QAbstractButton*>(page.findChild<QWidget*>(u"inProgress"_s))->click();
    EXPECT_FALSE(view->state().modal);

    // A refresh reads the document afresh.
    addJob(JobStatus::running);
    page.refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(count(page, u"inProgress"_s), u"1"_s);
}

TEST_F(WorkroomDashboardTest, DecisionsListFourOfTheAttentionTasksAndTheTilesOpenTheirPages)
{
    for (int i = 0; i < 5; ++i)
        addJob(JobStatus::failed, [&](Job& job) {
            job.title = u"Failed %1"_s.arg(i);
            job.created = Date{clock.date().seconds - i};
            if (i == 0)
                job.targetOfficeName = u"Harbour"_s;
        });
    const QUuid running = addJob(JobStatus::running);
    addJob(JobStatus::running);
    WorkroomDashboard page(view->pageContext());

    EXPECT_EQ(count(page, u"needsYou"_s), u"5"_s);
    EXPECT_EQ(count(page, u"inProgress"_s), u"2"_s);
    const QList<QAbstractButton*> rows = page.findChild<QWidget*>(u"decisions"_s)->findChildren<QAbstractButton*>(u"decision"_s);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(named(page, u"divider"_s).size(), 3);
    EXPECT_EQ(rows[0]->findChild<QLabel*>(u"worker"_s)->text(), u"Harbour"_s) << "a handed-off task names the office";
    EXPECT_EQ(rows[1]->findChild<QLabel*>(u"worker"_s)->text(), u"Dana"_s);

    rows[1]->click();
    ASSERT_TRUE(view->state().modal);
    EXPECT_EQ(view->state().modal->job->title, u"Failed 1"_s);

    qobject_cast<QAbstractButton*>(page.findChild<QWidget*>(u"inProgress"_s))->click();
    EXPECT_EQ(view->state().modal->job->id, running) << "the first task under way in document order";

    qobject_cast<QAbstractButton*>(page.findChild<QWidget*>(u"needsYou"_s))->click();
    EXPECT_EQ(view->state().page.kind, OfficePage::Kind::inbox);
    qobject_cast<QAbstractButton*>(page.findChild<QWidget*>(u"resultsToReview"_s))->click();
    EXPECT_EQ(view->state().page.kind, OfficePage::Kind::results);
}

// The window's overview takes a streamed change into the decision lines it shows and keeps the
// rest; a new task makes the page again.
TEST_F(WorkroomDashboardTest, ALiveChangeReachesTheDecisionLinesAndANewTaskMakesThePageAgain)
{
    const QUuid failed = addJob(JobStatus::failed, [](Job& job) {
        job.title = u"Upload"_s;
        job.activity = u"Stopped at the upload"_s;
    });
    const QUuid asking = addJob(JobStatus::approval, [](Job& job) {
        job.title = u"Colours"_s;
        job.question = u"Which colour?"_s;
    });
    view->state().page = OfficePage{OfficePage::Kind::overview};
    view->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the column a refresh replaced
    auto* page = view->findChild<WorkroomDashboard*>();
    ASSERT_NE(page, nullptr);
    const auto detail = [page](const QString& title) -> QPointer<QLabel> {
        for (QAbstractButton* row : page->findChildren<QAbstractButton*>(u"decision"_s))
            if (row->accessibleName() == title)
                return row->findChild<QLabel*>(u"detail"_s);
        return nullptr;
    };
    const QPointer<QLabel> failedLine = detail(u"Upload"_s);
    const QPointer<QLabel> askingLine = detail(u"Colours"_s);
    ASSERT_TRUE(failedLine && askingLine);

    store->editTaskStampingCompletion(failed, [](Job& job) { job.activity = u"Retrying the upload"_s; });
    store->editTaskStampingCompletion(asking, [](Job& job) { job.activity = u"Waiting for the owner"_s; });
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(failedLine && askingLine) << "a live change makes nothing again";
    EXPECT_EQ(failedLine->text(), u"Retrying the upload"_s);
    EXPECT_EQ(askingLine->text(), u"Which colour?"_s) << "an open question stays the line";

    addJob(JobStatus::failed);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(failedLine);
    EXPECT_EQ(count(*page, u"needsYou"_s), u"3"_s);
}

TEST_F(WorkroomDashboardTest, AGroupListsFourOfItsRecordsAndTheNoticeCountsTheStaleOnes)
{
    const double now = clock.date().seconds;
    for (int i = 0; i < 6; ++i)
        addProject(u"P%1"_s.arg(i), now - i * 3 * kDay, [&](OfficeProject& p) {
            if (i == 0)
                p.nextStep = u"Ship it"_s;
        });
    WorkroomDashboard page(view->pageContext());

    QWidget* group = page.findChild<QWidget*>(u"projectGroup"_s);
    EXPECT_EQ(group->findChild<QLabel*>(u"projectCount"_s)->text(), u"6 projects"_s);
    const QList<QAbstractButton*> rows = group->findChildren<QAbstractButton*>(u"project"_s);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->accessibleName(), u"P0"_s);
    EXPECT_EQ(rows[3]->accessibleName(), u"P3"_s);
    EXPECT_NE(rows[0]->findChild<QLabel*>(u"nextStep"_s), nullptr);
    EXPECT_EQ(rows[1]->findChild<QLabel*>(u"nextStep"_s), nullptr) << "an empty next step shows one line";
    EXPECT_TRUE(page.findChild<QLabel*>(u"staleText"_s)->text().startsWith(u"3 active project records have"_s));

    rows[2]->click();
    EXPECT_EQ(view->state().page.kind, OfficePage::Kind::projects);
}

TEST_F(WorkroomDashboardTest, AGroupOfOneProjectCountsItInTheSingular)
{
    addProject(u"Only"_s, clock.date().seconds);
    WorkroomDashboard page(view->pageContext());
    EXPECT_EQ(page.findChild<QWidget*>(u"projectGroup"_s)->findChild<QLabel*>(u"projectCount"_s)->text(), u"1 project"_s);
}

TEST_F(WorkroomDashboardTest, ResultCardsShowFiveWithTheirProjectAndAge)
{
    const double now = clock.date().seconds;
    const QUuid project = addProject(u"Atlas"_s, now);
    QList<ProjectResult> added;
    for (int i = 0; i < 7; ++i)
        added << result(project, u"R%1"_s.arg(i), now - (i + 1) * 3600);
    addResults(added);
    WorkroomDashboard page(view->pageContext());

    const QList<QAbstractButton*> cards = page.findChildren<QAbstractButton*>(u"result"_s);
    ASSERT_EQ(cards.size(), 5);
    EXPECT_EQ(cards[0]->accessibleName(), u"R0"_s);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(u"resultProject"_s)->text(), u"Atlas"_s);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(u"resultDate"_s)->text(), u"1 hour"_s);
    EXPECT_EQ(page.findChild<QWidget*>(u"noResults"_s), nullptr);
}

} // namespace
} // namespace lnh::workroom_dashboard_test
