#include "cloud/CloudOffice.h"
#include "StoreFixture.h"

namespace lnh {

using Activity = test::StoreTest;

TEST_F(Activity, TheFeedKeepsItsNewest800Entries)
{
    for (int i = 0; i < 801; ++i)
        store->record(office, OfficeActivity::Kind::hire, QString::number(i), QString());
    ASSERT_TRUE(store->state().activity);
    EXPECT_EQ(store->state().activity->size(), 800);
    EXPECT_EQ(store->state().activity->first().title, QStringLiteral("1"));
    EXPECT_FALSE(store->state().activity->first().read);
}

TEST_F(Activity, MarkingTheInboxReadTouchesOneOffice)
{
    store->markInboxRead(office); // no feed yet: nothing to write
    EXPECT_FALSE(store->state().activity);

    const QUuid other = newID();
    store->record(office, OfficeActivity::Kind::result, QStringLiteral("Mine"), QString());
    store->record(other, OfficeActivity::Kind::result, QStringLiteral("Theirs"), QString());
    QSignalSpy spy(store.get(), &OfficeStore::changed);
    store->markInboxRead(office);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store->state().activity->at(0).read, true);
    EXPECT_FALSE(store->state().activity->at(1).read);
    EXPECT_EQ(OfficeStore(store->file()).state().activity->at(0).read, true); // written
}

TEST_F(Activity, PausingFlipsTheOfficeAndSchedules)
{
    int scheduled = 0;
    store->hooks.schedule = [&] { ++scheduled; };
    store->togglePause(newID());
    EXPECT_EQ(scheduled, 0);
    store->togglePause(office);
    EXPECT_TRUE(store->state().office(office)->paused);
    store->togglePause(office);
    EXPECT_FALSE(store->state().office(office)->paused);
    EXPECT_EQ(scheduled, 2);
}

namespace {
struct FakeCloud : CloudOffice {
    bool outstanding = false;
    bool hasOutstandingTeamHandoffs(const QSet<QUuid>&) const override { return outstanding; }
};
} // namespace

TEST_F(Activity, ExternalResultsWaitForTheWholeTree)
{
    auto* cloud = new FakeCloud;
    store->setControllerFactories({[&](OfficeStore&, const QString&) { return std::unique_ptr<CloudOffice>(cloud); }});

    const QUuid plain = addJob(JobStatus::done, [](Job& job) { job.text = QStringLiteral("x"); });
    EXPECT_FALSE(store->externalWorkflowResult(plain)); // no outside channel
    EXPECT_FALSE(store->externalWorkflowResult(newID()));

    const QUuid root = addJob(JobStatus::done, [&](Job& job) {
        job.externalKey = QStringLiteral("whatsapp:1");
        job.deskID = director;
        job.text = QStringLiteral("  Delegated.  ");
    });
    const QUuid child = addJob(JobStatus::queued, [&](Job& job) { job.parentID = root; });
    const QUuid grandchild = addJob(JobStatus::done, [&](Job& job) { job.parentID = child; });
    EXPECT_FALSE(store->externalWorkflowResult(root));

    store->update(child, [](Job& job) { job.status = JobStatus::done; });
    store->update(grandchild, [](Job& job) { job.remoteRecoveryPending = true; });
    EXPECT_FALSE(store->externalWorkflowResult(root));
    store->update(grandchild, [](Job& job) { job.remoteRecoveryPending = false; });
    EXPECT_EQ(store->externalWorkflowResult(root), (WhatsAppExternalResult{WhatsAppExternalOutcome::done, QStringLiteral("Delegated.")}));

    cloud->outstanding = true;
    EXPECT_FALSE(store->externalWorkflowResult(root));
    cloud->outstanding = false;

    QJsonObject delegation{{"status", "done"}};
    store->update(child, [&](Job& job) { job.cloudDelegations = QList<CloudDelegation>{CloudDelegation{{delegation}}}; });
    EXPECT_FALSE(store->externalWorkflowResult(root)); // done, but no report yet
    delegation.insert(QStringLiteral("reportJobID"), json::uuidText(newID()));
    store->update(child, [&](Job& job) { job.cloudDelegations = QList<CloudDelegation>{CloudDelegation{{delegation}}}; });
    EXPECT_TRUE(store->externalWorkflowResult(root));

    store->editState([&](OfficeState& state) {
        state.office(office)->tessikTasks = QList<TessikTask>{TessikTask{{QJsonObject{{"status", "running"}, {"sourceJobID", json::uuidText(grandchild)}}}}};
    });
    EXPECT_FALSE(store->externalWorkflowResult(root));
    store->editState([&](OfficeState& state) { state.office(office)->tessikTasks.reset(); });

    // The director's later consolidated report answers for the tree.
    addJob(JobStatus::stopped, [&](Job& job) {
        job.deskID = director;
        job.parentID = root;
        job.reportRound = 1;
        job.text = QString();
        job.question = QStringLiteral("Continue?");
    });
    EXPECT_EQ(store->externalWorkflowResult(root),
              (WhatsAppExternalResult{WhatsAppExternalOutcome::interrupted, QStringLiteral("\n\nContinue?")}));
}

TEST_F(Activity, ExternalResultTextAndOutcome)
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
        EXPECT_EQ(store->externalWorkflowResult(id), c.expected);
    }
}

TEST(ReviewPrompt, KeepsTheStartOfThePromptAndTheEndOfTheAnswer)
{
    Job job;
    job.prompt = QString(8000, u'p') + QString(1000, u'P');
    job.text = QString(1000, u'T') + QString(8000, u't');
    const QString prompt = OfficeStore::reviewPrompt(job);
    EXPECT_EQ(prompt,
              QStringLiteral("Review the implementation of the following task in the current project. Account for existing "
                             "changes and report findings with file references.\n\nOriginal task:\n")
                  + QString(8000, u'p') + QStringLiteral("\n\nImplementing agent’s report:\n") + QString(8000, u't'));
}

} // namespace lnh
