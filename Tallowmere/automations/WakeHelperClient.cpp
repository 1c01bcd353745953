#include "automations/WakeHelperClient.h"

#include "platform/ExecutablePath.h"
#include "platform/WakeHelperRPC.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QtEndian>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

namespace {

// Names the digest scheme and its version; never changes while the stored form stays "v2:".
constexpr char digestLabel[] = "lanternhall-wake-digest2"; // 24 characters
static_assert(sizeof digestLabel == 25);

// The helper and its units come only with an installation, never with a build, so the text says
// where they belong.
QString missingFiles(const QString& helper, const QString& socketUnit)
{
    return QStringLiteral("Wake control is not installed with this copy of Lanternhall: %1 or %2 is missing. Install "
                          "Lanternhall again from the build it came from, under a folder that only root can write.")
        .arg(helper, socketUnit);
}
const QString notSetUpYet = QStringLiteral("Wake control is not set up for you yet. Run the commands shown here once in a "
                                            "terminal, then choose Check wake control.");
const QString notEnabledYet = QStringLiteral("Enable wake control in Morning wake settings first. This is a one-time step as root.");

QString currentUser()
{
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr ? QString::fromLocal8Bit(user->pw_name) : QString::number(::getuid());
}

} // namespace

WakeHelperInstallation WakeHelperInstallation::of(const QString& executable)
{
    WakeHelperInstallation installation;
    const QString bin = QFileInfo(executable).path();
    const QString prefix = QDir::cleanPath(bin + QStringLiteral("/.."));
    installation.helperProgram = prefix + QStringLiteral("/libexec/lanternhall/LNHWakeHelper");
    installation.unitFolder = prefix + QStringLiteral("/share/lanternhall/systemd");
    installation.socketUnit = installation.unitFolder + QStringLiteral("/lanternhall-wake-helper@.socket");
    installation.serviceUnit = installation.unitFolder + QStringLiteral("/lanternhall-wake-helper@.service");
    installation.socket = WakeHelperRPC::socketPath();
    installation.user = currentUser();
    installation.layout = platform::InstallLayout::of(executable);
    return installation;
}

WakeHelperInstallation WakeHelperInstallation::current()
{
    return of(platform::runningExecutablePath());
}

QString WakeHelperRegistrationDigest::make(const QByteArray& helperIdentity, const QByteArray& socketUnit)
{
    QByteArray length(8, '\0');
    qToBigEndian<quint64>(quint64(helperIdentity.size()), length.data());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(digestLabel, sizeof digestLabel));
    hash.addData(length);
    hash.addData(helperIdentity);
    hash.addData(socketUnit);
    return QStringLiteral("v2:") + QString::fromLatin1(hash.result().toHex());
}

std::expected<QString, WakeFailure> WakeHelperRegistrationDigest::bundled(const QString& helper, const QString& socketUnit)
{
    // The helper's identity is the digest of its program, so any other build is another helper.
    QFile program(helper);
    if (!program.open(QIODevice::ReadOnly))
        return std::unexpected(WakeFailure::command(missingFiles(helper, socketUnit)));
    QCryptographicHash identity(QCryptographicHash::Sha256);
    if (!identity.addData(&program))
        return std::unexpected(WakeFailure::command(missingFiles(helper, socketUnit)));
    QFile unit(socketUnit);
    if (!unit.open(QIODevice::ReadOnly))
        return std::unexpected(WakeFailure::command(missingFiles(helper, socketUnit)));
    const QByteArray unitBytes = unit.readAll();
    if (unitBytes.isEmpty() || unitBytes.size() > 65536)
        return std::unexpected(WakeFailure::command(
            QStringLiteral("The wake-control unit %1 is empty or larger than 64 KB, so wake control cannot be checked. "
                           "Install Lanternhall again from the build it came from to restore it.")
                .arg(socketUnit)));
    return make(identity.result(), unitBytes);
}

WakeHelperClient::WakeHelperClient(WakeHelperInstallation installation, Call call, QObject* parent)
    : QObject(parent), m_installation(std::move(installation)), m_call(std::move(call))
{
    if (!m_call) {
        m_call = [socket = m_installation.socket](std::optional<QByteArray> request) { return WakeHelperRPC::call(std::move(request), socket); };
    }
}

WakeHelperClient& WakeHelperClient::shared()
{
    static WakeHelperClient* client = new WakeHelperClient(WakeHelperInstallation::current());
    return *client;
}

WakeRegistration WakeHelperClient::readRegistration() const
{
    // Enabled while this user's socket listens: root made it and handed it to this user.
    struct stat socket {};
    const QByteArray path = QFile::encodeName(m_installation.socket);
    if (::stat(path.constData(), &socket) == 0 && S_ISSOCK(socket.st_mode) && socket.st_uid == ::getuid())
        return WakeRegistration::enabled;
    for (const QString& file : {m_installation.helperProgram, m_installation.socketUnit, m_installation.serviceUnit}) {
        if (!QFileInfo(file).isFile())
            return WakeRegistration::notFound;
    }
    return WakeRegistration::notRegistered;
}

