#include "Accessibility.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>

namespace appcontrol {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
const QString kAction = QStringLiteral("org.a11y.atspi.Action");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kEditableText = QStringLiteral("org.a11y.atspi.EditableText");
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
constexpr int kCallTimeoutMs = 3000;

// State bits of the accessibility protocol.
constexpr int kStateActive = 1;
constexpr int kStateEditable = 7;
constexpr int kStateEnabled = 8;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;

struct WireRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const WireRef& ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, WireRef& ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

struct WireRect {
    int x = 0, y = 0, width = 0, height = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const WireRect& rect)
{
    argument.beginStructure();
    argument << rect.x << rect.y << rect.width << rect.height;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, WireRect& rect)
{
    argument.beginStructure();
    argument >> rect.x >> rect.y >> rect.width >> rect.height;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace appcontrol

Q_DECLARE_METATYPE(appcontrol::WireRef)
Q_DECLARE_METATYPE(appcontrol::WireRect)

namespace appcontrol {

namespace {

QString busAddress()
{
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    return reply.isValid() ? reply.value() : QString();
}

QDBusMessage callOn(const QDBusConnection& bus, const AccessibleRef& ref, const QString& interface, const QString& method,
                    const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

QVariant property(const QDBusConnection& bus, const AccessibleRef& ref, const QString& interface, const QString& name)
{
    QDBusMessage reply = callOn(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

QList<AccessibleRef> children(const QDBusConnection& bus, const AccessibleRef& ref)
{
    QList<AccessibleRef> result;
    QDBusMessage reply = callOn(bus, ref, kAccessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    QList<WireRef> wire;
    reply.arguments().first().value<QDBusArgument>() >> wire;
    for (const WireRef& child : wire)
        if (child.path.path() != kNullPath && !child.service.isEmpty())
            result.append({child.service, child.path.path()});
    return result;
}

QList<uint> states(const QDBusConnection& bus, const AccessibleRef& ref)
{
    QDBusMessage reply = callOn(bus, ref, kAccessible, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QList<uint> words;
    reply.arguments().first().value<QDBusArgument>() >> words;
    return words;
}

bool hasState(const QList<uint>& words, int state)
{
    const qsizetype word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32)));
}

QString stringReply(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().first().toString() : QString();
}

} // namespace

AccessibilityBus::AccessibilityBus() : bus_(QStringLiteral("lnh-accessibility"))
{
    qDBusRegisterMetaType<WireRef>();
    qDBusRegisterMetaType<QList<WireRef>>();
    qDBusRegisterMetaType<WireRect>();
    const QString address = busAddress();
    if (address.isEmpty())
        return;
    bus_ = QDBusConnection::connectToBus(address, QStringLiteral("lnh-accessibility"));
    connected_ = bus_.isConnected();
}

AccessibilityBus::~AccessibilityBus()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("lnh-accessibility"));
}

bool AccessibilityBus::enabled()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

QRect AccessibilityBus::extents(const AccessibleRef& element)
{
    QDBusMessage reply = callOn(bus_, element, kComponent, QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    WireRect rect;
    reply.arguments().first().value<QDBusArgument>() >> rect;
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

std::optional<AccessibleRef> AccessibilityBus::findWindow(uint32_t pid, const QString& title, const QRect& bounds)
{
    if (!connected_)
        return std::nullopt;
    const AccessibleRef root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    std::optional<AccessibleRef> best;
    int bestScore = 0;
    for (const AccessibleRef& application : children(bus_, root)) {
        if (pid) {
            QDBusReply<uint> owner = bus_.interface()->servicePid(application.service);
            if (!owner.isValid() || owner.value() != pid)
                continue;
        }
        for (const AccessibleRef& window : children(bus_, application)) {
            const QList<uint> words = states(bus_, window);
            if (!hasState(words, kStateShowing))
                continue;
            // The title names the window; where a toolkit names it otherwise, the same place and
            // size do. Activity breaks ties between windows of one process.
            const QString name = property(bus_, window, kAccessible, QStringLiteral("Name")).toString();
            const QRect rect = extents(window);
            const bool samePlace = rect.size() == bounds.size() && rect.topLeft() == bounds.topLeft();
            if (name != title && !samePlace)
                continue;
            int score = name == title ? 4 : 0;
            if (rect.size() == bounds.size())
                score += 2;
            if (rect.topLeft() == bounds.topLeft())
                score += 1;
            if (hasState(words, kStateActive))
                score += 1;
            if (score > bestScore) {
                bestScore = score;
                best = window;
            }
        }
    }
    return best;
}

QList<AccessibleNode> AccessibilityBus::tree(const AccessibleRef& window, int maxDepth, int maxElements, qint64 deadlineMs, bool* truncated)
{
    QElapsedTimer clock;
    clock.start();
    QList<AccessibleNode> nodes;
    *truncated = false;
    struct Pending {
        AccessibleRef ref;
        int depth;
        int parent;
    };
    QList<Pending> stack{{window, 0, -1}};
    while (!stack.isEmpty()) {
        const Pending next = stack.takeLast();
        if (nodes.size() >= maxElements || clock.elapsed() > deadlineMs) {
            *truncated = true;
            break;
        }
        AccessibleNode node;
        node.ref = next.ref;
        node.depth = next.depth;
        node.parent = next.parent;
        node.role = stringReply(callOn(bus_, next.ref, kAccessible, QStringLiteral("GetRoleName")));
        node.name = property(bus_, next.ref, kAccessible, QStringLiteral("Name")).toString();
        QDBusMessage interfaces = callOn(bus_, next.ref, kAccessible, QStringLiteral("GetInterfaces"));
        if (interfaces.type() == QDBusMessage::ReplyMessage && !interfaces.arguments().isEmpty())
            node.interfaces = interfaces.arguments().first().toStringList();
        const QList<uint> words = states(bus_, next.ref);
        if (next.depth > 0 && !hasState(words, kStateShowing))
            continue;
        node.focused = hasState(words, kStateFocused);
        node.showing = hasState(words, kStateShowing);
        node.enabled = hasState(words, kStateEnabled);
        node.editable = hasState(words, kStateEditable) && node.interfaces.contains(kEditableText);
        if (node.interfaces.contains(kComponent))
            node.bounds = extents(next.ref);
        if (node.interfaces.contains(kAction)) {
            const int count = property(bus_, next.ref, kAction, QStringLiteral("NActions")).toInt();
            for (int i = 0; i < count && i < 16; ++i)
                node.actions << stringReply(callOn(bus_, next.ref, kAction, QStringLiteral("GetName"), {i}));
        }
        const int index = int(nodes.size());
        nodes.append(node);
        if (next.depth >= maxDepth) {
            if (property(bus_, next.ref, kAccessible, QStringLiteral("ChildCount")).toInt() > 0)
                *truncated = true;
            continue;
        }
        const QList<AccessibleRef> kids = children(bus_, next.ref);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.append({*it, next.depth + 1, index});
    }
    return nodes;
}

bool AccessibilityBus::doDefaultAction(const AccessibleRef& element)
{
    // Only actions that stand for a click: a text field's "activate" would submit its form. Toolkits
    // spell them differently (GTK "click", Qt "Press").
    static const QStringList clickLike{QStringLiteral("click"), QStringLiteral("press"), QStringLiteral("toggle"), QStringLiteral("jump")};
    const int count = property(bus_, element, kAction, QStringLiteral("NActions")).toInt();
    int chosen = -1;
    for (int i = 0; i < count && i < 16 && chosen < 0; ++i)
        if (clickLike.contains(stringReply(callOn(bus_, element, kAction, QStringLiteral("GetName"), {i})),
                               Qt::CaseInsensitive))
            chosen = i;
    if (chosen < 0)
        return false;
    QDBusMessage reply = callOn(bus_, element, kAction, QStringLiteral("DoAction"), {chosen});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

bool AccessibilityBus::typeInto(const AccessibleRef& element, const QString& text, bool clear)
{
    if (clear) {
        const int count = property(bus_, element, kText, QStringLiteral("CharacterCount")).toInt();
        if (count > 0) {
            QDBusMessage removed = callOn(bus_, element, kEditableText, QStringLiteral("DeleteText"), {0, count});
            if (removed.type() != QDBusMessage::ReplyMessage)
                return false;
        }
    }
    int caret = property(bus_, element, kText, QStringLiteral("CaretOffset")).toInt();
    if (caret < 0)
        caret = property(bus_, element, kText, QStringLiteral("CharacterCount")).toInt();
    const int length = int(text.toUcs4().size());
    QDBusMessage reply = callOn(bus_, element, kEditableText, QStringLiteral("InsertText"), {caret, text, length});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

} // namespace appcontrol
