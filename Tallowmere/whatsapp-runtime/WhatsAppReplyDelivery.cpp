#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "platform/BootTimer.h"
#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace lnh {

namespace {

using namespace std::chrono_literals;

const QString kUnconfirmed =
    QStringLiteral("WhatsApp did not confirm this reply. It will not be sent again automatically.");
const QString kLogoutUnconfirmed = QStringLiteral("WhatsApp did not confirm unlinking. Reconnect and try again.");
const QString kStoreNotRemoved =
    QStringLiteral("The WhatsApp link could not be removed from this computer. Check the folder's permissions and "
                   "try unlinking again.");
const QString kFolderNotMoved = QStringLiteral(
    "The WhatsApp setup folder could not be set aside on this computer. Check that its disk has free space and try "
    "unlinking again.");
const QString kNotPrivate = QStringLiteral("The WhatsApp session folder must be private local storage.");
// What the client says without a sentence is only expected where it is caught; anywhere else it is
// a failed step like any other.
const QString kStepFailed = QStringLiteral(
    "The local WhatsApp client could not complete this step. Check the connection or reconnect. Replies with "
    "uncertain delivery are never retried automatically.");

constexpr int kPartsPerFlush = 3;
constexpr int kSendSeconds = 75;
constexpr int kLogoutSeconds = 45;
constexpr qsizetype kReceiptBytes = 300;
// How long stopped clients get to let go of the setup before it is used again.
constexpr std::chrono::milliseconds kReconnectPause = 400ms;
constexpr std::chrono::milliseconds kUnlinkPause = 500ms;

enum class Entry { missing, folder, link, other };

Entry entry(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Entry::missing;
    if (S_ISLNK(info.st_mode))
        return Entry::link;
    return S_ISDIR(info.st_mode) ? Entry::folder : Entry::other;
}

} // namespace

