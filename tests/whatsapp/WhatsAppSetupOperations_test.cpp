#include "whatsapp/WhatsAppCoordinator.h"

#include "base/Async.h"
#include "platform/BootTimer.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "whatsapp/FakeWhatsAppSides.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh::whats_app_setup_operations_test {

namespace {

using Probe = WhatsAppCoordinatorProbe;

const QString expiredText = u"The setup review expired. Review the local connection again before continuing."_s;
const QString differentIdentityText = u"The local connection returned a different identity. Setup has stopped."_s;
const QString alreadyLinkedText =
    u"A number is already linked. Check the connection, or unlink it before pairing a different number."_s;
const QString resumeText = u"Resume this connection before reconnecting."_s;
const QString notSavedText =
    u"The WhatsApp setup could not be saved on this computer. Check that its disk has free space."_s;
const QString ownerNumberText = u"Enter your own WhatsApp number with country code, for example +491701234567. Use "
                                "the separate number only when linking the QR."_s;

// The transport's answers, as tasks of their own (a coroutine lambda would outlive its captures).
template <class T>
QCoro::Task<T> answer(T value)
{
    co_return value;
}
QCoro::Task<> answered()
{
    co_return;
}
template <class T>
QCoro::Task<T> refuse(QString text)
{
    throw WhatsAppSetupError::unavailable(text);
    co_return T();
}
QCoro::Task<> refused(QString text)
{
    throw WhatsAppSetupError::unavailable(text);
    co_return;
}
template <class T>
QCoro::Task<T> awaitGate(Completion<T> gate)
{
    co_return co_await gate;
}

WhatsAppLoginQR qrCode(const QString& key)
{
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A") + key.toUtf8();
    return WhatsAppLoginQR::make(key, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()), Date{1});
}

WhatsAppRelayStatus linkStatus(const WhatsAppRelayConnection& connection, bool linked, bool connected)
{
    WhatsAppRelayStatus status;
    status.version = u"1.0.0"_s;
    status.linked = linked;
    status.connected = connected;
    status.accountID = connection.draft.accountID;
    return status;
}

WhatsAppInboundMessage codeMessage(const WhatsAppRelayConnection& connection, const QString& id,
                                   const QString& leaseToken, std::optional<QString> chat)
{
    WhatsAppInboundMessage message;
    message.id = id;
    message.accountId = connection.draft.accountID;
    message.peer = u"+491701234567"_s;
    message.messageId = u"W-"_s + id;
    message.text = connection.verificationCode;
    message.receivedAt = 1'700'000'000'000;
    message.leaseToken = leaseToken;
    message.leaseExpiresAt = 1'700'000'060'000;
    message.chat = std::move(chat);
    return message;
}

class WhatsAppSetupOperationsTest : public ::testing::Test {
protected:
    QString file() const { return dir.path() + u"/WhatsApp/state.json"_s; }

    // A local setup of a new office whose managing director is current.
    WhatsAppRelayConnection setupOfNewOffice()
    {
        const QUuid officeID = QUuid::createUuid();
        const QUuid directorID = QUuid::createUuid();
        office->directors.insert(officeID, directorID);
        WhatsAppRelayConnection connection;
        connection.draft =
            WhatsAppSetupDraft::local(officeID, directorID, u"Mara"_s, clientID, u"+491701234567"_s);
        connection.installedVersion = u"1.0.0"_s;
        connection.verificationCode = u"LNH-CONNECT-0A1B2C3D"_s;
        return connection;
    }

    // A setup of the remote-host kind, which is disabled at start and leaves an issue on screen.
    WhatsAppRelayConnection remoteSetup()
    {
        WhatsAppRelayConnection remote = setupOfNewOffice();
        remote.draft.transportMode.reset();
        return remote;
    }
    WhatsAppSetupReview reviewOf(const WhatsAppSetupDraft& draft, Date created) const
    {
        WhatsAppSetupReview review;
        review.id = QUuid::createUuid();
        review.draft = draft;
        review.gatewayVersion = u"wacli 0.26.1"_s;
        review.packageVersion = u"1.0.0"_s;
        review.created = created;
        return review;
    }

    std::unique_ptr<WhatsAppCoordinator> start(WhatsAppLocalState state = {})
    {
        state.clientID = clientID;
        stateFile().write(state);
        auto fake = std::make_unique<test::FakeWhatsAppTransport>();
        transport = fake.get();
        return std::make_unique<WhatsAppCoordinator>(file(), std::move(fake), office);
    }
    std::unique_ptr<WhatsAppCoordinator> startWith(const QList<WhatsAppRelayConnection>& connections)
    {
        WhatsAppLocalState state;
        state.connections = connections;
        return start(state);
    }

    test::WhatsAppStateFile stateFile() const { return {file()}; }
    QByteArray bytes() const { return stateFile().bytes(); }
    WhatsAppLocalState saved() const { return stateFile().saved(); }
    void blockWrites() { stateFile().blockWrites(); }

    void answerStatus(const WhatsAppRelayStatus& status)
    {
        transport->onStatus = [status](WhatsAppRelayConnection, std::optional<QString>) { return answer(status); };
    }
    // The verification reply goes all the way; the status read answers `status`.
    void confirmReplies(const WhatsAppRelayStatus& status)
    {
        transport->onAcknowledge = [](WhatsAppRelayConnection, WhatsAppHandoff) { return answered(); };
        transport->onComplete = [](WhatsAppRelayConnection, WhatsAppHandoff) { return answered(); };
        transport->onFlush = [status](WhatsAppRelayConnection) { return answer(status); };
        answerStatus(status);
    }
    static WhatsAppRelayStatus delivered(const WhatsAppRelayConnection& connection, int parts, int confirmed,
                                         const QString& state = u"sent"_s)
    {
        WhatsAppRelayStatus status = linkStatus(connection, true, true);
        status.delivery = WhatsAppDeliveryReceipt{state, confirmed, parts};
        return status;
    }

