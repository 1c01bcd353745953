#include "openclaw/RemoteRunRecovery.h"

#include "openclaw/FakeSSH.h"

#include "engines/ProcessTransport.h"
#include "openclaw/RemoteRunIdentity.h"
#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::openclaw::remote_run_recovery_test {
namespace {

using Kind = RemoteRecoveryResult::Kind;

const QString couldNotCheck = QStringLiteral(
    "The recorded run could not be checked. Verify the SSH connection and OpenClaw gateway, then check again; no task "
    "was resent.");
const QString invalidResponse = QStringLiteral("The gateway returned an invalid recovery response. No task was resent.");
const QString mismatchOrLimit = QStringLiteral(
    "The recovery response did not match the recorded run or exceeded its limit. No task was resent.");
const QString outputTooLarge = QStringLiteral("The recovery response exceeded its limit. No task was resent.");

OpenClawConnection gatewayConnection(std::optional<QString> profile = QStringLiteral("gateway-host"))
{
    OpenClawConnection connection;
    connection.gateway = QStringLiteral("http://127.0.0.1:18789");
    connection.agent = QStringLiteral("main");
    connection.conversationID = QUuid(QStringLiteral("0F8E2A44-1B7C-4D2E-9A3F-6C5B4D3E2F1A"));
    connection.sshProfile = std::move(profile);
    return connection;
}

RemoteRunCorrelation recordedRun(std::optional<QString> profile = QStringLiteral("gateway-host"))
{
    const Expected<RemoteRunCorrelation> made =
        correlation(gatewayConnection(std::move(profile)), QStringLiteral("run_7f3a-22"), Date{100});
    EXPECT_TRUE(made.has_value());
    return *made;
}

QByteArray reply(const QString& state, std::optional<QString> text = std::nullopt,
                 const QString& runID = QStringLiteral("run_7f3a-22"), std::optional<QString> sessionKey = std::nullopt)
{
    QJsonObject object{{"runID", runID}, {"sessionKey", sessionKey.value_or(recordedRun().sessionKey)}, {"state", state}};
    if (text)
        object["text"] = *text;
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

TEST(RemoteRunRecoveryScript, HoldsTheRunOnlyAsHexadecimalJSONBeforeTheFixedProgram)
{
    const RemoteRunCorrelation run = recordedRun();
    const QString script = RemoteRunRecovery::script(run);
    const QStringList lines = script.split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("import json"));
    const QString prefix = QStringLiteral("request=json.loads(bytes.fromhex('");
    ASSERT_TRUE(lines[1].startsWith(prefix) && lines[1].endsWith(QStringLiteral("'))")));
    const QString hex = lines[1].mid(prefix.size(), lines[1].size() - prefix.size() - 3);
    EXPECT_EQ(hex, hex.toLower());
    const QByteArray request = QByteArray::fromHex(hex.toLatin1());
    EXPECT_FALSE(request.contains(' '));
    EXPECT_EQ(QJsonDocument::fromJson(request).object(),
              QJsonObject({{"runID", run.runID}, {"sessionKey", run.sessionKey}, {"agent", run.agent}}));
    EXPECT_FALSE(script.contains(run.sessionKey));
    EXPECT_FALSE(script.endsWith(u'\n'));
    EXPECT_TRUE(script.contains(QStringLiteral("agent.wait")) && script.contains(QStringLiteral("chat.history"))
                && script.contains(QStringLiteral("chat.message.get")));
}

TEST(RemoteRunRecoveryDecode, EachReplyStateGivesItsResultOrError)
{
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<RemoteRecoveryResult> result; // none: `failure`
        QString failure = {};
    } cases[] = {
        {"completed", reply("completed", QStringLiteral("  Report ready.\n")),
         RemoteRecoveryResult::completed(QStringLiteral("  Report ready.\n"))},
        {"completed with only white space", reply("completed", QStringLiteral(" \n\t ")), std::nullopt,
         QStringLiteral("The gateway did not return a complete text result.")},
        {"completed without text", reply("completed"), std::nullopt,
         QStringLiteral("The gateway did not return a complete text result.")},
        {"silent", reply("silent"),
         RemoteRecoveryResult::completed(QStringLiteral("The remote run completed without a visible text response."))},
        {"incomplete with text", reply("incomplete", QStringLiteral("Report re")),
         RemoteRecoveryResult::incomplete(
             QStringLiteral("Report re"),
             QStringLiteral("The remote run finished, but only a bounded or partial result could be recovered. Review "
                            "it in OpenClaw; no task was resent."))},
        {"incomplete without text", reply("incomplete"),
         RemoteRecoveryResult::incomplete(
             QString(),
             QStringLiteral("The remote run finished, but only a bounded or partial result could be recovered. Review "
                            "it in OpenClaw; no task was resent."))},
        {"pending", reply("pending"),
         RemoteRecoveryResult::pending(QStringLiteral(
             "No terminal result is available yet. The remote run may still be active; no task was resent."))},
        {"failed", reply("failed"),
         RemoteRecoveryResult::failed(
             QStringLiteral("OpenClaw reports that the recorded run ended unsuccessfully. Changes already made may "
                            "still be present; no task was resent."))},
        {"unavailable", reply("unavailable"),
         RemoteRecoveryResult::unavailable(
             QStringLiteral("OpenClaw could not recover this recorded run. It may be unavailable, expired, or "
                            "unsupported by this gateway version; no task was resent."))},
        {"unknown state", reply("finished"), std::nullopt,
         QStringLiteral("The gateway returned an unknown recovery state. No task was resent.")},
        {"another run", reply("completed", QStringLiteral("Report ready."), QStringLiteral("run-other")), std::nullopt,
         mismatchOrLimit},
        {"another session", reply("completed", QStringLiteral("Report ready."), QStringLiteral("run_7f3a-22"),
                                  QStringLiteral("agent:main:other")),
         std::nullopt, mismatchOrLimit},
        {"text of 120,000 characters", reply("incomplete", QString::fromUcs4(std::u32string(120'000, U'\U0001F389').data(), 120'000)),
         RemoteRecoveryResult::incomplete(
             QString::fromUcs4(std::u32string(120'000, U'\U0001F389').data(), 120'000),
             QStringLiteral("The remote run finished, but only a bounded or partial result could be recovered. Review "
                            "it in OpenClaw; no task was resent."))},
        {"text of 120,001 characters", reply("incomplete", QString(120'001, u'x')), std::nullopt, mismatchOrLimit},
        {"nothing", QByteArray(), std::nullopt, invalidResponse},
        {"not JSON", "Welcome to the gateway host", std::nullopt, invalidResponse},
        {"no state", R"({"runID":"run_7f3a-22","sessionKey":"x"})", std::nullopt, invalidResponse},
        {"over 1,000,000 bytes", QByteArray(1'000'001, ' '), std::nullopt,
         QStringLiteral("The recovery response exceeded its limit.")},
    };
    const RemoteRunCorrelation run = recordedRun();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const RemoteRecoveryResult result = RemoteRunRecovery::decode(c.bytes, run);
            ASSERT_TRUE(c.result) << "accepted";
            EXPECT_EQ(result, *c.result);
        } catch (const RunFailure& error) {
            EXPECT_FALSE(c.result) << error.message().toStdString();
            EXPECT_EQ(error, RunFailure::execution(c.failure));
        }
    }
}

// Recovery against a stand-in SSH client that records what it was given and answers as told.
class RemoteRunRecoveryRun : public test::FakeSSHTest {
protected:
    RemoteRunRecovery recovery{fakeSSH()};
};

TEST_F(RemoteRunRecoveryRun, SendsTheProgramToTheExactCommandLineAndDecodesItsReply)
{
    write(QStringLiteral("output"), reply("completed", QStringLiteral("Report ready.")) + "\n");
    write(QStringLiteral("diagnostic"), "Warning: banner on standard error\n");
    const RemoteRunCorrelation run = recordedRun(QStringLiteral(" build-host.lan_1 "));

    const auto result = test::finish(recovery.recover(run, gatewayConnection(QStringLiteral("build-host.lan_1"))));
    ASSERT_TRUE(result.value) << (result.error ? "failed" : "unfinished");
    EXPECT_EQ(*result.value, RemoteRecoveryResult::completed(QStringLiteral("Report ready.")));
    EXPECT_EQ(QString::fromUtf8(read(QStringLiteral("arguments"))).split(u'\n'),
              QStringList({"-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ConnectTimeout=8",
                           "-o", "ServerAliveInterval=5", "-o", "ServerAliveCountMax=2", "build-host.lan_1",
                           "python3 -", ""}));
    EXPECT_EQ(read(QStringLiteral("program")), (RemoteRunRecovery::script(run) + u'\n').toUtf8());
    EXPECT_TRUE(processGone(startedChild()));
}

TEST_F(RemoteRunRecoveryRun, EachEndingOfTheClientHasItsOwnOutcome)
{
    const struct {
        const char* name;
        QByteArray output;
        int status;
        std::optional<Kind> kind; // none: `failure`
        QString text = {};
    } cases[] = {
        {"unknown host key or refused connection", {}, 255, Kind::unavailable, couldNotCheck},
        {"failed after a reply", reply("completed", QStringLiteral("Report ready.")) + "\n", 1, Kind::unavailable,
         couldNotCheck},
        {"pending", reply("pending") + "\n", 0, Kind::pending},
        {"silent", reply("silent") + "\n", 0, Kind::completed,
         QStringLiteral("The remote run completed without a visible text response.")},
        {"another run", reply("completed", QStringLiteral("x"), QStringLiteral("run-9")) + "\n", 0, std::nullopt,
         mismatchOrLimit},
        {"nothing written", {}, 0, std::nullopt, invalidResponse},
        {"lines joined without separator", reply("completed", QStringLiteral("Report ready.")).insert(20, '\n') + "\n",
         0, Kind::completed, QStringLiteral("Report ready.")},
        {"too large over lines", QByteArray(600'000, 'x') + "\n" + QByteArray(600'000, 'y') + "\n", 0, std::nullopt,
         outputTooLarge},
        {"a line longer than the transport holds", QByteArray(ProcessTransport::maxLineBytes + 1, 'x'), 0,
         std::nullopt, outputTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("output"), c.output);
        write(QStringLiteral("status"), QByteArray::number(c.status));
        const auto result = test::finish(recovery.recover(recordedRun(), gatewayConnection()));
        ASSERT_TRUE(result.done);
        if (c.kind) {
            ASSERT_TRUE(result.value) << "failed";
            EXPECT_EQ(result.value->kind, *c.kind);
            if (!c.text.isEmpty()) {
                EXPECT_EQ(*c.kind == Kind::completed ? result.value->text : result.value->explanation, c.text);
            }
        } else {
            EXPECT_EQ(result.thrown<RunFailure>(), RunFailure::execution(c.text));
        }
    }
}

TEST_F(RemoteRunRecoveryRun, NothingStartsWithoutAMatchingConnectionAndAnAcceptableProfile)
{
    const QString noProfile =
        QStringLiteral("Result recovery requires the office's existing SSH profile. No task was resent.");
    OpenClawConnection otherAgent = gatewayConnection();
    otherAgent.agent = QStringLiteral("helper");
    const struct {
        const char* name;
        RemoteRunCorrelation run;
        OpenClawConnection connection;
        std::optional<QString> explanation; // none: the profile rule's error
    } cases[] = {
        {"another agent", recordedRun(), otherAgent,
         QStringLiteral("The connection no longer matches the recorded run. Restore the original connection to check "
                        "its result; no task was resent.")},
        {"another profile", recordedRun(), gatewayConnection(QStringLiteral("other-host")),
         QStringLiteral("The connection no longer matches the recorded run. Restore the original connection to check "
                        "its result; no task was resent.")},
        {"no profile", recordedRun(std::nullopt), gatewayConnection(std::nullopt), noProfile},
        {"empty profile", recordedRun(QString()), gatewayConnection(QString()), noProfile},
        {"profile of spaces", recordedRun(QStringLiteral("   ")), gatewayConnection(QStringLiteral("   ")),
         std::nullopt},
        {"profile that is an option", recordedRun(QStringLiteral("-oProxyCommand=touch")),
         gatewayConnection(QStringLiteral("-oProxyCommand=touch")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = test::finish(recovery.recover(c.run, c.connection));
        if (c.explanation) {
            ASSERT_TRUE(result.value);
            EXPECT_EQ(*result.value, RemoteRecoveryResult::unavailable(*c.explanation));
        } else {
            EXPECT_EQ(result.thrown<RunFailure>(),
                      RunFailure::blocked(QStringLiteral(
                          "Enter an existing SSH profile name, using letters, numbers, dots, hyphens or underscores.")));
        }
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("arguments"))));

    const RemoteRunRecovery missing(folder.filePath(QStringLiteral("no-ssh-here")));
    EXPECT_TRUE(test::finish(missing.recover(recordedRun(), gatewayConnection())).thrown<ProcessStartFailure>());
}

TEST_F(RemoteRunRecoveryRun, AHostThatNeverAnswersIsStoppedByTheWatchdog)
{
    write(QStringLiteral("hang"), {});
    const auto result = test::begin(recovery.recover(recordedRun(), gatewayConnection()));
    const qint64 child = startedChild();
    ASSERT_TRUE(timers.armed().contains(RemoteRunRecovery::watchdog));
    EXPECT_FALSE(result->done);

    EXPECT_EQ(timers.fire(RemoteRunRecovery::watchdog), 1);
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value);
    EXPECT_EQ(*result->value, RemoteRecoveryResult::unavailable(couldNotCheck));
    EXPECT_TRUE(processGone(child));
}

TEST_F(RemoteRunRecoveryRun, AnOversizedReplyOrTheCallersCancellationStopsTheClient)
{
    write(QStringLiteral("hang"), {});
    write(QStringLiteral("output"), QByteArray(RemoteRunRecovery::maxOutputBytes + 1, 'x') + "\n");
    const auto oversized = test::finish(recovery.recover(recordedRun(), gatewayConnection()));
    EXPECT_EQ(oversized.thrown<RunFailure>(), RunFailure::execution(outputTooLarge));
    const qint64 first = startedChild();
    EXPECT_TRUE(test::waitUntil([&] { return processGone(first); }, test::kGenerousWaitMs));

    QFile::remove(folder.filePath(QStringLiteral("pid")));
    write(QStringLiteral("output"), {});
    CancellationToken cancellation;
    const auto cancelled = test::begin(recovery.recover(recordedRun(), gatewayConnection(), cancellation));
    const qint64 second = startedChild();
    cancellation.cancel();
    ASSERT_TRUE(test::waitFor(cancelled));
    EXPECT_TRUE(cancelled->thrown<Cancelled>().has_value());
    EXPECT_TRUE(test::waitUntil([&] { return processGone(second); }, test::kGenerousWaitMs));
}

// The program that recovery sends, run by Python against a stand-in OpenClaw tool.
TEST(RemoteRecoveryProgram, LooksUpTheRunWithTheStandInTool)
{
    QTemporaryDir folder;
    QFile program(folder.filePath(QStringLiteral("remote_recovery.py")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write((RemoteRunRecovery::script(recordedRun()) + u'\n').toUtf8());
    program.close();

    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LNH_REMOTE_RECOVERY_PROGRAM"), program.fileName());
    python.setProcessEnvironment(environment);
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
                 {test::fixturePath(QStringLiteral("openclaw-ssh/remote_recovery_test.py"))});
    ASSERT_TRUE(python.waitForStarted(-1));
    ASSERT_TRUE(python.waitForFinished(-1));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
}

} // namespace
} // namespace lnh::openclaw::remote_run_recovery_test
