#include "window/workroom/JobQuestionCard.h"

#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/WrappingRow.h"

#include "viewblocks/kit/TextLabel.h"

#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/state/JobRecipient.h"
#include "viewblocks/state/QuestionAnswers.h"
#include "viewblocks/state/WorkroomAttention.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lnh {

namespace {

constexpr int padding = 17;
constexpr qreal headingPoints = 12;
const QColor questionText(255, 255, 255, qRound(0.88 * 255));
// The field's placeholder: the platform's secondary label colour on a dark surface.
const QColor placeholderText(255, 255, 255, qRound(0.55 * 255));

// A plain label that wraps its text.
QLabel* textLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = kit::textLabel(name, font, colour, parent);
    label->setWordWrap(true);
    label->setMinimumWidth(1);
    return label;
}

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QString headingSymbol()
{
    return QStringLiteral("bubble.left.and.text.bubble.right");
}

QString issueSymbol()
{
    return QStringLiteral("exclamationmark.circle");
}

QString continuesSymbol()
{
    return QStringLiteral("arrow.triangle.branch");
}

QString answerSymbol()
{
    return QStringLiteral("arrow.turn.up.right");
}

} // namespace

// The answer choices: buttons in as many columns of at least 160 points as the width holds, all
// columns equally wide, the rows as tall as their tallest label. A choice keeps its button while
// it is offered.
class JobQuestionCard::ChoiceGrid : public QWidget {
public:
    static constexpr int minColumnWidth = 160;
    static constexpr int spacing = 8;

    std::function<void(const QString&)> chosen;

