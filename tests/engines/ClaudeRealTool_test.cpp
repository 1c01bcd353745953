// Runs through the real Claude Code tool, offline: the tool's model service is a loopback server of
// the test (tests/fixtures/claude/model-server) that the tool reaches as its HTTPS proxy, and its
// account is a configuration folder with a fake subscription sign-in.

#include "engines/ClaudeEngine.h"
#include "ClaudeTestSupport.h"
#include "support/Peers.h"
#include "support/Printers.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::RunInProgress;
using test::ScopedEnvironment;

// Where `./dev test` installs the pinned tool.
QString installedTool()
{
    return test::installedPeer(u"claude-code/node_modules/.bin/claude"_s);
}

// The loopback model service, for as long as the object lives.
class ModelServer {
public:
    // Starts the server with its reply script; false with the reason when it cannot start.
    bool start(const QString& folder, const QJsonObject& script, QString& reason)
    {
        QFile file(folder + u"/script.json"_s);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(script).toJson()) < 0) {
            reason = u"cannot write the server's script"_s;
            return false;
        }
        file.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(test::fixturePath(u"claude/model-server"_s), {folder, file.fileName()});
        QByteArray output;
        while (output.count('\n') < 2 && process_.waitForReadyRead(20000))
            output += process_.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("port "))
                port_ = line.mid(5).toInt();
            else if (line.startsWith("ca "))
                authority_ = QString::fromUtf8(line.mid(3));
        }
        if (port_ <= 0 || authority_.isEmpty()) {
            reason = u"the model server did not start"_s;
            return false;
        }
        return true;
    }
    ~ModelServer()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        // The server ends when its input closes.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    QString proxy() const { return u"http://127.0.0.1:%1"_s.arg(port_); }
    const QString& authority() const { return authority_; }

private:
    QProcess process_;
    int port_ = 0;
    QString authority_;
};

class ClaudeRealToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool = installedTool();
        if (!QFileInfo(tool).isExecutable())
            GTEST_SKIP() << "the Claude Code tool is not installed at " << tool.toStdString()
                         << " (./dev test installs it with npm)";
        if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
            GTEST_SKIP() << "openssl is not installed; the model server needs it for its certificate";
        if (!QFileInfo(u"/usr/bin/python3"_s).isExecutable())
            GTEST_SKIP() << "/usr/bin/python3 is not installed; the model server needs it";
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QDir(work.path()).mkpath(u"home"_s));
        ASSERT_TRUE(QDir(work.path()).mkpath(u"project"_s));
        ASSERT_TRUE(QDir(work.path()).mkpath(u"server"_s));
        ASSERT_TRUE(QDir(work.path()).mkpath(u"outside"_s));
        QFile::setPermissions(home(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // A subscription sign-in with fake tokens: the tool then reports itself signed in.
        QFile credentials(home() + u"/.credentials.json"_s);
        ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
        credentials.write(R"({"claudeAiOauth":{"accessToken":"fake","refreshToken":"fake","expiresAt":4102444800000,)"
                          R"("scopes":["user:inference","user:profile"],"subscriptionType":"max"}})");
        credentials.close();
        credentials.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QString home() const { return work.path() + u"/home"_s; }
    QString project() const { return work.path() + u"/project"_s; }
    QString outside() const { return work.path() + u"/outside"_s; }

    // The environment through which the tool reaches the server and nothing else.
    std::vector<std::unique_ptr<ScopedEnvironment>> routeTo(const ModelServer& server) const
    {
        std::vector<std::unique_ptr<ScopedEnvironment>> set;
        const std::pair<const char*, std::optional<QByteArray>> values[] = {
            {"HTTPS_PROXY", server.proxy().toUtf8()},
            {"NODE_EXTRA_CA_CERTS", server.authority().toUtf8()},
            {"DISABLE_TELEMETRY", "1"},
            {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
            {"https_proxy", std::nullopt},
            {"HTTP_PROXY", std::nullopt},
            {"http_proxy", std::nullopt},
            {"ALL_PROXY", std::nullopt},
            {"all_proxy", std::nullopt},
            {"NO_PROXY", std::nullopt},
            {"no_proxy", std::nullopt},
        };
        for (const auto& [name, value] : values)
            set.push_back(std::make_unique<ScopedEnvironment>(name, value));
        return set;
    }

    EngineRequest request(Access access) const
    {
        EngineRequest request = test::claudeRequest(project(), access);
        request.executable = tool;
        return request;
    }

    QString tool;
    QTemporaryDir work;
};

TEST_F(ClaudeRealToolTest, TheToolSignsInAndAnswersThroughTheEngine)
{
    ModelServer server;
    QString reason;
    ASSERT_TRUE(server.start(work.path() + u"/server"_s,
                             QJsonObject{{u"first"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                                                             {u"text"_s, u"Hello from the loopback model."_s}}}}},
                             reason))
        << reason.toStdString();
    const auto environment = routeTo(server);
    const ClaudeEngine engine(AccountProfile{.id = u"claude-test"_s, .provider = u"claude"_s, .name = u"Test"_s,
                                            .home = home()});

    const auto signedIn = test::finish(engine.checkLogin(tool), 30000);
    ASSERT_TRUE(signedIn.value) << "the status read failed";
    EXPECT_TRUE(*signedIn.value);

    RunInProgress running(engine, request(Access::review));
    const auto& record = running.finish(90000);
    ASSERT_EQ(record.outcome(), u"ok"_s) << record.events.join(u'\n').toStdString();

    QString text;
    for (const auto& piece : record.all<EngineEvent::Text>())
        text += piece.text;
    EXPECT_EQ(text, u"Hello from the loopback model.\n\n"_s);
    const auto sessions = record.all<EngineEvent::Session>();
    ASSERT_EQ(sessions.size(), 2) << "one from the start, one from the result";
    EXPECT_EQ(sessions.first().id, sessions.last().id);
    ASSERT_FALSE(record.all<EngineEvent::Tokens>().isEmpty());
    EXPECT_GT(record.all<EngineEvent::Tokens>().last().tokens.output, 0);
}

