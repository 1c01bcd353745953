#pragma once

// The "Team network" card of the Team & cloud section: a handoff to a teammate by hand, whose
// requests reach the local director without review, to whom the director may hand off, the last
// outgoing handoffs and the recent team mail. Shown by the section only while a team state is
// there and this member may work.

#include "cloud/CloudRecords.h"
#include "cloud/TeamOfficeDispatch.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;

namespace lnh {

class CloudOfficeCenter;
class CloudTeamSettingsState;
class MessageComposerField;
class OfficeQuietButton;
class OfficeSelect;
class SettingCard;

class CloudTeamNetworkCard final : public QWidget {
    Q_OBJECT

public:
    // A handoff may be at most this many UTF-8 bytes.
    static constexpr qsizetype maximumMessageBytes = 40'000;
    // How many of this office's outgoing handoffs, the last stored, and of the team mail, the
    // first in the server's order, are listed.
    static constexpr qsizetype listedHandoffs = 20;
    static constexpr qsizetype listedMail = 30;

    // What sends one handoff: the centre's sendMail unless replaced.
    using MailSender = std::function<QCoro::Task<void>(QString targetID, QString prompt, QString requestID)>;

    CloudTeamNetworkCard(CloudOfficeCenter& center, CloudTeamSettingsState& state, const QUuid& localOfficeID,
                         const QString& localOfficeName, QWidget* parent = nullptr);
    ~CloudTeamNetworkCard() override;

    // ---- Derived from the centre on every read ----------------------------------------------------
    // The members who may take a handoff: owners, admins and members who are not revoked and not
    // the signed-in member, in the server's order.
    QList<CloudTeamMember> teammates() const;
    // This office's outgoing handoffs that are listed, in stored order.
    QList<TeamOfficeDispatch> outgoingHandoffs() const;
    // The team mail that is listed, in the server's order.
    QList<CloudTeamMail> listedTeamMail() const;
    bool automaticDelivery(const QString& memberID) const;
    bool outboundAllowed(const QString& memberID) const;
    bool canSendHandoff() const;

    // ---- The draft -----------------------------------------------------------------------------------
    const QString& recipient() const { return recipient_; }
    void setRecipient(const QString& memberID);
    QString message() const;
    void setMessage(const QString& message);
    // Sends the draft to the chosen teammate through the section's single-flight rule; does
    // nothing unless canSendHandoff().
    void sendHandoff();
    // For tests: sends through `sender` instead of the centre.
    void setMailSender(MailSender sender) { sender_ = std::move(sender); }

    // ---- The owner's switches and the delivery by hand ------------------------------------------------
    void setAutomaticDelivery(const QString& memberID, bool on);
    void setOutboundAllowed(const QString& memberID, bool on);
    void deliverToDirector(const CloudTeamMail& mail);

    // ---- The parts, for tests and previews ------------------------------------------------------------
    SettingCard* card() const { return card_; }
    OfficeSelect* recipientSelect() const { return recipientSelect_; }
    MessageComposerField* composer() const { return composer_; }
    OfficeQuietButton* sendButton() const { return sendButton_; }
    // The switches in teammate order.
    QList<QCheckBox*> automaticSwitches() const;
    QList<QCheckBox*> outboundSwitches() const;
    // The rows in the order shown.
    QList<QWidget*> handoffRows() const;
    QList<QWidget*> mailRows() const;

private:
    struct Lists;

    void build();
    void refresh();
    void refreshTeammates();
    void refreshSending();
    void refreshHandoffs();
    void refreshMail();
    // A change the owner made: its failure becomes the section's issue, a success clears it.
    void report(const std::optional<QString>& failure);
    std::optional<CloudTeamMember> me() const;

    CloudOfficeCenter& center_;
    CloudTeamSettingsState& state_;
    QUuid localOfficeID_;
    QString localOfficeName_;

    QString recipient_;
    QString message_;
    MailSender sender_;

    SettingCard* card_ = nullptr;
    OfficeSelect* recipientSelect_ = nullptr;
    MessageComposerField* composer_ = nullptr;
    OfficeQuietButton* sendButton_ = nullptr;
    QWidget* mailDivider_ = nullptr;
    std::unique_ptr<Lists> lists_;
};

} // namespace lnh
