#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace lnh {

namespace {

const QString kIncompleteBatch = QStringLiteral("The local WhatsApp message journal returned an incomplete batch.");
const QString kStoreChanged = QStringLiteral(
    "The linked-device store changed. Unlink and reconnect in this window before receiving new requests.");
const QString kHistoryIdentity =
    QStringLiteral("The local WhatsApp history identity changed. Unlink this setup before reconnecting.");
const QString kRebuildFailed =
    QStringLiteral("WhatsApp could not rebuild its inbox from local history. Reconnect and try again.");
const QString kRebuildLimit = QStringLiteral(
    "The WhatsApp inbox rebuild exceeded its local batch limit. Finish pending work, then reconnect.");
// What the client says without a sentence is only expected where it is caught; anywhere else it is
// a failed step like any other.
const QString kStepFailed = QStringLiteral(
    "The local WhatsApp client could not complete this step. Check the connection or reconnect. Replies with "
    "uncertain delivery are never retried automatically.");

const QString kLinkedIdentitySuffix = QStringLiteral("@lid");
constexpr int kBatchLimit = 100;
constexpr qsizetype kPositionBytes = 8'192;
constexpr qsizetype kMessageIDBytes = 256;
constexpr qsizetype kTextBytes = 128'000;
constexpr double kHistorySeconds = 86'400;
constexpr double kToleranceSeconds = 1;
constexpr double kFutureSeconds = 300;
constexpr int kPageLimit = 100;
constexpr int kReadSeconds = 20;
// Later than any message can be sent: no message is admitted before the link was first seen
// connected.
constexpr Date kNeverAdmitted{63'113'904'000.0};

qsizetype utf8Bytes(const QString& text)
{
    return text.toUtf8().size();
}

bool textWithin(const QJsonValue& value, qsizetype lower, qsizetype upper)
{
    if (!value.isString())
        return false;
    const qsizetype bytes = utf8Bytes(value.toString());
    return bytes >= lower && bytes <= upper;
}

QString ownerChat(const WhatsAppSetupDraft& draft)
{
    return draft.ownerE164.mid(1) + WhatsAppInboundMessage::userAddressSuffix;
}

// Whether a chat may be the owner's. A linked-identity chat hides its number: until the link is
// verified any of them may carry the code; afterwards only the one the code came from counts.
bool ownersChat(const QString& chat, const WhatsAppRelayConnection& connection)
{
    if (chat == ownerChat(connection.draft))
        return true;
    if (!chat.endsWith(kLinkedIdentitySuffix))
        return false;
    if (!connection.verifiedAt)
        return true;
    return connection.verifiedPeer && chat == *connection.verifiedPeer;
}

// An internet date-time: seconds required, an optional fraction, and a zone.
std::optional<Date> sendTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}[Tt]([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d(\\.\\d+)?([Zz]|[+-]([01]\\d|2[0-3]):[0-5]\\d)$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // Qt's own reader alone also takes texts without a zone (as local time) or without seconds.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return Date::fromDateTime(parsed);
}

QString internetTime(Date date)
{
    return date.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Once the setup is verified, a message written before that moment is never new work, however
// late the client hands it over.
Date admissionStart(const WhatsAppLocalQueue& journal, const WhatsAppRelayConnection& connection)
{
    const Date since = journal.state().admissionSince.value_or(kNeverAdmitted);
    return connection.verifiedAt ? std::max(since, *connection.verifiedAt) : since;
}

bool journaled(const WhatsAppLocalQueue& journal, const QString& messageID)
{
    const auto& rows = journal.state().rows;
    return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.message.messageId == messageID; });
}

} // namespace

