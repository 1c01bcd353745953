#pragma once

// The "Updates & backups" section: opening at sign-in, company backups and restore, the app's own
// updates, and a short health summary of what unattended work depends on. The view does no work
// itself: every action is the lifecycle controller's, started and never awaited, and the view
// shows what the controller publishes.

#include "lifecycle/LoginItem.h"
#include "model/EngineTypes.h"

#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace lnh {

class AppLifecycle;
class Disclosure;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SettingCard;
class SpacedLabel;
struct LifecyclePreferences;
struct SectionMaking;

class LifecycleSettingsView : public QWidget {
    Q_OBJECT

public:
    // The choosers the section opens; each gives the chosen path, or none when the owner cancels.
    struct Panels {
        std::function<std::optional<QString>(QWidget*)> chooseExportFolder;
        std::function<std::optional<QString>(QWidget*)> chooseBackup;
        std::function<std::optional<QString>(QWidget*)> chooseUpdate;
    };
    static Panels standardPanels();

    // `install` is the folder whose release the version line names: the running install.
    LifecycleSettingsView(OfficeStore& store, AppLifecycle& lifecycle, QWidget* parent = nullptr);
    LifecycleSettingsView(OfficeStore& store, AppLifecycle& lifecycle, QString install, QWidget* parent = nullptr);

    void setPanels(Panels panels) { panels_ = std::move(panels); }

    // The backup waiting for the owner's confirmation, and whether the install confirmation shows.
    const std::optional<QString>& restoreURL() const { return restoreURL_; }
    bool confirmInstall() const { return confirmInstall_; }
    QMessageBox* restoreAlert() const { return restoreAlert_; }
    QMessageBox* installAlert() const { return installAlert_; }

    static QString loginStatusText(LoginItemStatus status);
    // "Version " and the running app's version: the one the install's release names, else the one
    // the program was built as, else "Development". The settings' sidebar says the same.
    static QString versionText(const QString& install);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A switch that writes only its own preference through the controller.
    QCheckBox* preferenceToggle(const QString& name, const QString& title, QWidget* parent,
                                std::function<void(LifecyclePreferences&, bool)> write);
    QWidget* makeLoginCard();
    QWidget* makeBackupsCard();
    QWidget* makeUpdatesCard();
    QWidget* makeHealthCard();
    void refresh();
    void refreshHealth();
    void refreshRecentBackups();
    // Reads the login item and stores it only when it changed, then lists the backups.
    void readLoginAndBackups();
    // Asks the owner to confirm restoring `folder`; while the alert shows, a later choice replaces it.
    void setRestoreURL(QString folder);
    void setConfirmInstall(bool confirm);
    bool workOrSignIn() const;

    QPointer<OfficeStore> store_;
    QPointer<AppLifecycle> lifecycle_;
    QString install_;
    Panels panels_;
    std::optional<QString> restoreURL_;
    bool confirmInstall_ = false;
    QPointer<QMessageBox> restoreAlert_;
    QPointer<QMessageBox> installAlert_;

    QWidget* issue_ = nullptr;
    QLabel* issueText_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;

    QCheckBox* openAtLogin_ = nullptr;
    QLabel* loginStatus_ = nullptr;

    QCheckBox* automaticBackups_ = nullptr;
    OfficeSelect* frequency_ = nullptr;
    OfficeSelect* retention_ = nullptr;
    QCheckBox* includeResults_ = nullptr;
    QLabel* lastBackup_ = nullptr;
    QWidget* backupActions_ = nullptr;
    OfficePrimaryButton* backUpNow_ = nullptr;
    OfficeQuietButton* restoreBackup_ = nullptr;
    Disclosure* recent_ = nullptr;
    QStringList shownBackups_;
    QList<QPointer<OfficeQuietButton>> recentRestores_;

    // Its explanation says, when the install carries no update feed, that nothing can be checked.
    SettingCard* updatesCard_ = nullptr;
    OfficePrimaryButton* checkUpdates_ = nullptr;
    OfficeQuietButton* download_ = nullptr;
    QWidget* prepared_ = nullptr;
    QLabel* preparedText_ = nullptr;
    OfficePrimaryButton* installUpdate_ = nullptr;
    QLabel* updateInstallCommand_ = nullptr;
    QLabel* lastCheck_ = nullptr;
    QLabel* updateStatus_ = nullptr;
    QWidget* updateIssue_ = nullptr;
    QLabel* updateIssueText_ = nullptr;
    QLabel* notes_ = nullptr;
    QCheckBox* automaticChecks_ = nullptr;
    QCheckBox* automaticDownloads_ = nullptr;
    SpacedLabel* automaticExplanation_ = nullptr;
    OfficeQuietButton* chooseUpdate_ = nullptr;

    QLabel* saved_ = nullptr;
    QLabel* savedSymbol_ = nullptr;
    QLabel* runtime_ = nullptr;
    QVBoxLayout* providerRows_ = nullptr;
    QList<EngineInfo> shownProviders_;
    QHash<QString, QLabel*> providerStatus_;
};

namespace lifecycle {

// The settings' Updates & backups section over the store's lifecycle controller; a line saying it
// is not available without one.
QWidget* maintenanceSection(const SectionMaking& making);

} // namespace lifecycle

} // namespace lnh