    // The pass hands over a message that carried the code.
    static test::TaskResult<void> verifyWith(WhatsAppCoordinator& coordinator, const WhatsAppRelayConnection& connection,
                                             const QString& id, const QString& leaseToken, std::optional<QString> chat)
    {
        WhatsAppInboundMessage message = codeMessage(connection, id, leaseToken, std::move(chat));
        return test::finish(Probe::verify(coordinator, connection, std::move(message)));
    }

    QTemporaryDir dir;
    test::ManualClock clock;
    const QUuid clientID = QUuid::createUuid();
    std::shared_ptr<test::FakeWhatsAppOfficeJobs> office = std::make_shared<test::FakeWhatsAppOfficeJobs>();
    test::FakeWhatsAppTransport* transport = nullptr;
};

} // namespace

// ---- Review and installation -----------------------------------------------------------------

TEST_F(WhatsAppSetupOperationsTest, AReviewDescribesTheCheckedDraftAndAnInvalidOneNeverReachesTheClient)
{
    const auto coordinator = start();
    WhatsAppSetupDraft draft = setupOfNewOffice().draft;
    draft.ownerE164 = u"  +491701234567\n"_s;
    std::optional<WhatsAppSetupDraft> asked;
    transport->onReview = [&](WhatsAppSetupDraft reviewed) {
        asked = reviewed;
        return answer(reviewOf(reviewed, clock.date()));
    };
    coordinator->setQR(qrCode(u"old"_s));

    ASSERT_TRUE(test::finish(coordinator->prepareReview(draft)).done);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->ownerE164, u"+491701234567"_s);
    ASSERT_TRUE(coordinator->review());
    EXPECT_EQ(coordinator->review()->draft, *asked);
    EXPECT_FALSE(coordinator->qr());
    EXPECT_FALSE(coordinator->issue());
    EXPECT_FALSE(coordinator->busy());

    // A draft the owner must correct clears the review on screen and shows why.
    draft.ownerE164 = u"491701234567"_s;
    test::finish(coordinator->prepareReview(draft));
    EXPECT_EQ(coordinator->issue(), ownerNumberText);
    EXPECT_FALSE(coordinator->review());
    EXPECT_EQ(transport->calls, QStringList{u"review"_s});
    EXPECT_FALSE(coordinator->busy());

    // The client's refusal is shown as it is.
    transport->onReview = [](WhatsAppSetupDraft) {
        return refuse<WhatsAppSetupReview>(
            u"The WhatsApp client at /opt/lanternhall/libexec/lanternhall/LNHWhatsAppWacli is not wacli 0.26.1, the version Lanternhall works with. Install that version there, then try again."_s);
    };
    draft.ownerE164 = u"+491701234567"_s;
    test::finish(coordinator->prepareReview(draft));
    EXPECT_EQ(coordinator->issue(),
              u"The WhatsApp client at /opt/lanternhall/libexec/lanternhall/LNHWhatsAppWacli is not wacli 0.26.1, the version Lanternhall works with. Install that version there, then try again."_s);
    EXPECT_FALSE(coordinator->review());
}

TEST_F(WhatsAppSetupOperationsTest, AReviewIsInstalledOnlyWhileItIsYoungerThanTenMinutes)
{
    const struct {
        const char* name;
        double age;
        bool installs;
    } cases[] = {
        {"599 seconds old", 599, true},
        {"600 seconds old", 600, false},
        {"dated in the future", -120, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WhatsAppRelayConnection connection = setupOfNewOffice();
        const auto coordinator = start();
        transport->onProvision = [connection](WhatsAppSetupReview) { return answer(connection); };
        answerStatus(linkStatus(connection, false, false));
        const WhatsAppSetupReview review = reviewOf(connection.draft, clock.date().addingSeconds(-c.age));
        coordinator->setReview(review);

        test::finish(coordinator->installReviewedSetup());
        EXPECT_FALSE(coordinator->busy());
        if (c.installs) {
            EXPECT_FALSE(coordinator->issue());
            EXPECT_EQ(saved().connections, QList<WhatsAppRelayConnection>{connection});
            EXPECT_FALSE(coordinator->review());
            EXPECT_EQ(transport->calls, (QStringList{u"provision"_s, u"status"_s}));
            EXPECT_EQ(coordinator->statuses().value(connection.id()), linkStatus(connection, false, false));
        } else {
            // Kept, so that the owner sees what expired.
            EXPECT_EQ(coordinator->issue(), expiredText);
            EXPECT_EQ(coordinator->review(), review);
            EXPECT_TRUE(saved().connections.isEmpty());
            EXPECT_TRUE(transport->calls.isEmpty());
        }
    }
}

TEST_F(WhatsAppSetupOperationsTest, InstallingReplacesOnlyTheSameOfficesSetup)
{
    const WhatsAppRelayConnection other = setupOfNewOffice();
    WhatsAppRelayConnection previous = setupOfNewOffice();
    previous.linkedAt = Date{100};
    previous.verifiedAt = Date{200};
    const auto coordinator = startWith({previous, other});

    WhatsAppRelayConnection fresh = previous;
    fresh.linkedAt.reset();
    fresh.verifiedAt.reset();
    fresh.verificationCode = u"LNH-CONNECT-FFFF0000"_s;
    transport->onProvision = [fresh](WhatsAppSetupReview) { return answer(fresh); };
    answerStatus(linkStatus(fresh, false, false));
    coordinator->setReview(reviewOf(previous.draft, clock.date()));

    test::finish(coordinator->installReviewedSetup());
    EXPECT_FALSE(coordinator->issue());
    EXPECT_EQ(saved().connections, (QList<WhatsAppRelayConnection>{other, fresh}));
    EXPECT_EQ(coordinator->state().connections, saved().connections);
}

TEST_F(WhatsAppSetupOperationsTest, AnInstallationThatCannotBeTrustedOrSavedKeepsTheReview)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    const auto coordinator = start();
    const WhatsAppSetupReview review = reviewOf(connection.draft, clock.date());
    coordinator->setReview(review);
    const QByteArray before = bytes();

    // The client answers for another director.
    WhatsAppRelayConnection foreign = connection;
    foreign.draft.directorID = QUuid::createUuid();
    transport->onProvision = [foreign](WhatsAppSetupReview) { return answer(foreign); };
    test::finish(coordinator->installReviewedSetup());
    EXPECT_EQ(coordinator->issue(), differentIdentityText);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(coordinator->review(), review);

    // The state file cannot be written.
    transport->onProvision = [connection](WhatsAppSetupReview) { return answer(connection); };
    blockWrites();
    test::finish(coordinator->installReviewedSetup());
    EXPECT_EQ(coordinator->issue(), notSavedText);
    EXPECT_TRUE(coordinator->state().connections.isEmpty());
    EXPECT_EQ(coordinator->review(), review);
    EXPECT_FALSE(transport->calls.contains(u"status"_s));
}

