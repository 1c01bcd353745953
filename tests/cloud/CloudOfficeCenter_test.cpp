#include "cloud/CloudOfficeCenter.h"

#include "cloud/CloudOfficeSecrets.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/BootTimer.h"
#include "platform/InMemoryKeychain.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"
#include "store/TeamHandoffWatch.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "tools-office/OfficeTools.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;
using test::finish;

const QString keychainSentence =
    u"The team session could not be read from the system keyring. Choose Allow keyring access in Team & cloud "
    u"settings."_s;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The loop's own timers among the armed ones (a request may arm a limit of its own meanwhile).
qsizetype loopTimers(const ManualBootTimers& timers)
{
    return timers.armed().count(std::chrono::milliseconds(CloudOfficeCenter::refreshInterval));
}

// Answers every request with `body` without the network; while shut, each request waits until
// the test opens it by its place in the queue of waiting requests.
struct Gate {
    QByteArray body;
    bool shut = false;
    std::vector<std::unique_ptr<QObject>> waiting;
    int answered = 0;
    void open(size_t index) { waiting.at(index)->setObjectName(u"open"_s); }
};

QCoro::Task<APIHTTPExchange> gatedSend(std::shared_ptr<Gate> gate, APIHTTPRequest request)
{
    if (gate->shut) {
        gate->waiting.push_back(std::make_unique<QObject>());
        co_await qCoro(gate->waiting.back().get(), &QObject::objectNameChanged);
    }
    ++gate->answered;
    co_return APIHTTPExchange{gate->body, APIHTTPResponse{request.url, 200}};
}

// The fixture's keychain, counting the reads asked of it.
class ReadCountingKeychain final : public Keychain {
public:
    explicit ReadCountingKeychain(std::shared_ptr<InMemoryKeychain> inner) : inner_(std::move(inner)) {}

    int reads = 0;

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess access) override
    {
        co_return co_await inner_->save(service, account, secret, access);
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override
    {
        ++reads;
        co_return co_await inner_->read(service, account);
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override
    {
        co_return co_await inner_->remove(service, account);
    }

private:
    std::shared_ptr<InMemoryKeychain> inner_;
};

class CloudOfficeCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
    }
    void TearDown() override
    {
        server.release();
        Keychain::setShared(nullptr);
    }

    QString root() const { return dir.path() + u"/state"_s; }
    QString file() const { return root() + u"/cloud-office.json"_s; }
    QStringList filesInRoot() const { return QDir(root()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot); }

    void writeFile(const QByteArray& bytes) { test::writeFile(file(), bytes); }

    // A saved connection to the stand-in team as its owner, with its token in the keychain unless
    // told otherwise; bound to the owner unless `bound` is false.
    CloudOfficePreferences connectedPreferences(bool bound = true, bool withToken = true)
    {
        if (ownerToken.isEmpty())
            ownerToken = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        CloudOfficePreferences preferences;
        preferences.endpoint = server.address();
        preferences.memberName = u"Ada"_s;
        preferences.connected = true;
        if (bound)
            preferences.boundMemberID = server.members.first().id;
        if (withToken) {
            EXPECT_TRUE(finish(CloudOfficeSecrets::save(ownerToken, preferences.credentialID)).value);
        }
        writeFile(preferences.toJson());
        return preferences;
    }

    std::unique_ptr<CloudOfficeCenter> makeCenter(CloudOfficeCenter::APIFactory apiOverride = {})
    {
        return std::make_unique<CloudOfficeCenter>(root(), std::move(apiOverride));
    }

    bool refresh(CloudOfficeCenter& center) { return finish(center.refresh()).value.value_or(false); }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    QString ownerToken;
};

// ---- The file ----------------------------------------------------------------------------------------

