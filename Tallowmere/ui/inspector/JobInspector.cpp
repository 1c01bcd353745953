#include "ui/inspector/JobInspector.h"

#include "accounts/AccountStatus.h"
#include "runtime/Approvals.h"
#include "runtime/OwnerControls.h"
#include "runtime/Reports.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "ui/icons/OfficeIcons.h"
#include "ui/inspector/ContextInspector.h"
#include "ui/inspector/FreshContextRecovery.h"
#include "ui/inspector/InspectorDisclosure.h"
#include "ui/inspector/InspectorLookups.h"
#include "ui/inspector/InspectorParts.h"
#include "ui/inspector/JobApprovalCard.h"
#include "ui/inspector/JobCloudAssignments.h"
#include "ui/inspector/JobDelegatedTasks.h"
#include "ui/inspector/JobDetails.h"
#include "ui/inspector/JobInspectorHeading.h"
#include "ui/inspector/JobInspectorSizing.h"
#include "ui/inspector/JobResponseSection.h"
#include "ui/inspector/JobRunSteps.h"
#include "ui/inspector/JobUsage.h"
#include "ui/inspector/RunProcessesView.h"
#include "ui/inspector/RunWorkView.h"
#include "ui/kit/CardRowButton.h"
#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeColors.h"
#include "ui/kit/OfficeFonts.h"
#include "ui/kit/Rules.h"
#include "ui/kit/SheetSizing.h"
#include "ui/kit/TextLabel.h"
#include "ui/preview/FilePreview.h"
#include "ui/workroom/JobQuestionCard.h"
#include "ui/workroom/JobRunTimeline.h"
#include "ui/workroom/JobSteeringSheet.h"
#include "ui/workroom/QueuedJobEditor.h"
#include "ui/workroom/WorkroomAttachments.h"
#include "workspaces/views/ProjectExecutionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QColor kForeground(232, 230, 223);
const QColor kPromptColour(205, 203, 197);

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

} // namespace

JobInspector::JobInspector(OfficeStore& store, const Job& job, std::optional<Desk> desk, std::function<void()> handoff,
                           std::function<void()> close, QWidget* parent)
    : QDialog(parent, Qt::Sheet), store_(&store), job_(job), desk_(std::move(desk)), handoff_(std::move(handoff)),
      close_(std::move(close))
{
    setObjectName(u"jobInspector"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(job_.title);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, OfficeColors::panel());
    colours.setColor(QPalette::WindowText, kForeground);
    colours.setColor(QPalette::Text, kForeground);
    setPalette(colours);
    setAutoFillBackground(true);
    build();
    resize(JobInspectorSizing::width(), SheetSizing::height(760));
    // The task's approvals and questions, and its provider's limits, live beside the document; the
    // runtime's tick alone changes nothing shown.
    connect(&store, &OfficeStore::changed, this, [this] { refresh(); });
    connect(&accounts::status(store), &AccountStatus::changed, this, [this] { refresh(); });
    using Runtime = RuntimeStatus::Property;
    whenChanged(runtime::status(store), this, {Runtime::approvals, Runtime::inputRequests}, [this] { refresh(); });
    refresh();
}

JobInspector::~JobInspector() = default;

