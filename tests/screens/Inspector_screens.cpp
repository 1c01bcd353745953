#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RuntimeStatus.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "window/inspector/InspectorDisclosure.h"
#include "window/inspector/JobApprovalCard.h"
#include "window/inspector/JobInspector.h"
#include "window/inspector/RunProcessesView.h"
#include "window/inspector/RunWorkView.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QAbstractButton>
#include <QDialog>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The inspector's text colour on its panel.
const QColor inspectorText(232, 230, 223);

// Sections of the task inspector on the inspector's panel, as wide as its column.
class InspectorScreens : public test::StoreTest {
protected:
    InspectorScreens()
    {
        store->hooks.schedule = [] {};
        page.setPalette([this] {
            QPalette palette = office::darkPalette(page.palette());
            palette.setColor(QPalette::Window, OfficeColors::panel());
            palette.setColor(QPalette::WindowText, inspectorText);
            palette.setColor(QPalette::Text, inspectorText);
            return palette;
        }());
        page.setAutoFillBackground(true);
        column = new QVBoxLayout(&page);
        column->setContentsMargins(26, 26, 26, 26);
        column->setSpacing(22);
    }

    void render(const QString& name, int width = 700)
    {
        if (!stretched)
            column->addStretch(1);
        stretched = true;
        page.resize(width, 400);
        page.show();
        screens::settle();
        page.resize(width, std::max(page.heightForWidth(width), page.sizeHint().height()));
        screens::settle();
        screens::save(page, name);
    }

    static RunFileChange change(const QString& path, const QString& kind, const QString& diff, const QString& status)
    {
        return RunFileChange{u"item-7"_s, path, kind, diff, status};
    }

    // A Codex task at work on the launch page: two turns behind it, its project linked, a plan under
    // way and three files changed so far.
    Job launchPage()
    {
        Job job = this->job(addJob(JobStatus::running));
        RunPlan plan;
        plan.explanation = u"Build the page from the approved copy, then check it on small screens."_s;
        plan.steps = {{0, u"Read the approved copy and the brand notes"_s, u"completed"_s},
                      {1, u"Lay out the hero and the pricing table"_s, u"completed"_s},
                      {2, u"Write the responsive styles for phones and tablets"_s, u"inProgress"_s},
                      {3, u"Check every link and image"_s, u"pending"_s},
                      {4, u"Hand over for review"_s, u"pending"_s}};
        job.livePlan = plan;
        job.fileChanges = QList<RunFileChange>{
            change(u"site/launch/index.html"_s, u"add"_s, u"+<main class=\"launch\">"_s, u"completed"_s),
            change(u"site/styles/launch.css"_s, u"update"_s, u"+.launch { display: grid; }"_s, u"inProgress"_s),
            change(u"site/images/hero@2x.png"_s, u"add"_s, QString(), u"completed"_s),
        };
        job.turnDiff = diff;
        RunPlan earlier;
        earlier.steps = {{0, u"Collect the copy"_s, u"completed"_s}, {1, u"Ask for the hero image"_s, u"completed"_s}};
        job.workHistory = QList<RunWorkSnapshot>{
            {u"019a3c1e-turn-1"_s, earlier, std::nullopt, u"diff --git a/notes.md b/notes.md\n+Hero: spring field"_s},
            {u"019a3c1e-turn-2"_s, std::nullopt, std::nullopt, QString()},
        };
        job.resourceReferences = QList<RunResourceReference>{
            {u"project"_s, u"OFFICE/ATLAS"_s, u"Spring launch"_s},
            {u"result"_s, u"OFFICE/RESULT"_s, u"Task result"_s},
        };
        return job;
    }

    const QString diff = u"diff --git a/site/launch/index.html b/site/launch/index.html\n"
                         u"new file mode 100644\n"
                         u"--- /dev/null\n"
                         u"+++ b/site/launch/index.html\n"
                         u"@@ -0,0 +1,6 @@\n"
                         u"+<main class=\"launch\">\n"
                         u"+  <section class=\"hero\"><h1>Spring is here</h1><p>Everything you need for the season, "
                         u"in one place, delivered within two days.</p></section>\n"
                         u"+  <section class=\"pricing\">…</section>\n"
                         u"+</main>\n"
                         u"diff --git a/site/styles/launch.css b/site/styles/launch.css\n"
                         u"--- a/site/styles/launch.css\n"
                         u"+++ b/site/styles/launch.css\n"
                         u"@@ -1,3 +1,9 @@\n"
                         u"-.launch { display: block; }\n"
                         u"+.launch { display: grid; grid-template-columns: repeat(auto-fit, minmax(18rem, 1fr)); gap: 2rem; }\n"
                         u"+@media (max-width: 40rem) {\n"
                         u"+  .launch { gap: 1rem; }\n"
                         u"+}\n"_s;

