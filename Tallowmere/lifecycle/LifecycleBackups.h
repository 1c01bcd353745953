#pragma once

// The lifecycle controller's company backups and restores: the backups listed in Snapshots,
// automatic backups when they are due, and the replacement of the company by a backup. Its
// observed fields (`backupBusy`, `backupURLs`) are announced through the controller; outcomes end
// in the controller's `notice` or `issue`.

#include "model/Date.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace lnh {

class AppLifecycle;

class LifecycleBackups {
public:
    explicit LifecycleBackups(AppLifecycle& owner);

    bool backupBusy() const { return busy_; }
    // The backup folders in Snapshots, newest first.
    const QStringList& backupURLs() const { return urls_; }

    // Lists Snapshots into `backupURLs`.
    void refreshBackups();
    // Whether the maintenance timer should make an automatic backup at `now`.
    bool backupDue(Date now) const;
    // Makes one company backup into `destination`, or into Snapshots (counted, listed and pruned
    // to `retentionCount`) without one. The outcome is in `notice` or `issue`.
    QCoro::Task<> backup(std::optional<QString> destination = std::nullopt);
    // Replaces the company with the backup in `folder`, every office paused. The outcome is in
    // `notice` or `issue`.
    QCoro::Task<> restore(QString folder);

private:
    void setBusy(bool busy);
    void pruneSnapshots();

    AppLifecycle& owner_;
    bool busy_ = false;
    QStringList urls_;
    std::optional<Date> lastAttempt_;
};

} // namespace lnh
