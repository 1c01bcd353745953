#include "platform/SecretServiceKeychain.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QObject>
#include <QScopeGuard>

#include <qt6keychain/keychain.h>

#include <memory>
#include <optional>

namespace lnh {

namespace {

// A job (or a call watcher) may still be inside its own signal when the awaiting coroutine ends.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template<typename J>
using JobPtr = std::unique_ptr<J, DeleteLater>;

template<typename J>
JobPtr<J> makeJob(const QString& service, const QString& account)
{
    JobPtr<J> job(new J(service));
    job->setAutoDelete(false);
    // QtKeychain would otherwise be allowed to write the secret into a settings file in the clear.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// Starts the job once the coroutine waits for it: a job that fails at once (no keychain at all)
// reports before start() returns, and that report must not be missed.
QCoro::Task<void> run(QKeychain::Job* job)
{
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
}

// The keychain's own explanation, kept only when it cannot be carrying the secret.
QString detailOf(const QKeychain::Job& job, const QString& secret)
{
    QString detail = job.errorString().trimmed();
    while (detail.endsWith(u'.'))
        detail.chop(1);
    if (detail.isEmpty() || (!secret.isEmpty() && detail.contains(secret)))
        return {};
    return detail;
}

const QString secretsService = QStringLiteral("org.freedesktop.secrets");

// The questions below go over connections of their own to the session bus's address, closed
// again: asking Qt for the session bus by type sets up its shared bus connections for the rest of
// the program.
QString sessionBusAddress()
{
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty() && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        address = QStringLiteral("unix:path=") + qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    return address;
}

// QtKeychain reports a Secret Service that is not there as an ordinary failure; the session bus
// itself tells whether one is running or could be started. Asked only after a failure.
bool secretServiceReachable()
{
    const QString connectionName = QStringLiteral("lnh-keychain-probe");
    bool reachable = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(sessionBusAddress(), connectionName);
        if (bus.isConnected()) {
            const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(secretsService);
            const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
            reachable = (registered.isValid() && registered.value())
                || (activatable.isValid() && activatable.value().contains(secretsService));
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return reachable;
}

KeychainError lockedError(const QString& service, const QString& account)
{
    return {KeychainError::Kind::denied,
            QStringLiteral("The keychain is locked; unlock it to read the secret for account \"%1\" of \"%2\".")
                .arg(account, service)};
}

KeychainError errorOf(const QKeychain::Job& job, const QString& doing, const QString& service, const QString& account,
                      const QString& secret = {})
{
    const QString item = QStringLiteral("the secret for account \"%1\" of \"%2\"").arg(account, service);
    switch (job.error()) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return {KeychainError::Kind::denied, QStringLiteral("The keychain refused access to %1.").arg(item)};
    default:
        break;
    }
    if (job.error() == QKeychain::NoBackendAvailable || job.error() == QKeychain::NotImplemented
        || !secretServiceReachable())
        return {KeychainError::Kind::unavailable,
                QStringLiteral("No keychain is available to %1 %2: no Secret Service (such as GNOME Keyring or "
                               "KWallet) answers on the session bus.")
                    .arg(doing, item)};
    const QString detail = detailOf(job, secret);
    if (detail.isEmpty())
        return {KeychainError::Kind::failed, QStringLiteral("The keychain could not %1 %2.").arg(doing, item)};
    return {KeychainError::Kind::failed, QStringLiteral("The keychain could not %1 %2: %3.").arg(doing, item, detail)};
}

// Sends one call over an open connection and gives its answer, an error answer included.
QCoro::Task<QDBusMessage> callOn(QDBusConnection bus, QDBusMessage call)
{
    const std::unique_ptr<QDBusPendingCallWatcher, DeleteLater> watcher(
        new QDBusPendingCallWatcher(bus.asyncCall(call)));
    co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    QDBusMessage reply = watcher->reply();
    co_return reply;
}

// Sends one call to the Secret Service over a connection of its own to `busAddress` and gives the
// answer, or nothing when no bus answers.
QCoro::Task<std::optional<QDBusMessage>> ask(QString busAddress, QDBusMessage call)
{
    // A name for each question, so that two reads at once do not close each other's connection.
    static quint64 asked = 0;
    const QString connectionName = QStringLiteral("lnh-keychain-ask-%1").arg(++asked);
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
    const auto close = qScopeGuard([&] {
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connectionName);
    });
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusMessage reply = co_await callOn(bus, std::move(call));
    co_return reply;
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

QCoro::Task<bool> SecretServiceKeychain::defaultCollectionLocked(QString busAddress)
{
    // Reading a property unlocks nothing and never prompts.
    QDBusMessage get =
        QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const std::optional<QDBusMessage> reply = co_await ask(std::move(busAddress), get);
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 1)
        co_return false;
    const QVariant locked = qdbus_cast<QDBusVariant>(reply->arguments().constFirst()).variant();
    co_return locked.typeId() == QMetaType::Bool && locked.toBool();
}

QCoro::Task<bool> SecretServiceKeychain::onlyLockedItemsMatch(QString busAddress, QString service, QString account)
{
    // The attributes QtKeychain looks its items up by (it adds their encoding, which it tries in
    // turn): the keychain's lookup takes an unlocked item first and asks the user to unlock a
    // collection only when nothing else matches.
    static const bool registered = (qDBusRegisterMetaType<QMap<QString, QString>>(), true);
    Q_UNUSED(registered);
    QDBusMessage search =
        QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}});
    const std::optional<QDBusMessage> reply = co_await ask(std::move(busAddress), search);
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 2)
        co_return false;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(1));
    co_return unlocked.isEmpty() && !locked.isEmpty();
}

