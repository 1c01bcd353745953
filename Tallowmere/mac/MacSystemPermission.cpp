#include "mac/MacSystemPermission.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUuid>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lnh::macSystemPermission {

namespace {

const QString kGranted = QStringLiteral("Granted to this app");
const QString kNotGranted = QStringLiteral("Not granted to this app");

// Every question to a bus or a display gets this long; a desktop that does not answer by then
// counts as not granting.
constexpr int kAnswerMilliseconds = 1000;

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");

// Whether a stream socket at `address` (a path, or an abstract name when `abstract`) accepts.
bool unixSocketAccepts(const QByteArray& address, bool abstract)
{
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (address.size() + offset >= qsizetype(sizeof(socketAddress.sun_path)))
        return false;
    std::memcpy(socketAddress.sun_path + offset, address.constData(), size_t(address.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + address.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0;
    ::close(fd);
    return accepted;
}

} // namespace

bool accessibilityEnabled(const QDBusConnection& session)
{
    if (!session.isConnected())
        return false;
    QDBusMessage enabled = QDBusMessage::createMethodCall(kBusService, kBusPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    enabled << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage answer = session.call(enabled, QDBus::Block, kAnswerMilliseconds);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return false;
    const QVariant value = answer.arguments().first().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool || !value.toBool())
        return false;

    const QDBusMessage address = session.call(
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetAddress")), QDBus::Block,
        kAnswerMilliseconds);
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
        return false;
    const QString busAddress = address.arguments().first().toString();
    if (busAddress.isEmpty())
        return false;
    const QString name = QStringLiteral("lnh-a11y-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool answers = QDBusConnection::connectToBus(busAddress, name).isConnected();
    QDBusConnection::disconnectFromBus(name);
    return answers;
}

bool x11DisplayReachable(const QProcessEnvironment& environment, const QString& socketFolder)
{
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland")
        return false;
    // [host]:display[.screen], where the host "unix" or none means this computer's socket.
    static const QRegularExpression form(QStringLiteral("^([^:]*):([0-9]+)(?:\\.[0-9]+)?$"));
    const QRegularExpressionMatch match = form.match(environment.value(QStringLiteral("DISPLAY")));
    if (!match.hasMatch())
        return false;
    const QString host = match.captured(1);
    bool valid = false;
    const uint number = match.captured(2).toUInt(&valid);
    if (!valid)
        return false;
    if (host.isEmpty() || host == u"unix") {
        const QByteArray path = QFile::encodeName(socketFolder + QStringLiteral("/X") + QString::number(number));
        return unixSocketAccepts(path, true) || unixSocketAccepts(path, false);
    }
    if (number > 59535)
        return false;
    QTcpSocket socket;
    socket.connectToHost(host, quint16(6000 + number));
    return socket.waitForConnected(kAnswerMilliseconds);
}

QString status(MacSystemPermission permission)
{
    switch (permission) {
    case MacSystemPermission::accessibility:
        return accessibilityEnabled(QDBusConnection::sessionBus()) ? kGranted : kNotGranted;
    case MacSystemPermission::screenRecording:
        return x11DisplayReachable(QProcessEnvironment::systemEnvironment()) ? kGranted : kNotGranted;
    case MacSystemPermission::automation:
        return QStringLiteral("Per application");
    case MacSystemPermission::fullDiskAccess:
        return QStringLiteral("Check in system settings");
    }
    return kNotGranted;
}

void openSettings(MacSystemPermission)
{
}

} // namespace lnh::macSystemPermission
