#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "base/Cancellation.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"
#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppClientStandIn.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace lnh {
namespace {

const QString kPersonalNumberLinked = QStringLiteral(
    "You linked your personal sender number. Unlink it below, then link a different registered WhatsApp number for "
    "your Managing Director.");
const QString kDifferentNumberLinked = QStringLiteral(
    "A different WhatsApp number was linked. Unlink this setup first so unfinished replies cannot move to a "
    "different account.");
const QString kNoValidNumber = QStringLiteral(
    "WhatsApp did not report a valid linked number. Reconnect before allowing this office to receive requests.");

const QString kOwner = QStringLiteral("+491701234567");
const QString kSeparate = QStringLiteral("+4915112345678");

QJsonObject authStatus(const QJsonObject& data, bool hang = false)
{
    QJsonObject entry{{QStringLiteral("when"), QJsonArray{QStringLiteral("auth"), QStringLiteral("status")}},
                      {QStringLiteral("result"), QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}}}};
    if (hang)
        entry.insert(QStringLiteral("hang"), true);
    return entry;
}

QJsonObject linkedTo(const QString& number)
{
    return {{QStringLiteral("authenticated"), true},
            {QStringLiteral("linked_jid"), QString(number.mid(1) + QStringLiteral(":7@s.whatsapp.net"))}};
}

QJsonObject notLinked()
{
    return {{QStringLiteral("authenticated"), false}};
}

// A long-running client of the given mode that reports `events` and then runs until it is ended.
QJsonObject session(const char* mode, const QJsonArray& events = {})
{
    return {{QStringLiteral("when"), QJsonArray{QString::fromUtf8(mode)}},
            {QStringLiteral("events"), events},
            {QStringLiteral("hang"), true}};
}

QJsonObject event(const char* name)
{
    return {{QStringLiteral("event"), QString::fromUtf8(name)}};
}

class WhatsAppSetupLink : public WhatsAppStandInInstallation {
protected:
    void SetUp() override
    {
        WhatsAppStandInInstallation::SetUp();
        if (HasFatalFailure())
            return;
        // Nothing of the private storage exists before a setup is opened.
        ASSERT_TRUE(QDir(paths().storage).removeRecursively());
        ASSERT_EQ(draft_.ownerE164, kOwner);
        connection_.draft = draft_;
    }

    // The modes of the long-running clients started so far, in order.
    QStringList sessionModes() const
    {
        QStringList modes;
        for (const QJsonObject& line : records()) {
            const QStringList args = line.value(QStringLiteral("args")).toVariant().toStringList();
            if (args.contains(QStringLiteral("--events")))
                modes << args.value(args.indexOf(QStringLiteral("--events")) + 1);
        }
        return modes;
    }

    test::TaskResult<WhatsAppRelayStatus> status(std::optional<QString> resultID = std::nullopt)
    {
        return test::finish(transport_->status(connection_, std::move(resultID)));
    }

    WhatsAppRelayConnection connection_;
};

