#include "base/FunctionRef.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/workroom/JobSteeringSheet.h"
#include "window/workroom/QueuedJobEditor.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The queued-task editor and the steering sheet of a task of Cody, the office's Codex agent.
class WorkroomSheetsScreens : public test::StoreTest {
protected:
    WorkroomSheetsScreens()
    {
        store->hooks.schedule = [] {};
        cody = addCodexAgent();
        atlas = test::addProjectTo(*store, office);
        test::addProjectTo(*store, office, [](OfficeProject& project) { project.name = u"Beacon website"_s; });
    }

    QUuid task(JobStatus status, FunctionRef<void(Job&)> edit = {})
    {
        return test::addJobTo(*store, cody, office, status, [&](Job& job) {
            job.title = u"Move the checkout to the new payment provider"_s;
            job.prompt = u"Replace the old payment calls in the checkout with the new provider's API.\n\n"
                         u"Keep the order confirmation e-mails as they are, and run the checkout tests before you "
                         u"report back."_s;
            if (edit)
                edit(job);
        });
    }

    QUuid cody;
    QUuid atlas;
};

TEST_F(WorkroomSheetsScreens, QueuedJobEditor)
{
    QueuedJobEditor editor(*store, job(task(JobStatus::queued, [&](Job& job) {
        job.priority = TaskPriority::high;
        job.projectID = atlas;
    })));
    editor.show();
    screens::save(editor, u"queued-job-editor"_s);

    // A continuation that keeps its workspace, after a refused save.
    QueuedJobEditor locked(*store, job(task(JobStatus::queued, [&](Job& job) {
        job.projectID = atlas;
        job.workspaceSourceJobID = QUuid::createUuid();
    })));
    locked.show();
    locked.titleField()->setText(QString(199, u'x') + u"  "_s);
    locked.save();
    screens::save(locked, u"queued-job-editor-workspace-issue"_s);
}

TEST_F(WorkroomSheetsScreens, JobSteeringSheet)
{
    JobSteeringSheet steering(*store, job(task(JobStatus::running)));
    steering.show();
    steering.correctionField()->setPlainText(
        u"Use the staging keys, not the live ones.\n\nThe sandbox account of the new provider is in the team vault "
        u"under \u201CPayments sandbox\u201D. Leave the refunds flow alone for now; we change it next week.\n\n"
        u"Tell me when the checkout tests pass against the sandbox."_s);
    screens::save(steering, u"job-steering-sheet"_s);

    // The task finished meanwhile: the send is refused.
    const QUuid ended = task(JobStatus::done);
    JobSteeringSheet refused(*store, job(ended));
    refused.show();
    refused.correctionField()->setPlainText(u"Use the staging keys."_s);
    refused.send();
    screens::settle();
    screens::save(refused, u"job-steering-sheet-refused"_s);

    JobSteeringSheet unavailable(*store, job(test::addJobTo(*store, worker, office, JobStatus::running)));
    unavailable.show();
    screens::save(unavailable, u"job-steering-sheet-unavailable"_s);
}

} // namespace
} // namespace lnh
