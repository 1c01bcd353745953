#include "viewblocks/state/OfficeTaskIndex.h"

#include "viewblocks/state/WorkroomAttention.h"

namespace lnh {

OfficeTaskIndex::OfficeTaskIndex(const OfficeState& state, const std::optional<QUuid>& officeID)
{
    if (!officeID)
        return;
    tasks_.reserve(state.jobs.size());
    // An agent's tasks often follow each other: the last agent's entry is looked up once for them.
    const QUuid* lastDesk = nullptr;
    office::AgentTasks* own = nullptr;
    for (const Job& job : state.jobs) {
        if (job.officeID != *officeID)
            continue;
        tasks_.append(job);
        if (!lastDesk || *lastDesk != job.deskID) {
            own = &agents_[job.deskID];
            lastDesk = &job.deskID;
        }
        own->add(job);
        ++counts_[std::size_t(job.status)];
    }
    if (state.activity)
        for (const OfficeActivity& entry : *state.activity)
            if (entry.officeID == *officeID)
                activities_.append(entry);
}

const office::AgentTasks& OfficeTaskIndex::agent(const QUuid& deskID) const
{
    static const office::AgentTasks none;
    const auto found = agents_.constFind(deskID);
    return found == agents_.cend() ? none : *found;
}

TaskList OfficeTaskIndex::tasksOf(const QUuid& deskID) const
{
    TaskList own;
    for (const Job& job : tasks_)
        if (job.deskID == deskID)
            own.append(job);
    return own;
}

const TaskList& OfficeTaskIndex::attention() const
{
    if (!attention_)
        attention_ = WorkroomAttention::jobs(tasks_);
    return *attention_;
}

const QList<OfficeActivity>& OfficeTaskIndex::notices() const
{
    if (!notices_)
        notices_ = WorkroomAttention::notices(activities_, tasks_);
    return *notices_;
}

} // namespace lnh
