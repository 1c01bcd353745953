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

namespace lnh::whats_app_setup_link_test {
namespace {

const QString kPersonalNumberLinked = QStringLiteral(
    "You linked your personal sender number. Unlink it below, then link a different registered WhatsApp number for "
    "your Managing Director.");
const QString kDifferentNumberLinked = QStringLiteral(
    "A different WhatsApp number was linked. Unlink this setup first so unfinished replies cannot move to a "
    "different account.");
const QString kNoValidNumber = QStringLiteral(
    "WhatsApp did not report a valid linked number. Reconnect before allowing this office to receive requests.");

const QString kReviewAgain = QStringLiteral("Review the current local WhatsApp setup before continuing.");
const QString kStoppedEarly =
    QStringLiteral("The local WhatsApp client stopped before completing this step. Reconnect to continue.");

const QString kAlreadyLinked =
    QStringLiteral("A number is already linked. Check the connection, or unlink it before pairing a different number.");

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

QJsonObject version(const QString& printed, int exit = 0)
{
    return {{QStringLiteral("when"), QJsonArray{QStringLiteral("--version")}},
            {QStringLiteral("stdout"), printed},
            {QStringLiteral("exit"), exit}};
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

    QString store() const { return setupFolder() + QStringLiteral("/linked-device"); }
    QString storeFile() const { return store() + QStringLiteral("/session.db"); }

    // Gives the open setup a journal that has been in use, and its client a store; answers the
    // journal's state.
    WhatsAppLocalQueue::Snapshot used()
    {
        WhatsAppLocalQueue& journal = transport_->queue(draft_);
        journal.ingest({QStringLiteral("m1"), draft_.accountID, draft_.ownerE164, QStringLiteral("wa-1"),
                        QStringLiteral("Plan the week."), 1.0, QString(), 0},
                       Date::now());
        journal.change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
            snapshot.checkpoint = QStringLiteral("c9");
            snapshot.storeID = QStringLiteral("s9");
            snapshot.admissionSince = Date::now();
            snapshot.linkedNumber = kSeparate;
        });
        EXPECT_TRUE(QDir().mkpath(store()));
        test::writeFile(storeFile(), "keys");
        return journal.state();
    }

    WhatsAppRelayConnection connection_;
};

TEST_F(WhatsAppSetupLink, AReviewChecksTheClientItselfAndDescribesWhatTheSetupWillDo)
{
    test::ManualClock clock;
    // A supervisor that runs nothing: the version check does without it.
    test::writeFile(paths().sessionExecutable, "#!/bin/sh\nexit 70\n");
    const QByteArray manifest = R"({"name": "wacli", "files": ["LNHWhatsAppWacli"]})";
    test::writeFile(paths().resources + QStringLiteral("/manifest.json"), manifest);
    play(version(QStringLiteral("wacli 0.26.1\n")));

    const auto result = test::finish(transport_->review(draft_));
    ASSERT_TRUE(result.value) << setupText(result.error).value_or(QStringLiteral("no sentence")).toStdString();
    const WhatsAppSetupReview& review = *result.value;
    EXPECT_FALSE(review.id.isNull());
    EXPECT_EQ(review.draft, draft_);
    EXPECT_EQ(review.gatewayVersion, QStringLiteral("wacli 0.26.1"));
    EXPECT_EQ(review.configurationHash, WhatsAppLocalTransport::draftHash(draft_));
    EXPECT_EQ(review.packageHash,
              QString::fromLatin1(QCryptographicHash::hash(manifest, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(review.packageVersion, QStringLiteral("1.0.0"));
    EXPECT_FALSE(review.accountAlreadyOwned);
    EXPECT_TRUE(review.pluginInstalled);
    EXPECT_EQ(review.changes,
              (QStringList{QStringLiteral("Run the wacli linked-device connection installed on this computer."),
                           QStringLiteral("Keep session keys and message history in private local app storage."),
                           QStringLiteral("Accept text requests only from +491701234567. Group chats are disabled."),
                           QStringLiteral("Return completed office results to your approved conversation.")}));
    EXPECT_EQ(review.created, clock.date());
    EXPECT_FALSE(review.capabilityReviewToken);
    EXPECT_FALSE(review.acknowledgeInstallWarning);
    EXPECT_FALSE(review.additionalReview);

    // The client ran once, in its resource folder, with the five variables and its storage as home.
    const QList<QJsonObject> starts = records();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].value(QStringLiteral("args")).toVariant().toStringList(), QStringList{QStringLiteral("--version")});
    EXPECT_EQ(QFileInfo(starts[0].value(QStringLiteral("cwd")).toString()).canonicalFilePath(),
              QFileInfo(paths().resources).canonicalFilePath());
    QJsonObject expected;
    for (const auto& [name, value] : WhatsAppLocalTransport::environment(paths().storage).asKeyValueRange())
        expected.insert(name, value);
    EXPECT_EQ(starts[0].value(QStringLiteral("env")).toObject(), expected);
    // A review makes nothing on disk.
    EXPECT_FALSE(QFileInfo::exists(paths().storage));
}

TEST_F(WhatsAppSetupLink, OnlyTheExactClientVersionPassesTheReview)
{
    const struct {
        QString printed;
        int exit;
        std::optional<QString> failure; // none: the review is made
    } cases[] = {
        {QStringLiteral("wacli 0.26.1"), 0, std::nullopt},
        {QStringLiteral("  wacli 0.26.1\r\n\n"), 0, std::nullopt},
        {QStringLiteral("wacli 0.26.2\n"), 0, WhatsAppLocalTransport::clientVersionText(paths())},
        {QStringLiteral("wacli 0.26.10\n"), 0, WhatsAppLocalTransport::clientVersionText(paths())},
        {QStringLiteral("wacli version 0.26.1\n"), 0, WhatsAppLocalTransport::clientVersionText(paths())},
        {QStringLiteral("wacli 0.26.1\nbuilt today\n"), 0, WhatsAppLocalTransport::clientVersionText(paths())},
        {QString(), 0, WhatsAppLocalTransport::clientVersionText(paths())},
        // The right words from a client that then fails do not count.
        {QStringLiteral("wacli 0.26.1\n"), 1, kStoppedEarly},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.printed.toStdString() + " exit " + std::to_string(entry.exit));
        play(version(entry.printed, entry.exit));
        const auto result = test::finish(transport_->review(draft_));
        EXPECT_EQ(setupText(result.error), entry.failure);
        EXPECT_EQ(result.value.has_value(), !entry.failure);
    }
}

