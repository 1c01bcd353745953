#pragma once

// Tests against the stand-in SSH client (fixtures/openclaw-ssh/fake-ssh): the folder through which
// a test tells it what to answer and reads what it was given, and boot-time timers the test fires.

#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {

class FakeSSHTest : public ::testing::Test {
protected:
    static QString fakeSSH() { return fixturePath(QStringLiteral("openclaw-ssh/fake-ssh")); }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& name)
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The stand-in's process id, once it has recorded its input.
    qint64 startedChild()
    {
        EXPECT_TRUE(waitUntil([&] { return !read(QStringLiteral("pid")).isEmpty(); }, kGenerousWaitMs));
        return read(QStringLiteral("pid")).trimmed().toLongLong();
    }

    QTemporaryDir folder;
    ScopedEnvironment fakeFolder{"LNH_FAKE_SSH_DIR", folder.path().toUtf8()};
    ManualBootTimers timers;
};

} // namespace lnh::test