TEST_F(WhatsAppSetupOperationsTest, AStatusReadFailingAfterInstallationLeavesTheSetupSaved)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    const auto coordinator = start();
    coordinator->setReview(reviewOf(connection.draft, clock.date()));
    transport->onProvision = [connection](WhatsAppSetupReview) { return answer(connection); };
    transport->onStatus = [](WhatsAppRelayConnection, std::optional<QString>) {
        return refuse<WhatsAppRelayStatus>(u"The local WhatsApp client is not available."_s);
    };
    test::finish(coordinator->installReviewedSetup());
    EXPECT_EQ(coordinator->issue(), u"The local WhatsApp client is not available."_s);
    EXPECT_EQ(saved().connections, QList<WhatsAppRelayConnection>{connection});
    EXPECT_FALSE(coordinator->review());
    EXPECT_FALSE(coordinator->statuses().contains(connection.id()));
}

// ---- Linking -----------------------------------------------------------------------------------

TEST_F(WhatsAppSetupOperationsTest, EveryLoginStartsOverWithANewCodeAndANewQR)
{
    WhatsAppRelayConnection connection = setupOfNewOffice();
    connection.enabled = false;
    connection.linkedAt = Date{100};
    connection.verifiedAt = Date{200};
    connection.verificationInboxID = u"m1"_s;
    connection.verificationJobID = QUuid::createUuid();
    connection.verificationHandoff = WhatsAppHandoff{connection.id(), u"m1"_s, u"T"_s, *connection.verificationJobID};
    connection.verifiedPeer = u"12345@lid"_s;
    const auto coordinator = startWith({connection});
    // The number was logged out on the phone: the client no longer reports a link.
    answerStatus(linkStatus(connection, false, false));
    int logins = 0;
    transport->onStartLogin = [&](WhatsAppRelayConnection) { return answer(qrCode(u"qr-%1"_s.arg(++logins))); };

    const QRegularExpression codeShape(u"^LNH-CONNECT-[0-9A-F]{8}$"_s);
    QStringList codes;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        test::finish(coordinator->beginLogin(connection));
        EXPECT_FALSE(coordinator->issue());
        EXPECT_FALSE(coordinator->busy());
        EXPECT_EQ(coordinator->qr(), qrCode(u"qr-%1"_s.arg(round)));

        const WhatsAppRelayConnection reset = saved().connections.first();
        EXPECT_EQ(reset.verificationCode.size(), 20);
        EXPECT_TRUE(codeShape.match(reset.verificationCode).hasMatch()) << reset.verificationCode.toStdString();
        EXPECT_FALSE(codes.contains(reset.verificationCode));
        codes << reset.verificationCode;
        EXPECT_FALSE(reset.linkedAt);
        EXPECT_FALSE(reset.verifiedAt);
        EXPECT_FALSE(reset.verificationInboxID);
        EXPECT_FALSE(reset.verificationJobID);
        EXPECT_FALSE(reset.verificationHandoff);
        EXPECT_FALSE(reset.verifiedPeer);
        EXPECT_FALSE(reset.enabled);
        EXPECT_EQ(reset.draft, connection.draft);
    }
}

TEST_F(WhatsAppSetupOperationsTest, ALoginOnALinkedSetupIsRefusedWithoutTouchingItsVerification)
{
    WhatsAppRelayConnection connection = setupOfNewOffice();
    connection.linkedAt = Date{100};
    connection.verifiedAt = Date{200};
    connection.verificationInboxID = u"m1"_s;
    const auto coordinator = startWith({connection});
    answerStatus(linkStatus(connection, true, true));
    const QByteArray before = bytes();

    test::finish(coordinator->beginLogin(connection));
    EXPECT_EQ(coordinator->issue(), alreadyLinkedText);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(coordinator->state().connections, QList<WhatsAppRelayConnection>{connection});
    EXPECT_EQ(transport->calls, QStringList{u"status"_s});
    EXPECT_FALSE(coordinator->qr());
    EXPECT_FALSE(coordinator->busy());
}

