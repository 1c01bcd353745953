#pragma once

// The page the WhatsApp setup sheet shows once an office has a saved connection: linking the
// separate number by QR code (step 3), the verification message from the owner's number (step 4),
// and then the running channel with its counts, the switch that pauses delivery, notices of
// uncertain replies and of a blocked message, and the buttons that check, reconnect and unlink. A
// saved setup of the old remote-host kind shows only a notice that offers its removal.
//
// The page holds no channel logic and no state but what it was last shown: each control reports
// what the owner asked for, and the sheet starts the coordinator's operation with the connection
// as the page last showed it.

#include "whatsapp/WhatsAppRecords.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class SpacedLabel;

class WhatsAppLinkedPage : public QWidget {
    Q_OBJECT

public:
    // What the step area holds.
    enum class Step { legacy, scan, link, verify, summary };

    struct Shown {
        WhatsAppRelayConnection connection;
        std::optional<WhatsAppRelayStatus> status;
        // The channel is up and verified: the state label shows "Ready".
        bool live = false;
        std::optional<WhatsAppLoginQR> qr;
        bool busy = false;
        std::optional<WhatsAppBlockedMessage> blocked;
        QString directorName;
    };

    explicit WhatsAppLinkedPage(QWidget* parent = nullptr);

    void present(const Shown& shown);
    // The connection as last shown; the controls' operations work on it.
    const WhatsAppRelayConnection& connection() const { return shown_.connection; }

    // Which step a connection is at; a QR code counts only when `qrShows` (its bytes make a picture).
    static Step stepFor(const WhatsAppRelayConnection& connection, const std::optional<WhatsAppRelayStatus>& status,
                        bool qrShows);
    // True only for an enabled, verified connection whose last status reports it ready, linked,
    // connected and within its checked scope.
    static bool isLive(const WhatsAppRelayConnection& connection, const std::optional<WhatsAppRelayStatus>& status);
    // The state label's title.
    static QString stateTitle(const WhatsAppRelayConnection& connection,
                              const std::optional<WhatsAppRelayStatus>& status, bool live);

    Step step() const { return step_; }
    QLabel* stateLabel() const { return stateText_; }
    QLabel* stateSymbol() const { return stateSymbol_; }
    QCheckBox* deliverySwitch() const { return delivery_; }

Q_SIGNALS:
    // "Show login QR" and "Refresh QR".
    void loginRequested();
    void verificationCheckRequested();
    void deliveryChangeRequested(bool enabled);
    void discardRequested();
    void reconnectRequested();
    void connectionCheckRequested();
    // "Unlink number and reset setup" and "Remove old setup".
    void unlinkRequested();

private:
    QWidget* buildHeader();
    QWidget* buildLegacy();
    QWidget* buildScan();
    QWidget* buildLink();
    QWidget* buildVerify();
    QWidget* buildSummary();
    QWidget* buildChecks();

    Shown shown_;
    Step step_ = Step::link;

    QLabel* ownerLine_ = nullptr;
    QLabel* stateSymbol_ = nullptr;
    QLabel* stateText_ = nullptr;

    QWidget* legacy_ = nullptr;
    QWidget* scan_ = nullptr;
    QLabel* qrImage_ = nullptr;
    OfficeQuietButton* refreshQR_ = nullptr;
    QWidget* link_ = nullptr;
    OfficePrimaryButton* showQR_ = nullptr;
    QWidget* verify_ = nullptr;
    SpacedLabel* instruction_ = nullptr;
    QLabel* code_ = nullptr;
    OfficePrimaryButton* checkVerification_ = nullptr;
    QWidget* summary_ = nullptr;
    SpacedLabel* summaryText_ = nullptr;
    QLabel* waiting_ = nullptr;
    QLabel* accepted_ = nullptr;
    QLabel* outbox_ = nullptr;

    QCheckBox* delivery_ = nullptr;
    QWidget* statusIssue_ = nullptr;
    SpacedLabel* statusIssueText_ = nullptr;
    QWidget* uncertain_ = nullptr;
    QWidget* blocked_ = nullptr;
    SpacedLabel* blockedReason_ = nullptr;
    OfficeQuietButton* discard_ = nullptr;
    QLabel* checkedAt_ = nullptr;
    OfficeQuietButton* reconnect_ = nullptr;
    OfficeQuietButton* checkConnection_ = nullptr;
    OfficeQuietButton* unlink_ = nullptr;
};

} // namespace lnh
