#include "lifecycle/AppLifecycle.h"
#include "lifecycle/views/LifecycleSettingsView.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/Tasks.h"
#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The "Updates & backups" section over the gallery's office: two backups made, a newer release
// found, downloaded and verified, on the settings page's panel colour; then its two confirmations.
class LifecycleSettingsScreens : public ::testing::Test {
protected:
    LifecycleSettingsScreens() : store(screens::galleryOffice(dir.path()))
    {
        const QString install = dir.filePath(u"install"_s);
        QDir().mkpath(install + u"/share/lanternhall"_s);
        QFile release(install + u"/share/lanternhall/release.json"_s);
        EXPECT_TRUE(release.open(QIODevice::WriteOnly));
        release.write(R"({"identifier":"local.tallowmere.Lanternhall","version":"1.9","build":"9","files":[]})");
        release.close();

        LifecycleSetup setup{dir.filePath(u"autostart"_s), QString()};
        setup.updateServices.bundledFeed = [] { return std::nullopt; };
        setup.updateServices.currentVersion = [] { return AppVersion{u"1.9"_s, u"9"_s}; };
        setup.updateServices.fetch = [](QUrl) -> QCoro::Task<LifecycleResult<UpdateRelease>> {
            co_return UpdateRelease{u"1.10"_s, u"12"_s, QUrl(u"https://updates.example.com/Lanternhall-1.10.tar.xz"_s),
                                    u"ab"_s.repeated(32),
                                    u"Backups restore faster, and quick capture remembers the last agent you chose."_s};
        };
        setup.updateServices.prepare = [](UpdateRelease release, QString root,
                                          QString) -> QCoro::Task<LifecycleResult<VerifiedUpdate>> {
            const QString folder = root + u"/Updates/"_s + LifecycleUpdater::newName() + u"/Lanternhall"_s;
            QDir().mkpath(folder);
            co_return VerifiedUpdate{folder, release.version, release.build, u"requirement"_s};
        };
        setup.runningInstall = install;
        lifecycle = std::make_unique<AppLifecycle>(*store, store->folder(), setup);
        lifecycle->updatePreferences([](LifecyclePreferences& p) {
            p.updateFeed = u"https://updates.example.com/feed.json"_s;
            p.automaticUpdateChecks = true;
            p.includeResultFiles = true;
        });
        for (int made = 0; made < 2; ++made)
            EXPECT_TRUE(test::finish(lifecycle->backups().backup()).done);
        EXPECT_TRUE(test::finish(lifecycle->updates().performUpdateCheck(false)).done);
        EXPECT_TRUE(test::finish(lifecycle->updates().downloadUpdate()).done);

        auto* column = screens::settingsPage(page);
        view = new LifecycleSettingsView(*store, *lifecycle, install, &page);
        column->addWidget(view);
        column->addStretch(1);
        page.resize(720, 1500);
        page.show();
        screens::settle();
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<AppLifecycle> lifecycle;
    QWidget page;
    LifecycleSettingsView* view = nullptr;
};

TEST_F(LifecycleSettingsScreens, BackupsAndAnUpdateReady)
{
    view->findChild<Disclosure*>(u"recentBackups"_s)->setExpanded(true);
    screens::settle();
    page.resize(720, view->sizeHint().height() + 60);
    screens::save(page, u"lifecycle-settings-update-ready"_s);
}

TEST_F(LifecycleSettingsScreens, Confirmations)
{
    view->findChild<QAbstractButton*>(u"restoreRecentBackup"_s)->click();
    ASSERT_NE(view->restoreAlert(), nullptr);
    screens::settle();
    screens::save(*view->restoreAlert(), u"lifecycle-settings-restore-alert"_s);
    view->restoreAlert()->reject();

    view->findChild<QAbstractButton*>(u"installUpdate"_s)->click();
    ASSERT_NE(view->installAlert(), nullptr);
    screens::settle();
    screens::save(*view->installAlert(), u"lifecycle-settings-install-alert"_s);
    view->installAlert()->reject();
}

// The same section on a fresh home: nothing backed up yet, and an install without an update feed.
TEST(LifecycleSettingsFreshScreens, FreshHome)
{
    QTemporaryDir dir;
    OfficeStore store(dir.filePath(u"office.json"_s));
    LifecycleSetup setup{dir.filePath(u"autostart"_s), QString()};
    setup.updateServices.bundledFeed = [] { return std::nullopt; };
    setup.runningInstall = dir.filePath(u"install"_s);
    AppLifecycle lifecycle(store, store.folder(), setup);
    lifecycle.start();
    QWidget page;
    auto* column = screens::settingsPage(page);
    auto* view = new LifecycleSettingsView(store, lifecycle, setup.runningInstall, &page);
    column->addWidget(view);
    column->addStretch(1);
    page.resize(720, 1500);
    page.show();
    screens::settle();
    page.resize(720, view->sizeHint().height() + 60);
    screens::save(page, u"lifecycle-settings-fresh-home"_s);
    lifecycle.stop();
}

} // namespace
} // namespace lnh