bool WakeHelperClient::ready() const
{
    return m_registration == WakeRegistration::enabled && m_verified && !m_needsUpdate;
}

QString WakeHelperClient::title() const
{
    if (m_busy)
        return QStringLiteral("Checking wake control…");
    if (m_needsUpdate)
        return QStringLiteral("Wake control update available");
    switch (m_registration) {
    case WakeRegistration::notRegistered:
        return QStringLiteral("Enable wake control once");
    case WakeRegistration::enabled:
        return m_verified ? QStringLiteral("Wake control enabled") : QStringLiteral("Wake control needs attention");
    case WakeRegistration::requiresApproval:
        return QStringLiteral("Allow wake control in system settings");
    case WakeRegistration::notFound:
        return QStringLiteral("Wake control is unavailable");
    }
    return QStringLiteral("Check wake control");
}

std::expected<QString, WakeFailure> WakeHelperClient::bundledDigest() const
{
    // Only an install names the real place of the files it lacks; any other copy needs one first.
    if (m_installation.layout.kind != platform::InstallLayout::Kind::installed
        && (!QFileInfo(m_installation.helperProgram).isFile() || !QFileInfo(m_installation.socketUnit).isFile()))
        return std::unexpected(WakeFailure::command(missingInstallation()));
    return WakeHelperRegistrationDigest::bundled(m_installation.helperProgram, m_installation.socketUnit);
}

