#include "store/OfficeOperations.h"
#include "StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>

namespace lnh {

using OfficeOperations = test::StoreTest;

TEST_F(OfficeOperations, AddingAnOfficeGivesOnlyALocalOneADirector)
{
    const qsizetype desks = store->state().desks.size();
    const QUuid remote = store::addOffice(*store, QStringLiteral("Gateway"), QStringLiteral("openclaw"), std::nullopt);
    EXPECT_EQ(store->state().desks.size(), desks);
    const QUuid local = store::addOffice(*store, QStringLiteral(" Second "), QStringLiteral("local"), QStringLiteral("/tmp"));
    ASSERT_EQ(store->state().desks.size(), desks + 1);
    EXPECT_EQ(store->state().desks.last().officeID, local);
    EXPECT_TRUE(store->state().desks.last().isCoordinator());
    EXPECT_EQ(store->state().office(local)->name, QStringLiteral(" Second ")); // not trimmed
    EXPECT_TRUE(test::written(*store).office(remote)); // written
}

TEST_F(OfficeOperations, SettingsAreBoundedAndKeptToLocalOffices)
{
    int scheduled = 0;
    store->hooks.schedule = [&] { ++scheduled; };
    const QUuid remote = store::addOffice(*store, QStringLiteral("Gateway"), QStringLiteral("openclaw"), std::nullopt);

    store::setLimits(*store, office, 0, 10);
    EXPECT_EQ(store->state().office(office)->coordinationLimit, 1);
    EXPECT_EQ(store->state().office(office)->workerLimit, 6);
    store::setLimits(*store, office, 12, -3);
    EXPECT_EQ(store->state().office(office)->coordinationLimit, 8);
    EXPECT_EQ(store->state().office(office)->workerLimit, 1);
    EXPECT_EQ(scheduled, 2);

    store::setRunTimeLimit(*store, -5, office);
    EXPECT_EQ(store->state().office(office)->runTimeLimitMinutes, 0);
    store::setRunTimeLimit(*store, 500, office);
    EXPECT_EQ(store->state().office(office)->runTimeLimitMinutes, 240);

    store::setMemory(*store, QString(6001, u'm'), office);
    EXPECT_EQ(store->state().office(office)->memory->size(), 6000);
    store::setMemory(*store, QString(), office);
    EXPECT_EQ(store->state().office(office)->memory, QString()); // empty, not unset

    for (auto operation : {+[](OfficeStore& s, const QUuid& id) { store::setMemory(s, QStringLiteral("x"), id); },
                           +[](OfficeStore& s, const QUuid& id) { store::setHiring(s, false, id); },
                           +[](OfficeStore& s, const QUuid& id) { store::setLimits(s, id, 2, 2); },
                           +[](OfficeStore& s, const QUuid& id) { store::setRunTimeLimit(s, 30, id); }}) {
        const Office before = *store->state().office(remote);
        operation(*store, remote);
        EXPECT_EQ(*store->state().office(remote), before);
    }

    store::renameOffice(*store, remote, QStringLiteral("   "));
    EXPECT_EQ(store->state().office(remote)->name, QStringLiteral("Gateway"));
    store::renameOffice(*store, remote, QStringLiteral("  ") + QString(150, u'n'));
    EXPECT_EQ(store->state().office(remote)->name, QString(100, u'n')); // renaming applies to any office
}

TEST_F(OfficeOperations, MovingTheFolderStartsNewSessionsOnlyWhenItChanges)
{
    int scheduled = 0;
    store->hooks.schedule = [&] { ++scheduled; };
    const QUuid other = store::addOffice(*store, QStringLiteral("Other"), QStringLiteral("local"), std::nullopt);
    store->editState([](OfficeState& state) {
        for (Desk& desk : state.desks)
            desk.sessionID = QStringLiteral("session");
    });
    const QString folder = dir.path() + QStringLiteral("/project");
    store::setFolder(*store, folder, office);
    EXPECT_EQ(store->state().office(office)->folder, folder);
    EXPECT_FALSE(store->desk(worker)->sessionID);
    for (const Desk& desk : store->state().desks) {
        if (desk.officeID == other) {
            EXPECT_EQ(desk.sessionID, QStringLiteral("session"));
        }
    }

    store->editState([&](OfficeState& state) { state.desk(worker)->sessionID = QStringLiteral("kept"); });
    store::setFolder(*store, folder, office);
    EXPECT_EQ(store->desk(worker)->sessionID, QStringLiteral("kept"));
    EXPECT_EQ(scheduled, 2);

    addJob(JobStatus::queued);
    store::setFolder(*store, dir.path() + QStringLiteral("/elsewhere"), office);
    EXPECT_EQ(store->state().office(office)->folder, folder); // busy: unchanged
}

TEST_F(OfficeOperations, ABlankFolderClearsTheProjectFolderInsteadOfNamingTheWorkingDirectory)
{
    const QString project = dir.path() + QStringLiteral("/project");
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\n")}) {
        SCOPED_TRACE(blank.toStdString());
        store::setFolder(*store, project, office);
        store->editState([&](OfficeState& state) { state.desk(worker)->sessionID = QStringLiteral("session"); });

        store::setFolder(*store, blank, office);
        EXPECT_EQ(store->state().office(office)->folder, std::nullopt);
        EXPECT_FALSE(store->desk(worker)->sessionID) << "leaving the project folder is a move";
        EXPECT_EQ(test::written(*store).office(office)->folder, std::nullopt); // written
        const auto folder = store::workspace(*store, *store->state().office(office));
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, dir.path() + QStringLiteral("/Offices/") + json::uuidText(office));
    }
}

