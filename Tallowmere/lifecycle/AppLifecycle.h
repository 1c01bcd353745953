#pragma once

// The lifecycle controller: one per office store, keeping what belongs to the installed app
// rather than to the office document. It owns the lifecycle preferences (`lifecycle.json` beside
// the state file), the maintenance timer that makes automatic company backups and update checks,
// and one part per concern: the login item, backups and restores, and updates. Every observed
// field of the parts is announced by the controller's one `changed` signal. Reading it from the
// store makes it with its preferences loaded; it runs nothing automatic before start().

#include "base/FunctionRef.h"
#include "lifecycle/Lifecycle.h"
#include "lifecycle/LifecycleBackups.h"
#include "lifecycle/LifecycleLogin.h"
#include "lifecycle/LifecyclePreferences.h"
#include "lifecycle/LifecycleUpdates.h"
#include "platform/InstallLayout.h"

#include <QObject>
#include <QPointer>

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
    // The update road's ways out of the process (its `bundledFeed` is the installation's own
    // feed), the install folder that an update replaces, and the application's quit for a verified
    // update (without one, an installation stops before the swap).
    LifecycleUpdateServices updateServices;
    QString runningInstall = LifecycleUpdater::runningInstall();
    platform::InstallLayout installLayout = platform::InstallLayout::running();
    std::function<QCoro::Task<LifecycleResult<void>>()> terminateForVerifiedUpdate;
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

    // ---- The parts -------------------------------------------------------------------------
    LifecycleLogin& login() { return *login_; }
    const LifecycleLogin& login() const { return *login_; }
    LifecycleBackups& backups() { return *backups_; }
    const LifecycleBackups& backups() const { return *backups_; }
    LifecycleUpdates& updates() { return *updates_; }
    const LifecycleUpdates& updates() const { return *updates_; }

    // ---- Preferences -----------------------------------------------------------------------
    // The one way any preference changes: applies `change` to a copy, normalises and bounds it,
    // writes lifecycle.json and only then publishes it. A failed write keeps the previous
    // preferences and sets `issue`.
    void updatePreferences(FunctionRef<void(LifecyclePreferences&)> change);
    // Writes `preferences` as lifecycle.json, atomically; the error is a sentence for the owner.
    std::expected<void, QString> persistPreferences(const LifecyclePreferences& preferences);

    // ---- What the parts report through ---------------------------------------------------------
    // A part keeps its observed fields itself and changes them here, so that the controller's one
    // `changed` signal names the property, and only when the value is new.
    template <class T>
    void assign(T& field, T value, Property property)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed(property);
    }
    // The outcome lines every part ends in.
    void setIssue(std::optional<QString> text) { assign(issue_, std::move(text), Property::issue); }
    void setNotice(std::optional<QString> text) { assign(notice_, std::move(text), Property::notice); }
    // The store the controller belongs to; null once it is gone.
    OfficeStore* store() const { return store_; }

Q_SIGNALS:
    void changed(lnh::AppLifecycle::Property property);

private:
    QString preferencesFile() const;
    void loadPreferences();
    void armMaintenance();
    QCoro::Task<> maintenanceTick(QUuid epoch);

    QString root_;
    QPointer<OfficeStore> store_;

    LifecyclePreferences preferences_;
    std::optional<QString> issue_;
    std::optional<QString> notice_;

    // Present exactly while started.
    std::unique_ptr<BootTimer> timer_;
    // A tick that finds another epoch belongs to an earlier start and re-arms nothing.
    QUuid timerEpoch_;
    // lifecycle.json was there but could not be read: it is kept aside before the first write.
    bool unreadablePreferences_ = false;

    std::unique_ptr<LifecycleLogin> login_;
    std::unique_ptr<LifecycleBackups> backups_;
    std::unique_ptr<LifecycleUpdates> updates_;
};

namespace lifecycle {

// Lets the store make its lifecycle controller on first use, for the folder of its state file.
void install(OfficeStore& store, LifecycleSetup setup = {});
// The store's lifecycle controller when it is this one; null when none is installed.
AppLifecycle* controller(OfficeStore& store);

} // namespace lifecycle

} // namespace lnh
