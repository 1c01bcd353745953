#include "lifecycle/AppLifecycle.h"

#include "accounts/AccountChecks.h"
#include "base/Async.h"
#include "lifecycle/BackupFolder.h"
#include "lifecycle/Backups.h"
#include "lifecycle/RestorePolicy.h"
#include "lifecycle/RestoreServices.h"
#include "model/MacRecords.h"
#include "platform/BootTimer.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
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

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// "2026-03-01T08-30-00Z": the UTC time with every ":" turned into "-", so that names sort by time.
QString timeStamp()
{
    QString stamp = Date::now().toDateTime().toUTC().toString(Qt::ISODate);
    stamp.replace(u':', u'-');
    return stamp;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Makes a folder that does not exist yet private; an existing one (a folder the owner chose)
// keeps its mode.
std::expected<void, int> makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {};
    return platform::makePrivateFolder(path);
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

AppLifecycle::AppLifecycle(OfficeStore& store, QString root, LifecycleSetup setup, QObject* parent)
    : QObject(parent),
      root_(std::move(root)),
      store_(&store),
      loginItem_(std::move(setup.autostartFolder), std::move(setup.installedExecutable))
{
    loginStatus_ = loginItem_.status();
    // The installation's own update feed is worked out here.
    LifecyclePreferences loaded = LifecyclePreferences::defaults();
    QFile file(preferencesFile());
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto decoded = LifecyclePreferences::decode(file.readAll()))
            loaded = *decoded;
        else
            unreadablePreferences_ = true;
    } else if (file.exists()) {
        unreadablePreferences_ = true;
    }
    // A feed the installation carries replaces the stored one here, and is written at once.
    preferences_ = std::move(loaded);
}

AppLifecycle::~AppLifecycle() = default;

QString AppLifecycle::preferencesFile() const
{
    return root_ + u'/' + preferencesFileName;
}

void AppLifecycle::start()
{
    if (timer_)
        return;
    if (!preferences_.installationID)
        updatePreferences([](LifecyclePreferences& preferences) { preferences.installationID = newID(); });
    refreshBackups();
    setLoginStatus(loginItem_.status());
    // The capture hot key is registered here.
    timerEpoch_ = newID();
    timer_ = std::make_unique<BootTimer>([this, epoch = timerEpoch_] { maintenanceTick(epoch); });
    armMaintenance();
    // The first automatic update check is scheduled here.
}

void AppLifecycle::stop()
{
    // Pending update requests are invalidated here.
    if (timer_) {
        timer_->stop();
        // The timer may be the caller: it goes once its callback has returned.
        BootTimer* timer = timer_.release();
        QMetaObject::invokeMethod(this, [timer] { delete timer; }, Qt::QueuedConnection);
    }
    timerEpoch_ = QUuid();
    // The capture hot key, its test and the capture panel are ended here.
}

void AppLifecycle::armMaintenance()
{
    if (timer_)
        timer_->start(maintenanceInterval);
}

QCoro::Task<> AppLifecycle::maintenanceTick(QUuid epoch)
{
    QPointer<AppLifecycle> self(this);
    // Ticks never overlap: the next one is armed only after this one's backup has finished.
    if (backupDue(Date::now()))
        co_await backup();
    if (!self || self->timerEpoch_ != epoch)
        co_return;
    // A due automatic update check is started here.
    self->armMaintenance();
}

void AppLifecycle::setLoginStatus(LoginItemStatus status)
{
    assign(loginStatus_, status, Property::loginStatus);
}

LoginItemStatus AppLifecycle::readLoginStatus() const
{
    return loginItem_.status();
}

void AppLifecycle::setLogin(bool enabled)
{
    const auto changedItem = loginItem_.setEnabled(enabled);
    setLoginStatus(loginItem_.status());
    setIssue(changedItem ? std::nullopt : std::optional<QString>(changedItem.error()));
}

void AppLifecycle::openLoginItemsSettings()
{
    // The desktop's login items are the entries of the autostart folder; it is opened even empty.
    QDir().mkpath(loginItem_.folder());
    if (store_ && store_->hooks.revealFolder)
        store_->hooks.revealFolder(loginItem_.folder());
}

