#include "base/FunctionRef.h"
#include "model/RunFailure.h"
#include "tools/ManagedToolBroker.h"
#include "tools/RunToolConfiguration.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lnh::run_tool_configuration_test {
namespace {

QString makeExecutable(const QString& path, mode_t mode = 0755)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

std::optional<QString> failure(FunctionRef<void()> action)
{
    try {
        action();
        return std::nullopt;
    } catch (const RunFailure& failure) {
        return failure.message();
    }
}

const QString kNotFound = QStringLiteral("The managed-tool bridge executable is missing. Rebuild or reinstall Lanternhall.");
const QString kGivenMissing = QStringLiteral("The managed-tool bridge executable is missing. Reinstall Lanternhall.");

TEST(RunToolConfiguration, WritesAPrivateFileThatCloseRemoves)
{
    QTemporaryDir root;
    qputenv("XDG_RUNTIME_DIR", root.path().toUtf8());
    const QString bridge = makeExecutable(root.path() + QStringLiteral("/bin/LNHExtensionBridge"));
    const auto broker = ManagedToolBroker::start({}, {});

    const QString first = broker->claudeConfiguration(bridge);
    const QString folder = QFileInfo(first).path();
    EXPECT_EQ(QFileInfo(folder).path(), root.path());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QLatin1String("lnh-managed-run-")));
    EXPECT_EQ(test::modeOf(folder), 0700u);
    EXPECT_EQ(test::modeOf(first), 0600u);
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).replace(QLatin1String("\\/"), QLatin1String("/")),
              QStringLiteral(R"({"mcpServers":{"lnh":{"args":[],"command":"%1","env":{"LNH_BROKER_ENDPOINT":"%2","LNH_BROKER_TOKEN":"%3"}}}})")
                  .arg(bridge, broker->endpoint()->toString(), broker->token()));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"mcp.json"});

    const QString second = broker->claudeConfiguration(bridge);
    EXPECT_NE(QFileInfo(second).path(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    broker->close();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second).path()));
    EXPECT_EQ(failure([&] { broker->claudeConfiguration(bridge); }), QStringLiteral("The managed-tool bridge is not running."));
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(RunToolConfiguration, GivenBridgeMustBeASafeExecutable)
{
    QTemporaryDir root;
    const auto broker = ManagedToolBroker::start({}, {});
    const struct {
        const char* label;
        QString path;
    } cases[] = {
        {"missing", root.path() + QStringLiteral("/nothing")},
        {"not executable", makeExecutable(root.path() + QStringLiteral("/plain"), 0644)},
        {"writable by others", makeExecutable(root.path() + QStringLiteral("/open"), 0757)},
        {"in a group-writable folder", makeExecutable(root.path() + QStringLiteral("/shared/LNHExtensionBridge"))},
        {"relative", QStringLiteral("LNHExtensionBridge")},
    };
    ::chmod(QFile::encodeName(root.path() + QStringLiteral("/shared")).constData(), 0775);
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { broker->claudeConfiguration(c.path); }), kGivenMissing) << c.label;
    EXPECT_FALSE(broker->configurationDirectory());
}

TEST(RunToolConfiguration, BridgeIsFoundOnlyBesideTheRunningExecutable)
{
    QTemporaryDir root;
    const QString base = root.path();
    // Installed: <prefix>/bin/Lanternhall and <prefix>/libexec/lanternhall/LNHExtensionBridge.
    const QString installed = makeExecutable(base + QStringLiteral("/prefix/libexec/lanternhall/LNHExtensionBridge"));
    EXPECT_EQ(RunToolConfiguration::bundledBridge(base + QStringLiteral("/prefix/bin/Lanternhall")), installed);
    // Build tree: the bridge beside the application.
    const QString built = makeExecutable(base + QStringLiteral("/build/LNHExtensionBridge"));
    EXPECT_EQ(RunToolConfiguration::bundledBridge(base + QStringLiteral("/build/Lanternhall")), built);
    // Parent folders are not searched: a bridge two levels up is not ours to run.
    EXPECT_EQ(failure([&] { RunToolConfiguration::bundledBridge(base + QStringLiteral("/build/tests/deeper/test_tools")); }), kNotFound);
    EXPECT_EQ(failure([&] { RunToolConfiguration::bundledBridge(QString()); }), kNotFound);
    // A planted or replaceable bridge is refused.
    ::chmod(QFile::encodeName(built).constData(), 0775);
    EXPECT_EQ(failure([&] { RunToolConfiguration::bundledBridge(base + QStringLiteral("/build/Lanternhall")); }), kNotFound);
    ::chmod(QFile::encodeName(base + QStringLiteral("/prefix/libexec")).constData(), 0777);
    EXPECT_EQ(failure([&] { RunToolConfiguration::bundledBridge(base + QStringLiteral("/prefix/bin/Lanternhall")); }), kNotFound);
    ::chmod(QFile::encodeName(base + QStringLiteral("/prefix/libexec")).constData(), 0755);
    const QString link = base + QStringLiteral("/linked/LNHExtensionBridge");
    QDir().mkpath(QFileInfo(link).path());
    QFile::link(installed, link);
    EXPECT_EQ(failure([&] { RunToolConfiguration::bundledBridge(base + QStringLiteral("/linked/Lanternhall")); }), kNotFound);
}

} // namespace
} // namespace lnh::run_tool_configuration_test
