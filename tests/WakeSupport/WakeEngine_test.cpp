#include "WakeEngine.h"
#include "WakeWire.h"

#include <gtest/gtest.h>

#include <deque>

namespace lnh::wake_engine_test {
namespace {

using Outcome = std::expected<WakeCommandResult, WakeFailure>;
using Kind = WakeFailure::Kind;

const WakePlan weekdayMorning {7, 5, WakeDays::weekdays};
const WakePlan everyEvening {22, 30, WakeDays::everyDay};
const QStringList readCall {QStringLiteral("-g"), QStringLiteral("sched")};
const QStringList cancelCall {QStringLiteral("repeat"), QStringLiteral("cancel")};

Outcome listing(const QStringList& lines)
{
    QString text = QStringLiteral("Repeating power events:\n");
    for (const QString& line : lines)
        text += QStringLiteral("  ") + line + u'\n';
    return WakeCommandResult {0, text};
}
Outcome exited(qint32 code, QString output = {}) { return WakeCommandResult {code, std::move(output)}; }
Outcome failed(Kind kind) { return std::unexpected(WakeFailure(kind)); }

// Answers each call with the next scripted outcome and keeps the argument lists it was given.
struct ScriptedRunner {
    std::deque<Outcome> answers;
    QList<QStringList> calls;

