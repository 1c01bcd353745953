#include "window/office/ComposeSheet.h"

#include "model/PortfolioFacts.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/SheetSizing.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/TypedText.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/preview/FilePreview.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "window/workroom/WorkroomAttachments.h"

#include <QCoro/QCoroTask>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lnh {

namespace {

constexpr int margin = 30;
constexpr int spacing = 14;
constexpr int promptHeight = 155;
constexpr int priorityWidth = 125;

QVariant idValue(const std::optional<QUuid>& id)
{
    return id ? QVariant::fromValue(*id) : QVariant();
}

std::optional<QUuid> chosenID(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    return value.value<QUuid>();
}

// A caption-sized line in `colour` that keeps its colour through theme changes.
QLabel* captionLine(const QString& name, const QString& text, qreal size, QColor (*colour)(), QWidget* parent)
{
    QLabel* label = kit::textLabel(name, OfficeFonts::system(size), colour(), parent);
    label->setText(text);
    label->setWordWrap(true);
    QObject::connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, label, [label, colour] {
        OfficeColors::setTextColour(label, colour());
    });
    return label;
}

} // namespace

ComposeSheet::ComposeSheet(OfficeStore& store, QList<Desk> desks, std::optional<Job> parentTask,
                           std::function<QString(const QString&)> providerName, Submit submit, Initial initial,
                           QWidget* parent)
    : QDialog(parent), store_(store), desks_(std::move(desks)), parent_(std::move(parentTask)),
      providerName_(std::move(providerName)), submit_(std::move(submit)), deskID_(initial.deskID),
      title_(initial.title), prompt_(initial.prompt), attachments_(initial.attachments),
      projectID_(initial.projectID), priority_(initial.priority)
{
    setObjectName(QStringLiteral("composeSheet"));
    const QString headingTitle = parent_ ? tr("Hand off a task.") : tr("A new task.");
    // The sheet asks for the dark scheme itself: its scroll bar is drawn from the palette.
    setPalette(office::darkPalette(palette()));
    OfficeSheetFrame::dress(*this, headingTitle, sheetWidth);

    QVBoxLayout* column = buildScrollingColumn();
    QWidget* content = column->parentWidget();
    heading_ = new OfficeDialogHeading(headingTitle, tr("Describe the result you want your team to deliver."),
                                       QStringLiteral("text.badge.plus"), content);
    column->addWidget(heading_);
    buildTitleAndRecipient(content, column);
    buildProjectAndPriority(content, column);
    buildPromptField(content, column);
    buildAttachments(content, column);
    buildReviewerField(content, column);
    handoffNote_ = captionLine(QStringLiteral("handoffNote"),
                               tr("The reviewer also receives the project folder\u2019s current Git diff when starting."),
                               10, &OfficeColors::muted, content);
    column->addWidget(handoffNote_);
    queueButton_ = new OfficePrimaryButton(tr("Queue task"), content);
    queueButton_->setObjectName(QStringLiteral("enqueue"));
    cancelButton_ = OfficeSheetFrame::addButtons(*this, *column, *queueButton_, false);

    connectFields();
    refresh();
    resize(sheetWidth, SheetSizing::height(preferredHeight));
}

