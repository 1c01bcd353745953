#include "platform/MotionPreference.h"

#include "platform/Logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace lnh {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Older portals wrap the value of `Read` in one more variant than the setting itself has.
QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

MotionPreference::MotionPreference(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus)
{
    if (!bus_.isConnected())
        return;
    // The bus only connects a slot whose argument types it knows, and it learns its own variant
    // type lazily, on its first message: before that, in a process that has not yet used the
    // bus, the subscription would fail without a word. Asking for the type's signature teaches it.
    QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusVariant>());
    if (!bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant))))
        qCWarning(lcPlatform, "Could not follow the desktop's animation setting: %s",
                  qUtf8Printable(bus_.lastError().message()));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << interfaceGroup << animationsKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // No portal, or one without the key: motion stays on.
        if (!reply.isError())
            apply(reply.value().variant());
    });
}

MotionPreference& MotionPreference::shared()
{
    static MotionPreference* preference = new MotionPreference(QDBusConnection::sessionBus());
    return *preference;
}

void MotionPreference::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_)
        return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged(reduce);
}

void MotionPreference::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == interfaceGroup && key == animationsKey)
        apply(value.variant());
}

void MotionPreference::apply(const QVariant& enableAnimations)
{
    const QVariant value = unwrapped(enableAnimations);
    if (value.typeId() != QMetaType::Bool)
        return;
    setReduceMotion(!value.toBool());
}

} // namespace lnh
