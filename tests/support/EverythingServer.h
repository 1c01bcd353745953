#pragma once

// The MCP protocol's reference test server from the installed peers, run with node: its script,
// the small environment it runs in, and its Streamable HTTP mode on a free 127.0.0.1 port, killed
// when the helper goes.

#include "support/Peers.h"
#include "support/Tasks.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include <optional>

namespace lnh::test {

class EverythingServer {
public:
    // Runs in `home`, which must outlive the helper.
    explicit EverythingServer(QString home) : home_(std::move(home)) {}
    ~EverythingServer() { kill(); }
    EverythingServer(const EverythingServer&) = delete;
    EverythingServer& operator=(const EverythingServer&) = delete;

    static QString script()
    {
        return installedPeer(
            QStringLiteral("mcp-everything/node_modules/@modelcontextprotocol/server-everything/dist/index.js"));
    }
    static QString node() { return QStandardPaths::findExecutable(QStringLiteral("node")); }
    // Why the server cannot run here, or nothing.
    static std::optional<QString> unavailable()
    {
        if (!QFileInfo::exists(script()))
            return QStringLiteral("the MCP reference server is not installed at ") + script();
        if (node().isEmpty())
            return QStringLiteral("node is not on PATH");
        return std::nullopt;
    }

    // PATH with node's folder, HOME and LANG; nothing else.
    QMap<QString, QString> environment() const
    {
        return {{QStringLiteral("PATH"), QFileInfo(node()).absolutePath() + QStringLiteral(":/usr/bin:/bin")},
                {QStringLiteral("HOME"), home_},
                {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
    }

    // Starts the Streamable HTTP mode on a free loopback port and answers its endpoint; nothing
    // when it did not come up (what it said is in `said()`).
    std::optional<QUrl> startHttp()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return std::nullopt;
        const quint16 port = probe.serverPort();
        probe.close();
        QProcessEnvironment variables;
        for (const auto& [name, value] : environment().asKeyValueRange())
            variables.insert(name, value);
        variables.insert(QStringLiteral("PORT"), QString::number(port));
        http_.setProcessEnvironment(variables);
        http_.setWorkingDirectory(home_);
        http_.start(node(), {script(), QStringLiteral("streamableHttp")});
        const bool listening = waitUntil(
            [&] {
                said_ += http_.readAllStandardError();
                return said_.contains("listening") || http_.state() == QProcess::NotRunning;
            },
            kGenerousWaitMs);
        if (!listening || http_.state() == QProcess::NotRunning)
            return std::nullopt;
        QUrl url(QStringLiteral("http://127.0.0.1/mcp"));
        url.setPort(port);
        return url;
    }

    QByteArray said() { return said_ += http_.readAllStandardError(); }

    // Ends the HTTP server at once.
    void kill()
    {
        if (http_.state() != QProcess::NotRunning) {
            http_.kill();
            http_.waitForFinished(kGenerousWaitMs);
        }
    }

private:
    QString home_;
    QProcess http_;
    QByteArray said_;
};

} // namespace lnh::test