void JobInspector::build()
{
    OfficeStore& store = *store_;
    body_ = new QWidget(this);
    column(this, 0)->addWidget(body_);
    QVBoxLayout* body = column(body_, 0);

    heading_ = new JobInspectorHeading(store, job_, [this] { reject(); }, handoff_, body_);
    body->addWidget(heading_);
    connect(heading_, &JobInspectorHeading::editRequested, this,
            [this] { openSheet(new QueuedJobEditor(*store_, job_, this)); });
    connect(heading_, &JobInspectorHeading::steerRequested, this,
            [this] { openSheet(new JobSteeringSheet(*store_, job_, this)); });

    body->addWidget(new Divider(body_));

    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(u"inspectorSections"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* sections = new QWidget;
    sections->setAutoFillBackground(false);
    column_ = column(sections, 22, QMargins(26, 26, 26, 26));
    scroll->setWidget(sections);
    scroll->viewport()->setAutoFillBackground(false);
    body->addWidget(scroll, 1);

    // 1. One card per pending approval.
    approvals_ = new QWidget(sections);
    column(approvals_, 22);
    column_->addWidget(approvals_);

    // 2. The agent's open question; the card decides itself whether it shows anything.
    question_ = new JobQuestionCard(store, sections);
    column_->addWidget(question_);

    // 3. Fresh-context recovery.
    recoveryCard_ = new inspector::Card(12, sections, OfficeColors::withAlpha(OfficeColors::mint(), 0.06));
    recoveryCard_->setObjectName(u"freshContextCard"_s);
    recovery_ = new FreshContextRecovery(store, job_, recoveryCard_);
    column(recoveryCard_, 11, QMargins(18, 18, 18, 18))->addWidget(recovery_);
    column_->addWidget(recoveryCard_);

    // 4, 5. The run's plan, changed files and diff; its background processes.
    work_ = new RunWorkView(job_, sections);
    column_->addWidget(work_);
    processes_ = new RunProcessesView(store, job_, sections);
    column_->addWidget(processes_);

    // 6. The response.
    response_ = new JobResponseSection(store, job_, sections);
    connect(response_, &JobResponseSection::previewRequested, this, &JobInspector::showPreview);
    column_->addWidget(response_);

    // 7. Context and memory.
    context_ = new OfficeQuietButton(u"Context & memory"_s, true, sections);
    context_->setObjectName(u"contextButton"_s);
    context_->setSymbol(u"brain.head.profile"_s);
    connect(context_, &QPushButton::clicked, this, &JobInspector::showContext);
    column_->addWidget(context_, 0, Qt::AlignLeft);

    // 8. The runtime contract.
    runtimeLines_ = new QWidget(sections);
    QVBoxLayout* runtime = column(runtimeLines_, 4);
    runtimeVersion_ = kit::textLabel(u"runtimeVersion"_s, OfficeFonts::system(10), OfficeColors::muted(), runtimeLines_);
    runtimeIssue_ = kit::textLabel(u"runtimeIssue"_s, OfficeFonts::system(11), OfficeColors::orange(), runtimeLines_);
    runtimeIssue_->setWordWrap(true);
    runtime->addWidget(runtimeVersion_);
    runtime->addWidget(runtimeIssue_);
    column_->addWidget(runtimeLines_);

    // 9. Cloud assignments.
    cloud_ = new JobCloudAssignmentsView(store, job_, sections);
    connect(cloud_, &JobCloudAssignmentsView::previewRequested, this, &JobInspector::showPreview);
    connect(cloud_, &JobCloudAssignmentsView::cloudReportRequested, this, &JobInspector::showTask);
    column_->addWidget(cloud_);

    // 10. Usage; the view is its own card.
    usage_ = new JobUsageView(store, job_, sections);
    usageCard_ = usage_;
    column_->addWidget(usage_);

    // 11. The project workspace.
    workspace_ = new inspector::LinkRow(u"projectWorkspace"_s, u"workspace"_s, u"arrow.triangle.branch"_s,
                                        {.radius = 11,
                                         .margins = {17, 17, 17, 17},
                                         .symbolPoints = 20,
                                         .titleFont = OfficeFonts::system(13, QFont::DemiBold),
                                         .lineSpacing = 5},
                                        u"Project workspace"_s,
                                        u"Review changes, checks and integration into the project."_s, sections);
    connect(workspace_, &QAbstractButton::clicked, this, &JobInspector::showWorkspace);
    column_->addWidget(workspace_);

    // The tasks a director's task handed out and the reports that came back, each opening over
    // this sheet.
    delegated_ = new JobDelegatedTasksView(store, job_, sections);
    connect(delegated_, &JobDelegatedTasksView::taskRequested, this, &JobInspector::showTask);
    column_->addWidget(delegated_);

    // 12. Activity: the recorded run steps, or else the office events of the task.
    auto* activity = new QWidget;
    QVBoxLayout* activityColumn = column(activity, 14);
    steps_ = new JobRunStepsView(store, job_, activity);
    timeline_ = new JobRunTimeline(activity);
    activityColumn->addWidget(steps_);
    activityColumn->addWidget(timeline_);
    activityRow_ = new InspectorDisclosure(u"Activity"_s, QString(), false, activity, sections);
    activityRow_->setObjectName(u"activityRow"_s);
    column_->addWidget(activityRow_);

    // 13. The original task: its full instructions and attachments.
    auto* task = new QWidget;
    QVBoxLayout* taskColumn = column(task, 13);
    // Selectable, so the owner can copy from the instructions (a label that spaces its lines
    // cannot be selected).
    prompt_ = kit::textLabel(u"jobPrompt"_s, OfficeFonts::system(12.5), kPromptColour, task);
    prompt_->setTextFormat(Qt::PlainText);
    prompt_->setWordWrap(true);
    prompt_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    taskColumn->addWidget(prompt_);
    attachments_ = new WorkroomAttachments(task);
    connect(attachments_, &WorkroomAttachments::previewRequested, this, &JobInspector::showPreview);
    taskColumn->addWidget(attachments_);
    taskRow_ = new InspectorDisclosure(u"Original task"_s, u"The full instructions for this run"_s, false, task, sections);
    taskRow_->setObjectName(u"originalTaskRow"_s);
    column_->addWidget(taskRow_);

    // 14. Run details.
    details_ = new JobDetailsView(store, job_, nullptr);
    detailsRow_ = new InspectorDisclosure(u"Run details"_s, QString(), false, details_, sections);
    detailsRow_->setObjectName(u"detailsRow"_s);
    column_->addWidget(detailsRow_);
    column_->addStretch(1);
}

void JobInspector::refresh()
{
    if (!store_)
        return;
    const OfficeStore& store = *store_;
    // The store's newer record while it has the task; its last value once it is gone, or nothing
    // at all where the presenter asks for an empty sheet then.
    const Job* current = store.job(job_.id);
    if (current)
        job_ = *current;
    const bool shows = current || !emptyWhenGone_;
    body_->setVisible(shows);
    if (!shows)
        return;

    heading_->refresh(job_);
    refreshApprovals();
    question_->setJob(job_);

    recoveryCard_->setVisible(runtime::canRetryWithFreshContext(store, job_.id));
    recovery_->refresh(job_);
    work_->refresh(job_);
    // The live run's table is not observed: the section follows whatever else refreshes the sheet.
    processes_->setVisible(runtime::supportsProcessInspection(store, job_.id));
    processes_->refresh(job_);
    response_->refresh(job_);
    context_->setVisible(desk_.has_value());

    runtimeLines_->setVisible(job_.runtimeContractVersion.has_value());
    runtimeVersion_->setText(u"Runtime · "_s + job_.runtimeContractVersion.value_or(QString()));
    runtimeIssue_->setVisible(job_.runtimeContractIssue.has_value());
    runtimeIssue_->setText(job_.runtimeContractIssue.value_or(QString()));

    cloud_->refresh(job_);
    usageCard_->setVisible(job_.tokenUsage.has_value());
    usage_->refresh(job_);
    workspace_->setVisible(job_.workspace.has_value() || job_.workspaceSourceJobID.has_value());

    delegated_->refresh(job_);
    refreshActivity();

    // A report's own instructions are the director's working brief (the saved tasks and how to
    // read them); the owner reads what they asked for, the task the reports started from.
    const Job* asked = job_.reportRound ? runtime::rootTask(store, job_) : &job_;
    if (!asked)
        asked = &job_;
    prompt_->setText(asked->prompt);
    const QList<JobAttachment> attachments = asked->attachments.value_or(QList<JobAttachment>());
    attachments_->setVisible(!attachments.isEmpty());
    attachments_->setAttachments(attachments);

    detailsRow_->setSubtitle(inspector::detailSummary(desk_, job_));
    details_->refresh(job_);
}

void JobInspector::refreshApprovals()
{
    const QList<Approval> pending = runtime::status(*store_).approvals().value(job_.id);
    const QString agent = inspector::agentName(*store_, job_);
    QList<QWidget*> shown;
    for (const Approval& approval : pending) {
        auto found = std::ranges::find_if(approvalCards_, [&](QWidget* card) {
            return static_cast<JobApprovalCard*>(card)->approval().id == approval.id;
        });
        JobApprovalCard* card = nullptr;
        if (found != approvalCards_.end()) {
            card = static_cast<JobApprovalCard*>(*found);
            card->setInputs(approval, agent);
        } else {
            const QUuid approvalID = approval.id;
            card = new JobApprovalCard(approval, agent, [this, approvalID](bool allow, bool remember) {
                if (store_)
                    runtime::respond(*store_, approvalID, job_.id, allow, remember);
            }, approvals_);
        }
        shown.append(card);
    }
    for (QWidget* card : std::as_const(approvalCards_)) {
        if (!shown.contains(card)) {
            card->hide();
            // The card may be the sender of the answer that removed its approval.
            card->deleteLater();
        }
    }
    // Laid out again only when the cards or their order changed, so that an unrelated change of
    // the store does not measure the whole column again.
    if (shown != approvalCards_) {
        auto* box = static_cast<QVBoxLayout*>(approvals_->layout());
        for (QWidget* card : std::as_const(shown))
            box->removeWidget(card);
        for (QWidget* card : std::as_const(shown))
            box->addWidget(card);
    }
    approvalCards_ = shown;
    approvals_->setVisible(!shown.isEmpty());
}

void JobInspector::refreshActivity()
{
    const QList<RunStep> steps = inspector::shownSteps(store_->state(), job_);
    QList<OfficeActivity> events;
    if (steps.isEmpty()) {
        for (const OfficeActivity& entry : store_->state().activity.value_or(QList<OfficeActivity>()))
            if (entry.jobID == job_.id)
                events.append(entry);
    }
    steps_->refresh(job_);
    steps_->setVisible(!steps.isEmpty());
    timeline_->setEvents(events);
    timeline_->setVisible(steps.isEmpty() && !events.isEmpty());
    activityRow_->setVisible(!steps.isEmpty() || !events.isEmpty());
    // Counts are plain integers; the words after them never change with the count.
    activityRow_->setSubtitle(!steps.isEmpty() ? QString::number(steps.size()) + u" recorded steps"_s
                                               : QString::number(events.size()) + (events.size() == 1 ? u" office event"_s : u" office events"_s));
}

void JobInspector::setEmptyWhenGone(bool empty)
{
    emptyWhenGone_ = empty;
    refresh();
}

QList<QWidget*> JobInspector::approvalCards() const
{
    return approvalCards_;
}

QAbstractButton* JobInspector::contextButton() const
{
    return context_;
}

QAbstractButton* JobInspector::workspaceButton() const
{
    return workspace_;
}

void JobInspector::reject()
{
    if (close_)
        close_();
    else
        QDialog::reject();
}

void JobInspector::openSheet(QDialog* sheet)
{
    if (secondary_) {
        sheet->deleteLater();
        return;
    }
    secondary_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void JobInspector::showWorkspace()
{
    if (store_)
        openSheet(new ProjectExecutionView(*store_, job_.id, this));
}

void JobInspector::showContext()
{
    if (!store_ || !desk_)
        return;
    const Desk* stored = store_->desk(desk_->id);
    // Without a close action of its own the sheet closes itself, which ends the presentation.
    openSheet(new ContextInspector(*store_, stored ? *stored : *desk_, job_, {}, this));
}

void JobInspector::showPreview(const ResultAttachment& attachment)
{
    if (secondary_)
        return;
    if (store_)
        secondary_ = FilePreview::present(*store_, attachment, this);
}

void JobInspector::showTask(const Job& task)
{
    if (!store_)
        return;
    const Job* stored = store_->job(task.id);
    std::optional<Desk> desk;
    if (const Desk* found = store_->desk(task.deskID))
        desk = *found;
    auto* nested = new JobInspector(*store_, stored ? *stored : task, desk, {}, {}, this);
    nested->setMinimumSize(620, 520);
    nested->resize(760, 720);
    openSheet(nested);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobInspector.cpp"
