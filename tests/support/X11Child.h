#pragma once

// What only an X11 session does, tested in a child of the test program: the running test starts
// again in a child whose Qt shows its windows (the xcb platform) on an X server of its own (Xvfb),
// as the program itself draws offscreen. The test's body runs in the child, whose verdict becomes
// the test's.

#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace lnh::test {

// Whether this program is such a child.
inline bool inX11Child()
{
    return qEnvironmentVariableIsSet("LNH_X11_CHILD");
}

// Runs the current test in a child on a new X server, with `additions` in its environment. Nothing
// when it ran (a child that fails fails the test); else why it could not, for a skip.
inline std::optional<QString> runInX11Child(const QProcessEnvironment& additions = {})
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("Xvfb or xdotool is not installed (Debian packages xvfb, xdotool)");
    QProcess server;
    // The server picks a free display number itself and says which; it never resets, so that no
    // client is turned away while it would start over after another one left.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-noreset")});
    if (!server.waitForStarted() || !waitUntil([&] { return server.canReadLine(); }, kGenerousWaitMs)) {
        server.kill();
        server.waitForFinished();
        return QStringLiteral("no X server could be started");
    }
    const QString display = u':' + QString::fromUtf8(server.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LNH_X11_CHILD"), QStringLiteral("1"));
    environment.insert(additions);
    const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromUtf8(running->test_suite_name()) + u'.'
                 + QString::fromUtf8(running->name())});
    EXPECT_TRUE(child.waitForStarted());
    const bool finished = child.waitForFinished(kGenerousWaitMs * 5);
    EXPECT_TRUE(finished) << "the child did not finish";
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    server.kill();
    server.waitForFinished();
    return std::nullopt;
}

} // namespace lnh::test
