#pragma once

// The limits that apply to an agent's runs as the document sets them, and how their tokens count.

#include "model/OfficeState.h"
#include "model/RunFailure.h"
#include "model/RunRecords.h"

namespace lnh {

// The agent's own run controls, else those of its office, else the defaults.
RunControlPolicy runControls(const OfficeState& state, const Desk& desk);

// The policy unchanged when every limit is inside its accepted range; else the one refusal that
// covers every field.
Expected<RunControlPolicy> validatedPolicy(const RunControlPolicy& policy);

// Whether the agent's context is maintained between assignments: as set, else exactly when
// compaction is on.
bool automaticContextMaintenance(const RunControlPolicy& policy);
// The fallback maintenance interval in minutes when the context size is unknown.
qint64 contextMaintenanceMinutes(const RunControlPolicy& policy);

// The tokens every limit counts: uncached input plus output. Cached input never counts, and a
// cached figure above the input leaves only the output.
qint64 countedTokens(const RunTokenUsage& usage);
qint64 countedTokens(const UsageLedgerEntry& entry);

// Token sums stay far below the range; a corrupt figure must not wrap into a negative count.
qint64 saturatingAdd(qint64 a, qint64 b);

// The start of the local calendar day (current time zone) that `date` falls in.
Date localDayStart(Date date);

} // namespace lnh
