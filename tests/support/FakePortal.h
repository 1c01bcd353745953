#pragma once

// The desktop portal of the capture tests: python3-dbusmock with the template
// fixtures/desktop_portal.py on a private session bus, so no desktop service of the machine takes
// part. Skips the test where the bus or dbusmock is missing.

#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

namespace lnh::test {

class FakePortal {
public:
    ~FakePortal() { stop(); }

    // Why no bus can be had here, or empty.
    QString start()
    {
        if (PrivateBus::daemonProgram().isEmpty())
            return QStringLiteral("dbus-daemon is not installed; no private bus can be started");
        python_ = pythonWithDbusmock();
        if (python_.isEmpty())
            return QStringLiteral("python3-dbusmock is not installed");
        if (const QString problem = bus_.start(); !problem.isEmpty())
            return problem;
        name_ = QStringLiteral("portal-") + QUuid::createUuid().toString(QUuid::Id128);
        connection_ = QDBusConnection::connectToBus(bus_.address(), name_);
        return connection_.isConnected() ? QString() : QStringLiteral("the private bus does not answer");
    }

    // Starts the portal with the template's parameters (a JSON object's text).
    void run(const QString& parameters)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        portal_.setProcessEnvironment(environment);
        portal_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        portal_.start(python_, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                                QStringLiteral(LNH_FIXTURES_DIR "/desktop_portal.py"), QStringLiteral("-p"), parameters});
        ASSERT_TRUE(portal_.waitForStarted());
        ASSERT_TRUE(waitUntil(
            [&] { return connection_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value(); },
            kGenerousWaitMs));
    }

    // The desktop reports a press of a bound shortcut of `session`.
    void press(const QString& session, const QString& shortcut)
    {
        QDBusMessage signal = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        signal << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("Activated") << QStringLiteral("osta{sv}")
             << QVariantList{QVariant::fromValue(QDBusObjectPath(session)), shortcut, QVariant::fromValue(qulonglong(0)),
                             QVariantMap()};
        const QDBusMessage reply = connection_.call(signal);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    void stop()
    {
        if (portal_.state() != QProcess::NotRunning) {
            portal_.kill();
            portal_.waitForFinished();
        }
        if (!name_.isEmpty())
            QDBusConnection::disconnectFromBus(name_);
        bus_.stop();
    }

    // A connection of the application's side to the private bus.
    QDBusConnection connect(const QString& name)
    {
        return QDBusConnection::connectToBus(bus_.address(), name);
    }
    QString address() const { return bus_.address(); }

private:
    PrivateBus bus_;
    QString python_;
    QString name_;
    QDBusConnection connection_{QString()};
    QProcess portal_;
};

} // namespace lnh::test