TEST_F(WhatsAppSetupOperationsTest, AFailedLoginStartKeepsTheResetAndShowsWhy)
{
    WhatsAppRelayConnection connection = setupOfNewOffice();
    connection.linkedAt = Date{100};
    const auto coordinator = startWith({connection});
    answerStatus(linkStatus(connection, false, false));
    transport->onStartLogin = [](WhatsAppRelayConnection) {
        return refuse<WhatsAppLoginQR>(u"WhatsApp pairing stopped. Show a new QR to try again."_s);
    };
    test::finish(coordinator->beginLogin(connection));
    EXPECT_EQ(coordinator->issue(), u"WhatsApp pairing stopped. Show a new QR to try again."_s);
    EXPECT_FALSE(saved().connections.first().linkedAt);
    EXPECT_NE(saved().connections.first().verificationCode, connection.verificationCode);
    EXPECT_FALSE(coordinator->qr());

    // A login overtaken by a suspend of the setup ends the operation with a sentence too.
    transport->onStartLogin = [](WhatsAppRelayConnection) -> QCoro::Task<WhatsAppLoginQR> { throw Cancelled(); };
    const auto run = test::finish(coordinator->beginLogin(connection));
    ASSERT_TRUE(run.done);
    EXPECT_FALSE(run.error);
    EXPECT_EQ(coordinator->issue(), u"The work was cancelled."_s);
    EXPECT_FALSE(coordinator->busy());
}

TEST_F(WhatsAppSetupOperationsTest, PollingTheLoginRecordsTheLinkOrKeepsTheLatestCode)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    const struct {
        const char* name;
        bool linked;
        std::optional<QString> refreshed;
        std::optional<QString> shownAfter;
    } cases[] = {
        {"linked", true, std::nullopt, std::nullopt},
        {"waiting, a newer code", false, u"newer"_s, u"newer"_s},
        {"waiting, no session", false, std::nullopt, u"shown"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto coordinator = startWith({connection});
        const WhatsAppRelayStatus status = linkStatus(connection, c.linked, c.linked);
        answerStatus(status);
        std::optional<WhatsAppLoginQR> waitedOn;
        transport->onWaitLogin = [&](WhatsAppRelayConnection, WhatsAppLoginQR qr) {
            waitedOn = qr;
            return answer(c.linked);
        };
        const std::optional<WhatsAppLoginQR> refreshed =
            c.refreshed ? std::optional(qrCode(*c.refreshed)) : std::nullopt;
        transport->onRefreshedQR = [refreshed](WhatsAppRelayConnection) { return answer(refreshed); };

        // Without a code on screen there is nothing to poll.
        test::finish(coordinator->checkLogin(connection));
        EXPECT_TRUE(transport->calls.isEmpty());

        coordinator->setQR(qrCode(u"shown"_s));
        clock.advance(42);
        test::finish(coordinator->checkLogin(connection));
        EXPECT_FALSE(coordinator->issue());
        EXPECT_EQ(waitedOn, qrCode(u"shown"_s));
        EXPECT_EQ(coordinator->qr(), c.shownAfter ? std::optional(qrCode(*c.shownAfter)) : std::nullopt);
        EXPECT_EQ(saved().connections.first().linkedAt, c.linked ? std::optional(clock.date()) : std::nullopt);
        EXPECT_EQ(coordinator->statuses().value(connection.id()), status);
        EXPECT_EQ(transport->calls.last(), u"status"_s);
    }
}

TEST_F(WhatsAppSetupOperationsTest, CheckingAPausedSetupOnlyMarksItDisconnected)
{
    WhatsAppRelayConnection connection = setupOfNewOffice();
    connection.enabled = false;
    // A remote-host setup leaves its issue on screen at start.
    const auto coordinator = startWith({connection, remoteSetup()});
    const std::optional<QString> issueBefore = coordinator->issue();
    ASSERT_TRUE(issueBefore);
    Probe::setStatus(*coordinator, connection.id(), linkStatus(connection, true, true));
    QSignalSpy busy(coordinator.get(), &WhatsAppCoordinator::busyChanged);

    test::finish(coordinator->checkConnection(connection));
    EXPECT_FALSE(coordinator->statuses().value(connection.id()).connected);
    EXPECT_TRUE(coordinator->statuses().value(connection.id()).linked);
    EXPECT_TRUE(transport->calls.isEmpty());
    EXPECT_EQ(coordinator->issue(), issueBefore);
    EXPECT_EQ(busy.count(), 0);

    // An enabled one reads the status; a failure shows.
    connection.enabled = true;
    answerStatus(linkStatus(connection, true, true));
    test::finish(coordinator->checkConnection(connection));
    EXPECT_TRUE(coordinator->statuses().value(connection.id()).connected);
    EXPECT_FALSE(coordinator->issue());
    const QString invalidLink = u"WhatsApp did not report a valid linked number. Reconnect before allowing this office "
                                "to receive requests."_s;
    transport->onStatus = [invalidLink](WhatsAppRelayConnection, std::optional<QString>) {
        return refuse<WhatsAppRelayStatus>(invalidLink);
    };
    test::finish(coordinator->checkConnection(connection));
    EXPECT_EQ(coordinator->issue(), invalidLink);
    EXPECT_TRUE(coordinator->statuses().value(connection.id()).connected);
    EXPECT_FALSE(coordinator->busy());
}

// ---- One operation at a time --------------------------------------------------------------------

