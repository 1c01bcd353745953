// The remote team read through a real SSH server (see LiveSSHHost.h).

#include "openclaw/RemoteOfficeReader.h"

#include "LiveSSHHost.h"
#include "platform/BootTimer.h"

namespace lnh::openclaw {
namespace {

using namespace test_ssh;

class RemoteOfficeReaderLive : public LiveSSHHost {};

TEST_F(RemoteOfficeReaderLive, ReadsTheTeamOverSSHAndRefusesAnUnknownHostKey)
{
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("scenario.json")), R"({
        "agents.list": {"agents": [{"id": "main", "name": "Main", "model": {"primary": "model-a"}},
                                   {"id": "helper", "identity": {"name": "Helper", "theme": "Writes"}}]},
        "sessions.list": {"0": {"sessions": [{"key": "s1", "agentId": "helper", "hasActiveRun": true,
                                              "lastActivityAt": 1700000000000}], "hasMore": false}}})"));
    const RemoteOfficeReader reader(folder.filePath(QStringLiteral("ssh")));

    const auto read = test::finish(reader.fetch(QStringLiteral("lnh-gateway")));
    ASSERT_TRUE(read.value) << server.readAll().toStdString();
    ASSERT_EQ(read.value->agents.size(), 2);
    EXPECT_EQ(read.value->agents[0].model, QStringLiteral("model-a"));
    EXPECT_EQ(read.value->agents[1].name, QStringLiteral("Helper"));
    EXPECT_EQ(read.value->agents[1].activeSessions, 1);
    EXPECT_EQ(read.value->agents[1].lastActive, 1700000000.0);
    EXPECT_TRUE(read.value->complete);

    // The host is not in these known hosts: the client refuses it and nothing runs there.
    QFile::remove(folder.filePath(QStringLiteral("calls")));
    const auto stranger = test::finish(reader.fetch(QStringLiteral("lnh-stranger")));
    EXPECT_EQ(stranger.thrown<RunFailure>(),
              RunFailure::execution(QStringLiteral(
                  "Could not read the team. Check the SSH profile, computer connection and remote OpenClaw CLI.")));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("calls"))));
    EXPECT_TRUE(readFile(folder.filePath(QStringLiteral("no_known_hosts"))).isEmpty());
}

} // namespace
} // namespace lnh::openclaw
