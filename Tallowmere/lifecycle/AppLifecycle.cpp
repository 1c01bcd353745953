#include "lifecycle/AppLifecycle.h"

#include "accounts/AccountChecks.h"
#include "base/Async.h"
#include "capture/PortalCaptureShortcut.h"
#include "capture/VoiceCapture.h"
#include "lifecycle/BackupFolder.h"
#include "lifecycle/Backups.h"
#include "lifecycle/RestorePolicy.h"
#include "lifecycle/RestoreServices.h"
#include "lifecycle/UpdateInstaller.h"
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
#include <QTimer>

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
const QString automaticFailureText = u"Automatic update check could not finish. You can try again here."_s;
const QString restoredHere =
    u"Company restored. Offices are paused; sessions will start fresh. Review work before resuming."_s;
const QString restoredFromElsewhere = u"Company restored from another installation. Reconnect "
                                                     "subscriptions and remote offices, then choose local folders "
                                                     "and permissions before resuming."_s;

QString reason(int error)
{
    return fileReason(error);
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
      loginItem_(std::move(setup.autostartFolder), std::move(setup.installedExecutable)),
      updateServices_(std::move(setup.updateServices)),
      runningInstall_(std::move(setup.runningInstall)),
      terminateForVerifiedUpdate_(std::move(setup.terminateForVerifiedUpdate)),
      shortcutFactory_(std::move(setup.shortcutFactory))
{
    loginStatus_ = loginItem_.status();
    if (const std::optional<QString> bundled = updateServices_.bundledFeed()) {
        if (const std::optional<QUrl> feed = AutomaticUpdatePolicy::feedURL(*bundled))
            officialUpdateFeed_ = feed->toString(QUrl::FullyEncoded);
    }
    LifecyclePreferences loaded = LifecyclePreferences::defaults(officialUpdateFeed_.value_or(QString()));
    QFile file(preferencesFile());
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto decoded = LifecyclePreferences::decode(file.readAll()))
            loaded = *decoded;
        else
            unreadablePreferences_ = true;
    } else if (file.exists()) {
        unreadablePreferences_ = true;
    }
    // A feed the installation carries replaces the stored one, and is written at once.
    const bool feedReplaced = officialUpdateFeed_ && *officialUpdateFeed_ != loaded.updateFeed;
    if (feedReplaced) {
        loaded.updateFeed = *officialUpdateFeed_;
        loaded.lastUpdateCheckAt.reset();
    }
    preferences_ = std::move(loaded);
    if (feedReplaced) {
        if (const auto written = persistPreferences(preferences_); !written)
            issue_ = written.error();
    }
}

AppLifecycle::~AppLifecycle()
{
    tearDownShortcut();
    dropPanel();
}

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
    timerEpoch_ = newID();
    timer_ = std::make_unique<BootTimer>([this, epoch = timerEpoch_] { maintenanceTick(epoch); });
    // Registered once started, so that nothing is bound before the application runs.
    configureShortcut();
    armMaintenance();
    scheduleAutomaticUpdateCheck();
}

void AppLifecycle::stop()
{
    invalidateUpdateRequest();
    if (timer_) {
        timer_->stop();
        // The timer may be the caller: it goes once its callback has returned.
        BootTimer* timer = timer_.release();
        QMetaObject::invokeMethod(this, [timer] { delete timer; }, Qt::QueuedConnection);
    }
    timerEpoch_ = QUuid();
    tearDownShortcut();
    setShortcutStatus(CaptureShortcutStatus::disabled);
    closeCapture();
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
    self->scheduleAutomaticUpdateCheck();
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
        return std::unexpected(u"Could not save the app settings: "_s + reason(made.error()) + u'.');
    const QString file = preferencesFile();
    // A file this app could not read may be another version's: it is kept, never overwritten.
    if (unreadablePreferences_) {
        const QString aside = file + u".unreadable-"_s + timeStamp();
        if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0 && errno != ENOENT)
            return std::unexpected(u"Could not save the app settings: "_s + reason(errno) + u'.');
        unreadablePreferences_ = false;
    }
    const auto temporary = platform::writeTemporaryFile(file + u'.', u".tmp"_s, preferences.encoded(), std::nullopt);
    if (!temporary)
        return std::unexpected(u"Could not save the app settings: "_s + reason(temporary.error()) + u'.');
    if (const auto replaced = platform::replaceWith(*temporary, file); !replaced)
        return std::unexpected(u"Could not save the app settings: "_s + reason(replaced.error()) + u'.');
    return {};
}