TEST_F(CloudOfficeCenterTest, FileThatCannotBeUsedGivesANewConnectionSilentlyAndStaysUntilTheFirstChange)
{
    CloudOfficePreferences connected;
    connected.endpoint = u"https://team.example/"_s;
    connected.connected = true;
    QJsonObject withoutSenders = QJsonDocument::fromJson(connected.toJson()).object();
    withoutSenders.remove(u"automaticSenders"_s);
    QJsonObject wrongType = QJsonDocument::fromJson(connected.toJson()).object();
    wrongType.insert(u"connected"_s, u"yes"_s);

    struct Case {
        const char* name;
        std::optional<QByteArray> bytes; // nothing: no file
        bool keptAside;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"not JSON", QByteArray("{\"credentialID\":"), true},
        {"an array", QByteArray("[]"), true},
        {"a required key missing", QJsonDocument(withoutSenders).toJson(), true},
        {"a required key of the wrong type", QJsonDocument(wrongType).toJson(), true},
        {"empty", QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        if (c.bytes)
            writeFile(*c.bytes);

        auto center = makeCenter();
        EXPECT_FALSE(center->preferences().connected);
        EXPECT_EQ(center->preferences().endpoint, QString());
        EXPECT_NE(center->preferences().credentialID, connected.credentialID);
        EXPECT_EQ(center->preferences().credentialID.size(), 36);
        EXPECT_EQ(center->preferences().credentialID, center->preferences().credentialID.toUpper());
        EXPECT_EQ(center->status(), u"Not connected"_s);
        EXPECT_EQ(center->issue(), std::nullopt);
        // Reading writes nothing: the file stays as it was.
        EXPECT_EQ(QFileInfo::exists(file()), c.bytes.has_value());
        if (c.bytes) {
            EXPECT_EQ(readAll(file()), *c.bytes);
        }

        ASSERT_TRUE(center->furnishings().setFurnishing(CloudFurnishing::defaultFurnishing(), u"office-1"_s));
        const CloudDecoded<CloudOfficePreferences> written = CloudOfficePreferences::decode(readAll(file()));
        ASSERT_TRUE(written) << written.error().text().toStdString();
        EXPECT_EQ(*written, center->preferences());
        const QString kept = root() + u"/cloud-office.unreadable.json"_s;
        EXPECT_EQ(QFileInfo::exists(kept), c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(readAll(kept), *c.bytes) << "what the owner had saved is kept as it was";
            EXPECT_EQ(test::modeOf(kept), mode_t(0600));
        }
    }
}

TEST_F(CloudOfficeCenterTest, KeptFilesAreNeverOverwrittenAndOnlyTheFirstWriteKeepsOne)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    test::writeFile(root() + u"/cloud-office.unreadable.json"_s, "kept before");
    writeFile("not a connection");

    auto center = makeCenter();
    ASSERT_TRUE(center->furnishings().setFurnishing(CloudFurnishing::defaultFurnishing(), u"office-1"_s));
    ASSERT_TRUE(center->furnishings().setFurnishing(CloudFurnishing::defaultFurnishing(), u"office-2"_s));

    EXPECT_EQ(readAll(root() + u"/cloud-office.unreadable.json"_s), "kept before");
    EXPECT_EQ(readAll(root() + u"/cloud-office.unreadable-2.json"_s), "not a connection");
    EXPECT_EQ(filesInRoot(),
              (QStringList{u"cloud-office.json"_s, u"cloud-office.unreadable-2.json"_s, u"cloud-office.unreadable.json"_s}));
}

TEST_F(CloudOfficeCenterTest, ConnectedFileIsReadWholeButTheStatusWaitsForTheFirstRead)
{
    const CloudOfficePreferences saved = connectedPreferences();
    auto center = makeCenter();
    EXPECT_EQ(center->preferences(), saved);
    EXPECT_EQ(center->status(), u"Not connected"_s);
    EXPECT_EQ(center->snapshot(), std::nullopt);
    EXPECT_EQ(center->teamEndpoint(), server.address());
    EXPECT_EQ(center->teamMemberID(), std::nullopt);
}

TEST_F(CloudOfficeCenterTest, WriteReplacesTheFileWholePrivateAndCompactAndTellsOnlyOfChanges)
{
    // The folder is made when missing.
    auto center = makeCenter();
    QSignalSpy changed(center.get(), &CloudOfficeCenter::preferencesChanged);
    OfficeFurnishing furnishing = CloudFurnishing::defaultFurnishing();
    furnishing.walls = OfficeWallFinish::brick;
    ASSERT_TRUE(center->furnishings().setFurnishing(furnishing, u"office-1"_s));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(test::modeOf(file()), mode_t(0600));
    const QByteArray bytes = readAll(file());
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(CloudOfficePreferences::decode(bytes).value(), center->preferences());
    EXPECT_EQ(filesInRoot(), QStringList{u"cloud-office.json"_s}) << "no temporary file is left";

    ASSERT_TRUE(center->furnishings().setFurnishing(furnishing, u"office-1"_s));
    EXPECT_EQ(changed.count(), 1) << "an equal value tells no one";
}