QCoro::Task<KeychainResult<void>> SecretServiceKeychain::saveItem(QString service, QString account, QString secret,
                                                                  KeychainAccess access)
{
    // The only kind of access there is maps onto what every Secret Service gives: the default
    // collection, unlocked for the session, stored on this machine (see KeychainAccess).
    Q_UNUSED(access);
    const auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setTextData(secret);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(errorOf(*job, QStringLiteral("save"), service, account, secret));
    co_return {};
}

QCoro::Task<KeychainResult<std::optional<QString>>> SecretServiceKeychain::readItem(QString service, QString account)
{
    // QtKeychain would ask the user to unlock a locked keyring, and reads happen without the user
    // at hand (an agent's run needs its key): a locked keyring is refused before QtKeychain is
    // asked, and so is an item that only a locked collection holds, the default one or another
    // (an item moved there, or a default changed since it was saved). Any other answer leaves the
    // read to QtKeychain: a Secret Service that is not there cannot prompt and is reported as
    // before, and an unlocked match is read without a prompt.
    const QString bus = sessionBusAddress();
    // Each wait is a statement of its own: g++ 12 may read an operand of || again after a wait.
    bool locked = co_await defaultCollectionLocked(bus);
    if (!locked)
        locked = co_await onlyLockedItemsMatch(bus, service, account);
    if (locked)
        co_return std::unexpected(lockedError(service, account));
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(errorOf(*job, QStringLiteral("read"), service, account));
    co_return std::optional<QString>(job->textData());
}

QCoro::Task<KeychainResult<void>> SecretServiceKeychain::removeItem(QString service, QString account)
{
    const auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return std::unexpected(errorOf(*job, QStringLiteral("delete"), service, account));
    co_return {};
}

QCoro::Task<KeychainResult<void>> SecretServiceKeychain::unlock()
{
    KeychainResult<void> unlocked = co_await unlockDefaultCollection(sessionBusAddress());
    co_return unlocked;
}

QCoro::Task<KeychainResult<void>> SecretServiceKeychain::unlockDefaultCollection(QString busAddress)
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
        QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"));
    unlockCall << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
    const QDBusMessage unlocked = co_await callOn(bus, unlockCall);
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
    if (!bus.connect(secretsService, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                     QStringLiteral("Completed"), &end, SLOT(completed(bool, QDBusVariant))))
        co_return std::unexpected(unlockFailed());
    QDBusServiceWatcher leaving(secretsService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&leaving, &QDBusServiceWatcher::serviceUnregistered, &end, &KeychainPromptEnd::gone);

    QDBusMessage promptCall = QDBusMessage::createMethodCall(secretsService, prompt,
                                                             QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                             QStringLiteral("Prompt"));
    // No window of this program to place the prompt over: the service shows it on its own.
    promptCall << QString();
    const QDBusMessage shown = co_await callOn(bus, promptCall);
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

} // namespace lnh

#include "SecretServiceKeychain.moc"
