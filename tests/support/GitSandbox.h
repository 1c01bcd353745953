#pragma once

// Real Git repositories in a temporary folder under a private home, so that the developer's own
// Git configuration plays no part, and Git run as a developer would run it to prepare a case.

#include "platform/BootTimer.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"
#include "workspaces/Folders.h"
#include "workspaces/GitReadOnly.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace lnh::test {

// Lets the watchdog of a Git command that hangs run out: waits until the command notes the file
// `started`, fires the one timer armed then (the watchdog, with `limit`) and, at once, the kill its
// stop arms should the command outlast the request to end, then waits until the task awaiting the
// command has ended. Timers armed later are left alone: they are the watchdogs of the commands that
// follow, which do not hang, and firing them would stop those too. False when the command never
// started, another timer was armed, or the task never ended.
template <class T>
bool stopHangingGit(ManualBootTimers& timers, const QString& started, std::chrono::milliseconds limit,
                    const std::shared_ptr<TaskResult<T>>& result)
{
    // The child may write its mark before the runner has heard that it started and armed its limit.
    const QList<std::chrono::milliseconds> armed{limit};
    if (!waitUntil([&] { return QFileInfo::exists(started); }, kGenerousWaitMs) || result->done
        || !waitUntil([&] { return timers.armed() == armed || result->done; }, kGenerousWaitMs) || result->done
        || timers.fire(limit) != 1)
        return false;
    timers.fire(); // the stop arms its kill before it returns
    return waitUntil([&] { return result->done; }, kGenerousWaitMs);
}

class GitSandbox {
public:
    GitSandbox()
        : root(workspaces::canonicalPath(dir_.path())), home_("HOME", (root + QStringLiteral("/home")).toUtf8()),
          xdg_("XDG_CONFIG_HOME", (root + QStringLiteral("/home/.config")).toUtf8())
    {
        QDir().mkpath(root + QStringLiteral("/home"));
    }

    static bool gitInstalled() { return QFileInfo(workspaces::systemGit).isExecutable(); }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write(bytes);
    }

    // Runs Git in `folder` with a fixed identity and returns its standard output; a failure fails
    // the test.
    static QString git(const QString& folder, const QStringList& args)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(workspaces::systemGit,
                      QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Test"), QStringLiteral("-c"),
                                  QStringLiteral("user.email=test@example.invalid"), QStringLiteral("-c"),
                                  QStringLiteral("init.defaultBranch=main"), QStringLiteral("-c"),
                                  QStringLiteral("commit.gpgsign=false")}
                          + args);
        EXPECT_TRUE(process.waitForFinished(kGenerousWaitMs));
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(args.join(u' ')) << process.readAllStandardError().constData();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // A repository `name` below the root with one committed file "a.txt".
    QString repository(const QString& name) const
    {
        const QString folder = root + u'/' + name;
        QDir().mkpath(folder);
        git(folder, {QStringLiteral("init"), QStringLiteral("-q")});
        write(folder + QStringLiteral("/a.txt"), "first\n");
        git(folder, {QStringLiteral("add"), QStringLiteral("a.txt")});
        git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
        return folder;
    }

    // A program that notes in `marker` that it ran and passes its input through: what a filter
    // driver or a signature program of a repository's configuration runs, which must never run.
    QString markingProgram(const QString& marker) const
    {
        const QString path = root + QStringLiteral("/marking-program");
        write(path, QStringLiteral("#!/bin/sh\n: >> '%1'\nexec cat\n").arg(marker).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // How a repository lies inside another one.
    enum class Nested {
        // A submodule, checked out, whose configuration in .git/modules names the filter driver.
        submodule,
        // The same, but its configuration includes the file that names it.
        submoduleIncludingDriver,
        // A repository committed inside the other one without any .gitmodules.
        committed,
        // A repository inside the other one that was never added to it.
        neverAdded,
    };

    // Puts a repository "lib" inside the repository `folder`, with a file "f.txt" that its own
    // attributes route through the filter driver "x", whose clean, smudge and process commands
    // its own configuration sets to `program`. Unless it was never added, `folder` stays clean.
    void nestRepository(const QString& folder, Nested kind, const QString& program) const
    {
        const QString lib = folder + QStringLiteral("/lib");
        const bool inPlace = kind == Nested::committed || kind == Nested::neverAdded;
        const QString source = inPlace ? lib : folder + QStringLiteral("-lib");
        QDir().mkpath(source);
        git(source, {QStringLiteral("init"), QStringLiteral("-q")});
        write(source + QStringLiteral("/.gitattributes"), "* filter=x\n");
        write(source + QStringLiteral("/f.txt"), "nested\n");
        git(source, {QStringLiteral("add"), QStringLiteral(".")});
        git(source, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("nested")});
        if (kind == Nested::committed)
            git(folder, {QStringLiteral("add"), QStringLiteral("lib")});
        else if (!inPlace)
            git(folder, {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                         QStringLiteral("add"), QStringLiteral("-q"), source, QStringLiteral("lib")});
        if (kind != Nested::neverAdded)
            git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Add lib")});

        const QString gitDir = inPlace ? lib + QStringLiteral("/.git") : folder + QStringLiteral("/.git/modules/lib");
        const QByteArray driver = QStringLiteral("[filter \"x\"]\n\tclean = '%1'\n\tsmudge = '%1'\n\tprocess = '%1'\n")
                                      .arg(program)
                                      .toUtf8();
        QFile config(gitDir + QStringLiteral("/config"));
        ASSERT_TRUE(config.open(QIODevice::Append));
        if (kind == Nested::submoduleIncludingDriver) {
            write(gitDir + QStringLiteral("/driver.cfg"), driver);
            config.write("[include]\n\tpath = driver.cfg\n");
        } else {
            config.write(driver);
        }
    }

    // Gives lib/f.txt in `folder` a modification time it has not had, so that Git, were it to
    // read that repository, would run its file through the filter driver again.
    static void stirNested(const QString& folder)
    {
        static qint64 second = 1'700'000'000;
        QFile file(folder + QStringLiteral("/lib/f.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << qPrintable(file.fileName());
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(++second), QFileDevice::FileModificationTime));
    }

private:
    QTemporaryDir dir_;

public:
    const QString root;

private:
    ScopedEnvironment home_;
    ScopedEnvironment xdg_;
};

} // namespace lnh::test
