// Runs through the real Claude Code tool, offline: the tool's model service is a loopback server of
// the test (tests/fixtures/claude/model-server) that the tool reaches as its HTTPS proxy, and its
// account is a configuration folder with a fake subscription sign-in.

#include "ClaudeRealTool.h"
#include "engines/ClaudeEngine.h"
#include "support/Printers.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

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

// A project's shared and local settings may hold hooks: commands of the project's choosing that the
// tool runs at each step of a session. A run of the office loads neither file, so none of them
// runs; started by hand in the same folder, the tool runs every one, which shows they are sound.
TEST_F(ClaudeRealToolTest, NoHookOfTheProjectsSettingsRunsInARun)
{
    const QStringList events{u"SessionStart"_s, u"UserPromptSubmit"_s, u"PreToolUse"_s,
                             u"PostToolUse"_s,  u"Stop"_s,             u"SessionEnd"_s};
    const std::pair<QString, QString> settings[] = {{u"project"_s, u"settings.json"_s},
                                                    {u"local"_s, u"settings.local.json"_s}};
    QStringList markers;
    ASSERT_TRUE(QDir(project()).mkpath(u".claude"_s));
    for (const auto& [source, file] : settings) {
        QJsonObject hooks;
        for (const QString& event : events) {
            const QString marker = source + u'-' + event;
            markers.append(marker);
            QJsonObject entry{{u"hooks"_s, QJsonArray{QJsonObject{
                                               {u"type"_s, u"command"_s},
                                               {u"command"_s, u"touch '%1/%2'"_s.arg(outside(), marker)}}}}};
            if (event.endsWith(u"ToolUse"_s))
                entry.insert(u"matcher"_s, u"*"_s);
            hooks.insert(event, QJsonArray{entry});
        }
        ASSERT_TRUE(test::writeJsonFile(project() + u"/.claude/"_s + file, QJsonObject{{u"hooks"_s, hooks}}));
    }
    QFile notes(project() + u"/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Lanternhall notes\n");
    notes.close();

    // Each session reads the notes with a tool, so that the tool hooks have a step to run at.
    ClaudeModelServer server;
    QString reason;
    ASSERT_TRUE(server.start(work.path() + u"/server"_s,
                             QJsonObject{{u"first"_s, QJsonArray{test::toolUseBlock(
                                                          u"Read"_s, QJsonObject{{u"file_path"_s, notes.fileName()}})}},
                                         {u"afterToolResult"_s, QJsonArray{test::textBlock(u"Read them."_s)}}},
                             reason))
        << reason.toStdString();
    const auto environment = server.route();
    const ClaudeEngine engine(AccountProfile{.id = u"claude-test"_s, .provider = u"claude"_s, .name = u"Test"_s,
                                            .home = home()});
    const auto readTheNotes = [&] {
        return std::ranges::count_if(server.requests(), [](const QJsonObject& request) {
            return request.value(u"toolResultText"_s).toString().contains(u"Lanternhall notes"_s);
        });
    };

    {
        RunInProgress running(engine, request(Access::review), std::nullopt, test::decideApprovals(true));
        const auto& record = running.finish(90000);
        ASSERT_EQ(record.outcome(), u"ok"_s) << record.events.join(u'\n').toStdString();
    }
    ASSERT_EQ(readTheNotes(), 1) << "the run used no tool";
    EXPECT_EQ(QDir(outside()).entryList(QDir::Files), QStringList()) << "hooks of the project ran";

    QProcess byHand;
    QProcessEnvironment started;
    const QMap<QString, QString> variables = engine.processEnvironment(tool);
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        started.insert(it.key(), it.value());
    byHand.setProcessEnvironment(started);
    byHand.setWorkingDirectory(project());
    byHand.start(tool, {u"--print"_s, u"Read the notes."_s, u"--tools"_s, u"Read"_s, u"--allowedTools"_s, u"Read"_s});
    byHand.closeWriteChannel();
    ASSERT_TRUE(byHand.waitForFinished(180000)) << "the tool did not end";
    EXPECT_EQ(byHand.exitCode(), 0) << byHand.readAllStandardError().toStdString();
    EXPECT_EQ(readTheNotes(), 2) << "the tool started by hand used no tool";
    QStringList ran = QDir(outside()).entryList(QDir::Files);
    ran.sort();
    markers.sort();
    EXPECT_EQ(ran, markers);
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
