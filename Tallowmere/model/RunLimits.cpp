#include "model/RunLimits.h"

#include <algorithm>
#include <limits>

namespace lnh {

namespace {


qint64 counted(qint64 input, qint64 cachedInput, qint64 output)
{
    qint64 uncached = 0;
    if (__builtin_sub_overflow(input, cachedInput, &uncached))
        uncached = cachedInput > 0 ? 0 : std::numeric_limits<qint64>::max();
    return saturatingAdd(std::max<qint64>(uncached, 0), output);
}

bool within(qint64 value, qint64 low, qint64 high)
{
    return value >= low && value <= high;
}

} // namespace

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

RunControlPolicy runControls(const OfficeState& state, const Desk& desk)
{
    if (desk.runControls)
        return *desk.runControls;
    if (const Office* office = state.office(desk.officeID); office && office->runControls)
        return *office->runControls;
    return RunControlPolicy{};
}

Expected<RunControlPolicy> validatedPolicy(const RunControlPolicy& policy)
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

} // namespace lnh
