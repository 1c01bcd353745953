#pragma once

// The task inspector: the sheet in which the owner examines one task and acts on it. A fixed
// heading above a scrolling column of sections (approvals, the agent's question, fresh-context
// recovery, the run's work and background processes, the response, the context button, runtime
// lines, cloud assignments, usage, the project workspace, the tasks a director handed out,
// activity, the original task and the run details: the rows of InspectorSections, in their
// order), and the secondary sheets the sections ask for.
//
// The sheet changes nothing itself: the sections call the store's operations. It shows a value of
// the task taken when it opened and takes the store's newer record whenever the store changes; a
// task the store drops keeps showing its last value.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/ResultAttachment.h"
#include "window/inspector/InspectorSections.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;

namespace lnh {

class InspectorDisclosure;
class JobDelegatedTasksView;
class JobInspectorHeading;
class OfficeStore;

class JobInspector : public QDialog {
    Q_OBJECT

public:
    // `desk` is the task's agent as the presenter found it; `handoff`, when given, hands a
    // finished task to another agent; `close` is what the close button and Escape do.
    JobInspector(OfficeStore& store, const Job& job, std::optional<Desk> desk, std::function<void()> handoff,
                 std::function<void()> close, QWidget* parent = nullptr);
    ~JobInspector() override;

    // Makes this sheet the one that features' views open for a task (taskSheet), emptied once the
    // store drops the task.
    static void install();

    const Job& job() const { return job_; }
    // Whether the sheet shows nothing once the store no longer has the task (the office window's
    // wish); otherwise it keeps showing the task's last value.
    void setEmptyWhenGone(bool empty);

    // The secondary sheet open now, if any; tests use it to answer or close it.
    QDialog* secondarySheet() const { return secondary_; }

    JobInspectorHeading* heading() const { return heading_; }
    // A section's view in the column.
    QWidget* section(InspectorSection section) const;
    QList<QWidget*> approvalCards() const;
    InspectorDisclosure* activityRow() const;
    InspectorDisclosure* originalTaskRow() const;
    InspectorDisclosure* detailsRow() const;
    JobDelegatedTasksView* delegatedTasks() const;
    QAbstractButton* contextButton() const;
    QAbstractButton* workspaceButton() const;

public Q_SLOTS:
    // Escape and the window's close go through the presenter's `close`.
    void reject() override;

private:
    void build();
    void refresh();
    // Opens a secondary sheet over the inspector; it is the only one until it closes.
    void openSheet(QDialog* sheet);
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
    // The sections in the column's order.
    QList<std::pair<InspectorSection, InspectorSectionView>> sections_;
};

} // namespace lnh
