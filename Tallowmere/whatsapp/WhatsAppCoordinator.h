#pragma once

// The one owner of the WhatsApp channels of all offices: the saved channel state
// (`WhatsApp/state.json` beside `office.json`), the last link status of each setup, the review and
// login QR on screen, the busy flag of the owner's operations, this installation's client
// identity and the last problem to show. Views render from it and follow its change signals.
//
// Every change of the saved state goes through one write path that writes the file whole before
// the state in memory changes. When the saved state cannot be read, or a write that starting up
// needs fails, the channel stays unavailable until the next start: nothing more is written.

#include "base/Cancellation.h"
#include "base/FunctionRef.h"
#include "whatsapp/WhatsAppChannel.h"
#include "whatsapp/WhatsAppContracts.h"
#include "whatsapp/WhatsAppRecords.h"

#include <QMap>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace lnh {

class WhatsAppCoordinator final : public QObject, public WhatsAppChannel {
    Q_OBJECT

public:
    // Loads `file` (missing is a new installation). The office side is held weakly: once it has
    // gone, the channel delivers nothing. Never fails; problems show in issue() and readable().
    WhatsAppCoordinator(QString file, std::unique_ptr<WhatsAppRelayTransport> transport,
                        std::weak_ptr<WhatsAppOfficeJobs> jobs, QObject* parent = nullptr);
    ~WhatsAppCoordinator() override;

    // The channel state as last written to the file.
    const WhatsAppLocalState& state() const { return state_; }
    // The last link status the transport reported, by relay id.
    const QMap<QString, WhatsAppRelayStatus>& statuses() const { return statuses_; }
    const std::optional<WhatsAppSetupReview>& review() const { return review_; }
    const std::optional<WhatsAppLoginQR>& qr() const { return qr_; }
    bool busy() const { return busy_; }
    // Settled at creation; it does not change while the coordinator lives.
    const QUuid& clientID() const { return clientID_; }
    const std::optional<QString>& issue() const { return issue_; }
    const QString& file() const { return file_; }
    // False once the saved state could not be read or a start-up write failed; every write is
    // then refused.
    bool readable() const { return readable_; }
    // True while a channel pass runs.
    bool draining() const { return draining_; }

    // The setup sheet leaves a review ("Back") or a QR code behind with these.
    void setReview(std::optional<WhatsAppSetupReview> review);
    void setQR(std::optional<WhatsAppLoginQR> qr);

    // Stops every client session of every setup; nothing is saved. On sleep and on quit.
    void suspend() override;
    // Pauses or resumes one setup. Resuming refuses a remote-host setup and a setup with a blocked
    // oversized message; the next pass brings a resumed setup back. Failures show in issue().
    void setDeliveryEnabled(const QString& relayID, bool enabled);
    // The saved connection of an office.
    std::optional<WhatsAppRelayConnection> connection(const QUuid& officeID) const;

    // ---- Setup, linking and verification (WhatsAppSetupOperations.cpp) --------------------------
    // The owner's operations: each returns at once while busy, reports failures in issue() and
    // never throws.
    QCoro::Task<void> prepareReview(WhatsAppSetupDraft draft);
    QCoro::Task<void> installReviewedSetup();
    QCoro::Task<void> beginLogin(WhatsAppRelayConnection connection);
    QCoro::Task<void> checkLogin(WhatsAppRelayConnection connection);
    QCoro::Task<void> checkConnection(WhatsAppRelayConnection connection);

    // ---- Connection controls (WhatsAppSetupOperations.cpp) ---------------------------------------
    QCoro::Task<void> reconnect(WhatsAppRelayConnection connection);
    QCoro::Task<void> unlink(WhatsAppRelayConnection connection);
    QCoro::Task<void> dismissBlockedMessage(WhatsAppRelayConnection connection);

    // ---- The channel pass (WhatsAppChannelTick.cpp) ----------------------------------------------
    // One pass over every setup; returns at once while another pass runs. Never throws. Once
    // `cancel` fires the pass ends at its next check, as the runtime's messaging step must when
    // the computer goes to sleep.
    QCoro::Task<void> tick(CancellationToken cancel = {});
    // The reply text stored for a finished job.
    static QString boundedReply(const QString& text);

Q_SIGNALS:
    void stateChanged();
    void statusesChanged();
    void reviewChanged();
    void qrChanged();
    void busyChanged();
    void issueChanged();

private:
    friend class WhatsAppCoordinatorProbe;
    // One setup's share of the channel pass.
    struct SetupPass;

    // The gate every delivery step passes first.
    bool canDeliver(const WhatsAppRelayConnection& connection) const;
    // The channel pass hands these the message that carried the verification code. Throw.
    QCoro::Task<void> verify(WhatsAppRelayConnection connection, WhatsAppInboundMessage message);
    QCoro::Task<void> advanceVerification(WhatsAppRelayConnection connection);

    void load();
    // The only write path: applies `change` to a copy of the state, writes the copy to the file
    // (folder 0700, file 0600, replaced in one step) and only then makes it the state. Throws
    // WhatsAppSetupError; an error of `change` is rethrown and nothing is written.
    void mutate(FunctionRef<void(WhatsAppLocalState&)> change);
    // Applies `change` to the handoff whose key (relay id, ":", inbox id) is `key`; with none,
    // the state is written unchanged. Throws like mutate.
    void changeHandoff(const QString& key, FunctionRef<void(WhatsAppHandoff&)> change);
    void write(const WhatsAppLocalState& next) const;

    void setStatus(const QString& relayID, WhatsAppRelayStatus status);
    void markDisconnected(const QString& relayID);
    void markAllDisconnected();
    // For the owner's operations, which run one at a time.
    void setBusy(bool busy);
    void setIssue(std::optional<QString> issue);

    WhatsAppRelayTransport& transport() { return *transport_; }
    // The office side while it exists.
    std::shared_ptr<WhatsAppOfficeJobs> jobs() const { return jobs_.lock(); }

    WhatsAppLocalState state_;
    QMap<QString, WhatsAppRelayStatus> statuses_;
    std::optional<WhatsAppSetupReview> review_;
    std::optional<WhatsAppLoginQR> qr_;
    bool busy_ = false;
    QUuid clientID_;
    std::optional<QString> issue_;
    QString file_;
    std::unique_ptr<WhatsAppRelayTransport> transport_;
    std::weak_ptr<WhatsAppOfficeJobs> jobs_;
    bool readable_ = true;
    bool draining_ = false;
    // The cancellation of the running pass; the delivery check fails once it fires.
    CancellationToken passCancel_;
};

} // namespace lnh