TEST_F(WhatsAppSetupLink, TheLinkStateNamesTheNumberWithoutItsDevice)
{
    const struct {
        QJsonValue authenticated;
        QJsonValue address; // undefined: the key is missing
        std::optional<QString> number; // none: not linked
        bool fails = false;
    } cases[] = {
        {true, QStringLiteral("4915112345678@s.whatsapp.net"), kSeparate},
        {true, QStringLiteral("4915112345678:12@s.whatsapp.net"), kSeparate},
        {true, QStringLiteral("12345678:99999@s.whatsapp.net"), QStringLiteral("+12345678")},
        {true, QStringLiteral("123456789012345@s.whatsapp.net"), QStringLiteral("+123456789012345")},
        // Only the boolean true is a link; then the address does not matter.
        {false, QStringLiteral("4915112345678@s.whatsapp.net"), std::nullopt},
        {QStringLiteral("true"), QStringLiteral("4915112345678@s.whatsapp.net"), std::nullopt},
        {QJsonValue::Undefined, QJsonValue::Undefined, std::nullopt},
        // Linked, but without a number that can be the separate one.
        {true, QJsonValue::Undefined, std::nullopt, true},
        {true, 4915112345678.0, std::nullopt, true},
        {true, QStringLiteral("04915112345678@s.whatsapp.net"), std::nullopt, true},
        {true, QStringLiteral("1234567@s.whatsapp.net"), std::nullopt, true},
        {true, QStringLiteral("1234567890123456@s.whatsapp.net"), std::nullopt, true},
        {true, QStringLiteral("4915112345678:123456@s.whatsapp.net"), std::nullopt, true},
        {true, QStringLiteral("4915112345678@lid"), std::nullopt, true},
        {true, QStringLiteral("4915112345678@s.whatsappxnet"), std::nullopt, true},
        {true, QStringLiteral("4915112345678@s.whatsapp.net\n"), std::nullopt, true},
    };
    transport_->queue(draft_);
    for (const auto& entry : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonObject{{QStringLiteral("a"), entry.authenticated}, {QStringLiteral("j"), entry.address}})
                         .toJson(QJsonDocument::Compact)
                         .toStdString());
        QJsonObject data;
        if (!entry.authenticated.isUndefined())
            data.insert(QStringLiteral("authenticated"), entry.authenticated);
        if (!entry.address.isUndefined())
            data.insert(QStringLiteral("linked_jid"), entry.address);
        play(authStatus(data));
        const auto link = test::finish(transport_->auth(draft_));
        if (entry.fails) {
            EXPECT_EQ(setupText(link.error), kNoValidNumber);
            continue;
        }
        ASSERT_TRUE(link.value) << setupText(link.error).value_or(QStringLiteral("no sentence")).toStdString();
        EXPECT_EQ(link.value->linked, entry.number.has_value());
        EXPECT_EQ(link.value->number, entry.number);
    }
    // The read is the client's read-only status command with its 20-second limit.
    const QStringList args = records().first().value(QStringLiteral("args")).toVariant().toStringList();
    EXPECT_EQ(args.mid(args.size() - 5), (QStringList{QStringLiteral("--timeout"), QStringLiteral("20s"),
                                                      QStringLiteral("--read-only"), QStringLiteral("auth"),
                                                      QStringLiteral("status")}));
}

TEST_F(WhatsAppSetupLink, ALinkedNumberThatMayNotServeStopsTheClientAndReadsAsUnlinked)
{
    const struct {
        const char* label;
        QString linked;
        std::optional<QString> recorded; // the number the journal holds from an earlier pairing
        QString issue;
    } cases[] = {
        {"the owner's own number", kOwner, std::nullopt, kPersonalNumberLinked},
        {"the owner's own number, after another", kOwner, kSeparate, kPersonalNumberLinked},
        {"another number than the recorded one", QStringLiteral("+4915199999999"), kSeparate, kDifferentNumberLinked},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        scenario(QJsonArray{authStatus(linkedTo(entry.linked)), session("sync", {event("connected")})});
        transport_->suspend(draft_.relayID);
        WhatsAppLocalQueue& journal = transport_->queue(draft_);
        journal.change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
            snapshot.linkedNumber = entry.recorded;
            snapshot.admissionSince.reset();
        });
        // A client that already runs is stopped.
        const auto running = transport_->start(draft_, false);
        ASSERT_TRUE(test::waitUntil([&] { return running->connected(); }, test::kGenerousWaitMs));
        forgetRecords();

        for (int read = 0; read < 2; ++read) {
            const auto result = status(QStringLiteral("r1"));
            ASSERT_TRUE(result.value) << setupText(result.error).value_or(QStringLiteral("no sentence")).toStdString();
            EXPECT_FALSE(result.value->linked);
            EXPECT_FALSE(result.value->connected);
            EXPECT_EQ(result.value->issue, entry.issue);
            ASSERT_TRUE(result.value->delivery);
            EXPECT_EQ(result.value->delivery->state, QStringLiteral("not_found"));
            EXPECT_EQ(result.value->accountID, draft_.accountID);
            EXPECT_FALSE(running->running());
            // The ended session stays the setup's; no other is started.
            EXPECT_EQ(transport_->session(draft_.relayID), running);
        }
        EXPECT_TRUE(sessionModes().isEmpty());
        EXPECT_EQ(journal.state().linkedNumber, entry.recorded);
        EXPECT_FALSE(journal.state().admissionSince);
    }
}

