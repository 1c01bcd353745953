#include "model/Job.h"
#include "whatsapp/ExternalWorkflow.h"

#include "store/StoreFixture.h"
#include "store/TeamHandoffWatch.h"

namespace lnh::external_workflow_test {

using ExternalWorkflow = test::StoreTest;

namespace {
struct FakeHandoffs : TeamHandoffWatch {
    bool outstanding = false;
    bool hasOutstandingTeamHandoffs(const QSet<QUuid>&) const override { return outstanding; }
};
} // namespace

TEST_F(ExternalWorkflow, ExternalResultsWaitForTheWholeTree)
{
    auto* handoffs = new FakeHandoffs;
    store->setControllerFactory<TeamHandoffWatch>(
        [&](OfficeStore&, const QString&) { return std::unique_ptr<TeamHandoffWatch>(handoffs); });

    const QUuid plain = addJob(JobStatus::done, [](Job& job) { job.text = QStringLiteral("x"); });
    EXPECT_FALSE(whatsapp::externalWorkflowResult(*store, plain)); // no outside channel
    EXPECT_FALSE(whatsapp::externalWorkflowResult(*store, newID()));

    const QUuid root = addJob(JobStatus::done, [&](Job& job) {
        job.externalKey = QStringLiteral("whatsapp:1");
        job.deskID = director;
        job.text = QStringLiteral("  Delegated.  ");
    });
    const QUuid child = addJob(JobStatus::queued, [&](Job& job) { job.parentID = root; });
    const QUuid grandchild = addJob(JobStatus::done, [&](Job& job) { job.parentID = child; });
    EXPECT_FALSE(whatsapp::externalWorkflowResult(*store, root));

    store->editTaskStampingCompletion(child, [](Job& job) { job.status = JobStatus::done; });
    store->editTaskStampingCompletion(grandchild, [](Job& job) { job.remoteRecoveryPending = true; });
    EXPECT_FALSE(whatsapp::externalWorkflowResult(*store, root));
    store->editTaskStampingCompletion(grandchild, [](Job& job) { job.remoteRecoveryPending = false; });
    EXPECT_EQ(whatsapp::externalWorkflowResult(*store, root), (WhatsAppExternalResult{WhatsAppExternalOutcome::done, QStringLiteral("Delegated.")}));

    handoffs->outstanding = true;
    EXPECT_FALSE(whatsapp::externalWorkflowResult(*store, root));
    handoffs->outstanding = false;

    CloudDelegation delegation{.status = QStringLiteral("done")};
    store->editTaskStampingCompletion(child, [&](Job& job) { job.cloudDelegations = QList<CloudDelegation>{delegation}; });
    EXPECT_FALSE(whatsapp::externalWorkflowResult(*store, root)); // done, but no report yet
    delegation.reportJobID = newID();
    store->editTaskStampingCompletion(child, [&](Job& job) { job.cloudDelegations = QList<CloudDelegation>{delegation}; });
    EXPECT_TRUE(whatsapp::externalWorkflowResult(*store, root));

    store->editState([&](OfficeState& state) {
        TessikTask task;
        task.status = QStringLiteral("running");
        task.sourceJobID = grandchild;
        state.office(office)->tessikTasks = QList<TessikTask>{task};
    });
    EXPECT_FALSE(whatsapp::externalWorkflowResult(*store, root));
    store->editState([&](OfficeState& state) { state.office(office)->tessikTasks.reset(); });

    // The director's later consolidated report answers for the tree.
    addJob(JobStatus::stopped, [&](Job& job) {
        job.deskID = director;
        job.parentID = root;
        job.reportRound = 1;
        job.text = QString();
        job.question = QStringLiteral("Continue?");
    });
    EXPECT_EQ(whatsapp::externalWorkflowResult(*store, root),
              (WhatsAppExternalResult{WhatsAppExternalOutcome::interrupted, QStringLiteral("\n\nContinue?")}));
}

TEST_F(ExternalWorkflow, ExternalResultTextAndOutcome)
{
    struct Case {
        JobStatus status;
        QString text;
        std::optional<QString> question;
        QString activity;
        WhatsAppExternalResult expected;
    };
    const Case cases[] = {
        {JobStatus::failed, QStringLiteral("Broke"), std::nullopt, QString(), {WhatsAppExternalOutcome::failed, QStringLiteral("Broke")}},
        {JobStatus::blocked, QString(), std::nullopt, QStringLiteral("Sign in first."), {WhatsAppExternalOutcome::failed, QStringLiteral("Sign in first.")}},
        {JobStatus::done, QStringLiteral("Which colour? Blue or red."), QStringLiteral("Which colour?"), QString(), {WhatsAppExternalOutcome::done, QStringLiteral("Which colour? Blue or red.")}},
        {JobStatus::done, QStringLiteral("Ready."), QStringLiteral("Ship it?"), QString(), {WhatsAppExternalOutcome::done, QStringLiteral("Ready.\n\nShip it?")}},
    };
    for (const Case& c : cases) {
        const QUuid id = addJob(c.status, [&](Job& job) {
            job.externalKey = QStringLiteral("whatsapp:x");
            job.text = c.text;
            job.question = c.question;
            job.activity = c.activity;
        });
        EXPECT_EQ(whatsapp::externalWorkflowResult(*store, id), c.expected);
    }
}

} // namespace lnh::external_workflow_test