std::optional<WhatsAppInboundMessage> WhatsAppLocalTransport::admit(const QJsonObject& record,
                                                                    const WhatsAppRelayConnection& connection,
                                                                    Date since, Date now)
{
    const QJsonValue fromMe = record.value(QStringLiteral("FromMe"));
    if (!fromMe.isBool() || fromMe.toBool())
        return std::nullopt;
    for (const char* withdrawn : {"Revoked", "DeletedForMe"}) {
        const QJsonValue value = record.value(QLatin1StringView(withdrawn));
        if (value.isBool() && value.toBool())
            return std::nullopt;
    }
    const QJsonValue deletedAt = record.value(QStringLiteral("deleted_at"));
    if (!deletedAt.isUndefined() && !deletedAt.isNull())
        return std::nullopt;

    const QJsonValue chatValue = record.value(QStringLiteral("ChatJID"));
    const QString chat = chatValue.toString();
    if (!chatValue.isString()
        || !(chat.endsWith(WhatsAppInboundMessage::userAddressSuffix) || chat.endsWith(kLinkedIdentitySuffix)))
        return std::nullopt;
    const QJsonValue messageID = record.value(QStringLiteral("MsgID"));
    if (!textWithin(messageID, 1, kMessageIDBytes))
        return std::nullopt;

    const QJsonValue timestamp = record.value(QStringLiteral("Timestamp"));
    const std::optional<Date> sent = timestamp.isString() ? sendTime(timestamp.toString()) : std::nullopt;
    if (!sent)
        return std::nullopt;
    const Date earliest = std::max(now.addingSeconds(-kHistorySeconds), since).addingSeconds(-kToleranceSeconds);
    if (*sent < earliest || *sent > now.addingSeconds(kFutureSeconds))
        return std::nullopt;

    const QJsonValue media = record.value(QStringLiteral("MediaType"));
    if (media.isString() && !media.toString().isEmpty())
        return std::nullopt;
    const QJsonValue textValue = record.value(QStringLiteral("Text"));
    const QString text = textValue.toString();
    if (!textValue.isString() || text.trimmed().isEmpty() || utf8Bytes(text) > kTextBytes
        || text == QStringLiteral("(message)"))
        return std::nullopt;

    if (!ownersChat(chat, connection))
        return std::nullopt;

    const WhatsAppSetupDraft& draft = connection.draft;
    WhatsAppInboundMessage message;
    message.id = WhatsAppLocalQueue::hash(draft.accountID + u':' + messageID.toString());
    message.accountId = draft.accountID;
    message.peer = draft.ownerE164;
    message.messageId = messageID.toString();
    message.text = text;
    message.receivedAt = now.unixSeconds() * 1000.0;
    message.chat = chat;
    return message;
}

QCoro::Task<QList<WhatsAppInboundMessage>> WhatsAppLocalTransport::pull(WhatsAppRelayConnection connection,
                                                                        std::optional<QString> verificationText)
{
    WhatsAppLocalQueue& opened = queue(connection.draft);
    // The journal stays alive for this pull even when an unlink forgets it meanwhile.
    const std::shared_ptr<WhatsAppLocalQueue> journal = queues_.value(connection.draft.relayID);
    connection.draft = opened.state().draft;
    const QString relayID = connection.draft.relayID;

    // While another pull of the setup waits in its import, this one only leases.
    if (!importing_.contains(relayID)) {
        importing_.insert(relayID);
        const std::weak_ptr<int> alive = alive_;
        std::exception_ptr failure;
        try {
            co_await importChanges(connection, *journal);
        } catch (...) {
            failure = std::current_exception();
        }
        throwIfGone(alive);
        importing_.remove(relayID);
        if (failure)
            std::rethrow_exception(failure);
    }
    // A message that arrived before the link was verified never becomes work after it.
    co_return journal->pull(verificationText, Date::now(), connection.verifiedAt);
}

QCoro::Task<void> WhatsAppLocalTransport::importChanges(WhatsAppRelayConnection connection, WhatsAppLocalQueue& queue)
{
    const WhatsAppSetupDraft draft = connection.draft;
    const QString relayID = draft.relayID;
    const qint64 started = generation(relayID);
    const std::weak_ptr<int> alive = alive_;
    const auto current = [&] {
        throwIfGone(alive);
        if (generation(relayID) != started)
            throw Cancelled();
    };

    QJsonObject batch;
    bool expired = false;
    try {
        const QStringList arguments{QStringLiteral("messages"), QStringLiteral("changes"), QStringLiteral("--since"),
                                    queue.state().checkpoint, QStringLiteral("--limit"), QString::number(kBatchLimit)};
        batch = co_await run(arguments, draft, true, kReadSeconds);
    } catch (const WhatsAppWacliError& error) {
        if (error != WhatsAppWacliError::checkpointExpired)
            throw WhatsAppSetupError::unavailable(kStepFailed);
        expired = true;
    }
    if (expired) {
        current();
        co_await rebuildInbox(connection, queue, started);
        co_return;
    }

    const QJsonValue changes = batch.value(QStringLiteral("changes"));
    const QJsonValue next = batch.value(QStringLiteral("next_checkpoint"));
    const QJsonValue storeID = batch.value(QStringLiteral("store_id"));
    const QJsonArray list = changes.toArray();
    const bool objects = std::all_of(list.begin(), list.end(), [](const QJsonValue& change) { return change.isObject(); });
    if (!changes.isArray() || list.size() > kBatchLimit || !objects || !textWithin(next, 0, kPositionBytes)
        || !storeID.isString())
        throw WhatsAppSetupError::unavailable(kIncompleteBatch);
    if (queue.state().storeID && *queue.state().storeID != storeID.toString())
        throw WhatsAppSetupError::unavailable(kStoreChanged);

    for (const QJsonValue& value : list) {
        current();
        const QJsonObject change = value.toObject();
        const QString operation = change.value(QStringLiteral("operation")).toString();
        if (operation != QStringLiteral("upsert") && operation != QStringLiteral("identity_move"))
            continue;
        const QJsonValue newID = change.value(QStringLiteral("new_msg_id"));
        const QJsonValue messageIDValue = newID.isString() ? newID : change.value(QStringLiteral("msg_id"));
        if (!textWithin(messageIDValue, 1, kMessageIDBytes))
            continue;
        const QJsonValue newChat = change.value(QStringLiteral("new_chat_jid"));
        const QJsonValue chatValue = newChat.isString() ? newChat : change.value(QStringLiteral("chat_jid"));
        if (!chatValue.isString())
            continue;
        const QString messageID = messageIDValue.toString();
        const QString chat = chatValue.toString();
        // Other chats, and messages already held, cost no client command.
        if (!ownersChat(chat, connection) || journaled(queue, messageID))
            continue;

        QJsonObject record;
        bool found = true;
        try {
            const QStringList arguments{QStringLiteral("messages"), QStringLiteral("show"), QStringLiteral("--chat"),
                                        chat, QStringLiteral("--id"), messageID};
            record = co_await run(arguments, draft, true, kReadSeconds);
        } catch (const WhatsAppWacliError& error) {
            if (error != WhatsAppWacliError::notFound)
                throw WhatsAppSetupError::unavailable(kStepFailed);
            found = false;
        }
        if (!found)
            continue;
        // A setup suspended while the client answered takes nothing more into its journal.
        current();
        const Date now = Date::now();
        if (const auto message = admit(record, connection, admissionStart(queue, connection), now))
            queue.ingest(*message, now);
    }

    current();
    queue.change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
        snapshot.checkpoint = next.toString();
        snapshot.storeID = storeID.toString();
    });
}

