#include "lifecycle/AppLifecycle.h"
#include "platform/BootTimer.h"
#include "store/StoreFixture.h"
#include "support/Files.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <chrono>

namespace lnh::app_lifecycle_test {

namespace {

using namespace std::chrono_literals;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LifecycleTest : public test::StoreTest {
protected:
    LifecycleTest() { test::setUpCompany(*store); }

    QString root() const { return store->folder(); }
    QString preferencesFile() const { return root() + QStringLiteral("/lifecycle.json"); }
    QString autostart() const { return dir.path() + QStringLiteral("/config/autostart"); }

    std::unique_ptr<AppLifecycle> make(const QString& executable = QString())
    {
        return std::make_unique<AppLifecycle>(*store, root(), LifecycleSetup{autostart(), executable});
    }

    QStringList snapshots() const
    {
        return QDir(root() + QStringLiteral("/Snapshots")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// A complete file, as a previous run wrote it.
QJsonObject completeFile()
{
    return QJsonObject{{QStringLiteral("installationID"), QStringLiteral("0f5c2f8e-1111-4c3b-9a7d-2c1e5b6a7d80")},
                       {QStringLiteral("automaticBackups"), false},
                       {QStringLiteral("backupHours"), 500},
                       {QStringLiteral("includeResultFiles"), true},
                       {QStringLiteral("retentionCount"), 7},
                       {QStringLiteral("captureShortcut"), false},
                       {QStringLiteral("captureShortcutPreset"), QStringLiteral("controlOptionShiftK")},
                       {QStringLiteral("updateFeed"), QStringLiteral("https://updates.example/feed.json ")},
                       {QStringLiteral("automaticUpdateChecks"), true},
                       {QStringLiteral("lastUpdateCheckAt"), 800000000.5},
                       {QStringLiteral("lastBackupAt"), 800000100.0},
                       {QStringLiteral("somethingNewer"), 1}};
}

} // namespace

TEST_F(LifecycleTest, ThePreferencesFileIsReadWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        void (*edit)(QJsonObject&) = nullptr;
        bool read;
    };
    const Case cases[] = {
        {"complete, unknown keys ignored, out-of-bounds values kept", [](QJsonObject&) {}, true},
        {"without the optional keys", [](QJsonObject& o) {
             o.remove(QStringLiteral("installationID"));
             o.remove(QStringLiteral("lastBackupAt"));
             o.insert(QStringLiteral("captureShortcutPreset"), QJsonValue::Null);
         }, true},
        {"without the feed", [](QJsonObject& o) { o.remove(QStringLiteral("updateFeed")); }, false},
        {"an unknown hot key", [](QJsonObject& o) { o.insert(QStringLiteral("captureShortcutPreset"), QStringLiteral("commandSpace")); }, false},
        {"an identifier that is no UUID", [](QJsonObject& o) { o.insert(QStringLiteral("installationID"), QStringLiteral("mine")); }, false},
        {"a date as text", [](QJsonObject& o) { o.insert(QStringLiteral("lastBackupAt"), QStringLiteral("yesterday")); }, false},
        {"hours as text", [](QJsonObject& o) { o.insert(QStringLiteral("backupHours"), QStringLiteral("24")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = completeFile();
        c.edit(object);
        test::writeFile(preferencesFile(), QJsonDocument(object).toJson());
        const auto lifecycle = make();
        const LifecyclePreferences& read = lifecycle->preferences();
        if (!c.read) {
            EXPECT_EQ(read, LifecyclePreferences::defaults());
            continue;
        }
        EXPECT_FALSE(read.automaticBackups);
        EXPECT_EQ(read.backupHours, 500);
        EXPECT_EQ(read.updateFeed, QStringLiteral("https://updates.example/feed.json "));
        EXPECT_EQ(read.automaticUpdateChecks, true);
        EXPECT_FALSE(read.automaticUpdateDownloads);
        if (object.contains(QStringLiteral("installationID"))) {
            EXPECT_EQ(read.installationID, QUuid(QStringLiteral("0F5C2F8E-1111-4C3B-9A7D-2C1E5B6A7D80")));
            EXPECT_EQ(read.captureShortcutPreset, CaptureShortcutPreset::controlOptionShiftK);
            EXPECT_EQ(read.lastBackupAt, Date{800000100.0});
        } else {
            EXPECT_FALSE(read.installationID);
            EXPECT_FALSE(read.captureShortcutPreset);
            EXPECT_FALSE(read.lastBackupAt);
        }
        EXPECT_FALSE(lifecycle->issue());
    }
}

TEST_F(LifecycleTest, EveryChangeIsBoundedNormalisedAndWrittenWhole)
{
    test::writeFile(preferencesFile(), QJsonDocument(completeFile()).toJson());
    const auto lifecycle = make();
    QSignalSpy changes(lifecycle.get(), &AppLifecycle::changed);
    const std::pair<qint64, qint64> hours[] = {{0, 1}, {1, 1}, {168, 168}, {500, 168}};
    const std::pair<qint64, qint64> kept[] = {{1, 2}, {2, 2}, {60, 60}, {100, 60}};
    for (const auto& [given, stored] : hours) {
        lifecycle->updatePreferences([&](LifecyclePreferences& p) { p.backupHours = given; });
        EXPECT_EQ(lifecycle->preferences().backupHours, stored);
    }
    for (const auto& [given, stored] : kept) {
        lifecycle->updatePreferences([&](LifecyclePreferences& p) { p.retentionCount = given; });
        EXPECT_EQ(lifecycle->preferences().retentionCount, stored);
    }
    // The stored feed's trailing space went at the first change, and the last check with it.
    EXPECT_EQ(lifecycle->preferences().updateFeed, QStringLiteral("https://updates.example/feed.json"));
    EXPECT_FALSE(lifecycle->preferences().lastUpdateCheckAt);
    EXPECT_EQ(LifecyclePreferences::decode(readAll(preferencesFile())), lifecycle->preferences());
    // Only changes of value are told; a change to the same value is still written.
    const qsizetype told = changes.size();
    QFile::remove(preferencesFile());
    lifecycle->updatePreferences([](LifecyclePreferences&) {});
    EXPECT_EQ(changes.size(), told);
    EXPECT_EQ(LifecyclePreferences::decode(readAll(preferencesFile())), lifecycle->preferences());
}

TEST_F(LifecycleTest, AFailedWriteKeepsThePreviousPreferences)
{
    const auto lifecycle = make();
    QDir().mkpath(preferencesFile()); // a folder where the file belongs
    lifecycle->updatePreferences([](LifecyclePreferences& p) { p.captureShortcut = false; });
    EXPECT_TRUE(lifecycle->preferences().captureShortcut);
    ASSERT_TRUE(lifecycle->issue());
    // A folder where the file belongs: the owner reads plain words, not the system's "Is a directory".
    EXPECT_EQ(*lifecycle->issue(), QStringLiteral("Could not save the app settings: something else already has that name."));
}

// A file this build cannot read may be a newer version's settings: the first write keeps it.
TEST_F(LifecycleTest, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite)
{
    test::writeFile(preferencesFile(), "{\"automaticBackups\": false, \"futureOnly\": true}");
    {
        ManualBootTimers timers;
        const auto lifecycle = make();
        EXPECT_EQ(lifecycle->preferences(), LifecyclePreferences::defaults());
        lifecycle->start();
        ASSERT_TRUE(lifecycle->preferences().installationID);
        lifecycle->stop();
    }
    const QStringList aside = QDir(root()).entryList({QStringLiteral("lifecycle.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(root() + u'/' + aside.first()), QByteArray("{\"automaticBackups\": false, \"futureOnly\": true}"));
    EXPECT_TRUE(LifecyclePreferences::decode(readAll(preferencesFile())));
}

TEST_F(LifecycleTest, StartMakesTheInstallationOnceAndRunsNothingBeforeIt)
{
    ManualBootTimers timers;
    test::ManualClock clock;
    const auto lifecycle = make();
    lifecycle->stop(); // never started: nothing to stop
    EXPECT_FALSE(QFile::exists(preferencesFile()));
    EXPECT_TRUE(timers.armed().isEmpty()); // an overdue backup waits for the start
    EXPECT_TRUE(lifecycle->backups().backupDue(clock.date()));

    lifecycle->start();
    const std::optional<QUuid> installation = lifecycle->preferences().installationID;
    ASSERT_TRUE(installation);
    EXPECT_EQ(LifecyclePreferences::decode(readAll(preferencesFile()))->installationID, installation);
    lifecycle->start();
    EXPECT_EQ(timers.armed(), (QList<std::chrono::milliseconds>{60s}));
    EXPECT_TRUE(snapshots().isEmpty()); // the first backup comes with the first tick

    ASSERT_EQ(timers.fire(60s), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !timers.armed().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(snapshots().size(), 1);
    EXPECT_EQ(lifecycle->preferences().lastBackupAt, clock.date());
    EXPECT_EQ(lifecycle->preferences().installationID, installation);
    EXPECT_EQ(lifecycle->notice(), QStringLiteral("Backup saved. 0 attachment files included."));

    // The next tick finds nothing due.
    clock.advance(3600.0 * 23);
    ASSERT_EQ(timers.fire(60s), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !timers.armed().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(snapshots().size(), 1);

    lifecycle->stop();
    EXPECT_FALSE(lifecycle->started());
    EXPECT_TRUE(timers.armed().isEmpty());
    lifecycle->start();
    EXPECT_EQ(timers.armed().size(), 1);
}

TEST_F(LifecycleTest, AnAutomaticBackupIsDueAfterItsHoursAndAnHourAfterAnyAttempt)
{
    test::ManualClock clock;
    const auto lifecycle = make();
    const Date now = clock.date();
    lifecycle->updatePreferences([&](LifecyclePreferences& p) { p.lastBackupAt = now.addingSeconds(-23 * 3600.0); });
    EXPECT_FALSE(lifecycle->backups().backupDue(now));
    EXPECT_TRUE(lifecycle->backups().backupDue(now.addingSeconds(3600)));

    // A failing backup is tried again an hour later, not at every tick.
    test::writeFile(root() + QStringLiteral("/Snapshots"), "a file where the folder belongs");
    clock.advance(3600.0);
    test::finish(lifecycle->backups().backup());
    ASSERT_TRUE(lifecycle->issue());
    EXPECT_TRUE(lifecycle->issue()->startsWith(QStringLiteral("Backup failed: ")));
    EXPECT_FALSE(lifecycle->backups().backupDue(clock.date().addingSeconds(3599)));
    EXPECT_TRUE(lifecycle->backups().backupDue(clock.date().addingSeconds(3600)));

    const Date later = clock.date().addingSeconds(3600);
    lifecycle->updatePreferences([](LifecyclePreferences& p) { p.automaticBackups = false; });
    EXPECT_FALSE(lifecycle->backups().backupDue(later));
    lifecycle->updatePreferences([](LifecyclePreferences& p) { p.automaticBackups = true; });
    test::setUpCompany(*store, false);
    EXPECT_FALSE(lifecycle->backups().backupDue(later)); // a company still to be set up
    test::setUpCompany(*store, true);
    EXPECT_TRUE(lifecycle->backups().backupDue(later));
    store->saveIssue.set(QStringLiteral("Could not write local data. Disk full."));
    EXPECT_FALSE(lifecycle->backups().backupDue(later));
}

TEST_F(LifecycleTest, TheLoginItemIsAnAutostartEntryForTheInstalledApp)
{
    const auto outside = make();
    EXPECT_EQ(outside->login().loginStatus(), LoginItemStatus::notFound);
    outside->login().setLogin(true);
    EXPECT_EQ(outside->login().loginStatus(), LoginItemStatus::notFound);
    EXPECT_TRUE(outside->issue());
    EXPECT_FALSE(QFile::exists(autostart() + QStringLiteral("/lanternhall.desktop")));

    const QString executable = dir.path() + QStringLiteral("/Apps/My \"Lantern\" $HOME 100%/bin/Lanternhall");
    const auto installed = make(executable);
    EXPECT_EQ(installed->login().loginStatus(), LoginItemStatus::notRegistered);
    installed->login().setLogin(true);
    EXPECT_EQ(installed->login().loginStatus(), LoginItemStatus::enabled);
    EXPECT_FALSE(installed->issue());
    const QString entry = QString::fromUtf8(readAll(autostart() + QStringLiteral("/lanternhall.desktop")));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + dir.path()
                               + QStringLiteral("/Apps/My \\\\\"Lantern\\\\\" \\\\$HOME 100%%/bin/Lanternhall\"\n")))
        << entry.toStdString();
    // Another installation's entry is not ours.
    EXPECT_EQ(make(dir.path() + QStringLiteral("/Other/bin/Lanternhall"))->login().loginStatus(), LoginItemStatus::notRegistered);

    installed->login().setLogin(false);
    EXPECT_EQ(installed->login().loginStatus(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(QFile::exists(autostart() + QStringLiteral("/lanternhall.desktop")));

    // The system refuses: a file where the folder belongs.
    QDir().rmdir(autostart());
    test::writeFile(autostart(), "not a folder");
    installed->login().setLogin(true);
    EXPECT_EQ(installed->login().loginStatus(), LoginItemStatus::notRegistered);
    ASSERT_TRUE(installed->issue());
    EXPECT_TRUE(installed->issue()->startsWith(QStringLiteral("Could not turn on opening at sign-in. ")));

    QString opened;
    store->hooks.revealFolder = [&](const QString& path) { opened = path; };
    QFile::remove(autostart());
    installed->login().openLoginItemsSettings();
    EXPECT_EQ(opened, autostart());
    EXPECT_TRUE(QFileInfo(autostart()).isDir());
}

TEST_F(LifecycleTest, TheStoreMakesOneControllerOnFirstUse)
{
    EXPECT_FALSE(lifecycle::controller(*store));
    lifecycle::install(*store, {autostart(), QString()});
    AppLifecycle* made = lifecycle::controller(*store);
    ASSERT_TRUE(made);
    EXPECT_EQ(made, lifecycle::controller(*store));
    EXPECT_EQ(made->root(), store->folder());
    EXPECT_FALSE(made->started());
}

} // namespace lnh::app_lifecycle_test
