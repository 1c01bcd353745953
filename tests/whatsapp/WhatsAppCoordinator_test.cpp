#include "whatsapp/WhatsAppCoordinator.h"

#include "support/Files.h"
#include "support/Printers.h"
#include "whatsapp/FakeWhatsAppSides.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lnh::whats_app_coordinator_test {

namespace {

using Probe = WhatsAppCoordinatorProbe;

const QString unreadableIssue =
    u"The saved WhatsApp setup could not be read. Restore it before changing this connection."_s;
const QString legacyIssue = u"A previous WhatsApp connection used a remote host and has been disabled. Remove that "
                            "saved setup here, then link the separate number on this computer."_s;
const QString identityIssue =
    u"The WhatsApp client identity could not be saved. Setup is unavailable until local storage is restored."_s;
const QString unavailable = u"The saved WhatsApp setup is unavailable."_s;
const QString notSaved = u"The WhatsApp setup could not be saved on this computer. Check that its disk has free space."_s;

WhatsAppRelayConnection connectionFor(const QUuid& officeID, bool local = true)
{
    WhatsAppRelayConnection connection;
    connection.draft = WhatsAppSetupDraft::local(officeID, QUuid::createUuid(), u"Mara"_s, QUuid::createUuid(),
                                                 u"+491701234567"_s);
    if (!local)
        connection.draft.transportMode.reset();
    connection.installedVersion = u"1.0.0"_s;
    connection.verificationCode = u"LNH-CONNECT-0A1B2C3D"_s;
    return connection;
}

WhatsAppLoginQR someQR()
{
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A") + QByteArray(40, 'q');
    return WhatsAppLoginQR::make(u"key"_s, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()), Date{1});
}

WhatsAppRelayStatus connectedStatus(const QString& accountID)
{
    WhatsAppRelayStatus status;
    status.version = u"1.0.0"_s;
    status.linked = true;
    status.connected = true;
    status.accountID = accountID;
    return status;
}

class WhatsAppCoordinatorTest : public ::testing::Test {
protected:
    QString folder() const { return dir.path() + u"/state/WhatsApp"_s; }
    QString file() const { return folder() + u"/state.json"_s; }

    std::unique_ptr<WhatsAppCoordinator> start()
    {
        auto transport = std::make_unique<test::FakeWhatsAppTransport>();
        transport->onSuspend = [this](const std::optional<QString>& relayID) { suspended.append(relayID); };
        return std::make_unique<WhatsAppCoordinator>(file(), std::move(transport), jobs);
    }

    test::WhatsAppStateFile stateFile() const { return {file()}; }
    void save(const QByteArray& bytes) { stateFile().write(bytes); }
    void save(const WhatsAppLocalState& state) { stateFile().write(state); }
    QByteArray bytes() const { return stateFile().bytes(); }
    WhatsAppLocalState saved() const { return stateFile().saved(); }
    void blockWrites() { stateFile().blockWrites(); }

    QTemporaryDir dir;
    QList<std::optional<QString>> suspended;
    std::shared_ptr<WhatsAppOfficeJobs> jobs;
};

} // namespace

