#pragma once

#include "model/Desk.h"

namespace lnh::AgentRestPolicy {

// An agent rests after `minutes` without work: never the director, a paused or archived agent,
// or one with work queued, running or waiting (`hasOpenWork`); otherwise once the minutes have
// passed since the later of its last activity (`fallback` when it has none) and its newest job's
// creation (`newestJob`, the distant past without one).
bool isSleeping(const Desk& desk, bool hasOpenWork, Date newestJob, Date now, qint64 minutes, Date fallback);

} // namespace lnh::AgentRestPolicy