TEST_F(OfficeOperations, MacAccessKeepsAbsoluteFoldersAndRestartsSessions)
{
    store->editState([&](OfficeState& state) {
        state.desk(worker)->sessionID = QStringLiteral("s");
        state.projectSessions = QList<ProjectSession>{ProjectSession{worker, newID(), QStringLiteral("/w"), QStringLiteral("s")}};
    });
    store::setMacAccess(*store, MacAccessPolicy{MacAccessMode::folders, {QStringLiteral("/abs"), QStringLiteral("rel"), QStringLiteral("~/home")}}, office);
    EXPECT_EQ(store->state().office(office)->macAccess, (MacAccessPolicy{MacAccessMode::folders, {QStringLiteral("/abs")}}));
    EXPECT_FALSE(store->desk(worker)->sessionID);
    EXPECT_EQ(store->desk(worker)->needsSessionRecap, true);
    EXPECT_TRUE(store->state().projectSessions->isEmpty());

    addJob(JobStatus::running);
    store::setMacAccess(*store, MacAccessPolicy{MacAccessMode::automation, {}}, office);
    EXPECT_EQ(store->state().office(office)->macAccess->mode, MacAccessMode::folders);
}

TEST_F(OfficeOperations, PreferencesAreNormalised)
{
    OfficePreferences preferences;
    preferences.voiceRate = 50;
    preferences.companyName = QStringLiteral("   ");
    const auto onboarding = store->state().onboardingRequired;
    store::setPreferences(*store, preferences);
    EXPECT_EQ(store->state().preferences->voiceRate, 100);
    EXPECT_FALSE(store->state().preferences->companyName);
    EXPECT_EQ(store->state().onboardingRequired, onboarding);

    preferences.companyName = QStringLiteral(" Quillon ");
    store::setPreferences(*store, preferences);
    EXPECT_EQ(store->state().preferences->companyName, QStringLiteral("Quillon"));
    EXPECT_EQ(store->state().onboardingRequired, false);
}

TEST_F(OfficeOperations, SavingPreferencesWithoutSpokenReportsStopsSpeaking)
{
    int stops = 0;
    store->hooks.stopSpeaking = [&] { ++stops; };
    OfficePreferences preferences;
    for (const std::optional<bool> speakReports : {std::optional<bool>(), std::optional<bool>(false)}) {
        preferences.speakReports = speakReports;
        store::setPreferences(*store, preferences);
    }
    EXPECT_EQ(stops, 2);
    preferences.speakReports = true;
    store::setPreferences(*store, preferences);
    EXPECT_EQ(stops, 2);
}

