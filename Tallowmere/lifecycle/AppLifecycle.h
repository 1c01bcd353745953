#pragma once

// The lifecycle controller: one per office store, keeping what belongs to the installed app
// rather than to the office document. It owns the lifecycle preferences (`lifecycle.json` beside
// the state file), the login item, the maintenance timer that makes automatic company backups,
// and the observable state of backups and restores. Reading it from the store makes it with its
// preferences loaded; it runs nothing automatic before start().

#include "capture/CaptureShortcut.h"
#include "lifecycle/Lifecycle.h"
#include "lifecycle/LifecyclePreferences.h"
#include "lifecycle/LoginItem.h"
#include "lifecycle/Updates.h"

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

class AppLifecycle;
class BootTimer;
class CaptureShortcutRegistration;
class OfficeStore;
class VoiceCapture;

// The capture panel as the controller holds it. The interface makes it (setCapturePanelFactory);
// dropping it lets the window go once the event that closed it has been handled.
class CapturePanelWindow {
public:
    virtual ~CapturePanelWindow() = default;
    virtual bool isVisible() const = 0;
    // Centres it, shows it at the front and asks for the keyboard.
    virtual void present() = 0;
    // Closes the window without reporting the closing back.
    virtual void close() = 0;
    // Takes it off the screen without closing it: the window, what was typed in it and its
    // dictation stay until the next opening replaces them.
    virtual void orderOut() = 0;
};

// What a new panel is made with: its office to preselect, its own dictation controller, the
// controller (for the hot key's name), what its close button and a send do (`close`), and what
// closing it from the desktop reports (`closed`).
struct CapturePanelRequest {
    OfficeStore& store;
    std::optional<QUuid> officeID;
    VoiceCapture& voice;
    AppLifecycle& lifecycle;
    std::function<void()> close;
    std::function<void()> closed;
};
using CapturePanelFactory = std::function<std::unique_ptr<CapturePanelWindow>(const CapturePanelRequest&)>;
// Makes a hot-key registration whose presses run the given action.
using CaptureShortcutFactory = std::function<std::unique_ptr<CaptureShortcutRegistration>(std::function<void()> press)>;

// What the controller reaches outside the office; the application hands in the live values.
struct LifecycleSetup {
    // Where the login item is written, and the installed application it starts (empty when the
    // app does not run from an installation, so there is no login item to have).
    QString autostartFolder = LoginItem::defaultFolder();
    QString installedExecutable;
    // Makes the capture hot key's registration; the desktop portal's global shortcuts when unset.
    CaptureShortcutFactory shortcutFactory;
    // The update road's ways out of the process (its `bundledFeed` is the installation's own
    // feed), the install folder that an update replaces, and the application's quit for a verified
    // update (without one, an installation stops before the swap).
    LifecycleUpdateServices updateServices;
    QString runningInstall = LifecycleUpdater::runningInstall();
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

    // ---- Updates ---------------------------------------------------------------------------
    static constexpr double updateCheckInterval = 21'600; // seconds between automatic checks
    bool updateBusy() const { return updateBusy_; }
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

    // ---- Capture panel and hot key ---------------------------------------------------------
    // The interface's maker of capture panels; without one, showCapture() opens nothing.
    static void setCapturePanelFactory(CapturePanelFactory factory);
    // Opens the panel with its own dictation controller, or brings the open one to the front
    // (without applying `officeID`).
    void showCapture(std::optional<QUuid> officeID) override;
    // Closes the panel and ends its dictation.
    void closeCapture();
    CapturePanelWindow* panel() const { return panel_.get(); }
    VoiceCapture* recording() const;
    // Brings the hot key's registration in line with the preferences. A registration the desktop
    // has not answered yet counts as in place for its combination.
    void configureShortcut();
    // Starts the 60-second keyboard test while the hot key is registered.
    void beginShortcutTest();
    void cancelShortcutTest();
    CaptureShortcutStatus shortcutStatus() const { return shortcutStatus_; }
    const CaptureShortcutProbe& shortcutProbe() const { return shortcutProbe_; }
    const std::optional<Date>& lastShortcutReceivedAt() const { return lastShortcutReceivedAt_; }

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
    void panelClosed();
    void dropPanel();
    void tearDownShortcut();
    QCoro::Task<> registerShortcut(CaptureShortcutPreset preset, QUuid epoch);
    void shortcutPressed(QUuid epoch);
    void setShortcutStatus(CaptureShortcutStatus status) { assign(shortcutStatus_, status, Property::shortcutStatus); }

    struct UpdateRequest {
        QUuid id;
        QUuid epoch;
        QString feed;
    };
    void setUpdateBusy(bool busy) { assign(updateBusy_, busy, Property::updateBusy); }
    void setUpdateIssue(std::optional<QString> text) { assign(updateIssue_, std::move(text), Property::updateIssue); }
    void setUpdateStatus(std::optional<QString> text) { assign(updateStatus_, std::move(text), Property::updateStatus); }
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

    LifecycleUpdateServices updateServices_;
    QString runningInstall_;
    std::function<QCoro::Task<LifecycleResult<void>>()> terminateForVerifiedUpdate_;
    std::optional<QString> officialUpdateFeed_;
    bool updateBusy_ = false;
    std::optional<VerifiedUpdate> preparedUpdate_;
    std::optional<UpdateRelease> availableRelease_;
    std::optional<QString> updateIssue_;
    std::optional<QString> updateStatus_;
    // An automatic check is scheduled or running; cleared only by its own epoch or an invalidation.
    bool automaticUpdateTask_ = false;
    QUuid updateEpoch_ = newID();
    // The check or download that set updateBusy_.
    std::optional<QUuid> updateRequestID_;
    // The feed the prepared update came from; none for one the owner chose.
    std::optional<QString> preparedUpdateFeed_;

    CaptureShortcutFactory shortcutFactory_;
    std::unique_ptr<CapturePanelWindow> panel_;
    QPointer<VoiceCapture> recording_;
    std::unique_ptr<CaptureShortcutRegistration> shortcut_;
    std::optional<CaptureShortcutPreset> registeredShortcutPreset_;
    // A registration waiting for the desktop's answer, and its combination.
    std::unique_ptr<CaptureShortcutRegistration> pendingShortcut_;
    std::optional<CaptureShortcutPreset> pendingShortcutPreset_;
    // Presses and answers of a registration that was torn down carry an older epoch.
    QUuid shortcutEpoch_ = QUuid::createUuid();
    std::unique_ptr<BootTimer> shortcutTestTimer_;
    QUuid shortcutTestEpoch_ = QUuid::createUuid();
    CaptureShortcutStatus shortcutStatus_ = CaptureShortcutStatus::disabled;
    CaptureShortcutProbe shortcutProbe_;
    std::optional<Date> lastShortcutReceivedAt_;
};

namespace lifecycle {

// Lets the store make its lifecycle controller on first use, for the folder of its state file.
void install(OfficeStore& store, LifecycleSetup setup = {});
// The store's lifecycle controller when it is this one; null when none is installed.
AppLifecycle* controller(OfficeStore& store);

} // namespace lifecycle

} // namespace lnh
