#include "lifecycle/Backups.h"

#include "accounts/AccountChecks.h"
#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "lifecycle/RestoreServices.h"
#include "lifecycle/WorkspaceGeneration.h"
#include "model/Date.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <sys/stat.h>

namespace lnh::lifecycle {

namespace {

const QString busy = QStringLiteral("Finish running tasks and sign-ins first.");

bool workUnderWay(const OfficeStore& store)
{
    return store.hasActiveJobs() || accounts::hasLoginInProgress(store);
}

template <class Stored>
void removeByOffice(std::optional<QList<Stored>>& list, const QUuid& officeID)
{
    if (list)
        list->removeIf([&](const Stored& item) { return item.officeID == officeID; });
}

} // namespace

Expected<QString> backupWorkspace(OfficeStore& store)
{
    if (!store.diskReadable())
        return std::unexpected(RunFailure::execution(QStringLiteral("The existing data cannot be read safely.")));
    const QString folder = store.folder() + QStringLiteral("/Backups");
    if (!platform::makePrivateFolder(folder))
        return std::unexpected(RunFailure::execution(QStringLiteral("The folder “%1” could not be created.").arg(folder)));
    QString stamp = Date::now().toDateTime().toString(Qt::ISODate);
    stamp.replace(u':', u'-');
    const QString file = folder + QStringLiteral("/Company-") + stamp + u'-' + json::uuidText(newID()).left(6)
        + QStringLiteral(".json");
    QSaveFile output(file);
    const QByteArray bytes = encodeDocument(store.state());
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() || !output.commit())
        return std::unexpected(RunFailure::execution(output.errorString()));
    if (::chmod(QFile::encodeName(file).constData(), 0600) != 0)
        return std::unexpected(RunFailure::execution(QStringLiteral("Could not protect the backup “%1”.").arg(file)));
    return file;
}

QCoro::Task<Expected<void>> restoreWorkspace(OfficeStore& store, QString file)
{
    if (workUnderWay(store))
        co_return std::unexpected(RunFailure::blocked(busy));
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        co_return std::unexpected(RunFailure::execution(input.errorString()));
    auto decoded = decodeDocument<OfficeState>(input.readAll());
    if (!decoded)
        co_return std::unexpected(RunFailure::execution(QStringLiteral("The backup could not be read (") + decoded.error().text()
                                                     + QStringLiteral(").")));
    OfficeState restored = std::move(*decoded);
    if ((restored.version != 1 && restored.version != 2) || restored.offices.isEmpty())
        co_return std::unexpected(RunFailure::execution(QStringLiteral("This is not a supported company backup.")));

    restored.migrate();
    const QList<QUuid> roots = restored.interruptedLiaisonRoots();
    restored.recoverInterruptedJobs();
    for (Office& office : restored.offices)
        office.paused = true;
    // A backup must not choose what runs: tool paths are set again by the owner, and an account
    // home counts only in its own place beside the state file.
    restored.executableOverrides.clear();
    if (restored.accounts) {
        for (AccountProfile& account : *restored.accounts) {
            if (account.home && QDir::cleanPath(*account.home) != store.folder() + QStringLiteral("/accounts/") + account.id)
                account.home.reset();
        }
    }

    if (auto backup = backupWorkspace(store); !backup)
        co_return std::unexpected(backup.error());
    if (store.usesDefaultFile()) {
        if (auto prepared = CodexSessionIsolation::prepareAndMigrate(restored, store.file(), CodexEngine::primaryHome()); !prepared)
            co_return std::unexpected(RunFailure::execution(prepared.error()));
    }
    // Sessions recorded before the app had a Codex profile of its own cannot be continued.
    if (restored.codexPrimaryIsolationVersion != CodexSessionIsolation::isolatedVersion) {
        for (Desk& desk : restored.desks) {
            if (desk.provider == u"codex" && desk.sessionID) {
                desk.needsSessionRecap = true;
                desk.sessionID.reset();
            }
        }
        restored.codexPrimaryIsolationVersion = CodexSessionIsolation::isolatedVersion;
    }

    const OfficeState previous = store.state();
    store.setState(restored);
    store.reportInterruptedLiaisonChains(roots);
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveChangesSinceOrUndo(previous);
    const bool written = co_await saved;
    if (!guard)
        co_return std::unexpected(RunFailure::execution(QStringLiteral("Restore failed.")));
    OfficeStore& after = *guard;
    if (!written)
        co_return std::unexpected(RunFailure::execution(after.saveIssue().value_or(QStringLiteral("Restore failed."))));
    for (const AccountProfile& account : previous.accounts.value_or(QList<AccountProfile>{}))
        after.registry.removeProfile(account.id);
    for (const AccountProfile& account : after.state().accounts.value_or(QList<AccountProfile>{}))
        after.registry.registerProfile(account);
    if (const auto& clear = restoreServices(after).clearRemoteOfficeStatus)
        clear();
    lifecycle::workspaceGeneration(after).generation.set(newID());
    if (after.hooks.refreshProviders)
        after.hooks.refreshProviders();
    co_return {};
}

