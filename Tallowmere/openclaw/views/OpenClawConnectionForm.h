#pragma once

// The form in which the owner sets up or changes an OpenClaw office's gateway connection: the
// gateway's address, the agent, an optional lead name and SSH profile for the live floor, and an
// optional token or gateway password. "Save & check connection" hands the entries to the store,
// which checks and saves them, and then has the gateway checked. The token is never read back
// from the keychain into the form: it starts empty and is emptied by every successful save.

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace lnh {

class OfficeStore;
class OfficePrimaryButton;
class OfficeQuietButton;
class SpacedLabel;

class OpenClawConnectionForm : public QWidget {
    Q_OBJECT

public:
    // The address the form starts from for an office without a connection, and the agent.
    static inline const QString defaultGateway = QStringLiteral("http://127.0.0.1:18789");
    static inline const QString defaultAgent = QStringLiteral("main");

    OpenClawConnectionForm(OfficeStore& store, const QUuid& officeID, QWidget* parent = nullptr);

    // Fills the fields from the office's saved connection, empties the token and clears the issue;
    // the page runs it when it comes into view and when its office changes.
    void loadConnectionDraft();

    // Saves the entries and, once saved, checks the gateway.
    void saveAndCheck();

    bool checking() const { return checking_; }
    // The sentence the last save or keychain access ended with; empty for none.
    QString issue() const { return issue_; }

Q_SIGNALS:
    // "Open office": the page leaves the form for its office section.
    void openOfficeRequested();
    // The save's check (or the keychain's) has finished.
    void checkingChanged(bool checking);

private:
    // A reply or delegated job is being received, or a remote result awaits its check.
    bool blocked() const;
    bool connected() const;
    bool hasCredential() const;
    void setChecking(bool checking);
    void setIssue(const QString& issue);
    void authorizeKeychain();
    // Follows the saved connection and the store's status and busy state.
    void refresh();

    OfficeStore& store_;
    QUuid officeID_;
    bool checking_ = false;
    QString issue_;

    QLineEdit* gateway_ = nullptr;
    QLineEdit* agent_ = nullptr;
    QLineEdit* leadName_ = nullptr;
    QLineEdit* sshProfile_ = nullptr;
    QCheckBox* useToken_ = nullptr;
    QWidget* credentials_ = nullptr;
    QLineEdit* token_ = nullptr;
    QLabel* issueLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    OfficePrimaryButton* save_ = nullptr;
    OfficeQuietButton* authorize_ = nullptr;
    OfficeQuietButton* openOffice_ = nullptr;
};

} // namespace lnh
