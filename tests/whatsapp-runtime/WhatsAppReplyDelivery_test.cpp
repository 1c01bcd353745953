#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "base/Cancellation.h"
#include "platform/BootTimer.h"
#include "support/ArmedTimers.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppClientStandIn.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::whats_app_reply_delivery_test {
namespace {

using namespace std::chrono_literals;
using DeliveryState = WhatsAppDeliveryState;

const QString kUnconfirmed =
    QStringLiteral("WhatsApp did not confirm this reply. It will not be sent again automatically.");
const QString kLogoutUnconfirmed = QStringLiteral("WhatsApp did not confirm unlinking. Reconnect and try again.");
const QString kStepFailed = QStringLiteral(
    "The local WhatsApp client could not complete this step. Check the connection or reconnect. Replies with "
    "uncertain delivery are never retried automatically.");
const QString kStoppedEarly =
    QStringLiteral("The local WhatsApp client stopped before completing this step. Reconnect to continue.");

QJsonObject answer(const QStringList& when, const QJsonObject& data)
{
    return {{QStringLiteral("when"), QJsonArray::fromStringList(when)},
            {QStringLiteral("result"), QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}}}};
}

// The sync session, connected or not, that runs until it is stopped.
QJsonObject syncSession(bool connected = true)
{
    QJsonObject entry{{QStringLiteral("when"), QJsonArray{QStringLiteral("sync")}}, {QStringLiteral("hang"), true}};
    if (connected)
        entry.insert(QStringLiteral("events"), QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("connected")}}});
    return entry;
}

QJsonObject linkedTo(const char* jid)
{
    return answer({QStringLiteral("auth"), QStringLiteral("status")},
                  {{QStringLiteral("authenticated"), true}, {QStringLiteral("linked_jid"), QString::fromLatin1(jid)}});
}
const QJsonObject kLinked = linkedTo("15550001111@s.whatsapp.net");
const QJsonObject kNotLinked =
    answer({QStringLiteral("auth"), QStringLiteral("status")}, {{QStringLiteral("authenticated"), false}});

QJsonObject sent(const QJsonValue& id)
{
    QJsonObject data{{QStringLiteral("sent"), true}};
    if (!id.isUndefined())
        data.insert(QStringLiteral("id"), id);
    return answer({QStringLiteral("send")}, data);
}

class WhatsAppReplyDelivery : public WhatsAppStandInInstallation {
protected:
    void SetUp() override
    {
        WhatsAppStandInInstallation::SetUp();
        draft_ = WhatsAppSetupDraft::local(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Mara"),
                                           QUuid::createUuid(), QStringLiteral("+15551234567"));
        connection_.draft = draft_;
        connection_.verifiedAt = Date::now();
        journal();
    }

    WhatsAppLocalQueue& journal() { return transport_->queue(draft_); }

    // Reply parts ready to go: `parts` of the reply to `inbox`, numbered from 1.
    void ready(const QString& inbox, int parts)
    {
        journal().change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
            for (int part = 1; part <= parts; ++part)
                snapshot.deliveries << WhatsAppLocalQueue::Delivery{
                    WhatsAppLocalQueue::deliveryID(inbox, QStringLiteral("result"), part), inbox, part,
                    QStringLiteral("Part %1 of %2").arg(part).arg(inbox), DeliveryState::ready, std::nullopt};
        });
    }
    void clearDeliveries()
    {
        journal().change([](WhatsAppLocalQueue::Snapshot& snapshot) { snapshot.deliveries.clear(); });
    }
    QList<DeliveryState> states()
    {
        QList<DeliveryState> all;
        for (const auto& delivery : journal().state().deliveries)
            all << delivery.state;
        return all;
    }

    // Starts the sync session as the scenario describes it; waits until it is connected when it
    // says so, and until its client has recorded that it waits, which it does after it says it
    // is connected: what the client records later is then the tests' alone.
    std::shared_ptr<WhatsAppWacliSession> startSession(bool connected = true)
    {
        const auto session = transport_->start(draft_, false);
        if (connected)
            EXPECT_TRUE(test::waitUntil([&] { return session->connected(); }, test::kGenerousWaitMs));
        EXPECT_TRUE(test::waitUntil([&] { return hanging() >= 1; }, test::kGenerousWaitMs));
        return session;
    }

    int hanging() const
    {
        int count = 0;
        for (const QJsonObject& line : records())
            count += line.value(QStringLiteral("hanging")).toBool();
        return count;
    }
    // The command words of every one-shot run so far, without the common options.
    QList<QStringList> commands() const
    {
        QList<QStringList> all;
        for (const QJsonObject& line : records()) {
            const QStringList args = line.value(QStringLiteral("args")).toVariant().toStringList();
            const qsizetype json = args.indexOf(QStringLiteral("--json"));
            if (json < 0)
                continue;
            QStringList words = args.mid(json + 3);
            words.removeAll(QStringLiteral("--read-only"));
            all << words;
        }
        return all;
    }
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const QStringList& words : commands())
            if (words.value(0) == QStringLiteral("send"))
                texts << words.value(words.indexOf(QStringLiteral("--message")) + 1);
        return texts;
    }

    test::TaskResult<WhatsAppRelayStatus> flush(const WhatsAppRelayConnection& connection)
    {
        return test::finish(transport_->flush(connection));
    }
    test::TaskResult<WhatsAppRelayStatus> flush() { return flush(connection_); }

    WhatsAppRelayConnection connection_;
};