TEST_F(CloudOfficeCenterTest, FailedWriteChangesNothingInMemory)
{
    // A folder where the file belongs: neither reading nor replacing it can work, whoever runs
    // the test.
    ASSERT_TRUE(QDir().mkpath(file() + u"/inside"_s));
    auto center = makeCenter();
    const CloudOfficePreferences before = center->preferences();
    QSignalSpy changed(center.get(), &CloudOfficeCenter::preferencesChanged);

    const std::expected<void, CloudOfficeFailure> saved =
        center->furnishings().setFurnishing(CloudFurnishing::defaultFurnishing(), u"office-1"_s);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().localizedDescription(), u"The team connection could not be saved on this computer."_s);
    EXPECT_EQ(center->preferences(), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(center->issue(), std::nullopt) << "the caller decides what to show";
    EXPECT_EQ(filesInRoot(), QStringList{u"cloud-office.json"_s}) << "no temporary file is left";
}

// ---- Furnishing ----------------------------------------------------------------------------------------

TEST_F(CloudOfficeCenterTest, FurnishingIsSavedNormalizedUnderTheIdAsGivenWithTheConservatoryByDefault)
{
    auto center = makeCenter();
    const OfficeFurnishing standard = center->furnishings().furnishing(u"office-1"_s);
    EXPECT_EQ(standard.roomTemplate, OfficeRoomTemplate::conservatory);
    EXPECT_EQ(standard.walls, OfficeWallFinish::sage);
    EXPECT_EQ(standard.floor, OfficeFloorFinish::limestone);
    EXPECT_EQ(standard.desks, OfficeDeskFinish::oak);
    EXPECT_EQ(standard.density, OfficeSpaceDensity::spacious);
    EXPECT_EQ(standard.decor, (QMap<OfficeDecorItem, qint64>{{OfficeDecorItem::plants, 3},
                                                             {OfficeDecorItem::bookcases, 1},
                                                             {OfficeDecorItem::lounge, 1},
                                                             {OfficeDecorItem::coffeeBar, 1}}));

    for (const QString& blank : {QString(), u"   "_s, u"\n\t "_s}) {
        const std::expected<void, CloudOfficeFailure> refused = center->furnishings().setFurnishing(standard, blank);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().localizedDescription(), u"Choose a cloud office before furnishing it."_s);
    }
    EXPECT_FALSE(QFileInfo::exists(file()));

    OfficeFurnishing crowded;
    crowded.roomTemplate = OfficeRoomTemplate::loft;
    crowded.decor = {{OfficeDecorItem::plants, 9}};
    ASSERT_TRUE(center->furnishings().setFurnishing(crowded, u" office-1 "_s));
    EXPECT_EQ(center->furnishings().furnishing(u" office-1 "_s), crowded.normalized());
    EXPECT_EQ(center->furnishings().furnishing(u" office-1 "_s).decor.value(OfficeDecorItem::plants), 3);
    EXPECT_EQ(center->furnishings().furnishing(u"office-1"_s), standard) << "the id is taken exactly as given";
    EXPECT_EQ(makeCenter()->furnishings().furnishing(u" office-1 "_s), crowded.normalized()) << "kept in the file";
}

// ---- Team handoffs ------------------------------------------------------------------------------------

