#pragma once

// The one reading of an agent's state that every place of the office window shows: a short
// status text and a status colour, from the agent's tasks, its account's sign-in and its rest.

#include "model/Desk.h"
#include "model/Job.h"

#include <QColor>
#include <QList>
#include <QString>

namespace lnh {

class OfficeStore;

namespace office {

// `tasks` are the shown office's tasks in document order; the desk's own are picked from them.
QString agentStatus(const OfficeStore& store, const QList<Job>& tasks, const Desk& desk);
QColor agentColor(const OfficeStore& store, const QList<Job>& tasks, const Desk& desk);

} // namespace office

} // namespace lnh