TEST_F(WhatsAppCoordinatorTest, ANewInstallationWritesItsIdentityPrivatelyAtOnce)
{
    const auto coordinator = start();
    EXPECT_TRUE(coordinator->readable());
    EXPECT_FALSE(coordinator->issue());
    EXPECT_FALSE(coordinator->busy());
    EXPECT_FALSE(coordinator->draining());

    const QJsonObject written = QJsonDocument::fromJson(bytes()).object();
    EXPECT_EQ(written.value(u"version"_s).toInt(), 1);
    EXPECT_EQ(written.value(u"clientID"_s).toString(), coordinator->clientID().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(written.value(u"connections"_s).toArray().isEmpty());
    EXPECT_TRUE(written.value(u"handoffs"_s).toArray().isEmpty());
    EXPECT_FALSE(written.contains(u"blockedMessages"_s));
    EXPECT_EQ(coordinator->state().clientID, coordinator->clientID());

    EXPECT_EQ(test::modeOf(folder()), 0700u);
    EXPECT_EQ(test::modeOf(file()), 0600u);
    // Replaced in one step: nothing but the state file is left beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{u"state.json"_s});

    const QUuid identity = coordinator->clientID();
    EXPECT_EQ(start()->clientID(), identity);
}

TEST_F(WhatsAppCoordinatorTest, AnExistingFolderKeepsItsModeAndMissingParentsArePrivate)
{
    QDir().mkpath(dir.path() + u"/state"_s);
    ::chmod(QFile::encodeName(dir.path() + u"/state"_s).constData(), 0755);
    const auto coordinator = start();
    EXPECT_EQ(test::modeOf(dir.path() + u"/state"_s), 0755u);
    EXPECT_EQ(test::modeOf(folder()), 0700u);

    // A state file that was readable by others is private after the next write.
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    coordinator->setDeliveryEnabled(u"lnh-none"_s, true);
    EXPECT_EQ(test::modeOf(file()), 0600u);
}

TEST_F(WhatsAppCoordinatorTest, TheFirstConnectionLendsItsIdentityToAStateWithoutOne)
{
    WhatsAppLocalState state;
    state.connections = {connectionFor(QUuid::createUuid()), connectionFor(QUuid::createUuid())};
    save(state);

    const auto coordinator = start();
    EXPECT_EQ(coordinator->clientID(), state.connections.first().draft.clientID);
    EXPECT_EQ(saved().clientID, state.connections.first().draft.clientID);
    EXPECT_FALSE(coordinator->issue());
}

TEST_F(WhatsAppCoordinatorTest, AStateThatCannotBeReadIsLeftAloneAndNothingIsWritten)
{
    WhatsAppLocalState later;
    later.version = 2;
    later.clientID = QUuid::createUuid();
    QJsonObject withoutHandoffs = QJsonDocument::fromJson(encodeDocument(WhatsAppLocalState{})).object();
    withoutHandoffs.remove(u"handoffs"_s);

    const QList<std::pair<const char*, QByteArray>> cases = {
        {"another version", encodeDocument(later)},
        {"broken JSON", "{\"version\":1,\"connections\":["},
        {"a required key missing", QJsonDocument(withoutHandoffs).toJson()},
        {"empty file", QByteArray()},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        save(content);
        const auto coordinator = start();
        EXPECT_FALSE(coordinator->readable());
        EXPECT_EQ(coordinator->issue(), unreadableIssue);
        EXPECT_TRUE(coordinator->state().connections.isEmpty());
        EXPECT_FALSE(coordinator->state().clientID);
        EXPECT_NE(coordinator->clientID(), later.clientID);

        QSignalSpy changes(coordinator.get(), &WhatsAppCoordinator::stateChanged);
        coordinator->setDeliveryEnabled(u"lnh-any"_s, true);
        EXPECT_EQ(coordinator->issue(), unavailable);
        EXPECT_THROW(Probe::mutate(*coordinator, [](WhatsAppLocalState&) {}), WhatsAppSetupError);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(bytes(), content);
    }
}

TEST_F(WhatsAppCoordinatorTest, ARemoteSetupIsDisabledAtEveryStart)
{
    WhatsAppLocalState state;
    state.clientID = QUuid::createUuid();
    const QUuid remoteOffice = QUuid::createUuid();
    state.connections = {connectionFor(QUuid::createUuid()), connectionFor(remoteOffice, false)};
    save(state);

    // Also at the second start, when it is disabled already.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const auto coordinator = start();
        EXPECT_TRUE(coordinator->readable());
        EXPECT_EQ(coordinator->issue(), legacyIssue);
        EXPECT_TRUE(saved().connections[0].enabled);
        EXPECT_FALSE(saved().connections[1].enabled);
        EXPECT_EQ(coordinator->clientID(), state.clientID);

        // Resuming it is refused; it can only be removed.
        coordinator->setDeliveryEnabled(state.connections[1].id(), true);
        EXPECT_EQ(coordinator->issue(), u"Remove the old remote setup and link WhatsApp on this computer before enabling it."_s);
        EXPECT_FALSE(coordinator->connection(remoteOffice)->enabled);
    }
}

