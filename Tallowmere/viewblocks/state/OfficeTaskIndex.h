#pragma once

// What the window reads of one office's tasks and activity feed, gathered in one pass over the
// document and kept until the document changes: the tasks in document order, each agent's own,
// counts by status, and what needs the owner. An office with years of finished tasks costs every
// view a lookup instead of a walk over all of them.
//
// The index points into the document it was made from and is read only until that changes.

#include "model/OfficeState.h"
#include "model/TaskList.h"
#include "viewblocks/state/AgentStatus.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <array>
#include <optional>

namespace lnh {

class OfficeTaskIndex {
public:
    OfficeTaskIndex() = default;
    // The tasks and feed entries of `officeID` in `state`; none without an office.
    OfficeTaskIndex(const OfficeState& state, const std::optional<QUuid>& officeID);

    // The office's tasks in document order.
    const TaskList& tasks() const { return tasks_; }
    // The office's feed entries in document order.
    const QList<OfficeActivity>& activities() const { return activities_; }
    // What an agent's status reads of its tasks; nothing for an agent without tasks.
    const office::AgentTasks& agent(const QUuid& deskID) const;
    // An agent's tasks in document order.
    TaskList tasksOf(const QUuid& deskID) const;
    qsizetype count(JobStatus status) const { return counts_[std::size_t(status)]; }
    // Running or waiting for an approval.
    qsizetype activeCount() const { return count(JobStatus::running) + count(JobStatus::approval); }
    // Some task is queued, running or waiting for an approval.
    bool hasOpen() const { return activeCount() + count(JobStatus::queued) > 0; }
    // The tasks that need the owner, in WorkroomAttention's order.
    const TaskList& attention() const;
    // The unread attention entries that no task of the office stands for.
    const QList<OfficeActivity>& notices() const;

private:
    TaskList tasks_;
    QList<OfficeActivity> activities_;
    QHash<QUuid, office::AgentTasks> agents_;
    std::array<qsizetype, std::size(json::EnumNames<JobStatus>::names)> counts_{};
    // Made on first use: not every refresh asks for them.
    mutable std::optional<TaskList> attention_;
    mutable std::optional<QList<OfficeActivity>> notices_;
};

} // namespace lnh
