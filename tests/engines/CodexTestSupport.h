#pragma once

// The scripted stand-in for the Codex tool in tests/fixtures/codex, and where ./dev test installs
// the real one.

#include "engines/CodexEngine.h"
#include "Await.h"
#include "support/Fixtures.h"
#include "support/Peers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "FakeToolHome.h"

#include <gtest/gtest.h>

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
};

// Where `./dev test` installs the pinned Codex tool.
inline QString installedCodex()
{
    return installedPeer(QStringLiteral("codex/node_modules/.bin/codex"));
}

} // namespace lnh::test
