#include "lifecycle/LifecycleUpdates.h"

#include "accounts/AccountChecks.h"
#include "base/Async.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/UpdateInstaller.h"
#include "platform/InsideFolder.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString automaticFailureText = u"Automatic update check could not finish. You can try again here."_s;

} // namespace

LifecycleUpdates::LifecycleUpdates(AppLifecycle& owner, LifecycleUpdateServices services, QString runningInstall,
                                   platform::InstallLayout installLayout,
                                   std::function<QCoro::Task<LifecycleResult<void>>()> terminateForVerifiedUpdate)
    : owner_(owner),
      services_(std::move(services)),
      runningInstall_(std::move(runningInstall)),
      installLayout_(std::move(installLayout)),
      terminateForVerifiedUpdate_(std::move(terminateForVerifiedUpdate))
{
    if (const std::optional<QString> bundled = services_.bundledFeed()) {
        if (const std::optional<QUrl> feed = AutomaticUpdatePolicy::feedURL(*bundled))
            officialUpdateFeed_ = feed->toString(QUrl::FullyEncoded);
    }
}

void LifecycleUpdates::followPreferences(bool feedChanged)
{
    invalidateUpdateRequest();
    if (feedChanged) {
        setAvailableRelease(std::nullopt);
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

void LifecycleUpdates::setUpdateBusy(bool busy)
{
    owner_.assign(busy_, busy, AppLifecycle::Property::updateBusy);
}

void LifecycleUpdates::setUpdateIssue(std::optional<QString> text)
{
    owner_.assign(updateIssue_, std::move(text), AppLifecycle::Property::updateIssue);
}

void LifecycleUpdates::setUpdateStatus(std::optional<QString> text)
{
    owner_.assign(updateStatus_, std::move(text), AppLifecycle::Property::updateStatus);
}

void LifecycleUpdates::setAvailableRelease(std::optional<UpdateRelease> release)
{
    owner_.assign(availableRelease_, std::move(release), AppLifecycle::Property::availableRelease);
}

void LifecycleUpdates::setPreparedUpdate(std::optional<VerifiedUpdate> update)
{
    owner_.assign(preparedUpdate_, std::move(update), AppLifecycle::Property::preparedUpdate);
}

bool LifecycleUpdates::updateCheckDue(Date now) const
{
    if (!owner_.preferences().lastUpdateCheckAt)
        return true;
    const double since = now.secondsSince(*owner_.preferences().lastUpdateCheckAt);
    return since >= updateCheckInterval || -since > updateCheckInterval;
}

bool LifecycleUpdates::automaticCheckWanted() const
{
    return owner_.preferences().automaticUpdateChecks == true && AutomaticUpdatePolicy::feedURL(owner_.preferences().updateFeed) && updateCheckDue(services_.now());
}

bool LifecycleUpdates::acceptsUpdateResult(const QUuid& epoch, const QString& feed, bool automatic) const
{
    if (updateEpoch_ != epoch || owner_.preferences().updateFeed != feed)
        return false;
    return !automatic || owner_.preferences().automaticUpdateChecks == true;
}

void LifecycleUpdates::scheduleAutomaticUpdateCheck()
{
    if (!owner_.started() || automaticUpdateTask_ || busy_ || !automaticCheckWanted())
        return;
    automaticUpdateTask_ = true;
    // Its own task, started from the event loop rather than inside the caller.
    QTimer::singleShot(0, &owner_, [this, epoch = updateEpoch_] { checkAutomaticUpdateIfDue(epoch); });
}

QCoro::Task<> LifecycleUpdates::checkAutomaticUpdateIfDue(QUuid epoch)
{
    QPointer<AppLifecycle> self(&owner_);
    if (updateEpoch_ != epoch)
        co_return;
    if (automaticCheckWanted())
        co_await performUpdateCheck(true);
    if (self && updateEpoch_ == epoch)
        automaticUpdateTask_ = false;
}

LifecycleUpdates::UpdateRequest LifecycleUpdates::openUpdateRequest()
{
    UpdateRequest request{newID(), updateEpoch_, owner_.preferences().updateFeed};
    updateRequestID_ = request.id;
    setUpdateBusy(true);
    setUpdateIssue(std::nullopt);
    return request;
}

void LifecycleUpdates::closeUpdateRequest(const QUuid& id)
{
    if (updateRequestID_ != id)
        return;
    updateRequestID_.reset();
    setUpdateBusy(false);
}

void LifecycleUpdates::reportUpdateFailure(const QString& text, bool automatic)
{
    setUpdateIssue(text);
    if (automatic)
        setUpdateStatus(automaticFailureText);
}

QCoro::Task<> LifecycleUpdates::performUpdateCheck(bool automatic)
{
    QPointer<AppLifecycle> self(&owner_);
    if (busy_)
        co_return;
    const std::optional<QUrl> feed = AutomaticUpdatePolicy::feedURL(owner_.preferences().updateFeed);
    if (!feed) {
        if (!automatic)
            setUpdateIssue(noUpdateFeedText(installLayout_));
        co_return;
    }
    const UpdateRequest request = openUpdateRequest();
    owner_.updatePreferences([now = services_.now()](LifecyclePreferences& preferences) {
        preferences.lastUpdateCheckAt = now;
    });
    const LifecycleResult<UpdateRelease> fetched = co_await services_.fetch(*feed);
    if (!self)
        co_return;
    if (!fetched) {
        if (acceptsUpdateResult(request.epoch, request.feed, automatic))
            reportUpdateFailure(fetched.error().localizedDescription(), automatic);
    } else if (acceptsUpdateResult(request.epoch, request.feed, automatic)) {
        const UpdateRelease release = *fetched;
        if (const LifecycleResult<void> valid = AppUpdateVerifier::validateRelease(release); !valid) {
            reportUpdateFailure(valid.error().localizedDescription(), automatic);
        } else if (!AppUpdateVerifier::isNewer({release.version, release.build}, services_.currentVersion())) {
            setAvailableRelease(std::nullopt);
            setUpdateStatus(u"You are up to date with this feed."_s);
        } else {
            setAvailableRelease(release);
            setUpdateStatus(u"Version "_s + release.version + u" is available."_s);
            const bool alreadyPrepared = preparedUpdate_ && preparedUpdate_->version == release.version
                && preparedUpdate_->build == release.build;
            if (automatic && owner_.preferences().automaticUpdateDownloads == true && !alreadyPrepared) {
                const LifecycleResult<void> prepared =
                    co_await prepareFeedRelease(release, request.epoch, request.feed, true);
                if (!self)
                    co_return;
                if (!prepared && acceptsUpdateResult(request.epoch, request.feed, true))
                    reportUpdateFailure(prepared.error().localizedDescription(), true);
            }
        }
    }
    closeUpdateRequest(request.id);
}

QCoro::Task<LifecycleResult<void>> LifecycleUpdates::prepareFeedRelease(UpdateRelease release, QUuid epoch, QString feed,
                                                                   bool automatic)
{
    QPointer<AppLifecycle> self(&owner_);
    const LifecycleResult<VerifiedUpdate> verified = co_await services_.prepare(release, owner_.root(), runningInstall_);
    if (!verified)
        co_return std::unexpected(verified.error());
    if (!self)
        co_return {};
    const bool counts = acceptsUpdateResult(epoch, feed, automatic)
        && (!automatic || owner_.preferences().automaticUpdateDownloads == true);
    if (!counts) {
        discardPreparedUpdate(*verified);
        co_return {};
    }
    if (verified->version != release.version || verified->build != release.build) {
        discardPreparedUpdate(*verified);
        co_return std::unexpected(LifecycleFailure::invalid(u"The downloaded app does not match the feed version."_s));
    }
    discardPreparedUpdate(preparedUpdate_);
    setPreparedUpdate(*verified);
    preparedUpdateFeed_ = feed;
    setUpdateStatus(u"Verified version "_s + verified->version + u". Install when your team is idle."_s);
    co_return {};
}

QCoro::Task<> LifecycleUpdates::downloadUpdate()
{
    QPointer<AppLifecycle> self(&owner_);
    if (!availableRelease_ || busy_)
        co_return;
    const UpdateRequest request = openUpdateRequest();
    const LifecycleResult<void> prepared =
        co_await prepareFeedRelease(*availableRelease_, request.epoch, request.feed, false);
    if (!self)
        co_return;
    if (!prepared && updateEpoch_ == request.epoch && owner_.preferences().updateFeed == request.feed)
        setUpdateIssue(prepared.error().localizedDescription());
    closeUpdateRequest(request.id);
}

QCoro::Task<> LifecycleUpdates::prepareUpdate(QString file)
{
    QPointer<AppLifecycle> self(&owner_);
    if (busy_)
        co_return;
    setUpdateBusy(true);
    owner_.setIssue(std::nullopt);
    const LifecycleResult<VerifiedUpdate> staged = co_await LifecycleUpdater::stage(file, owner_.root(), runningInstall_);
    if (!self)
        co_return;
    if (staged) {
        discardPreparedUpdate(preparedUpdate_);
        setPreparedUpdate(*staged);
        preparedUpdateFeed_.reset();
        owner_.setNotice(u"Verified version "_s + staged->version + u". Install when your team is idle."_s);
    } else {
        owner_.setIssue(staged.error().localizedDescription());
    }
    setUpdateBusy(false);
}

bool LifecycleUpdates::workOrSignInRuns() const
{
    return !owner_.store() || owner_.store()->hasActiveJobs() || accounts::hasLoginInProgress(*owner_.store());
}

QCoro::Task<> LifecycleUpdates::installUpdate()
{
    QPointer<AppLifecycle> self(&owner_);
    if (workOrSignInRuns() || !preparedUpdate_ || busy_) {
        owner_.setIssue(u"Finish running work and sign-ins before installing an update."_s);
        co_return;
    }
    setUpdateBusy(true);
    // A backup that is being written is finished first: the app is about to quit.
    while (self && owner_.backups().backupBusy()) {
        const Completion<> settled;
        const QMetaObject::Connection connection =
            QObject::connect(self.data(), &AppLifecycle::changed, self.data(), [settled](AppLifecycle::Property property) {
                if (property == AppLifecycle::Property::backupBusy)
                    settled.complete();
            });
        co_await settled;
        QObject::disconnect(connection);
    }
    if (!self)
        co_return;
    co_await owner_.backups().backup();
    if (!self)
        co_return;
    if (owner_.issue()) {
        setUpdateBusy(false);
        co_return;
    }
    const std::function<bool()> canInstall = [self, this] { return self && !workOrSignInRuns(); };
    std::function<QCoro::Task<LifecycleResult<void>>()> terminate = terminateForVerifiedUpdate_;
    if (!terminate)
        terminate = []() -> QCoro::Task<LifecycleResult<void>> {
            co_return std::unexpected(LifecycleFailure::invalid(cannotRestartForUpdateText()));
        };
    const LifecycleResult<void> installed =
        co_await LifecycleUpdater::install(*preparedUpdate_, runningInstall_, owner_.root(), canInstall, terminate);
    if (!self)
        co_return;
    if (!installed)
        owner_.setIssue(installed.error().localizedDescription());
    setUpdateBusy(false);
}

void LifecycleUpdates::invalidateUpdateRequest()
{
    updateEpoch_ = newID();
    automaticUpdateTask_ = false;
    if (updateRequestID_) {
        updateRequestID_.reset();
        setUpdateBusy(false);
    }
}

void LifecycleUpdates::discardPreparedUpdate(const std::optional<VerifiedUpdate>& update)
{
    if (!update)
        return;
    const QString parent = QDir::cleanPath(QFileInfo(update->stagedApp).absolutePath());
    const QString updates = QDir::cleanPath(QFileInfo(owner_.root() + u"/Updates"_s).absoluteFilePath());
    // Only a staging folder of our own is ever deleted.
    if (platform::liesInside(parent, updates, platform::FolderItself::excluded))
        LifecycleUpdater::removeFolder(parent);
}

} // namespace lnh
