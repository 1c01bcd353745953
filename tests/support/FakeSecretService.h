#pragma once

// A Secret Service on a private test bus that knows one thing: whether the user's default
// collection is locked. Everything else it is asked (a search, an unlock, a session) it refuses
// and notes down, so that a test can tell that a read stopped after asking about the lock.

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace lnh::test {

class FakeSecretService : public QDBusVirtualObject {
public:
    static inline const QString name = QStringLiteral("org.freedesktop.secrets");
    static inline const QString rootPath = QStringLiteral("/org/freedesktop/secrets");
    static inline const QString defaultAliasPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");

    // What the default collection's `Locked` property holds; none: there is no default collection.
    std::optional<QVariant> locked = QVariant(false);
    // Every call received, as "interface.member path", in order.
    QStringList calls;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls << message.interface() + u'.' + message.member() + u' ' + message.path();
        const QList<QVariant> arguments = message.arguments();
        const bool asksLocked = message.path() == defaultAliasPath
                                && message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")
                                && message.member() == QStringLiteral("Get") && arguments.size() == 2
                                && arguments[0].toString() == QStringLiteral("org.freedesktop.Secret.Collection")
                                && arguments[1].toString() == QStringLiteral("Locked");
        if (asksLocked && locked)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*locked))));
        else
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"),
                                                     QStringLiteral("No such object.")));
        return true;
    }
};

// A private session bus on which a FakeSecretService owns the Secret Service's name.
class FakeSecretServiceBus {
public:
    FakeSecretServiceBus() = default;
    FakeSecretServiceBus(const FakeSecretServiceBus&) = delete;
    FakeSecretServiceBus& operator=(const FakeSecretServiceBus&) = delete;
    ~FakeSecretServiceBus()
    {
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connectionName_);
        bus_.stop();
    }

    // Starts the bus and the service; empty when both run, else why not.
    QString start()
    {
        if (PrivateBus::daemonProgram().isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        if (const QString problem = bus_.start(); !problem.isEmpty())
            return problem;
        connection_ = QDBusConnection::connectToBus(bus_.address(), connectionName_);
        if (!connection_.isConnected())
            return connection_.lastError().message();
        if (!connection_.registerVirtualObject(FakeSecretService::rootPath, &service,
                                               QDBusConnection::SubPath)
            || !connection_.registerService(FakeSecretService::name))
            return QStringLiteral("the fake Secret Service could not take its name: ")
                   + connection_.lastError().message();
        return {};
    }

    // Gives up the Secret Service's name, as a keyring daemon that quits does; the bus stays.
    void withdraw() { connection_.unregisterService(FakeSecretService::name); }

    QString address() const { return bus_.address(); }

    FakeSecretService service;

private:
    PrivateBus bus_;
    QString connectionName_ =
        QStringLiteral("fake-secret-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection connection_{QString()};
};

} // namespace lnh::test
