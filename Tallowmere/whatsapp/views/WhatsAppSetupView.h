#pragma once

// The owner's WhatsApp setup for one office's managing director. Step 1 takes the personal number
// that alone may give the director assignments and asks for a check of the local setup; step 2
// shows what will be set up and installs it; once the office has a saved connection the sheet shows
// the linked channel page (WhatsAppLinkedPage), where the separate number is linked and verified.
//
// The view holds no channel logic: which page shows, and everything on it, follows from the
// coordinator's state, and every control starts one coordinator operation and leaves its outcome
// to that state. While a login QR code is on screen the sheet asks the coordinator every two
// seconds whether the phone has linked.

#include "base/Cancellation.h"
#include "platform/InstallLayout.h"
#include "whatsapp/WhatsAppRecords.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class SpacedLabel;
class WhatsAppCoordinator;
class WhatsAppLinkedPage;

// The coordinator operations the sheet's controls start; `of` gives the coordinator's own, a test
// hands in stand-ins that note what was asked.
struct WhatsAppSetupOperations {
    using Operation = std::function<QCoro::Task<void>(WhatsAppRelayConnection)>;

    std::function<QCoro::Task<void>(WhatsAppSetupDraft)> prepareReview;
    std::function<QCoro::Task<void>()> installReviewedSetup;
    Operation beginLogin;
    Operation checkLogin;
    Operation checkConnection;
    Operation reconnect;
    Operation unlink;
    Operation dismissBlockedMessage;
    std::function<QCoro::Task<void>()> tick;

    static WhatsAppSetupOperations of(WhatsAppCoordinator& coordinator);
};

class WhatsAppSetupView : public QWidget {
    Q_OBJECT

public:
    enum class Page { chooseSetup, review, linked };

    // `clientID` is the coordinator's at the time the sheet is made; `done` closes the sheet (without
    // one, where the view stands on a page of its own, there is no button for it).
    WhatsAppSetupView(WhatsAppCoordinator& coordinator, const QUuid& officeID, const QUuid& directorID,
                      const QString& directorName, const QUuid& clientID, std::function<void()> done,
                      QWidget* parent = nullptr);
    ~WhatsAppSetupView() override;

    void setOperations(WhatsAppSetupOperations operations);

    // The draft "Check local setup" sends: the owner's number exactly as typed.
    WhatsAppSetupDraft localDraft() const;

    Page page() const { return page_; }
    WhatsAppLinkedPage* linkedPage() const { return linked_; }
    QLineEdit* ownerNumberField() const { return ownerNumber_; }
    QAbstractButton* checkSetupButton() const;
    QAbstractButton* backButton() const;
    QAbstractButton* installButton() const;
    // "Close" or "Done"; null without a `done` action.
    QAbstractButton* footerButton() const;
    // The open unlink confirmation, if any.
    QMessageBox* unlinkConfirmation() const { return confirmation_; }

    QSize sizeHint() const override { return {660, 700}; }

    // What the card of the local setup says of the client, for the application `layout` tells of;
    // a build shows the command that installs it below.
    static QString localSetupText(const platform::InstallLayout& layout);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildChooseSetup(QWidget* parent);
    QWidget* buildReview(QWidget* parent);
    QWidget* buildFooter();

    void refresh();
    void showReview(const WhatsAppSetupReview& review);
    void back();
    void confirmUnlink();
    // Runs the operation with this office's connection as the linked page last showed it.
    void startWithConnection(const WhatsAppSetupOperations::Operation& operation);
    static void start(std::function<QCoro::Task<void>()> operation);

    // Keeps the login polling in step with the QR code on screen.
    void followLogin();
    static QCoro::Task<void> pollLogin(QPointer<WhatsAppSetupView> self, CancellationToken cancel);

    QPointer<WhatsAppCoordinator> coordinator_;
    QUuid officeID_;
    QUuid directorID_;
    QString directorName_;
    QUuid clientID_;
    std::function<void()> done_;
    WhatsAppSetupOperations operations_;

    Page page_ = Page::chooseSetup;
    std::optional<WhatsAppSetupReview> shownReview_;
    bool onScreen_ = false;
    std::optional<QString> pollKey_;
    CancellationToken pollCancel_;
    QPointer<QMessageBox> confirmation_;

    QWidget* spinner_ = nullptr;
    QWidget* issue_ = nullptr;
    SpacedLabel* issueText_ = nullptr;
    QWidget* chooseSetup_ = nullptr;
    QLineEdit* ownerNumber_ = nullptr;
    OfficePrimaryButton* checkSetup_ = nullptr;
    QWidget* review_ = nullptr;
    QWidget* facts_ = nullptr;
    QWidget* changes_ = nullptr;
    OfficeQuietButton* back_ = nullptr;
    OfficePrimaryButton* install_ = nullptr;
    WhatsAppLinkedPage* linked_ = nullptr;
    OfficeQuietButton* footerButton_ = nullptr;
};

} // namespace lnh
