#include "base/Async.h"
#include "model/Job.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "workspaces/views/ProjectExecutionView.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString kStatus = u" M src/checkout/payment.ts\n?? docs/PAYMENTS.md\n"_s;
const QString kTrackedDiff = uR"(diff --git a/src/checkout/payment.ts b/src/checkout/payment.ts
index 3b18e51..a9c4d02 100644
--- a/src/checkout/payment.ts
+++ b/src/checkout/payment.ts
@@ -12,9 +12,13 @@ import { Order } from "../orders";
 export async function charge(order: Order) {
-  const client = new LegacyPay(process.env.LEGACY_KEY);
-  return client.charge(order.total, order.currency);
+  const client = new Tillpoint({ key: process.env.TILLPOINT_KEY });
+  const intent = await client.intents.create({
+    amount: order.total,
+    currency: order.currency,
+  });
+  return intent.confirm();
 }
 
 export function refund(order: Order) {
)"_s;
const QString kDiff = kTrackedDiff + u"\nNew files (not included in the tracked diff):\ndocs/PAYMENTS.md\n"_s;
// After integration the new file is committed, and the diff from the starting commit shows it.
const QString kIntegratedDiff = kTrackedDiff + uR"(diff --git a/docs/PAYMENTS.md b/docs/PAYMENTS.md
new file mode 100644
index 0000000..5d1f0c4
--- /dev/null
+++ b/docs/PAYMENTS.md
@@ -0,0 +1,3 @@
+# Payments
+
+The checkout charges through Tillpoint; refunds still use the old provider.
)"_s;

// Shows the end of the sheet's body, where the wait notice and the issue line stand.
void scrollToEnd(ProjectExecutionView& sheet)
{
    screens::settle();
    QScrollBar* bar = sheet.findChild<QScrollArea*>(u"workspaceBody"_s)->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The review sheet of the workspace of a task of Dana in the project "Atlas", with an inspection
// the screen gives.
class ProjectExecutionViewScreens : public test::StoreTest {
protected:
    ProjectExecutionViewScreens()
    {
        store->hooks.schedule = [] {};
        project = test::addProjectTo(*store, office);
        owner = QUuid(u"{6f1c2d3e-4b5a-4c6d-8e7f-901a2b3c4d5e}"_s);
        addJob(JobStatus::done, [&](Job& job) {
            job.id = owner;
            job.title = u"Move the checkout to the new payment provider"_s;
            job.projectID = project;
        });
        TaskWorkspace workspace;
        workspace.jobID = owner;
        workspace.projectID = project;
        workspace.originalPath = u"/home/owner/Projects/atlas"_s;
        workspace.path = u"/home/owner/.local/share/Tallowmere/ProjectWorkspaces/6f1c2d3e-4b5a-4c6d-8e7f-901a2b3c4d5e"_s;
        workspace.branch = u"lnh/6f1c2d3e-4b5a-4c6d-8e7f-901a2b3c4d5e"_s;
        workspace.baseCommit = u"3b18e51c0d2a4f6b8e9a1c3d5f7b9d1e3a5c7e9f"_s;
        store->editTaskStampingCompletion(owner, [&](Job& job) { job.workspace = workspace; });
    }

    void setState(TaskWorkspaceState state)
    {
        store->editTaskStampingCompletion(owner, [&](Job& job) {
            job.workspace->state = state;
            job.workspace->integratedCommit = u"a9c4d02e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c"_s;
        });
    }

    static WorkspaceReviewSteps inspecting(const WorkspaceResult<WorkspaceInspection>& inspection)
    {
        Completion<WorkspaceResult<WorkspaceInspection>> answer;
        answer.complete(inspection);
        WorkspaceReviewSteps steps;
        steps.inspect = [answer](QPointer<OfficeStore>, TaskWorkspace) {
            return [](Completion<WorkspaceResult<WorkspaceInspection>> held)
                       -> QCoro::Task<WorkspaceResult<WorkspaceInspection>> { co_return co_await held; }(answer);
        };
        return steps;
    }

    static WorkspaceInspection inspection(bool integrated)
    {
        WorkspaceInspection made;
        made.status = integrated ? QString() : kStatus;
        made.diff = integrated ? kIntegratedDiff : kDiff;
        made.currentCommit = u"a9c4d02e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c"_s;
        made.originalCommit = integrated ? made.currentCommit : u"3b18e51c0d2a4f6b8e9a1c3d5f7b9d1e3a5c7e9f"_s;
        made.originalClean = true;
        made.hasChanges = true;
        made.canIntegrate = !integrated;
        made.note = integrated ? u"Already integrated. The clean workspace can be removed."_s
                               : u"Only a clean, unchanged original project can receive this task by fast-forward. No "
                                 u"push is performed."_s;
        return made;
    }

    QUuid project;
    QUuid owner;
};

TEST_F(ProjectExecutionViewScreens, ActiveWithADiff)
{
    ProjectExecutionView sheet(*store, owner, nullptr, inspecting(inspection(false)));
    sheet.show();
    screens::settle();
    sheet.notesEditor()->setPlainText(u"Ran the checkout tests against the sandbox: 42 passed."_s);
    screens::save(sheet, u"workspace-review-active"_s);
}

TEST_F(ProjectExecutionViewScreens, Integrated)
{
    setState(TaskWorkspaceState::integrated);
    ProjectExecutionView sheet(*store, owner, nullptr, inspecting(inspection(true)));
    sheet.show();
    screens::save(sheet, u"workspace-review-integrated"_s);
}

TEST_F(ProjectExecutionViewScreens, Removed)
{
    setState(TaskWorkspaceState::removed);
    ProjectExecutionView sheet(*store, owner, nullptr, inspecting(inspection(true)));
    sheet.show();
    screens::save(sheet, u"workspace-review-removed"_s);
}

TEST_F(ProjectExecutionViewScreens, SharedByARunningReview)
{
    const QUuid review = addJob(JobStatus::running, [&](Job& job) {
        job.title = u"Review the checkout change"_s;
        job.projectID = project;
        job.workspaceSourceJobID = owner;
    });
    ProjectExecutionView sheet(*store, review, nullptr, inspecting(inspection(false)));
    sheet.show();
    screens::save(sheet, u"workspace-review-shared"_s);
    scrollToEnd(sheet);
    screens::save(sheet, u"workspace-review-shared-wait"_s);
}

TEST_F(ProjectExecutionViewScreens, RemovalRefused)
{
    setState(TaskWorkspaceState::integrated);
    ResultVersion version;
    version.number = 1;
    version.summary = u"Payment notes"_s;
    version.attachments = {ResultAttachment{newID(), u"Payment notes"_s, job(owner).workspace->path + u"/docs/PAYMENTS.md"_s}};
    ProjectResult result;
    result.projectID = project;
    result.title = u"Checkout migration"_s;
    result.revision = 1;
    result.versions = {version};
    store->editState([&](OfficeState& state) { state.results = QList<ProjectResult>{result}; });
    ProjectExecutionView sheet(*store, owner, nullptr, inspecting(inspection(true)));
    sheet.show();
    screens::settle();
    sheet.cleanup();
    scrollToEnd(sheet);
    screens::save(sheet, u"workspace-review-issue"_s);
}

} // namespace
} // namespace lnh
