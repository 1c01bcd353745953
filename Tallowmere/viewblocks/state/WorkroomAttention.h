#pragma once

// Which tasks and activity entries need the owner: open questions, pending approvals, blocked and
// failed work. Every view that shows them asks here, so they all show the same set in the same
// order.

#include "model/OfficeState.h"
#include "model/TaskList.h"

#include <QList>
#include <QString>

namespace lnh::WorkroomAttention {

// The tasks that need the owner, those with an open question first, newest first within each
// group. A liaison member asking the same question as its root (also in the list, also asking)
// is left out: the group's question shows once, on the root.
TaskList jobs(const TaskList& tasks);

// Unread attention entries that none of the given tasks already stands for, in their order.
QList<OfficeActivity> notices(const QList<OfficeActivity>& events, const TaskList& tasks);

// Whether a search text matches the task's title, instructions, response, question or the name of
// its recipient, ignoring letter case; a blank search matches every task.
bool matches(const Job& job, const QString& query, const QString& recipient);

} // namespace lnh::WorkroomAttention
