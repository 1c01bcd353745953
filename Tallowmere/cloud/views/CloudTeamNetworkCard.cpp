#include "cloud/views/CloudTeamNetworkCard.h"

#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudAction.h"
#include "cloud/views/CloudTeamSettingsState.h"
#include "model/Json.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString cardTitle = u"Team network"_s;
const QString cardDetail = u"Send a handoff to a teammate’s local office. Nothing runs on their computer until they "
                           "accept it or explicitly trust you for automatic delivery."_s;
const QString trustNote = u"Trusted handoffs use this office’s existing agent permissions and working rules. Leave "
                          "this off to review each request first. This computer must be awake with LNH running."_s;
const QString outboundHeading = u"Managing director · outbound handoffs"_s;
const QString outboundNote = u"Allow your director to send scoped work to these teammates. Off by default. Their "
                             "local office must accept the handoff; results return automatically for your director "
                             "to consolidate. No files are shared automatically."_s;
const QString pausedNote = u"Paused because outbound permission was removed."_s;
const QString deliveredNote = u"Delivered to the local director. The result returns here when finished."_s;

// The text with its first letter in upper case ("pending" → "Pending").
QString initialCapital(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

QLabel* wrappedLabel(const QString& name, qreal size, const QColor& colour, QWidget* parent)
{
    QLabel* label = kit::textLabel(name, QString(), OfficeFonts::system(size), colour, parent, true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

namespace team_network {

// A selectable text of at most a few lines at the width it is given; the whole text while it is
// not shown.
class LimitedLabel final : public QLabel {
public:
    LimitedLabel(const QString& name, const QColor& colour, int lines, QWidget* parent)
        : QLabel(parent), lines_(lines)
    {
        setObjectName(name);
        setFont(OfficeFonts::system(12));
        if (colour.isValid()) {
            QPalette palette = this->palette();
            palette.setColor(QPalette::WindowText, colour);
            setPalette(palette);
        }
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    void setFullText(const QString& text)
    {
        full_ = text;
        clamp();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        clamp();
    }
    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        clamp();
    }

private:
    void clamp()
    {
        // A pixel to spare, so that the label's own wrapping never breaks a line again.
        const int width = contentsRect().width() - 1;
        const QString shown = isVisible() && width > 0 ? kit::wrappedLines(full_, font(), width, lines_, kit::LineBreaks::kept).join(u'\n') : full_;
        if (shown != text())
            setText(shown);
    }

    int lines_;
    QString full_;
};

} // namespace team_network

namespace {

void setShownText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

namespace team_network {

// A card-like row on the panel colour, rounded, its content 12 inside.
class PanelFrame : public RoundedFill {
public:
    explicit PanelFrame(QWidget* parent = nullptr) : RoundedFill(OfficeColors::panel, 10, parent)
    {
        column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(6);
    }

    QVBoxLayout* column;
};

// One outgoing handoff of this office.
class HandoffRow final : public PanelFrame {
public:
    explicit HandoffRow(QWidget* parent = nullptr) : PanelFrame(parent)
    {
        setObjectName(u"teamHandoff"_s);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        recipient = kit::textLabel(u"teamHandoffRecipient"_s, QString(), OfficeFonts::system(12, QFont::DemiBold),
                                   QColor(), this);
        top->addWidget(recipient, 1);
        state = kit::textLabel(u"teamHandoffState"_s, QString(), OfficeFonts::system(12, QFont::DemiBold),
                               OfficeColors::mint(), this);
        top->addWidget(state, 0, Qt::AlignRight | Qt::AlignTop);
        column->addLayout(top);
        prompt = new LimitedLabel(u"teamHandoffPrompt"_s, QColor(), 5, this);
        column->addWidget(prompt);
        response = wrappedLabel(u"teamHandoffResponse"_s, 12, OfficeColors::muted(), this);
        response->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(response);
        error = wrappedLabel(u"teamHandoffError"_s, 12, OfficeColors::orange(), this);
        column->addWidget(error);
        paused = wrappedLabel(u"teamHandoffPaused"_s, 12, OfficeColors::orange(), this);
        paused->setText(pausedNote);
        column->addWidget(paused);
    }

    void fill(const TeamOfficeDispatch& handoff, bool allowed)
    {
        recipient->setText(u"Director → "_s + handoff.recipientName);
        state->setText(handoff.reportJobID ? u"Reply sent to director"_s : initialCapital(handoff.state));
        prompt->setFullText(handoff.prompt);
        setShownText(response, handoff.response);
        setShownText(error, handoff.error);
        paused->setVisible(!allowed && !handoff.reportJobID);
    }

    QLabel* recipient;
    QLabel* state;
    LimitedLabel* prompt;
    QLabel* response;
    QLabel* error;
    QLabel* paused;
};

// One mail of the team, sent or received.
class MailRow final : public PanelFrame {
public:
    explicit MailRow(std::function<void(const CloudTeamMail&)> deliver, QWidget* parent = nullptr)
        : PanelFrame(parent)
    {
        setObjectName(u"teamMail"_s);
        heading = kit::textLabel(u"teamMailHeading"_s, QString(), OfficeFonts::system(12, QFont::DemiBold),
                                 OfficeColors::mint(), this);
        column->addWidget(heading);
        prompt = new LimitedLabel(u"teamMailPrompt"_s, QColor(), 8, this);
        column->addWidget(prompt);
        response = wrappedLabel(u"teamMailResponse"_s, 12, OfficeColors::muted(), this);
        response->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(response);
        QLabel* deliveredText = nullptr;
        delivered = kit::symbolLine(u"teamMailDelivered"_s, u"checkmark.circle"_s, OfficeColors::mint(), 12,
                                    deliveredText, this);
        deliveredText->setText(deliveredNote);
        column->addWidget(delivered);
        auto* actions = new QHBoxLayout;
        deliverButton = new OfficeQuietButton(u"Send to local MD"_s, true, this);
        deliverButton->setObjectName(u"teamMailDeliver"_s);
        QObject::connect(deliverButton, &QAbstractButton::clicked, this, [this, deliver = std::move(deliver)] {
            // The row may be rebuilt while the delivery reports; the mail is taken as it is now.
            const CloudTeamMail current = mail;
            deliver(current);
        });
        actions->addWidget(deliverButton);
        actions->addStretch(1);
        column->addLayout(actions);
        state = kit::textLabel(u"teamMailState"_s, QString(), OfficeFonts::system(12), OfficeColors::muted(), this);
        column->addWidget(state);
    }

    void fill(const CloudTeamMail& shown, bool toMe, bool wasDelivered)
    {
        mail = shown;
        heading->setText(toMe ? u"Incoming handoff"_s : u"Sent handoff"_s);
        prompt->setFullText(shown.prompt);
        setShownText(response, shown.response);
        const bool awaitingMe = toMe && shown.state == "pending"_L1;
        delivered->setVisible(awaitingMe && wasDelivered);
        deliverButton->setVisible(awaitingMe && !wasDelivered);
        state->setText(initialCapital(shown.state));
        state->setVisible(!awaitingMe);
    }

    CloudTeamMail mail;
    QLabel* heading;
    LimitedLabel* prompt;
    QLabel* response;
    QWidget* delivered;
    OfficeQuietButton* deliverButton;
    QLabel* state;
};

} // namespace team_network

namespace {

using team_network::HandoffRow;
using team_network::MailRow;

// The switch of one teammate; its text names them and the local office.
QCheckBox* teammateSwitch(const QString& name, QWidget* parent)
{
    auto* control = new QCheckBox(parent);
    control->setObjectName(name);
    control->setFont(OfficeFonts::system(13));
    return control;
}

} // namespace

struct CloudTeamNetworkCard::Lists {
    Lists(QVBoxLayout* automatic, QVBoxLayout* outbound, QVBoxLayout* handoffs, QVBoxLayout* mail)
        : automatic(automatic), outbound(outbound), handoffs(handoffs), mail(mail)
    {
    }

    KeyedRows<QCheckBox> automatic;
    KeyedRows<QCheckBox> outbound;
    KeyedRows<HandoffRow> handoffs;
    KeyedRows<MailRow> mail;
    QList<QCheckBox*> automaticShown;
    QList<QCheckBox*> outboundShown;
    QList<HandoffRow*> handoffsShown;
    QList<MailRow*> mailShown;
};

CloudTeamNetworkCard::CloudTeamNetworkCard(CloudOfficeCenter& center, CloudTeamSettingsState& state,
                                           const QUuid& localOfficeID, const QString& localOfficeName,
                                           QWidget* parent)
    : QWidget(parent), center_(center), state_(state), localOfficeID_(localOfficeID), localOfficeName_(localOfficeName)
{
    setObjectName(u"teamNetworkCard"_s);
    build();
    connect(&center_, &CloudOfficeCenter::snapshotChanged, this, &CloudTeamNetworkCard::refresh);
    connect(&center_, &CloudOfficeCenter::preferencesChanged, this, &CloudTeamNetworkCard::refresh);
    connect(&state_, &CloudTeamSettingsState::operationChanged, this, &CloudTeamNetworkCard::refreshSending);
    refresh();
}

CloudTeamNetworkCard::~CloudTeamNetworkCard() = default;

// ---- Derived state ------------------------------------------------------------------------------------

std::optional<CloudTeamMember> CloudTeamNetworkCard::me() const
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    if (!snapshot)
        return std::nullopt;
    return snapshot->member;
}

QList<CloudTeamMember> CloudTeamNetworkCard::teammates() const
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    if (!snapshot)
        return {};
    QList<CloudTeamMember> teammates;
    for (const CloudTeamMember& member : snapshot->members) {
        const bool works = member.role == "owner"_L1 || member.role == "admin"_L1 || member.role == "member"_L1;
        if (works && !member.isRevoked() && member.id != snapshot->member.id)
            teammates.append(member);
    }
    return teammates;
}

QList<TeamOfficeDispatch> CloudTeamNetworkCard::outgoingHandoffs() const
{
    QList<TeamOfficeDispatch> mine;
    for (const TeamOfficeDispatch& handoff : center_.preferences().outgoingTeam.value_or(QList<TeamOfficeDispatch>{})) {
        if (handoff.localOfficeID == localOfficeID_)
            mine.append(handoff);
    }
    // The list is kept in the order the handoffs were made: the last ones stored are the latest.
    return mine.mid(std::max<qsizetype>(0, mine.size() - listedHandoffs));
}

QList<CloudTeamMail> CloudTeamNetworkCard::listedTeamMail() const
{
    const std::optional<CloudTeamSnapshot> snapshot = center_.snapshot();
    if (!snapshot)
        return {};
    return snapshot->mail.mid(0, listedMail);
}

bool CloudTeamNetworkCard::automaticDelivery(const QString& memberID) const
{
    return center_.preferences().automaticSenders.value(json::uuidText(localOfficeID_)).contains(memberID);
}

bool CloudTeamNetworkCard::outboundAllowed(const QString& memberID) const
{
    const auto& allowed = center_.preferences().allowedTeamRecipients;
    return allowed && allowed->value(json::uuidText(localOfficeID_)).contains(memberID);
}

bool CloudTeamNetworkCard::canSendHandoff() const
{
    return !state_.operation() && !recipient_.isEmpty() && !message_.trimmed().isEmpty()
        && message_.toUtf8().size() <= maximumMessageBytes;
}

// ---- The draft and sending ------------------------------------------------------------------------------

void CloudTeamNetworkCard::setRecipient(const QString& memberID)
{
    recipient_ = memberID;
    recipientSelect_->setSelection(recipient_);
    refreshSending();
}

QString CloudTeamNetworkCard::message() const
{
    return message_;
}

void CloudTeamNetworkCard::setMessage(const QString& message)
{
    message_ = message;
    composer_->showText(message_);
    refreshSending();
}

void CloudTeamNetworkCard::sendHandoff()
{
    // Also the composer's Enter while the button is disabled.
    if (!canSendHandoff())
        return;
    state_.setOperation(true);
    state_.setIssue(std::nullopt);
    MailSender sender = sender_;
    if (!sender) {
        CloudOfficeCenter* center = &center_;
        sender = [center](QString targetID, QString prompt, QString requestID) {
            return center->mailbox().sendMail(std::move(targetID), std::move(prompt), std::move(requestID));
        };
    }
    const QString recipient = recipient_;
    const QString message = message_;
    CloudAction send = [sender = std::move(sender), recipient, message]() -> QCoro::Task<void> {
        const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        co_await sender(recipient, message, requestID);
    };
    // The section's state outlives a card taken away while the handoff goes out.
    CloudTeamSettingsState* state = &state_;
    runCloudAction(state, std::move(send),
                   [card = QPointer<CloudTeamNetworkCard>(this), state, message](std::optional<QString> failure) {
                       // Text typed while the handoff went out stays; the recipient stays chosen.
                       if (!failure && card && card->message_ == message)
                           card->setMessage(QString());
                       if (failure)
                           state->setIssue(failure);
                       state->setOperation(false);
                   });
}

// ---- The switches and the delivery by hand -----------------------------------------------------------

void CloudTeamNetworkCard::report(const std::optional<QString>& failure)
{
    state_.setIssue(failure);
}

void CloudTeamNetworkCard::setAutomaticDelivery(const QString& memberID, bool on)
{
    const auto changed = center_.grants().setAutomaticSender(on, localOfficeID_, memberID);
    report(changed ? std::nullopt : std::optional(changed.error().localizedDescription()));
    // A refused change shows the stored value again.
    refreshTeammates();
}

void CloudTeamNetworkCard::setOutboundAllowed(const QString& memberID, bool on)
{
    const auto changed = center_.grants().setTeamRecipientAllowed(on, localOfficeID_, memberID);
    report(changed ? std::nullopt : std::optional(changed.error().localizedDescription()));
    refreshTeammates();
    refreshHandoffs();
}

void CloudTeamNetworkCard::deliverToDirector(const CloudTeamMail& mail)
{
    whenFinished(this, center_.mailbox().deliverMail(mail, localOfficeID_),
                 [](CloudTeamNetworkCard& card, const std::expected<QString, CloudOfficeFailure>& delivered) {
                     card.report(delivered ? std::nullopt : std::optional(delivered.error().localizedDescription()));
                     card.refreshMail();
                 });
}

// ---- Building and refreshing ----------------------------------------------------------------------------

void CloudTeamNetworkCard::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new SettingCard(cardTitle, cardDetail, this);
    outer->addWidget(card_);
    QVBoxLayout* column = card_->setColumnContent(12);

    recipientSelect_ = new OfficeSelect(u"Recipient"_s);
    recipientSelect_->setObjectName(u"teamRecipient"_s);
    recipientSelect_->setPlaceholder(u"Choose an option"_s);
    recipientSelect_->setSelection(recipient_);
    connect(recipientSelect_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { setRecipient(value.toString()); });
    column->addWidget(recipientSelect_);

    composer_ = new MessageComposerField;
    composer_->setObjectName(u"teamHandoffMessage"_s);
    composer_->setPlaceholder(u"Describe the handoff"_s);
    composer_->setFontSize(13);
    composer_->setLineRange(3, 8);
    composer_->setTextColor(Qt::white);
    composer_->setPlaceholderColor(OfficeColors::muted());
    connect(composer_, &MessageComposerField::edited, this, [this](const QString& text) {
        message_ = text;
        refreshSending();
    });
    connect(composer_, &MessageComposerField::submitted, this, &CloudTeamNetworkCard::sendHandoff);
    column->addWidget(new OfficeFieldSurface(composer_));

    auto* sendRow = new QHBoxLayout;
    QLabel* hint = kit::textLabel(u"teamHandoffHint"_s, u"Enter to send · Shift + Enter for a new line"_s,
                                  OfficeFonts::system(11), OfficeColors::muted(), nullptr);
    sendRow->addWidget(hint);
    sendRow->addStretch(1);
    sendButton_ = new OfficeQuietButton(u"Send to teammate"_s);
    sendButton_->setObjectName(u"teamHandoffSend"_s);
    connect(sendButton_, &QAbstractButton::clicked, this, &CloudTeamNetworkCard::sendHandoff);
    sendRow->addWidget(sendButton_);
    column->addLayout(sendRow);

    auto* automatic = new QVBoxLayout;
    automatic->setSpacing(6);
    column->addLayout(automatic);
    auto* trust = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 2);
    trust->setObjectName(u"teamTrustNote"_s);
    trust->setText(trustNote);
    column->addWidget(trust);

    column->addWidget(new Divider);
    column->addWidget(kit::textLabel(u"teamOutboundHeading"_s, outboundHeading,
                                     OfficeFonts::system(13, QFont::DemiBold), QColor(), nullptr));
    auto* note = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 2);
    note->setObjectName(u"teamOutboundNote"_s);
    note->setText(outboundNote);
    column->addWidget(note);
    auto* outbound = new QVBoxLayout;
    outbound->setSpacing(6);
    column->addLayout(outbound);
    auto* handoffs = new QVBoxLayout;
    handoffs->setSpacing(8);
    column->addLayout(handoffs);

    mailDivider_ = new Divider;
    column->addWidget(mailDivider_);
    auto* mail = new QVBoxLayout;
    mail->setSpacing(8);
    column->addLayout(mail);

    lists_ = std::make_unique<Lists>(automatic, outbound, handoffs, mail);
}