// The sheet's fields scroll in one column inside the frame; returns that column, laid out on its
// content widget.
QVBoxLayout* ComposeSheet::buildScrollingColumn()
{
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    const kit::RowsScroll scroll = kit::rowsScroll(QStringLiteral("composeScroll"), 0, this);
    scroll.area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frame->addWidget(scroll.area);
    auto* content = new QWidget(scroll.area->widget());
    scroll.rows->insertWidget(0, content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

void ComposeSheet::buildTitleAndRecipient(QWidget* content, QVBoxLayout* column)
{
    titleField_ = new QLineEdit(title_, content);
    titleField_->setObjectName(QStringLiteral("jobTitle"));
    titleField_->setPlaceholderText(tr("What is this about?"));
    titleField_->setAccessibleName(tr("Title"));
    column->addWidget(new OfficeDialogField(tr("Title"), new OfficeFieldSurface(titleField_, content), content));

    deskSelect_ = new OfficeSelect(tr("Agent"), false, content);
    deskSelect_->setObjectName(QStringLiteral("jobDesk"));
    deskSelect_->setPlaceholder(tr("Choose agent"));
    QList<OfficeSelectOption> recipients;
    for (const Desk& desk : desks_)
        recipients.append({QVariant::fromValue(desk.id),
                           desk.name + QStringLiteral(" \u00B7 ") + (providerName_ ? providerName_(desk.provider) : desk.provider)});
    deskSelect_->setOptions(recipients);
    column->addWidget(new OfficeDialogField(tr("Agent"), deskSelect_, content));
}

void ComposeSheet::buildProjectAndPriority(QWidget* content, QVBoxLayout* column)
{
    auto* choices = new QHBoxLayout;
    choices->setSpacing(12);
    projectSelect_ = new OfficeSelect(tr("Project"), false, content);
    projectSelect_->setObjectName(QStringLiteral("jobProject"));
    projectSelect_->setPlaceholder(tr("Choose an option"));
    projectSelect_->setOptions(composeProjectOptions(
        store_.state(), desks_.isEmpty() ? std::nullopt : std::optional(desks_.first().officeID)));
    choices->addWidget(new OfficeDialogField(tr("Local project"), projectSelect_, content), 1, Qt::AlignTop);
    prioritySelect_ = new OfficeSelect(tr("Priority"), false, content);
    prioritySelect_->setObjectName(QStringLiteral("jobPriority"));
    prioritySelect_->setPlaceholder(tr("Choose an option"));
    prioritySelect_->setOptions(OfficeWindowState::priorityOptions());
    auto* priorityField = new OfficeDialogField(tr("Priority"), prioritySelect_, content);
    priorityField->setFixedWidth(priorityWidth);
    choices->addWidget(priorityField, 0, Qt::AlignTop);
    column->addLayout(choices);
}

void ComposeSheet::buildPromptField(QWidget* content, QVBoxLayout* column)
{
    auto* taskLabel = new QLabel(tr("Task"), content);
    taskLabel->setObjectName(QStringLiteral("taskLabel"));
    taskLabel->setTextFormat(Qt::PlainText);
    taskLabel->setFont(OfficeFonts::system(12, QFont::Medium));
    column->addWidget(taskLabel);

    promptField_ = new QPlainTextEdit(content);
    promptField_->setObjectName(QStringLiteral("jobPrompt"));
    promptField_->setAccessibleName(tr("Task description"));
    promptField_->setFont(OfficeFonts::system(13));
    promptField_->setFrameShape(QFrame::NoFrame);
    promptField_->setTabChangesFocus(true);
    promptField_->setPlainText(prompt_);
    auto* promptSurface = new OfficeFieldSurface(promptField_, content);
    promptSurface->setFixedHeight(promptHeight);
    column->addWidget(promptSurface);
}

// The attached files, the button that adds more, and the lines that say what is wrong with them or
// with the task's length.
void ComposeSheet::buildAttachments(QWidget* content, QVBoxLayout* column)
{
    attachmentList_ = new WorkroomAttachments(content);
    attachmentList_->setObjectName(QStringLiteral("jobAttachments"));
    attachmentList_->setRemovable(true);
    column->addWidget(attachmentList_);

    auto* attachRow = new QHBoxLayout;
    attachRow->setSpacing(10);
    attachButton_ = new OfficeQuietButton(tr("Attach files"), true, content);
    attachButton_->setObjectName(QStringLiteral("attachFiles"));
    attachButton_->setSymbol(QStringLiteral("paperclip"));
    attachButton_->setAutoDefault(false);
    attachRow->addWidget(attachButton_, 0, Qt::AlignVCenter);
    attachRow->addWidget(captionLine(QStringLiteral("attachNote"), tr("Files are copied for this assignment."), 10.5,
                                     &OfficeColors::muted, content),
                         1, Qt::AlignVCenter);
    column->addLayout(attachRow);

    issueText_ = captionLine(QStringLiteral("issue"), {}, 10, &OfficeColors::orange, content);
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(issueText_);
    lengthWarning_ = captionLine(QStringLiteral("lengthWarning"), promptTooLong, 10, &OfficeColors::orange, content);
    column->addWidget(lengthWarning_);
}

void ComposeSheet::buildReviewerField(QWidget* content, QVBoxLayout* column)
{
    auto* reviewColumn = new QWidget(content);
    auto* reviewRows = new QVBoxLayout(reviewColumn);
    reviewRows->setContentsMargins(0, 0, 0, 0);
    reviewRows->setSpacing(8);
    reviewerSelect_ = new OfficeSelect(tr("Follow-up review"), false, reviewColumn);
    reviewerSelect_->setObjectName(QStringLiteral("jobReviewer"));
    reviewerSelect_->setPlaceholder(tr("Choose an option"));
    reviewRows->addWidget(reviewerSelect_);
    reviewerNote_ = captionLine(QStringLiteral("reviewerNote"),
                                tr("The reviewer receives the task, an excerpt of the response and the project "
                                   "folder\u2019s current Git diff."),
                                10, &OfficeColors::muted, reviewColumn);
    reviewRows->addWidget(reviewerNote_);
    reviewerField_ = new OfficeDialogField(tr("Follow-up review"), reviewColumn, content);
    reviewerField_->setObjectName(QStringLiteral("reviewerField"));
    column->addWidget(reviewerField_);
}

void ComposeSheet::connectFields()
{
    connect(queueButton_, &QAbstractButton::clicked, this, &ComposeSheet::queue);
    connect(titleField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        title_ = text;
        refresh();
    });
    connect(promptField_, &QPlainTextEdit::textChanged, this, [this] {
        prompt_ = kit::typedText(*promptField_);
        refresh();
    });
    connect(deskSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) { chooseDesk(chosenID(value)); });
    connect(projectSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        projectID_ = chosenID(value);
        refresh();
    });
    connect(prioritySelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        priority_ = TaskPriority(value.toInt());
        refresh();
    });
    connect(reviewerSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        reviewer_ = chosenID(value);
        refresh();
    });
    connect(attachButton_, &QAbstractButton::clicked, this, [this] {
        const QPointer<ComposeSheet> self(this);
        const QList<QUrl> chosen = WorkroomAttachmentPicker::choose(this);
        if (self)
            self->attachFiles(chosen);
    });
    connect(attachmentList_, &WorkroomAttachments::removeRequested, this, [this](const QUuid& id) {
        attachments_.removeIf([&](const JobAttachment& attachment) { return attachment.id == id; });
        refresh();
    });
    connect(attachmentList_, &WorkroomAttachments::previewRequested, this,
            [this](const ResultAttachment& file) { FilePreview::present(store_, file, this); });
}