    QWidget page;
    QVBoxLayout* column;
    bool stretched = false;
};

TEST_F(InspectorScreens, RunningTaskPlanAndChanges)
{
    auto* work = new RunWorkView(launchPage(), &page);
    column->addWidget(work);
    // The linked resources opened, the earlier turns left closed.
    work->findChild<Disclosure*>(u"resources"_s)->setExpanded(true);
    render(u"inspector-run-work"_s);
}

TEST_F(InspectorScreens, DiffSheet)
{
    auto* work = new RunWorkView(launchPage(), &page);
    column->addWidget(work);
    render(u"inspector-run-work-closed"_s);
    work->findChild<QAbstractButton*>(u"reviewDiff"_s)->click();
    QDialog* sheet = work->diffSheet();
    ASSERT_NE(sheet, nullptr);
    screens::settle();
    screens::save(*sheet, u"inspector-diff-sheet"_s);
    work->closeDiff();
}

TEST_F(InspectorScreens, ApprovalCards)
{
    const auto respond = [](bool, bool) {};
    column->addWidget(new JobApprovalCard(
        Approval{newID(), u"Run a command in the project folder"_s,
                 u"npm ci && npm run build -- --mode production && npx playwright test --project=mobile "
                 u"--reporter=line --retries=2 --workers=2 site/launch/tests/responsive.spec.ts "
                 u"site/launch/tests/links.spec.ts site/launch/tests/images.spec.ts"_s,
                 std::nullopt},
        u"Dana"_s, respond, &page));
    column->addWidget(new JobApprovalCard(
        Approval{newID(), u"Control Sheets"_s, u"Fill in the prices of the spring range in column C of the price list."_s,
                 MacPermissionApproval{u"org.example.sheets"_s, u"Sheets"_s, MacGrantAction::control}},
        u"Dana"_s, respond, &page));
    render(u"inspector-approval-cards"_s);
}

TEST_F(InspectorScreens, NarrowApprovalCard)
{
    auto* card = new JobApprovalCard(
        Approval{newID(), u"Observe Browser"_s, u"Read the open checkout page."_s,
                 MacPermissionApproval{u"org.example.browser"_s, u"Browser"_s, MacGrantAction::observe}},
        u"Dana Reyes"_s, [](bool, bool) {}, &page);
    card->setDetailsShown(true);
    column->addWidget(card);
    render(u"inspector-approval-narrow"_s, 380);
}

TEST_F(InspectorScreens, BackgroundProcesses)
{
    const QUuid id = addJob(JobStatus::running);
    ActiveRun live;
    live.run = EngineRun::create([](const EngineEvent&) {});
    live.run->setListProcessesHook([]() -> QCoro::Task<QList<RunBackgroundProcess>> {
        co_return QList<RunBackgroundProcess>{
            {u"p1"_s, u"npm run dev -- --port 5173 --host 127.0.0.1"_s, u"/home/dana/Projects/spring-launch/site"_s},
            {u"p2"_s, u"npx tsc --watch --preserveWatchOutput"_s, QString()},
        };
    });
    live.run->setStopProcessHook([](QString) -> QCoro::Task<void> {
        throw RunFailure::execution(u"The provider did not stop this process. Refresh its status before retrying."_s);
        co_return;
    });
    runtime::liveRuns(*store).active.insert(id, live);
    auto* processes = new RunProcessesView(*store, job(id), &page);
    column->addWidget(processes);
    render(u"inspector-processes"_s);
    // A stop the provider refused leaves the list with the reason above it.
    processes->requestStop(processes->processes().first());
    processes->confirmStop();
    render(u"inspector-processes-failed-stop"_s);
    live.run->cancel();
}