QCoro::Task<Expected<QString>> resetWorkspace(OfficeStore& store)
{
    if (workUnderWay(store))
        co_return std::unexpected(RunFailure::blocked(busy));
    const auto backup = backupWorkspace(store);
    if (!backup)
        co_return backup;
    const OfficeState previous = store.state();
    OfficeState fresh = OfficeState::initial();
    fresh.accounts = previous.accounts.value_or(QList<AccountProfile>{});
    fresh.subscriptionNames = previous.subscriptionNames;
    fresh.executableOverrides = previous.executableOverrides;
    fresh.preferences = OfficePreferences{};
    store.setState(fresh);
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveChangesSinceOrUndo(previous);
    const bool written = co_await saved;
    if (!guard)
        co_return std::unexpected(RunFailure::execution(QStringLiteral("Reset failed.")));
    if (!written)
        co_return std::unexpected(RunFailure::execution(guard->saveIssue().value_or(QStringLiteral("Reset failed."))));
    if (const auto& clear = restoreServices(*guard).clearRemoteOfficeStatus)
        clear();
    lifecycle::workspaceGeneration(*guard).generation.set(newID());
    co_return backup;
}

QCoro::Task<Expected<QString>> resetLocalOffice(OfficeStore& store, QUuid officeID)
{
    if (workUnderWay(store))
        co_return std::unexpected(RunFailure::blocked(busy));
    const Office* old = store.state().office(officeID);
    if (!old || !old->isLocal())
        co_return std::unexpected(RunFailure::blocked(QStringLiteral("Only a local office can be reset here.")));
    const OfficeState& state = store.state();
    QSet<QUuid> jobs;
    QSet<QUuid> desks;
    for (const Job& job : state.jobs) {
        if (job.officeID == officeID)
            jobs.insert(job.id);
    }
    for (const Desk& desk : state.desks) {
        if (desk.officeID == officeID)
            desks.insert(desk.id);
    }
    for (const Job& job : state.jobs) {
        if (job.officeID != officeID && job.status == JobStatus::queued)
            co_return std::unexpected(RunFailure::blocked(QStringLiteral("Finish or stop queued tasks in other offices before starting setup.")));
    }
    const auto in = [](const QSet<QUuid>& set, const std::optional<QUuid>& id) { return id && set.contains(*id); };
    for (const Job& job : state.jobs) {
        if (job.officeID != officeID
            && (desks.contains(job.deskID) || in(jobs, job.parentID) || in(jobs, job.dependencyID) || in(desks, job.reviewDeskID)))
            co_return std::unexpected(RunFailure::blocked(QStringLiteral(
                "Another office still references this office’s work. Resolve those references before resetting.")));
    }
    const auto backup = backupWorkspace(store);
    if (!backup)
        co_return backup;

    const OfficeState rollback = state;
    store.editState([&](OfficeState& s) {
        Office renewed;
        renewed.name = s.office(officeID)->name;
        renewed.driver = Office::localDriver;
        renewed.paused = false;
        *s.office(officeID) = renewed;
        s.desks.removeIf([&](const Desk& desk) { return desk.officeID == officeID; });
        s.desks.append(OfficeState::coordinator(renewed.id));
        s.jobs.removeIf([&](const Job& job) { return job.officeID == officeID; });
        if (s.conversationHandoffs)
            s.conversationHandoffs->removeIf([&](const ConversationHandoff& note) { return note.officeID == officeID; });
        removeByOffice(s.automations, officeID);
        QSet<QUuid> projects;
        if (s.projects) {
            for (const OfficeProject& project : *s.projects) {
                if (project.officeID == officeID)
                    projects.insert(project.id);
            }
            s.projects->removeIf([&](const OfficeProject& project) { return project.officeID == officeID; });
            for (OfficeProject& project : *s.projects)
                project.linkedOfficeIDs.removeAll(officeID);
        }
        if (s.results)
            s.results->removeIf([&](const ProjectResult& result) { return projects.contains(result.projectID); });
        if (s.activity)
            s.activity->removeIf([&](const OfficeActivity& entry) { return entry.officeID == officeID; });

        const OfficePreferences preferences = s.preferences.value_or(OfficePreferences{});
        CompanySetupDraft draft;
        draft.officeID = renewed.id;
        draft.company = preferences.companyName.value_or(QString());
        draft.owner = preferences.displayName == u"You" ? QString() : preferences.displayName;
        s.setupDraft = draft;
        s.setupVersion.reset();
        s.completedSetupID.reset();
        s.onboardingRequired = true;
    });
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveChangesSinceOrUndo(rollback);
    const bool written = co_await saved;
    if (!guard)
        co_return std::unexpected(RunFailure::execution(QStringLiteral("Office reset failed.")));
    if (!written)
        co_return std::unexpected(RunFailure::execution(guard->saveIssue().value_or(QStringLiteral("Office reset failed."))));
    lifecycle::workspaceGeneration(*guard).generation.set(newID());
    co_return backup;
}

} // namespace lnh::lifecycle
