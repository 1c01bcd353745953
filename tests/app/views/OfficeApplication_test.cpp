#include "app/views/OfficeApplication.h"
#include "app/RuntimeHostSession.h"
#include "app/views/AppDelegate.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

TEST(OfficeApplicationTest, EachRuntimeTickPublishesTheHostSnapshot)
{
    QTemporaryDir dir;
    OfficeApplication application(dir.path() + QStringLiteral("/office.json"));
    OfficeStore& store = application.store();
    auto created = RuntimeHostSession::create(RuntimeHostPaths(store.file(), dir.path()));
    ASSERT_TRUE(created);
    std::unique_ptr<RuntimeHostSession> session = std::move(*created);
    RuntimeHostSession::setCurrent(session.get());

    Job job;
    job.officeID = store.state().offices.first().id;
    job.deskID = store.state().desks.first().id;
    job.title = QStringLiteral("Task");
    job.status = JobStatus::running;
    store.editState([&](OfficeState& state) { state.jobs.append(job); });
    store.approvals.set({{job.id, {Approval{.title = QStringLiteral("Run it?")}}}});

    application.delegate().startRuntime(store);
    ASSERT_TRUE(waitUntil([&] { return session->status().activeJobs == 1; }, 60000));
    EXPECT_EQ(session->status().pendingDecisions, 1);
    application.delegate().stopRuntime();
    RuntimeHostSession::setCurrent(nullptr);
}

} // namespace
} // namespace lnh::test
