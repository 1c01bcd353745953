#include "window/workroom/JobConversationRow.h"

#include "runtime/RuntimeStatus.h"
#include "viewblocks/kit/TextLabel.h"

#include "lifecycle/CompanySetup.h"
#include "model/Text.h"
#include "runtime/LiveRuns.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/WidthFilling.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/preview/FilePreview.h"
#include "viewblocks/state/JobRecipient.h"
#include "window/workroom/JobQuestionCard.h"
#include "window/workroom/JobRunTimeline.h"
#include "window/workroom/WorkroomAttachments.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

bool workroom::isInternalPrompt(const Job& job)
{
    return job.routed == true || job.parentID || job.reportRound
           || text::exceedsCharacters(job.prompt, inlinePromptLimit);
}

QList<OfficeActivity> workroom::jobEvents(const OfficeStore& store, const QUuid& jobID)
{
    QList<OfficeActivity> events;
    if (!store.state().activity)
        return events;
    for (const OfficeActivity& entry : *store.state().activity)
        if (entry.jobID == jobID)
            events.append(entry);
    return events;
}

namespace {

const QColor primaryText(255, 255, 255, qRound(0.88 * 255));

QString disclosureSymbol(bool expanded)
{
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QString timelineSymbol(bool shown)
{
    return shown ? QStringLiteral("list.bullet.rectangle.fill") : QStringLiteral("list.bullet.rectangle");
}

// Texts of the task as the owner wrote them: plain, never markup.
// A wrapping text the owner can select and copy; a long word never widens the row.
QLabel* selectableText(const QString& name, qreal points, QWidget* parent)
{
    QLabel* label = kit::textLabel(name, points, QFont::Normal, primaryText, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    label->setMinimumWidth(1);
    return label;
}

// At most `lines` lines of the label's text are shown.
void limitLines(QLabel* label, int lines)
{
    const QMargins margins = label->contentsMargins();
    label->setMaximumHeight(margins.top() + margins.bottom() + lines * QFontMetrics(label->font()).lineSpacing());
}

// The instructions' bubble: a rounded surface in the darkest colour.
class Bubble : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, OfficeColors::desk());
    }
};

