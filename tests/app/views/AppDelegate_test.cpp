#include "app/views/AppDelegate.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace lnh {

namespace {
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() : store(dir.path() + QStringLiteral("/office.json")) {}

    void runInBackground(std::optional<bool> value)
    {
        store.editState([&](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.runInBackground = value;
            state.preferences = preferences;
        });
    }

    QTemporaryDir dir;
    OfficeStore store;
    AppDelegate delegate;
};
} // namespace

TEST_F(AppDelegateTest, OutsideAHostTheRuntimeStartsWithTheInstalledApp)
{
    EXPECT_EQ(AppDelegate::runtimeDescription(), QStringLiteral("Runtime starts with the installed app."));
}

TEST_F(AppDelegateTest, ClosingTheWindowQuitsOnlyWhenRunningInTheBackgroundIsOff)
{
    EXPECT_FALSE(delegate.shouldQuitWhenWindowCloses()); // not started: no store
    delegate.start(store);
    const std::pair<std::optional<bool>, bool> cases[] = {{std::nullopt, false}, {true, false}, {false, true}};
    for (const auto& [setting, quits] : cases) {
        runInBackground(setting);
        EXPECT_EQ(delegate.shouldQuitWhenWindowCloses(), quits);
    }
}

TEST_F(AppDelegateTest, StartsOnce)
{
    int runtimes = 0;
    delegate.startRuntime = [&](OfficeStore&) { ++runtimes; };
    delegate.start(store);
    delegate.start(store);
    EXPECT_EQ(runtimes, 1);
    EXPECT_EQ(AppDelegate::current(), &delegate);
}

TEST_F(AppDelegateTest, WithoutAStoreTerminationIsGrantedAtOnce)
{
    QSignalSpy confirmed(&delegate, &AppDelegate::quitConfirmed);
    delegate.requestTermination();
    EXPECT_EQ(confirmed.count(), 1);
}

TEST_F(AppDelegateTest, ContinuingInTheBackgroundHidesEveryWindow)
{
    delegate.start(store);
    QWidget window;
    window.show();
    AppDelegate::continueInBackground();
    EXPECT_FALSE(window.isVisible());
    bool reopened = false;
    delegate.reopenOffice = [&] { reopened = true; };
    delegate.showOffice(); // no office window to find: it is opened again
    EXPECT_TRUE(reopened);
}

TEST_F(AppDelegateTest, TheShutdownWaitsForWorkAtMostAHundredChecks)
{
    int stops = 0;
    delegate.stopRuntime = [&] { ++stops; };
    delegate.shutdownCheckIntervalMs = 1;
    delegate.start(store);
    store.delegatedRuns.insert(newID(), CancellationToken{}); // work that never ends
    store.editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Last words"); });

    bool finished = false;
    auto task = [](AppDelegate& delegate, bool& finished) -> QCoro::Task<> {
        co_await delegate.finishQuit();
        finished = true;
    }(delegate, finished);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 10000));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(store.quitting);
    EXPECT_EQ(OfficeStore(store.file()).state().offices.first().name, QStringLiteral("Last words"));
}

} // namespace lnh
