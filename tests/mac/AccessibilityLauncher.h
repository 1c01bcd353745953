#pragma once

// The desktop's accessibility bus launcher on a private session bus, with an in-memory settings
// store and its bus socket in a folder of the test, for tests that read or switch the accessibility
// bus the way a desktop offers it; and a fixture of a desktop built on it.

#include "mac/MacSystemPermission.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace lnh::test {

class AccessibilityLauncher {
public:
    static QString program() { return QStringLiteral("/usr/libexec/at-spi-bus-launcher"); }

    // Why no launcher can run here; empty when one can.
    static QString missing()
    {
        if (PrivateBus::daemonProgram().isEmpty())
            return QStringLiteral("dbus-daemon is not installed; no private bus can be started");
        if (!QFileInfo(program()).isExecutable())
            return QStringLiteral("at-spi2-core's bus launcher is not installed");
        return {};
    }

    AccessibilityLauncher() = default;
    AccessibilityLauncher(const AccessibilityLauncher&) = delete;
    AccessibilityLauncher& operator=(const AccessibilityLauncher&) = delete;
    ~AccessibilityLauncher()
    {
        if (launcher_.state() != QProcess::NotRunning) {
            launcher_.terminate();
            if (!launcher_.waitForFinished(kGenerousWaitMs))
                launcher_.kill();
            launcher_.waitForFinished();
        }
        session = QDBusConnection(QString());
        if (!name_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
    }

    // Starts the private bus and connects `session` to it; empty when it runs, else why not.
    QString startBus()
    {
        const QString problem = bus_.start();
        if (!problem.isEmpty())
            return problem;
        name_ = QStringLiteral("a11y-status-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        session = QDBusConnection::connectToBus(bus_.address(), name_);
        return session.isConnected() ? QString() : QStringLiteral("the private bus takes no connection");
    }

    // Starts the launcher on the bus; whether it took its name.
    bool startLauncher()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("HOME"), runtime_.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        launcher_.setProcessEnvironment(environment);
        launcher_.start(program(), {});
        if (!launcher_.waitForStarted())
            return false;
        return waitUntil(
            [&] {
                const QDBusMessage answer = session.call(
                    QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
                    << QStringLiteral("org.a11y.Bus"));
                return !answer.arguments().isEmpty() && answer.arguments().first().toBool();
            },
            kGenerousWaitMs);
    }

    // Sets the launcher's switch as another program would; whether it was accepted.
    bool setEnabled(bool enabled)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
        return session.call(set).type() == QDBusMessage::ReplyMessage;
    }

    // The launcher's switch as it reads now; none when it does not answer.
    std::optional<bool> enabled()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
        const QDBusMessage answer = session.call(get);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return std::nullopt;
        return answer.arguments().first().value<QDBusVariant>().variant().toBool();
    }

    QDBusConnection session{QString()};

private:
    PrivateBus bus_;
    QTemporaryDir runtime_;
    QProcess launcher_;
    QString name_;
};

// A desktop on a private session bus, where a test starts the accessibility bus launcher when it
// wants one. Skipped where no launcher can run.
class AccessibilityDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = AccessibilityLauncher::missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        const QString problem = bus.startBus();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        desktop.session = bus.session;
    }

    // Makes DISPLAY name a display that answers: a loopback port among the 50 from display number
    // `first` on, so that test programs running at once each take ranges of their own. False when
    // none is free.
    bool answeringDisplay(int first)
    {
        for (int candidate = first; candidate < first + 50; ++candidate) {
            if (display_.listen(QHostAddress::LocalHost, quint16(6000 + candidate))) {
                desktop.environment.insert(QStringLiteral("DISPLAY"), QStringLiteral("127.0.0.1:%1").arg(candidate));
                return true;
            }
        }
        return false;
    }

    AccessibilityLauncher bus;
    macSystemPermission::Desktop desktop;

private:
    QTcpServer display_;
};

} // namespace lnh::test
