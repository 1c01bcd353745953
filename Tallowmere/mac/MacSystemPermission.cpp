#include "mac/MacSystemPermission.h"

#include "engines/ChildWatch.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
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

Q_LOGGING_CATEGORY(lcPermission, "lnh.mac.permission")

const QString kOn = QStringLiteral("On");
const QString kOff = QStringLiteral("Off");
const QString kNotRunning = QStringLiteral("Not running");
const QString kThroughX11 = QStringLiteral("Through X11");
const QString kThroughPortal = QStringLiteral("Through the desktop portal");
const QString kNotAvailable = QStringLiteral("Not available");
const QString kAvailable = QStringLiteral("Available");
const QString kChecking = QStringLiteral("Checking\u2026");
const QString kUnknown = QStringLiteral("Could not be checked");
const QString kFiles = QStringLiteral("Everything your account can open");

// Every question to a bus or a display gets this long; a desktop that does not answer by then
// counts as lacking the part.
constexpr int kAnswerMilliseconds = 1000;
// How long the helper may take to report before it is stopped.
constexpr std::chrono::milliseconds kHelperLimit = std::chrono::seconds(3);

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");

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

QDBusMessage ask(const QDBusConnection& session, const QDBusMessage& question)
{
    return session.call(question, QDBus::Block, kAnswerMilliseconds);
}

// Whether the bus daemon lists `name` among the names its `method` answers with.
bool busLists(const QDBusConnection& session, const QString& method, const QString& name)
{
    const QDBusMessage answer = ask(session, QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                            QStringLiteral("/org/freedesktop/DBus"),
                                                                            QStringLiteral("org.freedesktop.DBus"), method));
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && answer.arguments().first().toStringList().contains(name);
}

} // namespace

Desktop Desktop::thisComputer()
{
    return {QDBusConnection::sessionBus(), QProcessEnvironment::systemEnvironment(), platform::InstallLayout::running()};
}

AccessibilityState accessibilityState(const QDBusConnection& session)
{
    if (!session.isConnected())
        return AccessibilityState::notRunning;
    QDBusMessage enabled = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Get"));
    enabled << kStatusInterface << QStringLiteral("IsEnabled");
    const QDBusMessage answer = ask(session, enabled);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return AccessibilityState::notRunning;
    const QVariant value = answer.arguments().first().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return AccessibilityState::notRunning;
    if (!value.toBool())
        return AccessibilityState::off;

    // Switched on, but only of use when the bus it announces takes connections.
    const QDBusMessage address =
        ask(session, QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
        return AccessibilityState::notRunning;
    const QString busAddress = address.arguments().first().toString();
    if (busAddress.isEmpty())
        return AccessibilityState::notRunning;
    const QString name = QStringLiteral("lnh-a11y-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool answers = QDBusConnection::connectToBus(busAddress, name).isConnected();
    QDBusConnection::disconnectFromBus(name);
    return answers ? AccessibilityState::on : AccessibilityState::notRunning;
}

bool accessibilityEnabled(const QDBusConnection& session)
{
    return accessibilityState(session) == AccessibilityState::on;
}

bool turnOnAccessibility(const QDBusConnection& session)
{
    if (!session.isConnected())
        return false;
    QDBusMessage set = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Set"));
    set << kStatusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage answer = ask(session, set);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcPermission) << "The accessibility bus was not turned on:" << answer.errorName()
                                << answer.errorMessage();
        return false;
    }
    return true;
}

bool waylandSession(const QProcessEnvironment& environment)
{
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(u"wayland", Qt::CaseInsensitive) == 0;
}

