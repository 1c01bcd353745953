// The system permission statuses: the fixed ones, the display that capture and input need, and the
// accessibility bus that reading app windows needs, asked of the real bus launcher on a private
// session bus.

#include "mac/MacSystemPermission.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

TEST(MacSystemPermission, CasesAndTheirFixedTexts)
{
    QStringList raw;
    for (MacSystemPermission permission : allCases<MacSystemPermission>())
        raw.append(QString(rawValue(permission)));
    EXPECT_EQ(raw, (QStringList{u"accessibility"_s, u"screenRecording"_s, u"automation"_s, u"fullDiskAccess"_s}));

    EXPECT_EQ(macSystemPermission::status(MacSystemPermission::automation), u"Per application"_s);
    EXPECT_EQ(macSystemPermission::status(MacSystemPermission::fullDiskAccess), u"Check in system settings"_s);
    for (MacSystemPermission permission : {MacSystemPermission::accessibility, MacSystemPermission::screenRecording}) {
        const QString status = macSystemPermission::status(permission);
        EXPECT_TRUE(status == u"Granted to this app"_s || status == u"Not granted to this app"_s)
            << status.toStdString();
    }
}

TEST(MacSystemPermission, CaptureNeedsAReachableX11DisplayOutsideWayland)
{
    QTemporaryDir sockets;
    ASSERT_TRUE(sockets.isValid());
    QLocalServer display;
    ASSERT_TRUE(display.listen(sockets.filePath(u"X7"_s))) << display.errorString().toStdString();

    const struct {
        const char* name;
        QList<std::pair<QString, QString>> variables;
        bool reachable;
    } cases[] = {
        {"a local display", {{u"DISPLAY"_s, u":7"_s}}, true},
        {"a screen of it", {{u"DISPLAY"_s, u":7.0"_s}}, true},
        {"the unix host", {{u"DISPLAY"_s, u"unix:7"_s}, {u"XDG_SESSION_TYPE"_s, u"x11"_s}}, true},
        {"no such display", {{u"DISPLAY"_s, u":8"_s}}, false},
        {"no display", {}, false},
        {"not a display name", {{u"DISPLAY"_s, u"seven"_s}}, false},
        {"inside a Wayland session", {{u"DISPLAY"_s, u":7"_s}, {u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}}, false},
        {"a Wayland session type", {{u"DISPLAY"_s, u":7"_s}, {u"XDG_SESSION_TYPE"_s, u"wayland"_s}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.variables)
            environment.insert(name, value);
        EXPECT_EQ(macSystemPermission::x11DisplayReachable(environment, sockets.path()), c.reachable);
    }
}

TEST(MacSystemPermission, ANetworkDisplayIsReachedOnItsPort)
{
    QTcpServer display;
    int number = -1;
    for (int candidate = 90; candidate < 140 && number < 0; ++candidate) {
        if (display.listen(QHostAddress::LocalHost, quint16(6000 + candidate)))
            number = candidate;
    }
    if (number < 0)
        GTEST_SKIP() << "no display port between 6090 and 6139 is free";
    QProcessEnvironment environment;
    environment.insert(u"DISPLAY"_s, u"127.0.0.1:%1.0"_s.arg(number));
    EXPECT_TRUE(macSystemPermission::x11DisplayReachable(environment));
    display.close();
    EXPECT_FALSE(macSystemPermission::x11DisplayReachable(environment));
}

// The desktop's accessibility bus launcher on a private session bus, with an in-memory settings
// store and its bus socket in a folder of the test.
class AccessibilityBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test::PrivateBus::daemonProgram().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed; no private bus can be started";
        if (!QFileInfo(launcherProgram).isExecutable())
            GTEST_SKIP() << "at-spi2-core's bus launcher is not installed";
        const QString problem = bus_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        name_ = u"a11y-status-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        session = QDBusConnection::connectToBus(bus_.address(), name_);
        ASSERT_TRUE(session.isConnected());
    }

    void TearDown() override
    {
        if (launcher_.state() != QProcess::NotRunning) {
            launcher_.terminate();
            if (!launcher_.waitForFinished(test::kGenerousWaitMs))
                launcher_.kill();
            launcher_.waitForFinished();
        }
        session = QDBusConnection(QString());
        if (!name_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
    }

    void startLauncher()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus_.address());
        environment.insert(u"GSETTINGS_BACKEND"_s, u"memory"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime_.path());
        environment.insert(u"HOME"_s, runtime_.path());
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        launcher_.setProcessEnvironment(environment);
        launcher_.start(launcherProgram, {});
        ASSERT_TRUE(launcher_.waitForStarted());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const QDBusMessage answer = session.call(QDBusMessage::createMethodCall(
                    u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s,
                    u"NameHasOwner"_s) << u"org.a11y.Bus"_s);
                return !answer.arguments().isEmpty() && answer.arguments().first().toBool();
            },
            test::kGenerousWaitMs));
    }

    void setEnabled(bool enabled)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                          u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
        set << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(enabled));
        const QDBusMessage answer = session.call(set);
        ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    }

    const QString launcherProgram = u"/usr/libexec/at-spi-bus-launcher"_s;
    QDBusConnection session{QString()};

private:
    test::PrivateBus bus_;
    QTemporaryDir runtime_;
    QProcess launcher_;
    QString name_;
};

TEST_F(AccessibilityBus, GrantedOnlyWhileTheBusAnswersAndIsEnabled)
{
    EXPECT_FALSE(macSystemPermission::accessibilityEnabled(session)) << "no accessibility bus yet";
    startLauncher();
    setEnabled(false);
    EXPECT_FALSE(macSystemPermission::accessibilityEnabled(session));
    setEnabled(true);
    EXPECT_TRUE(macSystemPermission::accessibilityEnabled(session));
    EXPECT_FALSE(macSystemPermission::accessibilityEnabled(QDBusConnection(QString()))) << "no session bus";
}

} // namespace
} // namespace lnh
