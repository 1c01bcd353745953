#pragma once

// The guardrails of a live run and the quota hold of new work. Neither acts by itself: each gives
// back a complete sentence for the owner, or nothing, and the caller pauses the run or keeps the
// job waiting with that sentence.

#include "model/Date.h"
#include "model/RunRecords.h"

#include <QString>

#include <optional>

namespace lnh {

class OfficeStore;
struct Desk;

namespace runtime {

// A token report of the run (its cumulative usage so far) against the per-run and per-minute
// caps. The minute window holds the increases above the highest total seen, so a total that
// falls back (a provider restarting its count) adds nothing until it climbs past the old mark.
std::optional<QString> observe(RunGuardrailTracker& tracker, const RunTokenUsage& usage, const RunControlPolicy& policy,
                               Date now);

// A tool request (counted against identical requests in a row) or completion (counted against
// failures in a row). The counters go on after a pause text; every later event at or over the
// limit gives the text again.
std::optional<QString> observe(RunGuardrailTracker& tracker, const RunToolEvent& event, const RunControlPolicy& policy);

// Why new work of this agent must wait now: its account's subscription quota, its own daily
// token budget, or its office's. Reads the store only.
std::optional<QString> quotaHold(const OfficeStore& store, const Desk& desk, Date now);

} // namespace runtime

} // namespace lnh
