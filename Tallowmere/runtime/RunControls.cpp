#include "runtime/RunControls.h"

#include "store/OfficeStore.h"

#include <algorithm>
#include <limits>

namespace lnh::runtime {

namespace {

qint64 increase(qint64 reported, qint64 previous)
{
    qint64 delta = 0;
    if (__builtin_sub_overflow(reported, previous, &delta))
        return previous < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(delta, 0);
}

} // namespace

QCoro::Task<Expected<void>> saveRunControls(OfficeStore& store, std::optional<RunControlPolicy> policy, QUuid officeID,
                                            std::optional<QUuid> agentID)
{
    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        if (!agentID) {
            Office* office = state.office(officeID);
            if (!office || !office->isLocal())
                return std::unexpected(RunFailure::blocked(QStringLiteral("Choose a local office.")));
            office->runControls = policy;
            return {};
        }
        Desk* desk = state.desk(*agentID);
        if (!desk || desk->officeID != officeID)
            return std::unexpected(RunFailure::blocked(QStringLiteral("Choose an agent in this office.")));
        desk->runControls = policy;
        return {};
    });
    co_return co_await saved;
}

void bookTokens(OfficeStore& store, const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported)
{
    const qint64 input = increase(reported.input, previous.input);
    const qint64 cachedInput = increase(reported.cachedInput, previous.cachedInput);
    const qint64 output = increase(reported.output, previous.output);
    const Date day = localDayStart(reported.measuredAt);

    store.editOutsideTasks([&](OfficeState& state) {
        QList<UsageLedgerEntry> ledger = state.usageHistory.value_or(QList<UsageLedgerEntry>{});
        const auto entry = std::find_if(ledger.begin(), ledger.end(), [&](const UsageLedgerEntry& candidate) {
            return candidate.agentID == desk.id && candidate.providerID == desk.provider && candidate.day == day;
        });
        if (entry != ledger.end()) {
            entry->input = saturatingAdd(entry->input, input);
            entry->cachedInput = saturatingAdd(entry->cachedInput, cachedInput);
            entry->output = saturatingAdd(entry->output, output);
        } else {
            ledger.append(UsageLedgerEntry{.officeID = desk.officeID,
                                           .agentID = desk.id,
                                           .providerID = desk.provider,
                                           .day = day,
                                           .input = input,
                                           .cachedInput = cachedInput,
                                           .output = output});
        }
        state.usageHistory = std::move(ledger);
    });
}

} // namespace lnh::runtime
