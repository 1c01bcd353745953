#include "extensions-runtime/ServerLaunch.h"
#include "extensions-runtime/ServerPackages.h"

#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace lnh;
using namespace Qt::StringLiterals;

namespace {

TEST(ServerEnvironment, HoldsOnlyTheBasicsTheEntrysVariablesAndItsSecrets)
{
    const test::ScopedEnvironment providerKey("ANTHROPIC_API_KEY", QByteArray("sk-ours"));
    const test::ScopedEnvironment other("LNH_SOMETHING_OF_OURS", QByteArray("x"));
    const test::ScopedEnvironment language("LANG", QByteArray("en_GB.UTF-8"));
    const QMap<QString, QString> environment = extensions::serverEnvironment(
        u"npx"_s, {{u"LOG_LEVEL"_s, u"debug"_s}, {u"LANG"_s, u"C"_s}}, {{u"SERVICE_TOKEN"_s, u"t0ken"_s}});

    QStringList expected{u"HOME"_s, u"LANG"_s, u"PATH"_s, u"LOG_LEVEL"_s, u"SERVICE_TOKEN"_s};
    if (qEnvironmentVariableIsSet("TMPDIR"))
        expected.append(u"TMPDIR"_s);
    expected.sort();
    EXPECT_EQ(environment.keys(), expected);
    EXPECT_EQ(environment.value(u"HOME"_s), QDir::homePath());
    EXPECT_EQ(environment.value(u"LANG"_s), u"C"_s); // the entry's own value wins
    EXPECT_EQ(environment.value(u"SERVICE_TOKEN"_s), u"t0ken"_s);
    EXPECT_TRUE(environment.value(u"PATH"_s).split(u':').contains(u"/usr/bin"_s));
}

TEST(ServerProgram, IsFoundOnTheChildsPathOnlyInAbsoluteFolders)
{
    QTemporaryDir folder;
    const QString tool = folder.path() + u"/tool"_s;
    QFile file(tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QFile plain(folder.path() + u"/plain"_s);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir(folder.path()).mkdir(u"folder"_s);

    const QString path = u"relative:/nonexistent:"_s + folder.path();
    EXPECT_EQ(extensions::findProgram(u"tool"_s, path), tool);
    EXPECT_EQ(extensions::findProgram(tool, QString()), tool);
    EXPECT_EQ(extensions::findProgram(u"plain"_s, path), std::nullopt);  // not executable
    EXPECT_EQ(extensions::findProgram(u"folder"_s, path), std::nullopt); // not a file
    EXPECT_EQ(extensions::findProgram(u"tool"_s, u"relative"_s), std::nullopt);
    EXPECT_EQ(extensions::findProgram(u"./tool"_s, path), std::nullopt);
    EXPECT_EQ(extensions::findProgram(QString(), path), std::nullopt);
}

TEST(RegistryPackage, OnlyPinnedRegistryPackagesAreInstalled)
{
    using Registry = extensions::RegistryPackage::Registry;
    struct Case {
        QString command;
        QStringList arguments;
        std::optional<extensions::RegistryPackage> package;
    };
    const QList<Case> cases{
        {u"npx"_s, {u"--yes"_s, u"@modelcontextprotocol/server-everything@2026.8.31"_s, u"stdio"_s},
         extensions::RegistryPackage{Registry::npm, u"@modelcontextprotocol/server-everything"_s, u"2026.8.31"_s, {u"stdio"_s}}},
        {u"npx"_s, {u"-y"_s, u"tool@1.2.3-beta.1"_s}, extensions::RegistryPackage{Registry::npm, u"tool"_s, u"1.2.3-beta.1"_s, {}}},
        {u"uvx"_s, {u"mcp-server-time==0.6.2"_s, u"--local-timezone"_s, u"UTC"_s},
         extensions::RegistryPackage{Registry::pypi, u"mcp-server-time"_s, u"0.6.2"_s, {u"--local-timezone"_s, u"UTC"_s}}},
        // Not pinned to one version, not a registry name, or not the forms the catalogue writes:
        // these run as they are written.
        {u"npx"_s, {u"--yes"_s, u"tool@latest"_s}, std::nullopt},
        {u"npx"_s, {u"--yes"_s, u"tool@^1.2.0"_s}, std::nullopt},
        {u"npx"_s, {u"--yes"_s, u"tool"_s}, std::nullopt},
        {u"npx"_s, {u"--yes"_s, u"git+https://example.com/x.git@1.0.0"_s}, std::nullopt},
        {u"npx"_s, {u"--yes"_s, u"../local@1.0.0"_s}, std::nullopt},
        {u"npx"_s, {u"--package=x@1.0.0"_s, u"x"_s}, std::nullopt},
        {u"uvx"_s, {u"tool>=1.0"_s}, std::nullopt},
        {u"uvx"_s, {u"--from"_s, u"x==1"_s, u"x"_s}, std::nullopt},
        {u"/usr/bin/npx"_s, {u"--yes"_s, u"tool@1.0.0"_s}, std::nullopt},
        {u"node"_s, {u"server.js"_s}, std::nullopt},
    };
    for (const Case& c : cases) {
        MCPConfiguration configuration{.transport = MCPTransport::stdio, .command = c.command, .arguments = c.arguments};
        EXPECT_EQ(extensions::registryPackage(configuration), c.package) << c.arguments.join(u' ').toStdString();
    }
}

TEST(ServerPackageInstallLimit, AnInstallationThatHangsEndsAtItsLimitAndLeavesNothing)
{
    ManualBootTimers timers;
    QTemporaryDir root;
    QTemporaryDir tools;
    QFile npm(tools.path() + u"/npm"_s);
    ASSERT_TRUE(npm.open(QIODevice::WriteOnly));
    npm.write("#!/bin/sh\necho 'fetching'\nexec sleep 600\n");
    npm.close();
    npm.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    const extensions::ServerPackages packages(root.path(), {});
    const extensions::RegistryPackage package{extensions::RegistryPackage::Registry::npm, u"tool"_s, u"1.0.0"_s, {}};

    const auto installing = test::begin(packages.install(u"entry-3"_s, package, {{u"PATH"_s, tools.path()}}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return !timers.armed().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.fire(std::chrono::minutes(10)), 1);
    ASSERT_TRUE(test::waitFor(installing));
    ASSERT_TRUE(installing->value && !installing->value->has_value());
    EXPECT_TRUE(installing->value->error().message().startsWith(
        u"Could not install tool@1.0.0: npm did not finish within 10 minutes."_s));
    EXPECT_FALSE(QFile::exists(root.path() + u"/Servers/entry-3"_s));
}

class ServerPackageInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"npm"_s).isEmpty())
            GTEST_SKIP() << "npm is not installed";
        if (!QFile::exists(test::installedPeer(u"mcp-everything/node_modules/@modelcontextprotocol/server-everything"_s)))
            GTEST_SKIP() << "server-everything is not among the test peers (./dev test installs it), so npm's "
                            "cache cannot be expected to hold it";
    }

    QTemporaryDir root;
    extensions::ServerPackages packages{root.path(), {.offline = true}};
    const QMap<QString, QString> environment = extensions::serverEnvironment(u"npx"_s, {}, {});
};