TEST_F(CloudOfficeCenterTest, SavedHandoffsAreReadFromTheFileAndNewOnesAreRefusedWithoutAnApprovedTeammate)
{
    const QUuid office = QUuid::createUuid();
    const QUuid waiting = QUuid::createUuid();
    const QUuid reported = QUuid::createUuid();
    TeamOfficeDispatch open;
    open.id = TeamOfficeDispatch::receiptID(waiting, u"figures-1");
    open.localOfficeID = office;
    open.localJobID = waiting;
    open.recipientID = u"member-ines"_s;
    open.state = u"pending"_s;
    TeamOfficeDispatch answered = open;
    answered.id = TeamOfficeDispatch::receiptID(reported, u"figures-1");
    answered.localJobID = reported;
    answered.state = u"done"_s;
    answered.reportJobID = QUuid::createUuid();
    TeamOfficeDispatch unreported = answered;
    unreported.id = TeamOfficeDispatch::receiptID(reported, u"figures-2");
    unreported.reportJobID.reset();

    CloudOfficePreferences preferences;
    preferences.outgoingTeam = QList<TeamOfficeDispatch>{open, answered};
    preferences.allowedTeamRecipients = QMap<QString, QStringList>{{json::uuidText(office), {u"member-ines"_s}}};
    writeFile(preferences.toJson());
    auto center = makeCenter();

    EXPECT_TRUE(center->hasOutstandingTeamHandoffs({waiting}));
    EXPECT_FALSE(center->hasOutstandingTeamHandoffs({reported})) << "answered and reported";
    EXPECT_FALSE(center->hasOutstandingTeamHandoffs({QUuid::createUuid()}));
    EXPECT_EQ(center->teamDispatch(answered.id), answered);
    EXPECT_EQ(center->teamDispatch(u"no such receipt"_s), std::nullopt);
    EXPECT_EQ(center->allowedTeamRecipients(office), QStringList{u"member-ines"_s});
    EXPECT_TRUE(center->allowedTeamRecipients(QUuid::createUuid()).isEmpty());

    preferences.outgoingTeam->append(unreported);
    writeFile(preferences.toJson());
    EXPECT_TRUE(makeCenter()->hasOutstandingTeamHandoffs({reported})) << "answered but not yet reported";

    const Expected<TeamOfficeDispatch> prepared =
        center->prepareTeamHandoff(office, waiting, u"figures-2"_s, u"member-ines"_s, u"Check the figures."_s);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().message(),
              u"Approve this teammate for outbound handoffs in Team & cloud. Supply a requestID up to 100 bytes and a "
              "scoped prompt up to 16 KB."_s);
    EXPECT_EQ(center->preferences().outgoingTeam->size(), 2) << "nothing saved";
}

// ---- The client ----------------------------------------------------------------------------------------

TEST_F(CloudOfficeCenterTest, ClientIsBuiltFromTheSavedAddressAndTheKeychainWithoutAsking)
{
    auto failure = [&](const std::unique_ptr<CloudOfficeCenter>& center) {
        const auto built = finish(center->api());
        EXPECT_TRUE(built.done);
        const std::optional<CloudOfficeFailure> thrown = built.thrown<CloudOfficeFailure>();
        return thrown ? thrown->localizedDescription() : u"(no failure)"_s;
    };

    EXPECT_EQ(failure(makeCenter()), u"Connect a team server in Settings → Team & cloud first."_s);

    CloudOfficePreferences preferences = connectedPreferences(true, false);
    EXPECT_EQ(failure(makeCenter()), keychainSentence) << "no token saved";

    ASSERT_TRUE(finish(CloudOfficeSecrets::save(ownerToken, preferences.credentialID)).value);
    keychain->setFailure(KeychainError{});
    EXPECT_EQ(failure(makeCenter()), keychainSentence) << "a keychain that would not answer";
    keychain->setFailure(std::nullopt);

    preferences.endpoint = u"http://team.example/"_s;
    writeFile(preferences.toJson());
    EXPECT_EQ(failure(makeCenter()), CloudOfficeAPI::invalidAddress);

    preferences.endpoint = server.address();
    writeFile(preferences.toJson());
    const auto built = finish(makeCenter()->api());
    ASSERT_TRUE(built.value);
    EXPECT_EQ(built.value->endpoint(), QUrl(server.address()));
    EXPECT_EQ(built.value->token(), ownerToken);

    // A replacement builds the client instead, from the current preferences.
    std::optional<CloudOfficePreferences> given;
    auto replaced = makeCenter([&](const CloudOfficePreferences& current) {
        given = current;
        return CloudOfficeAPI(QUrl(u"http://127.0.0.1:1"_s), u"stand-in"_s);
    });
    const auto stood = finish(replaced->api());
    ASSERT_TRUE(stood.value);
    EXPECT_EQ(stood.value->token(), u"stand-in"_s);
    EXPECT_EQ(given, replaced->preferences());
}