std::expected<void, QString> AppLifecycle::persistPreferences(const LifecyclePreferences& preferences)
{
    if (const auto made = makeFolder(root_); !made)
        return std::unexpected(u"Could not save the app settings. "_s + reason(made.error()) + u'.');
    const QString file = preferencesFile();
    // A file this app could not read may be another version's: it is kept, never overwritten.
    if (unreadablePreferences_) {
        const QString aside = file + u".unreadable-"_s + timeStamp();
        if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0 && errno != ENOENT)
            return std::unexpected(u"Could not save the app settings. "_s + reason(errno) + u'.');
        unreadablePreferences_ = false;
    }
    const auto temporary = platform::writeTemporaryFile(file + u'.', u".tmp"_s, preferences.encoded(), std::nullopt);
    if (!temporary)
        return std::unexpected(u"Could not save the app settings. "_s + reason(temporary.error()) + u'.');
    if (const auto replaced = platform::replaceWith(*temporary, file); !replaced)
        return std::unexpected(u"Could not save the app settings. "_s + reason(replaced.error()) + u'.');
    return {};
}

void AppLifecycle::updatePreferences(const std::function<void(LifecyclePreferences&)>& change)
{
    LifecyclePreferences working = preferences_;
    change(working);
    // The installation's own feed, when it has one, wins here.
    working.updateFeed = working.updateFeed.trimmed();
    const bool feedChanged = working.updateFeed != preferences_.updateFeed;
    if (feedChanged)
        working.lastUpdateCheckAt.reset();
    const bool updateSettingsChanged = feedChanged
        || working.automaticUpdateChecks != preferences_.automaticUpdateChecks
        || working.automaticUpdateDownloads != preferences_.automaticUpdateDownloads;
    working.clamp();
    if (const auto written = persistPreferences(working); !written) {
        setIssue(written.error());
        return;
    }
    assign(preferences_, std::move(working), Property::preferences);
    // The capture hot key follows the preferences here.
    // Changed update settings invalidate the running request and reschedule the automatic check here.
    Q_UNUSED(updateSettingsChanged);
}

void AppLifecycle::refreshBackups()
{
    QStringList found;
    const QDir folder(root_ + u'/' + snapshotsFolder);
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() == u"lnhbackup")
            found.append(entry.absoluteFilePath());
    }
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() > QFileInfo(b).fileName();
    });
    assign(backupURLs_, std::move(found), Property::backupURLs);
}

bool AppLifecycle::backupDue(Date now) const
{
    if (!preferences_.automaticBackups || backupBusy_)
        return false;
    if (store_) {
        if (store_->saveIssue() || store_->state().onboardingRequired.value_or(false))
            return false;
    }
    const Date last = preferences_.lastBackupAt.value_or(Date::distantPast());
    const Date attempt = lastBackupAttempt_.value_or(Date::distantPast());
    return now.secondsSince(last) >= double(preferences_.backupHours) * 3600 && now.secondsSince(attempt) >= 3600;
}

