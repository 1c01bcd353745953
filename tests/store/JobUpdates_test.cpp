#include "StoreFixture.h"
#include "store/JobChanges.h"
#include "support/Tasks.h"

namespace lnh {

using JobUpdates = test::StoreTest;

TEST_F(JobUpdates, AnUnknownJobIsLeftAloneAndNobodyIsTold)
{
    addJob();
    const OfficeState before = store->state();
    QSignalSpy spy(store.get(), &OfficeStore::changed);
    bool called = false;
    store->editTaskStampingCompletion(newID(), [&](Job&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(store->state(), before);
}

TEST_F(JobUpdates, CompletionTimeFollowsTheStatus)
{
    const QUuid id = addJob(JobStatus::done, [](Job& job) { job.completedAt = Date{100}; });
    store->editTaskStampingCompletion(id, [](Job& job) { job.activity = QStringLiteral("Edited"); });
    EXPECT_EQ(job(id).completedAt, Date{100}); // the status stayed: the time stays

    store->editTaskStampingCompletion(id, [](Job& job) { job.status = JobStatus::queued; });
    EXPECT_FALSE(job(id).completedAt);
    store->editTaskStampingCompletion(id, [](Job& job) { jobs::beginRun(job, QStringLiteral("Codex"), false); });
    store->editTaskStampingCompletion(id, [](Job& job) { job.status = JobStatus::approval; });
    EXPECT_FALSE(job(id).completedAt);
    store->editTaskStampingCompletion(id, jobs::approvalsEnded);
    EXPECT_FALSE(job(id).completedAt);

    QSignalSpy spy(store.get(), &OfficeStore::changed);
    const Date before = Date::now();
    store->editTaskStampingCompletion(id, [](Job& job) { job.status = JobStatus::failed; });
    ASSERT_TRUE(job(id).completedAt);
    EXPECT_GE(*job(id).completedAt, before);
    EXPECT_EQ(spy.count(), 2); // the change, then the completion time

    const QUuid running = addJob(JobStatus::running, [](Job& job) { job.completedAt = Date{5}; });
    store->editTaskStampingCompletion(running, [](Job& job) { job.text = QStringLiteral("more"); });
    EXPECT_EQ(job(running).completedAt, Date{5}); // no status move: untouched even when odd
}

TEST_F(JobUpdates, UpdateDoesNotSave)
{
    const QUuid id = addJob();
    test::awaited(store->saveNow());
    store->editTaskStampingCompletion(id, [](Job& job) { job.title = QStringLiteral("Renamed"); });
    OfficeStore reread(store->file());
    EXPECT_EQ(reread.job(id)->title, QStringLiteral("Task"));
}

} // namespace lnh