std::optional<Desk> ComposeSheet::recipient() const
{
    if (deskID_)
        for (const Desk& desk : desks_)
            if (desk.id == *deskID_)
                return desk;
    return std::nullopt;
}

QList<Desk> ComposeSheet::reviewers() const
{
    const std::optional<Desk> chosen = recipient();
    if (chosen && chosen->isCoordinator())
        return {};
    QList<Desk> found;
    for (const Desk& desk : desks_)
        if (desk.id != deskID_ && !desk.isCoordinator() && desk.access == Access::review)
            found.append(desk);
    return found;
}

bool ComposeSheet::isReady() const
{
    return deskID_ && !text::isBlank(title_) && !text::isBlank(prompt_) && text::utf8Length(prompt_) <= promptLimit;
}

QString ComposeSheet::shownIssue() const
{
    return issueText_->isHidden() ? QString() : issueText_->text();
}

void ComposeSheet::queue()
{
    if (!isReady() || attaching_ || queueing_)
        return;
    queueing_ = true;
    whenFinished(this,
                 submit_(*deskID_, text::trimmed(title_), text::trimmed(prompt_), reviewer_, attachments_, projectID_,
                         priority_),
                 [](ComposeSheet& sheet, bool queued) {
                     sheet.queueing_ = false;
                     if (queued) {
                         sheet.accept();
                         return;
                     }
                     // Everything entered stays, so that the owner can mend it and queue again.
                     const std::optional<QString> issue = sheet.store_.saveIssue();
                     sheet.attachmentIssue_ = issue && !issue->isEmpty() ? *issue : queueRefused;
                     sheet.refresh();
                 });
}