QCoro::Task<> AppLifecycle::backup(std::optional<QString> destination)
{
    QPointer<AppLifecycle> self(this);
    QPointer<OfficeStore> store = store_;
    if (!store || backupBusy_)
        co_return;
    if (store->saveIssue()) {
        setIssue(u"Resolve the company data error before backing up."_s);
        co_return;
    }
    setBackupBusy(true);
    lastBackupAttempt_ = Date::now();
    setIssue(std::nullopt);

    const QString folder = destination.value_or(root_ + u'/' + snapshotsFolder);
    const QString target = folder + u"/Company-"_s + timeStamp() + u'-' + uuidText(newID()).left(6)
        + u".lnhbackup"_s;
    OfficeState copy = store->state();
    const bool includeAssets = preferences_.includeResultFiles;
    if (!preferences_.installationID)
        updatePreferences([](LifecyclePreferences& preferences) { preferences.installationID = newID(); });
    const std::optional<QUuid> installationID = preferences_.installationID;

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
        roots.append(root_ + u'/' + QLatin1StringView(name));

    using Made = std::expected<BackupManifest, LifecycleFailure>;
    // Named before the await: a temporary in an awaited expression is destroyed twice by this compiler.
    std::function<Made()> work = [copy = std::move(copy), folder, target, includeAssets, roots,
                                  installationID]() mutable -> Made {
        if (const auto created = makeFolder(folder); !created)
            return std::unexpected(LifecycleFailure::invalid(
                u"The folder “%1” could not be created (%2)."_s.arg(folder, reason(created.error()))));
        return BackupArchive::create(std::move(copy), target, includeAssets, roots, installationID);
    };
    const Made made = co_await offMainThread<Made>(std::move(work));
    if (!self)
        co_return;
    if (made) {
        if (!destination) {
            updatePreferences([](LifecyclePreferences& preferences) { preferences.lastBackupAt = Date::now(); });
            refreshBackups();
            pruneSnapshots();
        }
        refreshBackups();
        QString text = u"Backup saved. %1 attachment files included."_s.arg(made->assets.size());
        if (!made->omitted.isEmpty())
            text += u" %1 file references could not be copied; see manifest.json."_s.arg(made->omitted.size());
        setNotice(text);
    } else {
        setIssue(u"Backup failed: "_s + made.error().localizedDescription());
    }
    setBackupBusy(false);
}

void AppLifecycle::pruneSnapshots()
{
    // A count below the bounds can only come from an edited file; it keeps the fewest allowed.
    const qsizetype keep = qsizetype(std::max(preferences_.retentionCount, LifecyclePreferences::minRetentionCount));
    for (qsizetype index = keep; index < backupURLs_.size(); ++index) {
        std::error_code ignored;
        // Links are removed, never followed.
        fs::remove_all(QFile::encodeName(backupURLs_[index]).toStdString(), ignored);
    }
}

QCoro::Task<> AppLifecycle::restore(QString folder)
{
    QPointer<AppLifecycle> self(this);
    QPointer<OfficeStore> store = store_;
    if (!store || store->hasActiveJobs() || accounts::hasLoginInProgress(*store) || backupBusy_) {
        setIssue(busyRestoring);
        co_return;
    }
    setBackupBusy(true);
    const QString destination = root_ + u'/' + restoredAssetsFolder + u'/' + uuidText(newID());
    const QString temporary = root_ + u"/restore-"_s + uuidText(newID()) + u".json"_s;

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
        setIssue(u"Restore failed: "_s + description);
    };
    const auto finish = [&] {
        QFile::remove(temporary);
        setBackupBusy(false);
    };
    if (!loaded.state) {
        fail(loaded.state.error().localizedDescription());
        finish();
        co_return;
    }
    OfficeState state = std::move(*loaded.state);
    const std::optional<QUuid> backupInstallation = loaded.manifest ? loaded.manifest->installationID : std::nullopt;
    const bool sameInstallation = backupInstallation && backupInstallation == preferences_.installationID;
    BackupRestorePolicy::prepare(state, sameInstallation, root_);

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
        fail(u"The company could not be prepared (%1)."_s.arg(reason(written.error())));
        finish();
        co_return;
    }
    if (const auto replaced = platform::replaceWith(*written, temporary); !replaced) {
        fail(u"The company could not be prepared (%1)."_s.arg(reason(replaced.error())));
        finish();
        co_return;
    }
    if (const auto restored = lifecycle::restoreWorkspace(*store, temporary); !restored) {
        fail(restored.error().localizedDescription());
        finish();
        co_return;
    }
    setNotice(sameInstallation ? restoredHere : restoredFromElsewhere);
    finish();
}

void lifecycle::install(OfficeStore& store, LifecycleSetup setup)
{
    store.setControllerFactory<Lifecycle>([setup = std::move(setup)](OfficeStore& owner, const QString& root) {
        return std::make_unique<AppLifecycle>(owner, root, setup);
    });
}

AppLifecycle* lifecycle::controller(OfficeStore& store)
{
    return dynamic_cast<AppLifecycle*>(store.controller<Lifecycle>());
}

} // namespace lnh