// ---- The state read ----------------------------------------------------------------------------------

TEST_F(CloudOfficeCenterTest, FirstReadBindsTheMemberAndALaterOtherMemberIsRefusedKeepingTheTeamState)
{
    connectedPreferences(false);
    auto center = makeCenter();
    int refreshed = 0;
    center->didRefresh = [&] { ++refreshed; };
    QSignalSpy snapshots(center.get(), &CloudOfficeCenter::snapshotChanged);
    QSignalSpy statuses(center.get(), &CloudOfficeCenter::statusChanged);

    ASSERT_TRUE(refresh(*center));
    const QString owner = server.members.first().id;
    EXPECT_EQ(center->preferences().boundMemberID, owner);
    EXPECT_EQ(CloudOfficePreferences::decode(readAll(file())).value().boundMemberID, owner) << "saved at once";
    ASSERT_TRUE(center->snapshot());
    EXPECT_EQ(center->snapshot()->member.id, owner);
    EXPECT_EQ(center->teamMemberID(), owner);
    EXPECT_EQ(center->status(), u"Connected to Harbour Team"_s);
    EXPECT_EQ(center->issue(), std::nullopt);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(server.receivedOn(u"v1/state"_s).size(), 1);
    EXPECT_EQ(server.receivedOn(u"v1/state"_s).first().headers.value("authorization"), "Bearer " + ownerToken.toUtf8());

    // The same state again tells no one.
    ASSERT_TRUE(refresh(*center));
    EXPECT_EQ(snapshots.count(), 1);
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(refreshed, 2);

    // The session now answers for somebody else.
    const CloudTeamSnapshot before = *center->snapshot();
    const QByteArray fileBefore = readAll(file());
    server.sessions.insert(ownerToken, server.addMember(u"Ines"_s, u"member"_s));
    EXPECT_FALSE(refresh(*center));
    EXPECT_EQ(center->issue(), u"This session belongs to a different team identity. Reconnect explicitly."_s);
    EXPECT_EQ(center->status(), u"Connection needs attention"_s);
    EXPECT_EQ(center->snapshot(), before);
    EXPECT_EQ(center->preferences().boundMemberID, owner);
    EXPECT_EQ(readAll(file()), fileBefore);
    EXPECT_EQ(refreshed, 2);
}

TEST_F(CloudOfficeCenterTest, FailedReadShowsTheSentenceKeepsTheTeamStateAndTheNextGoodReadClearsIt)
{
    connectedPreferences();
    auto center = makeCenter();
    ASSERT_TRUE(refresh(*center));
    const std::optional<CloudTeamSnapshot> good = center->snapshot();

    struct Case {
        const char* name;
        Server::Reply reply;
        QString issue;
    };
    const Case cases[] = {
        {"the server's sentence", Server::error(503, u"The team server is being updated."_s),
         u"The team server is being updated."_s},
        {"a proxy's page", Server::htmlPage(500), u"Cloud request failed (HTTP 500)."_s},
        {"a state that breaks its record", Server::json(QJsonObject{{u"teamName"_s, u"Harbour Team"_s}}),
         CloudOfficeAPI::invalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", u"v1/state"_s, c.reply);
        EXPECT_FALSE(refresh(*center));
        EXPECT_EQ(center->issue(), c.issue);
        EXPECT_EQ(center->status(), u"Connection needs attention"_s);
        EXPECT_EQ(center->snapshot(), good);

        ASSERT_TRUE(refresh(*center));
        EXPECT_EQ(center->issue(), std::nullopt);
        EXPECT_EQ(center->status(), u"Connected to Harbour Team"_s);
    }
}

TEST_F(CloudOfficeCenterTest, ReadWhileNotConnectedSendsNothing)
{
    server.setUpTeam();
    auto center = makeCenter();
    EXPECT_FALSE(refresh(*center));
    EXPECT_TRUE(server.received().isEmpty());
    EXPECT_EQ(center->status(), u"Not connected"_s);
    EXPECT_EQ(center->issue(), std::nullopt);
}

TEST_F(CloudOfficeCenterTest, ReadUnderWayWhenTheLoopStopsStoresNothingAndSetsNoIssue)
{
    connectedPreferences(false);
    auto center = makeCenter();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a failing read" : "a good read");
        if (fails)
            server.script("GET", u"v1/state"_s, Server::error(500, u"Down."_s));
        server.hold("GET", u"v1/state"_s);
        const auto read = test::begin(center->refresh());
        ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));
        center->stop();
        server.release();
        ASSERT_TRUE(test::waitFor(read));
        EXPECT_EQ(read->value, false);
        EXPECT_EQ(center->snapshot(), std::nullopt);
        EXPECT_EQ(center->issue(), std::nullopt);
        EXPECT_EQ(center->status(), u"Not connected"_s);
        EXPECT_EQ(center->preferences().boundMemberID, std::nullopt) << "no member bound by a read of an ended period";
    }
}