TEST_F(ClaudeRealToolTest, TheOwnerDecidesAToolsCommandOutsideTheProject)
{
    const QString made = outside() + u"/made.txt"_s;
    const QJsonObject command{{u"command"_s, u"printf lanternhall > '%1'"_s.arg(made)},
                              {u"description"_s, u"Write a file outside the project"_s}};
    const struct {
        const char* name;
        bool allow;
        QString outcome;
        bool fileMade;
        QString commandEnd; // how the tool reports the command's end
    } cases[] = {
        {"allowed", true, u"ok"_s, true, u"tool finished Claude tool"_s},
        {"denied", false, u"blocked: Claude Code denied tool calls (Bash)."_s, false,
         u"tool failed Claude tool"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(made);
        const QString serverFolder = work.path() + u"/server-"_s + QString::fromLatin1(c.name);
        ASSERT_TRUE(QDir().mkpath(serverFolder));
        ModelServer server;
        QString reason;
        ASSERT_TRUE(server.start(
            serverFolder,
            QJsonObject{{u"first"_s, QJsonArray{QJsonObject{{u"type"_s, u"tool_use"_s}, {u"name"_s, u"Bash"_s},
                                                            {u"input"_s, command}}}},
                        {u"afterToolResult"_s,
                         QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"Finished."_s}}}}},
            reason))
            << reason.toStdString();
        const auto environment = routeTo(server);
        const ClaudeEngine engine(AccountProfile{.id = u"claude-test"_s, .provider = u"claude"_s, .name = u"Test"_s,
                                                .home = home()});

        RunInProgress running(engine, request(Access::edit), std::nullopt, test::decideApprovals(c.allow));
        const auto& record = running.finish(90000);
        EXPECT_EQ(record.outcome(), c.outcome) << record.events.join(u'\n').toStdString();
        EXPECT_EQ(QFileInfo::exists(made), c.fileMade);

        const QStringList events = record.events;
        const QString all = events.join(u'\n');
        const qsizetype used = events.indexOf(u"activity Claude Code is using Bash."_s);
        const qsizetype asked = events.indexOf(u"approval Approve Claude Code · Bash"_s);
        const qsizetype decided = events.indexOf(u"approvalEnded"_s);
        const auto ended = std::find_if(events.cbegin(), events.cend(),
                                        [&](const QString& event) { return event.startsWith(c.commandEnd); });
        EXPECT_TRUE(used >= 0 && used < asked && asked < decided && ended != events.cend()
                    && ended - events.cbegin() > decided)
            << all.toStdString();
        ASSERT_FALSE(record.all<EngineEvent::ApprovalRequest>().isEmpty());
        EXPECT_TRUE(record.all<EngineEvent::ApprovalRequest>().first().approval.detail.contains(made));
    }
}

} // namespace
} // namespace lnh

namespace lnh {

TEST_F(ClaudeRealToolTest, OfflineCommandsReadThroughTheEngine)
{
    using namespace Qt::StringLiterals;
    // A home without a sign-in reads as signed out.
    const QString empty = work.path() + u"/empty-home"_s;
    ASSERT_TRUE(QDir().mkpath(empty));
    const ClaudeEngine signedOut(AccountProfile{.id = u"claude-out"_s, .provider = u"claude"_s, .name = u"Out"_s, .home = empty});
    const auto status = test::finish(signedOut.checkLogin(tool), 30000);
    ASSERT_TRUE(status.value) << "the status read failed";
    EXPECT_FALSE(*status.value);

    const auto version = test::finish(signedOut.loginStatus(tool, {u"--version"_s}), 30000);
    ASSERT_TRUE(version.value);
    EXPECT_EQ(version.value->status, 0);
    EXPECT_TRUE(version.value->stdout.contains(u"Claude Code"_s)) << version.value->stdout.toStdString();
}

} // namespace lnh
