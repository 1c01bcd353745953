#include "lifecycle/views/LifecycleSettingsView.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"

#include "accounts/Providers.h"
#include "lifecycle/AppLifecycle.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The section over a controller whose update road answers from a fixed manifest and stages an
// empty folder, and whose backups are real folders beside the store.
class LifecycleSettingsViewTest : public test::StoreTest {
protected:
    LifecycleSettingsViewTest()
    {
        LifecycleSetup setup{dir.path() + u"/autostart"_s, QString()};
        setup.updateServices.bundledFeed = [] { return std::nullopt; };
        setup.updateServices.currentVersion = [] { return AppVersion{u"1.9"_s, u"9"_s}; };
        setup.updateServices.fetch = [](QUrl) -> QCoro::Task<LifecycleResult<UpdateRelease>> {
            co_return UpdateRelease{u"1.10"_s, u"4"_s, QUrl(u"https://updates.example.com/Lanternhall.tar.xz"_s),
                                    u"ab"_s.repeated(32), u"Faster backups."_s};
        };
        setup.updateServices.prepare = [](UpdateRelease release, QString root,
                                          QString) -> QCoro::Task<LifecycleResult<VerifiedUpdate>> {
            const QString folder = root + u"/Updates/"_s + LifecycleUpdater::newName() + u"/Lanternhall"_s;
            QDir().mkpath(folder);
            co_return VerifiedUpdate{folder, release.version, release.build, u"requirement"_s};
        };
        setup.runningInstall = dir.path() + u"/install"_s;
        lifecycle = std::make_unique<AppLifecycle>(*store, store->folder(), setup);
        lifecycle->updatePreferences([](LifecyclePreferences& p) { p.updateFeed = u"https://updates.example.com/feed.json"_s; });
        view = std::make_unique<LifecycleSettingsView>(*store, *lifecycle, dir.path() + u"/install"_s);
    }

    template <class T = QWidget>
    T* find(const QString& name) const
    {
        T* found = view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) const { return find(name) && find(name)->isVisibleTo(view.get()); }
    QString text(const QString& name) const { return find<QLabel>(name) ? find<QLabel>(name)->text() : QString(); }
    static QPushButton* button(QMessageBox* box, const QString& title)
    {
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == title)
                return qobject_cast<QPushButton*>(candidate);
        return nullptr;
    }

    std::unique_ptr<AppLifecycle> lifecycle;
    std::unique_ptr<LifecycleSettingsView> view;
};

