#include "portfolio/views/PortfolioProjectDetail.h"

#include "base/FunctionRef.h"
#include "portfolio/PortfolioFixture.h"
#include "portfolio/Results.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioDetailRules.h"
#include "portfolio/views/PortfolioLabels.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The detail of the local project "Atlas" with what it hands to its host recorded.
class ProjectDetail : public test::PortfolioTest {
protected:
    ProjectDetail()
    {
        project = saved([&](OfficeProject& p) {
            p.ownerAgentID = worker;
            p.nextStep = u"Send the draft to Ada."_s;
        });
        store->hooks.revealFolder = [this](const QString& path) { revealed << path; };
        detail = std::make_unique<PortfolioProjectDetail>(
            *store, PortfolioProjectDetailActions{
                        .openJob = [this](const Job& job) { openedJobs << job.id; },
                        .openSheet = [this](PortfolioSheet sheet) { sheets << sheet; },
                        .selectResult = [this](const QUuid& id) { selectedResults << id; },
                        .setIssue = [this](std::optional<QString> issue) { issues << issue; },
                    });
        detail->resize(900, 1400);
    }

    std::optional<Desk> theDirector() const { return *store->desk(director); }

    void show(const OfficeProject& shown, std::optional<Desk> head = std::nullopt, bool withDirector = true)
    {
        detail->setProject(shown, withDirector ? (head ? head : theDirector()) : std::nullopt);
    }

    void saveProject(FunctionRef<void(OfficeProject&)> edit)
    {
        OfficeProject changed = *portfolio::project(*store, project.id);
        edit(changed);
        const PortfolioExpected<OfficeProject> stored = test::awaited(portfolio::saveProject(*store, changed, PortfolioActor::user()));
        ASSERT_TRUE(stored) << stored.error().message().toStdString();
        project = *stored;
    }

    QAction* menuEntry(int index) const { return detail->options()->menu()->actions().at(index); }
    QStringList menuTitles() const
    {
        QStringList titles;
        for (const QAction* action : detail->options()->menu()->actions())
            titles << action->text();
        return titles;
    }

    static QString rowTitle(const QWidget* row, const QString& name)
    {
        const auto* label = row->findChild<SpacedLabel*>(name);
        return label ? label->text() : QString();
    }

    OfficeProject project;
    std::unique_ptr<PortfolioProjectDetail> detail;
    QList<QUuid> openedJobs;
    QList<PortfolioSheet> sheets;
    QList<QUuid> selectedResults;
    QList<std::optional<QString>> issues;
    QStringList revealed;
};

TEST_F(ProjectDetail, AnActiveProjectShowsItsFactsAndOpensItsSheets)
{
    saveProject([&](OfficeProject& p) {
        p.status = ProjectStatus::active;
        p.priority = ProjectPriority::high;
        p.dueDate = Date::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC));
        p.linkedOfficeIDs = {annex};
    });
    show(project);
    EXPECT_EQ(detail->statusTag()->title(), u"Active"_s);
    EXPECT_EQ(detail->statusTag()->colour(), OfficeColors::mint());
    EXPECT_EQ(detail->priorityText(), u"High priority"_s);
    EXPECT_EQ(detail->name(), u"Atlas"_s);
    EXPECT_EQ(detail->goalText(), u"Ship the atlas"_s);
    EXPECT_EQ(detail->sourceLabel()->text(), PortfolioSourceLabel::localTitle(office, *store));
    EXPECT_EQ(detail->ownerText(), u"Dana"_s);
    EXPECT_EQ(detail->dueText(), kit::abbreviatedDate(*project.dueDate));
    EXPECT_FALSE(detail->connectedOffices()->isHidden());
    EXPECT_EQ(detail->connectedOfficeNames(), QStringList{store->state().office(annex)->name});
    EXPECT_EQ(detail->nextStepText(), u"Send the draft to Ada."_s);
    EXPECT_TRUE(detail->folderSection()->isHidden());
    EXPECT_EQ(menuTitles(), (QStringList{u"Edit project"_s, u"Archive project"_s}));

    const QString askTitle = u"Ask "_s + store->desk(director)->name;
    EXPECT_EQ(detail->askButton()->text(), askTitle);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(detail->askButton()),
                                    static_cast<QAbstractButton*>(detail->addResultButton()),
                                    static_cast<QAbstractButton*>(detail->editButton())}) {
        EXPECT_TRUE(button->isEnabled());
        button->click();
    }
    menuEntry(0)->trigger();
    test::settleSaves(*store);
    EXPECT_EQ(sheets, (QList<PortfolioSheet>{PortfolioSheet::assignment(project), PortfolioSheet::result(project.id),
                                             PortfolioSheet::project(project), PortfolioSheet::project(project)}));
    EXPECT_TRUE(issues.isEmpty());
}

