#pragma once

// Project work handed to an office and what a project task is told: the project context block
// that a task of a project reads at the end of its prompt, the choice of the Managing Director who
// receives the owner's project assignments, and the two ways the owner hands it work, a new
// assignment and a request for changes to a saved result. Both queue one plain job in one write
// and then run the scheduler; a refusal queues nothing and leaves the scheduler alone.

#include "model/Job.h"
#include "portfolio/Portfolio.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace portfolio {

// The block appended to a task's prompt: which project it serves, where that project's work
// comes from, its goal, state, owner, linked offices, next step and reference folder, the rules of
// access and publishing and, for a revision task, the result to revise. Empty for a task without
// project, a project that is gone and a project of another office. Built from the current
// document at every call.
QString projectContext(const OfficeStore& store, const Job& job);

// The desk that receives the office's project work: the first coordinator of the local office
// that is neither paused nor archived. None while the company's first setup is pending.
const Desk* portfolioDirector(const OfficeStore& store, const QUuid& officeID);

// Queues the owner's assignment for the Managing Director of the project's home office; the
// queued job.
QCoro::Task<PortfolioExpected<Job>> enqueueProjectAssignment(OfficeStore& store, QUuid projectID, QString title, QString prompt);

// Records the owner's request for changes to a result: comments it, marks it as needing changes and
// queues its revision for the Managing Director, in one write; the queued job. With an expected
// revision, a result that changed since the owner read it is refused.
QCoro::Task<PortfolioExpected<Job>> requestResultRevision(OfficeStore& store, QUuid resultID, QString instruction,
                                                          std::optional<qint64> expectedRevision);

} // namespace portfolio

} // namespace lnh