TEST_F(WhatsAppSetupLink, AReviewWithoutTheClientOrOfAnInvalidDraftStartsNothing)
{
    play(version(QStringLiteral("wacli 0.26.1\n")));
    WhatsAppSetupDraft invalid = draft_;
    invalid.ownerE164 = QStringLiteral("01701234567");
    const auto refused = test::finish(transport_->review(invalid));
    const auto failure = refused.thrown<WhatsAppSetupError>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), WhatsAppSetupError::Kind::invalid);

    ASSERT_TRUE(QFile::remove(paths().resources + QStringLiteral("/manifest.json")));
    EXPECT_EQ(setupText(test::finish(transport_->review(draft_)).error), WhatsAppLocalTransport::clientMissingText(paths()));
    EXPECT_TRUE(records().isEmpty());

    // A package description that is not text cannot be fingerprinted: neither reviewed nor
    // provisioned, and said in a sentence.
    test::writeFile(paths().resources + QStringLiteral("/manifest.json"), "{\"name\": \"\xff\xfe\"}");
    EXPECT_EQ(setupText(test::finish(transport_->review(draft_)).error), WhatsAppLocalTransport::clientManifestText(paths()));
    WhatsAppSetupReview review;
    review.draft = draft_;
    review.configurationHash = WhatsAppLocalTransport::draftHash(draft_);
    EXPECT_EQ(setupText(test::finish(transport_->provision(review)).error), WhatsAppLocalTransport::clientManifestText(paths()));
}

TEST_F(WhatsAppSetupLink, EveryFieldOfTheDraftCountsInItsFingerprint)
{
    const QString original = WhatsAppLocalTransport::draftHash(draft_);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(original).hasMatch()) << original.toStdString();
    EXPECT_EQ(WhatsAppLocalTransport::draftHash(WhatsAppSetupDraft(draft_)), original);
    const std::pair<const char*, std::function<void(WhatsAppSetupDraft&)>> edits[] = {
        {"director's name", [](WhatsAppSetupDraft& d) { d.directorName += u'.'; }},
        {"owner's number", [](WhatsAppSetupDraft& d) { d.ownerE164 = QStringLiteral("+491701234568"); }},
        {"client", [](WhatsAppSetupDraft& d) { d.clientID = QUuid::createUuid(); }},
        {"director", [](WhatsAppSetupDraft& d) { d.directorID = QUuid::createUuid(); }},
        {"host's name", [](WhatsAppSetupDraft& d) { d.host.name = QStringLiteral("Elsewhere"); }},
        {"no transport mode", [](WhatsAppSetupDraft& d) { d.transportMode.reset(); }},
        {"account", [](WhatsAppSetupDraft& d) { d.accountID += u'x'; }},
    };
    for (const auto& [label, edit] : edits) {
        SCOPED_TRACE(label);
        WhatsAppSetupDraft changed = draft_;
        edit(changed);
        EXPECT_NE(WhatsAppLocalTransport::draftHash(changed), original);
    }
}

