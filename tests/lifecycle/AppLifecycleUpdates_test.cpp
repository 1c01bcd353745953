#include "base/Async.h"
#include "lifecycle/AppLifecycle.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

namespace lnh::app_lifecycle_updates_test {

namespace {

using namespace Qt::StringLiterals;

const QString feed = u"https://updates.example.com/feed.json"_s;

UpdateRelease releaseOf(const QString& version, const QString& build)
{
    return UpdateRelease{version, build, QUrl(u"https://updates.example.com/Lanternhall.tar.xz"_s),
                         u"ab"_s.repeated(32), std::nullopt};
}

// The update road of a controller against a fixed manifest and a preparation that stages a
// folder in Updates; a held fetch waits until the test answers it.
class LifecycleUpdates : public test::StoreTest {
protected:
    std::unique_ptr<AppLifecycle> make()
    {
        LifecycleSetup setup{dir.path() + u"/autostart"_s, QString()};
        setup.updateServices.bundledFeed = [] { return std::nullopt; };
        setup.updateServices.now = [this] { return now; };
        setup.updateServices.currentVersion = [] { return AppVersion{u"1.9"_s, u"9"_s}; };
        setup.updateServices.fetch = [this](QUrl) -> QCoro::Task<LifecycleResult<UpdateRelease>> {
            ++fetches;
            if (held) {
                const Completion<> answer = *held;
                co_await answer;
            }
            co_return served;
        };
        setup.updateServices.prepare = [this](UpdateRelease release, QString root,
                                              QString) -> QCoro::Task<LifecycleResult<VerifiedUpdate>> {
            ++preparations;
            const QString folder = root + u"/Updates/"_s + LifecycleUpdater::newName();
            QDir().mkpath(folder + u"/Lanternhall"_s);
            co_return VerifiedUpdate{folder + u"/Lanternhall"_s, release.version, release.build, u"requirement"_s};
        };
        setup.runningInstall = dir.path() + u"/install"_s;
        return std::make_unique<AppLifecycle>(*store, store->folder(), setup);
    }

    void setFeed(AppLifecycle& lifecycle, const QString& text, std::optional<bool> checks = std::nullopt,
                 std::optional<bool> downloads = std::nullopt)
    {
        lifecycle.updatePreferences([&](LifecyclePreferences& preferences) {
            preferences.updateFeed = text;
            preferences.automaticUpdateChecks = checks;
            preferences.automaticUpdateDownloads = downloads;
        });
    }

    void run(QCoro::Task<> task) { ASSERT_TRUE(test::finish(std::move(task)).done); }

    Date now = Date::fromUnixSeconds(1'800'000'000);
    LifecycleResult<UpdateRelease> served = releaseOf(u"1.10"_s, u"1"_s);
    std::optional<Completion<>> held;
    int fetches = 0;
    int preparations = 0;
};

} // namespace

TEST_F(LifecycleUpdates, AManualCheckReportsWhatTheFeedOffers)
{
    const auto lifecycle = make();
    run(lifecycle->updates().performUpdateCheck(false));
    // Without a feed there is no address to ask for: the owner reads how an install gets one.
    EXPECT_EQ(lifecycle->updates().updateIssue(), noUpdateFeedText());
    EXPECT_TRUE(lifecycle->updates().updateIssue()->startsWith(u"This build has no update feed"_s));
    EXPECT_EQ(lifecycle->preferences().lastUpdateCheckAt, std::nullopt);
    EXPECT_EQ(fetches, 0);

    setFeed(*lifecycle, feed, true, true);
    run(lifecycle->updates().performUpdateCheck(false));
    EXPECT_EQ(lifecycle->updates().updateIssue(), std::nullopt);
    EXPECT_EQ(lifecycle->updates().updateStatus(), u"Version 1.10 is available."_s);
    EXPECT_EQ(lifecycle->updates().availableRelease(), releaseOf(u"1.10"_s, u"1"_s));
    EXPECT_EQ(lifecycle->preferences().lastUpdateCheckAt, now);
    EXPECT_EQ(preparations, 0); // a manual check never downloads
    EXPECT_FALSE(lifecycle->updates().updateBusy());

    served = releaseOf(u"1.9"_s, u"9"_s);
    run(lifecycle->updates().performUpdateCheck(false));
    EXPECT_EQ(lifecycle->updates().updateStatus(), u"You are up to date with this feed."_s);
    EXPECT_EQ(lifecycle->updates().availableRelease(), std::nullopt);

    served = std::unexpected(LifecycleFailure::invalid(u"The update feed could not be loaded securely."_s));
    run(lifecycle->updates().performUpdateCheck(false));
    EXPECT_EQ(lifecycle->updates().updateIssue(), u"The update feed could not be loaded securely."_s);
    EXPECT_EQ(lifecycle->updates().updateStatus(), u"You are up to date with this feed."_s);
}

TEST_F(LifecycleUpdates, AnAutomaticCheckPreparesANewerReleaseOnce)
{
    const auto lifecycle = make();
    setFeed(*lifecycle, feed, true, true);
    lifecycle->start();
    ASSERT_TRUE(test::waitUntil([&] { return lifecycle->updates().preparedUpdate().has_value() && !lifecycle->updates().updateBusy(); },
                                test::kGenerousWaitMs));
    EXPECT_EQ(lifecycle->updates().updateStatus(), u"Verified version 1.10. Install when your team is idle."_s);
    EXPECT_EQ(preparations, 1);
    const QString staged = lifecycle->updates().preparedUpdate()->stagedApp;

    // The same release found again is not downloaded again; a newer one replaces the staged one.
    run(lifecycle->updates().performUpdateCheck(true));
    EXPECT_EQ(preparations, 1);
    served = releaseOf(u"1.11"_s, u"1"_s);
    run(lifecycle->updates().performUpdateCheck(true));
    EXPECT_EQ(preparations, 2);
    EXPECT_EQ(lifecycle->updates().preparedUpdate()->version, u"1.11"_s);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(staged).path()));

