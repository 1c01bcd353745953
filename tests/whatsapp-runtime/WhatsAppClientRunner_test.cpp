#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "base/Cancellation.h"
#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"
#include "whatsapp-runtime/WhatsAppClientStandIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace lnh {
namespace {

using namespace std::chrono_literals;

const QString kOverLimit = QStringLiteral("The local WhatsApp response exceeded its limit.");
const QString kStoppedEarly =
    QStringLiteral("The local WhatsApp client stopped before completing this step. Reconnect to continue.");
const QString kInvalidResult =
    QStringLiteral("The local WhatsApp client returned an invalid result. Reconnect in this window.");
const QString kPasskey = QStringLiteral(
    "This WhatsApp account requires a pairing confirmation that this client does not yet support. Check Linked "
    "devices on the phone or use a compatible separate number.");
const QString kStepFailed = QStringLiteral(
    "The local WhatsApp client could not complete this step. Check the connection or reconnect. Replies with "
    "uncertain delivery are never retried automatically.");

class WhatsAppClientRunner : public WhatsAppStandInInstallation {};

TEST_F(WhatsAppClientRunner, RunsTheClientUnderTheSupervisorWithItsOwnOptionsAndOnlyFiveVariables)
{
    // The parent's own environment never reaches the client.
    const test::ScopedEnvironment secret("LNH_SECRET_TOKEN", QByteArray("do-not-pass"));
    play(object(R"({"result": {"success": true, "data": {"authenticated": true, "linked_jid": "1@s.whatsapp.net"}}})"));
    ManualBootTimers timers;

    const auto result = begin({QStringLiteral("auth"), QStringLiteral("status")});
    startedClient();
    // The watchdog allows the client's own limit and three seconds more.
    EXPECT_TRUE(timers.armed().contains(std::chrono::milliseconds(23s)));
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value) << setupText(result->error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(*result->value, object(R"({"authenticated": true, "linked_jid": "1@s.whatsapp.net"})"));
    EXPECT_EQ(transport_->runningCommands(draft_.relayID), 0);

    const QJsonObject start = records().first();
    const QString store = setupFolder() + QStringLiteral("/linked-device");
    EXPECT_EQ(start.value(QStringLiteral("args")).toVariant().toStringList(),
              (QStringList{QStringLiteral("--store"), store, QStringLiteral("--json"), QStringLiteral("--timeout"),
                           QStringLiteral("20s"), QStringLiteral("--read-only"), QStringLiteral("auth"),
                           QStringLiteral("status")}));
    EXPECT_EQ(QFileInfo(start.value(QStringLiteral("cwd")).toString()).canonicalFilePath(),
              QFileInfo(setupFolder()).canonicalFilePath());
    EXPECT_EQ(start.value(QStringLiteral("env")).toObject(),
              (QJsonObject{{QStringLiteral("HOME"), setupFolder()},
                           {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                           {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
                           {QStringLiteral("WACLI_SYNC_MAX_MESSAGES"), QStringLiteral("10000")},
                           {QStringLiteral("WACLI_SYNC_MAX_DB_SIZE"), QStringLiteral("200MB")}}));

    // A command that changes something goes without --read-only, with its own limit.
    forgetRecords();
    const auto write = run({QStringLiteral("auth"), QStringLiteral("logout")}, false, 45);
    EXPECT_TRUE(write.value);
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().first().value(QStringLiteral("args")).toVariant().toStringList(),
              (QStringList{QStringLiteral("--store"), store, QStringLiteral("--json"), QStringLiteral("--timeout"),
                           QStringLiteral("45s"), QStringLiteral("auth"), QStringLiteral("logout")}));
}

TEST_F(WhatsAppClientRunner, TellsTheClientsResultsApart)
{
    using Check = std::function<void(const test::TaskResult<QJsonObject>&)>;
    const auto data = [](const char* json) -> Check {
        return [expected = object(json)](const test::TaskResult<QJsonObject>& result) {
            ASSERT_TRUE(result.value) << setupText(result.error).value_or(QStringLiteral("no sentence")).toStdString();
            EXPECT_EQ(*result.value, expected);
        };
    };
    const auto client = [](WhatsAppWacliError expected) -> Check {
        return [expected](const test::TaskResult<QJsonObject>& result) {
            EXPECT_EQ(result.thrown<WhatsAppWacliError>(), expected);
        };
    };
    const auto sentence = [](const QString& expected) -> Check {
        return [expected](const test::TaskResult<QJsonObject>& result) {
            EXPECT_EQ(setupText(result.error), expected);
            const auto failure = result.thrown<WhatsAppSetupError>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), WhatsAppSetupError::Kind::unavailable);
        };
    };