TEST_F(WhatsAppCoordinatorTest, AnIdentityThatCannotBeSavedMakesTheChannelUnavailable)
{
    // A plain file where the folder should be.
    QDir().mkpath(dir.path() + u"/state"_s);
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const auto coordinator = start();
    EXPECT_FALSE(coordinator->readable());
    EXPECT_EQ(coordinator->issue(), identityIssue);
    coordinator->setDeliveryEnabled(u"lnh-any"_s, false);
    EXPECT_EQ(coordinator->issue(), unavailable);
    EXPECT_TRUE(suspended.isEmpty());
}

TEST_F(WhatsAppCoordinatorTest, PausingSavesFirstThenStopsTheSetupsSession)
{
    WhatsAppLocalState state;
    state.clientID = QUuid::createUuid();
    const QUuid officeID = QUuid::createUuid();
    const WhatsAppRelayConnection paused = connectionFor(officeID);
    const WhatsAppRelayConnection other = connectionFor(QUuid::createUuid());
    state.connections = {paused, other};
    save(state);
    const auto coordinator = start();
    Probe::setStatus(*coordinator, paused.id(), connectedStatus(paused.draft.accountID));
    Probe::setStatus(*coordinator, other.id(), connectedStatus(other.draft.accountID));
    coordinator->setQR(someQR());

    coordinator->setDeliveryEnabled(paused.id(), false);
    EXPECT_FALSE(saved().connections[0].enabled);
    EXPECT_TRUE(saved().connections[1].enabled);
    EXPECT_FALSE(coordinator->connection(officeID)->enabled);
    EXPECT_EQ(suspended, (QList<std::optional<QString>>{paused.id()}));
    EXPECT_FALSE(coordinator->statuses()[paused.id()].connected);
    EXPECT_TRUE(coordinator->statuses()[other.id()].connected);
    EXPECT_FALSE(coordinator->qr());
    EXPECT_FALSE(coordinator->issue());

    // Resuming only saves; the next pass brings the setup back.
    coordinator->setDeliveryEnabled(paused.id(), true);
    EXPECT_TRUE(saved().connections[0].enabled);
    EXPECT_EQ(suspended.size(), 1);
    EXPECT_FALSE(coordinator->issue());

    // A failed pause changes nothing and leaves the session and its code running.
    coordinator->setQR(someQR());
    Probe::setStatus(*coordinator, paused.id(), connectedStatus(paused.draft.accountID));
    blockWrites();
    coordinator->setDeliveryEnabled(paused.id(), false);
    EXPECT_EQ(coordinator->issue(), notSaved);
    EXPECT_TRUE(coordinator->connection(officeID)->enabled);
    EXPECT_EQ(suspended.size(), 1);
    EXPECT_TRUE(coordinator->qr());
    EXPECT_TRUE(coordinator->statuses()[paused.id()].connected);
}

TEST_F(WhatsAppCoordinatorTest, ABlockedMessageMustBeDiscardedBeforeResuming)
{
    WhatsAppLocalState state;
    state.clientID = QUuid::createUuid();
    WhatsAppRelayConnection connection = connectionFor(QUuid::createUuid());
    connection.enabled = false;
    state.connections = {connection};
    state.blockedMessages = QMap<QString, WhatsAppBlockedMessage>{{connection.id(), {u"m"_s, u"T"_s, u"Too long."_s}}};
    save(state);
    const auto coordinator = start();

    coordinator->setDeliveryEnabled(connection.id(), true);
    EXPECT_EQ(coordinator->issue(), u"Discard the blocked oversized message before resuming delivery."_s);
    EXPECT_FALSE(saved().connections[0].enabled);
}