// ---- Flush -------------------------------------------------------------------------------------

TEST_F(WhatsAppReplyDelivery, SendsEachReadyPartOnceAndAtMostThreeAFlush)
{
    scenario({syncSession(), kLinked, sent(QStringLiteral("wa-out"))});
    startSession();
    ready(QStringLiteral("a"), 4);
    forgetRecords();

    const auto first = flush();
    ASSERT_TRUE(first.value) << setupText(first.error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(sentTexts(), (QStringList{QStringLiteral("Part 1 of a"), QStringLiteral("Part 2 of a"),
                                        QStringLiteral("Part 3 of a")}));
    // A send changes something: no read-only option, and its own limit.
    const QStringList args = records().first().value(QStringLiteral("args")).toVariant().toStringList();
    EXPECT_EQ(args.mid(2), (QStringList{QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("75s"),
                                        QStringLiteral("send"), QStringLiteral("text"), QStringLiteral("--to"),
                                        QStringLiteral("+15551234567"), QStringLiteral("--message"),
                                        QStringLiteral("Part 1 of a"), QStringLiteral("--no-preview"),
                                        QStringLiteral("--post-send-wait"), QStringLiteral("0s")}));
    EXPECT_EQ(states(), (QList{DeliveryState::sent, DeliveryState::sent, DeliveryState::sent, DeliveryState::ready}));
    EXPECT_EQ(journal().state().deliveries.first().messageID, QStringLiteral("wa-out"));
    EXPECT_TRUE(first.value->linked);
    EXPECT_TRUE(first.value->connected);
    EXPECT_EQ(first.value->counts.value(QStringLiteral("outbox")), 1);

    forgetRecords();
    const auto second = flush();
    ASSERT_TRUE(second.value);
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("Part 4 of a")});
    EXPECT_EQ(second.value->counts.value(QStringLiteral("outbox")), 0);

    // Nothing left: one status read and no send.
    forgetRecords();
    EXPECT_TRUE(flush().value);
    EXPECT_EQ(commands(), (QList<QStringList>{{QStringLiteral("auth"), QStringLiteral("status")}}));
}