TEST_F(WhatsAppSetupLink, TheFirstConnectedReadOfALinkStartsAdmissionAndRecordsTheNumberOnce)
{
    test::ManualClock clock;
    scenario(QJsonArray{authStatus(linkedTo(kSeparate)), session("sync", {event("connected")})});

    // Linked, but the client only starts now: not connected yet, and nothing is recorded.
    const auto first = status();
    ASSERT_TRUE(first.value) << setupText(first.error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_TRUE(first.value->linked);
    EXPECT_FALSE(first.value->connected);
    EXPECT_FALSE(first.value->delivery);
    EXPECT_EQ(first.value->counts.size(), 6);
    const WhatsAppLocalQueue& journal = transport_->queue(draft_);
    EXPECT_FALSE(journal.state().admissionSince);
    EXPECT_FALSE(journal.state().linkedNumber);
    EXPECT_TRUE(test::waitUntil([&] { return !sessionModes().isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(sessionModes(), QStringList{QStringLiteral("sync")});

    const auto session = transport_->session(draft_.relayID);
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::waitUntil([&] { return session->connected(); }, test::kGenerousWaitMs));
    const Date connectedAt = clock.date();
    const auto second = status();
    ASSERT_TRUE(second.value);
    EXPECT_TRUE(second.value->linked);
    EXPECT_TRUE(second.value->connected);
    EXPECT_FALSE(second.value->issue);
    EXPECT_EQ(journal.state().admissionSince, connectedAt);
    EXPECT_EQ(journal.state().linkedNumber, kSeparate);

    // Later reads reuse the running client and change nothing.
    clock.advance(30.0);
    const auto third = status();
    ASSERT_TRUE(third.value);
    EXPECT_TRUE(third.value->connected);
    EXPECT_EQ(journal.state().admissionSince, connectedAt);
    EXPECT_EQ(transport_->session(draft_.relayID), session);
    EXPECT_EQ(sessionModes(), QStringList{QStringLiteral("sync")});

    // The client reports trouble: still linked, no longer connected, with the client's sentence.
    session->receive(QStringLiteral("{\"event\":\"reconnecting\"}"));
    const auto fourth = status();
    ASSERT_TRUE(fourth.value);
    EXPECT_TRUE(fourth.value->linked);
    EXPECT_FALSE(fourth.value->connected);
    EXPECT_EQ(fourth.value->issue, WhatsAppWacliSession::reconnectingText);
}

TEST_F(WhatsAppSetupLink, AnUnlinkedSetupStartsNoClientAndShowsTheLoginsIssue)
{
    scenario(QJsonArray{authStatus(notLinked()), session("auth", {event("error")})});
    const auto quiet = status();
    ASSERT_TRUE(quiet.value) << setupText(quiet.error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_FALSE(quiet.value->linked);
    EXPECT_FALSE(quiet.value->connected);
    EXPECT_FALSE(quiet.value->issue);
    EXPECT_FALSE(transport_->session(draft_.relayID));
    EXPECT_TRUE(sessionModes().isEmpty());

    transport_->queue(draft_);
    const auto login = transport_->start(draft_, true);
    ASSERT_TRUE(test::waitUntil([&] { return login->issue().has_value(); }, test::kGenerousWaitMs));
    const auto waiting = status();
    ASSERT_TRUE(waiting.value);
    EXPECT_FALSE(waiting.value->linked);
    EXPECT_EQ(waiting.value->issue, WhatsAppWacliSession::errorText);
    EXPECT_FALSE(transport_->queue(draft_).state().admissionSince);
}

TEST_F(WhatsAppSetupLink, AReadOvertakenByASuspendEndsCancelledAndStartsNothing)
{
    // The client answers linked, but is suspended before the answer is read.
    scenario(QJsonArray{authStatus(linkedTo(kSeparate), true), session("sync")});
    const auto result = test::begin(transport_->status(connection_, std::nullopt));
    hangingClient();
    transport_->suspend(draft_.relayID);
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_TRUE(result->thrown<Cancelled>());
    EXPECT_FALSE(transport_->session(draft_.relayID));
    EXPECT_TRUE(sessionModes().isEmpty());
}

} // namespace
} // namespace lnh