bool x11DisplayReachable(const QProcessEnvironment& environment, const QString& socketFolder)
{
    if (waylandSession(environment))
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

bool desktopPortalPresent(const QDBusConnection& session)
{
    if (!session.isConnected())
        return false;
    return busLists(session, QStringLiteral("ListNames"), kPortalService)
        || busLists(session, QStringLiteral("ListActivatableNames"), kPortalService);
}

QString status(MacSystemPermission permission, const Desktop& desktop)
{
    switch (permission) {
    case MacSystemPermission::accessibility:
        switch (accessibilityState(desktop.session)) {
        case AccessibilityState::on:
            return kOn;
        case AccessibilityState::off:
            return kOff;
        case AccessibilityState::notRunning:
            return kNotRunning;
        }
        return kNotRunning;
    case MacSystemPermission::screenRecording:
        if (x11DisplayReachable(desktop.environment))
            return kThroughX11;
        if (waylandSession(desktop.environment) && desktopPortalPresent(desktop.session))
            return kThroughPortal;
        return kNotAvailable;
    case MacSystemPermission::automation:
        return x11DisplayReachable(desktop.environment) ? kChecking : kNotAvailable;
    case MacSystemPermission::fullDiskAccess:
        return kFiles;
    }
    return kNotAvailable;
}

QString status(MacSystemPermission permission)
{
    return status(permission, Desktop::thisComputer());
}

QString inputStatus(std::optional<bool> available)
{
    if (!available)
        return kUnknown;
    return *available ? kAvailable : kNotAvailable;
}

bool awaitsHelper(MacSystemPermission permission, const QString& status)
{
    return permission == MacSystemPermission::automation && status == kChecking;
}

bool ready(MacSystemPermission permission, const QString& status)
{
    switch (permission) {
    case MacSystemPermission::accessibility:
        return status == kOn;
    case MacSystemPermission::screenRecording:
        return status == kThroughX11;
    case MacSystemPermission::automation:
        return status == kAvailable;
    case MacSystemPermission::fullDiskAccess:
        return true;
    }
    return false;
}

std::optional<QString> action(MacSystemPermission permission, const QString& status)
{
    if (permission == MacSystemPermission::accessibility && status == kOff)
        return QStringLiteral("Turn on");
    return std::nullopt;
}

QString advice(MacSystemPermission permission, const QString& status)
{
    if (ready(permission, status) || status == kChecking)
        return {};
    switch (permission) {
    case MacSystemPermission::accessibility:
        return status == kNotRunning
            ? QStringLiteral("Your desktop runs no accessibility bus. Install your desktop's accessibility "
                             "service and sign in again.")
            : QString();
    case MacSystemPermission::screenRecording:
        return status == kThroughPortal
            ? QStringLiteral("The desktop portal asks you about every capture and cannot capture one app window. "
                             "Sign in to an X11 session to let agents capture windows.")
            : QStringLiteral("No X11 display is available to Lanternhall. Start it from an X11 desktop session.");
    case MacSystemPermission::automation:
        return status == kUnknown ? QStringLiteral("The app control helper could not check this. Choose Refresh "
                                                   "status to ask it again.")
                                  : QStringLiteral("Input needs an X11 display that accepts input from "
                                                   "programs. Start Lanternhall from an X11 desktop session.");
    case MacSystemPermission::fullDiskAccess:
        return {};
    }
    return {};
}

bool openSettings(MacSystemPermission permission, const Desktop& desktop)
{
    switch (permission) {
    case MacSystemPermission::accessibility:
        return turnOnAccessibility(desktop.session);
    case MacSystemPermission::screenRecording:
    case MacSystemPermission::automation:
    case MacSystemPermission::fullDiskAccess:
        break;
    }
    return false;
}

void openSettings(MacSystemPermission permission)
{
    openSettings(permission, Desktop::thisComputer());
}

QCoro::Task<std::optional<bool>> helperInput(QString helper)
{
    std::shared_ptr<ProcessTransport> transport;
    try {
        transport = ProcessTransport::start(helper, {QStringLiteral("permissions"), QStringLiteral("status"),
                                                     QStringLiteral("--json")},
                                            QDir::tempPath(), Executables::environment(helper, {}),
                                            QStringLiteral("The app control helper"));
    } catch (const RunFailure& failure) {
        qCWarning(lcPermission) << "The app control helper did not start:" << failure.what();
        co_return std::nullopt;
    }
    transport->closeInput();
    // Stops the child after the limit, and on every way out below.
    const ChildWatch watch(transport, kHelperLimit);

    std::optional<bool> input;
    try {
        while (const auto event = co_await transport->next()) {
            switch (event->kind) {
            case LineTransport::Event::Kind::line: {
                if (input)
                    break;
                const QJsonObject answer = QJsonDocument::fromJson(event->text.toUtf8()).object();
                if (!answer.value(QLatin1StringView("success")).toBool())
                    break;
                const QJsonArray parts = answer.value(QLatin1StringView("data"))
                                             .toObject()
                                             .value(QLatin1StringView("permissions"))
                                             .toArray();
                for (const QJsonValue& part : parts) {
                    const QJsonObject entry = part.toObject();
                    const QJsonValue granted = entry.value(QLatin1StringView("granted"));
                    if (entry.value(QLatin1StringView("name")) == QLatin1StringView("input") && granted.isBool())
                        input = granted.toBool();
                }
                break;
            }
            case LineTransport::Event::Kind::diagnostic:
                break;
            case LineTransport::Event::Kind::exit:
                if (event->status != 0)
                    qCWarning(lcPermission) << "The app control helper's status check ended with" << event->status;
                co_return event->status == 0 ? input : std::nullopt;
            }
        }
    } catch (const RunFailure& failure) {
        qCWarning(lcPermission) << "The app control helper's status check failed:" << failure.what();
    }
    co_return std::nullopt;
}

std::optional<QString> appControlProblem(const std::optional<QString>& helper, const Desktop& desktop)
{
    if (!helper && desktop.program.kind == platform::InstallLayout::Kind::build)
        return platform::installFirst(QStringLiteral("The app control helper was not found beside Lanternhall, so agents "
                                                     "cannot observe or operate apps. It comes with the installed Lanternhall"),
                                      desktop.program, platform::InstallOwner::user);
    if (!helper)
        return QStringLiteral("The app control helper was not found beside Lanternhall. Reinstall Lanternhall to "
                              "add it; until then agents cannot observe or operate apps.");
    if (waylandSession(desktop.environment))
        return QStringLiteral("This session runs on Wayland, where one app cannot read or operate another app's "
                              "windows. Sign in to an X11 session to use app control.");
    if (desktop.environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return QStringLiteral("Lanternhall was not started on an X11 display. Start it from an X11 desktop session "
                              "to use app control.");
    if (!x11DisplayReachable(desktop.environment))
        return QStringLiteral("The X11 display that Lanternhall was started on does not answer. Start Lanternhall "
                              "again from your desktop session.");
    switch (accessibilityState(desktop.session)) {
    case AccessibilityState::on:
        return std::nullopt;
    case AccessibilityState::off:
        return QStringLiteral("The desktop's accessibility bus is off, so the helper cannot read app windows. Turn "
                              "it on below.");
    case AccessibilityState::notRunning:
        break;
    }
    return QStringLiteral("Your desktop runs no accessibility bus, so the helper cannot read app windows. Install "
                          "your desktop's accessibility service and sign in again.");
}

} // namespace lnh::macSystemPermission
