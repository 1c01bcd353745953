#include "engines/AgentEngine.h"
#include "Await.h"
#include "FakeEngine.h"
#include "model/JsonMembers.h"
#include "platform/BootTimer.h"
#include "support/Printers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

namespace lnh {

void PrintTo(const LoginStatus& status, std::ostream* out)
{
    *out << "status " << status.status << ", stdout \"" << status.stdout.toStdString() << "\", stderr \""
         << status.stderr.toStdString() << '"';
}

namespace {

using namespace Qt::StringLiterals;
using test::finish;
using test::FakeEngine;

// An engine whose tool is the shell: its startup arguments are "-c" and the script.
FakeEngine shellEngine(const QString& script)
{
    FakeEngine engine;
    engine.descriptor = EngineInfo{.id = u"fake"_s, .executable = u"sh"_s};
    engine.startup = {u"-c"_s, script};
    return engine;
}

TEST(AgentEngineTest, ChildProcessesGetTheStartupArgumentsAndTheEngineEnvironment)
{
    const test::ScopedEnvironment inherited("LNH_TEST_INHERITED", "inherited");
    const test::ScopedEnvironment excluded("LNH_TEST_EXCLUDED", "secret");
    const test::ScopedEnvironment replaced("LNH_TEST_REPLACED", "old");
    FakeEngine engine = shellEngine(uR"(printf '%s\n' "$0" "$1" "$LNH_TEST_INHERITED" "${LNH_TEST_EXCLUDED-unset}" \
        "$LNH_TEST_REPLACED" "$LNH_TEST_SET")"_s);
    // An override of an excluded name still sets it.
    engine.excluded = {u"LNH_TEST_EXCLUDED"_s, u"LNH_TEST_SET"_s};
    engine.overrides = {{u"LNH_TEST_REPLACED"_s, u"new"_s}, {u"LNH_TEST_SET"_s, u"set"_s}};

    const QMap<QString, QString> environment = engine.processEnvironment(u"/opt/tools/sh"_s);
    EXPECT_FALSE(environment.contains(u"LNH_TEST_EXCLUDED"_s));
    EXPECT_EQ(environment.value(u"LNH_TEST_SET"_s), u"set"_s);
    EXPECT_TRUE(environment.value(u"PATH"_s).startsWith(u"/opt/tools:"_s));

    const auto transport = engine.localProcess(u"/bin/sh"_s, {u"first"_s, u"second"_s}, QDir::rootPath());
    const auto drained = finish(test::drain(transport));
    ASSERT_TRUE(drained.value);
    QList<QString> lines;
    for (const auto& event : drained.value->events) {
        if (event.kind == ProcessTransport::Event::Kind::line)
            lines.append(event.text);
    }
    EXPECT_EQ(lines, (QList<QString>{u"first"_s, u"second"_s, u"inherited"_s, u"unset"_s, u"new"_s, u"set"_s}));
}

struct StatusCase {
    const char* name;
    QString script;
    LoginStatus expected;
    bool hangs = false; // the tool says so by creating the file "hanging"
};

TEST(AgentEngineTest, LoginStatusCollectsTheOutputOfAToolThatEndsOrIsStopped)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString hanging = folder.filePath(u"hanging"_s);
    const StatusCase cases[] = {
        {"two lines and a failure status",
         uR"(printf 'Not logged in\nRun login first\n'; echo 'warning: old config' >&2; exit 1)"_s,
         {1, u"Not logged in\nRun login first"_s, u"warning: old config"_s}},
        {"its input is closed at once, so it never waits for it", u"exec cat"_s, {0, {}, {}}},
        {"a tool that never ends is stopped at the limit", u"echo started; : > '%1'; exec sleep 30"_s.arg(hanging),
         {SIGTERM, u"started"_s, {}}, true},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No clock stops the tool: the limit is reached only when the test fires it.
        ManualBootTimers timers;
        const auto result = test::begin(shellEngine(c.script).loginStatus(u"/bin/sh"_s, {}));
        if (c.hangs) {
            ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(hanging); }, 60000));
            EXPECT_EQ(timers.armed(), QList{AgentEngine::loginStatusLimit});
            EXPECT_EQ(timers.fire(), 1);
        }
        ASSERT_TRUE(test::waitUntil([&] { return result->done; }, 60000)) << "the status did not end";
        ASSERT_TRUE(result->value);
        EXPECT_EQ(*result->value, c.expected);
        EXPECT_TRUE(timers.armed().isEmpty()) << "the limit is left armed";
    }
}

TEST(AgentEngineTest, LoginStatusPassesOnAStartFailure)
{
    const auto result = finish(shellEngine(u"true"_s).loginStatus(u"/nonexistent/lnh-tool"_s, {}));
    ASSERT_TRUE(result.done);
    ASSERT_TRUE(result.error);
    try {
        std::rethrow_exception(result.error);
    } catch (const ProcessStartFailure& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    } catch (...) {
        ADD_FAILURE() << "another kind of failure";
    }
}

TEST(AgentEngineTest, ObjectFromGivesOnlyJsonObjects)
{
    const QString notObjects[] = {u"[1, 2]"_s, u"42"_s, u""_s, u"{\"a\": "_s, u"\"text\""_s, u"{} trailing"_s};
    for (const QString& text : notObjects)
        EXPECT_EQ(AgentEngine::objectFrom(text), std::nullopt) << text.toStdString();

    EXPECT_EQ(AgentEngine::objectFrom(u"{}"_s), QJsonObject());

    const auto message = AgentEngine::objectFrom(
        uR"({"text": "é", "number": 9007199254740993, "flag": true, "nothing": null, "list": [1, "a"],
            "nested": {"id": "x"}})"_s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->value(u"number"_s).toInteger(), 9007199254740993);
    EXPECT_EQ(message->value(u"flag"_s), QJsonValue(true));
    EXPECT_TRUE(message->value(u"nothing"_s).isNull());
    EXPECT_EQ(message->value(u"list"_s).toArray(), (QJsonArray{1, u"a"_s}));
    EXPECT_EQ(string(*message, "text"), u"é"_s);
    EXPECT_EQ(string(object(*message, "nested"), "id"), u"x"_s);
}

TEST(AgentEngineTest, MemberAccessorsConvertNothing)
{
    const QJsonObject message{{u"text"_s, u"t"_s},
                              {u"number"_s, 1},
                              {u"flag"_s, false},
                              {u"nothing"_s, QJsonValue::Null},
                              {u"list"_s, QJsonArray{u"t"_s}},
                              {u"nested"_s, QJsonObject{{u"k"_s, 1}}}};
    const char* noText[] = {"number", "flag", "nothing", "list", "nested", "missing"};
    for (const char* key : noText)
        EXPECT_EQ(string(message, QLatin1StringView(key)), std::nullopt) << key;
    EXPECT_EQ(string(message, u"text"_s), u"t"_s);

    const char* noObject[] = {"text", "number", "flag", "nothing", "list", "missing"};
    for (const char* key : noObject)
        EXPECT_EQ(object(message, QLatin1StringView(key)), QJsonObject()) << key;
    EXPECT_EQ(object(message, u"nested"_s), (QJsonObject{{u"k"_s, 1}}));
}

} // namespace
} // namespace lnh
