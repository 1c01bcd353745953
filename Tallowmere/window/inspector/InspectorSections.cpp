#include "window/inspector/InspectorSections.h"

#include "cloud/views/JobCloudAssignments.h"
#include "continuity/views/ContextInspector.h"
#include "model/Job.h"
#include "runtime/OwnerControls.h"
#include "runtime/Reports.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/InspectorParts.h"
#include "viewblocks/panels/JobUsage.h"
#include "window/inspector/FreshContextRecovery.h"
#include "window/inspector/InspectorDisclosure.h"
#include "window/inspector/JobApprovalCard.h"
#include "window/inspector/JobDelegatedTasks.h"
#include "window/inspector/JobDetails.h"
#include "window/inspector/JobResponseSection.h"
#include "window/inspector/JobRunSteps.h"
#include "window/inspector/RunProcessesView.h"
#include "window/inspector/RunWorkView.h"
#include "window/workroom/JobQuestionCard.h"
#include "window/workroom/JobRunTimeline.h"
#include "window/workroom/WorkroomAttachments.h"
#include "workspaces/views/ProjectExecutionView.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

using inspector::column;

namespace {

const QColor kPromptColour(205, 203, 197);

// One card per pending approval.
InspectorSectionView approvalsSection(const InspectorSectionMaking& making)
{
    auto* approvals = new JobApprovalList(making.store, making.parent);
    return {.view = approvals, .refresh = [approvals](const Job& job) { approvals->refresh(job); }};
}

// The agent's open question; the card decides itself whether it shows anything.
InspectorSectionView questionSection(const InspectorSectionMaking& making)
{
    auto* question = new JobQuestionCard(making.store, making.parent);
    return {.view = question, .refresh = [question](const Job& job) { question->setJob(job); }};
}

InspectorSectionView recoverySection(const InspectorSectionMaking& making)
{
    auto* card = new inspector::Card(12, making.parent, OfficeColors::withAlpha(OfficeColors::mint(), 0.06));
    card->setObjectName(u"freshContextCard"_s);
    auto* recovery = new FreshContextRecovery(making.store, making.job, card);
    column(card, 11, QMargins(18, 18, 18, 18))->addWidget(recovery);
    return {.view = card, .refresh = [&store = making.store, card, recovery](const Job& job) {
                card->setVisible(runtime::canRetryWithFreshContext(store, job.id));
                recovery->refresh(job);
            }};
}

// The run's plan, changed files and diff.
InspectorSectionView workSection(const InspectorSectionMaking& making)
{
    auto* work = new RunWorkView(making.job, making.parent);
    return {.view = work, .refresh = [work](const Job& job) { work->refresh(job); }};
}

// The run's background processes.
InspectorSectionView processesSection(const InspectorSectionMaking& making)
{
    auto* processes = new RunProcessesView(making.store, making.job, making.parent);
    return {.view = processes, .refresh = [&store = making.store, processes](const Job& job) {
                // The live run's table is not observed: the section follows whatever else refreshes
                // the sheet.
                processes->setVisible(runtime::supportsProcessInspection(store, job.id));
                processes->refresh(job);
            }};
}

InspectorSectionView responseSection(const InspectorSectionMaking& making)
{
    auto* response = new JobResponseSection(making.store, making.job, making.parent);
    QObject::connect(response, &JobResponseSection::previewRequested, response, making.preview);
    return {.view = response, .refresh = [response](const Job& job) { response->refresh(job); }};
}

// The runtime contract.
InspectorSectionView runtimeSection(const InspectorSectionMaking& making)
{
    auto* lines = new QWidget(making.parent);
    QVBoxLayout* runtime = column(lines, 4);
    QLabel* version = kit::textLabel(u"runtimeVersion"_s, OfficeFonts::system(10), OfficeColors::muted(), lines);
    QLabel* issue = kit::textLabel(u"runtimeIssue"_s, OfficeFonts::system(11), OfficeColors::orange(), lines);
    issue->setWordWrap(true);
    runtime->addWidget(version);
    runtime->addWidget(issue);
    return {.view = lines, .refresh = [lines, version, issue](const Job& job) {
                lines->setVisible(job.runtimeContractVersion.has_value());
                version->setText(u"Runtime · "_s + job.runtimeContractVersion.value_or(QString()));
                issue->setVisible(job.runtimeContractIssue.has_value());
                issue->setText(job.runtimeContractIssue.value_or(QString()));
            }};
}

// The view is its own card.
InspectorSectionView usageSection(const InspectorSectionMaking& making)
{
    auto* usage = new JobUsageView(making.store, making.job, making.parent);
    return {.view = usage, .refresh = [usage](const Job& job) {
                usage->setVisible(job.tokenUsage.has_value());
                usage->refresh(job);
            }};
}

// The tasks a director's task handed out and the reports that came back, each opening over the
// sheet.
InspectorSectionView delegatedSection(const InspectorSectionMaking& making)
{
    auto* delegated = new JobDelegatedTasksView(making.store, making.job, making.parent);
    QObject::connect(delegated, &JobDelegatedTasksView::taskRequested, delegated, making.showTask);
    return {.view = delegated, .refresh = [delegated](const Job& job) { delegated->refresh(job); }};
}

// The recorded run steps, or else the office events of the task.
InspectorSectionView activitySection(const InspectorSectionMaking& making)
{
    auto* activity = new QWidget;
    QVBoxLayout* activityColumn = column(activity, 14);
    auto* steps = new JobRunStepsView(making.store, making.job, activity);
    auto* timeline = new JobRunTimeline(activity);
    activityColumn->addWidget(steps);
    activityColumn->addWidget(timeline);
    auto* row = new InspectorDisclosure(u"Activity"_s, QString(), false, activity, making.parent);
    row->setObjectName(u"activityRow"_s);
    return {.view = row, .refresh = [&store = making.store, row, steps, timeline](const Job& job) {
                const QList<RunStep> shown = inspector::shownSteps(store.state(), job);
                QList<OfficeActivity> events;
                if (shown.isEmpty()) {
                    for (const OfficeActivity& entry : store.state().activity.value_or(QList<OfficeActivity>()))
                        if (entry.jobID == job.id)
                            events.append(entry);
                }
                steps->refresh(job);
                steps->setVisible(!shown.isEmpty());
                timeline->setEvents(events);
                timeline->setVisible(shown.isEmpty() && !events.isEmpty());
                row->setVisible(!shown.isEmpty() || !events.isEmpty());
                // Counts are plain integers; the words after them never change with the count.
                row->setSubtitle(!shown.isEmpty() ? QString::number(shown.size()) + u" recorded steps"_s
                                                  : QString::number(events.size())
                                                        + (events.size() == 1 ? u" office event"_s : u" office events"_s));
            }};
}

// The original task: its full instructions and attachments.
InspectorSectionView originalTaskSection(const InspectorSectionMaking& making)
{
    auto* task = new QWidget;
    QVBoxLayout* taskColumn = column(task, 13);
    // Selectable, so the owner can copy from the instructions (a label that spaces its lines
    // cannot be selected).
    QLabel* prompt = kit::textLabel(u"jobPrompt"_s, OfficeFonts::system(12.5), kPromptColour, task);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    taskColumn->addWidget(prompt);
    auto* attachments = new WorkroomAttachments(task);
    QObject::connect(attachments, &WorkroomAttachments::previewRequested, attachments, making.preview);
    taskColumn->addWidget(attachments);
    auto* row = new InspectorDisclosure(u"Original task"_s, u"The full instructions for this run"_s, false, task,
                                        making.parent);
    row->setObjectName(u"originalTaskRow"_s);
    return {.view = row, .refresh = [&store = making.store, prompt, attachments](const Job& job) {
                // A report's own instructions are the director's working brief (the saved tasks and
                // how to read them); the owner reads what they asked for, the task the reports started
                // from.
                const Job* asked = job.reportRound ? runtime::rootTask(store, job) : &job;
                if (!asked)
                    asked = &job;
                prompt->setText(asked->prompt);
                const QList<JobAttachment> files = asked->attachments.value_or(QList<JobAttachment>());
                attachments->setVisible(!files.isEmpty());
                attachments->setAttachments(files);
            }};
}

InspectorSectionView detailsSection(const InspectorSectionMaking& making)
{
    auto* details = new JobDetailsView(making.store, making.job, nullptr);
    auto* row = new InspectorDisclosure(u"Run details"_s, QString(), false, details, making.parent);
    row->setObjectName(u"detailsRow"_s);
    return {.view = row, .refresh = [desk = making.desk, row, details](const Job& job) {
                row->setSubtitle(inspector::detailSummary(desk, job));
                details->refresh(job);
            }};
}

// The row of each section, none for the end of the list. A section left out of the switch does not
// compile, and the list is the walk through it, so a new section cannot go without its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::optional<InspectorSectionInfo> describe(InspectorSection section)
{
    using enum InspectorSection;
    using Row = InspectorSectionInfo;
    switch (section) {
    case approvals:
        return Row{.section = section, .make = approvalsSection};
    case question:
        return Row{.section = section, .make = questionSection};
    case recovery:
        return Row{.section = section, .make = recoverySection};
    case work:
        return Row{.section = section, .make = workSection};
    case processes:
        return Row{.section = section, .make = processesSection};
    case response:
        return Row{.section = section, .make = responseSection};
    case context:
        return Row{.section = section, .make = continuity::contextSection};
    case runtimeContract:
        return Row{.section = section, .make = runtimeSection};
    case cloudAssignments:
        return Row{.section = section, .make = cloud::assignmentsSection};
    case usage:
        return Row{.section = section, .make = usageSection};
    case workspace:
        return Row{.section = section, .make = workspaces::workspaceSection};
    case delegated:
        return Row{.section = section, .make = delegatedSection};
    case activity:
        return Row{.section = section, .make = activitySection};
    case originalTask:
        return Row{.section = section, .make = originalTaskSection};
    case details:
        return Row{.section = section, .make = detailsSection};
    case count:
        break;
    }
    return std::nullopt;
}
#pragma GCC diagnostic pop

} // namespace

const QList<InspectorSectionInfo>& inspector::inspectorSections()
{
    static const QList<InspectorSectionInfo> sections = [] {
        QList<InspectorSectionInfo> made;
        for (int i = 0; const std::optional<InspectorSectionInfo> row = describe(InspectorSection(i)); ++i)
            made.append(*row);
        return made;
    }();
    return sections;
}

} // namespace lnh
