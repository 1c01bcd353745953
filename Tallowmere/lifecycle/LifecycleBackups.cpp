#include "lifecycle/LifecycleBackups.h"

#include "accounts/AccountChecks.h"
#include "base/Async.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/BackupFolder.h"
#include "lifecycle/Backups.h"
#include "lifecycle/LifecycleFiles.h"
#include "lifecycle/RestorePolicy.h"
#include "lifecycle/RestoreServices.h"
#include "model/Job.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

namespace fs = std::filesystem;

const QString snapshotsFolder = u"Snapshots"_s;
const QString restoredAssetsFolder = u"RestoredAssets"_s;
const QString busyRestoring = u"Finish running tasks and sign-ins before restoring."_s;
const QString restoredHere =
    u"Company restored. Offices are paused; sessions will start fresh. Review work before resuming."_s;
const QString restoredFromElsewhere = u"Company restored from another installation. Reconnect "
                                                     "subscriptions and remote offices, then choose local folders "
                                                     "and permissions before resuming."_s;

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Runs `work` on a worker thread and continues on the main thread with its result.
template <class T>
QCoro::Task<T> offMainThread(std::function<T()> work)
{
    const Completion<T> done;
    QThreadPool::globalInstance()->start([done, work = std::move(work)] {
        try {
            done.complete(work());
        } catch (...) {
            done.fail(std::current_exception());
        }
    });
    co_return co_await done;
}

} // namespace

LifecycleBackups::LifecycleBackups(AppLifecycle& owner) : owner_(owner) {}

void LifecycleBackups::setBusy(bool busy)
{
    owner_.assign(busy_, busy, AppLifecycle::Property::backupBusy);
}

void LifecycleBackups::refreshBackups()
{
    QStringList found;
    const QDir folder(owner_.root() + u'/' + snapshotsFolder);
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() == u"lnhbackup")
            found.append(entry.absoluteFilePath());
    }
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() > QFileInfo(b).fileName();
    });
    owner_.assign(urls_, std::move(found), AppLifecycle::Property::backupURLs);
}

bool LifecycleBackups::backupDue(Date now) const
{
    if (!owner_.preferences().automaticBackups || busy_)
        return false;
    if (owner_.store()) {
        if (owner_.store()->saveIssue() || owner_.store()->state().onboardingRequired.value_or(false))
            return false;
    }
    const Date last = owner_.preferences().lastBackupAt.value_or(Date::distantPast());
    const Date attempt = lastAttempt_.value_or(Date::distantPast());
    return now.secondsSince(last) >= double(owner_.preferences().backupHours) * 3600 && now.secondsSince(attempt) >= 3600;
}

QCoro::Task<> LifecycleBackups::backup(std::optional<QString> destination)
{
    QPointer<AppLifecycle> self(&owner_);
    QPointer<OfficeStore> store = owner_.store();
    if (!store || busy_)
        co_return;
    if (store->saveIssue()) {
        owner_.setIssue(u"Resolve the company data error before backing up."_s);
        co_return;
    }
    setBusy(true);
    lastAttempt_ = Date::now();
    owner_.setIssue(std::nullopt);

    const QString folder = destination.value_or(owner_.root() + u'/' + snapshotsFolder);
    const QString target = folder + u"/Company-"_s + lifecycle::timeStamp() + u'-' + uuidText(newID()).left(6)
        + u".lnhbackup"_s;
    OfficeState copy = store->state();
    const bool includeAssets = owner_.preferences().includeResultFiles;
    if (!owner_.preferences().installationID)
        owner_.updatePreferences([](LifecyclePreferences& preferences) { preferences.installationID = newID(); });
    const std::optional<QUuid> installationID = owner_.preferences().installationID;

    // Files may be copied from the local offices' own folders and from the app's folders.
    QList<QString> roots;
    for (const Office& office : copy.offices) {
        if (!office.isLocal())
            continue;
        if (office.folder)
            roots.append(*office.folder);
        if (office.macAccess)
            roots.append(office.macAccess->additionalFolders());
        roots.append(office.projectLibraryFolders.value_or(QList<QString>{}));
        roots.append(workspaces::providerProjectRoots(*store, office, Access::review));
    }
    for (const char* name : {"Captures", "Attachments", "RestoredAssets", "ResultAssets", "ProjectWorkspaces"})
        roots.append(owner_.root() + u'/' + QLatin1StringView(name));

    using Made = std::expected<BackupManifest, LifecycleFailure>;
    // Named before the await: a temporary in an awaited expression is destroyed twice by this compiler.
    std::function<Made()> work = [copy = std::move(copy), folder, target, includeAssets, roots,
                                  installationID]() mutable -> Made {
        if (const auto created = lifecycle::makeFolder(folder); !created)
            return std::unexpected(LifecycleFailure::invalid(
                u"The folder “%1” could not be created (%2)."_s.arg(folder, fileReason(created.error()))));
        return BackupArchive::create(std::move(copy), target, includeAssets, roots, installationID);
    };
    const Made made = co_await offMainThread<Made>(std::move(work));
    if (!self)
        co_return;
    if (made) {
        if (!destination) {
            owner_.updatePreferences([](LifecyclePreferences& preferences) { preferences.lastBackupAt = Date::now(); });
            refreshBackups();
            pruneSnapshots();
        }
        refreshBackups();
        QString text = u"Backup saved. %1 attachment files included."_s.arg(made->assets.size());
        if (!made->omitted.isEmpty())
            text += u" %1 file references could not be copied; see manifest.json."_s.arg(made->omitted.size());
        owner_.setNotice(text);
    } else {
        owner_.setIssue(u"Backup failed: "_s + made.error().localizedDescription());
    }
    setBusy(false);
}

