#include "runtime/RunControls.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QLocale>

#include <ctime>

namespace lnh::test {
namespace {

// Runs the test in a time zone five hours east of UTC, so that a local day is not a UTC day.
class PinnedZone {
public:
    PinnedZone()
        : hadZone_(qEnvironmentVariableIsSet("TZ")), zone_(qgetenv("TZ"))
    {
        qputenv("TZ", "<+05>-5");
        tzset();
    }
    ~PinnedZone()
    {
        if (hadZone_)
            qputenv("TZ", zone_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool hadZone_;
    QByteArray zone_;
};

Date local(int year, int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

RunTokenUsage usage(qint64 input, qint64 cachedInput, qint64 output, Date measuredAt)
{
    return RunTokenUsage{input, cachedInput, output, std::nullopt, std::nullopt, measuredAt};
}

class RunControlsTest : public StoreTest {
protected:
    Desk desk(const QUuid& id) const { return *store->desk(id); }
    void setOfficePolicy(const std::optional<RunControlPolicy>& policy)
    {
        store->editState([&](OfficeState& state) { state.office(office)->runControls = policy; });
    }
    QList<UsageLedgerEntry> ledger() const { return store->state().usageHistory.value_or(QList<UsageLedgerEntry>{}); }

    PinnedZone zone;
};

// ---- Resolving and validating ------------------------------------------------------------------

TEST_F(RunControlsTest, ResolvesDeskThenOfficeThenDefaults)
{
    const RunControlPolicy defaults = runControls(store->state(), desk(worker));
    EXPECT_TRUE(defaults.enabled);
    EXPECT_EQ(defaults.repeatedToolLimit, 8);
    EXPECT_EQ(defaults.consecutiveErrorLimit, 5);
    EXPECT_EQ(defaults.tokensPerMinute, 100000);
    EXPECT_EQ(defaults.tokensPerRun, 0);
    EXPECT_EQ(defaults.dailyTokens, 0);
    EXPECT_EQ(defaults.holdAtQuotaPercent, 100);
    EXPECT_EQ(defaults.compactContextPercent, 80);
    EXPECT_FALSE(defaults.automaticContextMaintenance);
    EXPECT_FALSE(defaults.contextMaintenanceMinutes);

    RunControlPolicy officePolicy;
    officePolicy.dailyTokens = 5000;
    setOfficePolicy(officePolicy);
    EXPECT_EQ(runControls(store->state(), desk(worker)), officePolicy);

    RunControlPolicy own;
    own.repeatedToolLimit = 3;
    store->editState([&](OfficeState& state) { state.desk(worker)->runControls = own; });
    EXPECT_EQ(runControls(store->state(), desk(worker)), own);
    EXPECT_EQ(runControls(store->state(), desk(director)), officePolicy);

    // A desk whose office is gone gets the defaults, not some other office's limits.
    Desk stray = desk(director);
    stray.officeID = newID();
    EXPECT_EQ(runControls(store->state(), stray), RunControlPolicy{});
}

TEST(RunControlPolicyTest, ValidatesEveryRange)
{
    const auto with = [](FunctionRef<void(RunControlPolicy&)> change) {
        RunControlPolicy policy;
        change(policy);
        return policy;
    };
    const struct {
        const char* name;
        RunControlPolicy policy;
        bool valid;
    } cases[] = {
        {"defaults", RunControlPolicy{}, true},
        {"compact 0", with([](auto& p) { p.compactContextPercent = 0; }), true},
        {"compact 40", with([](auto& p) { p.compactContextPercent = 40; }), true},
        {"compact 95", with([](auto& p) { p.compactContextPercent = 95; }), true},
        {"compact 1", with([](auto& p) { p.compactContextPercent = 1; }), false},
        {"compact 39", with([](auto& p) { p.compactContextPercent = 39; }), false},
        {"compact 96", with([](auto& p) { p.compactContextPercent = 96; }), false},
        {"maintenance 5", with([](auto& p) { p.contextMaintenanceMinutes = 5; }), true},
        {"maintenance 1440", with([](auto& p) { p.contextMaintenanceMinutes = 1440; }), true},
        {"maintenance 4", with([](auto& p) { p.contextMaintenanceMinutes = 4; }), false},
        {"maintenance 1441", with([](auto& p) { p.contextMaintenanceMinutes = 1441; }), false},
        {"repeats 0", with([](auto& p) { p.repeatedToolLimit = 0; }), false},
        {"repeats 1", with([](auto& p) { p.repeatedToolLimit = 1; }), false},
        {"repeats 2", with([](auto& p) { p.repeatedToolLimit = 2; }), true},
        {"repeats 101", with([](auto& p) { p.repeatedToolLimit = 101; }), false},
        {"errors 1", with([](auto& p) { p.consecutiveErrorLimit = 1; }), false},
        {"errors 100", with([](auto& p) { p.consecutiveErrorLimit = 100; }), true},
        {"quota 0", with([](auto& p) { p.holdAtQuotaPercent = 0; }), true},
        {"quota 100", with([](auto& p) { p.holdAtQuotaPercent = 100; }), true},
        {"quota -1", with([](auto& p) { p.holdAtQuotaPercent = -1; }), false},
        {"quota 101", with([](auto& p) { p.holdAtQuotaPercent = 101; }), false},
        {"per minute -1", with([](auto& p) { p.tokensPerMinute = -1; }), false},
        {"per minute 10M", with([](auto& p) { p.tokensPerMinute = 10'000'000; }), true},
        {"per minute 10M+1", with([](auto& p) { p.tokensPerMinute = 10'000'001; }), false},
        {"per run 100M+1", with([](auto& p) { p.tokensPerRun = 100'000'001; }), false},
        {"daily 1G", with([](auto& p) { p.dailyTokens = 1'000'000'000; }), true},
        {"daily 1G+1", with([](auto& p) { p.dailyTokens = 1'000'000'001; }), false},
        {"daily -1", with([](auto& p) { p.dailyTokens = -1; }), false},
        {"disabled", with([](auto& p) { p.enabled = false; p.automaticContextMaintenance = false; }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<RunControlPolicy> result = validatedPolicy(c.policy);
        ASSERT_EQ(result.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*result, c.policy);
        } else {
            EXPECT_TRUE(result.error().isBlocked());
            EXPECT_EQ(result.error().message(),
                      QStringLiteral("Choose valid run limits. Use zero to disable a token or quota limit."));
        }
    }
}

TEST(RunControlPolicyTest, MaintenanceFollowsCompactionUnlessSet)
{
    RunControlPolicy policy;
    EXPECT_TRUE(automaticContextMaintenance(policy));
    EXPECT_EQ(contextMaintenanceMinutes(policy), 60);
    policy.compactContextPercent = 0;
    EXPECT_FALSE(automaticContextMaintenance(policy));
    policy.automaticContextMaintenance = true;
    EXPECT_TRUE(automaticContextMaintenance(policy));
    policy.compactContextPercent = 80;
    policy.automaticContextMaintenance = false;
    policy.contextMaintenanceMinutes = 15;
    EXPECT_FALSE(automaticContextMaintenance(policy));
    EXPECT_EQ(contextMaintenanceMinutes(policy), 15);
}

// ---- Saving --------------------------------------------------------------------------------------

TEST_F(RunControlsTest, SavesOnTheOfficeOrOneAgentAndRemoves)
{
    RunControlPolicy policy;
    policy.tokensPerRun = 50000;

    ASSERT_TRUE(test::awaited(runtime::saveRunControls(*store, policy, office)));
    EXPECT_EQ(store->state().office(office)->runControls, policy);

    policy.dailyTokens = 7;
    ASSERT_TRUE(test::awaited(runtime::saveRunControls(*store, policy, office, worker)));
    EXPECT_EQ(store->desk(worker)->runControls, policy);
    EXPECT_FALSE(store->desk(director)->runControls);

    ASSERT_TRUE(test::awaited(runtime::saveRunControls(*store, std::nullopt, office, worker)));
    EXPECT_FALSE(store->desk(worker)->runControls);
    ASSERT_TRUE(test::awaited(runtime::saveRunControls(*store, std::nullopt, office)));
    EXPECT_FALSE(store->state().office(office)->runControls);

    // Written to disk at once.
    ASSERT_TRUE(test::awaited(runtime::saveRunControls(*store, policy, office)));
    OfficeStore reread(store->file());
    EXPECT_EQ(reread.state().office(office)->runControls, policy);
}

TEST_F(RunControlsTest, RefusesRemoteOfficesAndAgentsOfOtherOffices)
{
    Office remote;
    remote.name = QStringLiteral("Remote");
    remote.driver = QStringLiteral("openclaw");
    Desk outsider;
    outsider.officeID = remote.id;
    outsider.name = QStringLiteral("Eli");
    store->editState([&](OfficeState& state) {
        state.offices.append(remote);
        state.desks.append(outsider);
    });
    const OfficeState before = store->state();

    const struct {
        const char* name;
        QUuid officeID;
        std::optional<QUuid> agentID;
        QString message;
    } cases[] = {
        {"remote office", remote.id, std::nullopt, QStringLiteral("Choose a local office.")},
        {"unknown office", newID(), std::nullopt, QStringLiteral("Choose a local office.")},
        {"agent of another office", office, outsider.id, QStringLiteral("Choose an agent in this office.")},
        {"unknown agent", office, newID(), QStringLiteral("Choose an agent in this office.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<void> saved = test::awaited(runtime::saveRunControls(*store, RunControlPolicy{}, c.officeID, c.agentID));
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().isBlocked());
        EXPECT_EQ(saved.error().message(), c.message);
        EXPECT_EQ(store->state(), before);
    }
}

// ---- Counting and the ledger ----------------------------------------------------------------------

TEST(CountedTokensTest, CountsUncachedInputAndOutput)
{
    const Date now = Date::now();
    EXPECT_EQ(countedTokens(usage(1000, 600, 50, now)), 450);
    EXPECT_EQ(countedTokens(usage(100, 150, 10, now)), 10);
    EXPECT_EQ(countedTokens(UsageLedgerEntry{.input = 100, .cachedInput = 150, .output = 10}), 10);
    // Absurd figures saturate instead of wrapping into a negative count.
    EXPECT_EQ(countedTokens(usage(std::numeric_limits<qint64>::max(), 0, 10, now)), std::numeric_limits<qint64>::max());
}

TEST_F(RunControlsTest, BooksIncreasesPerAgentAccountAndLocalDay)
{
    const Desk agent = desk(worker);
    const Date evening = local(2026, 3, 10, 23, 50);
    const RunTokenUsage zero = usage(0, 0, 0, evening);

    runtime::bookTokens(*store, agent, zero, usage(1000, 400, 100, evening));
    runtime::bookTokens(*store, agent, usage(1000, 400, 100, evening), usage(1500, 600, 160, evening.addingSeconds(60)));
    ASSERT_EQ(ledger().size(), 1);
    EXPECT_EQ(ledger()[0],
              (UsageLedgerEntry{office, worker, QStringLiteral("claude"), local(2026, 3, 10, 0), 1500, 600, 160}));

    // Twenty minutes later it is the next local day (still the 10th in UTC).
    const Date afterMidnight = local(2026, 3, 11, 0, 10);
    ASSERT_EQ(afterMidnight.toDateTime().toUTC().date(), QDate(2026, 3, 10));
    runtime::bookTokens(*store, agent, usage(1500, 600, 160, evening), usage(1700, 600, 200, afterMidnight));
    ASSERT_EQ(ledger().size(), 2);
    EXPECT_EQ(ledger()[1],
              (UsageLedgerEntry{office, worker, QStringLiteral("claude"), local(2026, 3, 11, 0), 200, 0, 40}));

    // Another account of the same agent on the same day keeps its own entry.
    Desk switched = agent;
    switched.provider = QStringLiteral("codex");
    runtime::bookTokens(*store, switched, zero, usage(30, 0, 3, afterMidnight));
    ASSERT_EQ(ledger().size(), 3);
    EXPECT_EQ(ledger()[2].providerID, QStringLiteral("codex"));
    EXPECT_EQ(ledger()[2].input, 30);
    EXPECT_EQ(ledger()[1].input, 200);
}

TEST_F(RunControlsTest, LowerReportBooksNothingButStillWritesTheEntry)
{
    const Desk agent = desk(worker);
    const Date noon = local(2026, 3, 10, 12);
    const RunTokenUsage high = usage(5000, 2000, 300, noon);

    // A provider that restarts its count reports less than before: nothing is booked and no
    // count goes below zero, yet the day's entry exists.
    runtime::bookTokens(*store, agent, high, usage(100, 2500, 10, noon));
    ASSERT_EQ(ledger().size(), 1);
    EXPECT_EQ(ledger()[0], (UsageLedgerEntry{office, worker, QStringLiteral("claude"), local(2026, 3, 10, 0), 0, 500, 0}));

    runtime::bookTokens(*store, agent, high, usage(10, 0, 1, noon));
    ASSERT_EQ(ledger().size(), 1);
    EXPECT_EQ(ledger()[0].input, 0);
    EXPECT_EQ(ledger()[0].cachedInput, 500);
    EXPECT_EQ(ledger()[0].output, 0);
}

} // namespace
} // namespace lnh::test
