#include "runtime/Guardrails.h"

#include "accounts/AccountStatus.h"
#include "runtime/RunControls.h"
#include "store/OfficeStore.h"

#include <QLocale>
#include <QRegularExpression>

#include <limits>

namespace lnh::runtime {

namespace {

constexpr double tokenWindowSeconds = 60;
constexpr double usageFreshSeconds = 900;

// The user's locale's date with an abbreviated month and no weekday, then its short time.
QString resetText(Date reset)
{
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    dateFormat.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    const QDateTime local = reset.toDateTime().toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

std::optional<QString> subscriptionHold(const OfficeStore& store, const Desk& desk, const RunControlPolicy& policy,
                                        Date now)
{
    if (policy.holdAtQuotaPercent < 1)
        return std::nullopt;
    const auto usage = accounts::status(store).usage().find(desk.provider);
    if (usage == accounts::status(store).usage().end() || now.secondsSince(usage->fetchedAt) >= usageFreshSeconds)
        return std::nullopt;
    for (const UsageWindow& window : usage->windows) {
        if (window.used < policy.holdAtQuotaPercent || (window.reset && *window.reset <= now))
            continue;
        QString text = QStringLiteral("Waiting for ") + window.label.toLower() + QStringLiteral(" subscription quota");
        if (window.reset)
            text += QStringLiteral(" · resets ") + resetText(*window.reset);
        return text + u'.';
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> observe(RunGuardrailTracker& tracker, const RunTokenUsage& usage, const RunControlPolicy& policy,
                               Date now)
{
    if (!policy.enabled)
        return std::nullopt;
    const qint64 total = countedTokens(usage);
    if (policy.tokensPerRun >= 1 && total >= policy.tokensPerRun)
        return QStringLiteral("Paused at the per-run token limit (%1).").arg(policy.tokensPerRun);

    const qint64 delta = total > tracker.reportedTokenTotal ? total - tracker.reportedTokenTotal : 0;
    tracker.reportedTokenTotal = std::max(tracker.reportedTokenTotal, total);
    const Date oldest = now.addingSeconds(-tokenWindowSeconds);
    tracker.tokenDeltas.removeIf([&](const std::pair<Date, qint64>& entry) { return entry.first < oldest; });
    if (delta > 0)
        tracker.tokenDeltas.append({now, delta});

    qint64 sum = 0;
    for (const auto& entry : std::as_const(tracker.tokenDeltas))
        sum = saturatingAdd(sum, entry.second);
    if (policy.tokensPerMinute >= 1 && sum >= policy.tokensPerMinute) {
        const QLocale locale;
        return QStringLiteral("Paused at the token-per-minute limit. LNH counted ") + locale.toString(sum)
            + QStringLiteral(" uncached tokens against its local ") + locale.toString(policy.tokensPerMinute)
            + QStringLiteral("-token limit. Review progress before retrying.");
    }
    return std::nullopt;
}

std::optional<QString> observe(RunGuardrailTracker& tracker, const RunToolEvent& event, const RunControlPolicy& policy)
{
    if (!policy.enabled)
        return std::nullopt;
    if (event.completed) {
        tracker.errors = event.failed ? tracker.errors + 1 : 0;
        if (tracker.errors >= policy.consecutiveErrorLimit)
            return QStringLiteral("Paused after %1 consecutive tool failures. Review the task before retrying.")
                .arg(tracker.errors);
        return std::nullopt;
    }
    tracker.repetitions = event.fingerprint == tracker.lastFingerprint ? tracker.repetitions + 1 : 1;
    tracker.lastFingerprint = event.fingerprint;
    if (tracker.repetitions >= policy.repeatedToolLimit)
        return QStringLiteral("Paused after %1 identical tool requests. Review the task or adjust the agent's run limits.")
            .arg(tracker.repetitions);
    return std::nullopt;
}

std::optional<QString> quotaHold(const OfficeStore& store, const Desk& desk, Date now)
{
    const RunControlPolicy policy = runControls(store.state(), desk);
    if (std::optional<QString> hold = subscriptionHold(store, desk, policy, now))
        return hold;

    // The local day and the ledger are read only for a daily budget: most agents have none, and
    // the scheduler asks for every queued job.
    const auto todayTotal = [&](const auto& belongs) {
        const Date dayStart = localDayStart(now);
        const QList<UsageLedgerEntry> ledger = store.state().usageHistory.value_or(QList<UsageLedgerEntry>{});
        qint64 total = 0;
        for (const UsageLedgerEntry& entry : ledger)
            if (entry.day >= dayStart && belongs(entry))
                total = saturatingAdd(total, countedTokens(entry));
        return total;
    };

    if (policy.enabled && policy.dailyTokens >= 1
        && todayTotal([&](const UsageLedgerEntry& entry) { return entry.agentID == desk.id; }) >= policy.dailyTokens)
        return QStringLiteral("Waiting for the agent's daily token budget to reset.");

    const Office* office = store.state().office(desk.officeID);
    if (!office || !office->runControls)
        return std::nullopt;
    const RunControlPolicy& officePolicy = *office->runControls;
    if (officePolicy.enabled && officePolicy.dailyTokens >= 1
        && todayTotal([&](const UsageLedgerEntry& entry) { return entry.officeID == desk.officeID; })
            >= officePolicy.dailyTokens)
        return QStringLiteral("Waiting for the office's daily token budget to reset.");
    return std::nullopt;
}

} // namespace lnh::runtime
