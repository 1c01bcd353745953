#pragma once

// The Managing Director's final report of a project task as a result of the project: a safety net
// behind the agents' own publishing, so that a report does not live only in the task's response.

#include "model/Job.h"

#include <QCoro/QCoroTask>

namespace lnh {

class OfficeStore;

namespace portfolio {

// Saves the report of the finished task as a new result of its project, or as the next version of
// the result a revision task revises, authored by the Managing Director. Nothing is captured for
// other agents' tasks, tasks that did not end done, empty reports, archived projects, a task whose
// result was already published from it, or a revision already saved during the revision's work.
// When the save is refused, the office's activity feed says so and the report stays in the task;
// the caller never sees a failure, and need not wait for the save.
QCoro::Task<void> captureProjectReport(OfficeStore& store, Job job);

} // namespace portfolio

} // namespace lnh