TEST_F(WhatsAppSetupOperationsTest, AnOperationStartedWhileAnotherRunsIsDropped)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    WhatsAppLocalState state;
    state.connections = {connection};
    state.blockedMessages = QMap<QString, WhatsAppBlockedMessage>{{connection.id(), {u"m"_s, u"T"_s, u"Too long."_s}}};
    const auto coordinator = start(state);
    coordinator->setReview(reviewOf(connection.draft, clock.date()));
    coordinator->setQR(qrCode(u"shown"_s));

    // A reconnect waits for the client.
    const Completion<WhatsAppRelayStatus> restarted;
    transport->onReconnect = [restarted](WhatsAppRelayConnection) { return awaitGate(restarted); };
    const auto running = test::begin(coordinator->reconnect(connection));
    ASSERT_TRUE(coordinator->busy());
    const QByteArray before = bytes();

    const std::pair<const char*, std::function<QCoro::Task<void>()>> others[] = {
        {"review", [&] { return coordinator->prepareReview(connection.draft); }},
        {"install", [&] { return coordinator->installReviewedSetup(); }},
        {"login", [&] { return coordinator->beginLogin(connection); }},
        {"login polling", [&] { return coordinator->checkLogin(connection); }},
        {"check", [&] { return coordinator->checkConnection(connection); }},
        {"reconnect", [&] { return coordinator->reconnect(connection); }},
        {"unlink", [&] { return coordinator->unlink(connection); }},
        {"discard", [&] { return coordinator->dismissBlockedMessage(connection); }},
    };
    for (const auto& [name, operation] : others) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(test::finish(operation()).done);
        EXPECT_EQ(transport->calls, QStringList{u"reconnect"_s});
        EXPECT_TRUE(coordinator->busy());
        EXPECT_FALSE(coordinator->issue());
    }
    EXPECT_EQ(bytes(), before);

    restarted.complete(linkStatus(connection, true, true));
    ASSERT_TRUE(test::waitFor(running));
    EXPECT_FALSE(coordinator->busy());
    EXPECT_TRUE(coordinator->statuses().value(connection.id()).connected);
}

