#include "capture/PortalCaptureShortcut.h"

#include "capture/DesktopPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QPointer>

namespace lnh {

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the portal's shortcut list: its id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace

} // namespace lnh

Q_DECLARE_METATYPE(lnh::PortalShortcut)

namespace lnh {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Whether the portal's answer to a binding lists our shortcut among the bound ones.
bool bindsCapture(const QVariantMap& results)
{
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    if (!shortcuts.canConvert<QDBusArgument>())
        return false;
    const QList<PortalShortcut> bound = qdbus_cast<QList<PortalShortcut>>(shortcuts.value<QDBusArgument>());
    return std::any_of(bound.begin(), bound.end(),
                       [](const PortalShortcut& shortcut) { return shortcut.id == PortalCaptureShortcut::shortcutID(); });
}

} // namespace

PortalCaptureShortcut::PortalCaptureShortcut(QDBusConnection bus, std::function<void()> action, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), action_(std::move(action))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalCaptureShortcut::~PortalCaptureShortcut()
{
    stop();
}

QCoro::Task<bool> PortalCaptureShortcut::start(CaptureShortcutPreset preset)
{
    stop();
    const QUuid generation = QUuid::createUuid();
    generation_ = generation;
    const QPointer<PortalCaptureShortcut> self(this);
    QDBusConnection bus = bus_;

    // GCC 12 miscompiles braced lists inside co_await expressions; the arguments are built first.
    QVariantMap sessionOptions;
    sessionOptions.insert(QStringLiteral("session_handle_token"),
                          QString(QStringLiteral("lanternhall") + generation.toString(QUuid::Id128)));
    const std::optional<capture::PortalResponse> created = co_await capture::requestPortal(
        bus, shortcutsInterface, QStringLiteral("CreateSession"), QVariantList(), sessionOptions);
    const QString session = created && created->code == 0
                                ? created->results.value(QStringLiteral("session_handle")).toString()
                                : QString();
    // The shortcut may be gone by now: the session is closed through the bus alone.
    if (!self || self->generation_ != generation || session.isEmpty()) {
        if (!session.isEmpty())
            closeSession(bus, session);
        co_return false;
    }

    QVariantMap properties;
    properties.insert(QStringLiteral("description"), QStringLiteral("Open quick capture"));
    properties.insert(QStringLiteral("preferred_trigger"), capture::portalTrigger(preset));
    QList<PortalShortcut> shortcuts;
    shortcuts.append(PortalShortcut{shortcutID(), properties});
    QVariantList bindArguments;
    bindArguments << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts) << QString();
    const std::optional<capture::PortalResponse> bound = co_await capture::requestPortal(
        bus, shortcutsInterface, QStringLiteral("BindShortcuts"), bindArguments, QVariantMap());
    if (!self || self->generation_ != generation || !bound || bound->code != 0 || !bindsCapture(bound->results)) {
        closeSession(bus, session);
        co_return false;
    }
    session_ = session;
    if (!following_)
        following_ = bus_.connect(QString::fromLatin1(capture::portalService), QString::fromLatin1(capture::portalPath),
                                  shortcutsInterface, QStringLiteral("Activated"), this,
                                  SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    co_return following_;
}

void PortalCaptureShortcut::stop()
{
    generation_ = QUuid::createUuid();
    if (following_) {
        bus_.disconnect(QString::fromLatin1(capture::portalService), QString::fromLatin1(capture::portalPath),
                        shortcutsInterface, QStringLiteral("Activated"), this,
                        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        following_ = false;
    }
    if (!session_.isEmpty())
        closeSession(bus_, std::exchange(session_, QString()));
}

void PortalCaptureShortcut::activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp,
                                      const QVariantMap& options)
{
    Q_UNUSED(timestamp);
    Q_UNUSED(options);
    if (session_.isEmpty() || session.path() != session_ || shortcut != shortcutID() || !action_)
        return;
    action_();
}

void PortalCaptureShortcut::closeSession(QDBusConnection bus, const QString& session)
{
    // Closing ends the binding; nobody waits for the answer.
    bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(capture::portalService), session,
                                                  QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Close")));
}

} // namespace lnh
