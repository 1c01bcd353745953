#pragma once

// Office documents built without a store, for the decisions that read one.

#include "base/FunctionRef.h"
#include "model/Job.h"
#include "model/OfficeState.h"

#include <QString>
#include <QUuid>

namespace lnh::test {

// Adds a desk of the office, on the "claude" account, and returns its id.
inline QUuid addDeskTo(OfficeState& state, const QUuid& officeID, const QString& name,
                       FunctionRef<void(Desk&)> edit = {})
{
    Desk desk;
    desk.officeID = officeID;
    desk.name = name;
    desk.provider = QStringLiteral("claude");
    if (edit)
        edit(desk);
    state.desks.append(desk);
    return desk.id;
}

// Adds a job of the desk, "Task" with the prompt "Do it", and returns it as added.
inline Job addJobTo(OfficeState& state, const QUuid& deskID, const QUuid& officeID,
                    FunctionRef<void(Job&)> edit = {})
{
    Job job;
    job.officeID = officeID;
    job.deskID = deskID;
    job.title = QStringLiteral("Task");
    job.prompt = QStringLiteral("Do it");
    if (edit)
        edit(job);
    state.jobs.append(job);
    return job;
}

} // namespace lnh::test
