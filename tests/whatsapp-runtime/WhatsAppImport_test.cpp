#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "base/Cancellation.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "whatsapp-runtime/WhatsAppClientStandIn.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace lnh::whats_app_import_test {
namespace {

using namespace std::chrono_literals;

const QString kIncompleteBatch = QStringLiteral("The local WhatsApp message journal returned an incomplete batch.");
const QString kStoreChanged = QStringLiteral(
    "The linked-device store changed. Unlink and reconnect in this window before receiving new requests.");
const QString kHistoryIdentity =
    QStringLiteral("The local WhatsApp history identity changed. Unlink this setup before reconnecting.");
const QString kRebuildFailed =
    QStringLiteral("WhatsApp could not rebuild its inbox from local history. Reconnect and try again.");
const QString kRebuildLimit = QStringLiteral(
    "The WhatsApp inbox rebuild exceeded its local batch limit. Finish pending work, then reconnect.");
const QString kOwnerChat = QStringLiteral("15551234567@s.whatsapp.net");

QString iso(Date date)
{
    return date.toDateTime().toUTC().toString(Qt::ISODateWithMs);
}

// A message record as the client shows it: the owner's plain text in the owner's chat.
QJsonObject message(const QString& id, const QString& text, Date sent, const QString& chat = kOwnerChat)
{
    return {{QStringLiteral("FromMe"), false},  {QStringLiteral("ChatJID"), chat},    {QStringLiteral("MsgID"), id},
            {QStringLiteral("Timestamp"), iso(sent)}, {QStringLiteral("Text"), text}};
}

QJsonObject answer(const QStringList& when, const QJsonObject& data)
{
    return {{QStringLiteral("when"), QJsonArray::fromStringList(when)},
            {QStringLiteral("result"), QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}}}};
}

QJsonObject failure(const QStringList& when, const QString& error)
{
    return {{QStringLiteral("when"), QJsonArray::fromStringList(when)},
            {QStringLiteral("result"),
             QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("data"), QJsonValue()}, {QStringLiteral("error"), error}}},
            {QStringLiteral("exit"), 1}};
}

QJsonObject batch(const QJsonArray& changes, const QString& next, const QString& store = QStringLiteral("store-1"))
{
    return {{QStringLiteral("changes"), changes},
            {QStringLiteral("next_checkpoint"), next},
            {QStringLiteral("store_id"), store}};
}

QJsonObject upsert(const QString& id, const QString& chat = kOwnerChat)
{
    return {{QStringLiteral("operation"), QStringLiteral("upsert")},
            {QStringLiteral("msg_id"), id},
            {QStringLiteral("chat_jid"), chat}};
}

QStringList show(const QString& id)
{
    return {QStringLiteral("show"), QStringLiteral("--id"), id};
}

class WhatsAppImport : public WhatsAppStandInInstallation {
protected:
    void SetUp() override
    {
        WhatsAppStandInInstallation::SetUp();
        const QUuid office = QUuid::createUuid();
        draft_ = WhatsAppSetupDraft::local(office, QUuid::createUuid(), QStringLiteral("Mara"), QUuid::createUuid(),
                                           QStringLiteral("+15551234567"));
        connection_.draft = draft_;
        journal().change([](WhatsAppLocalQueue::Snapshot& snapshot) {
            snapshot.admissionSince = Date::now().addingSeconds(-3600);
        });
    }

    WhatsAppLocalQueue& journal() { return transport_->queue(draft_); }

    std::shared_ptr<test::TaskResult<QList<WhatsAppInboundMessage>>>
    beginPull(const std::optional<QString>& verification = std::nullopt)
    {
        return test::begin(transport_->pull(connection_, verification));
    }
    test::TaskResult<QList<WhatsAppInboundMessage>> pull(const std::optional<QString>& verification = std::nullopt,
                                                         int timeoutMs = test::kGenerousWaitMs)
    {
        const auto result = beginPull(verification);
        EXPECT_TRUE(test::waitFor(result, timeoutMs));
        return *result;
    }

