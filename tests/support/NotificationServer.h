#pragma once

#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

namespace lnh::test {

// A fixture with a private session bus and the notification server of python3-dbusmock on it, over
// any other fixture. Nothing of the desktop the tests run on is reached: the bus activates no
// services and only the test knows it. Skips the test where the bus or the server is missing.
template <typename Base = ::testing::Test>
class WithNotificationServer : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (PrivateBus::daemonProgram().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed; no private bus can be started";
        python_ = pythonWithDbusmock();
        if (python_.isEmpty())
            GTEST_SKIP() << "python3-dbusmock is not installed";
        const QString problem = bus_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        address_ = bus_.address();
        connection_ = QDBusConnection::connectToBus(address_, QStringLiteral("notification-test"));
        ASSERT_TRUE(connection_.isConnected()) << connection_.lastError().message().toStdString();
    }

    void TearDown() override
    {
        stopServer();
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-test"));
        bus_.stop();
        Base::TearDown();
    }

    // Starts the server with the given capabilities (its own list when empty) and waits until it
    // owns its name.
    void startServer(const QString& capabilities = {})
    {
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("notification_daemon")};
        if (!capabilities.isEmpty())
            arguments << QStringLiteral("-p") << (QStringLiteral("{\"capabilities\": \"") + capabilities + QStringLiteral("\"}"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        server_.setProcessEnvironment(environment);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(python_, arguments);
        ASSERT_TRUE(server_.waitForStarted());
        ASSERT_TRUE(waitUntil(
            [&] { return connection_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value(); },
            kGenerousWaitMs));
    }

    void stopServer()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    // The string arguments of each Notify call the server received: application, title and body.
    QList<QStringList> notifications()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                          QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetMethodCalls"));
        ask << QStringLiteral("Notify");
        const QDBusMessage reply = connection_.call(ask);
        QList<QStringList> calls;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return calls;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            qulonglong time = 0;
            QVariantList arguments;
            list.beginStructure();
            list >> time >> arguments;
            list.endStructure();
            QStringList strings;
            for (const QVariant& argument : arguments) {
                const QVariant value = argument.canConvert<QDBusVariant>() ? argument.value<QDBusVariant>().variant()
                                                                            : argument;
                if (value.typeId() == QMetaType::QString)
                    strings << value.toString();
            }
            calls.append(strings);
        }
        list.endArray();
        return calls;
    }

    QList<QStringList> awaitNotifications(qsizetype count)
    {
        QList<QStringList> calls;
        EXPECT_TRUE(waitUntil(
            [&] {
                calls = notifications();
                return calls.size() >= count;
            },
            kGenerousWaitMs));
        return calls;
    }

    QString python_;
    PrivateBus bus_;
    QProcess server_;
    QString address_;
    QDBusConnection connection_{QStringLiteral("notification-test")};
};

} // namespace lnh::test