TEST_F(WhatsAppReplyDelivery, SendsOnlyOverAConnectedSessionAndBeforeVerificationOnlyTheCodesAnswer)
{
    WhatsAppRelayConnection unverified = connection_;
    unverified.verifiedAt.reset();
    WhatsAppRelayConnection answering = unverified;
    answering.verificationInboxID = QStringLiteral("code");

    const struct {
        const char* label;
        std::optional<bool> session; // none: no session at all
        const WhatsAppRelayConnection* connection;
        QStringList sent;
    } cases[] = {
        {"no session", std::nullopt, &connection_, {}},
        {"a session not connected", false, &connection_, {}},
        {"unverified, no code received", true, &unverified, {}},
        {"unverified, the code's answer waiting", true, &answering, {QStringLiteral("Part 1 of code")}},
        {"verified", true, &connection_, {QStringLiteral("Part 1 of other"), QStringLiteral("Part 1 of code")}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        transport_->suspend(draft_.relayID);
        clearDeliveries();
        ready(QStringLiteral("other"), 1);
        ready(QStringLiteral("code"), 1);
        forgetRecords();
        scenario({syncSession(entry.session.value_or(true)), kLinked, sent(QStringLiteral("wa-out"))});
        if (entry.session)
            startSession(*entry.session);

        const auto flushed = flush(*entry.connection);
        ASSERT_TRUE(flushed.value) << setupText(flushed.error).value_or(QStringLiteral("no sentence")).toStdString();
        EXPECT_EQ(sentTexts(), entry.sent);
        EXPECT_EQ(flushed.value->counts.value(QStringLiteral("outbox")), 2 - entry.sent.size());
    }
}

TEST_F(WhatsAppReplyDelivery, AnUnconfirmedSendStaysUnknownAndHoldsBackTheRestOfItsReply)
{
    const QJsonObject failing{{QStringLiteral("when"), QJsonArray{QStringLiteral("send")}},
                              {QStringLiteral("result"), QJsonObject{{QStringLiteral("success"), false},
                                                                     {QStringLiteral("error"), QStringLiteral("network down")}}},
                              {QStringLiteral("exit"), 1}};
    const struct {
        const char* label;
        QJsonObject send;
        std::optional<QString> failure; // none: both parts go out
    } cases[] = {
        {"not sent", answer({QStringLiteral("send")}, {{QStringLiteral("sent"), false}, {QStringLiteral("id"), QStringLiteral("x")}}), kUnconfirmed},
        {"sent as text", answer({QStringLiteral("send")}, {{QStringLiteral("sent"), QStringLiteral("true")}, {QStringLiteral("id"), QStringLiteral("x")}}), kUnconfirmed},
        {"no id", sent(QJsonValue::Undefined), kUnconfirmed},
        {"empty id", sent(QString()), kUnconfirmed},
        {"id not text", sent(7), kUnconfirmed},
        {"id of 301 bytes", sent(QString(301, u'i')), kUnconfirmed},
        {"the client failed", failing, kStepFailed},
        {"id of 300 bytes", sent(QString(300, u'i')), std::nullopt},
    };
    scenario({syncSession(), kLinked});
    startSession();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        clearDeliveries();
        ready(QStringLiteral("a"), 2);
        forgetRecords();
        scenario({kLinked, entry.send});

        const auto flushed = flush();
        if (entry.failure) {
            EXPECT_EQ(setupText(flushed.error), entry.failure);
            EXPECT_EQ(states(), (QList{DeliveryState::unknown, DeliveryState::ready}));
            EXPECT_FALSE(journal().state().deliveries.first().messageID);
            // Never sent again, and the rest of the reply waits behind it.
            const auto again = flush();
            ASSERT_TRUE(again.value);
            EXPECT_EQ(sentTexts().size(), 1);
            EXPECT_EQ(again.value->deliveryUnknown, 1);
            EXPECT_EQ(states(), (QList{DeliveryState::unknown, DeliveryState::ready}));
        } else {
            ASSERT_TRUE(flushed.value) << setupText(flushed.error).value_or(QStringLiteral("no sentence")).toStdString();
            EXPECT_EQ(states(), (QList{DeliveryState::sent, DeliveryState::sent}));
            EXPECT_EQ(journal().state().deliveries.first().messageID, QString(300, u'i'));
        }
    }
}

