#include "whatsapp/WhatsAppCoordinator.h"

#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcWhatsAppCoordinator, "lanternhall.whatsapp")

namespace lnh {

namespace {

const QString unreadableIssue =
    QStringLiteral("The saved WhatsApp setup could not be read. Restore it before changing this connection.");
const QString legacyIssue =
    QStringLiteral("A previous WhatsApp connection used a remote host and has been disabled. Remove that saved "
                   "setup here, then link the separate number on this computer.");
const QString identityIssue = QStringLiteral(
    "The WhatsApp client identity could not be saved. Setup is unavailable until local storage is restored.");
const QString unavailableText = QStringLiteral("The saved WhatsApp setup is unavailable.");
const QString notSavedText =
    QStringLiteral("The WhatsApp setup could not be saved on this computer. Check that its disk has free space.");

// Makes the missing folders of `path`, each 0700 whatever the umask; existing ones stay as they are.
std::expected<void, int> makeMissingFolders(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return {};
    if (info.exists() || info.isSymLink())
        return std::unexpected(ENOTDIR);
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath()) {
        if (const std::expected<void, int> made = makeMissingFolders(parent); !made)
            return made;
    }
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    if (::mkdir(name.constData(), 0700) != 0) {
        if (errno == EEXIST && QFileInfo(path).isDir())
            return {};
        return std::unexpected(errno);
    }
    if (::chmod(name.constData(), 0700) != 0)
        return std::unexpected(errno);
    return {};
}

} // namespace

WhatsAppCoordinator::WhatsAppCoordinator(QString file, std::unique_ptr<WhatsAppRelayTransport> transport,
                                         std::weak_ptr<WhatsAppOfficeJobs> jobs, QObject* parent)
    : QObject(parent), clientID_(QUuid::createUuid()), file_(std::move(file)), transport_(std::move(transport)),
      jobs_(std::move(jobs))
{
    load();
}

WhatsAppCoordinator::~WhatsAppCoordinator() = default;

void WhatsAppCoordinator::load()
{
    QFile saved(file_);
    if (saved.exists()) {
        std::optional<WhatsAppLocalState> loaded;
        if (saved.open(QIODevice::ReadOnly)) {
            if (auto decoded = decodeDocument<WhatsAppLocalState>(saved.readAll()); decoded)
                loaded = std::move(*decoded);
            else
                qCWarning(lcWhatsAppCoordinator).noquote() << "The WhatsApp state file could not be decoded:"
                                                           << decoded.error().message();
        } else {
            qCWarning(lcWhatsAppCoordinator).noquote() << "The WhatsApp state file could not be read:"
                                                       << saved.errorString();
        }
        if (!loaded || loaded->version != WhatsAppLocalState::currentVersion) {
            // Left as it is, for the owner to restore; nothing is written over it in this run.
            state_ = WhatsAppLocalState{};
            readable_ = false;
            issue_ = unreadableIssue;
            return;
        }
        state_ = std::move(*loaded);
    }

    const bool legacy = std::any_of(state_.connections.cbegin(), state_.connections.cend(),
                                    [](const WhatsAppRelayConnection& connection) { return !connection.isLocal(); });
    if (legacy) {
        try {
            mutate([](WhatsAppLocalState& state) {
                for (WhatsAppRelayConnection& connection : state.connections) {
                    if (!connection.isLocal())
                        connection.enabled = false;
                }
            });
        } catch (const WhatsAppSetupError&) {
            readable_ = false;
        }
        issue_ = legacyIssue;
    }

    if (state_.clientID) {
        clientID_ = *state_.clientID;
        return;
    }
    const QUuid identity = state_.connections.isEmpty() ? QUuid::createUuid() : state_.connections.first().draft.clientID;
    clientID_ = identity;
    try {
        mutate([&](WhatsAppLocalState& state) { state.clientID = identity; });
    } catch (const WhatsAppSetupError&) {
        readable_ = false;
        issue_ = identityIssue;
    }
}

