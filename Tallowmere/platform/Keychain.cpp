#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QScopeGuard>

namespace lnh {

namespace {

// Without both names, one item could silently stand for many, or the keychain would pick one.
std::optional<KeychainError> checkNames(const QString& service, const QString& account)
{
    if (!service.trimmed().isEmpty() && !account.trimmed().isEmpty())
        return std::nullopt;
    return KeychainError{KeychainError::Kind::invalidRequest,
                         QStringLiteral("A keychain item needs both a service name and an account name.")};
}

std::shared_ptr<Keychain>& installed()
{
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// The session bus's address; the unlock talks over a connection of its own to it, closed again,
// rather than setting up Qt's shared session bus connection for the rest of the program.
QString unlockBusAddress()
{
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty() && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        address = QStringLiteral("unix:path=") + qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    return address;
}

KeychainError noSecretService()
{
    return {KeychainError::Kind::unavailable,
            QStringLiteral("No keychain is available to unlock: no Secret Service (such as GNOME Keyring or KWallet) "
                           "answers on the session bus.")};
}

KeychainError unlockRefused()
{
    return {KeychainError::Kind::denied, QStringLiteral("The keychain stayed locked: unlocking it was refused.")};
}

KeychainError unlockFailed()
{
    return {KeychainError::Kind::failed, QStringLiteral("The keychain could not be unlocked.")};
}

// An error answer of the bus that means nobody is there to ask.
bool nobodyAnswers(const QDBusMessage& reply)
{
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::ServiceUnknown || type == QDBusError::NoReply || type == QDBusError::Disconnected
           || type == QDBusError::NoServer || type == QDBusError::UnknownObject;
}

struct DeleteWatcherLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QCoro::Task<QDBusMessage> callSecretService(const QDBusConnection& bus, const QDBusMessage& message)
{
    const std::unique_ptr<QDBusPendingCallWatcher, DeleteWatcherLater> watcher(
        new QDBusPendingCallWatcher(bus.asyncCall(message)));
    co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

} // namespace

// How one prompt ended: the Secret Service's Completed signal, or the service leaving the bus.
class KeychainPromptEnd : public QObject {
    Q_OBJECT
public:
    bool ended = false;
    bool dismissed = true;
    bool serviceGone = false;

public Q_SLOTS:
    // The waiting read resumes inside finished(): the outcome is set before it is emitted.
    void completed(bool wasDismissed, const QDBusVariant&)
    {
        if (ended)
            return;
        dismissed = wasDismissed;
        end();
    }
    void gone()
    {
        if (ended)
            return;
        serviceGone = true;
        end();
    }

Q_SIGNALS:
    void finished();

private:
    void end()
    {
        ended = true;
        Q_EMIT finished();
    }
};

int KeychainError::status() const
{
    switch (kind) {
    case Kind::invalidRequest:
        return 1;
    case Kind::unavailable:
        return 2;
    case Kind::denied:
        return 3;
    case Kind::failed:
        return 4;
    }
    return 4;
}

std::shared_ptr<Keychain> Keychain::shared()
{
    std::shared_ptr<Keychain>& keychain = installed();
    if (!keychain)
        keychain = std::make_shared<SecretServiceKeychain>();
    return keychain;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    installed() = std::move(keychain);
}

QCoro::Task<KeychainResult<void>> Keychain::save(QString service, QString account, QString secret, KeychainAccess access)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    co_return co_await saveItem(std::move(service), std::move(account), std::move(secret), access);
}

QCoro::Task<KeychainResult<std::optional<QString>>> Keychain::read(QString service, QString account)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    co_return co_await readItem(std::move(service), std::move(account));
}

QCoro::Task<KeychainResult<std::optional<QString>>> Keychain::readAskingOwner(QString service, QString account)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    const KeychainResult<void> unlocked = co_await unlock();
    if (!unlocked)
        co_return std::unexpected(unlocked.error());
    co_return co_await readItem(std::move(service), std::move(account));
}

QCoro::Task<KeychainResult<void>> Keychain::unlock()
{
    if (dynamic_cast<SecretServiceKeychain*>(this))
        co_return co_await unlockDefaultCollection(unlockBusAddress());
    co_return {};
}

QCoro::Task<KeychainResult<void>> Keychain::unlockDefaultCollection(QString busAddress)
{
    // A name for each unlock, so that two at once do not close each other's connection.
    static quint64 unlocks = 0;
    const QString connectionName = QStringLiteral("lnh-keychain-unlock-%1").arg(++unlocks);
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
    const auto close = qScopeGuard([&] {
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connectionName);
    });
    if (!bus.isConnected())
        co_return std::unexpected(noSecretService());

    QDBusMessage unlockCall =
        QDBusMessage::createMethodCall(secretServiceName, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"));
    unlockCall << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
    const QDBusMessage unlocked = co_await callSecretService(bus, unlockCall);
    if (unlocked.type() != QDBusMessage::ReplyMessage)
        co_return std::unexpected(nobodyAnswers(unlocked) ? noSecretService() : unlockFailed());
    if (unlocked.arguments().size() != 2)
        co_return std::unexpected(unlockFailed());
    const QString prompt = qdbus_cast<QDBusObjectPath>(unlocked.arguments().at(1)).path();
    // "/" is the Secret Service's "no prompt": the collection was unlocked already, or without
    // asking anyone.
    if (prompt.isEmpty() || prompt == QStringLiteral("/"))
        co_return {};

    // Listen before the prompt is shown, so that an answer however quick is not missed, and for
    // the service leaving meanwhile, whose prompt would otherwise be waited for for ever.
    KeychainPromptEnd end;
    if (!bus.connect(secretServiceName, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                     QStringLiteral("Completed"), &end, SLOT(completed(bool, QDBusVariant))))
        co_return std::unexpected(unlockFailed());
    QDBusServiceWatcher leaving(secretServiceName, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&leaving, &QDBusServiceWatcher::serviceUnregistered, &end, &KeychainPromptEnd::gone);

    QDBusMessage promptCall = QDBusMessage::createMethodCall(secretServiceName, prompt,
                                                             QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                             QStringLiteral("Prompt"));
    // No window of this program to place the prompt over: the service shows it on its own.
    promptCall << QString();
    const QDBusMessage shown = co_await callSecretService(bus, promptCall);
    if (shown.type() != QDBusMessage::ReplyMessage && !end.ended)
        co_return std::unexpected(nobodyAnswers(shown) ? noSecretService() : unlockFailed());
    if (!end.ended)
        co_await qCoro(&end, &KeychainPromptEnd::finished);
    if (end.serviceGone)
        co_return std::unexpected(noSecretService());
    if (end.dismissed)
        co_return std::unexpected(unlockRefused());
    co_return {};
}

QCoro::Task<KeychainResult<void>> Keychain::remove(QString service, QString account)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    co_return co_await removeItem(std::move(service), std::move(account));
}

} // namespace lnh

#include "Keychain.moc"
