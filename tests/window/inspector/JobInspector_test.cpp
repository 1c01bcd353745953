#include "window/inspector/JobInspector.h"

#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "window/inspector/InspectorDisclosure.h"
#include "window/inspector/JobApprovalCard.h"
#include "window/inspector/JobDelegatedTasks.h"
#include "window/inspector/JobInspectorHeading.h"
#include "window/office/OfficeView.h"
#include "window/workroom/QueuedJobEditor.h"
#include "workspaces/views/ProjectExecutionView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class JobInspectorTest : public test::StoreTest {
protected:
    JobInspectorTest() { store->hooks.schedule = [] {}; }

    std::unique_ptr<JobInspector> open(const QUuid& jobID, bool withDesk = true)
    {
        const Job job = *store->job(jobID);
        std::optional<Desk> desk;
        if (const Desk* found = store->desk(job.deskID); found && withDesk)
            desk = *found;
        auto inspector = std::make_unique<JobInspector>(*store, job, desk, std::function<void()>{}, [this] { ++closes; });
        inspector->show();
        return inspector;
    }

    static bool shown(const QWidget* widget, const JobInspector& inspector)
    {
        return widget && widget->isVisibleTo(&inspector);
    }
    static bool shown(const JobInspector& inspector, const QString& name)
    {
        return shown(inspector.findChild<QWidget*>(name), inspector);
    }

    int closes = 0;
};