TEST_F(CloudOfficeCenterTest, RolesDecideWhoMayWorkAndWhoMayAdministerFromTheLastGoodState)
{
    connectedPreferences();
    auto center = makeCenter();
    EXPECT_FALSE(center->canWork());
    EXPECT_FALSE(center->canAdminister());

    struct Case {
        QString role;
        qint64 revoked;
        bool work;
        bool administer;
    };
    const Case cases[] = {
        {u"owner"_s, 0, true, true},   {u"admin"_s, 0, true, true},    {u"member"_s, 0, true, false},
        {u"viewer"_s, 0, false, false}, {u"guest"_s, 0, false, false},  {u"owner"_s, 1, false, false},
        {u"member"_s, 1767225600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.role + u" revoked "_s + QString::number(c.revoked)).toStdString());
        QJsonObject state = server.snapshotFor(server.members.first().id);
        QJsonObject member = state.value(u"member"_s).toObject();
        member.insert(u"role"_s, c.role);
        member.insert(u"revoked"_s, c.revoked);
        state.insert(u"member"_s, member);
        server.script("GET", u"v1/state"_s, Server::json(state));
        ASSERT_TRUE(refresh(*center));
        EXPECT_EQ(center->canWork(), c.work);
        EXPECT_EQ(center->canAdminister(), c.administer);

        // A failed read leaves the last good state in charge.
        server.script("GET", u"v1/state"_s, Server::error(500, u"Down."_s));
        EXPECT_FALSE(refresh(*center));
        EXPECT_EQ(center->canWork(), c.work);
        EXPECT_EQ(center->canAdminister(), c.administer);
    }
}

// ---- The refresh loop ----------------------------------------------------------------------------------

TEST_F(CloudOfficeCenterTest, LoopReadsAtOnceThenTwelveSecondsAfterEachPassEnds)
{
    ManualBootTimers timers;
    connectedPreferences();
    auto center = makeCenter();
    const auto reads = [&] { return server.receivedOn(u"v1/state"_s).size(); };

    center->start();
    center->start();
    ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
    EXPECT_EQ(reads(), 1) << "two starts, one loop";
    EXPECT_EQ(center->status(), u"Connected to Harbour Team"_s);

    EXPECT_EQ(timers.fire(12s), 1);
    ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
    EXPECT_EQ(reads(), 2);

    center->stop();
    EXPECT_FALSE(center->polling());
    EXPECT_EQ(loopTimers(timers), 0);

    center->start();
    ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
    EXPECT_EQ(reads(), 3) << "a new loop reads at once";
}

TEST_F(CloudOfficeCenterTest, PassOfAStoppedLoopArmsNothingWhenItEnds)
{
    ManualBootTimers timers;
    connectedPreferences();
    auto gate = std::make_shared<Gate>();
    gate->body = QJsonDocument(server.snapshotFor(server.members.first().id)).toJson(QJsonDocument::Compact);
    auto center = makeCenter([gate](const CloudOfficePreferences& preferences) {
        return CloudOfficeAPI(QUrl(preferences.endpoint), u"token"_s,
                              [gate](APIHTTPRequest request, CancellationToken) { return gatedSend(gate, std::move(request)); });
    });

    // The first loop's pass waits on the server when the loop stops; the second loop's first pass
    // waits too.
    gate->shut = true;
    center->start();
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting.size() == 1; }, test::kGenerousWaitMs));
    center->stop();
    center->start();
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting.size() == 2; }, test::kGenerousWaitMs));

    gate->open(0);
    ASSERT_TRUE(test::waitUntil([&] { return gate->answered == 1; }, test::kGenerousWaitMs));
    // One more read through the event loop lets anything the old pass left behind happen first.
    gate->shut = false;
    ASSERT_TRUE(refresh(*center));
    EXPECT_EQ(loopTimers(timers), 0) << "no next pass while the new loop's pass still runs";

    gate->open(1);
    ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.fire(12s), 1);
    ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
    EXPECT_EQ(gate->answered, 4);
}

