#pragma once

// The lifecycle controller: one per office store, keeping what belongs to the installed app
// rather than to the office document. It owns the lifecycle preferences (`lifecycle.json` beside
// the state file), the login item, the maintenance timer that makes automatic company backups,
// and the observable state of backups and restores. Reading it from the store makes it with its
// preferences loaded; it runs nothing automatic before start().

#include "lifecycle/Lifecycle.h"
#include "lifecycle/LifecyclePreferences.h"
#include "lifecycle/LoginItem.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class BootTimer;
class OfficeStore;

// What the controller reaches outside the office; the application hands in the live values.
struct LifecycleSetup {
    // Where the login item is written, and the installed application it starts (empty when the
    // app does not run from an installation, so there is no login item to have).
    QString autostartFolder = LoginItem::defaultFolder();
    QString installedExecutable;
    // The capture hot key's factory joins here.
    // The update road's services and the installation's own feed join here.
};

class AppLifecycle final : public QObject, public Lifecycle {
    Q_OBJECT

public:
    // The observed fields, in the order views read them.
    enum class Property {
        preferences,
        issue,
        notice,
        backupBusy,
        updateBusy,
        preparedUpdate,
        availableRelease,
        updateIssue,
        updateStatus,
        backupURLs,
        loginStatus,
        shortcutStatus,
        shortcutProbe,
        lastShortcutReceivedAt,
    };
    Q_ENUM(Property)

    static inline const QString preferencesFileName = QStringLiteral("lifecycle.json");
    static constexpr std::chrono::seconds maintenanceInterval{60};

    // `root` is the folder of the state file. Never fails: problems end in `issue`.
    AppLifecycle(OfficeStore& store, QString root, LifecycleSetup setup = {}, QObject* parent = nullptr);
    ~AppLifecycle() override;

    // Makes the installation id when there is none, lists the backups, reads the login item and
    // starts the maintenance timer; does nothing while started.
    void start() override;
    // Stops the timer; preferences, backups and the login item stay. Safe in any state.
    void stop() override;
    bool started() const { return timer_ != nullptr; }

    const QString& root() const { return root_; }

    // ---- Observed state --------------------------------------------------------------------
    const LifecyclePreferences& preferences() const { return preferences_; }
    const std::optional<QString>& issue() const { return issue_; }
    const std::optional<QString>& notice() const { return notice_; }
    bool backupBusy() const { return backupBusy_; }
    // The backup folders in Snapshots, newest first.
    const QStringList& backupURLs() const { return backupURLs_; }
    LoginItemStatus loginStatus() const { return loginStatus_; }
    // A view that read the login item itself may store what it read.
    void setLoginStatus(LoginItemStatus status);

    // ---- Login item ------------------------------------------------------------------------
    // Turns opening at sign-in on or off; the outcome is in `loginStatus` and `issue`.
    void setLogin(bool enabled);
    // The login item as the system has it now.
    LoginItemStatus readLoginStatus() const;
    // Opens the folder of the desktop's login items in the file manager.
    void openLoginItemsSettings();

    // ---- Preferences -----------------------------------------------------------------------
    // The one way any preference changes: applies `change` to a copy, normalises and bounds it,
    // writes lifecycle.json and only then publishes it. A failed write keeps the previous
    // preferences and sets `issue`.
    void updatePreferences(const std::function<void(LifecyclePreferences&)>& change);
    // Writes `preferences` as lifecycle.json, atomically; the error is a sentence for the owner.
    std::expected<void, QString> persistPreferences(const LifecyclePreferences& preferences);

    // ---- Backups and restore ---------------------------------------------------------------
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

Q_SIGNALS:
    void changed(lnh::AppLifecycle::Property property);

private:
    template <class T>
    void assign(T& field, T value, Property property)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed(property);
    }
    void setIssue(std::optional<QString> text) { assign(issue_, std::move(text), Property::issue); }
    void setNotice(std::optional<QString> text) { assign(notice_, std::move(text), Property::notice); }
    void setBackupBusy(bool busy) { assign(backupBusy_, busy, Property::backupBusy); }
    QString preferencesFile() const;
    void armMaintenance();
    QCoro::Task<> maintenanceTick(QUuid epoch);
    void pruneSnapshots();

    QString root_;
    QPointer<OfficeStore> store_;
    LoginItem loginItem_;

    LifecyclePreferences preferences_;
    std::optional<QString> issue_;
    std::optional<QString> notice_;
    bool backupBusy_ = false;
    QStringList backupURLs_;
    LoginItemStatus loginStatus_ = LoginItemStatus::notFound;

    // Present exactly while started.
    std::unique_ptr<BootTimer> timer_;
    // A tick that finds another epoch belongs to an earlier start and re-arms nothing.
    QUuid timerEpoch_;
    std::optional<Date> lastBackupAttempt_;
    // lifecycle.json was there but could not be read: it is kept aside before the first write.
    bool unreadablePreferences_ = false;
};

namespace lifecycle {

// Lets the store make its lifecycle controller on first use, for the folder of its state file.
void install(OfficeStore& store, LifecycleSetup setup = {});
// The store's lifecycle controller when it is this one; null when none is installed.
AppLifecycle* controller(OfficeStore& store);

} // namespace lifecycle

} // namespace lnh