QCoro::Task<void> WhatsAppLocalTransport::rebuildInbox(WhatsAppRelayConnection connection, WhatsAppLocalQueue& queue,
                                                       qint64 generation)
{
    const WhatsAppSetupDraft draft = connection.draft;
    const QString relayID = draft.relayID;
    const std::weak_ptr<int> alive = alive_;
    const auto current = [&] {
        throwIfGone(alive);
        if (this->generation(relayID) != generation)
            throw Cancelled();
    };

    // The position comes first: what arrives while the history is read is offered again by the
    // next import and then found in the journal.
    QJsonObject position;
    try {
        const QStringList arguments{QStringLiteral("messages"), QStringLiteral("changes"), QStringLiteral("--checkpoint")};
        position = co_await run(arguments, draft, true, kReadSeconds);
    } catch (const WhatsAppWacliError&) {
        throw WhatsAppSetupError::unavailable(kStepFailed);
    }
    const QJsonValue next = position.value(QStringLiteral("next_checkpoint"));
    const QJsonValue storeID = position.value(QStringLiteral("store_id"));
    if (!next.isString() || !storeID.isString() || (queue.state().storeID && *queue.state().storeID != storeID.toString()))
        throw WhatsAppSetupError::unavailable(kHistoryIdentity);

    const Date since = admissionStart(queue, connection);
    const Date lower =
        std::max(Date::now().addingSeconds(-kHistorySeconds), since).addingSeconds(-kToleranceSeconds);
    current();

    const QStringList listing{QStringLiteral("messages"), QStringLiteral("list"),    QStringLiteral("--chat"),
                              ownerChat(draft),          QStringLiteral("--from-them"), QStringLiteral("--asc"),
                              QStringLiteral("--after"), internetTime(lower),        QStringLiteral("--limit"),
                              QString::number(kBatchLimit)};
    QStringList arguments = listing;
    for (int pages = 1;; ++pages) {
        QJsonObject page;
        try {
            page = co_await run(arguments, draft, true, kReadSeconds);
        } catch (const WhatsAppWacliError&) {
            throw WhatsAppSetupError::unavailable(kStepFailed);
        }
        const QJsonValue messages = page.value(QStringLiteral("messages"));
        const QJsonArray records = messages.toArray();
        if (!messages.isArray() || records.size() > kBatchLimit
            || !std::all_of(records.begin(), records.end(), [](const QJsonValue& record) { return record.isObject(); }))
            throw WhatsAppSetupError::unavailable(kRebuildFailed);
        current();
        for (const QJsonValue& record : records) {
            const Date now = Date::now();
            if (const auto message = admit(record.toObject(), connection, since, now))
                queue.ingest(*message, now);
        }

        const QJsonValue more = page.value(QStringLiteral("page"));
        const QJsonValue hasMore = more.toObject().value(QStringLiteral("has_more"));
        if (!more.isObject() || !hasMore.isBool() || !hasMore.toBool())
            break;
        const QJsonValue cursor = more.toObject().value(QStringLiteral("next_cursor"));
        if (!textWithin(cursor, 0, kPositionBytes) || pages >= kPageLimit)
            throw WhatsAppSetupError::unavailable(kRebuildLimit);
        current();
        arguments = listing;
        arguments << QStringLiteral("--cursor") << cursor.toString();
    }

    current();
    queue.change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
        snapshot.checkpoint = next.toString();
        snapshot.storeID = storeID.toString();
    });
}

} // namespace lnh
