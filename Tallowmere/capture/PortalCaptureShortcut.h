#pragma once

// The capture hot key through the desktop portal's global shortcuts: one session of the portal
// with one shortcut, "capture", bound with the chosen combination as its preferred trigger.

#include "capture/CaptureShortcut.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>

namespace lnh {

class PortalCaptureShortcut final : public QObject, public CaptureShortcutRegistration {
    Q_OBJECT
public:
    // The shortcut's id in the portal session.
    static QString shortcutID() { return QStringLiteral("capture"); }

    PortalCaptureShortcut(QDBusConnection bus, std::function<void()> action, QObject* parent = nullptr);
    ~PortalCaptureShortcut() override;

    // False without a portal that offers global shortcuts, when the desktop refuses the session or
    // the binding, or when stop() came first.
    QCoro::Task<bool> start(CaptureShortcutPreset preset) override;
    void stop() override;

    bool isRegistered() const { return !session_.isEmpty(); }
    // The portal session the shortcut is bound in, empty while unregistered.
    QString session() const { return session_; }

private Q_SLOTS:
    void activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp, const QVariantMap& options);

private:
    static void closeSession(QDBusConnection bus, const QString& session);

    QDBusConnection bus_;
    std::function<void()> action_;
    QString session_;      // the bound session, empty while unregistered
    QUuid generation_;     // renewed by every start and stop, so a start that was overtaken gives up
    bool following_ = false;
};

} // namespace lnh