TEST_F(WhatsAppSetupOperationsTest, AStateThatCannotBeReadAllowsNoSetupChange)
{
    QDir().mkpath(dir.path() + u"/WhatsApp"_s);
    QFile out(file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{\"version\":2}");
    out.close();
    auto fake = std::make_unique<test::FakeWhatsAppTransport>();
    transport = fake.get();
    WhatsAppCoordinator coordinator(file(), std::move(fake), office);
    ASSERT_FALSE(coordinator.readable());
    const std::optional<QString> loadIssue = coordinator.issue();

    const WhatsAppRelayConnection connection = setupOfNewOffice();
    coordinator.setReview(reviewOf(connection.draft, clock.date()));
    coordinator.setQR(qrCode(u"shown"_s));
    test::finish(coordinator.prepareReview(connection.draft));
    test::finish(coordinator.installReviewedSetup());
    test::finish(coordinator.beginLogin(connection));
    test::finish(coordinator.checkLogin(connection));
    test::finish(coordinator.unlink(connection));
    EXPECT_TRUE(transport->calls.isEmpty());
    EXPECT_EQ(coordinator.issue(), loadIssue);
    EXPECT_TRUE(coordinator.review());
    EXPECT_TRUE(coordinator.qr());
    EXPECT_EQ(bytes(), "{\"version\":2}");
}

// ---- Verification ------------------------------------------------------------------------------

TEST_F(WhatsAppSetupOperationsTest, TheCodeMessageStartsAConfirmationThatCountsOnceWhatsAppConfirmsIt)
{
    WhatsAppRelayConnection connection = setupOfNewOffice();
    connection.linkedAt = Date{100};
    const auto coordinator = startWith({connection});
    const WhatsAppRelayStatus status = delivered(connection, 1, 1);
    confirmReplies(status);
    QList<WhatsAppHandoff> handedOver;
    transport->onAcknowledge = [&](WhatsAppRelayConnection, WhatsAppHandoff handoff) {
        handedOver << handoff;
        return answered();
    };
    std::optional<QString> askedFor;
    transport->onStatus = [&](WhatsAppRelayConnection, std::optional<QString> resultID) {
        askedFor = resultID;
        return answer(status);
    };

    clock.advance(7);
    const auto run = verifyWith(*coordinator, connection, u"m1"_s, u"T1"_s, std::nullopt);
    ASSERT_TRUE(run.done);
    ASSERT_FALSE(run.error);

    const WhatsAppRelayConnection verified = saved().connections.first();
    ASSERT_TRUE(verified.verificationJobID);
    ASSERT_TRUE(verified.verificationHandoff);
    const WhatsAppHandoff& handoff = *verified.verificationHandoff;
    EXPECT_EQ(handoff.relayID, connection.id());
    EXPECT_EQ(handoff.inboxID, u"m1"_s);
    EXPECT_EQ(handoff.leaseToken, u"T1"_s);
    EXPECT_EQ(handoff.jobID, *verified.verificationJobID);
    EXPECT_EQ(handoff.phase, WhatsAppHandoffPhase::held);
    EXPECT_EQ(handoff.result,
              (WhatsAppExternalResult{WhatsAppExternalOutcome::done,
                                      u"Mara is connected to Lanternhall. Your messages are handled by your local "
                                      "office while the app is running and this computer is awake."_s}));
    EXPECT_EQ(handoff.resultID, handoff.jobID.toString(QUuid::WithoutBraces).toLower() + u"-verification"_s);
    EXPECT_EQ(verified.verificationInboxID, u"m1"_s);
    EXPECT_EQ(verified.verifiedAt, clock.date());
    EXPECT_EQ(handedOver, QList<WhatsAppHandoff>{handoff});
    EXPECT_EQ(askedFor, handoff.resultID);
    EXPECT_EQ(transport->calls, (QStringList{u"acknowledge"_s, u"complete"_s, u"flush"_s, u"status"_s}));
    EXPECT_EQ(coordinator->statuses().value(connection.id()), status);
    // The reply names no office job.
    EXPECT_EQ(office->prepares, 0);
    EXPECT_TRUE(coordinator->state().handoffs.isEmpty());
}

TEST_F(WhatsAppSetupOperationsTest, OnlyALinkedIdentityChatIsRememberedAsTheOwnersPeer)
{
    const struct {
        const char* name;
        std::optional<QString> chat;
        std::optional<QString> remembered;
    } cases[] = {
        {"linked identity", u"207381946512394@lid"_s, u"207381946512394@lid"_s},
        {"the owner's number", u"491701234567@s.whatsapp.net"_s, std::nullopt},
        {"a group", u"120363041234567890@g.us"_s, std::nullopt},
        {"not named", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WhatsAppRelayConnection connection = setupOfNewOffice();
        // A peer left from an earlier verification does not survive a new one.
        connection.verifiedPeer = u"999@lid"_s;
        const auto coordinator = startWith({connection});
        confirmReplies(delivered(connection, 1, 0, u"pending"_s));
        const auto run = verifyWith(*coordinator, connection, u"m1"_s, u"T1"_s, c.chat);
        ASSERT_FALSE(run.error);
        EXPECT_EQ(saved().connections.first().verifiedPeer, c.remembered);
        EXPECT_FALSE(saved().connections.first().verifiedAt);
    }
}

TEST_F(WhatsAppSetupOperationsTest, OnlyTheFirstCodeMessageCountsAndItsReturnKeepsTheReplyIdentity)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    const auto coordinator = startWith({connection});
    confirmReplies(delivered(connection, 1, 0, u"pending"_s));
    ASSERT_FALSE(verifyWith(*coordinator, connection, u"m1"_s, u"T1"_s, u"5@lid"_s).error);
    const WhatsAppRelayConnection first = saved().connections.first();

    // Another message with the right code leaves everything as it was.
    transport->calls.clear();
    const QByteArray before = bytes();
    ASSERT_FALSE(verifyWith(*coordinator, connection, u"m2"_s, u"T2"_s, u"6@lid"_s).error);
    EXPECT_EQ(bytes(), before);
    EXPECT_TRUE(transport->calls.isEmpty());

    // The same message under a new lease: same job and reply, the new lease token.
    ASSERT_FALSE(verifyWith(*coordinator, connection, u"m1"_s, u"T3"_s, u"5@lid"_s).error);
    const WhatsAppRelayConnection again = saved().connections.first();
    EXPECT_EQ(again.verificationJobID, first.verificationJobID);
    EXPECT_EQ(again.verificationHandoff->resultID, first.verificationHandoff->resultID);
    EXPECT_EQ(again.verificationHandoff->leaseToken, u"T3"_s);
    EXPECT_EQ(again.verifiedPeer, u"5@lid"_s);
}

TEST_F(WhatsAppSetupOperationsTest, TheSetupCountsAsVerifiedOnlyWhenEveryPartIsConfirmedOnALiveLink)
{
    WhatsAppRelayConnection base = setupOfNewOffice();
    const auto withHandoff = [](WhatsAppRelayConnection connection) {
        const QUuid jobID = QUuid::createUuid();
        connection.verificationInboxID = u"m1"_s;
        connection.verificationJobID = jobID;
        connection.verificationHandoff =
            WhatsAppHandoff{connection.id(), u"m1"_s, u"T1"_s, jobID, WhatsAppHandoffPhase::held,
                            WhatsAppExternalResult{WhatsAppExternalOutcome::done, u"Mara is connected."_s},
                            jobID.toString(QUuid::WithoutBraces) + u"-verification"_s};
        return connection;
    };
    WhatsAppRelayStatus disconnected = delivered(base, 1, 1);
    disconnected.connected = false;
    WhatsAppRelayStatus unscoped = delivered(base, 2, 2);
    unscoped.scopeVerified = false;
    const struct {
        const char* name;
        WhatsAppRelayStatus status;
        bool verified;
    } cases[] = {
        {"all of two parts confirmed", delivered(base, 2, 2), true},
        {"one of two parts confirmed", delivered(base, 2, 1), false},
        {"no parts", delivered(base, 0, 0), false},
        {"pending", delivered(base, 1, 1, u"pending"_s), false},
        {"not connected", disconnected, false},
        {"scope not checked", unscoped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WhatsAppRelayConnection connection = withHandoff(base);
        const auto coordinator = startWith({connection});
        confirmReplies(c.status);
        ASSERT_FALSE(test::finish(Probe::advanceVerification(*coordinator, connection)).error);
        EXPECT_EQ(saved().connections.first().verifiedAt.has_value(), c.verified);
        EXPECT_EQ(saved().connections.first().verificationHandoff, connection.verificationHandoff);
    }

    // Without a handoff, or for a director who is no longer current, nothing is sent.
    const auto coordinator = startWith({base});
    confirmReplies(delivered(base, 1, 1));
    ASSERT_FALSE(test::finish(Probe::advanceVerification(*coordinator, base)).error);
    const WhatsAppRelayConnection other = withHandoff(setupOfNewOffice());
    office->directors.remove(other.draft.officeID);
    Probe::mutate(*coordinator, [&](WhatsAppLocalState& state) { state.connections.append(other); });
    ASSERT_FALSE(test::finish(Probe::advanceVerification(*coordinator, other)).error);
    EXPECT_TRUE(transport->calls.isEmpty());
}

TEST_F(WhatsAppSetupOperationsTest, APauseDuringTheConfirmationStopsItQuietlyAndALaterCallGoesOn)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    const auto coordinator = startWith({connection});
    confirmReplies(delivered(connection, 1, 1));
    bool pauseOnce = true;
    transport->onComplete = [&](WhatsAppRelayConnection, WhatsAppHandoff) {
        if (std::exchange(pauseOnce, false))
            coordinator->setDeliveryEnabled(connection.id(), false);
        return answered();
    };

    const auto run = verifyWith(*coordinator, connection, u"m1"_s, u"T1"_s, std::nullopt);
    ASSERT_TRUE(run.done);
    EXPECT_FALSE(run.error);
    EXPECT_EQ(transport->calls, (QStringList{u"acknowledge"_s, u"complete"_s, u"suspend"_s}));
    const WhatsAppRelayConnection paused = saved().connections.first();
    EXPECT_TRUE(paused.verificationHandoff);
    EXPECT_FALSE(paused.verifiedAt);
    EXPECT_FALSE(coordinator->issue());

    // Resumed, the next call repeats the steps from the journal's state and finishes.
    coordinator->setDeliveryEnabled(connection.id(), true);
    transport->calls.clear();
    ASSERT_FALSE(test::finish(Probe::advanceVerification(*coordinator, saved().connections.first())).error);
    EXPECT_EQ(transport->calls, (QStringList{u"acknowledge"_s, u"complete"_s, u"flush"_s, u"status"_s}));
    EXPECT_TRUE(saved().connections.first().verifiedAt);
}

TEST_F(WhatsAppSetupOperationsTest, AJournalRefusalDuringTheConfirmationReachesThePassAndKeepsTheFields)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    const auto coordinator = startWith({connection});
    confirmReplies(delivered(connection, 1, 1));
    transport->onAcknowledge = [](WhatsAppRelayConnection, WhatsAppHandoff) {
        return refused(u"The WhatsApp reservation expired. It will be checked again without duplicating work."_s);
    };
    const auto run = verifyWith(*coordinator, connection, u"m1"_s, u"T1"_s, std::nullopt);
    const auto error = run.thrown<WhatsAppSetupError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(),
              u"The WhatsApp reservation expired. It will be checked again without duplicating work."_s);
    EXPECT_EQ(saved().connections.first().verificationInboxID, u"m1"_s);
    EXPECT_TRUE(saved().connections.first().verificationHandoff);
    // The private steps leave showing the failure to the pass.
    EXPECT_FALSE(coordinator->issue());
}