TEST_F(ProjectDetail, AnArchivedProjectOffersRestoreAndOnlyEditing)
{
    saveProject([](OfficeProject& p) {
        p.status = ProjectStatus::blocked;
        p.archived = true;
    });
    show(project);
    EXPECT_EQ(detail->statusTag()->title(), u"Archived"_s);
    EXPECT_EQ(detail->statusTag()->colour(), OfficeColors::orange());
    EXPECT_EQ(menuTitles(), (QStringList{u"Edit project"_s, u"Restore project"_s}));
    EXPECT_TRUE(menuEntry(0)->isEnabled());
    EXPECT_TRUE(menuEntry(1)->isEnabled());
    EXPECT_FALSE(detail->askButton()->isEnabled());
    EXPECT_FALSE(detail->addResultButton()->isEnabled());
    EXPECT_TRUE(detail->editButton()->isEnabled());

    menuEntry(1)->trigger();
    test::settleSaves(*store);
    EXPECT_FALSE(portfolio::project(*store, project.id)->archived);
    EXPECT_EQ(issues, (QList<std::optional<QString>>{std::nullopt}));
    // The detail follows the stored project at once.
    EXPECT_EQ(detail->statusTag()->title(), u"Blocked"_s);
    EXPECT_EQ(menuTitles(), (QStringList{u"Edit project"_s, u"Archive project"_s}));
}

TEST_F(ProjectDetail, MissingRecordsShowTheirWordsAndEmptyFieldsTheirPlaceholders)
{
    saveProject([&](OfficeProject& p) {
        p.goal = u"Goal"_s;
        p.nextStep.clear();
        p.linkedOfficeIDs = {annex, gateway};
    });
    // The owner and a linked office go after the project was saved.
    store->editState([&](OfficeState& state) {
        state.desks.removeIf([&](const Desk& d) { return d.id == worker; });
        state.offices.removeIf([&](const Office& o) { return o.id == gateway; });
    });
    const QUuid orphan = test::addJobTo(*store, newID(), office, JobStatus::failed, [&](Job& j) { j.projectID = project.id; });
    OfficeProject shown = project;
    shown.goal.clear();
    show(shown, std::nullopt, false);
    EXPECT_EQ(detail->ownerText(), u"Not assigned"_s);
    EXPECT_EQ(detail->dueText(), u"Not scheduled"_s);
    QStringList names;
    for (const QUuid& id : project.linkedOfficeIDs)
        names << (id == annex ? store->state().office(annex)->name : u"Office unavailable"_s);
    EXPECT_EQ(detail->connectedOfficeNames(), names);
    EXPECT_EQ(detail->goalText(), u"No goal added yet."_s);
    EXPECT_EQ(detail->nextStepText(), u"Agree the next step with your director."_s);
    EXPECT_EQ(detail->askButton()->text(), u"Ask director"_s);
    EXPECT_FALSE(detail->askButton()->isEnabled());
    EXPECT_TRUE(detail->addResultButton()->isEnabled());
    ASSERT_EQ(detail->taskRows().size(), 1);
    EXPECT_EQ(detail->shownTasks().first().id, orphan);
    EXPECT_EQ(detail->taskRows().first()->findChild<QLabel*>(u"taskLine"_s)->text(), u"Agent \u00b7 Failed"_s);
}

