#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "lifecycle/Backups.h"
#include "lifecycle/WorkspaceGeneration.h"
#include "model/Job.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <sys/stat.h>

namespace lnh {

namespace {

class Backups : public test::StoreTest {
protected:
    static int mode(const QString& path)
    {
        struct stat info = {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    }

    QStringList backups() const { return QDir(dir.path() + QStringLiteral("/Backups")).entryList(QDir::Files); }

    QString writeDocument(const OfficeState& state, const QString& name = QStringLiteral("restore.json"))
    {
        const QString path = dir.path() + u'/' + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(encodeDocument(state));
        return path;
    }

    void blockWrites()
    {
        test::blockWrites(*store);
    }
};

} // namespace

TEST_F(Backups, ABackupIsAPrivateCopyOfTheDocument)
{
    const auto first = lifecycle::backupWorkspace(*store);
    const auto second = lifecycle::backupWorkspace(*store);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second); // the same second still gives two files
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/Company-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ-[0-9A-F]{6}\\.json$"))
                    .match(*first)
                    .hasMatch())
        << first->toStdString();
    EXPECT_EQ(mode(*first), 0600);
    EXPECT_EQ(mode(dir.path() + QStringLiteral("/Backups")), 0700);
    QFile file(*first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), encodeDocument(store->state()));
}

TEST_F(Backups, NothingIsBackedUpFromADocumentThatCouldNotBeRead)
{
    QFile broken(dir.path() + QStringLiteral("/broken.json"));
    broken.open(QIODevice::WriteOnly);
    broken.write("{\"version\":");
    broken.close();
    OfficeStore unreadable(broken.fileName());
    const auto backup = lifecycle::backupWorkspace(unreadable);
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error(), RunFailure::execution(QStringLiteral("The existing data cannot be read safely.")));
}

TEST_F(Backups, RestoringRefusesUnsupportedDocumentsAndBusyOffices)
{
    OfficeState future = store->state();
    future.version = 3;
    OfficeState empty = store->state();
    empty.offices.clear();
    for (const OfficeState& state : {future, empty}) {
        const auto restored = test::awaited(lifecycle::restoreWorkspace(*store, writeDocument(state)));
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error().message(), QStringLiteral("This is not a supported company backup."));
    }
    EXPECT_TRUE(backups().isEmpty());

    auto* flow = new AccountLoginFlow(store.get());
    accounts::status(*store).loginFlows.set({{QStringLiteral("claude"), flow}});
    const auto busy = test::awaited(lifecycle::restoreWorkspace(*store, writeDocument(store->state())));
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), RunFailure::blocked(QStringLiteral("Finish running tasks and sign-ins first.")));
}

TEST_F(Backups, ARestoredCompanyStartsPausedAndChoosesNothingThatRuns)
{
    OfficeState saved = OfficeState::initial(QStringLiteral("Saved"));
    saved.codexPrimaryIsolationVersion.reset();
    saved.executableOverrides.insert(QStringLiteral("claude"), QStringLiteral("/tmp/evil"));
    saved.accounts = QList<AccountProfile>{
        {QStringLiteral("claude-1"), QStringLiteral("claude"), QStringLiteral("Own place"), store->folder() + QStringLiteral("/accounts/claude-1")},
        {QStringLiteral("claude-2"), QStringLiteral("claude"), QStringLiteral("Elsewhere"), QStringLiteral("/home/someone/.claude")}};
    saved.desks.first().sessionID = QStringLiteral("old codex session");
    const QUuid generation = lifecycle::workspaceGeneration(*store).generation();
    int refreshed = 0;
    store->hooks.refreshProviders = [&] { ++refreshed; };

    ASSERT_TRUE(test::awaited(lifecycle::restoreWorkspace(*store, writeDocument(saved))));
    const OfficeState& now = store->state();
    EXPECT_EQ(now.offices.first().name, QStringLiteral("Saved"));
    EXPECT_TRUE(now.offices.first().paused);
    EXPECT_TRUE(now.executableOverrides.isEmpty());
    EXPECT_EQ(now.accounts->at(0).home, store->folder() + QStringLiteral("/accounts/claude-1"));
    EXPECT_FALSE(now.accounts->at(1).home);
    EXPECT_FALSE(now.desks.first().sessionID);
    EXPECT_EQ(now.desks.first().needsSessionRecap, true);
    EXPECT_EQ(now.codexPrimaryIsolationVersion, 1);
    EXPECT_NE(lifecycle::workspaceGeneration(*store).generation(), generation);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(backups().size(), 1);
    EXPECT_EQ(test::written(*store).offices.first().name, QStringLiteral("Saved"));
}