// ---- Connection controls -----------------------------------------------------------------------

TEST_F(WhatsAppSetupOperationsTest, OnlyARunningLocalSetupIsReconnected)
{
    WhatsAppRelayConnection running = setupOfNewOffice();
    WhatsAppRelayConnection paused = setupOfNewOffice();
    paused.enabled = false;
    const WhatsAppRelayConnection remote = remoteSetup();
    const WhatsAppRelayConnection unknown = setupOfNewOffice();
    const auto coordinator = startWith({running, paused, remote});
    transport->onReconnect = [&](WhatsAppRelayConnection connection) {
        return answer(linkStatus(connection, true, true));
    };
    const std::optional<QString> legacyIssue = coordinator->issue();
    ASSERT_TRUE(legacyIssue);

    // A remote-host setup is ignored without a word.
    coordinator->setQR(qrCode(u"shown"_s));
    test::finish(coordinator->reconnect(remote));
    EXPECT_EQ(coordinator->issue(), legacyIssue);
    EXPECT_TRUE(coordinator->qr());

    for (const WhatsAppRelayConnection& stopped : {paused, unknown}) {
        test::finish(coordinator->reconnect(stopped));
        EXPECT_EQ(coordinator->issue(), resumeText);
        EXPECT_FALSE(coordinator->qr());
    }
    EXPECT_TRUE(transport->calls.isEmpty());

    test::finish(coordinator->reconnect(running));
    EXPECT_FALSE(coordinator->issue());
    EXPECT_EQ(transport->calls, QStringList{u"reconnect"_s});
    EXPECT_TRUE(coordinator->statuses().value(running.id()).connected);
    EXPECT_FALSE(coordinator->busy());
}