TEST_F(LifecycleSettingsViewTest, TheUpdateCardFollowsTheRoadAndInstallsOnlyAfterConfirming)
{
    EXPECT_FALSE(shown(u"downloadUpdate"_s));
    EXPECT_FALSE(shown(u"preparedUpdate"_s));
    find<QAbstractButton>(u"checkForUpdates"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !lifecycle->updates().updateBusy() && lifecycle->updates().availableRelease(); }));
    EXPECT_TRUE(shown(u"downloadUpdate"_s));
    EXPECT_EQ(text(u"releaseNotes"_s), u"Faster backups."_s);
    EXPECT_TRUE(shown(u"lastUpdateCheck"_s));
    EXPECT_TRUE(text(u"lastUpdateCheck"_s).startsWith(u"Last check: "_s));

    find<QAbstractButton>(u"downloadUpdate"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !lifecycle->updates().updateBusy() && lifecycle->updates().preparedUpdate(); }));
    EXPECT_FALSE(shown(u"downloadUpdate"_s));
    EXPECT_TRUE(shown(u"preparedUpdate"_s));
    EXPECT_EQ(text(u"preparedVersion"_s), u"Verified 1.10 \u00B7 Build 4"_s);

    // Work in progress holds the install back.
    const QUuid running = test::addJobTo(*store, director, office, JobStatus::stopped,
                                         [](Job& job) { job.remoteRecoveryPending = true; });
    EXPECT_FALSE(find<QAbstractButton>(u"installUpdate"_s)->isEnabled());
    store->editTaskStampingCompletion(running, [](Job& job) { job.remoteRecoveryPending = false; });
    ASSERT_TRUE(find<QAbstractButton>(u"installUpdate"_s)->isEnabled());

    find<QAbstractButton>(u"installUpdate"_s)->click();
    EXPECT_TRUE(view->confirmInstall());
    ASSERT_NE(view->installAlert(), nullptr);
    EXPECT_EQ(view->installAlert()->text(), u"Install the verified update?"_s);
    button(view->installAlert(), u"Cancel"_s)->click();
    EXPECT_FALSE(view->confirmInstall());
    EXPECT_FALSE(lifecycle->updates().updateBusy());
    EXPECT_TRUE(lifecycle->updates().preparedUpdate());
    EXPECT_FALSE(lifecycle->issue());

    // Confirming starts the installation; this one has no install folder to replace, and the
    // refusal shows at the top of the section.
    find<QAbstractButton>(u"installUpdate"_s)->click();
    ASSERT_NE(view->installAlert(), nullptr);
    QPushButton* install = button(view->installAlert(), u"Install && relaunch"_s);
    ASSERT_NE(install, nullptr);
    install->click();
    EXPECT_FALSE(view->confirmInstall());
    ASSERT_TRUE(test::waitUntil([&] { return lifecycle->issue() && !lifecycle->updates().updateBusy(); }, 30'000));
    EXPECT_TRUE(shown(u"lifecycleIssue"_s));
    EXPECT_EQ(text(u"lifecycleIssueText"_s), *lifecycle->issue());
}

TEST_F(LifecycleSettingsViewTest, ABackupIsListedAndRestoredOnlyAfterConfirming)
{
    EXPECT_FALSE(shown(u"recentBackups"_s));
    find<QAbstractButton>(u"backUpNow"_s)->click();
    EXPECT_EQ(find<QAbstractButton>(u"backUpNow"_s)->text(), u"Working\u2026"_s);
    EXPECT_FALSE(find(u"backupActions"_s)->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !lifecycle->backups().backupBusy(); }, 30'000));
    ASSERT_EQ(lifecycle->backups().backupURLs().size(), 1) << lifecycle->issue().value_or(QString()).toStdString();
    EXPECT_EQ(find<QAbstractButton>(u"backUpNow"_s)->text(), u"Back up now"_s);
    EXPECT_TRUE(shown(u"recentBackups"_s));
    EXPECT_EQ(find<Disclosure>(u"recentBackups"_s)->title(), u"Recent backups (1)"_s);
    EXPECT_TRUE(shown(u"lifecycleNotice"_s));

    store->editState([](OfficeState& state) { state.offices.first().name = u"Renamed"_s; });
    const auto restoreButton = [&] { return view->findChild<QAbstractButton*>(u"restoreRecentBackup"_s); };
    ASSERT_TRUE(test::waitUntil([&] { return restoreButton() != nullptr; }));

    // Cancel leaves the company as it is.
    restoreButton()->click();
    EXPECT_EQ(view->restoreURL(), lifecycle->backups().backupURLs().first());
    ASSERT_NE(view->restoreAlert(), nullptr);
    button(view->restoreAlert(), u"Cancel"_s)->click();
    EXPECT_FALSE(view->restoreURL());
    QCoreApplication::processEvents();
    EXPECT_EQ(store->state().offices.first().name, u"Renamed"_s);

    restoreButton()->click();
    ASSERT_NE(view->restoreAlert(), nullptr);
    button(view->restoreAlert(), u"Restore"_s)->click();
    EXPECT_FALSE(view->restoreURL());
    ASSERT_TRUE(test::waitUntil([&] { return store->state().offices.first().name != u"Renamed"_s; }, 30'000))
        << lifecycle->issue().value_or(QString()).toStdString();
}

TEST_F(LifecycleSettingsViewTest, EachControlChangesOnlyItsOwnPreference)
{
    struct Case {
        const char* control;
        std::function<void()> act;
        void (*expected)(LifecyclePreferences&) = nullptr;
    };
    const auto click = [this](const QString& name) { return [this, name] { find<QAbstractButton>(name)->click(); }; };
    const auto choose = [this](const QString& name, int value) {
        return [this, name, value] { Q_EMIT find<OfficeSelect>(name)->chosen(QVariant(value)); };
    };
    const Case cases[] = {
        {"automatic backups", click(u"automaticBackups"_s), [](auto& p) { p.automaticBackups = false; }},
        {"result files", click(u"includeResultFiles"_s), [](auto& p) { p.includeResultFiles = true; }},
        {"frequency", choose(u"backupFrequency"_s, 168), [](auto& p) { p.backupHours = 168; }},
        {"retention", choose(u"backupRetention"_s, 30), [](auto& p) { p.retentionCount = 30; }},
        {"update checks", click(u"automaticUpdateChecks"_s), [](auto& p) { p.automaticUpdateChecks = true; }},
        {"update downloads", click(u"automaticUpdateDownloads"_s), [](auto& p) { p.automaticUpdateDownloads = true; }},
    };
    // Background downloads wait for automatic checks.
    EXPECT_FALSE(find(u"automaticUpdateDownloads"_s)->isEnabled());
    for (const Case& entry : cases) {
        LifecyclePreferences expected = lifecycle->preferences();
        entry.expected(expected);
        entry.act();
        EXPECT_EQ(lifecycle->preferences(), expected) << entry.control;
    }
    EXPECT_TRUE(find<QCheckBox>(u"automaticUpdateDownloads"_s)->isChecked());
    EXPECT_EQ(find<OfficeSelect>(u"backupFrequency"_s)->selection().toInt(), 168);

    // A change that cannot be saved shows the previous value again and the problem on top.
    const QString file = store->folder() + u"/"_s + AppLifecycle::preferencesFileName;
    ASSERT_TRUE(QFile::remove(file));
    QDir().mkpath(file); // a folder where the file belongs
    find<QAbstractButton>(u"includeResultFiles"_s)->click();
    EXPECT_TRUE(lifecycle->preferences().includeResultFiles);
    EXPECT_TRUE(find<QCheckBox>(u"includeResultFiles"_s)->isChecked());
    EXPECT_TRUE(shown(u"lifecycleIssue"_s));
    EXPECT_TRUE(text(u"lifecycleIssueText"_s).startsWith(u"Could not save the app settings: "_s));
}

TEST_F(LifecycleSettingsViewTest, StatusTexts)
{
    const std::pair<LoginItemStatus, QString> logins[] = {
        {LoginItemStatus::notRegistered, u"Off"_s},
        {LoginItemStatus::enabled, u"Enabled"_s},
        {LoginItemStatus::requiresApproval, u"Approve Lanternhall's autostart entry in system settings"_s},
        {LoginItemStatus::notFound, u"Install the app first"_s},
    };
    for (const auto& [status, expected] : logins) {
        lifecycle->login().setLoginStatus(status);
        EXPECT_EQ(text(u"loginStatus"_s), expected);
        EXPECT_EQ(find<QCheckBox>(u"openAtLogin"_s)->isChecked(),
                  status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval);
    }

    // The version line reads the install's release; a copy that was not installed names the
    // version it was built as, as the settings' sidebar does.
    const QString install = dir.path() + u"/install"_s;
    const QString built = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(u"0.1"_s);
    EXPECT_EQ(LifecycleSettingsView::versionText(install), u"Version 0.1"_s);
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(LifecycleSettingsView::versionText(install), u"Version Development"_s);
    QCoreApplication::setApplicationVersion(built);
    QDir().mkpath(install + u"/share/lanternhall"_s);
    QFile release(install + u"/share/lanternhall/release.json"_s);
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.write(R"({"identifier":"x","version":"1.4","build":"2","files":[]})");
    release.close();
    EXPECT_EQ(LifecycleSettingsView::versionText(install), u"Version 1.4"_s);

    // Health: the saved state, the runtime and each account's sign-in, unchecked ones included.
    EXPECT_EQ(text(u"companySaved"_s), u"Company data saved"_s);
    EXPECT_EQ(text(u"runtimeAvailability"_s), u"Runtime available"_s);
    store->saveIssue.set(u"The disk is full."_s);
    store->runtimeSleeping.set(true);
    EXPECT_EQ(text(u"companySaved"_s), u"Company data needs attention"_s);
    EXPECT_EQ(text(u"runtimeAvailability"_s), u"Computer sleeping"_s);
    addCodexAgent(); // registers the account "Work"
    const QList<QLabel*> before = view->findChildren<QLabel*>(u"providerStatus"_s);
    ASSERT_EQ(before.size(), accounts::providers(*store).size());
    ASSERT_FALSE(before.isEmpty());
    for (const QLabel* status : before)
        EXPECT_EQ(status->text(), u"Not checked"_s);
    EXPECT_EQ(text(u"providerLabel"_s), u"Work"_s);
    QMap<QString, AccountStatus::LoginBadge> badges;
    for (const EngineInfo& provider : accounts::providers(*store))
        badges.insert(provider.id, AccountStatus::LoginBadge::accessUnavailable);
    accounts::status(*store).login.set(badges);
    for (const QLabel* status : view->findChildren<QLabel*>(u"providerStatus"_s))
        EXPECT_EQ(status->text(), u"Signed in \u00B7 access unavailable"_s);
}

TEST_F(LifecycleSettingsViewTest, WithoutAFeedTheSectionSaysWhyInsteadOfOfferingTheCheck)
{
    EXPECT_TRUE(shown(u"checkForUpdates"_s));

    lifecycle->updatePreferences([](LifecyclePreferences& p) {
        p.updateFeed.clear();
        p.automaticUpdateChecks = true;
    });
    EXPECT_FALSE(shown(u"checkForUpdates"_s));
    // One text says it, in place of the promise to check.
    EXPECT_EQ(find<SettingCard>(u"updatesCard"_s)->detail(), noUpdateFeedText());
    EXPECT_FALSE(noUpdateFeedText().contains(u"manifest URL"_s));
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisibleTo(view.get()) && label->text().contains(u"Check for a new version here"_s))
            << label->objectName().toStdString();
    // The switches cannot be used, look so, and say why.
    for (const QString& name : {u"automaticUpdateChecks"_s, u"automaticUpdateDownloads"_s}) {
        const auto* box = find<QCheckBox>(name);
        EXPECT_FALSE(box->isEnabled()) << name.toStdString();
        EXPECT_EQ(box->palette().color(QPalette::Disabled, QPalette::WindowText), OfficeColors::muted()) << name.toStdString();
        EXPECT_EQ(box->palette().color(QPalette::Disabled, QPalette::ButtonText), OfficeColors::muted()) << name.toStdString();
    }
    EXPECT_EQ(find<SpacedLabel>(u"automaticUpdatesExplanation"_s)->text(),
              u"Automatic checks and downloads need an update feed, which this build does not have."_s);
    // A release archive can still be chosen.
    EXPECT_TRUE(find(u"chooseUpdate"_s)->isEnabled());

    lifecycle->updatePreferences([](LifecyclePreferences& p) { p.updateFeed = u"https://updates.example.com/feed.json"_s; });
    EXPECT_TRUE(shown(u"checkForUpdates"_s));
    EXPECT_EQ(find<SettingCard>(u"updatesCard"_s)->detail(),
              u"Updates are built into Lanternhall. Check for a new version here and choose when to install it."_s);
    EXPECT_TRUE(find(u"automaticUpdateChecks"_s)->isEnabled());
    EXPECT_TRUE(find<SpacedLabel>(u"automaticUpdatesExplanation"_s)->text().startsWith(u"Automatic checks run every six hours"_s));
}

TEST_F(LifecycleSettingsViewTest, TheAutostartButtonOpensTheFolderEvenBeforeItExists)
{
    QStringList revealed;
    store->hooks.revealFolder = [&](const QString& folder) { revealed.append(folder); };
    const QString autostart = dir.path() + u"/autostart"_s;
    QDir(autostart).removeRecursively();
    auto* button = find<QAbstractButton>(u"loginItemsSettings"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Open autostart folder"_s);
    button->click();
    EXPECT_EQ(revealed, QStringList{autostart});
    EXPECT_TRUE(QFileInfo(autostart).isDir());
}

TEST_F(LifecycleSettingsViewTest, AFreshHomeShowsNoBackupUntilOneIsSaved)
{
    // The app as it first opens: the controller started, the section shown, nothing backed up.
    lifecycle->start();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(u"lifecycleNotice"_s)) << text(u"lifecycleNoticeText"_s).toStdString();
    EXPECT_FALSE(shown(u"lastBackup"_s));
    EXPECT_FALSE(shown(u"recentBackups"_s));
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisibleTo(view.get()) && label->text().contains(u"Backup saved"_s))
            << label->objectName().toStdString();

    find<QAbstractButton>(u"backUpNow"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !lifecycle->backups().backupBusy(); }, 30'000));
    EXPECT_TRUE(shown(u"lifecycleNotice"_s));
    EXPECT_TRUE(text(u"lifecycleNoticeText"_s).startsWith(u"Backup saved. "_s));
    EXPECT_TRUE(shown(u"lastBackup"_s));
    lifecycle->stop();
}

} // namespace
} // namespace lnh
