#include "engines-acp-api/ACPFamily.h"

#include <QDir>
#include <QTemporaryDir>

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(ACPFamily, EachFamilyStartsItsToolWithItsOwnArgumentsAndHome)
{
    const QString home = u"/h/account"_s;
    const struct {
        QString family;
        QString executable;
        QString label;
        QString symbol;
        QStringList arguments;
        QMap<QString, QString> overrides;
    } cases[] = {
        {u"gemini"_s, u"gemini"_s, u"Gemini CLI"_s, u"circle.2.linked"_s, {u"--acp"_s, u"--approval-mode"_s, u"default"_s},
         {{u"GEMINI_CLI_HOME"_s, home}, {u"GEMINI_TELEMETRY_ENABLED"_s, u"false"_s}}},
        {u"antigravity"_s, u"agy"_s, u"Antigravity"_s, u"circle.hovering"_s,
         {u"acp"_s, u"--disable-telemetry"_s, u"--gemini-dir"_s, u"/h/account/.gemini"_s, u"--app-data-dir"_s,
          u"antigravity-cli"_s, u"--include-default-customizations=false"_s, u"--sandbox"_s, u"--process-per-session"_s},
         {}},
        {u"grok"_s, u"grok"_s, u"Grok Build"_s, u"asterisk"_s, {u"--no-auto-update"_s, u"agent"_s, u"stdio"_s},
         {{u"GROK_HOME"_s, home}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.toStdString());
        EXPECT_TRUE(ACPFamily::serves(c.family));
        EXPECT_EQ(ACPFamily::acpArguments(c.family, home), c.arguments);
        EXPECT_EQ(ACPFamily::environmentOverrides(c.family, home), c.overrides);
        const EngineInfo primary = ACPFamily::info(c.family, std::nullopt);
        EXPECT_EQ(primary.id, c.family);
        EXPECT_EQ(primary.label, c.label);
        EXPECT_EQ(primary.symbol, c.symbol);
        EXPECT_EQ(primary.executable, c.executable);
        EXPECT_EQ(primary.login, u"Sign in inside Lanternhall"_s);
        EXPECT_EQ(primary.family(), c.family);
        const AccountProfile profile{.id = c.family + u"-2"_s, .provider = c.family, .name = u"Work"_s};
        EXPECT_EQ(ACPFamily::info(c.family, profile).id, profile.id);
        EXPECT_EQ(ACPFamily::info(c.family, profile).label, u"Work"_s);
    }
    EXPECT_FALSE(ACPFamily::serves(u"codex"_s));
    EXPECT_EQ(ACPFamily::excludedEnvironment().size(), 13);
}

TEST(ACPFamily, AnAccountKeepsItsSignInInItsOwnHome)
{
    QTemporaryDir data;
    const test::ScopedEnvironment xdg("XDG_DATA_HOME", data.path().toUtf8());
    EXPECT_EQ(ACPFamily::accountHome(u"gemini"_s, std::nullopt), data.path() + u"/Tallowmere/accounts/gemini-primary"_s);
    const AccountProfile profile{.id = u"grok-2"_s, .provider = u"grok"_s, .name = u"Work"_s, .home = u"/h/grok-2"_s};
    EXPECT_EQ(ACPFamily::accountHome(u"grok"_s, profile), u"/h/grok-2"_s);
}

TEST(ACPFamily, TheChildSeesOnlyTheAccountsOwnSignIn)
{
    const test::ScopedEnvironment key("GEMINI_API_KEY", "secret");
    const test::ScopedEnvironment grokHome("GROK_HOME", "/elsewhere");
    const test::ScopedEnvironment browser("NO_BROWSER", "false");

    const QMap<QString, QString> background = ACPFamily::environment(u"gemini"_s, u"/h/g"_s, u"/usr/bin/gemini"_s, false);
    EXPECT_FALSE(background.contains(u"GEMINI_API_KEY"_s));
    EXPECT_FALSE(background.contains(u"GROK_HOME"_s));
    EXPECT_EQ(background.value(u"GEMINI_CLI_HOME"_s), u"/h/g"_s);
    EXPECT_EQ(background.value(u"NO_BROWSER"_s), u"true"_s) << "a background check never opens a browser";
    EXPECT_FALSE(ACPFamily::environment(u"gemini"_s, u"/h/g"_s, u"/usr/bin/gemini"_s, true).contains(u"NO_BROWSER"_s));

    const QMap<QString, QString> grok = ACPFamily::environment(u"grok"_s, u"/h/x"_s, u"/usr/bin/grok"_s, false);
    EXPECT_EQ(grok.value(u"GROK_HOME"_s), u"/h/x"_s) << "the account's home replaces the inherited one";
    EXPECT_EQ(grok.value(u"NO_BROWSER"_s), u"false"_s) << "only Gemini's browser is held back";
    EXPECT_FALSE(grok.contains(u"GEMINI_API_KEY"_s));
}

TEST(ACPFamily, ABrowserStandInIsTheBrowserWithNoHintThatNobodyCouldUseIt)
{
    // Each of these makes the Gemini CLI wait for a code typed on its input instead of a browser.
    const test::ScopedEnvironment ci("CI", "true");
    const test::ScopedEnvironment frontend("DEBIAN_FRONTEND", "noninteractive");
    const test::ScopedEnvironment browser("BROWSER", "www-browser");

    const QMap<QString, QString> plain = ACPFamily::environment(u"gemini"_s, u"/h/g"_s, u"/usr/bin/gemini"_s, true);
    const QMap<QString, QString> standIn =
        ACPFamily::environment(u"gemini"_s, u"/h/g"_s, u"/usr/bin/gemini"_s, true, u"/tmp/browser/xdg-open"_s);
    EXPECT_EQ(standIn.value(u"PATH"_s), u"/tmp/browser:"_s + plain.value(u"PATH"_s));
    EXPECT_EQ(plain.value(u"BROWSER"_s), u"www-browser"_s) << "kept without a stand-in";
    EXPECT_EQ(standIn.value(u"BROWSER"_s), u"/tmp/browser/xdg-open"_s);
    for (const QString& name : {u"CI"_s, u"DEBIAN_FRONTEND"_s}) {
        EXPECT_TRUE(plain.contains(name)) << "kept without a stand-in: " << name.toStdString();
        EXPECT_FALSE(standIn.contains(name)) << name.toStdString();
    }
    EXPECT_EQ(standIn.value(u"GEMINI_CLI_HOME"_s), u"/h/g"_s);
    EXPECT_FALSE(standIn.contains(u"NO_BROWSER"_s));
}

TEST(ACPFamily, ARestoredAntigravityAccountIsDisconnected)
{
    const AccountProfile restored{.id = u"antigravity-restored-1"_s, .provider = u"antigravity"_s, .name = u"Old"_s};
    const AccountProfile fresh{.id = u"antigravity-2"_s, .provider = u"antigravity"_s, .name = u"New"_s};
    EXPECT_TRUE(ACPFamily::isRestoredAntigravity(u"antigravity"_s, restored));
    EXPECT_FALSE(ACPFamily::isRestoredAntigravity(u"antigravity"_s, fresh));
    EXPECT_FALSE(ACPFamily::isRestoredAntigravity(u"antigravity"_s, std::nullopt));
    EXPECT_FALSE(ACPFamily::isRestoredAntigravity(u"gemini"_s, AccountProfile{.id = u"antigravity-restored-1"_s}));
}

} // namespace
} // namespace lnh
