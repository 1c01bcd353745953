#include "capture/DesktopPortal.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QUuid>

#include <memory>

namespace lnh::capture {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The object path the portal gives a request of this connection with this token, so that the
// answer can be awaited before the call returns (an answer may come first).
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
}

bool follow(QDBusConnection& bus, const QString& path, detail::PortalAnswer* answer)
{
    return bus.connect(QString::fromLatin1(portalService), path, requestInterface, QStringLiteral("Response"), answer,
                       SLOT(respond(uint, QVariantMap)));
}

void unfollow(QDBusConnection& bus, const QString& path, detail::PortalAnswer* answer)
{
    bus.disconnect(QString::fromLatin1(portalService), path, requestInterface, QStringLiteral("Response"), answer,
                   SLOT(respond(uint, QVariantMap)));
}

} // namespace

void detail::PortalAnswer::respond(uint code, const QVariantMap& results)
{
    if (ended)
        return;
    response = PortalResponse{code, results};
    ended = true;
    Q_EMIT finished();
}

void detail::PortalAnswer::abandon()
{
    if (ended)
        return;
    ended = true;
    Q_EMIT finished();
}

QCoro::Task<std::optional<PortalResponse>> requestPortal(QDBusConnection bus, QString interface, QString method,
                                                         QVariantList arguments, QVariantMap options)
{
    if (!bus.isConnected())
        co_return std::nullopt;
    const QString token = QStringLiteral("lanternhall") + QUuid::createUuid().toString(QUuid::Id128);
    options.insert(QStringLiteral("handle_token"), token);
    const QString expected = requestPath(bus, token);
    auto answer = std::make_unique<detail::PortalAnswer>();
    follow(bus, expected, answer.get());
    QDBusServiceWatcher gone(QString::fromLatin1(portalService), bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, answer.get(), &detail::PortalAnswer::abandon);

    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath), interface, method);
    call.setArguments(arguments << QVariant(options));
    auto pending = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
    co_await qCoro(pending.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> reply = *pending;
    QString handle = expected;
    if (reply.isError()) {
        unfollow(bus, expected, answer.get());
        co_return std::nullopt;
    }
    // Older portals choose the request's path themselves.
    if (reply.value().path() != expected && !answer->ended) {
        handle = reply.value().path();
        follow(bus, handle, answer.get());
    }
    if (!answer->ended)
        co_await qCoro(answer.get(), &detail::PortalAnswer::finished);
    unfollow(bus, expected, answer.get());
    if (handle != expected)
        unfollow(bus, handle, answer.get());
    co_return answer->response;
}

QCoro::Task<bool> portalOffers(QDBusConnection bus, QString interface)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    auto pending = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(get));
    co_await qCoro(pending.get(), &QDBusPendingCallWatcher::finished);
    co_return !pending->isError();
}

} // namespace lnh::capture
