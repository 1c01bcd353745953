#pragma once

#include <QDir>
#include <QString>

namespace lnh::test {

// Where `./dev test` installs the pinned outside tools that integration tests run as real peers:
// LNH_TEST_PEERS, else the per-user cache.
inline QString testPeersFolder()
{
    const QString peers = qEnvironmentVariable("LNH_TEST_PEERS");
    if (!peers.isEmpty())
        return peers;
    return qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"))
        + QStringLiteral("/lanternhall-peers");
}

// A file of an installed peer, e.g. "codex/node_modules/.bin/codex".
inline QString installedPeer(const QString& relative)
{
    return testPeersFolder() + u'/' + relative;
}

} // namespace lnh::test