    // The command words of every client run so far, without the common options.
    QList<QStringList> commands() const
    {
        QList<QStringList> all;
        for (const QJsonObject& line : records()) {
            if (!line.contains(QStringLiteral("args")))
                continue;
            QStringList words = line.value(QStringLiteral("args")).toVariant().toStringList();
            const qsizetype from = words.indexOf(QStringLiteral("--json")) + 3;
            words = words.mid(from);
            words.removeAll(QStringLiteral("--read-only"));
            all << words;
        }
        return all;
    }
    int shows() const
    {
        int count = 0;
        for (const QStringList& words : commands())
            count += words.value(1) == QStringLiteral("show");
        return count;
    }
    QStringList journaledIDs()
    {
        QStringList ids;
        for (const auto& row : journal().state().rows)
            ids << row.message.messageId;
        return ids;
    }

    WhatsAppRelayConnection connection_;
};

// ---- Admission -------------------------------------------------------------------------------

TEST(WhatsAppAdmission, AdmitsOnlyTheOwnersPlainTextWithinTheWindow)
{
    WhatsAppRelayConnection unverified;
    unverified.draft = WhatsAppSetupDraft::local(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Mara"),
                                                 QUuid::createUuid(), QStringLiteral("+15551234567"));
    WhatsAppRelayConnection verified = unverified;
    verified.verifiedAt = Date::fromUnixSeconds(1'714'550'000);
    verified.verifiedPeer = QStringLiteral("8812@lid");
    WhatsAppRelayConnection verifiedByNumber = unverified;
    verifiedByNumber.verifiedAt = verified.verifiedAt;

    // 2024-05-01T10:00:00Z; the window reaches back one hour, to `since`.
    const Date now = Date::fromUnixSeconds(1'714'557'600);
    const Date since = now.addingSeconds(-3600);
    const QString at = QStringLiteral("2024-05-01T09:30:00Z");
    using Edit = std::function<void(QJsonObject&)>;
    const auto set = [](const char* key, QJsonValue value) -> Edit {
        return [key, value](QJsonObject& record) { record.insert(QLatin1StringView(key), value); };
    };
    const auto drop = [](const char* key) -> Edit {
        return [key](QJsonObject& record) { record.remove(QLatin1StringView(key)); };
    };
    const auto sentAt = [&](double offset) { return set("Timestamp", iso(since.addingSeconds(offset))); };

    const struct {
        const char* label;
        Edit edit;
        bool admitted;
        const WhatsAppRelayConnection* connection = nullptr;
        std::optional<Date> sinceOverride = std::nullopt;
    } cases[] = {
        {"plain text", [](QJsonObject&) {}, true},
        {"FromMe missing", drop("FromMe"), false},
        {"FromMe true", set("FromMe", true), false},
        {"FromMe as text", set("FromMe", QStringLiteral("false")), false},
        {"Revoked true", set("Revoked", true), false},
        {"Revoked as text is ignored", set("Revoked", QStringLiteral("true")), true},
        {"DeletedForMe true", set("DeletedForMe", true), false},
        {"deleted_at null", set("deleted_at", QJsonValue()), true},
        {"deleted_at set", set("deleted_at", QStringLiteral("2024-05-01T09:31:00Z")), false},
        {"deleted_at false", set("deleted_at", false), false},
        {"group chat", set("ChatJID", QStringLiteral("1203630@g.us")), false},
        {"another contact", set("ChatJID", QStringLiteral("15559990000@s.whatsapp.net")), false},
        {"MsgID empty", set("MsgID", QString()), false},
        {"MsgID of 256 bytes", set("MsgID", QString(256, u'm')), true},
        {"MsgID of 257 bytes", set("MsgID", QString(257, u'm')), false},
        {"fraction", set("Timestamp", QStringLiteral("2024-05-01T09:30:00.123Z")), true},
        {"offset zone", set("Timestamp", QStringLiteral("2024-05-01T11:30:00+02:00")), true},
        {"no zone", set("Timestamp", QStringLiteral("2024-05-01T09:30:00")), false},
        {"no seconds", set("Timestamp", QStringLiteral("2024-05-01T09:30Z")), false},
        {"timestamp as number", set("Timestamp", 1714555800), false},
        {"1 s before since", sentAt(-1), true},
        {"2 s before since", sentAt(-2), false},
        {"300 s after now", set("Timestamp", iso(now.addingSeconds(300))), true},
        {"301 s after now", set("Timestamp", iso(now.addingSeconds(301))), false},
        {"a day old with an older since", set("Timestamp", iso(now.addingSeconds(-86'401))), true, nullptr,
         now.addingSeconds(-90'000)},
        {"over a day old with an older since", set("Timestamp", iso(now.addingSeconds(-86'402))), false, nullptr,
         now.addingSeconds(-90'000)},
        {"admission not started", [](QJsonObject&) {}, false, nullptr, Date{63'113'904'000.0}},
        {"media", set("MediaType", QStringLiteral("image")), false},
        {"empty media", set("MediaType", QString()), true},
        {"media not text", set("MediaType", 3), true},
        {"text missing", drop("Text"), false},
        {"only spaces and newlines", set("Text", QStringLiteral("  \n\t \n")), false},
        {"(message)", set("Text", QStringLiteral("(message)")), false},
        {" (message) ", set("Text", QStringLiteral(" (message) ")), true},
        {"128,000 bytes", set("Text", QString(64'000, QChar(0x00e9))), true},
        {"128,001 bytes", set("Text", QString(QString(64'000, QChar(0x00e9)) + u'x')), false},
        {"any linked identity before verification", set("ChatJID", QStringLiteral("4471@lid")), true},
        {"a foreign linked identity after verification", set("ChatJID", QStringLiteral("4471@lid")), false, &verified},
        {"the verified linked identity", set("ChatJID", QStringLiteral("8812@lid")), true, &verified},
        {"the owner's chat after verification", [](QJsonObject&) {}, true, &verified},
        {"no linked identity once verified by number", set("ChatJID", QStringLiteral("8812@lid")), false,
         &verifiedByNumber},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        QJsonObject record = message(QStringLiteral("wa-1"), QStringLiteral("Plan the week"), Date{});
        record.insert(QStringLiteral("Timestamp"), at);
        entry.edit(record);
        const auto admitted = WhatsAppLocalTransport::admit(record, entry.connection ? *entry.connection : unverified,
                                                            entry.sinceOverride.value_or(since), now);
        EXPECT_EQ(admitted.has_value(), entry.admitted);
    }

    const auto admitted = WhatsAppLocalTransport::admit(message(QStringLiteral("wa-1"), QStringLiteral(" Plan \n"),
                                                                now.addingSeconds(-60), QStringLiteral("8812@lid")),
                                                        verified, since, now);
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->id, WhatsAppLocalQueue::hash(verified.draft.accountID + QStringLiteral(":wa-1")));
    EXPECT_EQ(admitted->accountId, verified.draft.accountID);
    EXPECT_EQ(admitted->peer, QStringLiteral("+15551234567"));
    EXPECT_EQ(admitted->messageId, QStringLiteral("wa-1"));
    EXPECT_EQ(admitted->text, QStringLiteral(" Plan \n"));
    // The time it was taken in, not the time it was sent.
    EXPECT_EQ(admitted->receivedAt, now.unixSeconds() * 1000.0);
    EXPECT_EQ(admitted->leaseToken, QString());
    EXPECT_EQ(admitted->leaseExpiresAt, 0);
    EXPECT_EQ(admitted->chat, QStringLiteral("8812@lid"));
}

// ---- Importing the change feed -----------------------------------------------------------------

TEST_F(WhatsAppImport, ImportsTheOwnersNewMessagesAndSpendsNoCommandOnOthers)
{
    const Date now = Date::now();
    journal().ingest(*WhatsAppLocalTransport::admit(message(QStringLiteral("held"), QStringLiteral("Old"), now),
                                                    connection_, now.addingSeconds(-60), now),
                     now);
    QJsonObject moved{{QStringLiteral("operation"), QStringLiteral("identity_move")},
                      {QStringLiteral("msg_id"), QStringLiteral("old-id")},
                      {QStringLiteral("new_msg_id"), QStringLiteral("moved")},
                      {QStringLiteral("chat_jid"), QStringLiteral("1@s.whatsapp.net")},
                      {QStringLiteral("new_chat_jid"), QStringLiteral("4471@lid")}};
    QJsonObject deleted = upsert(QStringLiteral("deleted"));
    deleted.insert(QStringLiteral("operation"), QStringLiteral("delete"));
    QJsonObject bare = upsert(QStringLiteral("bare"));
    bare.remove(QStringLiteral("operation"));
    QJsonObject noChat = upsert(QStringLiteral("no-chat"));
    noChat.remove(QStringLiteral("chat_jid"));
    const QJsonArray changes{upsert(QStringLiteral("first")),
                             moved,
                             deleted,
                             bare,
                             noChat,
                             upsert(QStringLiteral("group"), QStringLiteral("1203630@g.us")),
                             upsert(QStringLiteral("contact"), QStringLiteral("15559990000@s.whatsapp.net")),
                             upsert(QString(257, u'm')),
                             upsert(QStringLiteral("held")),
                             upsert(QStringLiteral("gone")),
                             upsert(QStringLiteral("mine")),
                             upsert(QStringLiteral("last"))};
    QJsonObject mine = message(QStringLiteral("mine"), QStringLiteral("Sent by this device"), now);
    mine.insert(QStringLiteral("FromMe"), true);
    scenario({answer({QStringLiteral("changes"), QStringLiteral("--since"), QStringLiteral("beginning")},
                     batch(changes, QStringLiteral("cp-2"))),
              answer(show(QStringLiteral("first")), message(QStringLiteral("first"), QStringLiteral("One"), now)),
              answer(show(QStringLiteral("moved")),
                     message(QStringLiteral("moved"), QStringLiteral("Two"), now, QStringLiteral("4471@lid"))),
              failure(show(QStringLiteral("gone")), QStringLiteral("message not found")),
              answer(show(QStringLiteral("mine")), mine),
              answer(show(QStringLiteral("last")), message(QStringLiteral("last"), QStringLiteral("Three"), now))});

    const auto pulled = pull();
    ASSERT_TRUE(pulled.value) << setupText(pulled.error).value_or(QStringLiteral("no sentence")).toStdString();

    QList<QStringList> expected{{QStringLiteral("messages"), QStringLiteral("changes"), QStringLiteral("--since"),
                                 QStringLiteral("beginning"), QStringLiteral("--limit"), QStringLiteral("100")}};
    for (const char* id : {"first", "moved", "gone", "mine", "last"})
        expected << QStringList{QStringLiteral("messages"), QStringLiteral("show"), QStringLiteral("--chat"),
                                QString::fromLatin1(id) == QStringLiteral("moved") ? QStringLiteral("4471@lid") : kOwnerChat,
                                QStringLiteral("--id"), QString::fromLatin1(id)};
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(journaledIDs(), (QStringList{QStringLiteral("held"), QStringLiteral("first"), QStringLiteral("moved"),
                                           QStringLiteral("last")}));
    EXPECT_EQ(journal().state().checkpoint, QStringLiteral("cp-2"));
    EXPECT_EQ(journal().state().storeID, QStringLiteral("store-1"));

    QStringList leased;
    for (const WhatsAppInboundMessage& message : *pulled.value)
        leased << message.messageId;
    EXPECT_EQ(leased, journaledIDs());
    EXPECT_EQ(pulled.value->at(2).chat, QStringLiteral("4471@lid"));
}

TEST_F(WhatsAppImport, OnceVerifiedAForeignLinkedIdentityCostsNoCommandAndOlderMessagesNeverBecomeWork)
{
    const Date now = Date::now();
    // Taken in before the link was verified, and still waiting.
    journal().ingest(*WhatsAppLocalTransport::admit(message(QStringLiteral("early"), QStringLiteral("Before"), now),
                                                    connection_, now.addingSeconds(-60), now),
                     now);
    connection_.verifiedAt = now;
    connection_.verifiedPeer = QStringLiteral("8812@lid");
    scenario({answer({QStringLiteral("changes"), QStringLiteral("--since")},
                     batch({upsert(QStringLiteral("foreign"), QStringLiteral("4471@lid")),
                            upsert(QStringLiteral("late"), QStringLiteral("8812@lid")),
                            upsert(QStringLiteral("own"), QStringLiteral("8812@lid"))},
                           QStringLiteral("cp-2"))),
              // Written before the verification, handed over only now.
              answer(show(QStringLiteral("late")), message(QStringLiteral("late"), QStringLiteral("Before, late"),
                                                           now.addingSeconds(-10), QStringLiteral("8812@lid"))),
              answer(show(QStringLiteral("own")),
                     message(QStringLiteral("own"), QStringLiteral("After"), now, QStringLiteral("8812@lid")))});

    const auto pulled = pull();
    ASSERT_TRUE(pulled.value) << setupText(pulled.error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(shows(), 2);
    ASSERT_EQ(pulled.value->size(), 1);
    EXPECT_EQ(pulled.value->first().messageId, QStringLiteral("own"));
    EXPECT_EQ(journal().state().rows.first().phase, WhatsAppQueuePhase::dismissed);
}

TEST_F(WhatsAppImport, RefusesAMalformedBatchAndKeepsItsPosition)
{
    QJsonArray hundred;
    for (int index = 0; index < 100; ++index)
        hundred << upsert(QStringLiteral("g%1").arg(index), QStringLiteral("1203630@g.us"));
    QJsonArray hundredOne = hundred;
    hundredOne << upsert(QStringLiteral("g100"), QStringLiteral("1203630@g.us"));
    QJsonObject noStore = batch({}, QStringLiteral("cp-2"));
    noStore.remove(QStringLiteral("store_id"));
    QJsonObject changesNotArray = batch({}, QStringLiteral("cp-2"));
    changesNotArray.insert(QStringLiteral("changes"), QJsonObject());

    const struct {
        const char* label;
        QJsonObject data;
        std::optional<QString> failure; // none: taken, and the position moves to the batch's
    } cases[] = {
        {"101 changes", batch(hundredOne, QStringLiteral("cp-2")), kIncompleteBatch},
        {"position of 8,193 bytes", batch({}, QString(8193, u'p')), kIncompleteBatch},
        {"no store", noStore, kIncompleteBatch},
        {"changes not an array", changesNotArray, kIncompleteBatch},
        {"a change that is no object", batch({QStringLiteral("upsert")}, QStringLiteral("cp-2")), kIncompleteBatch},
        {"100 changes", batch(hundred, QStringLiteral("cp-2")), std::nullopt},
        {"nothing new", batch({}, QStringLiteral("cp-3")), std::nullopt},
        {"position of 8,192 bytes", batch({}, QString(8192, u'p')), std::nullopt},
        {"another store", batch({}, QStringLiteral("cp-4"), QStringLiteral("store-2")), kStoreChanged},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        const QString before = journal().state().checkpoint;
        forgetRecords();
        play(answer({QStringLiteral("changes")}, entry.data));
        const auto pulled = pull();
        EXPECT_EQ(shows(), 0);
        if (entry.failure) {
            EXPECT_EQ(setupText(pulled.error), entry.failure);
            EXPECT_EQ(journal().state().checkpoint, before);
        } else {
            EXPECT_TRUE(pulled.value);
            EXPECT_EQ(journal().state().checkpoint, entry.data.value(QStringLiteral("next_checkpoint")).toString());
            EXPECT_EQ(journal().state().storeID, QStringLiteral("store-1"));
        }
    }
}

TEST_F(WhatsAppImport, ASuspendDuringTheImportCancelsItAndKeepsThePosition)
{
    const Date now = Date::now();
    QJsonObject hanging = answer(show(QStringLiteral("second")), message(QStringLiteral("second"), QStringLiteral("Two"), now));
    hanging.insert(QStringLiteral("hang"), true);
    scenario({answer({QStringLiteral("changes")},
                     batch({upsert(QStringLiteral("first")), upsert(QStringLiteral("second")),
                            upsert(QStringLiteral("third"))},
                           QStringLiteral("cp-2"))),
              answer(show(QStringLiteral("first")), message(QStringLiteral("first"), QStringLiteral("One"), now)),
              hanging,
              answer(show(QStringLiteral("third")), message(QStringLiteral("third"), QStringLiteral("Three"), now))});

    const auto pulled = beginPull();
    hangingClient();
    transport_->suspend(draft_.relayID);
    ASSERT_TRUE(test::waitFor(pulled));
    EXPECT_TRUE(pulled->thrown<Cancelled>());
    EXPECT_EQ(shows(), 2);
    // What came in before the suspend stays; the position does not move, so the batch comes again.
    EXPECT_EQ(journaledIDs(), QStringList{QStringLiteral("first")});
    EXPECT_EQ(journal().state().checkpoint, QStringLiteral("beginning"));
    EXPECT_FALSE(journal().state().storeID);
}

TEST_F(WhatsAppImport, TwoPullsAtOnceRunOneImport)
{
    const Date now = Date::now();
    journal().ingest(*WhatsAppLocalTransport::admit(message(QStringLiteral("held"), QStringLiteral("Waiting"), now),
                                                    connection_, now.addingSeconds(-60), now),
                     now);
    QJsonObject slow = answer({QStringLiteral("changes")}, batch({}, QStringLiteral("cp-2")));
    slow.insert(QStringLiteral("hang"), true);
    play(slow);
    ManualBootTimers timers;

    const auto first = beginPull();
    hangingClient();
    const auto second = pull();
    ASSERT_TRUE(second.value);
    ASSERT_EQ(second.value->size(), 1);
    EXPECT_EQ(commands().size(), 1);

    // The first import ends once its client is ended, with the answer it printed.
    EXPECT_EQ(timers.fire(23s), 1);
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(first->value) << setupText(first->error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_TRUE(first->value->isEmpty());
    EXPECT_EQ(journal().state().checkpoint, QStringLiteral("cp-2"));

    // The next pull imports again.
    play(answer({QStringLiteral("changes"), QStringLiteral("cp-2")}, batch({}, QStringLiteral("cp-3"))));
    EXPECT_TRUE(pull().value);
    EXPECT_EQ(journal().state().checkpoint, QStringLiteral("cp-3"));
}

TEST_F(WhatsAppImport, AFullInboxStopsTheImportAndTheSameBatchComesAgain)
{
    const Date now = Date::now();
    journal().change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
        for (int index = 0; index < WhatsAppLocalQueue::openRowLimit - 1; ++index) {
            WhatsAppLocalQueue::Row row;
            row.message = *WhatsAppLocalTransport::admit(
                message(QStringLiteral("open-%1").arg(index), QStringLiteral("Open"), now), connection_,
                now.addingSeconds(-60), now);
            snapshot.rows << row;
        }
    });
    scenario({answer({QStringLiteral("changes")},
                     batch({upsert(QStringLiteral("first")), upsert(QStringLiteral("second"))}, QStringLiteral("cp-2"))),
              answer(show(QStringLiteral("first")), message(QStringLiteral("first"), QStringLiteral("One"), now)),
              answer(show(QStringLiteral("second")), message(QStringLiteral("second"), QStringLiteral("Two"), now))});

    EXPECT_EQ(setupText(pull().error),
              QStringLiteral("The WhatsApp inbox is full. Complete pending assignments before receiving more."));
    EXPECT_EQ(journal().state().checkpoint, QStringLiteral("beginning"));
    EXPECT_EQ(journaledIDs().last(), QStringLiteral("first"));

    // Again: the message already held costs no command.
    forgetRecords();
    EXPECT_TRUE(pull().error);
    EXPECT_EQ(commands().size(), 2);
    EXPECT_EQ(commands().last().mid(1, 1), QStringList{QStringLiteral("show")});
    EXPECT_EQ(commands().last().last(), QStringLiteral("second"));
}

// ---- Rebuilding from history ---------------------------------------------------------------------

TEST_F(WhatsAppImport, AnExpiredPositionRebuildsTheInboxFromTheOwnersHistory)
{
    const Date now = Date::now();
    const Date since = *journal().state().admissionSince;
    journal().change([](WhatsAppLocalQueue::Snapshot& snapshot) { snapshot.checkpoint = QStringLiteral("cp-old"); });
    QJsonObject firstPage{{QStringLiteral("messages"),
                           QJsonArray{message(QStringLiteral("r1"), QStringLiteral("One"), now),
                                      message(QStringLiteral("r-old"), QStringLiteral("Too old"), since.addingSeconds(-5))}},
                          {QStringLiteral("page"),
                           QJsonObject{{QStringLiteral("has_more"), true}, {QStringLiteral("next_cursor"), QStringLiteral("c2")}}}};
    QJsonObject lastPage{{QStringLiteral("messages"), QJsonArray{message(QStringLiteral("r2"), QStringLiteral("Two"), now)}},
                         {QStringLiteral("page"), QJsonObject{{QStringLiteral("has_more"), QStringLiteral("yes")},
                                                              {QStringLiteral("next_cursor"), QStringLiteral("c3")}}}};
    // A position longer than a batch may name is still taken here.
    const QString position(8193, u'p');
    scenario({failure({QStringLiteral("changes"), QStringLiteral("--since")}, QStringLiteral("checkpoint expired")),
              answer({QStringLiteral("changes"), QStringLiteral("--checkpoint")},
                     {{QStringLiteral("next_checkpoint"), position}, {QStringLiteral("store_id"), QStringLiteral("store-1")}}),
              answer({QStringLiteral("list"), QStringLiteral("--cursor"), QStringLiteral("c2")}, lastPage),
              answer({QStringLiteral("list")}, firstPage)});

    const auto pulled = pull();
    ASSERT_TRUE(pulled.value) << setupText(pulled.error).value_or(QStringLiteral("no sentence")).toStdString();
    const QStringList listing{QStringLiteral("messages"), QStringLiteral("list"), QStringLiteral("--chat"), kOwnerChat,
                              QStringLiteral("--from-them"), QStringLiteral("--asc"), QStringLiteral("--after"),
                              since.addingSeconds(-1).toDateTime().toUTC().toString(Qt::ISODate),
                              QStringLiteral("--limit"), QStringLiteral("100")};
    ASSERT_EQ(commands().size(), 4);
    EXPECT_EQ(commands().at(1),
              (QStringList{QStringLiteral("messages"), QStringLiteral("changes"), QStringLiteral("--checkpoint")}));
    EXPECT_EQ(commands().at(2), listing);
    EXPECT_EQ(commands().at(3), (listing + QStringList{QStringLiteral("--cursor"), QStringLiteral("c2")}));
    EXPECT_TRUE(commands().at(2).at(7).endsWith(u'Z'));
    EXPECT_EQ(journaledIDs(), (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
    EXPECT_EQ(pulled.value->size(), 2);
    EXPECT_EQ(journal().state().checkpoint, position);
    EXPECT_EQ(journal().state().storeID, QStringLiteral("store-1"));
}

TEST_F(WhatsAppImport, ARebuildStopsAtItsLimitsAndKeepsThePosition)
{
    const Date now = Date::now();
    const QJsonObject expired = failure({QStringLiteral("changes"), QStringLiteral("--since")}, QStringLiteral("checkpoint expired"));
    const QJsonObject position = answer({QStringLiteral("changes"), QStringLiteral("--checkpoint")},
                                        {{QStringLiteral("next_checkpoint"), QStringLiteral("cp-new")},
                                         {QStringLiteral("store_id"), QStringLiteral("store-1")}});
    const auto page = [&](const QJsonValue& messages, const QJsonValue& more) {
        QJsonObject data{{QStringLiteral("messages"), messages}};
        if (!more.isUndefined())
            data.insert(QStringLiteral("page"), more);
        return answer({QStringLiteral("list")}, data);
    };
    const QJsonArray one{message(QStringLiteral("r1"), QStringLiteral("One"), now)};
    QJsonArray hundredOne;
    for (int index = 0; index < 101; ++index)
        hundredOne << message(QStringLiteral("r%1").arg(index), QStringLiteral("Many"), now);
    const QJsonObject endless{{QStringLiteral("has_more"), true}, {QStringLiteral("next_cursor"), QStringLiteral("c")}};

    const struct {
        const char* label;
        QJsonArray entries;
        QString failure;
        int pages;
        QStringList kept;
    } cases[] = {
        {"position of another store",
         {expired,
          answer({QStringLiteral("changes"), QStringLiteral("--checkpoint")},
                 {{QStringLiteral("next_checkpoint"), QStringLiteral("cp-new")}, {QStringLiteral("store_id"), QStringLiteral("store-2")}})},
         kHistoryIdentity, 0, {}},
        {"position without a store",
         {expired, answer({QStringLiteral("changes"), QStringLiteral("--checkpoint")}, {{QStringLiteral("next_checkpoint"), QStringLiteral("cp")}})},
         kHistoryIdentity, 0, {}},
        {"page without messages", {expired, position, page(QJsonObject(), QJsonValue::Undefined)}, kRebuildFailed, 1, {}},
        {"page of 101 messages", {expired, position, page(hundredOne, QJsonValue::Undefined)}, kRebuildFailed, 1, {}},
        {"more without a cursor",
         {expired, position, page(one, QJsonObject{{QStringLiteral("has_more"), true}})}, kRebuildLimit, 1, {QStringLiteral("r1")}},
        {"more after the 100th page", {expired, position, page(one, endless)}, kRebuildLimit, 100, {QStringLiteral("r1")}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        journal().change([](WhatsAppLocalQueue::Snapshot& snapshot) {
            snapshot.rows.clear();
            snapshot.checkpoint = QStringLiteral("cp-old");
            snapshot.storeID = QStringLiteral("store-1");
        });
        forgetRecords();
        scenario(entry.entries);
        // A hundred pages start the stand-in client a hundred times: minutes on a slow machine.
        EXPECT_EQ(setupText(pull(std::nullopt, 10 * test::kGenerousWaitMs).error), entry.failure);
        int pages = 0;
        for (const QStringList& words : commands())
            pages += words.value(1) == QStringLiteral("list");
        EXPECT_EQ(pages, entry.pages);
        EXPECT_EQ(journaledIDs(), entry.kept);
        EXPECT_EQ(journal().state().checkpoint, QStringLiteral("cp-old"));
    }
}

} // namespace
} // namespace lnh::whats_app_import_test
