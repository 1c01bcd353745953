#include "runtime/RunControls.h"

#include "store/OfficeStore.h"

#include <algorithm>
#include <limits>

namespace lnh {

namespace {

// Token sums stay far below the range; a corrupt figure must not wrap into a negative count.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

qint64 counted(qint64 input, qint64 cachedInput, qint64 output)
{
    qint64 uncached = 0;
    if (__builtin_sub_overflow(input, cachedInput, &uncached))
        uncached = cachedInput > 0 ? 0 : std::numeric_limits<qint64>::max();
    return saturatingAdd(std::max<qint64>(uncached, 0), output);
}

qint64 increase(qint64 reported, qint64 previous)
{
    qint64 delta = 0;
    if (__builtin_sub_overflow(reported, previous, &delta))
        return previous < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(delta, 0);
}

bool within(qint64 value, qint64 low, qint64 high)
{
    return value >= low && value <= high;
}

} // namespace

RunControlPolicy runControls(const OfficeStore& store, const Desk& desk)
{
    if (desk.runControls)
        return *desk.runControls;
    if (const Office* office = store.state().office(desk.officeID); office && office->runControls)
        return *office->runControls;
    return RunControlPolicy{};
}

Expected<RunControlPolicy> validated(const RunControlPolicy& policy)
{
    const bool valid = within(policy.repeatedToolLimit, 2, 100) && within(policy.consecutiveErrorLimit, 2, 100)
        && within(policy.tokensPerMinute, 0, 10'000'000) && within(policy.tokensPerRun, 0, 100'000'000)
        && within(policy.dailyTokens, 0, 1'000'000'000) && within(policy.holdAtQuotaPercent, 0, 100)
        && (policy.compactContextPercent == 0 || within(policy.compactContextPercent, 40, 95))
        && (!policy.contextMaintenanceMinutes || within(*policy.contextMaintenanceMinutes, 5, 1440));
    if (!valid)
        return std::unexpected(
            RunFailure::blocked(QStringLiteral("Choose valid run limits. Use zero to disable a token or quota limit.")));
    return policy;
}

Expected<void> saveRunControls(OfficeStore& store, const std::optional<RunControlPolicy>& policy, const QUuid& officeID,
                               const std::optional<QUuid>& agentID)
{
    return store.mutatePortfolio([&](OfficeState& state) -> Expected<void> {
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
}

bool automaticContextMaintenance(const RunControlPolicy& policy)
{
    return policy.automaticContextMaintenance.value_or(policy.compactContextPercent > 0);
}

qint64 contextMaintenanceMinutes(const RunControlPolicy& policy)
{
    return policy.contextMaintenanceMinutes.value_or(60);
}

qint64 countedTokens(const RunTokenUsage& usage)
{
    return counted(usage.input, usage.cachedInput, usage.output);
}

qint64 countedTokens(const UsageLedgerEntry& entry)
{
    return counted(entry.input, entry.cachedInput, entry.output);
}

Date localDayStart(Date date)
{
    return Date::fromDateTime(date.toDateTime().toLocalTime().date().startOfDay());
}

void bookTokens(OfficeStore& store, const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported)
{
    const qint64 input = increase(reported.input, previous.input);
    const qint64 cachedInput = increase(reported.cachedInput, previous.cachedInput);
    const qint64 output = increase(reported.output, previous.output);
    const Date day = localDayStart(reported.measuredAt);

    store.editState([&](OfficeState& state) {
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

} // namespace lnh