TEST_F(ProjectDetail, SectionsHideWithoutOfficesOrFolderAndTheFolderIsRevealed)
{
    show(project);
    EXPECT_TRUE(detail->connectedOffices()->isHidden());
    EXPECT_TRUE(detail->folderSection()->isHidden());
    EXPECT_FALSE(detail->nextStepSection()->isHidden());

    saveProject([](OfficeProject& p) { p.folder = u"/home/owner/Projects/atlas"_s; });
    show(project);
    EXPECT_FALSE(detail->folderSection()->isHidden());
    EXPECT_EQ(detail->folderText(), u"/home/owner/Projects/atlas"_s);
    detail->revealButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(revealed, QStringList{u"/home/owner/Projects/atlas"_s});

    // A blank folder counts as none.
    OfficeProject blank = project;
    blank.folder = u"  "_s;
    show(blank);
    EXPECT_TRUE(detail->folderSection()->isHidden());
}

TEST_F(ProjectDetail, LinkedTasksListTheFifteenNewestAndCountAll)
{
    QList<QUuid> ids;
    const auto linkTasks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            clock.advance(1);
            const QString title = u"Task "_s + QString::number(ids.size() + 1);
            ids << taskOf(worker, JobStatus::done, [&](Job& j) {
                j.projectID = project.id;
                j.title = title;
            });
        }
    };
    linkTasks(15);
    show(project);
    EXPECT_EQ(detail->tasksSection()->countText(), u"15"_s);
    EXPECT_EQ(detail->taskRows().size(), 15);
    EXPECT_TRUE(detail->tasksSection()->findChild<QLabel*>(u"noTasks"_s)->isHidden());

    linkTasks(1);
    show(project);
    EXPECT_EQ(detail->tasksSection()->countText(), u"16"_s);
    ASSERT_EQ(detail->taskRows().size(), 15);
    EXPECT_EQ(detail->shownTasks().first().id, ids.last());
    EXPECT_EQ(detail->shownTasks().last().id, ids[1]) << "the oldest of sixteen is left out";
    EXPECT_EQ(rowTitle(detail->taskRows().first(), u"taskTitle"_s), u"Task 16"_s);

    detail->taskRows()[2]->click();
    EXPECT_EQ(openedJobs, QList<QUuid>{ids[13]});
}

// A streamed piece of a task's text makes the detail go over none of the office's tasks: one of
// its own tasks takes the piece in its row, another project's task changes nothing. A task added
// to the office is looked for again, and a task whose row shows something else takes a new row
// while the others keep theirs.
TEST_F(ProjectDetail, ALiveChangeOfATaskSearchesNoTasks)
{
    const QUuid own = taskOf(worker, JobStatus::running, [&](Job& j) {
        j.projectID = project.id;
        j.title = u"Draft the survey"_s;
    });
    const QUuid other = taskOf(worker, JobStatus::running);
    show(project);
    ASSERT_EQ(detail->taskRows().size(), 1);
    const QPointer<PortfolioRowButton> row = detail->taskRows().first();
    const int searches = detail->taskSearches();

    store->editTaskStampingCompletion(other, [](Job& job) { job.text = u"A streamed piece"_s; });
    EXPECT_EQ(detail->taskSearches(), searches);
    store->editTaskStampingCompletion(own, [](Job& job) { job.text = u"The survey's first lines"_s; });
    EXPECT_EQ(detail->taskSearches(), searches);
    ASSERT_EQ(detail->shownTasks().size(), 1);
    EXPECT_EQ(detail->shownTasks().first().text, u"The survey's first lines"_s);
    ASSERT_EQ(detail->taskRows().size(), 1);
    EXPECT_EQ(detail->taskRows().first(), row.data()) << "the row shows nothing that changed";

    clock.advance(1);
    taskOf(worker, JobStatus::queued, [&](Job& j) { j.projectID = project.id; });
    EXPECT_EQ(detail->taskSearches(), searches + 1);
    ASSERT_EQ(detail->taskRows().size(), 2);
    EXPECT_EQ(detail->tasksSection()->countText(), u"2"_s);
    EXPECT_EQ(detail->taskRows().at(1), row.data()) << "the older task's row stays, below the new one";
    const QPointer<PortfolioRowButton> added = detail->taskRows().first();

    store->editTaskStampingCompletion(own, [](Job& job) { job.status = JobStatus::done; });
    ASSERT_EQ(detail->taskRows().size(), 2);
    EXPECT_EQ(detail->taskRows().first(), added.data());
    EXPECT_NE(detail->taskRows().at(1), row.data());
    EXPECT_EQ(rowTitle(detail->taskRows().at(1), u"taskTitle"_s), u"Draft the survey"_s);
    EXPECT_EQ(detail->taskRows().at(1)->findChild<QLabel*>(u"taskLine"_s)->text(),
              portfolioDetail::taskLine(*store, *store->job(own)));
    test::settle();
    EXPECT_TRUE(row.isNull()) << "the row that showed the task as running is gone";
}