TEST_F(WhatsAppSetupLink, ProvisioningTakesOnlyACurrentReviewAndOpensTheSetup)
{
    test::ManualClock clock;
    play(version(QStringLiteral("wacli 0.26.1\n")));
    const auto reviewed = test::finish(transport_->review(draft_));
    ASSERT_TRUE(reviewed.value) << setupText(reviewed.error).value_or(QStringLiteral("no sentence")).toStdString();
    const WhatsAppSetupReview review = *reviewed.value;
    forgetRecords();

    const auto refused = [&](const WhatsAppSetupReview& given) {
        const auto failure = test::finish(transport_->provision(given)).thrown<WhatsAppSetupError>();
        return failure && failure->kind() == WhatsAppSetupError::Kind::invalid
               && failure->localizedDescription() == kReviewAgain;
    };
    // The draft changed after the review, even only in the director's name.
    WhatsAppSetupReview renamed = review;
    renamed.draft.directorName = QStringLiteral("Mara B.");
    EXPECT_TRUE(refused(renamed));
    // The client's package changed after the review.
    const QString manifest = paths().resources + QStringLiteral("/manifest.json");
    test::writeFile(manifest, "{ }");
    EXPECT_TRUE(refused(review));
    test::writeFile(manifest, "{}");
    // Ten minutes is too old.
    clock.advance(600.0);
    EXPECT_TRUE(refused(review));
    EXPECT_FALSE(QFileInfo::exists(setupFolder()));

    clock.advance(-1.0);
    const auto provisioned = test::finish(transport_->provision(review));
    ASSERT_TRUE(provisioned.value) << setupText(provisioned.error).value_or(QStringLiteral("no sentence")).toStdString();
    const WhatsAppRelayConnection& connection = *provisioned.value;
    EXPECT_EQ(connection.draft, draft_);
    EXPECT_EQ(connection.installedVersion, QStringLiteral("1.0.0"));
    EXPECT_TRUE(connection.enabled);
    EXPECT_FALSE(connection.linkedAt);
    EXPECT_FALSE(connection.verifiedAt);
    EXPECT_FALSE(connection.verificationInboxID);
    EXPECT_FALSE(connection.verificationJobID);
    EXPECT_FALSE(connection.verificationHandoff);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^LNH-CONNECT-[0-9A-F]{8}$")).match(connection.verificationCode).hasMatch())
        << connection.verificationCode.toStdString();
    // The setup's private folder and its journal now exist; the client did not run again.
    EXPECT_EQ(QFileInfo(setupFolder()).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                   | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_TRUE(QFileInfo(setupFolder() + QStringLiteral("/queue.json")).isFile());
    EXPECT_TRUE(records().isEmpty());

    // A review dated ahead of the clock passes; each provisioning has a code of its own.
    clock.advance(-3600.0);
    const auto again = test::finish(transport_->provision(review));
    ASSERT_TRUE(again.value);
    EXPECT_NE(again.value->verificationCode, connection.verificationCode);
}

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
    transport_->queue(draft_);
    const WhatsAppLocalQueue::Snapshot journal = used();
    const std::pair<const char*, std::function<QCoro::Task<>()>> reads[] = {
        {"status", [&]() -> QCoro::Task<> { co_await transport_->status(connection_, std::nullopt); }},
        {"waitLogin", [&]() -> QCoro::Task<> { co_await transport_->waitLogin(connection_, {}); }},
        {"startLogin", [&]() -> QCoro::Task<> { co_await transport_->startLogin(connection_); }},
    };
    for (const auto& [label, read] : reads) {
        SCOPED_TRACE(label);
        // The client answers (linked for the status, not linked for the login), but the setup is
        // suspended before the answer is read.
        const bool login = label == std::string_view("startLogin");
        scenario(QJsonArray{authStatus(login ? notLinked() : linkedTo(kSeparate), true), session("sync"),
                            session("auth")});
        forgetRecords();
        ManualBootTimers timers;
        const auto result = test::begin(read());
        hangingClient();
        transport_->suspend(draft_.relayID);
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_TRUE(result->thrown<Cancelled>());
        EXPECT_FALSE(transport_->session(draft_.relayID));
        EXPECT_FALSE(timers.armed().contains(std::chrono::milliseconds(400)));
        EXPECT_TRUE(QFile::exists(storeFile()));
        EXPECT_EQ(transport_->queue(draft_).state(), journal);
    }
    EXPECT_TRUE(sessionModes().isEmpty());
}

