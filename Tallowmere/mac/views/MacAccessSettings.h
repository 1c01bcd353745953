#pragma once

// The "Computer & files" section of the settings page. For a local office the owner grants
// provider project folders, chooses what its agents may reach on this computer (the office project
// only, extra folders, or app control), keeps the list of extra task folders and its saved app permissions; a remote office
// gets one card saying that its own computer decides. Every change goes through the store at once and is refused while the office
// has queued, running or waiting work; the section shows the document as it is after each change.

#include "mac/views/MacStatusCards.h"
#include "model/MacRecords.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class MacPermissionSettings;
class OfficePrimaryButton;
class OfficeStore;
class ProviderProjectSettings;
class SettingCard;
class SettingsPageContext;
class SpacedLabel;

// One access mode as a row of the access card: a radio mark, the mode's title and what it allows,
// on a faint accent surface while it is the office's mode. The whole row is the button; it is
// checked while its mode is the current one.
class MacAccessModeRow : public QAbstractButton {
    Q_OBJECT

public:
    MacAccessModeRow(MacAccessMode mode, QWidget* parent = nullptr);

    MacAccessMode mode() const { return mode_; }
    // Shows whether this is the office's mode.
    void setCurrent(bool current);

    static QString title(MacAccessMode mode);
    static QString description(MacAccessMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showLook();

    MacAccessMode mode_;
    QLabel* mark_ = nullptr;
    QLabel* title_ = nullptr;
    SpacedLabel* description_ = nullptr;
};

class MacAccessSettings : public QWidget {
    Q_OBJECT

public:
    // Asks the owner for a folder; none when cancelled.
    using ChooseFolder = std::function<std::optional<QString>()>;

    // The office is the page's current one; without `chooseFolder` "Add folder …" opens the modal
    // folder picker. The status cards read `computerStatus`, or what this computer answers when
    // none is given.
    explicit MacAccessSettings(SettingsPageContext& context, QWidget* parent = nullptr, ChooseFolder chooseFolder = {},
                               std::optional<MacComputerStatus> computerStatus = std::nullopt);

    // The agent whose saved app permissions the page was opened for; none for the office's own.
    std::optional<QUuid> initialAgentID() const { return initialAgentID_; }
    // The office's stored policy, or project only when it has none.
    MacAccessPolicy policy() const;

    // Stores the mode with the folders kept as they are.
    void chooseMode(MacAccessMode mode);
    // Asks for a folder and appends it, links resolved, unless it is listed already.
    void addFolder();
    // Removes every entry equal to `path`.
    void removeFolder(const QString& path);

    // Empty for a remote office.
    QList<MacAccessModeRow*> modeRows() const { return modeRows_; }
    MacAccessModeRow* modeRow(MacAccessMode mode) const;
    // Present only for a local office, shown outside project mode.
    SettingCard* folderCard() const { return folderCard_; }
    OfficePrimaryButton* addFolderButton() const { return addFolder_; }
    // The remove buttons of the listed folders, in stored order.
    QList<QAbstractButton*> removeButtons() const;
    QLabel* busyNotice() const { return busyNotice_; }
    // Present only for a remote office.
    SettingCard* remoteCard() const { return remoteCard_; }
    // The office's provider project grants; present only for a local office.
    ProviderProjectSettings* providerProjects() const { return providerProjects_; }
    // The office's saved app permissions; present only for a local office.
    MacPermissionSettings* savedPermissions() const { return savedPermissions_; }
    // Shown for every office.
    MacToolStatusCard* toolCard() const { return toolCard_; }
    MacPermissionStatusCard* permissionCard() const { return permissionCard_; }

private:
    void buildLocal(QVBoxLayout* column);
    void buildRemote(QVBoxLayout* column);
    SettingCard* buildAccessCard();
    SettingCard* buildFolderCard();
    // Shows the document as stored now.
    void refresh();
    void refreshFolders(const QList<QString>& folders, bool busy);
    void write(const MacAccessPolicy& policy);

    QPointer<SettingsPageContext> context_;
    OfficeStore& store_;
    QUuid officeID_;
    std::optional<QUuid> initialAgentID_;
    ChooseFolder chooseFolder_;

    QList<MacAccessModeRow*> modeRows_;
    QLabel* busyNotice_ = nullptr;
    SettingCard* folderCard_ = nullptr;
    QLabel* officeFolder_ = nullptr;
    QVBoxLayout* folderRows_ = nullptr;
    QList<QString> shownFolders_;
    QList<QAbstractButton*> removeButtons_;
    OfficePrimaryButton* addFolder_ = nullptr;
    SettingCard* remoteCard_ = nullptr;
    ProviderProjectSettings* providerProjects_ = nullptr;
    MacPermissionSettings* savedPermissions_ = nullptr;
    MacToolStatusCard* toolCard_ = nullptr;
    MacPermissionStatusCard* permissionCard_ = nullptr;
};

} // namespace lnh
