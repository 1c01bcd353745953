#pragma once

// The scripted stand-in for the Codex tool in tests/fixtures/codex, and where ./dev test installs
// the real one.

#include "engines/CodexEngine.h"
#include "Await.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {

// A temporary Codex home that the stand-in reads its script from and records into.
class FakeCodex {
public:
    static QString executable() { return fixturePath(QStringLiteral("codex/codex")); }

    FakeCodex() { EXPECT_TRUE(home_.isValid()); }

    QString home() const { return home_.path(); }
    AccountProfile profile(const QString& name = QStringLiteral("Work")) const
    {
        return AccountProfile{.id = QStringLiteral("codex-7"), .provider = QStringLiteral("codex"), .name = name,
                              .home = home(), .credentialID = std::nullopt};
    }

    void script(const QJsonArray& appServer, const QJsonObject& login = {}) const
    {
        QFile file(home() + QStringLiteral("/scenario.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("appServer"), appServer}, {QStringLiteral("login"), login}})
                       .toJson());
    }

    // Every line the tool read, parsed.
    QList<QJsonObject> received() const
    {
        QList<QJsonObject> lines;
        QFile file(home() + QStringLiteral("/received.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

    // Arguments, working folder and environment the tool was started with; empty when it never ran.
    QJsonObject invocation() const
    {
        QFile file(home() + QStringLiteral("/invocation.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    QTemporaryDir home_;
};

// Where `./dev test` installs the pinned Codex tool; LNH_TEST_PEERS names the folder of the peers.
inline QString installedCodex()
{
    QString peers = qEnvironmentVariable("LNH_TEST_PEERS");
    if (peers.isEmpty())
        peers = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"))
            + QStringLiteral("/lanternhall-peers");
    return peers + QStringLiteral("/codex/node_modules/.bin/codex");
}

} // namespace lnh::test