void CloudTeamNetworkCard::refresh()
{
    refreshTeammates();
    refreshSending();
    refreshHandoffs();
    refreshMail();
}

void CloudTeamNetworkCard::refreshTeammates()
{
    const QList<CloudTeamMember> shown = teammates();

    QList<OfficeSelectOption> options{{QString(), u"Choose a teammate"_s}};
    for (const CloudTeamMember& member : shown)
        options.append({member.id, member.name});
    recipientSelect_->setOptions(options);
    recipientSelect_->setSelection(recipient_);

    lists_->automaticShown = lists_->automatic.update(
        shown,
        [this](const QString& memberID) {
            QCheckBox* control = teammateSwitch(u"teamAutomaticDelivery"_s, this);
            connect(control, &QCheckBox::toggled, this,
                    [this, memberID](bool on) { setAutomaticDelivery(memberID, on); });
            return control;
        },
        [this](QCheckBox& control, const CloudTeamMember& member) {
            const QSignalBlocker quiet(&control);
            control.setText(u"Automatically deliver "_s + member.name + u"’s requests to "_s + localOfficeName_);
            control.setAccessibleName(control.text());
            control.setChecked(automaticDelivery(member.id));
        });
    lists_->outboundShown = lists_->outbound.update(
        shown,
        [this](const QString& memberID) {
            QCheckBox* control = teammateSwitch(u"teamOutboundPermission"_s, this);
            connect(control, &QCheckBox::toggled, this,
                    [this, memberID](bool on) { setOutboundAllowed(memberID, on); });
            return control;
        },
        [this](QCheckBox& control, const CloudTeamMember& member) {
            const QSignalBlocker quiet(&control);
            control.setText(u"Allow "_s + localOfficeName_ + u" to hand off to "_s + member.name);
            control.setAccessibleName(control.text());
            control.setChecked(outboundAllowed(member.id));
        });
}