    const struct {
        const char* label;
        const char* entry;
        Check check;
    } cases[] = {
        {"success with data", R"({"result": {"success": true, "data": {"sent": true, "id": "M1"}}})",
         data(R"({"sent": true, "id": "M1"})")},
        {"diagnostics are not output",
         R"({"stderr": ["warning: slow", "{\"success\":false}"], "result": {"success": true, "data": {}}})", data("{}")},
        {"not found in capitals, exit 1", R"({"result": {"success": false, "error": "Message NOT FOUND"}, "exit": 1})",
         client(WhatsAppWacliError::notFound)},
        {"no rows", R"({"result": {"success": false, "error": "sql: no rows in result set"}, "exit": 1})",
         client(WhatsAppWacliError::notFound)},
        {"checkpoint expired in other words",
         R"({"result": {"success": false, "error": "The CHECKPOINT you gave has Expired"}, "exit": 1})",
         client(WhatsAppWacliError::checkpointExpired)},
        {"checkpoint without an expiry", R"({"result": {"success": false, "error": "bad checkpoint"}, "exit": 1})",
         sentence(kStepFailed)},
        {"passkey", R"({"result": {"success": false, "error": "Passkey confirmation required"}, "exit": 1})",
         sentence(kPasskey)},
        {"unsuccessful without a text", R"({"result": {"success": false, "data": {}}})", sentence(kStepFailed)},
        {"error that is not text", R"({"result": {"success": false, "error": {"message": "not found"}}})",
         sentence(kStepFailed)},
        {"success without data", R"({"result": {"success": true}})", sentence(kStepFailed)},
        {"success with data that is no object", R"({"result": {"success": true, "data": [1]}})", sentence(kStepFailed)},
        {"success that is no boolean", R"({"result": {"success": "true", "data": {}}})", sentence(kStepFailed)},
        {"nothing at all, exit 0", R"({"stdout": ""})", sentence(kInvalidResult)},
        {"a JSON array", R"({"stdout": "[{\"success\": true, \"data\": {}}]\n"})", sentence(kInvalidResult)},
        {"plain text, exit 0", R"({"stdout": "linked\n"})", sentence(kInvalidResult)},
        {"partial object, exit 1", R"({"stdout": "{\"success\": tr\n", "exit": 1})", sentence(kInvalidResult)},
        {"nothing, exit 3", R"({"stderr": ["panic: store locked"], "exit": 3})", sentence(kStoppedEarly)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        play(object(entry.entry));
        const auto result = run({QStringLiteral("messages"), QStringLiteral("show")});
        entry.check(result);
        EXPECT_EQ(transport_->runningCommands(draft_.relayID), 0);
    }
}

TEST_F(WhatsAppClientRunner, AcceptsOutputUpToTheLimitCountingOneLineFeedALine)
{
    // 1,000 lines of 1,999 bytes and their line feeds make 2,000,000 bytes; a result line counts too.
    const QString line(1999, u'x');
    const QString lines = QString(line + u'\n').repeated(999);
    const QByteArray result = R"({"success":true,"data":{"n":1}})";
    const QString last = QString::fromLatin1(result) + QString(1999 - result.size(), u' ') + u'\n';
    ASSERT_EQ((lines + last).toUtf8().size(), 2'000'000);

    // The JSON parser sees all lines: text before the object makes the result invalid, but the
    // limit is not what fails it.
    play(QJsonObject{{QStringLiteral("stdout"), QString(lines + last)}});
    EXPECT_EQ(setupText(run({QStringLiteral("messages")}).error), kInvalidResult);
    play(QJsonObject{{QStringLiteral("stdout"), QString(lines + last + u'\n')}});
    EXPECT_EQ(setupText(run({QStringLiteral("messages")}).error), kOverLimit);

    // One padded result line of exactly the limit is accepted, one byte more is not.
    play(object(R"({"result": {"success": true, "data": {"n": 1}}, "padTo": 2000000})"));
    const auto exact = run({QStringLiteral("messages")});
    ASSERT_TRUE(exact.value) << setupText(exact.error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(exact.value->value(QStringLiteral("n")).toInt(), 1);
    play(object(R"({"result": {"success": true, "data": {"n": 1}}, "padTo": 2000001})"));
    EXPECT_EQ(setupText(run({QStringLiteral("messages")}).error), kOverLimit);
}

TEST_F(WhatsAppClientRunner, TheWatchdogEndsAClientThatOutlivesItsLimit)
{
    const struct {
        const char* label;
        const char* entry;
        std::optional<QString> failure;
    } cases[] = {
        {"silent client", R"({"hang": true})", kStoppedEarly},
        {"client that printed part of a result", R"({"stdout": "{\"success\": true,\n", "hang": true})",
         kInvalidResult},
        // Output printed before the stop still counts when it is a complete result.
        {"client that printed its result", R"({"result": {"success": true, "data": {"late": true}}, "hang": true})",
         std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        forgetRecords();
        play(object(entry.entry));
        ManualBootTimers timers;
        const auto result = begin({QStringLiteral("auth"), QStringLiteral("status")});
        const qint64 pid = hangingClient();
        EXPECT_FALSE(result->done);
        EXPECT_EQ(transport_->runningCommands(draft_.relayID), 1);
        EXPECT_EQ(timers.fire(std::chrono::milliseconds(22s)), 0);
        EXPECT_EQ(timers.fire(std::chrono::milliseconds(23s)), 1);
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_EQ(setupText(result->error), entry.failure);
        if (!entry.failure) {
            ASSERT_TRUE(result->value);
            EXPECT_EQ(*result->value, object(R"({"late": true})"));
        }
        EXPECT_TRUE(test::waitUntil([&] { return gone(pid); }, test::kGenerousWaitMs));
        EXPECT_EQ(transport_->runningCommands(draft_.relayID), 0);
    }
}

TEST_F(WhatsAppClientRunner, CancellingOrSuspendingStopsTheClient)
{
    play(object(R"({"hang": true})"));

    // Cancelled while it runs: the cancellation comes back, and nothing is left running.
    CancellationToken cancel;
    const auto cancelled = begin({QStringLiteral("sync")}, true, 20, cancel);
    const qint64 first = hangingClient();
    cancel.cancel();
    ASSERT_TRUE(test::waitFor(cancelled));
    EXPECT_TRUE(cancelled->thrown<Cancelled>());
    EXPECT_TRUE(test::waitUntil([&] { return gone(first); }, test::kGenerousWaitMs));
    EXPECT_EQ(transport_->runningCommands(draft_.relayID), 0);

    // Cancelled before it starts: the client is stopped without a result.
    CancellationToken early;
    early.cancel();
    const auto before = begin({QStringLiteral("sync")}, true, 20, early);
    ASSERT_TRUE(test::waitFor(before));
    EXPECT_TRUE(before->thrown<Cancelled>());
    EXPECT_EQ(transport_->runningCommands(draft_.relayID), 0);

    // Suspending the setup stops its runs and raises its generation; other setups keep theirs.
    forgetRecords();
    const qint64 generation = transport_->generation(draft_.relayID);
    const auto suspended = begin({QStringLiteral("sync")});
    const qint64 second = hangingClient();
    transport_->suspend(QStringLiteral("lnh-another"));
    EXPECT_EQ(transport_->runningCommands(draft_.relayID), 1);
    transport_->suspend(draft_.relayID);
    EXPECT_EQ(transport_->runningCommands(draft_.relayID), 0);
    EXPECT_EQ(transport_->generation(draft_.relayID), generation + 1);
    ASSERT_TRUE(test::waitFor(suspended));
    EXPECT_EQ(setupText(suspended->error), kStoppedEarly);
    EXPECT_TRUE(test::waitUntil([&] { return gone(second); }, test::kGenerousWaitMs));
}

TEST_F(WhatsAppClientRunner, GivesTheScriptAndThenTheEndOfInput)
{
    play(object(R"({"readInput": true, "result": {"success": true, "data": {}}})"));

    // A one-shot run gives the client nothing to read.
    EXPECT_TRUE(run({QStringLiteral("auth"), QStringLiteral("status")}).value);
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records().at(1).value(QStringLiteral("stdin")).toString(), QString());

    // A script goes in exactly as given, without a line feed added.
    forgetRecords();
    const auto process = ProcessTransport::start(
        paths().sessionExecutable, {paths().executable, QStringLiteral("--store"), QStringLiteral("x"), QStringLiteral("y")},
        setupFolder(), WhatsAppLocalTransport::environment(setupFolder()));
    const auto captured = test::finish(WhatsAppLocalTransport::capture(process, 30s, false, QStringLiteral("1234\n56")));
    ASSERT_TRUE(captured.value);
    EXPECT_TRUE(captured.value->endsWith("}\n"));
    EXPECT_EQ(QJsonDocument::fromJson(*captured.value).object(), object(R"({"success": true, "data": {}})"));
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records().at(1).value(QStringLiteral("stdin")).toString(), QStringLiteral("1234\n56"));

