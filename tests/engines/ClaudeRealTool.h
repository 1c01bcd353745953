#pragma once

// The real Claude Code tool, offline: the pinned tool that `./dev test` installs, an account home
// with a fake subscription sign-in, and the loopback model service (tests/fixtures/claude/model-server)
// that the tool reaches as its HTTPS proxy, so that nothing leaves the machine.

#include "ClaudeTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/Peers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace lnh::test {

// Where `./dev test` installs the pinned tool.
inline QString installedClaude()
{
    return installedPeer(QStringLiteral("claude-code/node_modules/.bin/claude"));
}

// Why the real tool cannot run here, or nothing when it can.
inline std::optional<QString> claudeUnavailable()
{
    if (!QFileInfo(installedClaude()).isExecutable())
        return QStringLiteral("the Claude Code tool is not installed at %1 (./dev test installs it with npm)")
            .arg(installedClaude());
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return QStringLiteral("openssl is not installed; the model server needs it for its certificate");
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return QStringLiteral("/usr/bin/python3 is not installed; the model server needs it");
    return std::nullopt;
}

// Makes `home` (mode 0700) an account home that the tool reports as signed in with a subscription.
inline bool prepareClaudeHome(const QString& home)
{
    if (!QDir().mkpath(home))
        return false;
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile credentials(home + QStringLiteral("/.credentials.json"));
    if (!credentials.open(QIODevice::WriteOnly))
        return false;
    credentials.write(R"({"claudeAiOauth":{"accessToken":"fake","refreshToken":"fake","expiresAt":4102444800000,)"
                      R"("scopes":["user:inference","user:profile"],"subscriptionType":"max"}})");
    credentials.close();
    return credentials.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The loopback model service with its reply script (see the fixture for the script's format).
class ClaudeModelServer {
public:
    // `folder` receives the server's certificates and its log of requests.
    bool start(const QString& folder, const QJsonObject& script, QString& reason)
    {
        folder_ = folder;
        const QString scriptPath = folder + QStringLiteral("/script.json");
        if (!QDir().mkpath(folder) || !writeJsonFile(scriptPath, script)) {
            reason = QStringLiteral("cannot write the server's script");
            return false;
        }
        return server_.start(QStringLiteral("claude/model-server"), {folder, scriptPath}, {QStringLiteral("ca")},
                             reason);
    }

    // Starts the service in `folder` with `script`, and routes the tool to it for as long as this
    // object lives.
    ::testing::AssertionResult serve(const QString& folder, const QJsonObject& script)
    {
        QString reason;
        if (!start(folder, script, reason))
            return ::testing::AssertionFailure() << reason.toStdString();
        route_ = route();
        return ::testing::AssertionSuccess();
    }

    QString proxy() const { return server_.url(); }
    QString authority() const { return server_.value(QStringLiteral("ca")); }
    // Every request the server received, as it logged them.
    QList<QJsonObject> requests() const { return readJsonLines(folder_ + QStringLiteral("/requests.jsonl")); }

    // The environment through which the tool reaches this server and nothing else, for as long as
    // the returned values live.
    std::vector<std::unique_ptr<ScopedEnvironment>> route() const
    {
        std::vector<std::unique_ptr<ScopedEnvironment>> set;
        const std::pair<const char*, std::optional<QByteArray>> values[] = {
            {"HTTPS_PROXY", proxy().toUtf8()},
            {"NODE_EXTRA_CA_CERTS", authority().toUtf8()},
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

private:
    QString folder_;
    LoopbackServer server_;
    std::vector<std::unique_ptr<ScopedEnvironment>> route_;
};

// Reply blocks of the script.
inline QJsonObject textBlock(const QString& text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}
inline QJsonObject toolUseBlock(const QString& name, const QJsonObject& input)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("input"), input}};
}

} // namespace lnh::test