void WhatsAppCoordinator::mutate(FunctionRef<void(WhatsAppLocalState&)> change)
{
    if (!readable_)
        throw WhatsAppSetupError::unavailable(unavailableText);
    WhatsAppLocalState next = state_;
    change(next);
    write(next);
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

void WhatsAppCoordinator::write(const WhatsAppLocalState& next) const
{
    const auto fail = [](const char* what, int error) {
        qCWarning(lcWhatsAppCoordinator) << "The WhatsApp state file could not be written:" << what
                                         << std::strerror(error);
        return WhatsAppSetupError::unavailable(notSavedText);
    };
    const QFileInfo target(file_);
    if (const std::expected<void, int> made = makeMissingFolders(target.absolutePath()); !made)
        throw fail("folder", made.error());
    const std::expected<QString, int> written =
        platform::writeTemporaryFile(QDir(target.absolutePath()).filePath(QStringLiteral(".state-")),
                                     QStringLiteral(".json"), encodeDocument(next), mode_t(0600));
    if (!written)
        throw fail("temporary file", written.error());
    if (const std::expected<void, int> replaced = platform::replaceWith(*written, target.absoluteFilePath()); !replaced)
        throw fail("replace", replaced.error());
    // The new file had its mode from its first byte; this keeps it exact whatever else happened.
    if (::chmod(QFile::encodeName(target.absoluteFilePath()).constData(), 0600) != 0)
        throw fail("mode", errno);
}

void WhatsAppCoordinator::changeHandoff(const QString& key, FunctionRef<void(WhatsAppHandoff&)> change)
{
    mutate([&](WhatsAppLocalState& state) {
        for (WhatsAppHandoff& handoff : state.handoffs) {
            if (handoff.id() == key) {
                change(handoff);
                return;
            }
        }
    });
}

void WhatsAppCoordinator::setReview(std::optional<WhatsAppSetupReview> review)
{
    if (review_ == review)
        return;
    review_ = std::move(review);
    Q_EMIT reviewChanged();
}

void WhatsAppCoordinator::setQR(std::optional<WhatsAppLoginQR> qr)
{
    if (qr_ == qr)
        return;
    qr_ = std::move(qr);
    Q_EMIT qrChanged();
}

void WhatsAppCoordinator::setStatus(const QString& relayID, WhatsAppRelayStatus status)
{
    const auto known = statuses_.constFind(relayID);
    if (known != statuses_.cend() && *known == status)
        return;
    statuses_.insert(relayID, std::move(status));
    Q_EMIT statusesChanged();
}

void WhatsAppCoordinator::markDisconnected(const QString& relayID)
{
    const auto known = statuses_.constFind(relayID);
    if (known == statuses_.cend())
        return;
    WhatsAppRelayStatus status = *known;
    status.connected = false;
    setStatus(relayID, std::move(status));
}

void WhatsAppCoordinator::markAllDisconnected()
{
    bool changed = false;
    for (WhatsAppRelayStatus& status : statuses_) {
        changed = changed || status.connected;
        status.connected = false;
    }
    if (changed)
        Q_EMIT statusesChanged();
}

void WhatsAppCoordinator::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void WhatsAppCoordinator::setIssue(std::optional<QString> issue)
{
    if (issue_ == issue)
        return;
    issue_ = std::move(issue);
    Q_EMIT issueChanged();
}

void WhatsAppCoordinator::suspend()
{
    transport().suspend(std::nullopt);
    setQR(std::nullopt);
    markAllDisconnected();
}

void WhatsAppCoordinator::setDeliveryEnabled(const QString& relayID, bool enabled)
{
    const auto setEnabled = [&](WhatsAppLocalState& state) {
        for (WhatsAppRelayConnection& connection : state.connections) {
            if (connection.id() == relayID) {
                connection.enabled = enabled;
                return;
            }
        }
    };

    if (enabled) {
        const auto saved = std::find_if(state_.connections.cbegin(), state_.connections.cend(),
                                        [&](const WhatsAppRelayConnection& connection) { return connection.id() == relayID; });
        if (saved != state_.connections.cend() && !saved->isLocal()) {
            setIssue(QStringLiteral("Remove the old remote setup and link WhatsApp on this computer before enabling it."));
            return;
        }
        if (state_.blockedMessages && state_.blockedMessages->contains(relayID)) {
            setIssue(QStringLiteral("Discard the blocked oversized message before resuming delivery."));
            return;
        }
        try {
            mutate(setEnabled);
        } catch (const WhatsAppSetupError& error) {
            setIssue(error.errorDescription());
        }
        return;
    }

    try {
        mutate(setEnabled);
    } catch (const WhatsAppSetupError& error) {
        setIssue(error.errorDescription());
        return;
    }
    transport().suspend(relayID);
    markDisconnected(relayID);
    setQR(std::nullopt);
}

std::optional<WhatsAppRelayConnection> WhatsAppCoordinator::connection(const QUuid& officeID) const
{
    for (const WhatsAppRelayConnection& connection : state_.connections) {
        if (connection.draft.officeID == officeID)
            return connection;
    }
    return std::nullopt;
}

} // namespace lnh