void CloudTeamNetworkCard::refreshSending()
{
    const bool sendable = canSendHandoff();
    kit::setEnabledOr(sendButton_, sendable                      ? QString()
                                   : state_.operation()          ? u"Wait until the current step with the team server is finished."_s
                                   : recipient_.isEmpty()        ? u"Choose who receives the handoff first."_s
                                   : message_.trimmed().isEmpty() ? u"Write the handoff first."_s
                                                                  : u"The handoff is too long."_s);
    composer_->setCanSend(sendable);
}

void CloudTeamNetworkCard::refreshHandoffs()
{
    lists_->handoffsShown = lists_->handoffs.update(
        outgoingHandoffs(), [this](const QString&) { return new HandoffRow(this); },
        [this](HandoffRow& row, const TeamOfficeDispatch& handoff) {
            row.fill(handoff, outboundAllowed(handoff.recipientID));
        });
}

void CloudTeamNetworkCard::refreshMail()
{
    const QString myID = me().transform([](const CloudTeamMember& member) { return member.id; }).value_or(QString());
    const QMap<QString, QString>& delivered = center_.preferences().deliveredMail;
    lists_->mailShown = lists_->mail.update(
        listedTeamMail(),
        [this](const QString&) {
            QPointer<CloudTeamNetworkCard> self = this;
            return new MailRow(
                [self](const CloudTeamMail& mail) {
                    if (self)
                        self->deliverToDirector(mail);
                },
                this);
        },
        [&](MailRow& row, const CloudTeamMail& mail) {
            row.fill(mail, !myID.isEmpty() && mail.targetID == myID, delivered.contains(mail.id));
        });
    // No rule is left at the card's foot while there is no mail under it.
    mailDivider_->setVisible(!lists_->mailShown.isEmpty());
}

// ---- Parts ------------------------------------------------------------------------------------------------

QList<QCheckBox*> CloudTeamNetworkCard::automaticSwitches() const
{
    return lists_->automaticShown;
}

QList<QCheckBox*> CloudTeamNetworkCard::outboundSwitches() const
{
    return lists_->outboundShown;
}

QList<QWidget*> CloudTeamNetworkCard::handoffRows() const
{
    return {lists_->handoffsShown.begin(), lists_->handoffsShown.end()};
}

QList<QWidget*> CloudTeamNetworkCard::mailRows() const
{
    return {lists_->mailShown.begin(), lists_->mailShown.end()};
}

} // namespace lnh