TEST_F(OfficeOperations, TheWorkingFolder)
{
    const Office& local = *store->state().office(office);
    const auto folder = store::workspace(*store, local);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir.path() + QStringLiteral("/Offices/") + json::uuidText(office));
    EXPECT_TRUE(QFileInfo(*folder).isDir());

    // A blank stored folder is no folder: it never stands for the app's working directory.
    const QString project = dir.path() + QStringLiteral("/project");
    QDir().mkpath(project);
    const struct {
        const char* name;
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {"absent", std::nullopt, *folder},
        {"empty", QString(), *folder},
        {"spaces only", QStringLiteral("  \n"), *folder},
        {"a real path", project, project},
    };
    for (const auto& c : cases) {
        Office office = local;
        office.folder = c.stored;
        const auto found = store::workspace(*store, office);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(*found, c.expected) << c.name;
        EXPECT_NE(*found, QDir::currentPath()) << c.name;
    }

    Office moved = local;
    moved.folder = dir.path() + QStringLiteral("/gone");
    const auto missing = store::workspace(*store, moved);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), RunFailure::blocked(QStringLiteral("The project folder has moved or cannot be accessed.")));
}

TEST_F(OfficeOperations, AFurnishingIsStoredNormalizedForAnyOffice)
{
    const QUuid remote = store::addOffice(*store, QStringLiteral("Gateway"), QStringLiteral("openclaw"), std::nullopt);
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::library);
    furnishing.density = OfficeSpaceDensity::compact;
    furnishing.decor = {{OfficeDecorItem::plants, 9}, {OfficeDecorItem::lounge, -1}};
    for (const QUuid& id : {office, remote}) {
        ASSERT_TRUE(test::awaited(store::setOfficeFurnishing(*store, furnishing, id))) << id.toString().toStdString();
        EXPECT_EQ(store->state().office(id)->furnishing, furnishing.normalized());
        EXPECT_EQ(test::written(*store).office(id)->furnishing, furnishing.normalized()); // written
    }

    const OfficeState before = store->state();
    const auto unknown = test::awaited(store::setOfficeFurnishing(*store, furnishing, newID()));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), RunFailure::execution(QStringLiteral("This office is no longer available.")));
    EXPECT_EQ(store->state(), before);
}

TEST_F(OfficeOperations, AFurnishingThatCannotBeWrittenIsTakenBack)
{
    const OfficeFurnishing earlier = defaults(OfficeRoomTemplate::loft);
    ASSERT_TRUE(test::awaited(store::setOfficeFurnishing(*store, earlier, office)));
    const QUuid bare = store::addOffice(*store, QStringLiteral("Second"), QStringLiteral("local"), std::nullopt);

    test::blockWrites(*store);
    for (const auto& [id, previous] : {std::pair{office, std::optional(earlier)}, std::pair{bare, std::optional<OfficeFurnishing>()}}) {
        const auto result = test::awaited(store::setOfficeFurnishing(*store, defaults(OfficeRoomTemplate::workshop), id));
        ASSERT_FALSE(result);
        ASSERT_TRUE(store->saveIssue());
        EXPECT_EQ(result.error(), RunFailure::execution(*store->saveIssue()));
        EXPECT_EQ(store->state().office(id)->furnishing, previous); // also an unset one stays unset
    }
}

TEST_F(OfficeOperations, RevealingAProjectShowsItsWorkingFolder)
{
    QStringList revealed;
    store->hooks.revealFolder = [&](const QString& folder) { revealed.append(folder); };
    const QString own = dir.path() + QStringLiteral("/Offices/") + json::uuidText(office);

    store::revealProject(*store, office);
    EXPECT_EQ(revealed, QStringList{own});
    EXPECT_TRUE(QFileInfo(own).isDir()); // made before it is shown

    const QString project = dir.path() + QStringLiteral("/project");
    QDir().mkpath(project);
    store::setFolder(*store, project, office);
    store::revealProject(*store, office);
    EXPECT_EQ(revealed.last(), project);

    // Nothing to show: a folder that has gone, an unknown office, a remote office.
    revealed.clear();
    QDir(project).removeRecursively();
    store::revealProject(*store, office);
    store::revealProject(*store, newID());
    store::revealProject(*store, store::addOffice(*store, QStringLiteral("Gateway"), QStringLiteral("openclaw"), std::nullopt));
    EXPECT_TRUE(revealed.isEmpty());

    store->hooks.revealFolder = nullptr;
    store::revealProject(*store, store::addOffice(*store, QStringLiteral("Third"), QStringLiteral("local"), std::nullopt)); // no hook: no crash
}

} // namespace lnh
