#pragma once

// The lifecycle controller's updates: automatic and requested checks of the update feed, the
// download, staging and verification of a release, and its installation after a backup. Its
// observed fields (`updateBusy`, `preparedUpdate`, `availableRelease`, `updateIssue`,
// `updateStatus`) are announced through the controller; a few outcomes end in the controller's
// `notice` or `issue`.

#include "lifecycle/Updates.h"
#include "model/Date.h"
#include "platform/InstallLayout.h"

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace lnh {

class AppLifecycle;

class LifecycleUpdates {
public:
    static constexpr double updateCheckInterval = 21'600; // seconds between automatic checks

    LifecycleUpdates(AppLifecycle& owner, LifecycleUpdateServices services, QString runningInstall,
                     platform::InstallLayout installLayout,
                     std::function<QCoro::Task<LifecycleResult<void>>()> terminateForVerifiedUpdate);

    // What the running application is, which says what it needs before it can be updated.
    const platform::InstallLayout& installLayout() const { return installLayout_; }

    bool updateBusy() const { return busy_; }
    const std::optional<VerifiedUpdate>& preparedUpdate() const { return preparedUpdate_; }
    const std::optional<UpdateRelease>& availableRelease() const { return availableRelease_; }
    const std::optional<QString>& updateIssue() const { return updateIssue_; }
    const std::optional<QString>& updateStatus() const { return updateStatus_; }
    // The feed the installation carries; it replaces any other in the preferences.
    const std::optional<QString>& officialUpdateFeed() const { return officialUpdateFeed_; }
    // Whether an automatic check is due at `now`: none recorded, six hours since the last, or a
    // recorded time more than six hours ahead (the clock was set back).
    bool updateCheckDue(Date now) const;
    // Checks the feed for a newer release; an automatic check may also prepare it.
    QCoro::Task<> performUpdateCheck(bool automatic);
    // Downloads, stages and verifies the available release.
    QCoro::Task<> downloadUpdate();
    // Stages and verifies a release archive or install folder the owner chose.
    QCoro::Task<> prepareUpdate(QString file);
    // Backs the company up (after a backup already running) and installs the prepared update.
    QCoro::Task<> installUpdate();
    // Starts an automatic check in its own task when started, idle and one is due.
    void scheduleAutomaticUpdateCheck();
    // Makes every running check or download stale and frees the busy flag it holds.
    void invalidateUpdateRequest();
    // Deletes a prepared update's staging folder, only when it lies in Updates.
    void discardPreparedUpdate(const std::optional<VerifiedUpdate>& update);
    // The controller tells it that the owner's preferences changed a setting of updates: running
    // requests go stale, and a new feed forgets what the old one offered.
    void followPreferences(bool feedChanged);

private:
    struct UpdateRequest {
        QUuid id;
        QUuid epoch;
        QString feed;
    };
    void setUpdateBusy(bool busy);
    void setUpdateIssue(std::optional<QString> text);
    void setUpdateStatus(std::optional<QString> text);
    void setAvailableRelease(std::optional<UpdateRelease> release);
    void setPreparedUpdate(std::optional<VerifiedUpdate> update);
    bool automaticCheckWanted() const;
    bool acceptsUpdateResult(const QUuid& epoch, const QString& feed, bool automatic) const;
    UpdateRequest openUpdateRequest();
    void closeUpdateRequest(const QUuid& id);
    void reportUpdateFailure(const QString& text, bool automatic);
    bool workOrSignInRuns() const;
    QCoro::Task<> checkAutomaticUpdateIfDue(QUuid epoch);
    QCoro::Task<LifecycleResult<void>> prepareFeedRelease(UpdateRelease release, QUuid epoch, QString feed,
                                                         bool automatic);

    AppLifecycle& owner_;
    LifecycleUpdateServices services_;
    QString runningInstall_;
    platform::InstallLayout installLayout_;
    std::function<QCoro::Task<LifecycleResult<void>>()> terminateForVerifiedUpdate_;
    std::optional<QString> officialUpdateFeed_;
    bool busy_ = false;
    std::optional<VerifiedUpdate> preparedUpdate_;
    std::optional<UpdateRelease> availableRelease_;
    std::optional<QString> updateIssue_;
    std::optional<QString> updateStatus_;
    // An automatic check is scheduled or running; cleared only by its own epoch or an invalidation.
    bool automaticUpdateTask_ = false;
    QUuid updateEpoch_ = newID();
    // The check or download that set busy_.
    std::optional<QUuid> updateRequestID_;
    // The feed the prepared update came from; none for one the owner chose.
    std::optional<QString> preparedUpdateFeed_;
};

} // namespace lnh
