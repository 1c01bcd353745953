#pragma once

// Delegated work coming back: the consolidated report that a director or office liaison receives
// once every assignment it handed out has ended, and the closing of a liaison's root job when the
// liaison's own report has ended.
//
// Both change the document in memory only; the caller saves and schedules right after them.

namespace lnh {

struct Job;

class OfficeStore;

namespace runtime {

// Queues one report job for the delegating job of `job` (its parent) once the last routed child
// of that parent has ended. `job` is the finished job as its caller holds it, already stored with
// its end status. Adds at most one job; a delegating job never gets a second report.
void reportIfReady(OfficeStore& store, const Job& job);

// The task a chain of reports started from: above a report stands the job it reports on, up to
// the first that is no report; `job` itself when it is none. A chain that loops back is walked
// once.
const Job* rootTask(const OfficeStore& store, const Job& job);

// When `job` is the ended work of an office liaison's chain (for example the liaison's own
// report), hands its outcome to the waiting liaison root, adds a feed entry and lets the
// director's report for that root follow.
void completeLiaisonIfReady(OfficeStore& store, const Job& job);

} // namespace runtime

} // namespace lnh