TEST_F(WhatsAppSetupOperationsTest, UnlinkingPausesLogsOutAfterTheSessionStoppedAndForgetsTheSetup)
{
    const WhatsAppRelayConnection connection = setupOfNewOffice();
    const WhatsAppRelayConnection other = setupOfNewOffice();
    WhatsAppLocalState state;
    state.connections = {connection, other};
    state.handoffs = {WhatsAppHandoff{connection.id(), u"m1"_s, u"T1"_s, QUuid::createUuid()},
                      WhatsAppHandoff{other.id(), u"m1"_s, u"T1"_s, QUuid::createUuid()},
                      WhatsAppHandoff{connection.id(), u"m2"_s, u"T2"_s, QUuid::createUuid()}};
    state.blockedMessages = QMap<QString, WhatsAppBlockedMessage>{{connection.id(), {u"m3"_s, u"T3"_s, u"Too long."_s}},
                                                                  {other.id(), {u"m4"_s, u"T4"_s, u"Too long."_s}}};
    const auto coordinator = start(state);
    Probe::setStatus(*coordinator, connection.id(), linkStatus(connection, true, true));
    Probe::setStatus(*coordinator, other.id(), linkStatus(other, true, true));
    coordinator->setQR(qrCode(u"shown"_s));
    ManualBootTimers timers;

    // The first logout fails: the setup stays, paused.
    bool logoutFails = true;
    transport->onUnlink = [&](WhatsAppRelayConnection) {
        return logoutFails ? refused(u"WhatsApp could not confirm the logout. Try unlinking again."_s) : answered();
    };
    auto run = test::begin(coordinator->unlink(connection));
    EXPECT_EQ(transport->calls, QStringList{u"suspend"_s});
    EXPECT_EQ(transport->suspended, QList<std::optional<QString>>{connection.id()});
    EXPECT_FALSE(saved().connections.first().enabled);
    EXPECT_FALSE(coordinator->statuses().value(connection.id()).connected);
    EXPECT_FALSE(coordinator->qr());
    // The logout waits for the stopped session.
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{350ms});
    EXPECT_FALSE(transport->calls.contains(u"unlink"_s));
    EXPECT_EQ(timers.fire(350ms), 1);
    ASSERT_TRUE(test::waitFor(run));
    EXPECT_EQ(coordinator->issue(), u"WhatsApp could not confirm the logout. Try unlinking again."_s);
    EXPECT_EQ(saved().connections.size(), 2);
    EXPECT_FALSE(saved().connections.first().enabled);
    EXPECT_EQ(saved().handoffs.size(), 3);
    EXPECT_TRUE(coordinator->statuses().contains(connection.id()));
    EXPECT_FALSE(coordinator->busy());

    // The second one succeeds: the setup goes with its handoffs and its blocked message.
    logoutFails = false;
    transport->calls.clear();
    run = test::begin(coordinator->unlink(saved().connections.first()));
    EXPECT_EQ(timers.fire(350ms), 1);
    ASSERT_TRUE(test::waitFor(run));
    EXPECT_EQ(transport->calls, (QStringList{u"suspend"_s, u"unlink"_s}));
    EXPECT_FALSE(coordinator->issue());
    EXPECT_EQ(saved().connections, QList<WhatsAppRelayConnection>{other});
    EXPECT_EQ(saved().handoffs, QList<WhatsAppHandoff>{state.handoffs[1]});
    EXPECT_EQ(saved().blockedMessages->keys(), QStringList{other.id()});
    EXPECT_FALSE(coordinator->statuses().contains(connection.id()));
    EXPECT_TRUE(coordinator->statuses().value(other.id()).connected);
}

TEST_F(WhatsAppSetupOperationsTest, ARemoteSetupIsForgottenAtOnceWithoutALogout)
{
    const WhatsAppRelayConnection remote = remoteSetup();
    const auto coordinator = startWith({remote});
    ManualBootTimers timers;
    const auto run = test::finish(coordinator->unlink(remote));
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(timers.armed().isEmpty());
    EXPECT_FALSE(transport->calls.contains(u"unlink"_s));
    EXPECT_TRUE(saved().connections.isEmpty());
    EXPECT_FALSE(coordinator->issue());
}

TEST_F(WhatsAppSetupOperationsTest, ABlockedMessageIsDiscardedOnlyOnceTheJournalAgrees)
{
    WhatsAppRelayConnection connection = setupOfNewOffice();
    connection.enabled = false;
    const WhatsAppBlockedMessage blocked{u"m1"_s, u"T1"_s, u"This WhatsApp message exceeds the 28 KB input limit."_s};
    WhatsAppLocalState state;
    state.connections = {connection, remoteSetup()};
    state.blockedMessages = QMap<QString, WhatsAppBlockedMessage>{{u"lnh-elsewhere"_s, blocked}};
    const auto coordinator = start(state);
    transport->onDismiss = [](WhatsAppRelayConnection, WhatsAppBlockedMessage) { return answered(); };

    // Without a blocked message of its own nothing happens, not even clearing the issue.
    const std::optional<QString> issueBefore = coordinator->issue();
    ASSERT_TRUE(issueBefore);
    test::finish(coordinator->dismissBlockedMessage(connection));
    EXPECT_TRUE(transport->calls.isEmpty());
    EXPECT_EQ(coordinator->issue(), issueBefore);

    Probe::mutate(*coordinator, [&](WhatsAppLocalState& s) { s.blockedMessages->insert(connection.id(), blocked); });
    coordinator->setDeliveryEnabled(connection.id(), true);
    EXPECT_EQ(coordinator->issue(), u"Discard the blocked oversized message before resuming delivery."_s);

    // The journal refuses: the entry stays and delivery stays blocked.
    transport->onDismiss = [](WhatsAppRelayConnection, WhatsAppBlockedMessage) {
        return refused(u"The message is no longer eligible to be discarded."_s);
    };
    test::finish(coordinator->dismissBlockedMessage(connection));
    EXPECT_EQ(coordinator->issue(), u"The message is no longer eligible to be discarded."_s);
    EXPECT_TRUE(saved().blockedMessages->contains(connection.id()));
    EXPECT_FALSE(coordinator->busy());

    std::optional<WhatsAppBlockedMessage> discarded;
    transport->onDismiss = [&](WhatsAppRelayConnection, WhatsAppBlockedMessage message) {
        discarded = message;
        return answered();
    };
    test::finish(coordinator->dismissBlockedMessage(connection));
    EXPECT_EQ(discarded, blocked);
    EXPECT_FALSE(coordinator->issue());
    EXPECT_EQ(saved().blockedMessages->keys(), QStringList{u"lnh-elsewhere"_s});
    // Still paused until the owner resumes, which now succeeds.
    EXPECT_FALSE(saved().connections.first().enabled);
    coordinator->setDeliveryEnabled(connection.id(), true);
    EXPECT_FALSE(coordinator->issue());
    EXPECT_TRUE(saved().connections.first().enabled);
}

} // namespace lnh::whats_app_setup_operations_test