TEST_F(ProjectDetail, WithoutTasksOrResultsTheSectionsSayWhatWillAppear)
{
    show(project);
    EXPECT_EQ(detail->tasksSection()->countText(), u"0"_s);
    EXPECT_FALSE(detail->tasksSection()->findChild<QLabel*>(u"noTasks"_s)->isHidden());
    EXPECT_EQ(detail->resultsSection()->countText(), u"0"_s);
    EXPECT_FALSE(detail->resultsSection()->findChild<QLabel*>(u"noResults"_s)->isHidden());
}

TEST_F(ProjectDetail, ResultsOfTheProjectAreListedWithoutTheArchivedOnes)
{
    const OfficeProject other = saved([](OfficeProject& p) { p.name = u"Other"_s; });
    const ProjectResult survey = placeResult(project.id);
    placeResult(project.id, [](ProjectResult& r) {
        r.title = u"Old"_s;
        r.archived = true;
    });
    placeResult(other.id, [](ProjectResult& r) { r.title = u"Elsewhere"_s; });
    const ProjectResult empty = placeResult(project.id, [&](ProjectResult& r) {
        r.title = u"Outline"_s;
        r.status = ResultStatus::approved;
        r.versions.clear();
        r.updatedAt = clock.date().addingSeconds(30);
    });
    show(project);
    EXPECT_EQ(detail->resultsSection()->countText(), u"2"_s);
    ASSERT_EQ(detail->resultRows().size(), 2);
    EXPECT_EQ(rowTitle(detail->resultRows()[0], u"resultTitle"_s), u"Outline"_s);
    EXPECT_EQ(detail->resultRows()[0]->findChild<SpacedLabel*>(u"resultSummary"_s), nullptr);
    EXPECT_EQ(detail->resultRows()[0]->findChild<PortfolioStatusTag*>()->title(), u"Approved"_s);
    EXPECT_EQ(rowTitle(detail->resultRows()[1], u"resultSummary"_s), u"Draft"_s);

    detail->resultRows()[1]->click();
    EXPECT_EQ(selectedResults, QList<QUuid>{survey.id});
    Q_UNUSED(empty);
}

TEST_F(ProjectDetail, ArchivingReportsTheStoresFailureAndLeavesTheProject)
{
    show(project);
    breakTheStateFile();
    menuEntry(1)->trigger();
    test::settleSaves(*store);
    ASSERT_EQ(issues.size(), 1);
    ASSERT_TRUE(issues[0]);
    EXPECT_FALSE(issues[0]->isEmpty());
    EXPECT_FALSE(portfolio::project(*store, project.id)->archived);

    store->editState([&](OfficeState& state) { state.projects->clear(); });
    menuEntry(1)->trigger();
    test::settleSaves(*store);
    EXPECT_EQ(issues.last(), u"This project no longer exists."_s);
}

TEST_F(ProjectDetail, TheActionButtonsStackWhenThePaneIsNarrow)
{
    show(project);
    detail->show();
    detail->resize(1000, 900);
    QTest::qWait(0);
    EXPECT_FALSE(detail->actionsStacked());
    detail->resize(260, 900);
    QTest::qWait(0);
    EXPECT_TRUE(detail->actionsStacked());
}

} // namespace
} // namespace lnh
