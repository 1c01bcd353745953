#include "app/views/OfficeApplication.h"
#include "app/RuntimeHostSession.h"
#include "app/NotificationCenter.h"
#include "app/views/AppDelegate.h"
#include "app/views/OfficeWindowPresentation.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "ui/office/OfficeView.h"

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

// The office reaches the owner outside the window through the one feedback object: runs notify and
// speak through it, and saving preferences stops its speech.
TEST(OfficeApplicationTest, TheStoreNotifiesAndSpeaksThroughTheApplicationsFeedback)
{
    QTemporaryDir dir;
    OfficeApplication application(dir.path() + QStringLiteral("/office.json"));
    const RunServices& services = runtime::runServices(application.store());
    EXPECT_TRUE(services.notify);
    EXPECT_TRUE(services.speak);
    EXPECT_TRUE(application.store().hooks.stopSpeaking);
}

} // namespace
} // namespace lnh::test

namespace lnh::test {
namespace {

// The settings command of the menus reaches the window through the application's notification,
// and the full-screen button stands at the end of the top bar.
TEST(OfficeWindowTest, TheSettingsCommandOpensTheGeneralSettings)
{
    QTemporaryDir dir;
    OfficeStore store(dir.path() + QStringLiteral("/office.json"));
    store.hooks.schedule = [] {};
    AppDelegate delegate;
    OfficeWindow window(store, delegate);
    ASSERT_NE(window.view(), nullptr);
    EXPECT_NE(window.view()->findChild<OfficeFullScreenButton*>(), nullptr);
    window.view()->state().settingsSection = SettingsSection::voice;
    window.view()->state().selectedCloudOfficeID = QStringLiteral("cloud-1");

    NotificationCenter::defaultCenter().post(openSettingsNotification);
    ASSERT_TRUE(waitUntil([&] { return window.view()->pageKind() == QStringLiteral("settings"); }, 5000));
    EXPECT_EQ(window.view()->state().settingsSection, SettingsSection::general);
    EXPECT_FALSE(window.view()->state().selectedCloudOfficeID);
}

} // namespace
} // namespace lnh::test