TEST_F(ServerPackageInstall, TheCheckInstallsThePinnedVersionAndStartsRunTheCopy)
{
    const QString pinned = QJsonDocument::fromJson([] {
        QFile manifest(test::installedPeer(
            u"mcp-everything/node_modules/@modelcontextprotocol/server-everything/package.json"_s));
        manifest.open(QIODevice::ReadOnly);
        return manifest.readAll();
    }()).object().value(u"version"_s).toString();
    const extensions::RegistryPackage package{extensions::RegistryPackage::Registry::npm,
                                              u"@modelcontextprotocol/server-everything"_s, pinned, {u"stdio"_s}};
    EXPECT_EQ(packages.installed(u"entry-1"_s, package, environment), std::nullopt);

    const auto installed = test::finish(packages.install(u"entry-1"_s, package, environment, {}));
    ASSERT_TRUE(installed.done);
    ASSERT_TRUE(*installed.value) << installed.value->error().message().toStdString();

    const QString folder = root.path() + u"/Servers/entry-1"_s;
    EXPECT_TRUE(QFile::exists(folder + u"/package-lock.json"_s));
    const std::optional<extensions::ServerLaunch> launch = packages.installed(u"entry-1"_s, package, environment);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->program, folder + u"/node_modules/.bin/mcp-server-everything"_s);
    EXPECT_EQ(launch->arguments, QStringList{u"stdio"_s});

    // Another version is not what is installed: the next check installs it.
    extensions::RegistryPackage other = package;
    other.version = u"0.0.1"_s;
    EXPECT_EQ(packages.installed(u"entry-1"_s, other, environment), std::nullopt);
}

TEST_F(ServerPackageInstall, AFailedInstallationLeavesNothingThatWouldRun)
{
    const extensions::RegistryPackage missing{extensions::RegistryPackage::Registry::npm,
                                              u"lanternhall-no-such-package-xyz"_s, u"9.9.9"_s, {}};
    const auto installed = test::finish(packages.install(u"entry-2"_s, missing, environment, {}));
    ASSERT_TRUE(installed.done);
    ASSERT_FALSE(*installed.value);
    EXPECT_TRUE(installed.value->error().message().startsWith(u"Could not install lanternhall-no-such-package-xyz@9.9.9: "_s));
    EXPECT_FALSE(QFile::exists(root.path() + u"/Servers/entry-2"_s));
    EXPECT_EQ(packages.installed(u"entry-2"_s, missing, environment), std::nullopt);
}

} // namespace