void ComposeSheet::attachFiles(const QList<QUrl>& urls)
{
    if (urls.isEmpty() || attaching_)
        return;
    if (const std::optional<QString> refusal = attachmentRefusal(attachments_.size(), urls.size())) {
        attachmentIssue_ = refusal;
        refresh();
        return;
    }
    attaching_ = true;
    refresh();
    // The sheet may be closed and gone before the copy ends; the copies then stay unused in the
    // attachment folder.
    [](QPointer<ComposeSheet> self, const OfficeStore& store, QList<QUrl> files) -> QCoro::Task<void> {
        const Expected<QList<JobAttachment>> imported = co_await importAttachments(store, std::move(files));
        if (!self)
            co_return;
        self->attaching_ = false;
        if (imported) {
            self->attachments_.append(*imported);
            self->attachmentIssue_.reset();
        } else {
            self->attachmentIssue_ = imported.error().localizedDescription();
        }
        self->refresh();
    }(QPointer<ComposeSheet>(this), store_, urls);
}

void ComposeSheet::chooseDesk(const std::optional<QUuid>& deskID)
{
    if (deskID == deskID_)
        return;
    deskID_ = deskID;
    // A review belongs to the recipient it was chosen for.
    reviewer_.reset();
    refresh();
}

void ComposeSheet::refresh()
{
    deskSelect_->setSelection(idValue(deskID_));
    projectSelect_->setSelection(idValue(projectID_));
    prioritySelect_->setSelection(QVariant::fromValue(int(priority_)));

    attachmentList_->setAttachments(attachments_);
    attachmentList_->setVisible(!attachments_.isEmpty());
    issueText_->setText(attachmentIssue_.value_or(QString()));
    issueText_->setVisible(attachmentIssue_.has_value());
    lengthWarning_->setVisible(text::utf8Length(prompt_) > promptLimit);

    const QList<Desk> offered = reviewers();
    reviewerField_->setVisible(!parent_ && !offered.isEmpty());
    QList<OfficeSelectOption> reviewChoices{{QVariant(), tr("None")}};
    for (const Desk& desk : offered)
        reviewChoices.append({QVariant::fromValue(desk.id), desk.name});
    reviewerSelect_->setOptions(reviewChoices);
    reviewerSelect_->setSelection(idValue(reviewer_));
    reviewerNote_->setVisible(reviewer_.has_value());

    const std::optional<Desk> chosen = recipient();
    handoffNote_->setVisible(parent_ && chosen && chosen->access == Access::review);

    const QString attaching = attaching_ ? tr("Wait until the files are attached.") : QString();
    kit::setEnabledOr(attachButton_, attaching);
    kit::setEnabledOr(queueButton_, !attaching.isEmpty()     ? attaching
                                    : isReady()              ? QString()
                                    : !deskID_               ? tr("Choose an agent first.")
                                    : text::isBlank(title_)  ? tr("Give the task a title first.")
                                    : text::isBlank(prompt_) ? tr("Write what the agent should do first.")
                                                             : tr("The task is too long."));
}

QList<Desk> handoffCandidates(const QList<Desk>& agents, const Job& task)
{
    QList<Desk> candidates;
    for (const Desk& desk : agents)
        if (!desk.isCoordinator() && desk.id != task.deskID)
            candidates.append(desk);
    return candidates;
}

ComposeSheet::Initial composeStart(const OfficeStore&, const QList<Desk>& agents, const std::optional<Desk>& coordinator)
{
    ComposeSheet::Initial initial;
    if (coordinator)
        initial.deskID = coordinator->id;
    else if (!agents.isEmpty())
        initial.deskID = agents.first().id;
    return initial;
}

ComposeSheet::Initial handoffStart(const OfficeStore&, const Job& task, const QList<Desk>& candidates)
{
    ComposeSheet::Initial initial;
    for (const Desk& desk : candidates)
        if (desk.access == Access::review) {
            initial.deskID = desk.id;
            break;
        }
    if (!initial.deskID && !candidates.isEmpty())
        initial.deskID = candidates.first().id;
    initial.title = QStringLiteral("Review \u00B7 ") + task.title;
    initial.prompt = OfficeStore::reviewPrompt(task);
    initial.projectID = task.projectID;
    initial.attachments = task.attachments.value_or(QList<JobAttachment>{});
    initial.priority = task.priority.value_or(TaskPriority::normal);
    return initial;
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_ComposeSheet.cpp"
