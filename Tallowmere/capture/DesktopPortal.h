#pragma once

// The desktop portal (org.freedesktop.portal.Desktop) as capture uses it: a request whose answer
// arrives later as the `Response` signal of a request object, and the two services built on it,
// global shortcuts and interactive screenshots.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace lnh::capture {

inline constexpr char portalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char portalPath[] = "/org/freedesktop/portal/desktop";

// A portal's answer to one request: 0 done, 1 cancelled by the owner, 2 ended otherwise.
struct PortalResponse {
    uint code = 2;
    QVariantMap results;
};

// Calls `method` of `interface` on the portal with `arguments` followed by `options` (to which a
// handle token is added) and waits for its answer. Nothing when the portal or the interface is not
// there, the call fails, or the portal leaves the bus before it answers. The owner may take as
// long as they like to answer a portal's dialog, so there is no time limit.
QCoro::Task<std::optional<PortalResponse>> requestPortal(QDBusConnection bus, QString interface, QString method,
                                                         QVariantList arguments, QVariantMap options);

// Whether the portal on `bus` answers for `interface` (it has its `version` property).
QCoro::Task<bool> portalOffers(QDBusConnection bus, QString interface);

namespace detail {

// Receives the `Response` of one request object.
class PortalAnswer : public QObject {
    Q_OBJECT
public:
    std::optional<PortalResponse> response;
    bool ended = false;

public Q_SLOTS:
    void respond(uint code, const QVariantMap& results);
    void abandon();

Q_SIGNALS:
    void finished();
};

} // namespace detail

} // namespace lnh::capture