void LifecycleBackups::pruneSnapshots()
{
    // A count below the bounds can only come from an edited file; it keeps the fewest allowed.
    const qsizetype keep = qsizetype(std::max(owner_.preferences().retentionCount, LifecyclePreferences::minRetentionCount));
    for (qsizetype index = keep; index < urls_.size(); ++index) {
        std::error_code ignored;
        // Links are removed, never followed.
        fs::remove_all(QFile::encodeName(urls_[index]).toStdString(), ignored);
    }
}

QCoro::Task<> LifecycleBackups::restore(QString folder)
{
    QPointer<AppLifecycle> self(&owner_);
    QPointer<OfficeStore> store = owner_.store();
    if (!store || store->hasActiveJobs() || accounts::hasLoginInProgress(*store) || busy_) {
        owner_.setIssue(busyRestoring);
        co_return;
    }
    setBusy(true);
    const QString destination = owner_.root() + u'/' + restoredAssetsFolder + u'/' + uuidText(newID());
    const QString temporary = owner_.root() + u"/restore-"_s + uuidText(newID()) + u".json"_s;

    struct Loaded {
        std::expected<OfficeState, LifecycleFailure> state;
        std::optional<BackupManifest> manifest;
    };
    std::function<Loaded()> work = [folder, destination] {
        Loaded result{BackupArchive::load(folder, destination), std::nullopt};
        if (result.state)
            result.manifest = BackupArchive::readManifest(folder);
        return result;
    };
    Loaded loaded = co_await offMainThread<Loaded>(std::move(work));
    if (!self)
        co_return;

    const auto fail = [&](const QString& description) {
        std::error_code ignored;
        fs::remove_all(QFile::encodeName(destination).toStdString(), ignored);
        owner_.setIssue(u"Restore failed: "_s + description);
    };
    const auto finish = [&] {
        QFile::remove(temporary);
        setBusy(false);
    };
    if (!loaded.state) {
        fail(loaded.state.error().localizedDescription());
        finish();
        co_return;
    }
    OfficeState state = std::move(*loaded.state);
    const std::optional<QUuid> backupInstallation = loaded.manifest ? loaded.manifest->installationID : std::nullopt;
    const bool sameInstallation = backupInstallation && backupInstallation == owner_.preferences().installationID;
    BackupRestorePolicy::prepare(state, sameInstallation, owner_.root());

    // Restored files become attachments of the store again; files the backup left out must still
    // be where the task says.
    const QString restoredPrefix = destination + u'/';
    const QString missingInput = 
        u"An input attachment was not included or is unavailable. Attach the file again before continuing."_s;
    QHash<QString, JobAttachment> imported;
    for (qsizetype jobIndex = 0; jobIndex < state.jobs.size(); ++jobIndex) {
        if (!state.jobs[jobIndex].attachments)
            continue;
        for (qsizetype index = 0; index < state.jobs[jobIndex].attachments->size(); ++index) {
            const JobAttachment attachment = state.jobs[jobIndex].attachments->at(index);
            bool available = false;
            if (attachment.path.startsWith(restoredPrefix)) {
                if (!imported.contains(attachment.path) && store) {
                    const auto& import = lifecycle::restoreServices(*store).importJobAttachments;
                    if (import) {
                        QList<QUrl> urls;
                        urls.append(QUrl::fromLocalFile(attachment.path));
                        const auto copies = co_await import(std::move(urls));
                        if (!self)
                            co_return;
                        if (copies && !copies->isEmpty())
                            imported.insert(attachment.path, copies->first());
                    }
                }
                if (const auto found = imported.constFind(attachment.path); found != imported.constEnd()) {
                    JobAttachment copy = *found;
                    copy.id = attachment.id;
                    copy.name = attachment.name;
                    (*state.jobs[jobIndex].attachments)[index] = copy;
                    available = true;
                }
            } else if (store) {
                const auto& validate = lifecycle::restoreServices(*store).validateJobAttachments;
                available = validate && validate({attachment}).has_value();
            }
            if (!available) {
                Job& job = state.jobs[jobIndex];
                if (job.status != JobStatus::done)
                    job.status = JobStatus::blocked;
                job.activity = missingInput;
            }
        }
    }

    if (!store || store->hasActiveJobs() || accounts::hasLoginInProgress(*store)) {
        fail(u"Work started while the backup was being checked. Stop it before restoring."_s);
        finish();
        co_return;
    }
    const QByteArray bytes = encodeDocument(state);
    const auto written = platform::writeTemporaryFile(temporary + u'.', u".tmp"_s, bytes, mode_t(0600));
    if (!written) {
        fail(u"The company could not be prepared (%1)."_s.arg(fileReason(written.error())));
        finish();
        co_return;
    }
    if (const auto replaced = platform::replaceWith(*written, temporary); !replaced) {
        fail(u"The company could not be prepared (%1)."_s.arg(fileReason(replaced.error())));
        finish();
        co_return;
    }
    const auto restored = co_await lifecycle::restoreWorkspace(*store, temporary);
    if (!self)
        co_return;
    if (!restored) {
        fail(restored.error().localizedDescription());
        finish();
        co_return;
    }
    owner_.setNotice(sameInstallation ? restoredHere : restoredFromElsewhere);
    finish();
}

} // namespace lnh
