// Runs through the real Claude Code tool, offline: the tool's model service is a loopback server of
// the test (tests/fixtures/claude/model-server) that the tool reaches as its HTTPS proxy, and its
// account is a configuration folder with a fake subscription sign-in.

#include "ClaudeRealTool.h"
#include "engines/ClaudeEngine.h"
#include "support/Printers.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::ClaudeModelServer;
using test::RunInProgress;

class ClaudeRealToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        tool = test::installedClaude();
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(test::prepareClaudeHome(home()));
        ASSERT_TRUE(QDir(work.path()).mkpath(u"project"_s));
        ASSERT_TRUE(QDir(work.path()).mkpath(u"outside"_s));
    }

    QString home() const { return work.path() + u"/home"_s; }
    QString project() const { return work.path() + u"/project"_s; }
    QString outside() const { return work.path() + u"/outside"_s; }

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
    ClaudeModelServer server;
    QString reason;
    ASSERT_TRUE(server.start(work.path() + u"/server"_s,
                             QJsonObject{{u"first"_s, QJsonArray{test::textBlock(u"Hello from the loopback model."_s)}}},
                             reason))
        << reason.toStdString();
    const auto environment = server.route();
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
        ClaudeModelServer server;
        QString reason;
        ASSERT_TRUE(server.start(work.path() + u"/server-"_s + QString::fromLatin1(c.name),
                                 QJsonObject{{u"first"_s, QJsonArray{test::toolUseBlock(u"Bash"_s, command)}},
                                             {u"afterToolResult"_s, QJsonArray{test::textBlock(u"Finished."_s)}}},
                                 reason))
            << reason.toStdString();
        const auto environment = server.route();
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