    WakeCommandRunner runner()
    {
        return [this](const QStringList& arguments) -> Outcome {
            calls.append(arguments);
            if (answers.empty())
                return failed(Kind::command);
            Outcome next = answers.front();
            answers.pop_front();
            return next;
        };
    }
};

QByteArray request(std::optional<WakePlan> expected, std::optional<WakePlan> desired)
{
    return WakeChangeRequest {expected, desired}.encoded();
}

struct ApplyCase {
    const char* name;
    std::optional<WakePlan> expected;
    std::optional<WakePlan> desired;
    QList<Outcome> answers;
    QList<QStringList> calls;
    std::expected<WakeSnapshot, WakeFailure> result;
};

class WakeScheduleEngineApply : public testing::TestWithParam<ApplyCase> { };

TEST_P(WakeScheduleEngineApply, ReadsComparesChangesAndVerifies)
{
    const ApplyCase& c = GetParam();
    ScriptedRunner script;
    script.answers.assign(c.answers.begin(), c.answers.end());
    WakeScheduleEngine engine(script.runner());

    const auto result = engine.apply(request(c.expected, c.desired));

    EXPECT_EQ(script.calls, c.calls);
    ASSERT_EQ(result.has_value(), c.result.has_value()) << (result ? "" : qPrintable(result.error().code()));
    if (result)
        EXPECT_EQ(*result, *c.result);
    else
        EXPECT_EQ(result.error(), c.result.error()) << qPrintable(result.error().errorDescription());
}

const QString morningLine = weekdayMorning.systemLine();
const QString eveningLine = everyEvening.systemLine();
const QString foreignLine = QStringLiteral("wake at 6:00AM every day");
const std::unexpected<WakeFailure> conflict {WakeFailure(Kind::conflict)};
const std::unexpected<WakeFailure> verification {WakeFailure(Kind::verification)};

INSTANTIATE_TEST_SUITE_P(
    Cases, WakeScheduleEngineApply,
    testing::Values(
        ApplyCase {"NothingToNothingReadsOnce", std::nullopt, std::nullopt, {listing({})}, {readCall}, WakeSnapshot()},
        ApplyCase {"BlankListingCountsAsEmpty", std::nullopt, std::nullopt, {exited(0, QStringLiteral("\n"))}, {readCall}, WakeSnapshot()},
        ApplyCase {"UnexpectedEventConflictsEvenWhenItIsTheDesiredOne", std::nullopt, weekdayMorning,
                   {listing({morningLine})}, {readCall}, conflict},
        ApplyCase {"ForeignEventConflicts", weekdayMorning, everyEvening, {listing({foreignLine})}, {readCall}, conflict},
        ApplyCase {"ExpectedPlanMissingConflicts", weekdayMorning, std::nullopt, {listing({})}, {readCall}, conflict},
        ApplyCase {"ExpectedPlanBesideAnotherEventConflicts", weekdayMorning, everyEvening,
                   {listing({morningLine, foreignLine})}, {readCall}, conflict},
        ApplyCase {"DesiredPlanAlreadySetReadsOnce", weekdayMorning, weekdayMorning, {listing({morningLine})}, {readCall},
                   WakeSnapshot({morningLine})},
        ApplyCase {"SetsAPlanAndVerifiesIt", std::nullopt, weekdayMorning, {listing({}), exited(0), listing({morningLine})},
                   {readCall, weekdayMorning.arguments(), readCall}, WakeSnapshot({morningLine})},
        ApplyCase {"ReplacesAPlan", weekdayMorning, everyEvening, {listing({morningLine}), exited(0), listing({eveningLine})},
                   {readCall, everyEvening.arguments(), readCall}, WakeSnapshot({eveningLine})},
        ApplyCase {"CancelsAndVerifiesNothingRemains", weekdayMorning, std::nullopt, {listing({morningLine}), exited(0), listing({})},
                   {readCall, cancelCall, readCall}, WakeSnapshot()},
        ApplyCase {"FirstReadFailurePassesThrough", weekdayMorning, std::nullopt, {failed(Kind::timeout)}, {readCall},
                   std::unexpected(WakeFailure(Kind::timeout))},
        ApplyCase {"FirstReadWithNonZeroStatusIsUnreadable", weekdayMorning, std::nullopt, {exited(1, QStringLiteral("Repeating power events:\n"))},
                   {readCall}, std::unexpected(WakeFailure(Kind::unreadable))},
        ApplyCase {"FirstReadWithoutHeaderIsUnreadable", std::nullopt, weekdayMorning, {exited(0, QStringLiteral("something else\n"))},
                   {readCall}, std::unexpected(WakeFailure(Kind::unreadable))},
        ApplyCase {"ChangeWithNonZeroStatusNamesTheStatus", std::nullopt, weekdayMorning, {listing({}), exited(1)},
                   {readCall, weekdayMorning.arguments()},
                   std::unexpected(WakeFailure::command(QStringLiteral(
                       "The computer could not change the wake schedule (status 1). Check the schedule before trying again.")))},
        ApplyCase {"ChangeRunnerFailurePassesThrough", weekdayMorning, std::nullopt, {listing({morningLine}), failed(Kind::timeout)},
                   {readCall, cancelCall}, std::unexpected(WakeFailure(Kind::timeout))},
        ApplyCase {"SecondReadShowingAnotherLineIsVerification", std::nullopt, weekdayMorning,
                   {listing({}), exited(0), listing({foreignLine})}, {readCall, weekdayMorning.arguments(), readCall}, verification},
        ApplyCase {"SecondReadTimingOutIsVerification", std::nullopt, weekdayMorning, {listing({}), exited(0), failed(Kind::timeout)},
                   {readCall, weekdayMorning.arguments(), readCall}, verification},
        ApplyCase {"SecondReadWithNonZeroStatusIsVerification", std::nullopt, weekdayMorning,
                   {listing({}), exited(0), exited(1, morningLine)}, {readCall, weekdayMorning.arguments(), readCall}, verification},
        ApplyCase {"SecondReadWithoutHeaderIsVerification", std::nullopt, weekdayMorning,
                   {listing({}), exited(0), exited(0, QStringLiteral("garbled"))}, {readCall, weekdayMorning.arguments(), readCall},
                   verification},
        ApplyCase {"CancelLeavingTheLineIsVerification", weekdayMorning, std::nullopt,
                   {listing({morningLine}), exited(0), listing({morningLine})}, {readCall, cancelCall, readCall}, verification}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// A request the helper refuses ends before any command runs.
TEST(WakeScheduleEngine, RefusedRequestsRunNothing)
{
    WakeChangeRequest newer {std::nullopt, weekdayMorning};
    newer.protocolVersion = 2;
    const struct {
        const char* name;
        QByteArray bytes;
        Kind kind;
    } cases[] = {
        {"empty", QByteArray(), Kind::invalidRequest},
        {"over the size limit", request(std::nullopt, weekdayMorning) + QByteArray(9000, ' '), Kind::invalidRequest},
        {"not JSON", QByteArrayLiteral("{"), Kind::invalidRequest},
        {"another protocol", newer.encoded(), Kind::incompatibleProtocol},
        {"hour out of range", request(std::nullopt, WakePlan {24, 0, WakeDays::everyDay}), Kind::invalidTime},
        {"minute out of range", request(WakePlan {6, 60, WakeDays::weekends}, std::nullopt), Kind::invalidTime},
    };
    for (const auto& c : cases) {
        ScriptedRunner script;
        WakeScheduleEngine engine(script.runner());
        const auto result = engine.apply(c.bytes);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind(), c.kind) << c.name;
        EXPECT_TRUE(script.calls.isEmpty()) << c.name;
    }
}

TEST(WakeScheduleEngine, ReadReturnsTheListingOrItsFailure)
{
    const struct {
        const char* name;
        Outcome answer;
        std::expected<WakeSnapshot, WakeFailure> result;
    } cases[] = {
        {"listing", listing({morningLine, foreignLine}), WakeSnapshot({morningLine, foreignLine})},
        {"empty", exited(0), WakeSnapshot()},
        {"non-zero status", exited(2, QStringLiteral("Repeating power events:\n")), std::unexpected(WakeFailure(Kind::unreadable))},
        {"runner failure", failed(Kind::timeout), std::unexpected(WakeFailure(Kind::timeout))},
    };
    for (const auto& c : cases) {
        ScriptedRunner script;
        script.answers.push_back(c.answer);
        WakeScheduleEngine engine(script.runner());
        EXPECT_EQ(engine.read(), c.result) << c.name;
        EXPECT_EQ(script.calls, QList<QStringList> {readCall}) << c.name;
    }
}

} // namespace
} // namespace lnh::wake_engine_test
