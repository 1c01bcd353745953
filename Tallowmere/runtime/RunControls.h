#pragma once

// The limits that apply to an agent's runs, and the accounting of the tokens its runs use.

#include "model/RunFailure.h"
#include "model/RunRecords.h"

#include <optional>

namespace lnh {

class OfficeStore;
struct Desk;

// The agent's own run controls, else those of its office, else the defaults.
RunControlPolicy runControls(const OfficeStore& store, const Desk& desk);

// The policy unchanged when every limit is inside its accepted range; else the one refusal that
// covers every field.
Expected<RunControlPolicy> validated(const RunControlPolicy& policy);

// Stores `policy` on the local office (no agent) or on one of its agents; nothing removes it, so
// the agent falls back to the office and the office to the defaults. The caller validates first
// and asks for a scheduling pass afterwards, so that work held by the old limits can start.
Expected<void> saveRunControls(OfficeStore& store, const std::optional<RunControlPolicy>& policy, const QUuid& officeID,
                               const std::optional<QUuid>& agentID = std::nullopt);

// Whether the agent's context is maintained between assignments: as set, else exactly when
// compaction is on.
bool automaticContextMaintenance(const RunControlPolicy& policy);
// The fallback maintenance interval in minutes when the context size is unknown.
qint64 contextMaintenanceMinutes(const RunControlPolicy& policy);

// The tokens every limit counts: uncached input plus output. Cached input never counts, and a
// cached figure above the input leaves only the output.
qint64 countedTokens(const RunTokenUsage& usage);
qint64 countedTokens(const UsageLedgerEntry& entry);

// The start of the local calendar day (current time zone) that `date` falls in.
Date localDayStart(Date date);

// Adds a run's token increase since its `previous` report to the usage ledger entry of the desk's
// agent, account and the local day of the new report, creating the entry when there is none.
// Each count grows by max(reported - previous, 0), so a report below the previous one books
// nothing. Does not save and does not touch the live run.
void bookTokens(OfficeStore& store, const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported);

} // namespace lnh
