#include "tessik/views/TessikConversationCard.h"

#include "tessik/views/TessikSetupSection.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/panels/MarkdownText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

bool isFinalStatus(const QString& status)
{
    return status == u"done" || status == u"failed" || status == u"refused" || status == u"stopped"
        || status == u"dismissed";
}

void showSymbol(QLabel* label, const QString& symbol, const QColor& colour, qreal points)
{
    label->setPixmap(OfficeIcons::pixmap(symbol, colour, points, label->devicePixelRatioF()));
    // Tests and assistive tools read which symbol is shown.
    label->setAccessibleName(symbol);
}

// A rounded shape filled with `fill` and edged with a one-pixel `border` that lies inside it.
void paintRounded(QWidget* widget, qreal radius, const QColor& fill, const QColor& border)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(shape, fill);
    QPainterPath edge;
    edge.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(QPen(border, 1));
    painter.drawPath(edge);
}

// Selectable text written by the owner, an agent or Tessik, shown as it stands with room between
// its wrapped lines.
InlineMarkdownText* selectableText(const QString& name, qreal size, const QColor& colour, QWidget* parent)
{
    auto* text = new InlineMarkdownText(parent);
    text->setObjectName(name);
    text->setFont(OfficeFonts::system(size));
    if (colour.isValid())
        text->setTextColour(colour);
    return text;
}

void setSelectableText(InlineMarkdownText* view, const QString& text)
{
    if (view->toPlainText() == text)
        return;
    view->setSpans({JobMarkdownSpan{.text = text}}, 4);
}

// A command as Tessik sent it: never wrapped, a long line scrolls sideways.
class CommandText : public MarkdownBrowser {
public:
    explicit CommandText(QWidget* parent) : MarkdownBrowser(parent)
    {
        setObjectName(u"tessikApprovalCommand"_s);
        setLineWrapMode(QTextEdit::NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFont(panels::monospacedFont(11));
        document()->setDocumentMargin(11);
    }

    void setCommand(const QString& command)
    {
        if (command == toPlainText())
            return;
        setPlainText(command);
        updateGeometry();
    }

    int heightForWidth(int width) const override
    {
        const int text = int(std::ceil(document()->size().height()));
        return text + (idealWidth() > width ? horizontalScrollBar()->sizeHint().height() : 0);
    }

protected:
    int idealWidth() const override { return int(std::ceil(document()->idealWidth())); }
};

// The surface of the command: the darkest colour, rounded.
class CommandSurface : public QWidget {
public:
    explicit CommandSurface(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        text = new CommandText(this);
        layout->addWidget(text);
    }

    CommandText* text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, OfficeColors::desk());
    }
};