QCoro::Task<WhatsAppRelayStatus> WhatsAppLocalTransport::flush(WhatsAppRelayConnection connection)
{
    WhatsAppLocalQueue& opened = queue(connection.draft);
    const QString relayID = opened.state().draft.relayID;
    // The journal stays alive for this flush even when an unlink forgets it meanwhile.
    const std::shared_ptr<WhatsAppLocalQueue> journal = queues_.value(relayID);
    if (flushing_.contains(relayID))
        co_return co_await status(connection, std::nullopt);

    flushing_.insert(relayID);
    const qint64 started = generation(relayID);
    const std::weak_ptr<int> alive = alive_;
    std::optional<WhatsAppRelayStatus> result;
    std::exception_ptr failure;
    try {
        for (int sent = 0; sent < kPartsPerFlush; ++sent) {
            throwIfGone(alive);
            if (generation(relayID) != started)
                break;
            const auto session = sessions_.value(relayID);
            if (!session || !session->running() || !session->connected())
                break;
            // Until the link is verified, only the answer to the verification code may go out.
            std::optional<QString> onlyInbox;
            if (!connection.verifiedAt) {
                if (!connection.verificationInboxID)
                    break;
                onlyInbox = connection.verificationInboxID;
            }
            // Claimed means written as being sent: a part is never sent twice, whatever happens next.
            const std::optional<WhatsAppLocalQueue::Delivery> part = journal->claimDelivery(onlyInbox);
            if (!part)
                break;

            const QStringList arguments{QStringLiteral("send"),        QStringLiteral("text"),
                                        QStringLiteral("--to"),        journal->state().draft.ownerE164,
                                        QStringLiteral("--message"),   part->text,
                                        QStringLiteral("--no-preview"), QStringLiteral("--post-send-wait"),
                                        QStringLiteral("0s")};
            QJsonObject answer;
            std::exception_ptr sendFailure;
            try {
                answer = co_await run(arguments, journal->state().draft, false, kSendSeconds);
            } catch (const WhatsAppWacliError&) {
                sendFailure = std::make_exception_ptr(WhatsAppSetupError::unavailable(kStepFailed));
            } catch (...) {
                sendFailure = std::current_exception();
            }
            if (sendFailure) {
                journal->settle(part->id, std::nullopt);
                std::rethrow_exception(sendFailure);
            }
            const QJsonValue confirmed = answer.value(QStringLiteral("sent"));
            const QJsonValue receipt = answer.value(QStringLiteral("id"));
            const qsizetype receiptBytes = receipt.toString().toUtf8().size();
            if (!confirmed.isBool() || !confirmed.toBool() || !receipt.isString() || receiptBytes < 1
                || receiptBytes > kReceiptBytes) {
                journal->settle(part->id, std::nullopt);
                throw WhatsAppSetupError::unavailable(kUnconfirmed);
            }
            journal->settle(part->id, receipt.toString());
        }
        throwIfGone(alive);
        // A setup suspended meanwhile is not asked about its link again.
        if (generation(relayID) != started)
            result = journal->status(false, false, std::nullopt, std::nullopt);
        else
            result = co_await status(connection, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    throwIfGone(alive);
    flushing_.remove(relayID);
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

QCoro::Task<WhatsAppRelayStatus> WhatsAppLocalTransport::reconnect(WhatsAppRelayConnection connection)
{
    // Without the bundled client nothing is stopped that could not be started again.
    requireRuntime();
    const QString relayID = connection.draft.relayID;
    suspend(relayID);
    const qint64 started = generation(relayID);
    const std::weak_ptr<int> alive = alive_;
    co_await platform::bootSleep(kReconnectPause);
    throwIfGone(alive);
    if (generation(relayID) != started)
        throw Cancelled();
    // With the old session gone, the status read starts a new one while the device is linked.
    co_return co_await status(connection, std::nullopt);
}

QCoro::Task<void> WhatsAppLocalTransport::unlink(WhatsAppRelayConnection connection)
{
    if (!connection.draft.isLocal())
        co_return;
    // The setup key names folders that are removed and moved: only a valid one is used.
    const WhatsAppSetupDraft draft = connection.draft.validated();
    requireRuntime();
    const QString relayID = draft.relayID;
    suspend(relayID);
    const qint64 started = generation(relayID);
    const auto current = [this, alive = std::weak_ptr<int>(alive_), relayID, started] {
        throwIfGone(alive);
        if (generation(relayID) != started)
            throw Cancelled();
    };
    co_await platform::bootSleep(kUnlinkPause);
    current();

    const QString folder = setupFolder(relayID);
    const Entry setup = entry(folder);
    if (setup == Entry::link || setup == Entry::other)
        throw WhatsAppSetupError::unavailable(kNotPrivate);
    // Without its folder the setup has no device store: nothing on this computer is linked, and
    // there is nothing to set aside.
    if (setup == Entry::folder) {
        const LinkState link = co_await auth(draft);
        current();
        if (link.linked) {
            QJsonObject answer;
            try {
                const QStringList arguments{QStringLiteral("auth"), QStringLiteral("logout")};
                answer = co_await run(arguments, draft, false, kLogoutSeconds);
            } catch (const WhatsAppWacliError&) {
                throw WhatsAppSetupError::unavailable(kStepFailed);
            }
            const QJsonValue loggedOut = answer.value(QStringLiteral("logged_out"));
            if (!loggedOut.isBool() || !loggedOut.toBool())
                throw WhatsAppSetupError::unavailable(kLogoutUnconfirmed);
            current();
        }

        // The client's store of the device goes; a link in its place is removed itself, never
        // followed.
        const QString store = folder + QStringLiteral("/linked-device");
        const Entry stored = entry(store);
        const bool removed = stored == Entry::missing ? true
                             : stored == Entry::folder
                                 ? QDir(store).removeRecursively() && entry(store) == Entry::missing
                                 : QFile::remove(store);
        if (!removed)
            throw WhatsAppSetupError::unavailable(kStoreNotRemoved);

        // The rest, the journal with its unsent and uncertain replies included, is kept aside under
        // a name no setup uses, so a later setup of the same office starts afresh.
        const QString aside = QStringLiteral("unlinked-") + relayID + u'-'
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (!QDir(paths_.storage).rename(relayID, aside))
            throw WhatsAppSetupError::unavailable(kFolderNotMoved);
    }
    queues_.remove(relayID);
}

QCoro::Task<void> WhatsAppLocalTransport::dismiss(WhatsAppRelayConnection connection, WhatsAppBlockedMessage blocked)
{
    queue(connection.draft).dismiss(blocked);
    co_return;
}

} // namespace lnh
