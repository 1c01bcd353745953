#pragma once

// The "Connection" page of a Tessik office: the server address and the browser sign-in (with the
// one-time address of a sign-in page no browser took, to open by hand while it waits), the check
// of the saved session, sign-out, the signed-in account, and which local offices' managing
// directors may prepare handoffs for this office. It changes stored data only through the store's
// Tessik operations and keeps no state of its own: the page's state object holds it.

#include "model/Office.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QUuid>
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class SpacedLabel;
class TessikInlineNotice;
class TessikOfficeState;
class SignInPageAddress;

// One local office as a row that allows or stops its managing director's handoffs: a check box
// symbol, the office's name, its director (or "Local office") and a computer symbol. The whole
// row is the button.
class TessikLocalOfficeGrant : public QAbstractButton {
    Q_OBJECT

public:
    explicit TessikLocalOfficeGrant(QWidget* parent = nullptr);

    // `director` is the name of the office's managing director, or empty when it has none.
    void setGrant(const Office& office, const QString& director, bool allowed);
    const QUuid& officeID() const { return officeID_; }
    bool allowed() const { return allowed_; }
    QString detail() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUuid officeID_;
    bool allowed_ = false;
    QLabel* check_;
    QLabel* name_;
    QLabel* detail_;
};

class TessikConnectionPage : public QWidget {
    Q_OBJECT

public:
    explicit TessikConnectionPage(TessikOfficeState& state, QWidget* parent = nullptr);

    // Starts the sign-in with the typed address when it may start; returns at once.
    void signIn();
    // Ends the sign-in that waits for the browser: the browser tab is the owner's, and without
    // this a closed tab would keep the office connecting until the sign-in expires.
    void cancelSignIn();
    // Checks the saved session, asking the owner for access to the keychain only when
    // `allowInteraction`; returns at once.
    void check(bool allowInteraction);
    void signOut();
    // Allows or stops the handoffs of one local office, from what the row showed when pressed.
    void toggle(const QUuid& localOfficeID, bool allowed);

    // The grant rows in the order of the local offices.
    QList<TessikLocalOfficeGrant*> grants() const;

private:
    // Shows what a change of the connection came to, once its write has ended.
    void reportWhenWritten(QCoro::Task<Expected<void>> writing);
    void refresh();
    void refreshIdentity();
    void refreshGrants();
    QWidget* buildIdentityCard(QWidget* parent);
    QWidget* buildFootnote(QWidget* parent);

    TessikOfficeState& state_;
    QLineEdit* endpoint_ = nullptr;
    OfficePrimaryButton* signIn_ = nullptr;
    OfficeQuietButton* check_ = nullptr;
    OfficeQuietButton* cancelSignIn_ = nullptr;
    // Why the sign-in page did not open and its one-time address, while the sign-in waits.
    SignInPageAddress* signInPage_ = nullptr;
    // Set when this page started a sign-in, until the office is no longer busy.
    bool signingIn_ = false;
    QWidget* identity_ = nullptr;
    QLabel* identitySymbol_ = nullptr;
    QLabel* identityState_ = nullptr;
    QLabel* accountName_ = nullptr;
    QLabel* organization_ = nullptr;
    QLabel* principal_ = nullptr;
    OfficeQuietButton* signOut_ = nullptr;
    QWidget* problem_ = nullptr;
    TessikInlineNotice* problemNotice_ = nullptr;
    OfficeQuietButton* authorize_ = nullptr;
    QLabel* noLocalOffice_ = nullptr;
    QVBoxLayout* grantRows_ = nullptr;
    QList<QPointer<TessikLocalOfficeGrant>> grants_;
};

} // namespace lnh
