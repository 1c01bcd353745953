// The engine against the real Codex tool, offline: a private, empty Codex home, so the tool is
// signed out and never touches the owner's own profile. The app-server still lists its built-in
// model catalogue without an account.

#include "CodexTestSupport.h"
#include "RealCodex.h"
#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "support/LoopbackServer.h"
#include "support/Printers.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

class CodexRealToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = test::codexUnavailable())
            GTEST_SKIP() << reason->toStdString();
        tool = test::installedCodex();
        ASSERT_TRUE(work.isValid());
        // Prepared as the app prepares its primary home: 0700, sign-in kept in the folder.
        ASSERT_TRUE(CodexSessionIsolation::prepareProfileHome(home()).has_value());
    }

    QString home() const { return work.path() + u"/codex-home"_s; }
    AccountProfile profile() const
    {
        return AccountProfile{.id = u"codex-test"_s, .provider = u"codex"_s, .name = u"Test"_s, .home = home()};
    }

    QString tool;
    QTemporaryDir work;
};

TEST_F(CodexRealToolTest, ASignedOutHomeIsNoChatGPTSignIn)
{
    const CodexEngine engine(profile());
    const auto status = test::finish(engine.loginStatus(tool, {u"login"_s, u"status"_s}), 30000);
    ASSERT_TRUE(status.value) << "login status did not finish";
    EXPECT_NE(status.value->status, 0);
    EXPECT_TRUE(QString(status.value->stdout + status.value->stderr).contains(u"Not logged in"_s));

    const auto signedIn = test::finish(engine.checkLogin(tool), 30000);
    ASSERT_TRUE(signedIn.value) << "the check failed";
    EXPECT_FALSE(*signedIn.value);
}

TEST_F(CodexRealToolTest, TheAppServerListsItsCatalogueWithoutAnAccount)
{
    // Every host the tool tries goes through a loopback proxy that refuses and logs it.
    const QString script = work.path() + u"/script.json"_s;
    ASSERT_TRUE(test::writeJsonFile(script, QJsonObject{{u"replies"_s, QJsonArray{u"-"_s}}}));
    test::LoopbackServer server;
    QString reason;
    ASSERT_TRUE(server.start(u"codex/responses-server"_s, {work.path(), script}, {u"proxy"_s}, reason)) << reason.toStdString();
    const test::ProxyEnvironment proxy(server.value(u"proxy"_s).toInt());

    const CodexEngine engine(profile());
    const auto result = test::finish(engine.availableModels(tool), 30000);
    ASSERT_TRUE(result.done);
    if (result.error) {
        try {
            std::rethrow_exception(result.error);
        } catch (const RunFailure& failure) {
            FAIL() << "discovery failed: " << failure.message().toStdString();
        } catch (const std::exception& other) {
            FAIL() << "discovery failed: " << other.what();
        }
    }
    const QList<AvailableModel>& models = *result.value;
    ASSERT_FALSE(models.isEmpty()) << "the app-server listed no model";
    QStringList ids;
    for (const AvailableModel& model : models) {
        EXPECT_FALSE(model.id.isEmpty());
        EXPECT_FALSE(model.name.isEmpty());
        EXPECT_FALSE(ids.contains(model.id)) << model.id.toStdString();
        ids.append(model.id);
    }
    EXPECT_EQ(std::count_if(models.begin(), models.end(), [](const AvailableModel& m) { return m.isDefault; }), 1);
    EXPECT_TRUE(std::any_of(models.begin(), models.end(), [](const AvailableModel& m) { return !m.efforts.isEmpty(); }));
    // The tool kept its files in the private home.
    EXPECT_TRUE(QFileInfo(home() + u"/config.toml"_s).isFile());
    // Signed out and with plug-ins on, the tool goes out to sync plug-ins while it lists.
    QStringList refused;
    for (const QJsonObject& request : test::readJsonLines(work.path() + u"/requests.jsonl"_s))
        if (request.contains(u"refused"_s))
            refused << request.value(u"refused"_s).toString();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(u", "_s).toStdString();
}

} // namespace
} // namespace lnh
