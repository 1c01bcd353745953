#include "runtime/Guardrails.h"

#include "accounts/AccountStatus.h"
#include "runtime/RunControls.h"
#include "store/StoreFixture.h"

#include <QLocale>

#include <ctime>

namespace lnh::test {
namespace {

// Runs the test in British English and a time zone five hours east of UTC, so that numbers and
// dates have a known form and a local day is not a UTC day.
class PinnedZoneAndLocale {
public:
    PinnedZoneAndLocale()
        : hadZone_(qEnvironmentVariableIsSet("TZ")), zone_(qgetenv("TZ"))
    {
        qputenv("TZ", "<+05>-5");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    ~PinnedZoneAndLocale()
    {
        if (hadZone_)
            qputenv("TZ", zone_);
        else
            qunsetenv("TZ");
        tzset();
        QLocale::setDefault(locale_);
    }

private:
    bool hadZone_;
    QByteArray zone_;
    QLocale locale_;
};

Date localTime(int year, int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

const Date kStart = Date::fromUnixSeconds(1'800'000'000);

// ---- Token reports -------------------------------------------------------------------------------

struct TokenReport {
    double at; // seconds after the start
    qint64 input;
    qint64 cachedInput;
    qint64 output;
    std::optional<QString> expected;
};

QString perMinuteText(const char* counted, const char* limit)
{
    return QStringLiteral("Paused at the token-per-minute limit. LNH counted %1 uncached tokens against its local "
                          "%2-token limit. Review progress before retrying.")
        .arg(QLatin1StringView(counted), QLatin1StringView(limit));
}

TEST(GuardrailTokensTest, PausesAtPerRunAndPerMinuteCaps)
{
    PinnedZoneAndLocale pinned;
    RunControlPolicy perRun;
    perRun.tokensPerRun = 200000;
    perRun.tokensPerMinute = 0;
    RunControlPolicy perMinute; // 100,000 a minute
    RunControlPolicy tighter;
    tighter.tokensPerMinute = 80000;
    const QString perRunText = QStringLiteral("Paused at the per-run token limit (200000).");

    const struct {
        const char* name;
        RunControlPolicy policy;
        QList<TokenReport> reports;
    } cases[] = {
        {"per run: one below passes, the limit pauses", perRun,
         {{0, 199999, 0, 0, std::nullopt}, {1, 200000, 0, 0, perRunText}}},
        {"per run: only output counts when cached exceeds input", perRun,
         {{0, 100, 150, 199999, std::nullopt}, {1, 100, 150, 200000, perRunText}}},
        {"per minute: two reports within a minute", perMinute,
         {{0, 60000, 0, 0, std::nullopt}, {30, 100000, 0, 0, perMinuteText("100,000", "100,000")}}},
        {"per minute: the first increase is pruned after 61 s", perMinute,
         {{0, 60000, 0, 0, std::nullopt}, {61, 130000, 0, 0, std::nullopt}}},
        {"per minute: an increase exactly 60 s old still counts", perMinute,
         {{0, 60000, 0, 0, std::nullopt}, {60, 100000, 0, 0, perMinuteText("100,000", "100,000")}}},
        {"per minute: cached input is not counted", perMinute,
         {{0, 150000, 100000, 0, std::nullopt}, {10, 190000, 100000, 9999, std::nullopt}}},
        {"per minute: a lower total adds nothing until it passes the high mark", tighter,
         {{0, 60000, 0, 0, std::nullopt},
          {10, 10000, 0, 0, std::nullopt},
          {20, 70000, 0, 0, std::nullopt},
          {30, 80000, 0, 0, perMinuteText("80,000", "80,000")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunGuardrailTracker tracker;
        for (const TokenReport& report : c.reports) {
            SCOPED_TRACE(report.at);
            const RunTokenUsage usage{report.input, report.cachedInput, report.output, std::nullopt, std::nullopt,
                                      kStart.addingSeconds(report.at)};
            EXPECT_EQ(runtime::observe(tracker, usage, c.policy, kStart.addingSeconds(report.at)), report.expected);
        }
    }
}

TEST(GuardrailTokensTest, KeepsWindowOfIncreasesAboveTheHighMark)
{
    RunGuardrailTracker tracker;
    const RunControlPolicy policy;
    const auto report = [&](double at, qint64 input) {
        return runtime::observe(tracker, RunTokenUsage{input, 0, 0, std::nullopt, std::nullopt, kStart}, policy,
                       kStart.addingSeconds(at));
    };
    report(0, 60000);
    report(61, 130000);
    EXPECT_EQ(tracker.reportedTokenTotal, 130000);
    EXPECT_EQ(tracker.tokenDeltas, (QList<std::pair<Date, qint64>>{{kStart.addingSeconds(61), 70000}}));
    report(70, 20000); // below the high mark
    EXPECT_EQ(tracker.reportedTokenTotal, 130000);
    EXPECT_EQ(tracker.tokenDeltas.size(), 1);

    // The per-run pause leaves the tracker as it was.
    RunControlPolicy perRun;
    perRun.tokensPerRun = 1000;
    const RunGuardrailTracker before = tracker;
    EXPECT_TRUE(runtime::observe(tracker, RunTokenUsage{500000, 0, 0, std::nullopt, std::nullopt, kStart}, perRun,
                        kStart.addingSeconds(200)));
    EXPECT_EQ(tracker, before);
}

// ---- Tool events ---------------------------------------------------------------------------------

// One letter per event: 'a' or 'b' a request with that fingerprint, '+' a successful completion,
// '-' a failed one.
QList<RunToolEvent> events(const char* script)
{
    QList<RunToolEvent> list;
    for (const char* step = script; *step; ++step) {
        RunToolEvent event;
        event.name = QStringLiteral("shell");
        if (*step == '+' || *step == '-') {
            event.completed = true;
            event.failed = *step == '-';
        } else {
            event.fingerprint = QStringLiteral("shell ") + QLatin1Char(*step);
        }
        list.append(event);
    }
    return list;
}

TEST(GuardrailToolsTest, PausesAtRepeatedRequestsAndConsecutiveFailures)
{
    const auto repeated = [](int count) {
        return QStringLiteral("Paused after %1 identical tool requests. Review the task or adjust the agent's run limits.")
            .arg(count);
    };
    const auto failures = [](int count) {
        return QStringLiteral("Paused after %1 consecutive tool failures. Review the task before retrying.").arg(count);
    };
    const struct {
        const char* name;
        const char* script;
        std::optional<QString> last; // what the last event returns
        int quiet = -1; // how many events before it return nothing; all of them when negative
    } cases[] = {
        {"seven identical requests", "aaaaaaa", std::nullopt},
        {"the eighth identical request", "aaaaaaaa", repeated(8)},
        {"a ninth pauses again", "aaaaaaaaa", repeated(9), 7},
        {"a different request restarts the count", "aaaaaaabaaaaaaa", std::nullopt},
        {"completions do not interrupt the count", "a+a-a+a+a-a+a+a", repeated(8)},
        {"four failures, a success, four failures", "----+----", std::nullopt},
        {"five failures in a row", "-----", failures(5)},
        {"requests do not reset failures", "-a-b-a-b-", failures(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunGuardrailTracker tracker;
        const QList<RunToolEvent> list = events(c.script);
        for (qsizetype index = 0; index < list.size(); ++index) {
            const std::optional<QString> text = runtime::observe(tracker, list[index], RunControlPolicy{});
            if (index < (c.quiet < 0 ? list.size() - 1 : c.quiet))
                ASSERT_EQ(text, std::nullopt) << "event " << index;
            else if (index + 1 < list.size())
                ASSERT_TRUE(text) << "event " << index;
            else
                EXPECT_EQ(text, c.last);
        }
    }
}

TEST(GuardrailToolsTest, DisabledPolicyNeverPausesAndKeepsStartValues)
{
    RunControlPolicy off;
    off.enabled = false;
    off.tokensPerRun = 1;
    off.tokensPerMinute = 1;
    RunGuardrailTracker tracker;
    for (const RunToolEvent& event : events("aaaaaaaaaa----------"))
        EXPECT_EQ(runtime::observe(tracker, event, off), std::nullopt);
    EXPECT_EQ(runtime::observe(tracker, RunTokenUsage{900000, 0, 5, std::nullopt, std::nullopt, kStart}, off, kStart),
              std::nullopt);
    EXPECT_EQ(tracker, RunGuardrailTracker{});
}

// ---- Quota hold ----------------------------------------------------------------------------------

class QuotaHoldTest : public StoreTest {
protected:
    PinnedZoneAndLocale pinned; // before every date below
    // Half past midnight, local time: still the previous day in UTC.
    const Date now = localTime(2026, 3, 11, 0, 30);

    Desk desk(const QUuid& id) const { return *store->desk(id); }
    std::optional<QString> hold(const QUuid& id) const { return runtime::quotaHold(*store, desk(id), now); }

    void setUsage(QList<UsageWindow> windows, double minutesAgo)
    {
        accounts::status(*store).usage.set({{QStringLiteral("claude"), AccountUsage{std::move(windows), now.addingSeconds(-60 * minutesAgo)}}});
    }
    void setDeskPolicy(const QUuid& id, const std::optional<RunControlPolicy>& policy)
    {
        store->editState([&](OfficeState& state) { state.desk(id)->runControls = policy; });
    }
    void setOfficePolicy(const std::optional<RunControlPolicy>& policy)
    {
        store->editState([&](OfficeState& state) { state.office(office)->runControls = policy; });
    }
    void addEntry(const QUuid& agent, const QString& provider, Date day, qint64 input, qint64 cachedInput, qint64 output)
    {
        store->editState([&](OfficeState& state) {
            QList<UsageLedgerEntry> ledger = state.usageHistory.value_or(QList<UsageLedgerEntry>{});
            ledger.append(UsageLedgerEntry{office, agent, provider, day, input, cachedInput, output});
            state.usageHistory = ledger;
        });
    }

    const Date today = localTime(2026, 3, 11, 0);
    const Date yesterday = localTime(2026, 3, 10, 0);
    const QString currentLimit = QStringLiteral("Waiting for current limit subscription quota.");
    const QString agentBudget = QStringLiteral("Waiting for the agent's daily token budget to reset.");
    const QString officeBudget = QStringLiteral("Waiting for the office's daily token budget to reset.");
};

TEST_F(QuotaHoldTest, HoldsOnAFreshFullSubscriptionWindow)
{
    const auto window = [](const char* label, qint64 used, std::optional<Date> reset = std::nullopt) {
        return UsageWindow{QStringLiteral("w"), QString::fromUtf8(label), used, reset};
    };
    RunControlPolicy noQuota;
    noQuota.holdAtQuotaPercent = 0;
    RunControlPolicy atEighty;
    atEighty.holdAtQuotaPercent = 80;
    RunControlPolicy disabled;
    disabled.enabled = false;

    const struct {
        const char* name;
        QList<UsageWindow> windows;
        double minutesAgo;
        std::optional<RunControlPolicy> policy;
        std::optional<QString> expected;
    } cases[] = {
        {"full, fetched 14 minutes ago", {window("Current limit", 100)}, 14, std::nullopt, currentLimit},
        {"full, fetched 15 minutes ago", {window("Current limit", 100)}, 15, std::nullopt, std::nullopt},
        {"99 percent", {window("Current limit", 99)}, 1, std::nullopt, std::nullopt},
        {"over 100 percent", {window("Current limit", 130)}, 1, std::nullopt, currentLimit},
        {"hold turned off", {window("Current limit", 100)}, 1, noQuota, std::nullopt},
        {"protections off still hold", {window("Current limit", 100)}, 1, disabled, currentLimit},
        {"lower threshold", {window("Current limit", 85)}, 1, atEighty, currentLimit},
        {"a window past its reset holds nothing", {window("Weekly", 100, localTime(2026, 3, 11, 0, 29))}, 1, std::nullopt,
         std::nullopt},
        {"the first full window in stored order, with its reset",
         {window("Weekly", 100, localTime(2026, 3, 10, 12)), window("5-hour", 100, localTime(2026, 3, 11, 4, 5)),
          window("Current limit", 100)},
         1, std::nullopt, QStringLiteral("Waiting for 5-hour subscription quota · resets 11 Mar 2026, 04:05.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setUsage(c.windows, c.minutesAgo);
        setDeskPolicy(worker, c.policy);
        EXPECT_EQ(hold(worker), c.expected);
    }

    // Another account's reading does not hold this agent.
    setDeskPolicy(worker, std::nullopt);
    setUsage({window("Current limit", 100)}, 1);
    store->editState([&](OfficeState& state) { state.desk(worker)->provider = QStringLiteral("codex"); });
    EXPECT_EQ(hold(worker), std::nullopt);
}

TEST_F(QuotaHoldTest, HoldsOnTodaysDailyBudgets)
{
    RunControlPolicy budget;
    budget.dailyTokens = 1000;
    RunControlPolicy bigBudget;
    bigBudget.dailyTokens = 100000;
    RunControlPolicy disabledBudget = budget;
    disabledBudget.enabled = false;

    const struct {
        const char* name;
        std::optional<RunControlPolicy> officePolicy;
        std::optional<RunControlPolicy> deskPolicy;
        std::function<void()> ledger;
        std::optional<QString> expected;
    } cases[] = {
        {"no budget", std::nullopt, std::nullopt,
         [this] { addEntry(worker, QStringLiteral("claude"), today, 900000, 0, 0); }, std::nullopt},
        {"yesterday's entries only", std::nullopt, budget,
         [this] { addEntry(worker, QStringLiteral("claude"), yesterday, 5000, 0, 0); },
         std::nullopt},
        {"all of the agent's accounts count together", std::nullopt, budget,
         [this] {
             addEntry(worker, QStringLiteral("claude"), today, 600, 0, 0);
             addEntry(worker, QStringLiteral("codex"), today, 300, 0, 100);
         },
         agentBudget},
        {"cached input does not count", std::nullopt, budget,
         [this] { addEntry(worker, QStringLiteral("claude"), today, 1500, 600, 99); },
         std::nullopt},
        {"other agents do not use the agent's budget", std::nullopt, budget,
         [this] { addEntry(director, QStringLiteral("claude"), today, 5000, 0, 0); }, std::nullopt},
        {"disabled agent policy has no budget", std::nullopt, disabledBudget,
         [this] { addEntry(worker, QStringLiteral("claude"), today, 5000, 0, 0); }, std::nullopt},
        {"the office's budget covers its whole office", budget, bigBudget,
         [this] {
             addEntry(worker, QStringLiteral("claude"), today, 400, 0, 0);
             addEntry(director, QStringLiteral("codex"), today, 600, 0, 0);
         },
         officeBudget},
        {"an agent without its own policy meets the office figure first", budget, std::nullopt,
         [this] { addEntry(worker, QStringLiteral("claude"), today, 1000, 0, 0); }, agentBudget},
        {"a disabled office policy has no office budget", disabledBudget, bigBudget,
         [this] { addEntry(director, QStringLiteral("claude"), today, 5000, 0, 0); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) { state.usageHistory.reset(); });
        setOfficePolicy(c.officePolicy);
        setDeskPolicy(worker, c.deskPolicy);
        c.ledger();
        EXPECT_EQ(hold(worker), c.expected);
    }
}

TEST_F(QuotaHoldTest, SubscriptionComesBeforeBudgetsAndLostOfficesHaveNone)
{
    RunControlPolicy budget;
    budget.dailyTokens = 1000;
    setOfficePolicy(budget);
    addEntry(director, QStringLiteral("claude"), today, 5000, 0, 0);
    EXPECT_EQ(hold(worker), officeBudget);

    setUsage({UsageWindow{QStringLiteral("w"), QStringLiteral("Current limit"), 100, std::nullopt}}, 1);
    EXPECT_EQ(hold(worker), currentLimit);

    // A desk whose office is gone falls back to the defaults and has no office budget.
    accounts::status(*store).usage.set({});
    Desk stray = desk(worker);
    stray.officeID = newID();
    EXPECT_EQ(runtime::quotaHold(*store, stray, now), std::nullopt);
}

} // namespace
} // namespace lnh::test