TEST_F(WhatsAppSetupLink, PairingRefusesALinkedNumberAndChangesNothing)
{
    scenario(QJsonArray{authStatus(linkedTo(kSeparate)), session("sync"), session("auth")});
    transport_->queue(draft_);
    const WhatsAppLocalQueue::Snapshot journal = used();
    const auto running = transport_->start(draft_, false);
    hangingClient();

    const auto result = test::finish(transport_->startLogin(connection_));
    EXPECT_EQ(setupText(result.error), kAlreadyLinked);
    EXPECT_EQ(transport_->queue(draft_).state(), journal);
    EXPECT_TRUE(QFile::exists(storeFile()));
    EXPECT_TRUE(running->running());
    EXPECT_EQ(transport_->session(draft_.relayID), running);
    EXPECT_EQ(transport_->generation(draft_.relayID), 0);
    EXPECT_EQ(sessionModes(), QStringList{QStringLiteral("sync")});
}

TEST_F(WhatsAppSetupLink, PairingStartsOverWithANewStoreAndReadsMessagesFromTheBeginning)
{
    const QJsonObject code{{QStringLiteral("event"), QStringLiteral("qr_code")},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("code"), QStringLiteral("2@pair")}}}};
    scenario(QJsonArray{authStatus(notLinked()), session("sync"), session("auth", QJsonArray{code})});
    transport_->queue(draft_);
    const WhatsAppLocalQueue::Snapshot before = used();
    const auto running = transport_->start(draft_, false);
    const qint64 pid = hangingClient();

    ManualBootTimers timers;
    const auto result = test::begin(transport_->startLogin(connection_));
    // The old client is stopped and given its time before its store goes.
    ASSERT_TRUE(test::waitUntil([&] { return result->done || timers.armed().contains(std::chrono::milliseconds(400)); },
                                test::kGenerousWaitMs));
    EXPECT_FALSE(running->running());
    EXPECT_EQ(transport_->generation(draft_.relayID), 1);
    EXPECT_TRUE(QFile::exists(storeFile()));
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(400)), 1);
    // Then the login client runs, and the first code it shows comes back. (The old client's stop
    // arms a timer of its own.) The wait for the code counts its polls, so a poll is only let
    // through once the login client has shown its code or stopped, however slow it is to start.
    const auto codeShown = [&] {
        const auto login = transport_->session(draft_.relayID);
        return login && login != running && (login->qr() || !login->running());
    };
    while (!result->done) {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return result->done
                       || (timers.armed().contains(WhatsAppLocalTransport::codePollInterval) && codeShown());
            },
            test::kGenerousWaitMs));
        timers.fire(WhatsAppLocalTransport::codePollInterval);
    }
    ASSERT_TRUE(result->value) << setupText(result->error).value_or(QStringLiteral("no sentence")).toStdString();
    EXPECT_EQ(result->value->sessionKey,
              QString::fromLatin1(QCryptographicHash::hash("2@pair", QCryptographicHash::Sha256).toHex()));

    EXPECT_FALSE(QFileInfo::exists(store()));
    const WhatsAppLocalQueue::Snapshot& after = transport_->queue(draft_).state();
    EXPECT_EQ(after.checkpoint, QStringLiteral("beginning"));
    EXPECT_FALSE(after.storeID);
    EXPECT_FALSE(after.admissionSince);
    EXPECT_EQ(after.linkedNumber, kSeparate);
    EXPECT_EQ(after.rows, before.rows);
    const auto login = transport_->session(draft_.relayID);
    ASSERT_TRUE(login);
    EXPECT_NE(login, running);
    EXPECT_TRUE(login->running());
    EXPECT_EQ(sessionModes(), (QStringList{QStringLiteral("sync"), QStringLiteral("auth")}));
    EXPECT_TRUE(test::waitUntil([&] { return gone(pid); }, test::kGenerousWaitMs));
}

TEST_F(WhatsAppSetupLink, TheLoginIsDoneOnceTheLinkedNumberIsConnected)
{
    scenario(QJsonArray{authStatus(notLinked())});
    EXPECT_EQ(test::finish(transport_->waitLogin(connection_, {})).value, false);

    scenario(QJsonArray{authStatus(linkedTo(kSeparate)), session("sync", {event("connected")})});
    // Linked, and the sync client only starts now.
    EXPECT_EQ(test::finish(transport_->waitLogin(connection_, {})).value, false);
    const auto session = transport_->session(draft_.relayID);
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::waitUntil([&] { return session->connected(); }, test::kGenerousWaitMs));
    EXPECT_EQ(test::finish(transport_->waitLogin(connection_, {})).value, true);
    EXPECT_EQ(transport_->queue(draft_).state().linkedNumber, kSeparate);
}

} // namespace
} // namespace lnh::whats_app_setup_link_test