    // Without allowing failure output, a non-zero exit fails even after a result.
    play(object(R"({"result": {"success": false, "error": "no rows"}, "exit": 1})"));
    const auto strict = ProcessTransport::start(paths().sessionExecutable, {paths().executable, QStringLiteral("x")},
                                                setupFolder(), WhatsAppLocalTransport::environment(setupFolder()));
    EXPECT_EQ(setupText(test::finish(WhatsAppLocalTransport::capture(strict, 30s, false, {})).error), kStoppedEarly);
}

TEST_F(WhatsAppClientRunner, WithoutTheBundledClientEveryStepSaysSoAndStartsNothing)
{
    play(object(R"({"result": {"success": true, "data": {}}})"));
    const struct {
        const char* label;
        std::function<void()> remove;
    } layouts[] = {
        {"manifest deleted", [&] { QFile::remove(paths().resources + QStringLiteral("/manifest.json")); }},
        {"client missing", [&] { QFile::remove(paths().executable); }},
        {"client not executable",
         [&] { QFile::setPermissions(paths().executable, QFile::ReadOwner | QFile::WriteOwner); }},
        {"client is a folder",
         [&] {
             QFile::remove(paths().executable);
             QDir().mkpath(paths().executable);
         }},
        {"supervisor missing", [&] { QFile::remove(paths().sessionExecutable); }},
    };
    WhatsAppRelayConnection connection;
    connection.draft = draft_;
    WhatsAppSetupReview review;
    review.draft = draft_;
    WhatsAppHandoff handoff;
    handoff.relayID = draft_.relayID;
    const auto steps = [&]() -> QList<std::pair<const char*, std::exception_ptr>> {
        return {
            {"run", test::finish(transport_->run({QStringLiteral("auth"), QStringLiteral("status")}, draft_, true, 20))
                        .error},
            {"review", test::finish(transport_->review(draft_)).error},
            {"provision", test::finish(transport_->provision(review)).error},
            {"startLogin", test::finish(transport_->startLogin(connection)).error},
            {"waitLogin", test::finish(transport_->waitLogin(connection, {})).error},
            {"status", test::finish(transport_->status(connection, std::nullopt)).error},
            {"pull", test::finish(transport_->pull(connection, std::nullopt)).error},
            {"acknowledge", test::finish(transport_->acknowledge(connection, handoff)).error},
            {"complete", test::finish(transport_->complete(connection, handoff)).error},
            {"flush", test::finish(transport_->flush(connection)).error},
            {"reconnect", test::finish(transport_->reconnect(connection)).error},
            {"unlink", test::finish(transport_->unlink(connection)).error},
            {"dismiss", test::finish(transport_->dismiss(connection, {})).error},
        };
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.label);
        root_.remove();
        SetUp();
        if (HasFatalFailure())
            return;
        EXPECT_NO_THROW(transport_->requireRuntime());
        layout.remove();
        EXPECT_THROW(transport_->requireRuntime(), WhatsAppSetupError);
        for (const auto& [step, error] : steps()) {
            SCOPED_TRACE(step);
            EXPECT_EQ(setupText(error), WhatsAppLocalTransport::clientMissingText(transport_->paths()));
        }
        EXPECT_TRUE(records().isEmpty());
    }
}