std::optional<QString> WakeHelperClient::storedDigest() const
{
    const auto settings = m_installation.settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                                                : std::make_unique<QSettings>(m_installation.settingsFile, QSettings::IniFormat);
    const QVariant value = settings->value(digestKey);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void WakeHelperClient::storeDigest(const std::optional<QString>& digest) const
{
    const auto settings = m_installation.settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                                                : std::make_unique<QSettings>(m_installation.settingsFile, QSettings::IniFormat);
    if (digest)
        settings->setValue(digestKey, *digest);
    else
        settings->remove(digestKey);
    settings->sync();
}

bool WakeHelperClient::unitsInstalled() const
{
    return QFileInfo(m_installation.socketUnit).isFile() && QFileInfo(m_installation.serviceUnit).isFile();
}

QString WakeHelperClient::enableCommands() const
{
    if (unitsInstalled())
        return QStringLiteral("sudo cp ") + platform::shellQuoted(m_installation.unitFolder)
            + QStringLiteral("/lanternhall-wake-helper@.* /etc/systemd/system/\nsudo systemctl daemon-reload\n"
                             "sudo systemctl enable --now ")
            + platform::shellQuoted(QStringLiteral("lanternhall-wake-helper@") + m_installation.user + QStringLiteral(".socket"));
    if (m_installation.layout.kind == platform::InstallLayout::Kind::build)
        return platform::installCommand(m_installation.layout.folder, platform::InstallOwner::root);
    return {};
}

std::optional<QString> WakeHelperClient::installationNote() const
{
    if (unitsInstalled())
        return std::nullopt;
    if (m_installation.layout.kind == platform::InstallLayout::Kind::build)
        return QStringLiteral("Wake control needs the installed Lanternhall, and this copy runs from its build folder. "
                              "Run this command once to install it under a folder that only root can write, then start ")
            + platform::advisedProgram(platform::InstallOwner::root) + QStringLiteral(" and enable wake control there.");
    return missingInstallation();
}

QString WakeHelperClient::missingInstallation() const
{
    switch (m_installation.layout.kind) {
    case platform::InstallLayout::Kind::build:
        return QStringLiteral("Wake control needs the installed Lanternhall, and this copy runs from its build folder. "
                              "Run the command shown here, then start ")
            + platform::advisedProgram(platform::InstallOwner::root) + QStringLiteral(".");
    case platform::InstallLayout::Kind::installed:
        return missingFiles(m_installation.helperProgram, m_installation.socketUnit);
    case platform::InstallLayout::Kind::unknown:
        break;
    }
    return QStringLiteral("Wake control needs the installed Lanternhall, and this copy was not installed. Install "
                          "Lanternhall from the build it came from, under a folder that only root can write, then start "
                          "the installed copy.");
}

QString WakeHelperClient::removeCommands() const
{
    return QStringLiteral("Run once in a terminal:\nsudo systemctl disable --now ")
        + platform::shellQuoted(QStringLiteral("lanternhall-wake-helper@") + m_installation.user + QStringLiteral(".socket"))
        + QStringLiteral("\nsudo rm /etc/systemd/system/lanternhall-wake-helper@.socket /etc/systemd/system/lanternhall-wake-helper@.service");
}

QCoro::Task<> WakeHelperClient::check()
{
    setRegistration(readRegistration());
    setVerified(false);
    setNeedsUpdate(false);
    if (m_registration != WakeRegistration::enabled)
        co_return;
    const auto digest = bundledDigest();
    if (!digest) {
        setIssue(digest.error().errorDescription());
        co_return;
    }
    const std::optional<QString> stored = storedDigest();
    if (stored && *stored != *digest) {
        // The socket serves a helper of another build: it is not contacted.
        setNeedsUpdate(true);
        co_return;
    }
    QPointer<WakeHelperClient> self(this);
    const Call call = m_call;
    const auto reply = co_await call(std::nullopt);
    if (!self)
        co_return;
    if (!reply) {
        setIssue(reply.error().errorDescription());
        co_return;
    }
    const auto snapshot = reply->validatedSnapshot();
    if (!snapshot) {
        setIssue(snapshot.error().errorDescription());
        co_return;
    }
    if (!reply->buildVersion || *reply->buildVersion != QLatin1String(WakeHelperIdentity::buildVersion)) {
        setNeedsUpdate(true);
        co_return;
    }
    storeDigest(*digest);
    setVerified(true);
    setIssue(std::nullopt);
}

QCoro::Task<> WakeHelperClient::refresh()
{
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<WakeHelperClient> self(this);
    co_await check();
    if (self)
        setBusy(false);
}

QCoro::Task<> WakeHelperClient::enable()
{
    if (m_busy)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    QPointer<WakeHelperClient> self(this);
    const auto digest = bundledDigest();
    const WakeRegistration now = readRegistration();
    setRegistration(now);
    if (digest && now == WakeRegistration::enabled) {
        // Set up by the owner since the last look (or again after an update): the new build's
        // digest is the one to trust once the helper answers with this build.
        storeDigest(*digest);
        co_await check();
        if (self)
            setBusy(false);
        co_return;
    }
    // The commands themselves stand in the morning wake card, which shows them while the helper is
    // not ready.
    setIssue(!digest ? QStringLiteral("This computer could not enable wake control. ") + digest.error().errorDescription()
                     : notSetUpYet);
    setBusy(false);
}

QCoro::Task<> WakeHelperClient::remove()
{
    if (m_busy)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    const WakeRegistration now = readRegistration();
    setRegistration(now);
    if (now == WakeRegistration::enabled) {
        setIssue(QStringLiteral("This computer could not remove wake control. ") + removeCommands());
    } else {
        storeDigest(std::nullopt);
        setVerified(false);
        setNeedsUpdate(false);
    }
    setBusy(false);
    co_return;
}

QCoro::Task<std::expected<void, WakeFailure>> WakeHelperClient::apply(WakeChangeRequest request)
{
    QPointer<WakeHelperClient> self(this);
    co_await refresh();
    if (!self)
        co_return std::unexpected(WakeFailure(WakeFailure::Kind::cancelled));
    if (!ready()) {
        if (m_registration == WakeRegistration::requiresApproval)
            co_return std::unexpected(WakeFailure::command(
                QStringLiteral("Allow Lanternhall in system settings, then check wake control here.")));
        if (m_needsUpdate)
            co_return std::unexpected(WakeFailure(WakeFailure::Kind::incompatibleProtocol));
        co_return std::unexpected(WakeFailure::command(m_issue.value_or(notEnabledYet)));
    }
    const QByteArray bytes = request.encoded();
    if (const auto valid = WakeChangeRequest::decode(bytes); !valid)
        co_return std::unexpected(valid.error());
    const Call call = m_call;
    const auto reply = co_await call(bytes);
    if (!self)
        co_return std::unexpected(WakeFailure(WakeFailure::Kind::cancelled));
    std::optional<WakeFailure> failure;
    if (!reply)
        failure = reply.error();
    else if (const auto snapshot = reply->validatedSnapshot(); !snapshot)
        failure = snapshot.error();
    if (failure) {
        setVerified(false);
        setIssue(failure->errorDescription());
        co_return std::unexpected(*failure);
    }
    co_return {};
}

void WakeHelperClient::setRegistration(WakeRegistration value)
{
    if (m_registration == value)
        return;
    m_registration = value;
    Q_EMIT changed();
}

void WakeHelperClient::setVerified(bool value)
{
    if (m_verified == value)
        return;
    m_verified = value;
    Q_EMIT changed();
}

void WakeHelperClient::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT changed();
}

void WakeHelperClient::setNeedsUpdate(bool value)
{
    if (m_needsUpdate == value)
        return;
    m_needsUpdate = value;
    Q_EMIT changed();
}

void WakeHelperClient::setIssue(std::optional<QString> value)
{
    if (m_issue == value)
        return;
    m_issue = std::move(value);
    Q_EMIT changed();
}

} // namespace lnh