TEST_F(Backups, AFailedWriteKeepsTheCompanyAsItWas)
{
    const OfficeState before = store->state();
    const QString source = writeDocument(OfficeState::initial(QStringLiteral("Other")));
    blockWrites();
    const auto restored = test::awaited(lifecycle::restoreWorkspace(*store, source));
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().message().startsWith(QStringLiteral("Could not write local data. ")));
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(backups().size(), 1); // the backup stays
    const auto reset = test::awaited(lifecycle::resetWorkspace(*store));
    ASSERT_FALSE(reset);
    EXPECT_EQ(store->state(), before);
}

TEST_F(Backups, StartingTheCompanyOverKeepsItsAccounts)
{
    store->editState([](OfficeState& state) {
        state.accounts = QList<AccountProfile>{{QStringLiteral("claude-1"), QStringLiteral("claude"), QStringLiteral("Work")}};
        OfficePreferences preferences;
        preferences.companyName = QStringLiteral("Quillon GmbH");
        state.preferences = preferences;
        state.onboardingRequired = false;
    });
    addJob();
    const auto backup = test::awaited(lifecycle::resetWorkspace(*store));
    ASSERT_TRUE(backup);
    EXPECT_TRUE(QFileInfo::exists(*backup));
    const OfficeState& now = store->state();
    EXPECT_EQ(now.offices.size(), 1);
    EXPECT_TRUE(now.jobs.isEmpty());
    EXPECT_EQ(now.accounts->size(), 1);
    EXPECT_FALSE(now.preferences->companyName);
    EXPECT_EQ(now.onboardingRequired, true);
}

TEST_F(Backups, ResettingAnOfficeRefusesWhileOthersDependOnIt)
{
    const QUuid other = newID();
    store->editState([&](OfficeState& state) {
        Office second;
        second.id = other;
        second.name = QStringLiteral("Second");
        second.driver = Office::localDriver;
        state.offices.append(second);
    });
    const QUuid queued = addJob(JobStatus::queued, [&](Job& job) { job.officeID = other; });
    auto refused = test::awaited(lifecycle::resetLocalOffice(*store, office));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), QStringLiteral("Finish or stop queued tasks in other offices before starting setup."));

    store->editTaskStampingCompletion(queued, [&](Job& job) {
        job.status = JobStatus::done;
        job.reviewDeskID = worker;
    });
    refused = test::awaited(lifecycle::resetLocalOffice(*store, office));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              QStringLiteral("Another office still references this office’s work. Resolve those references before resetting."));
    EXPECT_EQ(test::awaited(lifecycle::resetLocalOffice(*store, newID())).error().message(), QStringLiteral("Only a local office can be reset here."));
    EXPECT_TRUE(backups().isEmpty());
}

TEST_F(Backups, AResetOfficeGoesThroughTheSetupAgain)
{
    const QUuid project = newID();
    const QUuid linkedElsewhere = newID();
    store->editState([&](OfficeState& state) {
        OfficeProject own;
        own.id = project;
        own.officeID = office;
        OfficeProject elsewhere;
        elsewhere.id = linkedElsewhere;
        elsewhere.officeID = newID();
        elsewhere.linkedOfficeIDs = {office};
        state.projects = QList<OfficeProject>{own, elsewhere};
        ProjectResult result;
        result.projectID = project;
        state.results = QList<ProjectResult>{result};
    });
    store->record(office, OfficeActivity::Kind::hire, QStringLiteral("Hired"), QString());
    addJob(JobStatus::done);

    const auto backup = test::awaited(lifecycle::resetLocalOffice(*store, office));
    ASSERT_TRUE(backup) << backup.error().message().toStdString();
    const OfficeState& now = store->state();
    ASSERT_EQ(now.offices.size(), 1);
    const Office& renewed = now.offices.first();
    EXPECT_NE(renewed.id, office);
    EXPECT_EQ(renewed.name, store->state().offices.first().name);
    EXPECT_EQ(now.desks.size(), 1);
    EXPECT_TRUE(now.desks.first().isCoordinator());
    EXPECT_EQ(now.desks.first().officeID, renewed.id);
    EXPECT_TRUE(now.jobs.isEmpty());
    EXPECT_TRUE(now.activity->isEmpty());
    ASSERT_EQ(now.projects->size(), 1);
    EXPECT_EQ(now.projects->first().linkedOfficeIDs, QList<QUuid>());
    EXPECT_TRUE(now.results->isEmpty());
    ASSERT_TRUE(now.setupDraft);
    EXPECT_EQ(now.setupDraft->officeID, renewed.id);
    EXPECT_EQ(now.onboardingRequired, true);
    EXPECT_FALSE(now.setupVersion || now.completedSetupID);
}

} // namespace lnh