    // A feed change drops what the old feed prepared.
    const QString second = lifecycle->updates().preparedUpdate()->stagedApp;
    setFeed(*lifecycle, u"https://elsewhere.example.com/feed.json"_s, false, false);
    EXPECT_EQ(lifecycle->updates().preparedUpdate(), std::nullopt);
    EXPECT_EQ(lifecycle->updates().availableRelease(), std::nullopt);
    EXPECT_EQ(lifecycle->updates().updateStatus(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second).path()));
    lifecycle->stop();
}

TEST_F(LifecycleUpdates, AChangedFeedMakesAWaitingCheckStale)
{
    const auto lifecycle = make();
    setFeed(*lifecycle, feed);
    held.emplace();
    const auto check = test::begin(lifecycle->updates().performUpdateCheck(false));
    EXPECT_TRUE(lifecycle->updates().updateBusy());
    setFeed(*lifecycle, u"https://elsewhere.example.com/feed.json"_s);
    EXPECT_FALSE(lifecycle->updates().updateBusy()); // freed at once
    held->complete();
    ASSERT_TRUE(test::waitFor(check));
    EXPECT_EQ(lifecycle->updates().availableRelease(), std::nullopt);
    EXPECT_EQ(lifecycle->updates().updateStatus(), std::nullopt);
    EXPECT_FALSE(lifecycle->updates().updateBusy());
}

TEST_F(LifecycleUpdates, TheDueRuleAndTheStagingFoldersItMayDelete)
{
    const auto lifecycle = make();
    struct Case {
        std::optional<double> lastAgo;
        bool due;
    };
    const Case cases[] = {{std::nullopt, true}, {21'600, true}, {21'599, false}, {-21'601, true}, {-21'600, false}};
    for (const Case& item : cases) {
        lifecycle->updatePreferences([&](LifecyclePreferences& preferences) {
            preferences.lastUpdateCheckAt = item.lastAgo ? std::optional(now.addingSeconds(-*item.lastAgo)) : std::nullopt;
        });
        EXPECT_EQ(lifecycle->updates().updateCheckDue(now), item.due) << (item.lastAgo ? *item.lastAgo : 0);
    }

    const QString outside = dir.path() + u"/elsewhere/Lanternhall"_s;
    const QString inside = store->folder() + u"/Updates/A/Lanternhall"_s;
    QDir().mkpath(outside);
    QDir().mkpath(inside);
    lifecycle->updates().discardPreparedUpdate(VerifiedUpdate{outside, u"2"_s, u"1"_s, {}});
    lifecycle->updates().discardPreparedUpdate(VerifiedUpdate{inside, u"2"_s, u"1"_s, {}});
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(store->folder() + u"/Updates/A"_s));
}

TEST_F(LifecycleUpdates, InstallingNeedsAPreparedUpdateAndIdleWork)
{
    const auto lifecycle = make();
    run(lifecycle->updates().installUpdate());
    EXPECT_EQ(lifecycle->issue(), u"Finish running work and sign-ins before installing an update."_s);
    EXPECT_FALSE(lifecycle->updates().updateBusy());
}

} // namespace lnh::app_lifecycle_updates_test
