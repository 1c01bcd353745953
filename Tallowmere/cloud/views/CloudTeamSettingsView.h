#pragma once

// The Team & cloud section of the settings: connecting this computer to a team server (a new team
// or an existing one), the connection's state, sign-in codes for another computer or a later
// reconnection, the team's members and invitations, cloud offices and which of them the current
// local office may delegate to, the Team network card and the export of the server package.
// Everything it shows comes from the cloud office centre; the section keeps only what the owner
// types and the results of its own actions, and loses them when it closes.

#include "cloud/CloudRecords.h"
#include "cloud/views/CloudAction.h"
#include "cloud/views/CloudServerExport.h"
#include "cloud/views/CloudTeamSettingsState.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace lnh {

class CloudOfficeCenter;
class CloudTeamNetworkCard;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class SpacedLabel;
class SettingCard;

class CloudTeamSettingsView final : public QWidget {
    Q_OBJECT

public:
    using Action = CloudAction;

    // The file panels the section opens, and how a folder is shown; each is a QFileDialog or the
    // desktop's file manager unless replaced (tests never open a real one).
    struct Panels {
        // Where to save a file proposed under `proposedName`; nothing when the owner cancels.
        std::function<std::optional<QString>(QWidget* over, const QString& proposedName)> saveFile;
        // A folder to export into; nothing when the owner cancels.
        std::function<std::optional<QString>(QWidget* over)> chooseFolder;
        // Shows an exported folder.
        std::function<void(const QString& folder)> revealFolder;
        // The server package to export; empty: the one installed with the application.
        QString packageFolder;
        // The export itself, with the hooks above.
        std::function<cloud::ServerExportOutcome(const cloud::ServerExportHooks&)> exportPackage;
    };

    static inline const QString proposedCodeFile = QStringLiteral("LNH-device-sign-in.txt");

    CloudTeamSettingsView(CloudOfficeCenter& center, const QUuid& localOfficeID, const QString& localOfficeName,
                          QWidget* parent = nullptr);
    ~CloudTeamSettingsView() override;

    // Replaces the panels; a member left empty keeps the one in use.
    void setPanels(Panels panels);

    CloudOfficeCenter& center() const { return center_; }
    CloudTeamSettingsState& state() { return state_; }

    // ---- View state -------------------------------------------------------------------------------
    const QString& endpoint() const { return endpoint_; }
    const QString& name() const { return name_; }
    const QString& code() const { return code_; }
    const QString& teamName() const { return teamName_; }
    bool createTeam() const { return createTeam_; }
    const QString& inviteRole() const { return inviteRole_; }
    const std::optional<QString>& invitation() const { return invitation_; }
    const std::optional<CloudDeviceSignInCode>& deviceSignIn() const { return deviceSignIn_; }
    bool deviceCodeSaved() const { return deviceCodeSaved_; }
    const QString& officeName() const { return officeName_; }
    const QString& officePurpose() const { return officePurpose_; }
    const std::optional<QString>& serverExport() const { return serverExport_; }
    // The problem the section shows: its own, or else the centre's.
    std::optional<QString> shownIssue() const;

    // ---- Derived from the centre --------------------------------------------------------------------
    // The signed-in member's role, when a team state is there.
    std::optional<QString> myRole() const;
    bool isOwner() const;
    QString codeCardTitle() const;
    // Whether "Revoke access" shows on a member's row.
    bool mayRevoke(const CloudTeamMember& member) const;
    // The options of the invitation role select, by the signed-in member's role.
    QList<QString> inviteRoles() const;
    bool canConnect() const;
    bool canCreateOffice() const;
    bool disconnectLocked() const;
    // "Until used or replaced", or the expiry in the owner's date and time format.
    static QString validity(const CloudDeviceSignInCode& code);
    // The text of a saved code file.
    QString codeFileText(const CloudDeviceSignInCode& code) const;

    // ---- Actions --------------------------------------------------------------------------------------
    // Runs one of the section's own server actions unless one runs already (a press meanwhile is
    // dropped): the operation flag is on and the issue cleared while it runs; a failure becomes
    // the issue.
    void perform(Action action);
    void connectTeam();
    void authorizeKeychain();
    void disconnectComputer();
    void createCode();
    void invite();
    void revoke(const QString& memberID);
    void createOffice();
    void setDelegation(const QString& cloudOfficeID, bool allowed);
    // Asks where to save the code, then writes it there, private to this user.
    void saveDeviceCode(const CloudDeviceSignInCode& code);
    // Writes the code file at `path` in one step, readable by this user only; on success counts
    // as the owner's confirmation that the code is kept.
    void writeDeviceCode(const QString& path, const CloudDeviceSignInCode& code);
    void exportServer();