    explicit ChoiceGrid(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setChoices(const QList<QString>& choices)
    {
        if (choices == choices_)
            return;
        QHash<QString, OfficeQuietButton*> kept;
        for (OfficeQuietButton* button : std::as_const(buttons_)) {
            if (choices.contains(button->text()) && !kept.contains(button->text())) {
                kept.insert(button->text(), button);
            } else {
                // A choice may be the button being clicked right now.
                button->hide();
                button->deleteLater();
            }
        }
        buttons_.clear();
        for (const QString& choice : choices) {
            OfficeQuietButton* button = kept.take(choice);
            if (!button)
                button = makeButton(choice);
            buttons_.append(button);
        }
        choices_ = choices;
        updateGeometry();
        place();
    }

    const QList<OfficeQuietButton*>& buttons() const { return buttons_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return measure(width, nullptr); }
    QSize sizeHint() const override { return {minColumnWidth, heightForWidth(minColumnWidth)}; }
    QSize minimumSizeHint() const override { return {minColumnWidth, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    OfficeQuietButton* makeButton(const QString& choice)
    {
        auto* button = new OfficeQuietButton(choice, false, this);
        button->setObjectName(QStringLiteral("questionChoice"));
        button->setFont(OfficeFonts::system(12, QFont::Medium));
        button->setLabelLines(6);
        button->setLabelAlignment(Qt::AlignLeft);
        button->setLabelPadding(0, 3);
        button->setAccessibleName(choice);
        connect(button, &QAbstractButton::clicked, this, [this, choice] {
            if (chosen)
                chosen(choice);
        });
        button->show();
        return button;
    }

    int columns(int width) const
    {
        return std::max(1, (width + spacing) / (minColumnWidth + spacing));
    }

    // The height at `width`; with `place`, also the buttons' rectangles.
    int measure(int width, QList<QRect>* place) const
    {
        if (buttons_.isEmpty())
            return 0;
        const int count = columns(width);
        const int columnWidth = std::max(1, (width - (count - 1) * spacing) / count);
        int top = 0;
        for (qsizetype first = 0; first < buttons_.size(); first += count) {
            int rowHeight = 0;
            const qsizetype last = std::min<qsizetype>(first + count, buttons_.size());
            for (qsizetype index = first; index < last; ++index)
                rowHeight = std::max(rowHeight, buttons_[index]->heightForWidth(columnWidth));
            for (qsizetype index = first; place && index < last; ++index)
                place->append(QRect(int(index - first) * (columnWidth + spacing), top, columnWidth, rowHeight));
            top += rowHeight + spacing;
        }
        return top - spacing;
    }

    void place()
    {
        QList<QRect> rectangles;
        measure(width(), &rectangles);
        for (qsizetype index = 0; index < buttons_.size(); ++index)
            buttons_[index]->setGeometry(rectangles[index]);
    }

    QList<QString> choices_;
    QList<OfficeQuietButton*> buttons_;
};

JobQuestionCard::JobQuestionCard(OfficeStore& store, QWidget* parent) : QWidget(parent), store_(&store)
{
    setObjectName(QStringLiteral("questionCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(13);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(6);
    headingSymbol_ = kit::symbolLabel({}, this);
    headingRow->addWidget(headingSymbol_, 0, Qt::AlignTop);
    heading_ = textLabel(QStringLiteral("questionHeading"), OfficeFonts::system(headingPoints, QFont::DemiBold),
                         OfficeColors::mint(), this);
    headingRow->addWidget(heading_, 1);
    column->addLayout(headingRow);

    question_ = selectable(textLabel(QStringLiteral("question"), OfficeFonts::system(13), questionText, this));
    column->addWidget(question_);
    detail_ = selectable(textLabel(QStringLiteral("questionDetail"), OfficeFonts::system(12), OfficeColors::muted(), this));
    column->addWidget(detail_);

    choices_ = new ChoiceGrid(this);
    choices_->setObjectName(QStringLiteral("questionChoices"));
    choices_->chosen = [this](const QString& choice) { send(choice); };
    column->addWidget(choices_);

    field_ = new MessageComposerField;
    field_->setObjectName(QStringLiteral("questionAnswer"));
    field_->setPlaceholder(tr("Your answer"));
    field_->setFontSize(14);
    field_->setLineRange(2, 6);
    field_->setTextColor(Qt::white);
    field_->setPlaceholderColor(placeholderText);
    connect(field_, &MessageComposerField::edited, this, &JobQuestionCard::edited);
    connect(field_, &MessageComposerField::submitted, this, [this] { send(answer_); });
    fieldSurface_ = new OfficeFieldSurface(field_, this);
    column->addWidget(fieldSurface_);

    issueRow_ = new QWidget(this);
    issueRow_->setObjectName(QStringLiteral("questionIssue"));
    auto* issueLayout = new QHBoxLayout(issueRow_);
    issueLayout->setContentsMargins(0, 0, 0, 0);
    issueLayout->setSpacing(5);
    issueSymbol_ = kit::symbolLabel({}, issueRow_);
    issueLayout->addWidget(issueSymbol_, 0, Qt::AlignTop);
    issueText_ = textLabel(QStringLiteral("issueText"), OfficeFonts::system(10), OfficeColors::orange(), issueRow_);
    issueLayout->addWidget(issueText_, 1);
    column->addWidget(issueRow_);

    auto* controlsRow = new WrappingRow(this);
    controlsRow->setObjectName(QStringLiteral("questionControls"));
    QBoxLayout* controls = controlsRow->row();
    controls->setSpacing(8);
    dismiss_ = new OfficeQuietButton(tr("Dismiss question"), true, this);
    dismiss_->setObjectName(QStringLiteral("dismissQuestion"));
    connect(dismiss_, &QAbstractButton::clicked, this, &JobQuestionCard::confirmDismissal);
    controls->addWidget(dismiss_, 0, Qt::AlignVCenter);
    continues_ = new QWidget(this);
    continues_->setObjectName(QStringLiteral("continuesTask"));
    auto* continuesLayout = new QHBoxLayout(continues_);
    continuesLayout->setContentsMargins(0, 0, 0, 0);
    continuesLayout->setSpacing(4);
    continuesSymbol_ = kit::symbolLabel({}, continues_);
    continuesLayout->addWidget(continuesSymbol_);
    QLabel* continuesText =
        textLabel(QStringLiteral("continuesText"), OfficeFonts::system(10.5), OfficeColors::muted(), continues_);
    continuesText->setWordWrap(false);
    continuesText->setText(tr("Continues this task"));
    continuesLayout->addWidget(continuesText);
    controls->addWidget(continues_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    send_ = new OfficePrimaryButton(tr("Answer & continue"), this);
    send_->setObjectName(QStringLiteral("answerQuestion"));
    send_->setSymbol(answerSymbol());
    connect(send_, &QAbstractButton::clicked, this, [this] { send(answer_); });
    controls->addWidget(send_, 0, Qt::AlignVCenter);
    column->addWidget(controlsRow);

    note_ = textLabel(QStringLiteral("decisionNote"), OfficeFonts::system(10.5), OfficeColors::muted(), this);
    note_->setText(tr("This is a decision, not an action approval. You can also enter your own answer."));
    column->addWidget(note_);

    refresh();
}

void JobQuestionCard::setJob(const Job& job)
{
    if (job.id != job_.id) {
        // Another task: nothing typed for the last one belongs to it.
        closeConfirmation();
        answer_.clear();
        issue_.reset();
        shownRequest_.reset();
        evaluated_ = false;
    }
    job_ = job;
    refresh();
}

bool JobQuestionCard::dismissConfirmation() const
{
    return confirmation_ != nullptr;
}

std::optional<AgentInputRequest> JobQuestionCard::liveRequest() const
{
    if (!store_)
        return std::nullopt;
    return workroom::liveRequest(*store_, job_.id);
}

const Job& JobQuestionCard::currentJob() const
{
    if (store_)
        if (const Job* stored = store_->job(job_.id))
            return *stored;
    return job_;
}

QString JobQuestionCard::question() const
{
    if (const std::optional<AgentInputRequest> live = liveRequest())
        return live->question;
    return currentJob().question.value_or(QString());
}

QList<QString> JobQuestionCard::options() const
{
    const std::optional<AgentInputRequest> live = liveRequest();
    return workroom::answerChoices(currentJob(), live ? &*live : nullptr);
}

bool JobQuestionCard::canAnswer() const
{
    return liveRequest().has_value() || !isActive(currentJob().status);
}

bool JobQuestionCard::canSendAnswer() const
{
    return !sending_ && canAnswer() && !text::isBlank(answer_) && !text::exceedsCharacters(answer_, workroom::answerLimit);
}

bool JobQuestionCard::showsQuestion() const
{
    return store_ ? asks(*store_, job_) : job_.hasOpenQuestion();
}

bool JobQuestionCard::asks(const OfficeStore& store, const Job& job)
{
    if (workroom::liveRequest(store, job.id))
        return true;
    const Job* stored = store.job(job.id);
    return (stored ? *stored : job).hasOpenQuestion();
}

void JobQuestionCard::send(const QString& text)
{
    if (!store_ || sending_ || !canAnswer() || text::isBlank(text) || text::exceedsCharacters(text, workroom::answerLimit))
        return;
    const std::optional<AgentInputRequest> live = liveRequest();
    // The store tells the window before the answer is written; the card shows the outcome once it is.
    sending_ = true;
    whenFinished(this, workroom::answerOpenQuestion(*store_, job_.id, live ? &*live : nullptr, text),
                 [](JobQuestionCard& card, const Expected<void>& answered) {
                     card.sending_ = false;
                     if (answered) {
                         card.answer_.clear();
                         card.issue_.reset();
                     } else {
                         card.issue_ = answered.error().localizedDescription();
                     }
                     card.refresh();
                 });
    refresh();
}

void JobQuestionCard::edited(const QString& text)
{
    answer_ = text;
    refresh();
}

void JobQuestionCard::confirmDismissal()
{
    if (confirmation_ || liveRequest() || !canAnswer())
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("dismissConfirmation"));
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(tr("Dismiss this question?"));
    box->setText(tr("Dismiss this question?"));
    box->setInformativeText(tr("The question leaves your decision inbox. No answer or new assignment is sent."));
    QPushButton* confirm = box->addButton(tr("Dismiss question"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDismiss"));
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        box->deleteLater();
        confirmation_ = nullptr;
        if (confirmed)
            dismiss();
    });
    confirmation_ = box;
    box->open();
}

void JobQuestionCard::dismiss()
{
    if (!store_)
        return;
    whenFinished(this, workroom::dismissQuestion(*store_, job_.id), [](JobQuestionCard& card, const Expected<void>& dismissed) {
        if (dismissed)
            card.issue_.reset();
        else
            card.issue_ = dismissed.error().localizedDescription();
        card.refresh();
    });
}

void JobQuestionCard::closeConfirmation()
{
    if (!confirmation_)
        return;
    QMessageBox* box = confirmation_;
    confirmation_ = nullptr;
    box->disconnect(this);
    box->reject();
    box->deleteLater();
}

void JobQuestionCard::refresh()
{
    if (!store_)
        return;
    const std::optional<AgentInputRequest> live = liveRequest();
    const std::optional<QUuid> requestID = live ? std::optional(live->id) : std::nullopt;
    // Another live question, or its end, starts the answer afresh; the first look does not.
    if (evaluated_ && requestID != shownRequest_) {
        answer_.clear();
        issue_.reset();
    }
    shownRequest_ = requestID;
    evaluated_ = true;

    // Also while hidden: a question that comes back starts from what the owner has typed since.
    field_->showText(answer_);

    const bool shows = showsQuestion();
    setVisible(shows);
    if (!shows) {
        // Nothing is left to dismiss.
        closeConfirmation();
        return;
    }
    const bool answerable = canAnswer();
    // Only a stored question that can still be answered may be dismissed.
    if (live || !answerable)
        closeConfirmation();
    const qreal dpr = devicePixelRatioF();

    headingSymbol_->setPixmap(OfficeIcons::pixmap(headingSymbol(), OfficeColors::mint(), 13, dpr));
    heading_->setText(tr("%1 needs your answer").arg(workroom::recipientName(*store_, job_)));
    question_->setText(question());
    const bool showDetail = live && !live->detail.isEmpty();
    detail_->setVisible(showDetail);
    if (showDetail)
        detail_->setText(live->detail);

    const QList<QString> choices = options();
    choices_->setChoices(choices);
    choices_->setVisible(!choices.isEmpty());
    const QString closed = answerable ? QString() : tr("This question can no longer be answered.");
    kit::setEnabledOr(choices_, closed);

    field_->setCanSend(canSendAnswer());
    kit::setEnabledOr(fieldSurface_, closed);

    issueRow_->setVisible(issue_.has_value());
    if (issue_) {
        issueSymbol_->setPixmap(OfficeIcons::pixmap(issueSymbol(), OfficeColors::orange(), 11, dpr));
        issueText_->setText(*issue_);
    }

    dismiss_->setVisible(!live);
    kit::setEnabledOr(dismiss_, closed);
    continues_->setVisible(live.has_value());
    if (live)
        continuesSymbol_->setPixmap(OfficeIcons::pixmap(continuesSymbol(), OfficeColors::muted(), 11, dpr));
    kit::setEnabledOr(send_, canSendAnswer()          ? QString()
                             : !closed.isEmpty()      ? closed
                             : sending_               ? tr("Sending\u2026")
                             : text::isBlank(answer_) ? tr("Type an answer first.")
                                                      : tr("The answer is too long."));
    note_->setVisible(live.has_value());
}

void JobQuestionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::withAlpha(OfficeColors::mint(), 0.045));
    painter.drawRoundedRect(body, 11, 11);
    // The border lies inside the edge.
    painter.setPen(QPen(OfficeColors::withAlpha(OfficeColors::mint(), 0.22), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 10.5, 10.5);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobQuestionCard.cpp"