TEST_F(JobInspectorTest, SectionsAppearUnderTheirConditions)
{
    const struct {
        const char* name;
        void (*edit)(Job&) = nullptr;
        bool runtimeLines;
        bool runtimeIssue;
        bool usage;
        bool workspace;
    } cases[] = {
        {"a plain queued task", {}, false, false, false, false},
        {"a runtime contract", [](Job& job) { job.runtimeContractVersion = u"9"_s; }, true, false, false, false},
        {"a runtime contract with an issue",
         [](Job& job) {
             job.runtimeContractVersion = u"9"_s;
             job.runtimeContractIssue = u"The tool speaks an older protocol."_s;
         },
         true, true, false, false},
        {"an issue without a version", [](Job& job) { job.runtimeContractIssue = u"Old."_s; }, false, false, false, false},
        {"usage", [](Job& job) { job.tokenUsage = RunTokenUsage{}; }, false, false, true, false},
        {"a workspace taken from another task", [](Job& job) { job.workspaceSourceJobID = newID(); }, false, false, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inspector = open(addJob(JobStatus::queued, c.edit));
        EXPECT_EQ(shown(*inspector, u"runtimeVersion"_s), c.runtimeLines);
        EXPECT_EQ(shown(*inspector, u"runtimeIssue"_s), c.runtimeIssue);
        EXPECT_EQ(shown(*inspector, u"jobUsage"_s), c.usage);
        EXPECT_EQ(shown(inspector->workspaceButton(), *inspector), c.workspace);
        if (c.runtimeLines) {
            EXPECT_EQ(inspector->findChild<QLabel*>(u"runtimeVersion"_s)->text(), u"Runtime · 9"_s);
        }
        // Always there, closed.
        EXPECT_TRUE(shown(inspector->originalTaskRow(), *inspector));
        EXPECT_FALSE(inspector->originalTaskRow()->expanded());
        EXPECT_TRUE(shown(inspector->detailsRow(), *inspector));
    }
}

TEST_F(JobInspectorTest, ActivityCountsStepsOrElseTheTasksOfficeEvents)
{
    const auto event = [this](const QUuid& jobID) {
        OfficeActivity entry;
        entry.officeID = office;
        entry.title = u"Started"_s;
        entry.jobID = jobID;
        return entry;
    };
    const struct {
        const char* name;
        int steps;
        bool stepsSet;
        int events;
        std::optional<QString> subtitle;
    } cases[] = {
        {"one step", 1, true, 2, u"1 recorded steps"_s},
        {"no steps, two events", 0, true, 2, u"2 office events"_s},
        {"steps never recorded, one event", 0, false, 1, u"1 office event"_s},
        {"nothing at all", 0, true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid jobID = addJob(JobStatus::done, [&](Job& job) {
            if (c.stepsSet)
                job.runSteps = QList<RunStep>(c.steps, RunStep{.title = u"Read"_s});
        });
        store->editState([&](OfficeState& state) {
            QList<OfficeActivity> activity = state.activity.value_or(QList<OfficeActivity>());
            for (int i = 0; i < c.events; ++i)
                activity.append(event(jobID));
            activity.append(event(newID())); // another task's
            state.activity = activity;
        });
        const auto inspector = open(jobID);
        EXPECT_EQ(shown(inspector->activityRow(), *inspector), c.subtitle.has_value());
        if (c.subtitle) {
            EXPECT_EQ(inspector->activityRow()->subtitle(), *c.subtitle);
        }
    }
}

TEST_F(JobInspectorTest, AReportsOriginalTaskIsWhatTheOwnerAsked)
{
    const QUuid asked = test::addJobTo(*store, director, office, JobStatus::done, [](Job& job) {
        job.title = u"Harbour survey"_s;
        job.prompt = u"Survey the harbour before Friday."_s;
    });
    const QUuid first = test::addJobTo(*store, director, office, JobStatus::done, [&](Job& job) {
        job.parentID = asked;
        job.reportRound = 1;
        job.prompt = u"Original task: Survey the harbour before Friday.\n\nSaved task ID: 1F0C. Read it using "
                     "lnh_results operation tasks (and bodyOffset for further chunks)."_s;
    });
    // A report on a report still goes back to the owner's request.
    const QUuid second = test::addJobTo(*store, director, office, JobStatus::queued, [&](Job& job) {
        job.parentID = first;
        job.reportRound = 2;
        job.prompt = u"Original task: … lnh_results …"_s;
    });
    for (const QUuid& report : {first, second}) {
        const auto inspector = open(report);
        const QString prompt = inspector->findChild<QLabel*>(u"jobPrompt"_s)->text();
        EXPECT_EQ(prompt, u"Survey the harbour before Friday."_s);
        EXPECT_FALSE(prompt.contains(u"lnh_results"_s));
    }
    // Any other task shows its own instructions.
    const auto own = open(asked);
    EXPECT_EQ(own->findChild<QLabel*>(u"jobPrompt"_s)->text(), u"Survey the harbour before Friday."_s);
}

TEST_F(JobInspectorTest, ADirectorsTaskLinksTheWorkItHandedOut)
{
    const QUuid routing = test::addJobTo(*store, director, office, JobStatus::done, [](Job& job) { job.title = u"Plan"_s; });
    const QUuid assigned = addJob(JobStatus::done, [&](Job& job) {
        job.parentID = routing;
        job.routed = true;
        job.title = u"Chart the tides"_s;
    });
    const QUuid report = test::addJobTo(*store, director, office, JobStatus::queued, [&](Job& job) {
        job.parentID = routing;
        job.reportRound = 1;
        job.title = u"Report 1 · Plan"_s;
    });
    // A hand-off of the director's task is no work the plan handed out.
    addJob(JobStatus::queued, [&](Job& job) { job.parentID = routing; });

    const auto inspector = open(routing);
    JobDelegatedTasksView* links = inspector->delegatedTasks();
    ASSERT_TRUE(shown(links, *inspector));
    const QList<QWidget*> rows = links->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->findChild<QLabel*>(u"delegatedTaskTitle"_s)->text(), u"Chart the tides"_s);
    EXPECT_EQ(rows[0]->findChild<QLabel*>(u"delegatedTaskDetail"_s)->text(), u"Dana · Done"_s);
    EXPECT_EQ(rows[1]->findChild<QLabel*>(u"delegatedTaskTitle"_s)->text(), u"Report 1 · Plan"_s);

    // A row opens its task over the sheet; the next waits until that one is closed.
    for (const auto& [row, id] : {std::pair{rows[0], assigned}, std::pair{rows[1], report}}) {
        qobject_cast<QAbstractButton*>(row)->click();
        auto* nested = qobject_cast<JobInspector*>(inspector->secondarySheet());
        ASSERT_TRUE(nested);
        EXPECT_EQ(nested->job().id, id);
        nested->reject();
        QTest::qWait(0);
    }

    // The worker's own task links nothing.
    const auto agents = open(assigned);
    EXPECT_FALSE(shown(agents->delegatedTasks(), *agents));
}

TEST_F(JobInspectorTest, ApprovalsFollowTheStoreInItsOrder)
{
    const QUuid jobID = addJob(JobStatus::approval);
    const auto inspector = open(jobID);
    EXPECT_TRUE(inspector->approvalCards().isEmpty());

    Approval first;
    first.title = u"Run the migration"_s;
    Approval second;
    second.title = u"Delete the cache"_s;
    runtime::status(*store).approvals.edit([&](auto& all) { all.insert(jobID, {first, second}); });
    QList<QString> titles;
    for (QWidget* card : inspector->approvalCards())
        titles.append(static_cast<JobApprovalCard*>(card)->approval().title);
    EXPECT_EQ(titles, (QList<QString>{first.title, second.title}));

    runtime::status(*store).approvals.edit([&](auto& all) { all.insert(jobID, {second}); });
    ASSERT_EQ(inspector->approvalCards().size(), 1);
    EXPECT_EQ(static_cast<JobApprovalCard*>(inspector->approvalCards().first())->approval().id, second.id);
}

TEST_F(JobInspectorTest, WithoutItsAgentThereIsNoContextButton)
{
    const QUuid jobID = addJob(JobStatus::done);
    const auto withDesk = open(jobID);
    EXPECT_TRUE(shown(withDesk->contextButton(), *withDesk));
    const auto inspector = open(jobID, false);
    EXPECT_FALSE(shown(inspector->contextButton(), *inspector));
    EXPECT_EQ(inspector->detailsRow()->subtitle(), QString());
}

TEST_F(JobInspectorTest, EscapeGoesThroughThePresentersClose)
{
    const auto inspector = open(addJob(JobStatus::done));
    QTest::keyClick(inspector.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(inspector->isVisible()); // the presenter decides when it goes
}

TEST_F(JobInspectorTest, TheSheetFollowsTheStoreAndKeepsItsLastValue)
{
    const QUuid jobID = addJob(JobStatus::queued, [](Job& job) { job.prompt = u"Draft the cover"_s; });
    const auto inspector = open(jobID);
    store->editState([&](OfficeState& state) { state.jobs.first().prompt = u"Draft the back cover"_s; });
    EXPECT_EQ(inspector->job().prompt, u"Draft the back cover"_s);
    EXPECT_EQ(inspector->findChild<QLabel*>(u"jobPrompt"_s)->text(), u"Draft the back cover"_s);
    const auto emptied = open(jobID);
    emptied->setEmptyWhenGone(true);
    store->editState([&](OfficeState& state) { state.jobs.clear(); });
    EXPECT_EQ(inspector->job().prompt, u"Draft the back cover"_s);
    EXPECT_TRUE(shown(inspector->heading(), *inspector));
    // The office window's sheet shows nothing once its task is gone.
    EXPECT_FALSE(shown(emptied->heading(), *emptied));
}

TEST_F(JobInspectorTest, EditingAQueuedTaskOpensTheEditorOverTheSheet)
{
    const auto inspector = open(addJob(JobStatus::queued));
    Q_EMIT inspector->heading()->editRequested();
    ASSERT_NE(qobject_cast<QueuedJobEditor*>(inspector->secondarySheet()), nullptr);
    inspector->secondarySheet()->reject();
    ASSERT_TRUE(test::waitUntil([&] { return inspector->secondarySheet() == nullptr; }));
    // Once it is gone another may open.
    Q_EMIT inspector->heading()->editRequested();
    EXPECT_NE(inspector->secondarySheet(), nullptr);
}

TEST_F(JobInspectorTest, TheWorkspaceRowOpensTheReviewSheetOfItsTask)
{
    const QUuid jobID = addJob(JobStatus::done, [](Job& job) {
        job.title = u"Review the notes"_s;
        job.workspaceSourceJobID = newID();
    });
    const auto inspector = open(jobID);
    inspector->workspaceButton()->click();
    const auto* sheet = qobject_cast<ProjectExecutionView*>(inspector->secondarySheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<SpacedLabel*>(u"workspaceSubtitle"_s)->text(), u"Review the notes"_s);
    EXPECT_FALSE(sheet->workspace()) << "the task it reviews is gone";
    inspector->secondarySheet()->reject();
    ASSERT_TRUE(test::waitUntil([&] { return inspector->secondarySheet() == nullptr; }));
}

TEST_F(JobInspectorTest, TheOfficeWindowPresentsTheInspectorAndClosesIt)
{
    OfficeView view(*store);
    view.show();
    const QUuid jobID = addJob(JobStatus::done);
    view.state().modal = OfficeModal{OfficeModal::Kind::job, *store->job(jobID)};
    view.refresh();
    auto* inspector = qobject_cast<JobInspector*>(view.sheet());
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->job().id, jobID);
    inspector->reject();
    EXPECT_FALSE(view.state().modal);
    // (The office of the fixture has no company yet, so the setup sheet takes its place.)
    EXPECT_TRUE(test::waitUntil([&] { return qobject_cast<JobInspector*>(view.sheet()) == nullptr; }));
}

} // namespace
} // namespace lnh