TEST_F(WhatsAppCoordinatorTest, ChangesOfNoSetupAreStillWrittenAndAFailedChangeWritesNothing)
{
    WhatsAppLocalState state;
    state.clientID = QUuid::createUuid();
    const WhatsAppRelayConnection connection = connectionFor(QUuid::createUuid());
    state.connections = {connection};
    state.handoffs = {WhatsAppHandoff{connection.id(), u"m1"_s, u"T1"_s, QUuid::createUuid()},
                      WhatsAppHandoff{connection.id(), u"m2"_s, u"T2"_s, QUuid::createUuid()}};
    save(state);
    const auto coordinator = start();
    QSignalSpy changes(coordinator.get(), &WhatsAppCoordinator::stateChanged);

    coordinator->setDeliveryEnabled(u"lnh-unknown"_s, true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(coordinator->issue());

    Probe::changeHandoff(*coordinator, connection.id() + u":m2"_s, [](WhatsAppHandoff& h) { h.phase = WhatsAppHandoffPhase::acknowledged; });
    EXPECT_EQ(saved().handoffs[0].phase, WhatsAppHandoffPhase::held);
    EXPECT_EQ(saved().handoffs[1].phase, WhatsAppHandoffPhase::acknowledged);
    EXPECT_EQ(coordinator->state().handoffs, saved().handoffs);

    Probe::changeHandoff(*coordinator, connection.id() + u":m3"_s, [](WhatsAppHandoff& h) { h.leaseToken = u"X"_s; });
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(saved().handoffs, coordinator->state().handoffs);

    const QByteArray before = bytes();
    EXPECT_THROW(Probe::mutate(*coordinator,
                               [](WhatsAppLocalState& s) {
                                   s.handoffs.clear();
                                   throw WhatsAppSetupError::invalid(u"No."_s);
                               }),
                 WhatsAppSetupError);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(coordinator->state().handoffs.size(), 2);
    EXPECT_EQ(changes.count(), 3);

    blockWrites();
    EXPECT_THROW(Probe::mutate(*coordinator, [](WhatsAppLocalState& s) { s.handoffs.clear(); }), WhatsAppSetupError);
    EXPECT_EQ(coordinator->state().handoffs.size(), 2);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(WhatsAppCoordinatorTest, SuspendingStopsEverySessionWithoutWriting)
{
    const auto coordinator = start();
    coordinator->setQR(someQR());
    const QByteArray before = bytes();
    coordinator->suspend();
    EXPECT_EQ(suspended, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_FALSE(coordinator->qr());
    EXPECT_TRUE(coordinator->statuses().isEmpty());

    Probe::setStatus(*coordinator, u"lnh-a"_s, connectedStatus(u"lnh-tobin-a"_s));
    Probe::setStatus(*coordinator, u"lnh-b"_s, connectedStatus(u"lnh-tobin-b"_s));
    QSignalSpy statuses(coordinator.get(), &WhatsAppCoordinator::statusesChanged);
    coordinator->suspend();
    EXPECT_FALSE(coordinator->statuses()[u"lnh-a"_s].connected);
    EXPECT_FALSE(coordinator->statuses()[u"lnh-b"_s].connected);
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(bytes(), before);
}

TEST_F(WhatsAppCoordinatorTest, ObserversHearOnlyOfRealChanges)
{
    const auto coordinator = start();
    QSignalSpy qr(coordinator.get(), &WhatsAppCoordinator::qrChanged);
    QSignalSpy review(coordinator.get(), &WhatsAppCoordinator::reviewChanged);
    QSignalSpy statuses(coordinator.get(), &WhatsAppCoordinator::statusesChanged);

    coordinator->setQR(someQR());
    coordinator->setQR(someQR());
    coordinator->setQR(std::nullopt);
    coordinator->setReview(std::nullopt);
    WhatsAppRelayStatus status = connectedStatus(u"lnh-tobin-a"_s);
    Probe::setStatus(*coordinator, u"lnh-a"_s, status);
    Probe::setStatus(*coordinator, u"lnh-a"_s, status);
    status.counts[u"queued"_s] = 1;
    Probe::setStatus(*coordinator, u"lnh-a"_s, status);
    EXPECT_EQ(qr.count(), 2);
    EXPECT_EQ(review.count(), 0);
    EXPECT_EQ(statuses.count(), 2);
}

TEST_F(WhatsAppCoordinatorTest, AnOfficeFindsItsSavedConnection)
{
    WhatsAppLocalState state;
    state.clientID = QUuid::createUuid();
    const QUuid officeID = QUuid::createUuid();
    state.connections = {connectionFor(QUuid::createUuid()), connectionFor(officeID)};
    save(state);
    const auto coordinator = start();
    EXPECT_EQ(coordinator->connection(officeID), state.connections[1]);
    EXPECT_FALSE(coordinator->connection(QUuid::createUuid()));
}

} // namespace lnh::whats_app_coordinator_test