// The whole sheet, at the width it opens with beside a 1,280-point window: a running Codex task
// that waits on an approval, with its plan and changes; then a finished task with its usage and
// its steps.
TEST_F(InspectorScreens, WholeSheet)
{
    const QUuid codex = addCodexAgent();
    Job running = launchPage();
    running.deskID = codex;
    running.title = u"Build the launch page"_s;
    running.prompt = u"Build the launch page from the approved copy and check it on phones."_s;
    running.status = JobStatus::approval;
    store->editState([&](OfficeState& state) {
        for (Job& stored : state.jobs)
            if (stored.id == running.id)
                stored = running;
    });
    runtime::status(*store).approvals.edit([&](auto& all) {
        all.insert(running.id, {Approval{newID(), u"Run a command in the project folder"_s,
                                         u"npm ci && npx playwright test site/launch"_s, std::nullopt}});
    });
    const auto sheet = [this](const Job& job, const QString& name) {
        std::optional<Desk> desk;
        if (const Desk* found = store->desk(job.deskID))
            desk = *found;
        JobInspector inspector(*store, job, desk, {}, {});
        inspector.setPalette(page.palette());
        inspector.resize(860, 1100);
        inspector.show();
        screens::settle();
        screens::save(inspector, name);
    };
    sheet(*store->job(running.id), u"inspector-sheet-running"_s);

    const QUuid done = addJob(JobStatus::done, [](Job& job) {
        job.title = u"Compare the three supplier offers"_s;
        job.text = u"**Castell** is the cheapest over a year; **Nordwind** delivers fastest."_s;
        RunTokenUsage usage;
        usage.input = 184'210;
        usage.cachedInput = 121'400;
        usage.output = 9'875;
        job.tokenUsage = usage;
        job.runSteps = QList<RunStep>{RunStep{.title = u"Read the three offers"_s},
                                      RunStep{.title = u"Wrote the comparison"_s}};
    });
    sheet(*store->job(done), u"inspector-sheet-done"_s);
}

// A director's task told in words (its plan, the work it handed out) and the report that came
// back, whose original task is what the owner asked.
TEST_F(InspectorScreens, DirectorTaskAndReport)
{
    const QUuid routing = test::addJobTo(*store, director, office, JobStatus::done, [](Job& job) {
        job.title = u"Survey the harbour before Friday"_s;
        job.prompt = u"Survey the harbour before Friday and tell me which berths are free."_s;
        job.text = u"Mara will survey the berths; Dana charts the tides. I will report when both are done."_s;
        job.runSteps = QList<RunStep>{RunStep{.title = u"lnh_context"_s, .detail = u"Completed."_s},
                                      RunStep{.title = u"StructuredOutput"_s, .detail = u"{\"message\":\"…\"}"_s}};
    });
    Desk mara;
    mara.officeID = office;
    mara.name = u"Mara"_s;
    mara.role = u"Researcher"_s;
    mara.provider = u"claude"_s;
    store->editState([&](OfficeState& state) {
        state.desks.append(mara);
        OfficeActivity hired;
        hired.officeID = office;
        hired.kind = OfficeActivity::Kind::hire;
        hired.title = u"Mara hired"_s;
        hired.jobID = routing;
        state.activity = QList<OfficeActivity>{hired};
    });
    test::addJobTo(*store, mara.id, office, JobStatus::done, [&](Job& job) {
        job.parentID = routing;
        job.routed = true;
        job.title = u"Survey the free berths"_s;
    });
    addJob(JobStatus::done, [&](Job& job) {
        job.parentID = routing;
        job.routed = true;
        job.title = u"Chart the tides for Friday"_s;
    });
    const QUuid report = test::addJobTo(*store, director, office, JobStatus::done, [&](Job& job) {
        job.parentID = routing;
        job.reportRound = 1;
        job.title = u"Report 1 · Survey the harbour before Friday"_s;
        job.prompt = u"Original task: Survey the harbour…\n\nSaved task ID: 1F0C… Read it using lnh_results"_s;
        job.text = u"Berths 3 and 7 are free on Friday morning."_s;
    });
    const auto sheet = [this](const QUuid& id, const QString& name) {
        const Job job = *store->job(id);
        JobInspector inspector(*store, job, *store->desk(job.deskID), {}, {});
        inspector.setPalette(page.palette());
        inspector.resize(860, 1300);
        for (InspectorDisclosure* row : {inspector.activityRow(), inspector.originalTaskRow()}) {
            row->setExpanded(true);
            row->animation()->setCurrentTime(row->animation()->duration());
        }
        inspector.show();
        screens::settle();
        screens::save(inspector, name);
    };
    sheet(routing, u"inspector-sheet-director"_s);
    sheet(report, u"inspector-sheet-report"_s);
}

} // namespace
} // namespace lnh
