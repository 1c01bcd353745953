#pragma once

// The one reading of an agent's state that every place of the office window shows: a short
// status text and a status colour, from the agent's tasks, its account's sign-in and its rest.

#include "model/Desk.h"
#include "model/TaskList.h"

#include <QColor>
#include <QList>
#include <QString>

namespace lnh {

struct Job;

class OfficeStore;

namespace office {

// What an agent's status reads of its own tasks.
struct AgentTasks {
    const Job* active = nullptr; // the first running or awaiting approval
    const Job* last = nullptr;
    bool queued = false;

    // Takes in the next of the agent's tasks in document order.
    void add(const Job& job);
    // The desk's tasks among `tasks`, which are in document order.
    static AgentTasks of(const TaskList& tasks, const QUuid& deskID);
};

QString agentStatus(const OfficeStore& store, const AgentTasks& own, const Desk& desk);
QColor agentColor(const OfficeStore& store, const AgentTasks& own, const Desk& desk);
// `tasks` are the shown office's tasks in document order; the desk's own are picked from them.
QString agentStatus(const OfficeStore& store, const TaskList& tasks, const Desk& desk);
QColor agentColor(const OfficeStore& store, const TaskList& tasks, const Desk& desk);

} // namespace office

} // namespace lnh
