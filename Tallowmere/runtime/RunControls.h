#pragma once

// Saving an office's or agent's run limits, and booking the tokens its runs use.

#include "model/RunLimits.h"

#include <optional>

#include <QCoro/QCoroTask>

namespace lnh {

class OfficeStore;
struct Desk;

namespace runtime {

// Stores `policy` on the local office (no agent) or on one of its agents; nothing removes it, so
// the agent falls back to the office and the office to the defaults. The caller validates first
// and asks for a scheduling pass once it is written, so that work held by the old limits can start.
QCoro::Task<Expected<void>> saveRunControls(OfficeStore& store, std::optional<RunControlPolicy> policy, QUuid officeID,
                                            std::optional<QUuid> agentID = std::nullopt);

// Adds a run's token increase since its `previous` report to the usage ledger entry of the desk's
// agent, account and the local day of the new report, creating the entry when there is none.
// Each count grows by max(reported - previous, 0), so a report below the previous one books
// nothing. Does not save and does not touch the live run.
void bookTokens(OfficeStore& store, const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported);

} // namespace runtime

} // namespace lnh
