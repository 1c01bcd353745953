#pragma once

// The scripted stand-in for the Codex tool in tests/fixtures/codex, runs of the Codex engine
// against it, and where ./dev test installs the real tool.

#include "Await.h"
#include "ClaudeTestSupport.h"
#include "engines/CodexEngine.h"
#include "support/Fixtures.h"
#include "support/Peers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "FakeToolHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace lnh::test {

// A temporary Codex home that the stand-in reads its script from and records into.
class FakeCodex : public FakeToolHome {
public:
    static QString executable() { return fixturePath(QStringLiteral("codex/codex")); }

    AccountProfile profile(const QString& name = QStringLiteral("Work")) const
    {
        return profileFor(QStringLiteral("codex-7"), QStringLiteral("codex"), name);
    }

    void script(const QJsonArray& appServer, const QJsonObject& login = {}) const
    {
        writeScenario(QJsonObject{{QStringLiteral("appServer"), appServer}, {QStringLiteral("login"), login}});
    }

    // A copy of the stand-in in this home that answers the protocol check as `protocol` says
    // ({"version": ..., "clientMethods": [...], "schemaExit": N}); a new file, so checked afresh.
    QString toolWithProtocol(const QJsonObject& protocol) const
    {
        const QString folder = home() + QStringLiteral("/tool");
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString copy = folder + QStringLiteral("/codex");
        EXPECT_TRUE(QFile::copy(executable(), copy));
        QFile file(folder + QStringLiteral("/protocol.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(protocol).toJson());
        return copy;
    }
};

// Steps of the stand-in app-server beyond those it shares with the Claude stand-in.
inline QJsonObject reply(const QJsonValue& result) { return {{QStringLiteral("reply"), result}}; }
inline QJsonObject expectResult(const QJsonValue& id, const std::optional<QJsonValue>& result = std::nullopt)
{
    QJsonObject step{{QStringLiteral("expect"), QStringLiteral("result")}, {QStringLiteral("id"), id}};
    if (result)
        step.insert(QStringLiteral("result"), *result);
    return step;
}
inline QJsonObject expectError(const QJsonValue& id, int code)
{
    return {{QStringLiteral("expect"), QStringLiteral("error")}, {QStringLiteral("id"), id}, {QStringLiteral("code"), code}};
}
inline QJsonObject hang() { return {{QStringLiteral("hang"), true}}; }
inline QJsonObject notify(const QString& method, const QJsonObject& params)
{
    return send({{QStringLiteral("method"), method}, {QStringLiteral("params"), params}});
}
inline QJsonObject serverRequest(const QJsonValue& id, const QString& method, const QJsonObject& params)
{
    return send({{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}});
}

// The handshake and a new thread "T-1".
inline QJsonArray codexOpening(const QString& thread = QStringLiteral("T-1"))
{
    return {expect(QStringLiteral("initialize")), reply(QJsonObject()), expect(QStringLiteral("initialized")),
            expect(QStringLiteral("thread/start")),
            reply(QJsonObject{{QStringLiteral("thread"), QJsonObject{{QStringLiteral("id"), thread}}}})};
}
// The assignment's turn "U-1" started.
inline QJsonArray turnOpening(const QString& turn = QStringLiteral("U-1"))
{
    return {expect(QStringLiteral("turn/start")),
            reply(QJsonObject{{QStringLiteral("turn"), QJsonObject{{QStringLiteral("id"), turn}}}})};
}
inline QJsonObject turnCompleted(const QString& status = QStringLiteral("completed"),
                                 const QString& turn = QStringLiteral("U-1"), const QJsonObject& extra = {})
{
    QJsonObject turnObject = extra;
    turnObject.insert(QStringLiteral("id"), turn);
    turnObject.insert(QStringLiteral("status"), status);
    return notify(QStringLiteral("turn/completed"),
                  {{QStringLiteral("threadId"), QStringLiteral("T-1")}, {QStringLiteral("turn"), turnObject}});
}

inline EngineRequest codexRequest(const QString& folder, Access access = Access::review)
{
    EngineRequest request;
    request.desk.name = QStringLiteral("Ada");
    request.desk.role = QStringLiteral("Engineer");
    request.desk.access = access;
    request.folder = folder;
    request.prompt = QStringLiteral("Fix the failing test.");
    request.executable = FakeCodex::executable();
    return request;
}

// A Codex run in progress; its reaction usually matters more than its inputs, so it comes first.
class CodexRunInProgress : public EngineRunInProgress<CodexEngine, CodexRunInputs> {
public:
    CodexRunInProgress(const CodexEngine& engine, EngineRequest request, Reaction react = {},
                       std::optional<CodexRunInputs> inputs = {})
        : EngineRunInProgress(engine, std::move(request), std::move(inputs), std::move(react))
    {
    }
};

// Where `./dev test` installs the pinned Codex tool.
inline QString installedCodex()
{
    return installedPeer(QStringLiteral("codex/node_modules/.bin/codex"));
}

// Why a test of the real Codex tool cannot run here; nothing when it can.
inline std::optional<QString> codexUnavailable()
{
    if (!QFileInfo(installedCodex()).isExecutable())
        return QStringLiteral("the Codex tool is not installed at %1 (./dev test installs it with npm)")
            .arg(installedCodex());
    return std::nullopt;
}

} // namespace lnh::test
