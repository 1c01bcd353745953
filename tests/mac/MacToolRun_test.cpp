#include "mac/MacToolSession.h"

#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QTemporaryDir>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

// Runs of the helper, played by a script whose first argument says how it answers.
class MacToolRun : public ::testing::Test {
protected:
    TaskResult<QJsonObject> run(const QStringList& arguments, std::chrono::milliseconds deadline = std::chrono::seconds(30))
    {
        return finish(start(arguments, deadline));
    }
    QCoro::Task<QJsonObject> start(const QStringList& arguments,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(30))
    {
        MacToolRunLimits limits;
        limits.executable = fixturePath(u"appcontrol/fake-appcontrol"_s);
        limits.deadline = deadline;
        return MacToolSession::run(arguments, folder.path(), [this] { return active; }, cancel, limits);
    }
    static QString failure(const TaskResult<QJsonObject>& result)
    {
        const std::optional<MacToolFailure> thrown = result.thrown<MacToolFailure>();
        return thrown ? thrown->localizedDescription() : QString();
    }

    QTemporaryDir folder;
    bool active = true;
    CancellationToken cancel;
};

const QString stopped =
    u"The computer action stopped because its permission changed or it timed out. Observe before retrying."_s;

TEST_F(MacToolRun, AFailedExitIsAFailureReportUnlessTheHelperSaysOtherwise)
{
    EXPECT_EQ(run({u"refused"_s}).value,
              (QJsonObject{{u"success"_s, false}, {u"data"_s, QJsonObject{{u"error"_s, u"no such window"_s}}}}));
    EXPECT_EQ(run({u"refused-reported"_s}).value,
              (QJsonObject{{u"success"_s, true}, {u"data"_s, QJsonObject{{u"note"_s, u"kept"_s}}}}));
}

TEST_F(MacToolRun, ReadsOneObjectOverSeveralLines)
{
    const TaskResult<QJsonObject> result = run({u"lines"_s});
    ASSERT_TRUE(result.value) << failure(result).toStdString();
    EXPECT_EQ((*result.value)[u"data"_s][u"snapshot_id"_s].toString(), u"s1"_s);
    EXPECT_EQ(run({u"echo"_s, u"--json"_s}).value->value(u"data"_s)[u"arguments"_s].toString(), u"echo --json"_s);
}

TEST_F(MacToolRun, NoOutputIsNoResult)
{
    EXPECT_EQ(failure(run({u"silent"_s})), u"The app control helper returned no valid JSON (exit 0). nothing usable\n"_s);
}

TEST_F(MacToolRun, OutputIsBoundedBelowOnePointTwoMillionBytes)
{
    const TaskResult<QJsonObject> fits = run({u"sized"_s, u"1199999"_s});
    ASSERT_TRUE(fits.value) << failure(fits).toStdString();
    EXPECT_EQ((*fits.value)[u"data"_s].toString().size(), 1199999 - 26);
    EXPECT_EQ(failure(run({u"sized"_s, u"1200000"_s})),
              u"The computer observation exceeded its size limit. Narrow the target window."_s);
}

TEST_F(MacToolRun, ThePeekabooVariablesNeverReachTheHelper)
{
    const ScopedEnvironment upper("PEEKABOO_TOKEN", QByteArray("secret"));
    const ScopedEnvironment lower("peekaboo_token", QByteArray("kept"));
    const TaskResult<QJsonObject> result = run({u"environment"_s});
    ASSERT_TRUE(result.value) << failure(result).toStdString();
    EXPECT_EQ((*result.value)[u"data"_s].toObject(), (QJsonObject{{u"upper"_s, u""_s}, {u"lower"_s, u"kept"_s}}));
}

TEST_F(MacToolRun, TheDeadlineStopsAHelperThatNeverAnswers)
{
    // No clock stops the helper: the limit is reached only when the test fires it.
    ManualBootTimers timers;
    const auto result = begin(start({u"hang"_s}, std::chrono::seconds(30)));
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{std::chrono::seconds(30)});
    EXPECT_EQ(timers.fire(), 1);
    ASSERT_TRUE(waitFor(result));
    EXPECT_EQ(failure(*result), stopped);
}

TEST_F(MacToolRun, LosingTheActivityStopsTheHelper)
{
    const auto result = begin(start({u"hang"_s}));
    active = false;
    ASSERT_TRUE(waitFor(result));
    EXPECT_EQ(failure(*result), stopped);
}

TEST_F(MacToolRun, CancellingStopsTheHelper)
{
    const auto result = begin(start({u"hang"_s}));
    cancel.cancel();
    ASSERT_TRUE(waitFor(result));
    EXPECT_TRUE(result->thrown<Cancelled>());
}

TEST_F(MacToolRun, NothingStartsWithoutHelperOrActivity)
{
    active = false;
    EXPECT_EQ(failure(run({u"echo"_s})), MacToolSession::unavailableText());
    active = true;
    MacToolRunLimits missing;
    missing.executable = std::nullopt;
    const ScopedEnvironment wayland("XDG_SESSION_TYPE", QByteArray("wayland"));
    EXPECT_EQ(failure(finish(MacToolSession::run({u"echo"_s}, folder.path(), [] { return true; }, {}, missing))),
              MacToolSession::unavailableText());
}

} // namespace
} // namespace lnh::test
