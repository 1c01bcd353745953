#pragma once

// A loopback stand-in for the hosting service of skill repositories, over TLS: the routes that
// serve a real local Git repository as the service's API and raw-content hosts do (real commit and
// blob identifiers), and the certificates of the stubs of one test program.

#include "support/GitSandbox.h"
#include "support/HTTPStub.h"
#include "support/TestCertificates.h"
#include "workspaces/GitReadOnly.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace lnh::test {

// The certificates of every TLS stub of this program, made once and trusted from then on; nothing,
// with the reason, when they cannot be made.
inline const std::optional<TestCertificates>& trustedCertificates(QString& reason)
{
    static QTemporaryDir folder;
    static QString failure;
    static const std::optional<TestCertificates> made = [] {
        std::optional<TestCertificates> certificates = makeTestCertificates(folder.path(), failure);
        if (certificates)
            trustForThisProgram(certificates->authority);
        return certificates;
    }();
    reason = failure;
    return made;
}

inline HTTPStub::Reply jsonReply(const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return HTTPStub::Reply{.status = 200, .body = document.toJson(QJsonDocument::Compact)};
}

// Git's output as it is, and whether it succeeded.
inline std::pair<bool, QByteArray> gitOutput(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(workspaces::systemGit, arguments);
    const bool finished = process.waitForFinished(kGenerousWaitMs);
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput()};
}

inline QByteArray encodedPath(const QString& path)
{
    QByteArrayList pieces;
    for (const QString& piece : path.split(u'/'))
        pieces.append(QUrl::toPercentEncoding(piece));
    return pieces.join('/');
}

// The API target of the recursive tree listing of a commit.
inline QByteArray treeTarget(const QString& repository, const QString& commit)
{
    return "/api/repos/" + repository.toUtf8() + "/git/trees/" + commit.toUtf8() + "?recursive=1";
}

// Adds to `routes` what the hosting service answers for `repository` ("owner/name") served from the
// Git repository `folder` at `ref`, under "/api" and "/raw": the commit behind the ref, the
// recursive tree and the files of that commit, the default branch "main" and how the commit
// compares with it.
inline void serveRepository(QMap<QByteArray, HTTPStub::Reply>& routes, const QString& repository,
                            const QString& folder, const QString& ref)
{
    const QString commit = GitSandbox::git(folder, {QStringLiteral("rev-parse"), ref});
    const QString api = QStringLiteral("/api/repos/") + repository;
    for (const QString& name : {ref, commit})
        routes[(api + QStringLiteral("/commits/") + name).toUtf8()] = jsonReply(QJsonObject{{QStringLiteral("sha"), commit}});

    const auto [listed, listing] =
        gitOutput(folder, {QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("-z"), commit});
    ASSERT_TRUE(listed);
    QJsonArray tree;
    for (const QByteArray& line : listing.split('\0')) {
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf('\t');
        const QList<QByteArray> fields = line.left(tab).split(' ');
        const QString path = QString::fromUtf8(line.mid(tab + 1));
        tree.append(QJsonObject{{QStringLiteral("path"), path},
                                {QStringLiteral("mode"), QString::fromLatin1(fields[0])},
                                {QStringLiteral("type"), QString::fromLatin1(fields[1])},
                                {QStringLiteral("sha"), QString::fromLatin1(fields[2])}});
        if (fields[1] == "blob") {
            const auto [read, bytes] =
                gitOutput(folder, {QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(fields[2])});
            ASSERT_TRUE(read);
            routes["/raw/" + repository.toUtf8() + '/' + commit.toUtf8() + '/' + encodedPath(path)] =
                HTTPStub::Reply{.status = 200, .body = bytes};
        }
    }
    routes[treeTarget(repository, commit)] = jsonReply(
        QJsonObject{{QStringLiteral("sha"), commit}, {QStringLiteral("tree"), tree}, {QStringLiteral("truncated"), false}});

    routes[api.toUtf8()] = jsonReply(QJsonObject{{QStringLiteral("default_branch"), QStringLiteral("main")}});
    const QString main = GitSandbox::git(folder, {QStringLiteral("rev-parse"), QStringLiteral("main")});
    const bool onMain =
        gitOutput(folder, {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), commit, QStringLiteral("main")}).first;
    const QString status = commit == main ? QStringLiteral("identical")
        : onMain                          ? QStringLiteral("behind")
                                          : QStringLiteral("diverged");
    routes[(api + QStringLiteral("/compare/main...") + commit).toUtf8()] =
        jsonReply(QJsonObject{{QStringLiteral("status"), status}});
}

} // namespace lnh::test