TEST_F(CloudOfficeCenterTest, LoopOnlySleepsWhileNotConnectedAndShowsAMissingTokenOnEveryPass)
{
    ManualBootTimers timers;
    server.setUpTeam();
    auto idle = makeCenter();
    idle->start();
    ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
    EXPECT_EQ(timers.fire(12s), 1);
    ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
    EXPECT_TRUE(server.received().isEmpty());
    EXPECT_EQ(idle->status(), u"Not connected"_s);
    idle->stop();

    connectedPreferences(true, false);
    const auto counting = std::make_shared<ReadCountingKeychain>(keychain);
    Keychain::setShared(counting);
    auto center = makeCenter();
    center->start();
    for (int pass = 1; pass <= 2; ++pass) {
        ASSERT_TRUE(test::waitUntil([&] { return loopTimers(timers) == 1; }, test::kGenerousWaitMs));
        EXPECT_EQ(counting->reads, pass) << "each pass asks the keychain again";
        EXPECT_EQ(center->issue(), keychainSentence);
        EXPECT_EQ(center->status(), u"Connection needs attention"_s);
        EXPECT_EQ(timers.fire(12s), 1);
    }
    EXPECT_TRUE(server.received().isEmpty());
}

// ---- In the application --------------------------------------------------------------------------------

TEST_F(CloudOfficeCenterTest, StoreMakesTheCenterWithItsHooksAndTheRuntimeRunsItsLoop)
{
    ManualBootTimers timers;
    connectedPreferences();
    OfficeStore store(root() + u"/office.json"_s);
    store.hooks.refreshProviders = [] {};
    int checks = 0;
    cloud::installCloudOfficeCenter(store, [&](OfficeStore& owner) {
        EXPECT_EQ(&owner, &store);
        ++checks;
    });
    tools::installOfficeTools(store);
    EXPECT_TRUE(runtime::runServices(store).appTools.contains(u"lnh_team"_s)) << "the tools find the centre";
    auto* center = dynamic_cast<CloudOfficeCenter*>(store.existingController<CloudOffice>());
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->file(), file());
    EXPECT_TRUE(center->teamOriginMaySend);
    EXPECT_TRUE(center->teamReplyDelivery);

    {
        OfficeRuntime runtime(&store, nullptr);
        runtime.start();
        EXPECT_TRUE(center->polling());
        ASSERT_TRUE(test::waitUntil([&] { return checks == 1; }, test::kGenerousWaitMs));
        EXPECT_EQ(center->status(), u"Connected to Harbour Team"_s);
        runtime.stop();
        EXPECT_FALSE(center->polling());
    }
}

// An outside channel below the cloud office asks the store's watch whether its work still waits
// on a handoff; the installed centre answers it from its saved handoffs.
TEST_F(CloudOfficeCenterTest, TheStoresHandoffWatchAnswersFromTheCenter)
{
    const QUuid waiting = QUuid::createUuid();
    TeamOfficeDispatch open;
    open.id = TeamOfficeDispatch::receiptID(waiting, u"figures-1");
    open.localOfficeID = QUuid::createUuid();
    open.localJobID = waiting;
    open.recipientID = u"member-ines"_s;
    open.state = u"pending"_s;
    CloudOfficePreferences preferences;
    preferences.outgoingTeam = QList<TeamOfficeDispatch>{open};
    writeFile(preferences.toJson());
    OfficeStore store(root() + u"/office.json"_s);
    cloud::installCloudOfficeCenter(store);

    const TeamHandoffWatch* watch = store.controller<TeamHandoffWatch>();
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->hasOutstandingTeamHandoffs({waiting}));
    EXPECT_FALSE(watch->hasOutstandingTeamHandoffs({QUuid::createUuid()}));
}

} // namespace
} // namespace lnh