// The label of the folded instructions; clicking anywhere on it unfolds or folds them.
class DisclosureHeader : public QAbstractButton {
public:
    explicit DisclosureHeader(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Its labels keep the window's text roles rather than a button's.
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

JobConversationRow::JobConversationRow(OfficeStore& store, QWidget* parent) : QWidget(parent), store_(&store)
{
    setObjectName(u"jobConversationRow"_s);
    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(16);

    // The instructions.
    bubble_ = new Bubble(this);
    bubble_->setObjectName(u"instructions"_s);
    auto* bubbleColumn = new QVBoxLayout(bubble_);
    bubbleColumn->setContentsMargins(14, 14, 14, 14);
    bubbleColumn->setSpacing(9);
    auto* authorRow = new QHBoxLayout;
    authorRow->setSpacing(8);
    author_ = kit::textLabel(u"author"_s, 10.5, QFont::DemiBold, OfficeColors::muted(), bubble_);
    time_ = kit::textLabel(u"time"_s, 10, QFont::Normal, OfficeColors::muted(), bubble_);
    authorRow->addWidget(author_, 0, Qt::AlignVCenter);
    authorRow->addStretch(1);
    authorRow->addWidget(time_, 0, Qt::AlignVCenter);
    bubbleColumn->addLayout(authorRow);

    prompt_ = selectableText(u"prompt"_s, 13, bubble_);
    bubbleColumn->addWidget(prompt_);

    disclosure_ = new QWidget(bubble_);
    disclosure_->setObjectName(u"folded"_s);
    auto* disclosureColumn = new QVBoxLayout(disclosure_);
    disclosureColumn->setContentsMargins(0, 0, 0, 0);
    disclosureColumn->setSpacing(0);
    auto* header = new DisclosureHeader(disclosure_);
    header->setObjectName(u"instructionsDisclosure"_s);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(7);
    chevron_ = new QLabel(header);
    chevron_->setFixedSize(12, 18);
    chevron_->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(chevron_, 0, Qt::AlignTop);
    auto* labelColumn = new QVBoxLayout;
    labelColumn->setSpacing(4);
    title_ = kit::textLabel(u"title"_s, 13, QFont::Medium, primaryText, header);
    title_->setWordWrap(true);
    title_->setMinimumWidth(1);
    limitLines(title_, 3);
    labelColumn->addWidget(title_);
    QLabel* hint = kit::textLabel(u"fullInstructions"_s, 10.5, QFont::Normal, OfficeColors::muted(), header);
    hint->setText(tr("Full task instructions"));
    labelColumn->addWidget(hint);
    headerRow->addLayout(labelColumn, 1);
    disclosureColumn->addWidget(header);
    fullPrompt_ = selectableText(u"fullPrompt"_s, 12, disclosure_);
    fullPrompt_->setContentsMargins(0, 7, 0, 0);
    disclosureColumn->addWidget(fullPrompt_);
    connect(header, &QAbstractButton::clicked, this, &JobConversationRow::toggleInstructions);
    bubbleColumn->addWidget(disclosure_);

    attachments_ = new WorkroomAttachments(bubble_);
    attachments_->setObjectName(u"attachments"_s);
    connect(attachments_, &WorkroomAttachments::previewRequested, this, &JobConversationRow::preview);
    bubbleColumn->addWidget(attachments_);
    column->addWidget(bubble_);

    // The answer.
    answer_ = new WidthFillingWidget(this);
    answer_->setObjectName(u"answer"_s);
    auto* answerColumn = new QVBoxLayout(answer_);
    answerColumn->setContentsMargins(0, 0, 0, 0);
    answerColumn->setSpacing(11);
    answerName_ = kit::textLabel(u"answerName"_s, 11, QFont::DemiBold, color_, answer_);
    answerColumn->addWidget(answerName_);
    answerText_ = new JobMarkdownView(answer_);
    answerText_->setObjectName(u"answerText"_s);
    answerText_->setFillsWidth(true);
    answerText_->setPreview([this](const ResultAttachment& file) { preview(file); });
    answerColumn->addWidget(answerText_);
    column->addWidget(answer_);

    // The status line.
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(9);
    status_ = new OfficeQuietButton(QString(), true, this);
    status_->setObjectName(u"status"_s);
    connect(status_, &QAbstractButton::clicked, this, [this] {
        // Opening may give the row new inputs while it runs.
        const auto open = open_;
        const Job job = job_;
        if (open)
            open(job);
    });
    statusRow->addWidget(status_, 0, Qt::AlignTop);
    activity_ = kit::textLabel(u"activity"_s, 10.5, QFont::Normal, OfficeColors::muted(), this);
    activity_->setWordWrap(true);
    activity_->setMinimumWidth(1);
    activity_->setContentsMargins(0, 7, 0, 0);
    limitLines(activity_, 2);
    statusRow->addWidget(activity_, 1, Qt::AlignTop);
    statusRow->addStretch(0);
    timelineToggle_ = new OfficeSymbolButton(timelineSymbol(false), 15, QSize(28, 28), this);
    timelineToggle_->setObjectName(u"timelineToggle"_s);
    timelineToggle_->setHelp(tr("Task activity"));
    connect(timelineToggle_, &QAbstractButton::clicked, this, &JobConversationRow::toggleTimeline);
    statusRow->addWidget(timelineToggle_, 0, Qt::AlignTop);
    column->addLayout(statusRow);

    refresh();
}

void JobConversationRow::setInputs(const Job& job, const QColor& color, std::function<void(const Job&)> open)
{
    open_ = std::move(open);
    // A conversation holds hundreds of rows and is refreshed on every change of the office: a row
    // whose task and context are as shown keeps its labels, so that nothing of it is laid out again.
    if (store_ && shownContext_ && job == job_ && color == color_ && *shownContext_ == storeContext())
        return;
    job_ = job;
    color_ = color;
    refresh();
}

JobConversationRow::StoreContext JobConversationRow::storeContext() const
{
    const OfficeStore& store = *store_;
    return {store.state().preferences.value_or(OfficePreferences{}).displayName, workroom::recipientName(store, job_),
            workroom::jobEvents(store, job_.id), runtime::status(store).inputRequests().value(job_.id),
            runtime::isLiveRun(store, job_.id, nullptr)};
}

void JobConversationRow::refresh()
{
    if (!store_)
        return;
    const OfficeStore& store = *store_;
    shownContext_ = storeContext();

    // A report round is the office talking to itself: no instructions are shown.
    bubble_->setVisible(!job_.reportRound);
    if (!job_.reportRound) {
        // The office's own: work it routed, and the instruction that opens it after the first setup.
        const bool byOffice = job_.routed == true || lifecycle::isOpeningInstruction(job_);
        author_->setText(byOffice ? tr("Assigned by the office")
                                  : store.state().preferences.value_or(OfficePreferences{}).displayName);
        showTime();
        const bool internal = workroom::isInternalPrompt(job_);
        prompt_->setVisible(!internal);
        disclosure_->setVisible(internal);
        if (internal) {
            title_->setText(job_.title);
            chevron_->setPixmap(OfficeIcons::pixmap(disclosureSymbol(showInstructions_), OfficeColors::muted(), 11,
                                                    devicePixelRatioF()));
            fullPrompt_->setVisible(showInstructions_);
            fullPrompt_->setText(job_.prompt);
        } else {
            prompt_->setText(job_.prompt);
        }
        const QList<JobAttachment> attached = job_.attachments.value_or(QList<JobAttachment>{});
        attachments_->setVisible(!attached.isEmpty());
        attachments_->setAttachments(attached);
    }

    answer_->setVisible(!job_.text.isEmpty());
    if (!job_.text.isEmpty()) {
        answerName_->setText(workroom::recipientName(store, job_));
        QPalette palette = answerName_->palette();
        palette.setColor(QPalette::WindowText, job_.targetOfficeID ? OfficeColors::mint() : color_);
        answerName_->setPalette(palette);
        // The same answer again redraws nothing; a streaming one redraws only its changed blocks,
        // and lays out only what was added.
        answerText_->setText(job_.text, shownContext_->live);
    }

    // Most tasks never ask anything, and the card is a large part of a row's making: a row makes it
    // when its task first asks. Once made, it shows or hides itself by the task's question.
    if (!question_ && JobQuestionCard::asks(store, job_)) {
        question_ = new JobQuestionCard(*store_, this);
        column_->insertWidget(column_->indexOf(answer_) + 1, question_);
    }
    if (question_)
        question_->setJob(job_);

    status_->setText(job_.statusLabel());
    status_->setSymbol(kit::statusSymbol(job_.status));
    status_->setForeground(kit::statusColour(job_.status));
    const bool showActivity = job_.status != JobStatus::done && !job_.activity.isEmpty();
    activity_->setVisible(showActivity);
    if (showActivity)
        activity_->setText(job_.activity);

    // The task's feed entries were gathered with the context above: the feed is read once.
    const QList<OfficeActivity>& events = shownContext_->events;
    timelineToggle_->setVisible(!events.isEmpty());
    timelineToggle_->setSymbol(timelineSymbol(showTimeline_));
    // Once opened the timeline stays, also when the task's entries are gone; each opening starts
    // it afresh, collapsed.
    if (showTimeline_ && !timeline_) {
        timeline_ = new JobRunTimeline(this);
        column_->addWidget(timeline_);
        timeline_->show();
    } else if (!showTimeline_ && timeline_) {
        column_->removeWidget(timeline_);
        timeline_->hide();
        timeline_->deleteLater(); // its own button may be what runs now
        timeline_ = nullptr;
    }
    if (timeline_)
        timeline_->setEvents(events);
}

void JobConversationRow::showTime()
{
    time_->setText(kit::timeOfDay(locale(), job_.created));
}

void JobConversationRow::toggleInstructions()
{
    showInstructions_ = !showInstructions_;
    refresh();
}

void JobConversationRow::toggleTimeline()
{
    showTimeline_ = !showTimeline_;
    refresh();
}

void JobConversationRow::preview(const ResultAttachment& file)
{
    if (store_)
        FilePreview::present(*store_, file, this);
}

void JobConversationRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        showTime();
    QWidget::changeEvent(event);
}

void JobConversationRow::paintEvent(QPaintEvent*)
{
    // The hairline under the row.
    QPainter painter(this);
    QColor line = OfficeColors::line();
    line.setAlphaF(0.5f);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobConversationRow.cpp"
