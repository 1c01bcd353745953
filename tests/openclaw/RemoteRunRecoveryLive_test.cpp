// Recovery of a recorded run through a real SSH server (see LiveSSHHost.h).

#include "openclaw/RemoteRunRecovery.h"

#include "LiveSSHHost.h"
#include "openclaw/RemoteRunIdentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lnh::openclaw {
namespace {

using namespace test_ssh;

class RemoteRunRecoveryLive : public LiveSSHHost {};

TEST_F(RemoteRunRecoveryLive, ReadsTheRunsTextOverSSHAndRefusesAnUnknownHostKey)
{
    OpenClawConnection connection;
    connection.gateway = QStringLiteral("http://127.0.0.1:18789");
    connection.agent = QStringLiteral("main");
    connection.sshProfile = QStringLiteral("lnh-gateway");
    const Expected<RemoteRunCorrelation> run = correlation(connection, QStringLiteral("run-live-1"), Date{100});
    ASSERT_TRUE(run);

    const QJsonObject marker{{"runId", run->runID}};
    const QJsonObject scenario{
        {"agent.wait", QJsonObject{{"runId", run->runID}, {"status", "ok"},
                                   {"terminalReply", QJsonObject{{"disposition", "visible"}, {"text", "Zoë's report…"}}}}},
        {"chat.history",
         QJsonObject{{"sessionKey", run->sessionKey},
                     {"messages", QJsonArray{QJsonObject{{"role", "assistant"}, {"__openclaw", marker},
                                                         {"content", "Zoë's report is done: 3 checks passed."}}}}}}};
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("scenario.json")), QJsonDocument(scenario).toJson()));
    const RemoteRunRecovery recovery(folder.filePath(QStringLiteral("ssh")));

    const auto recovered = test::finish(recovery.recover(*run, connection));
    ASSERT_TRUE(recovered.value) << server.readAll().toStdString();
    EXPECT_EQ(*recovered.value, RemoteRecoveryResult::completed(QStringLiteral("Zoë's report is done: 3 checks passed.")));
    // Only reads: the run's wait and the session's history.
    const QList<QByteArray> calls = readFile(folder.filePath(QStringLiteral("calls"))).trimmed().split('\n');
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].contains("\"agent.wait\"") && calls[1].contains("\"chat.history\""));

    // The host is not in these known hosts: the client refuses it and nothing runs there.
    QFile::remove(folder.filePath(QStringLiteral("calls")));
    connection.sshProfile = QStringLiteral("lnh-stranger");
    const Expected<RemoteRunCorrelation> strangerRun = correlation(connection, QStringLiteral("run-live-2"), Date{100});
    ASSERT_TRUE(strangerRun);
    const auto stranger = test::finish(recovery.recover(*strangerRun, connection));
    ASSERT_TRUE(stranger.value);
    EXPECT_EQ(*stranger.value,
              RemoteRecoveryResult::unavailable(QStringLiteral(
                  "The recorded run could not be checked. Verify the SSH connection and OpenClaw gateway, then check "
                  "again; no task was resent.")));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("calls"))));
    EXPECT_TRUE(readFile(folder.filePath(QStringLiteral("no_known_hosts"))).isEmpty());
}

} // namespace
} // namespace lnh::openclaw
