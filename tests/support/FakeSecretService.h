#pragma once

// A Secret Service on a private test bus that knows three things: whether the user's default
// collection is locked, when told, which items a search finds, unlocked and locked, and, when told,
// how the owner answers the prompt that unlocking a locked default collection shows. Everything
// else it is asked (a session, an unlock it was not told about) it refuses and notes down, so that
// a test can tell that a read stopped after asking about the lock and searching.

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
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
    // The items every search finds; none: a search is refused.
    struct Found {
        QList<QDBusObjectPath> unlocked;
        QList<QDBusObjectPath> locked;
    };
    std::optional<Found> found;
    // How the owner answers the prompt of an unlock; none: every unlock is refused. An unlock of an
    // unlocked default collection needs no prompt and answers at once.
    enum class PromptAnswer { approve, dismiss };
    std::optional<PromptAnswer> promptAnswer;
    static inline const QString promptPath = QStringLiteral("/org/freedesktop/secrets/prompt/u1");
    // The objects every unlock was asked for, in order.
    QList<QList<QDBusObjectPath>> unlocks;
    // Every call received, as "interface.member path", in order.
    QStringList calls;
    // The attributes of every search, in order.
    QList<QMap<QString, QString>> searches;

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
        const bool isSearch = message.path() == rootPath
                              && message.interface() == QStringLiteral("org.freedesktop.Secret.Service")
                              && message.member() == QStringLiteral("SearchItems") && arguments.size() == 1;
        const bool isUnlock = message.path() == rootPath
                              && message.interface() == QStringLiteral("org.freedesktop.Secret.Service")
                              && message.member() == QStringLiteral("Unlock") && arguments.size() == 1;
        const bool isPrompt = message.path() == promptPath
                              && message.interface() == QStringLiteral("org.freedesktop.Secret.Prompt")
                              && message.member() == QStringLiteral("Prompt") && arguments.size() == 1;
        if (isSearch)
            searches << qdbus_cast<QMap<QString, QString>>(arguments[0]);
        if (isUnlock)
            unlocks << qdbus_cast<QList<QDBusObjectPath>>(arguments[0]);
        const QList<QDBusObjectPath> defaultCollection{QDBusObjectPath(defaultAliasPath)};
        if (isUnlock && promptAnswer) {
            const bool isLocked = locked && locked->toBool();
            connection.send(message.createReply(QList<QVariant>{
                QVariant::fromValue(isLocked ? QList<QDBusObjectPath>() : defaultCollection),
                QVariant::fromValue(QDBusObjectPath(isLocked ? promptPath : QStringLiteral("/")))}));
        } else if (isPrompt && promptAnswer) {
            // The prompt answers its call at once and reports the owner's answer afterwards, as
            // a real one does once the dialog closes.
            connection.send(message.createReply());
            const bool dismissed = *promptAnswer == PromptAnswer::dismiss;
            if (!dismissed)
                locked = QVariant(false);
            QDBusMessage completed = QDBusMessage::createSignal(
                promptPath, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
            completed << dismissed
                      << QVariant::fromValue(QDBusVariant(
                             dismissed ? QVariant(QString()) : QVariant::fromValue(defaultCollection)));
            connection.send(completed);
        } else if (asksLocked && locked)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*locked))));
        else if (isSearch && found)
            connection.send(message.createReply(
                QList<QVariant>{QVariant::fromValue(found->unlocked), QVariant::fromValue(found->locked)}));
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
