#pragma once

// The card of one subscription account: who is signed in and with which kind of profile, the
// sign-in status, the provider tool's installation where it is missing, notices for special
// profiles, a running sign-in with its link and its address to copy, its cancel button and, for
// Claude, the field for a pasted sign-in code (where the page could not be opened, why, and "Try
// again"), the agents on the account with its plan, renaming, removing a further
// profile, and signing in or out. It keeps nothing of the account itself: it shows the store's
// badge, identity and sign-in flow again whenever one of them changes.

#include "accounts/AccountStatus.h"
#include "model/EngineTypes.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/BrowserLinks.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace lnh {

class AccountLoginFlow;
class OfficeFieldSurface;
class OfficePrimaryButton;
class OfficeQuietButton;
class ProviderInstallControl;
class SpacedLabel;
class SubscriptionRenameButton;
struct AccountIdentity;

namespace accounts {

// The line under the account's name: the signed-in email, else what kind of profile it is.
QString profileLine(const EngineInfo& provider, const std::optional<AccountIdentity>& identity);
// The status text beside a badge; none recorded yet is "Not checked yet".
QString badgeText(const std::optional<AccountStatus::LoginBadge>& badge);
// The agents of the whole document on the account that are not archived, as "1 Agent" or
// "<n> Agents", with the plan after a " · " when the identity names one.
QString agentCountLine(const OfficeStore& store, const QString& accountID, const std::optional<AccountIdentity>& identity);
// Why "Remove" waits while any sign-in runs: the store removes no account until it has ended.
QString removalWaitsForSignIn();
// Why the controls that start or change a sign-in wait while another one runs.
QString waitsForSignIn();
// Why an account's sign-in controls wait while tasks use the account.
QString waitsForAccountTasks();

} // namespace accounts

// Tells whenever any sign-in of the store starts, advances or ends, so that views which allow one
// sign-in at a time follow every account's flow, not only their own.
class LoginFlowFollower : public QObject {
    Q_OBJECT

public:
    explicit LoginFlowFollower(OfficeStore& store, QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    void follow();

    QPointer<OfficeStore> store_;
    QList<QPointer<AccountLoginFlow>> followed_;
};

class AccountCard : public QWidget {
    Q_OBJECT

public:
    enum class SignButton { none, signIn, signOut };

    // `logout` is what "Sign out" asks for; `setup` is the company setup's form, which never
    // offers "Sign out".
    AccountCard(const EngineInfo& provider, OfficeStore& store, std::function<void()> logout, bool setup,
                QWidget* parent = nullptr);

    const EngineInfo& provider() const { return provider_; }
    // The list that holds the card passes the account again after every store change (a new name).
    void setProvider(const EngineInfo& provider);
    bool setup() const { return setup_; }

    // Which sign button the card offers now.
    SignButton signButton() const;
    // The Claude sign-in code as typed.
    QString code() const;

    QLabel* nameLabel() const { return name_; }
    QLabel* profileLabel() const { return profile_; }
    QLabel* statusLabel() const { return status_; }
    QProgressBar* statusProgress() const { return statusProgress_; }
    // The installer of the provider's tool; none while it is not offered.
    ProviderInstallControl* installControl() const { return install_; }
    SpacedLabel* restoredNotice() const { return restored_; }
    SpacedLabel* codexNotice() const { return codexNotice_; }
    QWidget* accessBox() const { return accessBox_; }
    QLabel* accessText() const { return accessText_; }
    QLabel* accessLink() const { return accessLink_; }
    QWidget* flowBox() const { return flowBox_; }
    QLabel* flowMessage() const { return flowMessage_; }
    // The flow's state symbol; none shows while the flow runs.
    QString flowSymbol() const { return flowSymbol_; }
    QLabel* flowLink() const { return flowLink_; }
    // The sign-in page's address, shown while the sign-in waits, the line above it (why the page
    // did not open, where that is so) and the button that copies it; "Try again" stands only while
    // the page did not open.
    QLabel* addressNote() const;
    QLineEdit* addressField() const;
    OfficeQuietButton* copyAddressButton() const;
    OfficeQuietButton* retryButton() const { return retry_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    QWidget* codeRow() const { return codeRow_; }
    QLineEdit* codeField() const { return codeField_; }
    OfficeQuietButton* submitButton() const { return submit_; }
    QLabel* countLabel() const { return count_; }
    SubscriptionRenameButton* renameButton() const { return rename_; }
    OfficeQuietButton* removeButton() const { return remove_; }
    OfficePrimaryButton* signInButton() const { return signIn_; }
    OfficeQuietButton* signOutButton() const { return signOut_; }
    QLabel* busyNote() const { return busy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The build steps of the constructor, in the order the card shows their parts.
    void buildHeader(QVBoxLayout* column);
    void buildInstallSlot(QVBoxLayout* column);
    void buildNotices(QVBoxLayout* column);
    void buildAccessBox(QVBoxLayout* column);
    void buildFlowBox(QVBoxLayout* column);
    void buildCodeRow(QVBoxLayout* flowColumn);
    void buildActionRow(QVBoxLayout* column, OfficeStore& store);
    void buildBusyNote(QVBoxLayout* column);
    void connectControls(OfficeStore& store);

    void refresh();
    void submitCode();
    void refreshSubmit();
    void cancelSignIn();
    QString family() const { return provider_.family(); }
    bool restored() const;
    std::optional<AccountStatus::LoginBadge> badge() const;
    AccountLoginFlow* flow() const;
    SignInPageAddress::Reach reach() const;

    EngineInfo provider_;
    QPointer<OfficeStore> store_;
    std::function<void()> logout_;
    bool setup_;

    QLabel* symbol_;
    QLabel* name_;
    QLabel* profile_;
    QWidget* statusDot_;
    QProgressBar* statusProgress_;
    QLabel* status_;
    ProviderInstallControl* install_ = nullptr;
    QWidget* installSlot_;
    SpacedLabel* restored_;
    SpacedLabel* codexNotice_;
    QWidget* accessBox_;
    QLabel* accessSymbol_;
    QLabel* accessText_;
    QLabel* accessLink_;
    QWidget* flowBox_;
    QProgressBar* flowProgress_;
    QLabel* flowIcon_;
    QString flowSymbol_;
    QLabel* flowMessage_;
    QWidget* flowActions_;
    QLabel* flowLink_;
    OfficeQuietButton* retry_;
    SignInPageAddress* address_;
    OfficeQuietButton* cancel_;
    QWidget* codeRow_;
    QLineEdit* codeField_;
    OfficeFieldSurface* codeSurface_;
    OfficeQuietButton* submit_;
    QLabel* count_;
    SubscriptionRenameButton* rename_;
    OfficeQuietButton* remove_;
    OfficePrimaryButton* signIn_;
    OfficeQuietButton* signOut_;
    QLabel* busy_;
};

} // namespace lnh
