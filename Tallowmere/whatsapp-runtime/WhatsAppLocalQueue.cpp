#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include "platform/PrivateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcQueue, "lanternhall.whatsapp")

WhatsAppSetupError unavailable(const char* text)
{
    return WhatsAppSetupError::unavailable(QString::fromUtf8(text));
}

// The owner reads a sentence; the system's own words go to the log only.
WhatsAppSetupError unreadable(const QString& detail)
{
    qCWarning(lcQueue) << "The message journal could not be read:" << detail;
    return unavailable("The local WhatsApp queue could not be read.");
}

WhatsAppSetupError unsaved(int error)
{
    qCWarning(lcQueue) << "The message journal could not be saved:" << qt_error_string(error);
    return unavailable("The local WhatsApp queue could not be saved.");
}

double millisecondsSince1970(Date date)
{
    return date.unixSeconds() * 1000;
}

QString newLeaseToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Whether something is at `path`, a link counted as something.
std::expected<std::optional<struct stat>, int> describe(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return status;
    if (errno == ENOENT)
        return std::nullopt;
    return std::unexpected(errno);
}

// The whole file, read without following a link that appeared after it was looked at.
std::expected<QByteArray, int> readRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno);
    QFile file;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno ? errno : EINVAL;
        ::close(fd);
        return std::unexpected(error);
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::unexpected(EIO);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(EIO);
    return bytes;
}

// The text's cut points, in UTF-16 units, after every `scalars` Unicode scalars. A cut may fall
// inside a character made of several scalars (an emoji sequence), never inside a surrogate pair.
QList<qsizetype> scalarCuts(const QString& text, qsizetype scalars)
{
    QList<qsizetype> cuts;
    qsizetype counted = 0;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        if (++counted == scalars) {
            cuts.append(i);
            counted = 0;
        }
    }
    if (counted > 0 || cuts.isEmpty())
        cuts.append(text.size());
    return cuts;
}

} // namespace

WhatsAppLocalQueue::WhatsAppLocalQueue(QString file, const WhatsAppSetupDraft& draft) : file_(std::move(file))
{
    const auto present = describe(file_);
    if (!present)
        throw unreadable(qt_error_string(present.error()));
    if (*present) {
        if (!S_ISREG((*present)->st_mode))
            throw unavailable("The local WhatsApp queue is not a regular private file.");
        const auto bytes = readRegularFile(file_);
        if (!bytes) {
            if (bytes.error() == ELOOP)
                throw unavailable("The local WhatsApp queue is not a regular private file.");
            throw unreadable(qt_error_string(bytes.error()));
        }
        auto decoded = decodeJson<Snapshot>(*bytes);
        if (!decoded)
            throw unreadable(decoded.error().message());
        if (decoded->version != 1 || decoded->draft != draft)
            throw unavailable("This WhatsApp queue belongs to a different setup. Unlink it before changing the account.");
        state_ = std::move(*decoded);
    } else {
        state_.version = 1;
        state_.draft = draft;
        state_.created = Date::now();
    }
    // A send that was under way when the program stopped may or may not have left: it is never
    // repeated, and it holds back the later parts of its reply.
    change([](Snapshot& snapshot) {
        for (Delivery& delivery : snapshot.deliveries) {
            if (delivery.state == DeliveryState::sending)
                delivery.state = DeliveryState::unknown;
        }
    });
}

void WhatsAppLocalQueue::change(FunctionRef<void(Snapshot&)> mutation)
{
    Snapshot next = state_;
    mutation(next);
    if (next == state_) {
        const auto present = describe(file_);
        if (present && *present)
            return;
    }
    write(next);
    state_ = std::move(next);
}