void AppLifecycle::updatePreferences(const std::function<void(LifecyclePreferences&)>& change)
{
    LifecyclePreferences working = preferences_;
    change(working);
    working.updateFeed = officialUpdateFeed_ ? *officialUpdateFeed_ : working.updateFeed.trimmed();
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
    configureShortcut();
    if (updateSettingsChanged) {
        invalidateUpdateRequest();
        if (feedChanged) {
            assign(availableRelease_, std::optional<UpdateRelease>(), Property::availableRelease);
            setUpdateIssue(std::nullopt);
            setUpdateStatus(std::nullopt);
            // An update prepared from the old feed goes; one the owner chose stays.
            if (preparedUpdateFeed_) {
                discardPreparedUpdate(preparedUpdate_);
                setPreparedUpdate(std::nullopt);
                preparedUpdateFeed_.reset();
            }
        }
        scheduleAutomaticUpdateCheck();
    }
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

// ---- Updates -------------------------------------------------------------------------------

void AppLifecycle::setPreparedUpdate(std::optional<VerifiedUpdate> update)
{
    assign(preparedUpdate_, std::move(update), Property::preparedUpdate);
}

bool AppLifecycle::updateCheckDue(Date now) const
{
    if (!preferences_.lastUpdateCheckAt)
        return true;
    const double since = now.secondsSince(*preferences_.lastUpdateCheckAt);
    return since >= updateCheckInterval || -since > updateCheckInterval;
}

bool AppLifecycle::automaticCheckWanted() const
{
    return preferences_.automaticUpdateChecks == true && AutomaticUpdatePolicy::feedURL(preferences_.updateFeed) && updateCheckDue(updateServices_.now());
}

bool AppLifecycle::acceptsUpdateResult(const QUuid& epoch, const QString& feed, bool automatic) const
{
    if (updateEpoch_ != epoch || preferences_.updateFeed != feed)
        return false;
    return !automatic || preferences_.automaticUpdateChecks == true;
}

void AppLifecycle::scheduleAutomaticUpdateCheck()
{
    if (!timer_ || automaticUpdateTask_ || updateBusy_ || !automaticCheckWanted())
        return;
    automaticUpdateTask_ = true;
    // Its own task, started from the event loop rather than inside the caller.
    QTimer::singleShot(0, this, [this, epoch = updateEpoch_] { checkAutomaticUpdateIfDue(epoch); });
}

QCoro::Task<> AppLifecycle::checkAutomaticUpdateIfDue(QUuid epoch)
{
    QPointer<AppLifecycle> self(this);
    if (updateEpoch_ != epoch)
        co_return;
    if (self->automaticCheckWanted())
        co_await self->performUpdateCheck(true);
    if (self && self->updateEpoch_ == epoch)
        self->automaticUpdateTask_ = false;
}

AppLifecycle::UpdateRequest AppLifecycle::openUpdateRequest()
{
    UpdateRequest request{newID(), updateEpoch_, preferences_.updateFeed};
    updateRequestID_ = request.id;
    setUpdateBusy(true);
    setUpdateIssue(std::nullopt);
    return request;
}

void AppLifecycle::closeUpdateRequest(const QUuid& id)
{
    if (updateRequestID_ != id)
        return;
    updateRequestID_.reset();
    setUpdateBusy(false);
}

void AppLifecycle::reportUpdateFailure(const QString& text, bool automatic)
{
    setUpdateIssue(text);
    if (automatic)
        setUpdateStatus(automaticFailureText);
}

QCoro::Task<> AppLifecycle::performUpdateCheck(bool automatic)
{
    QPointer<AppLifecycle> self(this);
    if (updateBusy_)
        co_return;
    const std::optional<QUrl> feed = AutomaticUpdatePolicy::feedURL(preferences_.updateFeed);
    if (!feed) {
        if (!automatic)
            setUpdateIssue(noUpdateFeedText());
        co_return;
    }
    const UpdateRequest request = openUpdateRequest();
    updatePreferences([now = updateServices_.now()](LifecyclePreferences& preferences) {
        preferences.lastUpdateCheckAt = now;
    });
    const LifecycleResult<UpdateRelease> fetched = co_await updateServices_.fetch(*feed);
    if (!self)
        co_return;
    if (!fetched) {
        if (self->acceptsUpdateResult(request.epoch, request.feed, automatic))
            self->reportUpdateFailure(fetched.error().localizedDescription(), automatic);
    } else if (self->acceptsUpdateResult(request.epoch, request.feed, automatic)) {
        const UpdateRelease release = *fetched;
        if (const LifecycleResult<void> valid = AppUpdateVerifier::validateRelease(release); !valid) {
            self->reportUpdateFailure(valid.error().localizedDescription(), automatic);
        } else if (!AppUpdateVerifier::isNewer({release.version, release.build}, self->updateServices_.currentVersion())) {
            self->assign(self->availableRelease_, std::optional<UpdateRelease>(), Property::availableRelease);
            self->setUpdateStatus(u"You are up to date with this feed."_s);
        } else {
            self->assign(self->availableRelease_, std::optional(release), Property::availableRelease);
            self->setUpdateStatus(u"Version "_s + release.version + u" is available."_s);
            const bool alreadyPrepared = self->preparedUpdate_ && self->preparedUpdate_->version == release.version
                && self->preparedUpdate_->build == release.build;
            if (automatic && self->preferences_.automaticUpdateDownloads == true && !alreadyPrepared) {
                const LifecycleResult<void> prepared =
                    co_await self->prepareFeedRelease(release, request.epoch, request.feed, true);
                if (!self)
                    co_return;
                if (!prepared && self->acceptsUpdateResult(request.epoch, request.feed, true))
                    self->reportUpdateFailure(prepared.error().localizedDescription(), true);
            }
        }
    }
    self->closeUpdateRequest(request.id);
}

QCoro::Task<LifecycleResult<void>> AppLifecycle::prepareFeedRelease(UpdateRelease release, QUuid epoch, QString feed,
                                                                   bool automatic)
{
    QPointer<AppLifecycle> self(this);
    const LifecycleResult<VerifiedUpdate> verified = co_await updateServices_.prepare(release, root_, runningInstall_);
    if (!verified)
        co_return std::unexpected(verified.error());
    if (!self)
        co_return {};
    const bool counts = self->acceptsUpdateResult(epoch, feed, automatic)
        && (!automatic || self->preferences_.automaticUpdateDownloads == true);
    if (!counts) {
        self->discardPreparedUpdate(*verified);
        co_return {};
    }
    if (verified->version != release.version || verified->build != release.build) {
        self->discardPreparedUpdate(*verified);
        co_return std::unexpected(LifecycleFailure::invalid(u"The downloaded app does not match the feed version."_s));
    }
    self->discardPreparedUpdate(self->preparedUpdate_);
    self->setPreparedUpdate(*verified);
    self->preparedUpdateFeed_ = feed;
    self->setUpdateStatus(u"Verified version "_s + verified->version + u". Install when your team is idle."_s);
    co_return {};
}

QCoro::Task<> AppLifecycle::downloadUpdate()
{
    QPointer<AppLifecycle> self(this);
    if (!availableRelease_ || updateBusy_)
        co_return;
    const UpdateRequest request = openUpdateRequest();
    const LifecycleResult<void> prepared =
        co_await prepareFeedRelease(*availableRelease_, request.epoch, request.feed, false);
    if (!self)
        co_return;
    if (!prepared && self->updateEpoch_ == request.epoch && self->preferences_.updateFeed == request.feed)
        self->setUpdateIssue(prepared.error().localizedDescription());
    self->closeUpdateRequest(request.id);
}

QCoro::Task<> AppLifecycle::prepareUpdate(QString file)
{
    QPointer<AppLifecycle> self(this);
    if (updateBusy_)
        co_return;
    setUpdateBusy(true);
    setIssue(std::nullopt);
    const LifecycleResult<VerifiedUpdate> staged = co_await LifecycleUpdater::stage(file, root_, runningInstall_);
    if (!self)
        co_return;
    if (staged) {
        self->discardPreparedUpdate(self->preparedUpdate_);
        self->setPreparedUpdate(*staged);
        self->preparedUpdateFeed_.reset();
        self->setNotice(u"Verified version "_s + staged->version + u". Install when your team is idle."_s);
    } else {
        self->setIssue(staged.error().localizedDescription());
    }
    self->setUpdateBusy(false);
}

bool AppLifecycle::workOrSignInRuns() const
{
    return !store_ || store_->hasActiveJobs() || accounts::hasLoginInProgress(*store_);
}

QCoro::Task<> AppLifecycle::installUpdate()
{
    QPointer<AppLifecycle> self(this);
    if (workOrSignInRuns() || !preparedUpdate_ || updateBusy_) {
        setIssue(u"Finish running work and sign-ins before installing an update."_s);
        co_return;
    }
    setUpdateBusy(true);
    // A backup that is being written is finished first: the app is about to quit.
    while (self && self->backupBusy_) {
        const Completion<> settled;
        const QMetaObject::Connection connection =
            connect(self.data(), &AppLifecycle::changed, self.data(), [settled](Property property) {
                if (property == Property::backupBusy)
                    settled.complete();
            });
        co_await settled;
        disconnect(connection);
    }
    if (!self)
        co_return;
    co_await self->backup();
    if (!self)
        co_return;
    if (self->issue_) {
        self->setUpdateBusy(false);
        co_return;
    }
    const std::function<bool()> canInstall = [self] { return self && !self->workOrSignInRuns(); };
    std::function<QCoro::Task<LifecycleResult<void>>()> terminate = self->terminateForVerifiedUpdate_;
    if (!terminate)
        terminate = []() -> QCoro::Task<LifecycleResult<void>> {
            co_return std::unexpected(LifecycleFailure::invalid(cannotRestartForUpdateText()));
        };
    const LifecycleResult<void> installed =
        co_await LifecycleUpdater::install(*self->preparedUpdate_, self->runningInstall_, self->root_, canInstall, terminate);
    if (!self)
        co_return;
    if (!installed)
        self->setIssue(installed.error().localizedDescription());
    self->setUpdateBusy(false);
}

void AppLifecycle::invalidateUpdateRequest()
{
    updateEpoch_ = newID();
    automaticUpdateTask_ = false;
    if (updateRequestID_) {
        updateRequestID_.reset();
        setUpdateBusy(false);
    }
}

void AppLifecycle::discardPreparedUpdate(const std::optional<VerifiedUpdate>& update)
{
    if (!update)
        return;
    const QString parent = QDir::cleanPath(QFileInfo(update->stagedApp).absolutePath());
    const QString updates = QDir::cleanPath(QFileInfo(root_ + u"/Updates"_s).absoluteFilePath());
    // Only a staging folder of our own is ever deleted.
    if (parent.startsWith(updates + u'/'))
        LifecycleUpdater::removeFolder(parent);
}

namespace {
CapturePanelFactory& panelFactory()
{
    static CapturePanelFactory factory;
    return factory;
}
} // namespace

void AppLifecycle::setCapturePanelFactory(CapturePanelFactory factory)
{
    panelFactory() = std::move(factory);
}

void AppLifecycle::showCapture(std::optional<QUuid> officeID)
{
    if (!store_)
        return;
    if (panel_ && panel_->isVisible()) {
        panel_->present();
        return;
    }
    // A panel that was only hidden is replaced, and its dictation ended.
    if (recording_)
        recording_->endRun();
    dropPanel();
    if (!panelFactory())
        return;
    auto* voice = new VoiceCapture();
    const QPointer<AppLifecycle> self(this);
    std::unique_ptr<CapturePanelWindow> panel = panelFactory()(CapturePanelRequest{
        *store_, officeID, *voice, *this,
        [self] {
            if (self)
                self->closeCapture();
        },
        [self] {
            if (self)
                self->panelClosed();
        }});
    if (!panel) {
        voice->deleteLater();
        return;
    }
    recording_ = voice;
    panel_ = std::move(panel);
    panel_->present();
}

VoiceCapture* AppLifecycle::recording() const
{
    return recording_;
}

void AppLifecycle::closeCapture()
{
    if (recording_)
        recording_->endRun();
    if (panel_)
        panel_->close();
    dropPanel();
}

void AppLifecycle::panelClosed()
{
    if (recording_)
        recording_->endRun();
    dropPanel();
}

void AppLifecycle::dropPanel()
{
    // The window goes first: its views read the dictation controller until then.
    panel_.reset();
    if (recording_)
        recording_->deleteLater();
    recording_ = nullptr;
}

void AppLifecycle::tearDownShortcut()
{
    if (shortcut_)
        shortcut_->stop();
    shortcut_.reset();
    if (pendingShortcut_)
        pendingShortcut_->stop();
    pendingShortcut_.reset();
    pendingShortcutPreset_.reset();
    registeredShortcutPreset_.reset();
    shortcutEpoch_ = QUuid::createUuid();
    assign(lastShortcutReceivedAt_, std::optional<Date>(), Property::lastShortcutReceivedAt);
    cancelShortcutTest();
}

void AppLifecycle::configureShortcut()
{
    if (!timer_)
        return;
    const CaptureShortcutPreset wanted = preferences_.captureShortcutPreset.value_or(capture::defaultPreset);
    const std::optional<CaptureShortcutPreset> inPlace =
        registeredShortcutPreset_ ? registeredShortcutPreset_ : pendingShortcutPreset_;
    if (!preferences_.captureShortcut || inPlace != wanted)
        tearDownShortcut();
    if (!preferences_.captureShortcut) {
        setShortcutStatus(CaptureShortcutStatus::disabled);
        return;
    }
    if (shortcut_ || pendingShortcut_)
        return;
    const QPointer<AppLifecycle> self(this);
    const QUuid epoch = shortcutEpoch_;
    auto press = [self, epoch] {
        if (self)
            self->shortcutPressed(epoch);
    };
    pendingShortcut_ = shortcutFactory_ ? shortcutFactory_(press)
                                        : std::make_unique<PortalCaptureShortcut>(QDBusConnection::sessionBus(), press);
    pendingShortcutPreset_ = wanted;
    registerShortcut(wanted, epoch);
}

QCoro::Task<> AppLifecycle::registerShortcut(CaptureShortcutPreset preset, QUuid epoch)
{
    const QPointer<AppLifecycle> self(this);
    const bool registered = co_await pendingShortcut_->start(preset);
    // A registration torn down meanwhile has been stopped already.
    if (!self || self->shortcutEpoch_ != epoch || !self->pendingShortcut_)
        co_return;
    std::unique_ptr<CaptureShortcutRegistration> registration = std::move(self->pendingShortcut_);
    self->pendingShortcutPreset_.reset();
    if (registered) {
        self->shortcut_ = std::move(registration);
        self->registeredShortcutPreset_ = preset;
        self->setShortcutStatus(CaptureShortcutStatus::registered);
    } else {
        registration->stop();
        self->setShortcutStatus(CaptureShortcutStatus::unavailable);
    }
}

void AppLifecycle::shortcutPressed(QUuid epoch)
{
    if (epoch != shortcutEpoch_ || !preferences_.captureShortcut || shortcutStatus_ != CaptureShortcutStatus::registered)
        return;
    const Date now = Date::now();
    assign(lastShortcutReceivedAt_, std::optional<Date>(now), Property::lastShortcutReceivedAt);
    CaptureShortcutProbe probe = shortcutProbe_;
    probe.receive(now.toDateTime());
    assign(shortcutProbe_, probe, Property::shortcutProbe);
    if (shortcutProbe_.status != CaptureShortcutProbe::Status::waiting && shortcutTestTimer_) {
        shortcutTestTimer_->stop();
        shortcutTestEpoch_ = QUuid::createUuid();
    }
    showCapture(std::nullopt);
}

void AppLifecycle::beginShortcutTest()
{
    if (shortcutStatus_ != CaptureShortcutStatus::registered)
        return;
    cancelShortcutTest();
    assign(shortcutProbe_, CaptureShortcutProbe{CaptureShortcutProbe::Status::waiting, Date::now().toDateTime().addSecs(60)},
           Property::shortcutProbe);
    if (!shortcutTestTimer_)
        shortcutTestTimer_ = std::make_unique<BootTimer>([this] {
            CaptureShortcutProbe probe = shortcutProbe_;
            probe.expire(Date::now().toDateTime());
            assign(shortcutProbe_, probe, Property::shortcutProbe);
        });
    shortcutTestTimer_->start(std::chrono::seconds(60));
}

void AppLifecycle::cancelShortcutTest()
{
    if (shortcutTestTimer_)
        shortcutTestTimer_->stop();
    shortcutTestEpoch_ = QUuid::createUuid();
    assign(shortcutProbe_, CaptureShortcutProbe{}, Property::shortcutProbe);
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