QHBoxLayout* buttonRow(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// The header as one plain button over its whole rectangle: its children only show the label.
class TessikConversationCard::Header : public QAbstractButton {
public:
    explicit Header(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(u"tessikCardHeader"_s);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    // Called once the label's children are in place.
    void finishLabel()
    {
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// One pending decision of the task's run: what Tessik asks, why, the command it concerns, and the
// owner's answer, or the way to the web interface for requests only that can answer.
class TessikConversationCard::ApprovalCard : public QWidget {
public:
    explicit ApprovalCard(TessikConversationCard* card) : QWidget(card), card_(card)
    {
        setObjectName(u"tessikApprovalCard"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);

        auto* label = new QWidget(this);
        auto* labelRow = buttonRow(6);
        label->setLayout(labelRow);
        labelRow->addWidget(kit::symbolLabel(u"hand.raised"_s, OfficeColors::mint(), 12, label), 0, Qt::AlignVCenter);
        labelRow->addWidget(kit::textLabel(u"tessikApprovalTitle"_s, u"Tessik needs your decision"_s,
                                           OfficeFonts::system(12, QFont::DemiBold), OfficeColors::mint(), label));
        labelRow->addStretch(1);
        column->addWidget(label);

        summary_ = selectableText(u"tessikApprovalSummary"_s, 13, QColor(), this);
        column->addWidget(summary_);
        reason_ = selectableText(u"tessikApprovalReason"_s, 11, OfficeColors::muted(), this);
        column->addWidget(reason_);
        command_ = new CommandSurface(this);
        column->addWidget(command_);

        decision_ = new QWidget(this);
        decision_->setObjectName(u"tessikDecision"_s);
        auto* decisionRow = buttonRow(9);
        decision_->setLayout(decisionRow);
        approve_ = new OfficePrimaryButton(QString(), decision_);
        approve_->setObjectName(u"tessikApprove"_s);
        decline_ = new OfficeQuietButton(QString(), false, decision_);
        decline_->setObjectName(u"tessikDecline"_s);
        decisionRow->addWidget(approve_, 0, Qt::AlignVCenter);
        decisionRow->addWidget(decline_, 0, Qt::AlignVCenter);
        decisionRow->addStretch(1);
        column->addWidget(decision_);
        connect(approve_, &QAbstractButton::clicked, this, [this] { answer(true); });
        connect(decline_, &QAbstractButton::clicked, this, [this] { answer(false); });

        web_ = new QWidget(this);
        web_->setObjectName(u"tessikWebOnly"_s);
        auto* webColumn = new QVBoxLayout(web_);
        webColumn->setContentsMargins(0, 0, 0, 0);
        webColumn->setSpacing(12);
        notice_ = new TessikInlineNotice(u"This Tessik request requires its web interface."_s,
                                         u"arrow.up.right.square"_s, OfficeColors::muted(), web_);
        notice_->setObjectName(u"tessikWebOnlyNotice"_s);
        webColumn->addWidget(notice_);
        auto* openRow = buttonRow(0);
        open_ = new OfficePrimaryButton(u"Open Tessik"_s, web_);
        open_->setObjectName(u"tessikApprovalOpen"_s);
        openRow->addWidget(open_);
        openRow->addStretch(1);
        webColumn->addLayout(openRow);
        column->addWidget(web_);
        connect(open_, &QAbstractButton::clicked, card_, [card = card_] { Q_EMIT card->openTessikRequested(); });
    }

    void fill(const TessikApproval& approval, bool busy, bool canAct)
    {
        approval_ = approval;
        setSelectableText(summary_, approval.summary);
        setSelectableText(reason_, approval.reason);
        reason_->setVisible(!approval.reason.isEmpty());
        command_->text->setCommand(approval.command);
        command_->setVisible(!approval.command.isEmpty());

        // A message the server's screening held is let through once or kept blocked; a plain
        // approval is approved or declined; anything else only the web interface can answer.
        const bool heldMessage = approval.kind == u"input" && approval.command == u"security-screen";
        const bool decides = heldMessage || approval.kind == u"approval";
        decision_->setVisible(decides);
        web_->setVisible(!decides);
        approve_->setText(heldMessage ? u"Allow held message once"_s : u"Approve"_s);
        decline_->setText(heldMessage ? u"Keep blocked"_s : u"Decline"_s);
        // The office's pause leaves the run's decisions open to the owner.
        const QString held = busy ? u"Wait until the current step with Tessik is finished."_s : !canAct ? u"This task belongs to another Tessik account than the one signed in."_s : QString();
        kit::setEnabledOr(approve_, held);
        kit::setEnabledOr(decline_, held);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintRounded(this, 10, OfficeColors::withAlpha(OfficeColors::mint(), 0.035),
                     OfficeColors::withAlpha(OfficeColors::mint(), 0.2));
    }

private:
    void answer(bool approved)
    {
        // Copied: the answer may lead to this card's removal.
        const QString requestID = approval_.requestID;
        Q_EMIT card_->approveRequested(requestID, approved);
    }

    TessikConversationCard* card_;
    TessikApproval approval_;
    InlineMarkdownText* summary_;
    InlineMarkdownText* reason_;
    CommandSurface* command_;
    QWidget* decision_;
    OfficePrimaryButton* approve_;
    OfficeQuietButton* decline_;
    QWidget* web_;
    TessikInlineNotice* notice_;
    OfficePrimaryButton* open_;
};

TessikConversationCard::TessikConversationCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"tessikConversationCard"_s);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);

    // Header: status, creation time, the prompt in short and the chevron.
    header_ = new Header(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(18, 18, 18, 18);
    headerRow->setSpacing(11);
    statusSymbol_ = kit::symbolLabel(u"tessikCardStatusSymbol"_s, header_);
    statusSymbol_->setFixedSize(15, 15);
    statusSymbol_->setContentsMargins(0, 0, 0, 0);
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, 1, 0, 0);
    symbolColumn->addWidget(statusSymbol_);
    symbolColumn->addStretch(1);
    headerRow->addLayout(symbolColumn);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    auto* statusRow = buttonRow(9);
    statusTitle_ = kit::textLabel(u"tessikCardStatus"_s, OfficeFonts::system(11, QFont::DemiBold), QColor(), header_);
    created_ = kit::textLabel(u"tessikCardCreated"_s, OfficeFonts::system(10), OfficeColors::muted(), header_);
    statusRow->addWidget(statusTitle_, 0, Qt::AlignVCenter);
    statusRow->addWidget(created_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    titles->addLayout(statusRow);
    headline_ = new SpacedLabel(OfficeFonts::system(13, QFont::Medium), Qt::white, 0, header_);
    headline_->setObjectName(u"tessikCardHeadline"_s);
    titles->addWidget(headline_);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(4);
    chevron_ = kit::symbolLabel(u"tessikCardChevron"_s, header_);
    chevron_->setFixedSize(10, 10);
    headerRow->addWidget(chevron_, 0, Qt::AlignTop);
    header_->finishLabel();
    card->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { Q_EMIT expandedToggled(!inputs_.expanded); });

    // Details, only while open.
    details_ = new QWidget(this);
    details_->setObjectName(u"tessikCardDetails"_s);
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(18, 0, 18, 20);
    column->setSpacing(17);
    heading_ = kit::textLabel(u"tessikCardHeading"_s, OfficeFonts::system(10, QFont::DemiBold),
                              OfficeColors::muted(), details_);
    column->addWidget(heading_);
    request_ = selectableText(u"tessikCardRequest"_s, 12.5, QColor(), details_);
    column->addWidget(request_);

    review_ = new QWidget(details_);
    review_->setObjectName(u"tessikReview"_s);
    auto* reviewColumn = new QVBoxLayout(review_);
    reviewColumn->setContentsMargins(0, 0, 0, 0);
    reviewColumn->setSpacing(17);
    auto* reviewNotice = new TessikInlineNotice(
        u"This request has not been sent. Sending authorizes Tessik to act with your account’s permissions."_s,
        u"paperplane"_s, OfficeColors::muted(), review_);
    reviewNotice->setObjectName(u"tessikReviewNotice"_s);
    reviewColumn->addWidget(reviewNotice);
    auto* reviewRow = buttonRow(9);
    send_ = new OfficePrimaryButton(u"Send to Tessik"_s, review_);
    send_->setObjectName(u"tessikSend"_s);
    send_->setSymbol(u"paperplane"_s);
    dismiss_ = new OfficeQuietButton(u"Dismiss"_s, false, review_);
    dismiss_->setObjectName(u"tessikDismiss"_s);
    reviewRow->addWidget(send_, 0, Qt::AlignVCenter);
    reviewRow->addWidget(dismiss_, 0, Qt::AlignVCenter);
    reviewRow->addStretch(1);
    reviewColumn->addLayout(reviewRow);
    column->addWidget(review_);
    connect(send_, &QAbstractButton::clicked, this, &TessikConversationCard::sendRequested);
    connect(dismiss_, &QAbstractButton::clicked, this, &TessikConversationCard::dismissRequested);

    response_ = new QWidget(details_);
    response_->setObjectName(u"tessikResponse"_s);
    auto* responseColumn = new QVBoxLayout(response_);
    responseColumn->setContentsMargins(0, 0, 0, 0);
    responseColumn->setSpacing(17);
    responseColumn->addWidget(new Divider(response_));
    responseColumn->addWidget(kit::textLabel(u"tessikResponseHeading"_s, u"Tessik response"_s,
                                             OfficeFonts::system(10, QFont::DemiBold), OfficeColors::muted(),
                                             response_));
    markdown_ = new JobMarkdownView(response_);
    // Files a Tessik answer names live on the server, not on this computer: the owner is taken to
    // Tessik instead of a local preview.
    markdown_->setPreview([this](const ResultAttachment&) { Q_EMIT openTessikRequested(); });
    responseColumn->addWidget(markdown_);
    column->addWidget(response_);

    failure_ = new TessikInlineNotice(QString(), u"exclamationmark.circle"_s, OfficeColors::orange(), details_);
    failure_->setObjectName(u"tessikFailure"_s);
    column->addWidget(failure_);

    approvals_ = new QVBoxLayout;
    approvals_->setContentsMargins(0, 0, 0, 0);
    approvals_->setSpacing(17);
    column->addLayout(approvals_);
    approvalRows_ = std::make_unique<KeyedWidgets>(approvals_);

    actions_ = new QWidget(details_);
    actions_->setObjectName(u"tessikActions"_s);
    auto* actionRow = buttonRow(10);
    actions_->setLayout(actionRow);
    checkDelivery_ = new OfficeQuietButton(u"Check original delivery"_s, true, actions_);
    checkDelivery_->setObjectName(u"tessikCheckDelivery"_s);
    open_ = new OfficeQuietButton(u"Open Tessik"_s, true, actions_);
    open_->setObjectName(u"tessikOpen"_s);
    stop_ = new OfficeQuietButton(u"Stop task"_s, true, actions_);
    stop_->setObjectName(u"tessikStop"_s);
    for (QWidget* button : {static_cast<QWidget*>(checkDelivery_), static_cast<QWidget*>(open_),
                            static_cast<QWidget*>(stop_)})
        actionRow->addWidget(button, 0, Qt::AlignVCenter);
    actionRow->addStretch(1);
    column->addWidget(actions_);
    connect(checkDelivery_, &QAbstractButton::clicked, this, &TessikConversationCard::sendRequested);
    connect(open_, &QAbstractButton::clicked, this, &TessikConversationCard::openTessikRequested);
    connect(stop_, &QAbstractButton::clicked, this, &TessikConversationCard::stopRequested);

    card->addWidget(details_);
    refresh();
}

TessikConversationCard::~TessikConversationCard() = default;

void TessikConversationCard::setInputs(const Inputs& inputs)
{
    inputs_ = inputs;
    refresh();
}

bool TessikConversationCard::needsAttention() const
{
    return inputs_.task.status == u"awaitingReview" || inputs_.task.status == u"approval"
        || !inputs_.task.error.isEmpty();
}

TessikConversationCard::Status TessikConversationCard::statusOf(const QString& taskStatus)
{
    if (taskStatus == u"awaitingReview")
        return {u"Ready for your review"_s, u"person.crop.circle.badge.checkmark"_s, OfficeColors::mint()};
    if (taskStatus == u"running" || taskStatus == u"sending")
        return {u"Working in Tessik"_s, u"circle.dotted"_s, OfficeColors::mint()};
    if (taskStatus == u"approval")
        return {u"Your response needed"_s, u"hand.raised"_s, OfficeColors::mint()};
    if (taskStatus == u"done")
        return {u"Completed"_s, u"checkmark.circle"_s, OfficeColors::green()};
    if (taskStatus == u"failed" || taskStatus == u"refused")
        return {u"Needs attention"_s, u"exclamationmark.circle"_s, OfficeColors::orange()};
    if (taskStatus == u"stopped")
        return {u"Stopped"_s, u"stop.circle"_s, OfficeColors::muted()};
    if (taskStatus == u"dismissed")
        return {u"Dismissed"_s, u"minus.circle"_s, OfficeColors::muted()};
    return {u"Check delivery in Tessik"_s, u"arrow.triangle.2.circlepath"_s, OfficeColors::orange()};
}

QString TessikConversationCard::createdText(const Date& created)
{
    return QLocale(QLocale::English, QLocale::UnitedKingdom)
        .toString(created.toDateTime().toLocalTime(), u"d MMM, HH:mm"_s);
}

QWidget* TessikConversationCard::approvalCard(const TessikApproval& approval) const
{
    return approvalCards_.value(approval.requestID);
}

void TessikConversationCard::refresh()
{
    const TessikTask& task = inputs_.task;
    const Status look = status();
    const bool expanded = inputs_.expanded;

    showSymbol(statusSymbol_, look.symbol, look.colour, 15);
    statusTitle_->setText(look.title);
    OfficeColors::setTextColour(statusTitle_, look.colour);
    created_->setText(createdText(task.created));
    headline_->setText(task.prompt);
    // Open, the details repeat the prompt in full.
    headline_->setMaximumLines(expanded ? 1 : 2);
    showSymbol(chevron_, expanded ? u"chevron.up"_s : u"chevron.down"_s, OfficeColors::muted(), 10);
    header_->setAccessibleName(look.title);

    details_->setVisible(expanded);
    if (!task.sourceJobID)
        heading_->setText(u"Your request"_s);
    else
        heading_->setText(u"Prepared by "_s + inputs_.author.value_or(u"your managing director"_s));
    setSelectableText(request_, task.prompt);

    const bool awaitingReview = task.status == u"awaitingReview";
    review_->setVisible(awaitingReview);
    const QString working = inputs_.busy ? u"Wait until the current step with Tessik is finished."_s : QString();
    const QString held = !working.isEmpty() ? working
        : inputs_.paused                    ? u"This office is paused."_s
        : !inputs_.canAct                   ? u"This task belongs to another Tessik account than the one signed in."_s
                                            : QString();
    kit::setEnabledOr(send_, held);
    kit::setEnabledOr(dismiss_, working);

    response_->setVisible(!task.output.isEmpty());
    markdown_->setText(task.output);

    failure_->setNotice(task.error, u"exclamationmark.circle"_s, OfficeColors::orange());
    failure_->setVisible(!task.error.isEmpty());

    QList<QString> requestIDs;
    for (const TessikApproval& approval : task.pendingApprovals)
        requestIDs.append(approval.requestID);
    approvalCards_.clear();
    const QList<QWidget*> rows =
        approvalRows_->update(requestIDs, [this](const QString&) -> QWidget* { return new ApprovalCard(this); });
    for (qsizetype index = 0; index < rows.size(); ++index) {
        auto* card = static_cast<ApprovalCard*>(rows.at(index));
        card->fill(task.pendingApprovals.at(index), inputs_.busy, inputs_.canAct);
        approvalCards_.insert(requestIDs.at(index), card);
    }

    actions_->setVisible(!awaitingReview && !isFinalStatus(task.status));
    // Only a delivery that was never confirmed is checked again, and only while no run is known.
    checkDelivery_->setVisible(task.status == u"uncertain" && !task.runID);
    kit::setEnabledOr(checkDelivery_, held);
    stop_->setVisible(task.runID.has_value());
    // A paused office can still stop a run.
    kit::setEnabledOr(stop_, !working.isEmpty() ? working : !inputs_.canAct ? u"This task belongs to another Tessik account than the one signed in."_s : QString());

    update();
}

void TessikConversationCard::paintEvent(QPaintEvent*)
{
    paintRounded(this, 13, OfficeColors::panel(),
                 needsAttention() ? OfficeColors::withAlpha(OfficeColors::mint(), 0.24) : OfficeColors::line());
}

} // namespace lnh