void WhatsAppLocalQueue::write(const Snapshot& next)
{
    const QString folder = QFileInfo(file_).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (const auto made = platform::makePrivateFolder(folder); !made)
            throw unsaved(made.error());
    }
    const QByteArray bytes = encodeJson(next);
    if (bytes.size() > storageLimit)
        throw unavailable("The local WhatsApp queue reached its storage limit. Finish or remove pending work before "
                          "continuing.");
    const auto staged = platform::writeTemporaryFile(file_ + QStringLiteral(".lnh-tmp-"), QString(), bytes, 0600);
    if (!staged)
        throw unsaved(staged.error());
    if (const auto replaced = platform::replaceWith(*staged, file_); !replaced)
        throw unsaved(replaced.error());
    // The file is 0600 from its first moment; this also narrows a journal that was put in place
    // with wider permissions by hand.
    if (::chmod(QFile::encodeName(file_).constData(), 0600) != 0)
        throw unsaved(errno);
}

void WhatsAppLocalQueue::ingest(const WhatsAppInboundMessage& message, Date now)
{
    if (message.accountId != state_.draft.accountID || message.peer != state_.draft.ownerE164)
        throw unavailable("A WhatsApp message did not match the approved sender.");
    for (const Row& row : state_.rows) {
        if (row.message.id == message.id)
            return;
    }
    change([&](Snapshot& snapshot) {
        const Date cutoff = now.addingSeconds(-retentionSeconds);
        QSet<QString> unsent;
        for (const Delivery& delivery : std::as_const(snapshot.deliveries)) {
            if (delivery.state != DeliveryState::sent)
                unsent.insert(delivery.inboxID);
        }
        QSet<QString> expired;
        for (const Row& row : std::as_const(snapshot.rows)) {
            if (row.completed && *row.completed < cutoff && !unsent.contains(row.message.id))
                expired.insert(row.message.id);
        }
        if (!expired.isEmpty()) {
            snapshot.rows.removeIf([&](const Row& row) { return expired.contains(row.message.id); });
            snapshot.deliveries.removeIf([&](const Delivery& delivery) { return expired.contains(delivery.inboxID); });
        }
        const auto open = std::count_if(snapshot.rows.cbegin(), snapshot.rows.cend(), [](const Row& row) { return row.isOpen(); });
        if (open >= openRowLimit)
            throw unavailable("The WhatsApp inbox is full. Complete pending assignments before receiving more.");
        snapshot.rows.append(Row{message, Phase::queued, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    });
}

QList<WhatsAppInboundMessage> WhatsAppLocalQueue::pull(const std::optional<QString>& verificationText, Date now,
                                                       const std::optional<Date>& receivedAfter)
{
    const double nowMs = millisecondsSince1970(now);
    QList<WhatsAppInboundMessage> leased;
    change([&](Snapshot& snapshot) {
        leased.clear();
        for (Row& row : snapshot.rows) {
            if (leased.size() >= pullLimit)
                break;
            const bool eligible = row.phase == Phase::queued || (row.phase == Phase::leased && row.message.leaseExpiresAt <= nowMs);
            if (!eligible)
                continue;
            if (receivedAfter && row.message.receivedAt <= millisecondsSince1970(*receivedAfter)) {
                row.phase = Phase::dismissed;
                row.message.text.clear();
                row.completed = now;
                continue;
            }
            if (verificationText && row.message.text.trimmed() != *verificationText)
                continue;
            row.phase = Phase::leased;
            row.message.leaseToken = newLeaseToken();
            row.message.leaseExpiresAt = nowMs + leaseSeconds * 1000;
            leased.append(row.message);
        }
    });
    return leased;
}

void WhatsAppLocalQueue::acknowledge(const WhatsAppHandoff& handoff, Date now)
{
    change([&](Snapshot& snapshot) {
        const auto row = std::find_if(snapshot.rows.begin(), snapshot.rows.end(),
                                      [&](const Row& candidate) { return candidate.message.id == handoff.inboxID; });
        if (row == snapshot.rows.end())
            throw unavailable("The WhatsApp message is no longer available.");
        if (row->jobID) {
            if (*row->jobID == handoff.jobID)
                return;
            throw unavailable("The message is already assigned to another job.");
        }
        if (row->phase != Phase::leased || row->message.leaseToken != handoff.leaseToken
            || millisecondsSince1970(now) > row->message.leaseExpiresAt)
            throw unavailable("The WhatsApp reservation expired. It will be checked again without duplicating work.");
        for (const Row& other : std::as_const(snapshot.rows)) {
            if (other.jobID == handoff.jobID)
                throw unavailable("That job already owns a different message.");
        }
        row->jobID = handoff.jobID;
        row->phase = Phase::accepted;
    });
}

void WhatsAppLocalQueue::complete(const WhatsAppHandoff& handoff)
{
    if (!handoff.result || !handoff.resultID || handoff.result->text.isEmpty() || handoff.result->text.size() > resultLimit)
        throw unavailable("No bounded final office result is available.");
    const WhatsAppExternalResult& result = *handoff.result;
    const QString& resultID = *handoff.resultID;
    change([&](Snapshot& snapshot) {
        const auto row = std::find_if(snapshot.rows.begin(), snapshot.rows.end(),
                                      [&](const Row& candidate) { return candidate.message.id == handoff.inboxID; });
        if (row == snapshot.rows.end() || row->jobID != handoff.jobID)
            throw unavailable("The WhatsApp job has not been accepted.");
        if (row->result) {
            if (*row->result == result && row->resultID == resultID)
                return;
            throw unavailable("A different reply is already stored for this assignment.");
        }
        const QList<qsizetype> cuts = scalarCuts(result.text, partScalars);
        const auto unsent = std::count_if(snapshot.deliveries.cbegin(), snapshot.deliveries.cend(),
                                          [](const Delivery& delivery) { return delivery.state != DeliveryState::sent; });
        if (unsent + cuts.size() > unsentDeliveryLimit)
            throw unavailable("The WhatsApp reply queue is full.");
        const QString inboxID = row->message.id;
        qsizetype from = 0;
        for (int part = 0; part < cuts.size(); ++part) {
            snapshot.deliveries.append(Delivery{deliveryID(inboxID, resultID, part), inboxID, part,
                                                result.text.mid(from, cuts[part] - from), DeliveryState::ready,
                                                std::nullopt});
            from = cuts[part];
        }
        row->phase = Phase::completed;
        row->completed = Date::now();
        row->result = result;
        row->resultID = resultID;
    });
}

std::optional<WhatsAppLocalQueue::Delivery> WhatsAppLocalQueue::claimDelivery(const std::optional<QString>& onlyInboxID)
{
    // The smallest part of each reply that has not gone out: later parts wait for it, so that a
    // reply arrives in order and an uncertain part holds back the rest.
    QHash<QString, int> firstUnsent;
    for (const Delivery& delivery : state_.deliveries) {
        if (delivery.state == DeliveryState::sent)
            continue;
        const auto found = firstUnsent.find(delivery.inboxID);
        if (found == firstUnsent.end())
            firstUnsent.insert(delivery.inboxID, delivery.part);
        else if (delivery.part < *found)
            *found = delivery.part;
    }
    for (qsizetype i = 0; i < state_.deliveries.size(); ++i) {
        const Delivery& candidate = state_.deliveries.at(i);
        if (candidate.state != DeliveryState::ready || (onlyInboxID && candidate.inboxID != *onlyInboxID))
            continue;
        if (firstUnsent.value(candidate.inboxID, candidate.part) < candidate.part)
            continue;
        change([&](Snapshot& snapshot) { snapshot.deliveries[i].state = DeliveryState::sending; });
        return state_.deliveries.at(i);
    }
    return std::nullopt;
}

void WhatsAppLocalQueue::settle(const QString& deliveryID, const std::optional<QString>& receipt)
{
    change([&](Snapshot& snapshot) {
        const auto delivery = std::find_if(snapshot.deliveries.begin(), snapshot.deliveries.end(), [&](const Delivery& candidate) {
            return candidate.id == deliveryID && candidate.state != DeliveryState::ready;
        });
        if (delivery == snapshot.deliveries.end())
            throw unavailable("This reply was not admitted for delivery.");
        if (delivery->state == DeliveryState::sent) {
            if (delivery->messageID == receipt)
                return;
            throw unavailable("A different delivery receipt was already recorded.");
        }
        delivery->messageID = receipt;
        delivery->state = receipt && !receipt->isEmpty() ? DeliveryState::sent : DeliveryState::unknown;
    });
}

void WhatsAppLocalQueue::dismiss(const WhatsAppBlockedMessage& blocked)
{
    change([&](Snapshot& snapshot) {
        const auto row = std::find_if(snapshot.rows.begin(), snapshot.rows.end(),
                                      [&](const Row& candidate) { return candidate.message.id == blocked.inboxID; });
        if (row == snapshot.rows.end() || row->jobID || row->message.leaseToken != blocked.leaseToken
            || (row->phase != Phase::leased && row->phase != Phase::dismissed))
            throw unavailable("The message is no longer eligible to be discarded.");
        row->phase = Phase::dismissed;
        row->message.text.clear();
        row->completed = Date::now();
    });
}

WhatsAppRelayStatus WhatsAppLocalQueue::status(bool linked, bool connected, const std::optional<QString>& issue,
                                               const std::optional<QString>& resultID) const
{
    WhatsAppRelayStatus status;
    for (const Phase phase : allCases<Phase>())
        status.counts.insert(QString(rawValue(phase)), 0);
    status.counts.insert(QStringLiteral("outbox"), 0);
    for (const Row& row : state_.rows)
        ++status.counts[QString(rawValue(row.phase))];
    int outbox = 0;
    for (const Delivery& delivery : state_.deliveries) {
        if (delivery.state == DeliveryState::ready)
            ++outbox;
        else if (delivery.state == DeliveryState::unknown || delivery.state == DeliveryState::sending)
            ++status.deliveryUnknown;
    }
    status.counts[QStringLiteral("outbox")] = outbox;

    if (resultID) {
        WhatsAppDeliveryReceipt receipt;
        const auto row = std::find_if(state_.rows.cbegin(), state_.rows.cend(),
                                      [&](const Row& candidate) { return candidate.resultID == resultID; });
        if (row == state_.rows.cend()) {
            receipt.state = QStringLiteral("not_found");
        } else {
            bool uncertain = false;
            for (const Delivery& delivery : state_.deliveries) {
                if (delivery.inboxID != row->message.id)
                    continue;
                ++receipt.partCount;
                if (delivery.state == DeliveryState::sent && delivery.messageID && !delivery.messageID->isEmpty())
                    ++receipt.messageReceiptCount;
                if (delivery.state == DeliveryState::unknown || delivery.state == DeliveryState::sending)
                    uncertain = true;
            }
            if (receipt.partCount == 0)
                receipt.state = QStringLiteral("pending");
            else if (uncertain)
                receipt.state = QStringLiteral("unknown");
            else if (receipt.messageReceiptCount == receipt.partCount)
                receipt.state = QStringLiteral("sent");
            else
                receipt.state = QStringLiteral("pending");
        }
        status.delivery = receipt;
    }

    status.version = QStringLiteral("1.0.0");
    status.ready = true;
    status.linked = linked;
    status.connected = connected;
    status.accountID = state_.draft.accountID;
    status.scopeVerified = true;
    status.checkedAt = Date::now();
    status.issue = issue;
    return status;
}

QString WhatsAppLocalQueue::hash(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString WhatsAppLocalQueue::deliveryID(const QString& inboxID, const QString& resultID, int part)
{
    return hash(inboxID + u':' + resultID + u':' + QString::number(part));
}

} // namespace lnh