    // ---- The parts, for tests and previews --------------------------------------------------------------
    // The card titled `title` while it shows, else null.
    SettingCard* card(const QString& title) const;
    QList<SettingCard*> shownCards() const;
    CloudTeamNetworkCard* networkCard() const { return networkCard_; }
    QLineEdit* endpointField() const { return endpointField_; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* teamNameField() const { return teamNameField_; }
    QLineEdit* codeField() const { return codeField_; }
    QCheckBox* createTeamSwitch() const { return createTeamSwitch_; }
    OfficePrimaryButton* connectButton() const { return connectButton_; }
    OfficeQuietButton* exportButton() const { return exportButton_; }
    OfficeQuietButton* refreshButton() const { return refreshButton_; }
    OfficeQuietButton* authorizeButton() const { return authorizeButton_; }
    OfficeQuietButton* disconnectButton() const { return disconnectButton_; }
    OfficeQuietButton* createCodeButton() const { return createCodeButton_; }
    OfficeQuietButton* saveCodeButton() const { return saveCodeButton_; }
    QCheckBox* codeSavedSwitch() const { return codeSavedSwitch_; }
    OfficeSelect* inviteRoleSelect() const { return inviteRoleSelect_; }
    OfficeQuietButton* inviteButton() const { return inviteButton_; }
    QLineEdit* officeNameField() const { return officeNameField_; }
    QPlainTextEdit* officePurposeField() const { return officePurposeField_; }
    OfficeQuietButton* createOfficeButton() const { return createOfficeButton_; }
    QLabel* issueLabel() const { return issueLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* serverExportLabel() const { return serverExportLabel_; }
    SpacedLabel* serverNote() const { return serverNote_; }
    QLabel* codeLabel() const { return codeLabel_; }
    QLabel* invitationLabel() const { return invitationLabel_; }
    // The shown member rows, in order, and the revoke button of a member's row when it has one.
    QList<QWidget*> memberRows() const;
    OfficeQuietButton* revokeButton(const QString& memberID) const;
    // The shown cloud office rows, in order, and an office's delegation switch.
    QList<QWidget*> officeRows() const;
    QCheckBox* delegationSwitch(const QString& cloudOfficeID) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshMembers();
    void refreshOffices();
    void buildConnectionCard(QVBoxLayout* page);
    void buildCodeCard(QVBoxLayout* page);
    void buildTeamCard(QVBoxLayout* page);
    void buildOfficesCard(QVBoxLayout* page);

    CloudOfficeCenter& center_;
    QUuid localOfficeID_;
    QString localOfficeName_;
    CloudTeamSettingsState state_;
    Panels panels_;

    QString endpoint_;
    QString name_;
    QString code_;
    QString teamName_;
    bool createTeam_ = false;
    QString inviteRole_ = QStringLiteral("member");
    std::optional<QString> invitation_;
    std::optional<CloudDeviceSignInCode> deviceSignIn_;
    bool deviceCodeSaved_ = false;
    QString officeName_;
    QString officePurpose_;
    std::optional<QString> serverExport_;

    QVBoxLayout* page_ = nullptr;
    SettingCard* connectionCard_ = nullptr;
    SettingCard* codeCard_ = nullptr;
    SettingCard* teamCard_ = nullptr;
    SettingCard* officesCard_ = nullptr;
    CloudTeamNetworkCard* networkCard_ = nullptr;

    QLabel* statusSymbol_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QWidget* serverRow_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    OfficeQuietButton* refreshButton_ = nullptr;
    OfficeQuietButton* authorizeButton_ = nullptr;
    OfficeQuietButton* disconnectButton_ = nullptr;
    QWidget* connectForm_ = nullptr;
    QLineEdit* endpointField_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QCheckBox* createTeamSwitch_ = nullptr;
    QWidget* teamNameSurface_ = nullptr;
    QLineEdit* teamNameField_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    OfficePrimaryButton* connectButton_ = nullptr;
    OfficeQuietButton* exportButton_ = nullptr;
    QLabel* serverExportLabel_ = nullptr;
    // What the connection form says about a server of the owner's own, which depends on whether
    // this build carries the server package.
    SpacedLabel* serverNote_ = nullptr;
    bool packageAvailable_ = false;
    QWidget* issueRow_ = nullptr;
    QLabel* issueLabel_ = nullptr;

    OfficeQuietButton* createCodeButton_ = nullptr;
    QWidget* codeBox_ = nullptr;
    QLabel* codeLabel_ = nullptr;
    QLabel* codeValidity_ = nullptr;
    OfficeQuietButton* saveCodeButton_ = nullptr;
    QCheckBox* codeSavedSwitch_ = nullptr;
    QWidget* ownerCodeNote_ = nullptr;

    QVBoxLayout* memberColumn_ = nullptr;
    QList<QWidget*> memberRows_;
    QList<QString> memberKeys_;
    QWidget* inviteBox_ = nullptr;
    OfficeSelect* inviteRoleSelect_ = nullptr;
    OfficeQuietButton* inviteButton_ = nullptr;
    QWidget* invitationBox_ = nullptr;
    QLabel* invitationLabel_ = nullptr;

    QWidget* emptyOfficesHint_ = nullptr;
    QVBoxLayout* officeColumn_ = nullptr;
    QList<QWidget*> officeRows_;
    QList<QString> officeKeys_;
    QWidget* officeForm_ = nullptr;
    QLineEdit* officeNameField_ = nullptr;
    QPlainTextEdit* officePurposeField_ = nullptr;
    OfficeQuietButton* createOfficeButton_ = nullptr;
};

} // namespace lnh