TEST_F(WhatsAppReplyDelivery, ASecondFlushWhileOneSendsOnlyReportsTheStatus)
{
    QJsonObject slow = sent(QStringLiteral("wa-out"));
    slow.insert(QStringLiteral("hang"), true);
    scenario({syncSession(), kLinked, slow});
    startSession();
    ready(QStringLiteral("a"), 1);
    ready(QStringLiteral("b"), 1);
    ManualBootTimers timers;

    const auto first = test::begin(transport_->flush(connection_));
    EXPECT_TRUE(test::waitUntil([&] { return hanging() == 2; }, test::kGenerousWaitMs));
    const auto second = flush();
    ASSERT_TRUE(second.value) << setupText(second.error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(sentTexts().size(), 1);
    EXPECT_EQ(states(), (QList{DeliveryState::sending, DeliveryState::ready}));
    EXPECT_EQ(second.value->deliveryUnknown, 1);

    // The send's client is ended by its limit; the answer it printed still counts.
    EXPECT_EQ(test::fireWhenArmed(timers, 78s), 1);
    EXPECT_TRUE(test::waitUntil([&] { return hanging() == 3; }, test::kGenerousWaitMs));
    EXPECT_EQ(test::fireWhenArmed(timers, 78s), 1);
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(first->value) << setupText(first->error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(states(), (QList{DeliveryState::sent, DeliveryState::sent}));
}

TEST_F(WhatsAppReplyDelivery, AFlushWhoseSetupWasSuspendedSendsNoMoreAndAsksTheClientNothing)
{
    QJsonObject slow = sent(QStringLiteral("wa-out"));
    slow.insert(QStringLiteral("hang"), true);
    scenario({syncSession(), kLinked, slow});
    startSession();
    ready(QStringLiteral("a"), 2);
    forgetRecords();

    const auto flushing = test::begin(transport_->flush(connection_));
    EXPECT_TRUE(test::waitUntil([&] { return hanging() == 1; }, test::kGenerousWaitMs));
    transport_->suspend(draft_.relayID);
    ASSERT_TRUE(test::waitFor(flushing));
    // The answer printed before the stop is recorded; nothing goes out after the suspend.
    ASSERT_TRUE(flushing->value) << setupText(flushing->error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(states(), (QList{DeliveryState::sent, DeliveryState::ready}));
    EXPECT_FALSE(flushing->value->linked);
    EXPECT_FALSE(flushing->value->connected);
    EXPECT_EQ(flushing->value->counts.value(QStringLiteral("outbox")), 1);
    EXPECT_EQ(commands().size(), 1);
}

// ---- Reconnect -----------------------------------------------------------------------------------

TEST_F(WhatsAppReplyDelivery, AReconnectDuringASendStopsItAndThePartIsNeverSentAgain)
{
    const QJsonObject silent{{QStringLiteral("when"), QJsonArray{QStringLiteral("send")}}, {QStringLiteral("hang"), true}};
    scenario({syncSession(), kLinked, silent});
    const auto old = startSession();
    ready(QStringLiteral("a"), 2);
    ManualBootTimers timers;

    const auto flushing = test::begin(transport_->flush(connection_));
    EXPECT_TRUE(test::waitUntil([&] { return hanging() == 2; }, test::kGenerousWaitMs));
    const auto reconnecting = test::begin(transport_->reconnect(connection_));
    ASSERT_TRUE(test::waitFor(flushing));
    EXPECT_EQ(setupText(flushing->error), kStoppedEarly);
    EXPECT_EQ(states(), (QList{DeliveryState::unknown, DeliveryState::ready}));
    EXPECT_FALSE(old->running());
    EXPECT_FALSE(transport_->session(draft_.relayID));

    // Nothing is read before the stopped clients had their moment to end.
    EXPECT_FALSE(reconnecting->done);
    EXPECT_EQ(test::fireWhenArmed(timers, 400ms), 1);
    ASSERT_TRUE(test::waitFor(reconnecting));
    ASSERT_TRUE(reconnecting->value) << setupText(reconnecting->error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_TRUE(reconnecting->value->linked);
    EXPECT_EQ(reconnecting->value->deliveryUnknown, 1);
    // The status read started a new sync session.
    const auto renewed = transport_->session(draft_.relayID);
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed, old);
    EXPECT_TRUE(test::waitUntil([&] { return renewed->connected(); }, test::kGenerousWaitMs));

    // The uncertain part is never sent again, and the part after it waits.
    forgetRecords();
    EXPECT_TRUE(flush().value);
    EXPECT_TRUE(sentTexts().isEmpty());
}

TEST_F(WhatsAppReplyDelivery, AReconnectDuringAnothersWaitCancelsTheFirst)
{
    scenario({syncSession(), kLinked});
    ManualBootTimers timers;
    const auto first = test::begin(transport_->reconnect(connection_));
    const auto second = test::begin(transport_->reconnect(connection_));
    EXPECT_EQ(test::fireWhenArmed(timers, 400ms, 2), 2);
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_TRUE(first->thrown<Cancelled>());
    ASSERT_TRUE(second->value) << setupText(second->error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(commands(), (QList<QStringList>{{QStringLiteral("auth"), QStringLiteral("status")}}));
}

// ---- Unlink --------------------------------------------------------------------------------------

class WhatsAppUnlink : public WhatsAppReplyDelivery {
protected:
    void SetUp() override
    {
        WhatsAppReplyDelivery::SetUp();
        ASSERT_TRUE(QDir().mkpath(store()));
        test::writeFile(store() + QStringLiteral("/device.db"), "keys");
        ready(QStringLiteral("a"), 1);
    }
    QString store() const { return setupFolder() + QStringLiteral("/linked-device"); }
    // The folders set aside in the storage.
    QStringList setAside() const
    {
        return QDir(paths().storage).entryList({QStringLiteral("unlinked-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    test::TaskResult<void> unlink(const WhatsAppRelayConnection& connection)
    {
        ManualBootTimers timers;
        const auto result = test::begin(transport_->unlink(connection));
        EXPECT_EQ(test::fireWhenArmed(timers, 500ms), 1);
        EXPECT_TRUE(test::waitFor(result));
        return *result;
    }
};

TEST_F(WhatsAppUnlink, LogsOutRemovesTheStoreAndSetsTheFolderAside)
{
    const QJsonObject loggedOut = answer({QStringLiteral("auth"), QStringLiteral("logout")}, {{QStringLiteral("logged_out"), true}});
    const struct {
        const char* label;
        QJsonObject status;
        QList<QStringList> commands;
    } cases[] = {
        {"still linked", kLinked, {{QStringLiteral("auth"), QStringLiteral("status")}, {QStringLiteral("auth"), QStringLiteral("logout")}}},
        {"no longer linked", kNotLinked, {{QStringLiteral("auth"), QStringLiteral("status")}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        for (const QString& aside : setAside())
            ASSERT_TRUE(QDir(paths().storage + u'/' + aside).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(store()));
        clearDeliveries();
        ready(QStringLiteral("a"), 1);
        scenario({syncSession(), entry.status, loggedOut});
        const auto session = startSession();
        forgetRecords();

        const auto unlinked = unlink(connection_);
        ASSERT_TRUE(unlinked.value) << setupText(unlinked.error).value_or(QStringLiteral("no sentence")).toStdString();
        EXPECT_EQ(commands(), entry.commands);
        EXPECT_FALSE(session->running());
        EXPECT_FALSE(transport_->session(draft_.relayID));
        EXPECT_FALSE(QFileInfo::exists(setupFolder()));

        // The journal, unsent reply included, is kept aside without the device's store.
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        const QRegularExpression name(QStringLiteral(
            "^unlinked-%1-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").arg(draft_.relayID));
        EXPECT_TRUE(name.match(aside.first()).hasMatch()) << aside.first().toStdString();
        const QString kept = paths().storage + u'/' + aside.first();
        EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/queue.json")));
        EXPECT_FALSE(QFileInfo::exists(kept + QStringLiteral("/linked-device")));
        EXPECT_EQ(WhatsAppLocalQueue(kept + QStringLiteral("/queue.json"), draft_).state().deliveries.size(), 1);

        // The setup's journal was forgotten: the same setup starts over in a new folder.
        EXPECT_TRUE(journal().state().deliveries.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(setupFolder() + QStringLiteral("/queue.json")));
    }
}

TEST_F(WhatsAppUnlink, AnUnconfirmedLogoutChangesNothingOnDisk)
{
    scenario({kLinked, answer({QStringLiteral("auth"), QStringLiteral("logout")}, {{QStringLiteral("logged_out"), false}})});
    const WhatsAppLocalQueue* before = &journal();

    EXPECT_EQ(setupText(unlink(connection_).error), kLogoutUnconfirmed);
    EXPECT_TRUE(QFileInfo::exists(store() + QStringLiteral("/device.db")));
    EXPECT_TRUE(setAside().isEmpty());
    EXPECT_EQ(&journal(), before);
    EXPECT_EQ(journal().state().deliveries.size(), 1);
}

TEST_F(WhatsAppUnlink, ASetupOfAnotherKindOrWithoutAFolderNeedsNoClient)
{
    scenario({syncSession(false), kLinked});
    // Not a local setup: nothing at all happens.
    WhatsAppRelayConnection remote = connection_;
    remote.draft.transportMode.reset();
    const auto session = startSession(false);
    {
        // Ended before unlink() below holds the test's timers: one set at a time.
        ManualBootTimers timers;
        const auto untouched = test::finish(transport_->unlink(remote));
        EXPECT_TRUE(untouched.value);
        EXPECT_TRUE(timers.armed().isEmpty());
    }
    EXPECT_TRUE(session->running());
    EXPECT_TRUE(QFileInfo::exists(store() + QStringLiteral("/device.db")));

    // Without its folder the setup has nothing to log out or set aside; its journal is forgotten.
    forgetRecords();
    ASSERT_TRUE(QDir(setupFolder()).removeRecursively());
    const auto unlinked = unlink(connection_);
    ASSERT_TRUE(unlinked.value) << setupText(unlinked.error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_FALSE(session->running());
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_TRUE(setAside().isEmpty());
    EXPECT_TRUE(journal().state().deliveries.isEmpty());
}

TEST_F(WhatsAppUnlink, RefusesASetupFolderThatIsALink)
{
    // The folder a link points at is not the setup's: nothing in it is removed or moved.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath(QStringLiteral("linked-device"))));
    test::writeFile(elsewhere.filePath(QStringLiteral("linked-device/device.db")), "keys");
    ASSERT_TRUE(QDir(setupFolder()).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), setupFolder()));
    scenario({kLinked});

    EXPECT_EQ(setupText(unlink(connection_).error),
              QStringLiteral("The WhatsApp session folder must be private local storage."));
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("linked-device/device.db"))));
    EXPECT_TRUE(QFileInfo(setupFolder()).isSymLink());
    EXPECT_TRUE(setAside().isEmpty());
}

} // namespace
} // namespace lnh::whats_app_reply_delivery_test
