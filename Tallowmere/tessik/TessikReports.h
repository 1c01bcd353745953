#pragma once

// Returns the results of a local director's Tessik handoffs to that director: once the director's
// job is done and every handoff it prepared has ended, one queued report job carries the request
// and the evidence of every handoff, and the handoffs are linked to it. Never talks to a server.
// Main thread only.

#include "model/RunFailure.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace lnh {

class OfficeStore;

namespace tessik {

// The key prefix of a report job; the source job's id follows it.
inline constexpr QLatin1StringView reportKeyPrefix("tessik-report:");

// Adds the report jobs that are due and links their handoffs; a job with the same key is reused,
// so repeated calls never add a second report for one source job. Fails only when the document
// cannot be changed; source jobs not handled yet wait for a later call. Each report is written
// before the next is made.
QCoro::Task<Expected<void>> reconcileTessikReports(OfficeStore& store);

} // namespace tessik
} // namespace lnh
