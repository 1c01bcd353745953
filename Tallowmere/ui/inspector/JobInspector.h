#pragma once

// The task inspector: the sheet in which the owner examines one task and acts on it. A fixed
// heading above a scrolling column of sections (approvals, the agent's question, fresh-context
// recovery, the run's work and background processes, the response, the context button, runtime
// lines, cloud assignments, usage, the project workspace, the tasks a director handed out,
// activity, the original task and the run details), and the secondary sheets the sections ask for.
//
// The sheet changes nothing itself: the sections call the store's operations. It shows a value of
// the task taken when it opened and takes the store's newer record whenever the store changes; a
// task the store drops keeps showing its last value.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/ResultAttachment.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class FreshContextRecovery;
class InspectorDisclosure;
class JobDelegatedTasksView;
class JobCloudAssignmentsView;
class JobDetailsView;
class JobInspectorHeading;
class JobQuestionCard;
class JobResponseSection;
class JobRunStepsView;
class JobRunTimeline;
class OfficeNavigationButton;
class OfficeQuietButton;
class OfficeStore;
class RunProcessesView;
class RunWorkView;
class JobUsageView;
class WorkroomAttachments;

class JobInspector : public QDialog {
    Q_OBJECT

public:
    // `desk` is the task's agent as the presenter found it; `handoff`, when given, hands a
    // finished task to another agent; `close` is what the close button and Escape do.
    JobInspector(OfficeStore& store, const Job& job, std::optional<Desk> desk, std::function<void()> handoff,
                 std::function<void()> close, QWidget* parent = nullptr);
    ~JobInspector() override;

    const Job& job() const { return job_; }
    // Whether the sheet shows nothing once the store no longer has the task (the office window's
    // wish); otherwise it keeps showing the task's last value.
    void setEmptyWhenGone(bool empty);

    // The secondary sheet open now, if any; tests use it to answer or close it.
    QDialog* secondarySheet() const { return secondary_; }

    JobInspectorHeading* heading() const { return heading_; }
    QList<QWidget*> approvalCards() const;
    InspectorDisclosure* activityRow() const { return activityRow_; }
    InspectorDisclosure* originalTaskRow() const { return taskRow_; }
    InspectorDisclosure* detailsRow() const { return detailsRow_; }
    JobDelegatedTasksView* delegatedTasks() const { return delegated_; }
    QAbstractButton* contextButton() const;
    QAbstractButton* workspaceButton() const;

public Q_SLOTS:
    // Escape and the window's close go through the presenter's `close`.
    void reject() override;

private:
    void build();
    void refresh();
    void refreshApprovals();
    void refreshActivity();
    // Opens a secondary sheet over the inspector; it is the only one until it closes.
    void openSheet(QDialog* sheet);
    // The review sheet of the task's project workspace.
    void showWorkspace();
    // The agent's context and memory for this task.
    void showContext();
    void showPreview(const ResultAttachment& attachment);
    // Another task over this sheet: the director's review of cloud assignments, or a task this
    // director's task handed out.
    void showTask(const Job& task);

    QPointer<OfficeStore> store_;
    Job job_;
    std::optional<Desk> desk_;
    std::function<void()> handoff_;
    std::function<void()> close_;

    QPointer<QDialog> secondary_;
    bool emptyWhenGone_ = false;
    QWidget* body_ = nullptr;

    JobInspectorHeading* heading_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* approvals_ = nullptr;
    QList<QWidget*> approvalCards_;
    JobQuestionCard* question_ = nullptr;
    QWidget* recoveryCard_ = nullptr;
    FreshContextRecovery* recovery_ = nullptr;
    RunWorkView* work_ = nullptr;
    RunProcessesView* processes_ = nullptr;
    JobResponseSection* response_ = nullptr;
    OfficeQuietButton* context_ = nullptr;
    QWidget* runtimeLines_ = nullptr;
    QLabel* runtimeVersion_ = nullptr;
    QLabel* runtimeIssue_ = nullptr;
    JobCloudAssignmentsView* cloud_ = nullptr;
    QWidget* usageCard_ = nullptr;
    JobUsageView* usage_ = nullptr;
    OfficeNavigationButton* workspace_ = nullptr;
    JobDelegatedTasksView* delegated_ = nullptr;
    InspectorDisclosure* activityRow_ = nullptr;
    JobRunStepsView* steps_ = nullptr;
    JobRunTimeline* timeline_ = nullptr;
    InspectorDisclosure* taskRow_ = nullptr;
    QLabel* prompt_ = nullptr;
    WorkroomAttachments* attachments_ = nullptr;
    InspectorDisclosure* detailsRow_ = nullptr;
    JobDetailsView* details_ = nullptr;
};

} // namespace lnh