TEST_F(WhatsAppClientRunner, ASupervisorThatCannotStartIsReportedAndLeavesNothingRegistered)
{
    // Without the setup's folder there is no working folder to start in.
    ASSERT_TRUE(QDir(setupFolder()).removeRecursively());
    const auto result = run({QStringLiteral("auth"), QStringLiteral("status")});
    EXPECT_TRUE(result.thrown<ProcessStartFailure>());
    EXPECT_EQ(transport_->runningCommands(draft_.relayID), 0);
    EXPECT_TRUE(records().isEmpty());
}

TEST(WhatsAppLocalTransportPaths, FindsTheClientFromTheRunningProgramAndKeepsStorageInTheDataFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.filePath(QStringLiteral("usr"));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/libexec/lanternhall")));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("build"))));
    for (const QString& supervisor : {QString(prefix + QStringLiteral("/libexec/lanternhall/LNHWhatsAppSession")),
                                      root.filePath(QStringLiteral("build/LNHWhatsAppSession"))}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(LNH_WHATSAPP_SESSION_EXECUTABLE), supervisor));
    }
    const QString data = root.filePath(QStringLiteral("data"));
    // The office's state file moves elsewhere; the client's private storage does not.
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.toUtf8());
    const test::ScopedEnvironment state("TALLOWMERE_STATE", root.filePath(QStringLiteral("elsewhere/office.json")).toUtf8());

    const auto installed = WhatsAppLocalTransport::bundledPaths(prefix + QStringLiteral("/bin/Lanternhall"));
    EXPECT_EQ(installed.sessionExecutable, prefix + QStringLiteral("/libexec/lanternhall/LNHWhatsAppSession"));
    EXPECT_EQ(installed.executable, prefix + QStringLiteral("/libexec/lanternhall/LNHWhatsAppWacli"));
    EXPECT_EQ(installed.resources, prefix + QStringLiteral("/share/lanternhall/Wacli"));
    EXPECT_EQ(installed.storage, data + QStringLiteral("/Tallowmere/WhatsAppLocal"));

    const auto build = WhatsAppLocalTransport::bundledPaths(root.filePath(QStringLiteral("build/Lanternhall")));
    EXPECT_EQ(build.sessionExecutable, root.filePath(QStringLiteral("build/LNHWhatsAppSession")));
    EXPECT_EQ(build.executable, root.filePath(QStringLiteral("build/LNHWhatsAppWacli")));
    EXPECT_EQ(build.resources, root.filePath(QStringLiteral("build/share/lanternhall/Wacli")));
    EXPECT_EQ(build.storage, data + QStringLiteral("/Tallowmere/WhatsAppLocal"));

    // The build ships no client: a build tree's transport says so before starting anything.
    WhatsAppLocalTransport transport(build);
    try {
        transport.requireRuntime();
        ADD_FAILURE() << "a build without the client passed the check";
    } catch (const WhatsAppSetupError& error) {
        // The client is not shipped: the owner reads where it goes, here, and not to reinstall.
        const QString text = error.localizedDescription();
        EXPECT_EQ(text, WhatsAppLocalTransport::clientMissingText(build));
        EXPECT_TRUE(text.contains(build.executable) && text.contains(build.resources)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("einstall"))) << text.toStdString();
    }
}

} // namespace
} // namespace lnh
