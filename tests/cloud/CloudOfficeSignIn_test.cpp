#include "cloud/CloudOfficeCenter.h"

#include "cloud/CloudOfficeSecrets.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/InMemoryKeychain.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;
using test::finish;

const QString notRevoked = u"Could not revoke this session on the server. "_s;
const QUuid localOffice = QUuid::fromString(u"{6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f}"_s);

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CloudOfficeSignInTest : public ::testing::Test {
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

    std::optional<QString> tokenOf(const QString& credentialID)
    {
        const CloudSecretResult<QString> token = *finish(CloudOfficeSecrets::read(credentialID, false)).value;
        return token ? std::optional<QString>(*token) : std::nullopt;
    }

    // A center signed in to the stand-in team as a new member of `role` (the owner when "owner"),
    // with its first team state read.
    std::unique_ptr<CloudOfficeCenter> signedInAs(const QString& role)
    {
        if (server.teamName.isEmpty())
            server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        const QString memberID = role == u"owner" ? server.members.first().id : server.addMember(u"Bea"_s, role);
        const QString token = server.signIn(memberID);
        lastToken = token;
        CloudOfficePreferences preferences;
        preferences.endpoint = server.address();
        preferences.connected = true;
        preferences.boundMemberID = memberID;
        EXPECT_TRUE(finish(CloudOfficeSecrets::save(token, preferences.credentialID)).value);
        EXPECT_TRUE(QDir().mkpath(root()));
        QFile out(file());
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(preferences.toJson());
        out.close();
        auto center = std::make_unique<CloudOfficeCenter>(root());
        EXPECT_TRUE(finish(center->refresh()).value.value_or(false));
        return center;
    }

    qsizetype stateReads() const { return server.receivedOn(u"v1/state"_s).size(); }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    // The session token of the last signedInAs.
    QString lastToken;
};

// ---- Signing in ------------------------------------------------------------------------------------------

TEST_F(CloudOfficeSignInTest, SignInSetsUpOrJoinsWithoutATokenAndShowsTheTeamAtOnce)
{
    struct Case {
        const char* name;
        std::optional<QString> teamName;
        QString path;
        QStringList keys;
    };
    const Case cases[] = {
        {"team name sets up", u"Harbour Team"_s, u"v1/bootstrap"_s, {u"name"_s, u"setupSecret"_s, u"teamName"_s}},
        {"empty team name still sets up", u""_s, u"v1/bootstrap"_s, {u"name"_s, u"setupSecret"_s, u"teamName"_s}},
        {"no team name joins", std::nullopt, u"v1/join"_s, {u"code"_s, u"name"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server team;
        QString code = team.setupSecret;
        if (!c.teamName) {
            team.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
            code = u"invite-77"_s;
            team.invites.insert(code, u"member"_s);
        }
        QTemporaryDir folder;
        CloudOfficeCenter center(folder.path());

        ASSERT_TRUE(finish(center.signIn().connect(team.address(), u"Cy"_s, code, c.teamName)).value);

        ASSERT_EQ(team.received().size(), 1) << "no state read yet";
        const Server::Received& request = team.received().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(Server::relativePath(request), c.path);
        EXPECT_FALSE(request.headers.contains("authorization"));
        EXPECT_EQ(Server::bodyOf(request).keys(), c.keys);
        EXPECT_EQ(center.status(), u"Connected to "_s + team.teamName);
        EXPECT_FALSE(center.busy());
        EXPECT_EQ(center.issue(), std::nullopt);
        ASSERT_TRUE(center.snapshot());
        const CloudTeamMember me = center.snapshot()->member;
        EXPECT_EQ(me.name, u"Cy"_s);
        EXPECT_TRUE(center.preferences().connected);
        EXPECT_EQ(center.preferences().boundMemberID, me.id);
        EXPECT_EQ(center.preferences().endpoint, CloudOfficeAPI::endpoint(team.address()).toString());
        EXPECT_EQ(tokenOf(center.preferences().credentialID), team.sessions.key(me.id));
        const QByteArray saved = readAll(folder.path() + u"/cloud-office.json"_s);
        EXPECT_TRUE(saved.contains("\"connected\":true"));
        EXPECT_FALSE(saved.contains(team.sessions.key(me.id).toUtf8()));
        EXPECT_FALSE(saved.contains(code.toUtf8()));
    }
}

TEST_F(CloudOfficeSignInTest, SignInWhileSignedInOrWhileAnotherRunsSendsNothing)
{
    CloudOfficeCenter center(root());
    server.hold("POST", u"v1/bootstrap"_s);
    const auto first = test::begin(center.signIn().connect(server.address(), u"Ada"_s, server.setupSecret, u"Harbour Team"_s));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));
    EXPECT_TRUE(center.busy());

    EXPECT_TRUE(finish(center.signIn().connect(server.address(), u"Bea"_s, u"other"_s, std::nullopt)).value);
    EXPECT_TRUE(finish(center.signIn().disconnect()).value);
    EXPECT_EQ(server.received().size(), 1);

    server.release();
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(center.preferences().connected);
    const CloudOfficePreferences signedIn = center.preferences();
    EXPECT_TRUE(finish(center.signIn().connect(server.address(), u"Bea"_s, u"other"_s, std::nullopt)).value);
    EXPECT_EQ(server.received().size(), 1);
    EXPECT_EQ(center.preferences(), signedIn);
}

TEST_F(CloudOfficeSignInTest, FailedSignInLeavesNothingOfItAndShowsTheStepsSentence)
{
    server.setUpTeam();
    struct Case {
        const char* name;
        QString endpoint;
        bool keychainFails = false;
        bool folderBlocked = false;
        QString issue;
        qsizetype requests = 1;
    };
    const Case cases[] = {
        {"address refused", u"ftp://team.example"_s, false, false, CloudOfficeAPI::invalidAddress, 0},
        {"code refused by the server", {}, false, false, u"This code is not valid."_s},
        {"keychain refuses the token", {}, true, false, CloudOfficeSecrets::updateFailed},
        {"file cannot be written", {}, false, true, CloudOfficeCenter::notSaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool validCode = c.keychainFails || c.folderBlocked;
        server.invites.insert(u"invite-1"_s, u"member"_s);
        const qsizetype before = server.received().size();
        QTemporaryDir folder;
        // A file where the folder should be: nothing can be written below it.
        QString where = folder.path();
        if (c.folderBlocked) {
            QFile blocker(folder.path() + u"/blocked"_s);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            where = folder.path() + u"/blocked/state"_s;
        }
        keychain->setFailure(c.keychainFails ? std::optional<KeychainError>(KeychainError{}) : std::nullopt);
        CloudOfficeCenter center(where);
        const CloudOfficePreferences was = center.preferences();

        finish(center.signIn().connect(c.endpoint.isEmpty() ? server.address() : c.endpoint, u"Cy"_s,
                              validCode ? u"invite-1"_s : u"wrong"_s, std::nullopt));
        keychain->setFailure(std::nullopt);

        EXPECT_EQ(server.received().size() - before, c.requests);
        EXPECT_EQ(center.issue(), c.issue);
        EXPECT_FALSE(center.busy());
        EXPECT_EQ(center.preferences(), was);
        EXPECT_EQ(center.snapshot(), std::nullopt);
        EXPECT_EQ(center.status(), CloudOfficeCenter::notConnectedStatus);
        EXPECT_EQ(keychain->size(), 0) << "no token stays behind";
        EXPECT_FALSE(QFile::exists(where + u"/cloud-office.json"_s));
    }
}

// ---- Signing out ----------------------------------------------------------------------------------------

TEST_F(CloudOfficeSignInTest, SignOutEndsTheSessionAndKeepsAddressMemberAndGrants)
{
    auto center = signedInAs(u"owner"_s);
    const QString office = server.addOffice(u"Atelier"_s);
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    ASSERT_TRUE(center->grants().setCloudAllowed(true, localOffice, office));
    const CloudOfficePreferences was = center->preferences();

    ASSERT_TRUE(finish(center->signIn().disconnect()).value);

    ASSERT_EQ(server.receivedOn(u"v1/logout"_s).size(), 1);
    EXPECT_EQ(server.receivedOn(u"v1/logout"_s).first().body, "{}");
    EXPECT_FALSE(server.sessions.contains(lastToken));
    CloudOfficePreferences expected = was;
    expected.connected = false;
    expected.credentialID = center->preferences().credentialID;
    EXPECT_NE(expected.credentialID, was.credentialID);
    EXPECT_EQ(center->preferences(), expected);
    EXPECT_EQ(CloudOfficePreferences::decode(readAll(file())).value(), expected);
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_EQ(center->snapshot(), std::nullopt);
    EXPECT_EQ(center->issue(), std::nullopt);
    EXPECT_EQ(center->status(), CloudOfficeCenter::notConnectedStatus);
    EXPECT_FALSE(center->busy());
}

TEST_F(CloudOfficeSignInTest, SignOutThatCannotReachTheServerKeepsTheComputerSignedIn)
{
    struct Case {
        const char* name;
        void (*arrange)(Server&, InMemoryKeychain&) = nullptr;
        QString issue;
    };
    const Case cases[] = {
        {"server fails", [](Server& s, InMemoryKeychain&) { s.script("POST", u"v1/logout"_s, Server::htmlPage(500)); },
         notRevoked + u"Cloud request failed (HTTP 500)."_s},
        {"server names its reason",
         [](Server& s, InMemoryKeychain&) { s.script("POST", u"v1/logout"_s, Server::error(503, u"Down for repairs."_s)); },
         notRevoked + u"Down for repairs."_s},
        {"keychain will not answer", [](Server&, InMemoryKeychain& k) { k.setFailure(KeychainError{}); },
         notRevoked + CloudOfficeSecrets::readFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto center = signedInAs(u"owner"_s);
        const CloudOfficePreferences was = center->preferences();
        c.arrange(server, *keychain);

        ASSERT_TRUE(finish(center->signIn().disconnect()).value);
        keychain->setFailure(std::nullopt);

        EXPECT_EQ(center->issue(), c.issue);
        EXPECT_FALSE(center->busy());
        EXPECT_EQ(center->preferences(), was);
        EXPECT_EQ(CloudOfficePreferences::decode(readAll(file())).value(), was);
        EXPECT_EQ(tokenOf(was.credentialID), lastToken);
        EXPECT_TRUE(center->snapshot());
        EXPECT_TRUE(server.sessions.contains(lastToken));
    }
}

TEST_F(CloudOfficeSignInTest, SignOutThatCannotBeSavedHereStaysSignedInHere)
{
    auto center = signedInAs(u"owner"_s);
    const CloudOfficePreferences was = center->preferences();
    ASSERT_TRUE(QDir(root()).removeRecursively());
    QFile blocker(root());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_TRUE(finish(center->signIn().disconnect()).value);

    EXPECT_EQ(server.receivedOn(u"v1/logout"_s).size(), 1);
    EXPECT_EQ(center->issue(), notRevoked + CloudOfficeCenter::notSaved);
    EXPECT_EQ(center->preferences(), was);
    EXPECT_EQ(tokenOf(was.credentialID), lastToken);
    EXPECT_FALSE(center->busy());
}

TEST_F(CloudOfficeSignInTest, SignOutWhileSignedOutSaysSoAndChangesNothing)
{
    CloudOfficeCenter center(root());
    const CloudOfficePreferences was = center.preferences();
    ASSERT_TRUE(finish(center.signIn().disconnect()).value);
    EXPECT_EQ(center.issue(), notRevoked + CloudOfficeCenter::connectFirst);
    EXPECT_EQ(center.preferences(), was);
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(CloudOfficeSignInTest, SignOutWithTheTokenAlreadyGoneCompletesHereAndSignInWorksAgain)
{
    auto center = signedInAs(u"owner"_s);
    const QString old = center->preferences().credentialID;
    const CloudOfficeSecrets::Item item = CloudOfficeSecrets::query(old);
    ASSERT_TRUE(finish(keychain->remove(item.service, item.account)).value);

    ASSERT_TRUE(finish(center->signIn().disconnect()).value);

    EXPECT_TRUE(server.receivedOn(u"v1/logout"_s).isEmpty()) << "there is no session to send";
    EXPECT_FALSE(center->preferences().connected);
    EXPECT_NE(center->preferences().credentialID, old);
    EXPECT_EQ(center->issue(), std::nullopt);
    EXPECT_EQ(center->status(), CloudOfficeCenter::notConnectedStatus);

    server.deviceCodes.insert(u"device-1"_s, server.members.first().id);
    ASSERT_TRUE(finish(center->signIn().connect(server.address(), u"Ada"_s, u"device-1"_s, std::nullopt)).value);
    EXPECT_TRUE(center->preferences().connected);
    EXPECT_EQ(center->status(), u"Connected to Harbour Team"_s);
}

// A keychain that keeps its items in `inner` but can keep reads and removals waiting, each until
// the test lets it go by its place in the queue of waiting operations.
class WaitingKeychain final : public Keychain {
public:
    explicit WaitingKeychain(std::shared_ptr<InMemoryKeychain> inner) : inner_(std::move(inner)) {}

    bool holdReads = false;
    bool holdRemovals = false;
    std::vector<std::unique_ptr<QObject>> waiting;
    void open(size_t index) { waiting.at(index)->setObjectName(u"open"_s); }

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess access) override
    {
        co_return co_await inner_->save(service, account, secret, access);
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override
    {
        if (holdReads)
            co_await queue();
        co_return co_await inner_->read(service, account);
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override
    {
        if (holdRemovals)
            co_await queue();
        co_return co_await inner_->remove(service, account);
    }

private:
    QCoro::Task<void> queue()
    {
        waiting.push_back(std::make_unique<QObject>());
        co_await qCoro(waiting.back().get(), &QObject::objectNameChanged);
    }

    std::shared_ptr<InMemoryKeychain> inner_;
};

// While the sign-out runs no state is read; and a read of the ended session that arrives while
// the keychain is still forgetting the token neither shows the team again nor counts as a good
// read.
TEST_F(CloudOfficeSignInTest, SignOutUnderWayReadsNothingAndALateReadOfItsSessionShowsNothing)
{
    const auto waitingKeychain = std::make_shared<WaitingKeychain>(keychain);
    Keychain::setShared(waitingKeychain);
    auto center = signedInAs(u"owner"_s);
    int goodReads = 0;
    center->didRefresh = [&] { ++goodReads; };

    server.hold("GET", u"v1/state"_s);
    const auto late = test::begin(center->refresh());
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, test::kGenerousWaitMs));

    // The sign-out waits for the token first: busy, still connected, and a read now skips.
    waitingKeychain->holdReads = true;
    waitingKeychain->holdRemovals = true;
    const auto signOut = test::begin(center->signIn().disconnect());
    ASSERT_TRUE(test::waitUntil([&] { return waitingKeychain->waiting.size() == 1; }, test::kGenerousWaitMs));
    ASSERT_TRUE(center->busy());
    ASSERT_TRUE(center->preferences().connected);
    const qsizetype reads = stateReads();
    EXPECT_EQ(finish(center->refresh()).value, false);
    EXPECT_EQ(stateReads(), reads);
    EXPECT_EQ(waitingKeychain->waiting.size(), 1) << "a skipped read does not even ask for the token";

    // The server ends the session and the sign-out is saved; the keychain is still at work when the
    // old read's reply comes in.
    waitingKeychain->holdReads = false;
    waitingKeychain->open(0);
    ASSERT_TRUE(test::waitUntil([&] { return waitingKeychain->waiting.size() == 2; }, test::kGenerousWaitMs));
    ASSERT_FALSE(center->preferences().connected);
    server.release();
    ASSERT_TRUE(test::waitFor(late));
    EXPECT_EQ(late->value, false);
    EXPECT_EQ(center->snapshot(), std::nullopt);
    EXPECT_EQ(center->status(), CloudOfficeCenter::notConnectedStatus);
    EXPECT_EQ(center->issue(), std::nullopt);
    EXPECT_EQ(goodReads, 0);
    EXPECT_TRUE(center->busy());

    waitingKeychain->open(1);
    ASSERT_TRUE(test::waitFor(signOut));
    EXPECT_FALSE(center->busy());
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_EQ(center->status(), CloudOfficeCenter::notConnectedStatus);
}

// Signing in again keeps the grants only for the member they were given as.
TEST_F(CloudOfficeSignInTest, SignInAgainKeepsGrantsForTheSameMemberOnlyNotForAnotherMember)
{
    struct Case {
        const char* name;
        bool sameMember;
    };
    for (const Case c : {Case{"same member by device code", true}, Case{"another member by invitation", false}}) {
        SCOPED_TRACE(c.name);
        auto center = signedInAs(u"owner"_s);
        const QString office = server.addOffice(u"Atelier"_s);
        ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
        ASSERT_TRUE(center->grants().setCloudAllowed(true, localOffice, office));
        ASSERT_TRUE(finish(center->signIn().disconnect()).value);
        ASSERT_FALSE(center->preferences().connected);

        QString code = u"code-"_s + QString::number(server.received().size());
        if (c.sameMember)
            server.deviceCodes.insert(code, server.members.first().id);
        else
            server.invites.insert(code, u"admin"_s);
        ASSERT_TRUE(finish(center->signIn().connect(server.address(), u"Dee"_s, code, std::nullopt)).value);

        ASSERT_TRUE(center->preferences().connected);
        EXPECT_EQ(center->preferences().allowedOffices.contains(json::uuidText(localOffice)), c.sameMember);
        EXPECT_EQ(center->grants().canUseCloud(localOffice, office), c.sameMember);
        EXPECT_EQ(center->preferences().boundMemberID, center->snapshot()->member.id);
    }
}

// ---- Replies that arrive late ------------------------------------------------------------------------

TEST_F(CloudOfficeSignInTest, ReplyHeldAcrossSignOutChangesNothingOfTheSignedOutState)
{
    auto center = signedInAs(u"owner"_s);
    server.hold("GET", u"v1/state"_s);
    server.hold("POST", u"v1/offices"_s);
    const auto read = test::begin(center->refresh());
    const auto created = test::begin(center->administration().createOffice(u"Atelier"_s, u"Drafts"_s));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 2; }, test::kGenerousWaitMs));

    ASSERT_TRUE(finish(center->signIn().disconnect()).value);
    ASSERT_FALSE(center->preferences().connected);
    const qsizetype readsBefore = stateReads();

    server.release();
    ASSERT_TRUE(test::waitFor(read));
    ASSERT_TRUE(test::waitFor(created));
    EXPECT_EQ(read->value, false);
    EXPECT_TRUE(created->value) << "the change was made; the caller learns it";
    EXPECT_EQ(stateReads(), readsBefore) << "no read follows once signed out";
    EXPECT_EQ(center->snapshot(), std::nullopt);
    EXPECT_EQ(center->status(), CloudOfficeCenter::notConnectedStatus);
    EXPECT_EQ(center->issue(), std::nullopt);
}

// ---- Administration ------------------------------------------------------------------------------------

TEST_F(CloudOfficeSignInTest, DeviceCodeAsksForRecoveryOnlyAsTheOwner)
{
    for (const QString& role : {u"owner"_s, u"admin"_s, u"member"_s, u"viewer"_s}) {
        SCOPED_TRACE(role.toStdString());
        auto center = signedInAs(role);
        const auto code = finish(center->administration().createDeviceSignInCode());
        ASSERT_TRUE(code.value) << CloudOfficeCenter::describe(code.error).toStdString();
        EXPECT_TRUE(server.deviceCodes.contains(code.value->code));
        const auto sent = server.receivedOn(u"v1/device-codes"_s);
        EXPECT_EQ(Server::bodyOf(sent.last()), (QJsonObject{{u"recovery"_s, role == u"owner"}}));
    }
}

TEST_F(CloudOfficeSignInTest, EachAdministrationRequestGoesWhereItShouldAndReadsTheStateWhenItChanges)
{
    auto center = signedInAs(u"owner"_s);
    const QString office = server.addOffice(u"Atelier"_s);
    const QString member = server.addMember(u"Eli"_s, u"member"_s);
    server.office(office)->files.insert(u"notes.md"_s, u"# Notes"_s);
    server.tasks.append(Server::Task{.id = u"task-9"_s, .officeID = office, .prompt = u"Draft"_s, .status = u"running"_s});

    struct Case {
        const char* name;
        std::function<QCoro::Task<QString>(CloudOfficeCenter&)> run;
        QByteArray method;
        QString path;
        QByteArray body; // compact JSON as sent; empty: no body
        bool readsState;
        QString answer;
    };
    const auto text = [](QStringList list) { return list.join(u','); };
    const Case cases[] = {
        {"invite", [](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_return co_await c.administration().invite(u"admin"_s); },
         "POST", u"v1/invites"_s, R"({"role":"admin"})", false, {}},
        {"save key", [&](CloudOfficeCenter& c) -> QCoro::Task<QString> {
             co_return text(co_await c.administration().saveKey(office, u"openai"_s, u"sk-secret"_s));
         },
         "POST", u"v1/offices/"_s + office + u"/key"_s, R"({"key":"sk-secret","provider":"openai"})", true,
         u"model-small,model-large"_s},
        {"models", [&](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_return text(co_await c.administration().models(office, u"openai"_s)); },
         "POST", u"v1/offices/"_s + office + u"/models"_s, R"({"provider":"openai"})", false, u"model-small,model-large"_s},
        {"pause", [&](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_await c.administration().pauseOffice(office, true); co_return {}; },
         "POST", u"v1/offices/"_s + office + u"/pause"_s, R"({"paused":true})", true, {}},
        {"task", [](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_return (co_await c.administration().task(u"task-9"_s)).status; },
         "GET", u"v1/tasks/task-9"_s, "", false, u"running"_s},
        {"stop task", [](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_await c.administration().stopTask(u"task-9"_s); co_return {}; },
         "POST", u"v1/tasks/task-9/stop"_s, "{}", true, {}},
        {"upload", [&](CloudOfficeCenter& c) -> QCoro::Task<QString> {
             co_await c.administration().uploadText(office, u"plan.md"_s, u"Plan"_s);
             co_return {};
         },
         "POST", u"v1/offices/"_s + office + u"/files"_s, R"({"content":"Plan","path":"plan.md"})", true, {}},
        {"read", [&](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_return co_await c.administration().readText(office, u"notes.md"_s); },
         "POST", u"v1/offices/"_s + office + u"/file"_s, R"({"path":"notes.md"})", false, u"# Notes"_s},
        {"files", [&](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_return text(co_await c.administration().files(office)); },
         "GET", u"v1/offices/"_s + office + u"/files"_s, "", false, u"notes.md,plan.md"_s},
        {"create office", [](CloudOfficeCenter& c) -> QCoro::Task<QString> {
             co_await c.administration().createOffice(u"Studio"_s, u"Sketches"_s);
             co_return {};
         },
         "POST", u"v1/offices"_s, R"({"name":"Studio","purpose":"Sketches"})", true, {}},
        {"revoke", [&](CloudOfficeCenter& c) -> QCoro::Task<QString> { co_await c.administration().revoke(member); co_return {}; },
         "POST", u"v1/revoke"_s, QByteArray(R"({"memberID":")") + member.toUtf8() + "\"}", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.received().size();
        const auto result = finish(c.run(*center));
        ASSERT_TRUE(result.value) << CloudOfficeCenter::describe(result.error).toStdString();
        if (!c.answer.isEmpty()) {
            EXPECT_EQ(*result.value, c.answer);
        }
        const QList<Server::Received> sent = server.received().mid(before);
        ASSERT_EQ(sent.size(), c.readsState ? 2 : 1);
        EXPECT_EQ(sent.first().method, c.method);
        EXPECT_EQ(Server::relativePath(sent.first()), c.path);
        EXPECT_EQ(sent.first().body, c.body);
        EXPECT_TRUE(sent.first().headers.value("authorization").startsWith("Bearer "));
        if (c.readsState) {
            EXPECT_EQ(Server::relativePath(sent.last()), u"v1/state"_s);
        }
    }
    EXPECT_TRUE(server.office(office)->paused);
    EXPECT_EQ(server.task(u"task-9"_s)->status, u"stopped"_s);
    EXPECT_EQ(server.member(member)->revoked, 1);
    ASSERT_TRUE(center->snapshot());
    EXPECT_EQ(center->snapshot()->offices.size(), 2) << "the new office shows after its read";
    EXPECT_FALSE(readAll(file()).contains("sk-secret"));
}

TEST_F(CloudOfficeSignInTest, AdministrationFailsToTheCallerAndLeavesTheShownStateAlone)
{
    {
        CloudOfficeCenter signedOut(root());
        const auto result = finish(signedOut.administration().invite(u"member"_s));
        ASSERT_TRUE(result.thrown<CloudOfficeFailure>());
        EXPECT_EQ(result.thrown<CloudOfficeFailure>()->message(), CloudOfficeCenter::connectFirst);
        EXPECT_TRUE(server.received().isEmpty());
    }
    auto center = signedInAs(u"owner"_s);
    const QString status = center->status();
    server.script("POST", u"v1/offices"_s, Server::error(403, u"Your role does not allow this."_s));
    const auto result = finish(center->administration().createOffice(u"Studio"_s, u"Sketches"_s));
    ASSERT_TRUE(result.thrown<CloudOfficeFailure>());
    EXPECT_EQ(CloudOfficeCenter::describe(result.error), u"Your role does not allow this."_s);
    EXPECT_EQ(center->issue(), std::nullopt);
    EXPECT_EQ(center->status(), status);
    EXPECT_FALSE(center->busy());
    EXPECT_TRUE(server.receivedOn(u"v1/state"_s).size() == 1) << "no read after a failed change";

    // A change that worked but whose read fails tells the caller it worked.
    server.script("GET", u"v1/state"_s, Server::htmlPage(500));
    const auto paused = finish(center->administration().pauseOffice(server.addOffice(u"Loft"_s), true));
    EXPECT_TRUE(paused.value);
    EXPECT_EQ(center->status(), CloudOfficeCenter::attentionStatus);
    EXPECT_EQ(center->issue(), u"Cloud request failed (HTTP 500)."_s);
}

TEST_F(CloudOfficeSignInTest, SessionTokenAndProviderKeyStayOutOfTheFileAndTheLog)
{
    test::LogCapture log;
    CloudOfficeCenter center(root());
    ASSERT_TRUE(finish(center.signIn().connect(server.address(), u"Ada"_s, server.setupSecret, u"Harbour Team"_s)).value);
    const QString token = server.sessions.firstKey();
    ASSERT_FALSE(token.isEmpty());
    finish(center.refresh());
    const QString office = server.addOffice(u"Atelier"_s);
    ASSERT_TRUE(finish(center.administration().saveKey(office, u"openai"_s, u"sk-provider-key"_s)).value);
    server.script("GET", u"v1/state"_s, Server::error(500, u"Broken."_s));
    finish(center.refresh());

    const QByteArray saved = readAll(file());
    EXPECT_FALSE(saved.contains(token.toUtf8()));
    EXPECT_FALSE(saved.contains("sk-provider-key"));
    EXPECT_FALSE(saved.contains(server.setupSecret.toUtf8()));
    for (const QString& line : log.all()) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"sk-provider-key"_s)) << line.toStdString();
    }
    ASSERT_TRUE(finish(center.signIn().disconnect()).value);
    EXPECT_FALSE(readAll(file()).contains(token.toUtf8()));
}

// ---- Sharing a file -----------------------------------------------------------------------------------

TEST_F(CloudOfficeSignInTest, OnlyARegularTextFileUpToOneMegabyteIsSharedUnderItsNameAlone)
{
    auto center = signedInAs(u"owner"_s);
    const QString office = server.addOffice(u"Atelier"_s);
    const QString local = dir.path() + u"/local"_s;
    ASSERT_TRUE(QDir().mkpath(local + u"/sub"_s));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile out(local + u'/' + name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    const QString limit = write(u"limit.txt"_s, QByteArray(CloudAdministration::maximumSharedFileBytes, 'a'));
    const QString over = write(u"over.txt"_s, QByteArray(CloudAdministration::maximumSharedFileBytes + 1, 'a'));
    const QString nested = write(u"sub/notes.md"_s, "Nested");
    const QString binary = write(u"binary.bin"_s, QByteArray("\xff\xfe\x00", 3));
    const QString link = local + u"/link.txt"_s;
    ASSERT_EQ(::symlink(QFile::encodeName(nested).constData(), QFile::encodeName(link).constData()), 0);
    const QString fifo = local + u"/pipe"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        const char* name;
        QString path;
        std::optional<QString> refusal; // nothing: shared
        QString sharedAs;
    };
    const Case cases[] = {
        {"exactly the limit", limit, std::nullopt, u"limit.txt"_s},
        {"one byte over", over, CloudAdministration::chooseTextFile, {}},
        {"from a subfolder", nested, std::nullopt, u"notes.md"_s},
        {"a link to a small file", link, CloudAdministration::chooseTextFile, {}},
        {"a pipe", fifo, CloudAdministration::chooseTextFile, {}},
        {"a folder", local + u"/sub"_s, CloudAdministration::chooseTextFile, {}},
        {"not UTF-8", binary, u"The file \u201cbinary.bin\u201d could not be read as UTF-8 text."_s, {}},
        {"missing", local + u"/gone.txt"_s, u"The file \u201cgone.txt\u201d could not be read."_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype uploads = server.receivedOn(u"v1/offices/"_s + office + u"/files"_s).size();
        const auto result = finish(center->administration().shareFile(office, c.path));
        const qsizetype sent = server.receivedOn(u"v1/offices/"_s + office + u"/files"_s).size() - uploads;
        if (c.refusal) {
            ASSERT_TRUE(result.thrown<CloudOfficeFailure>());
            EXPECT_EQ(result.thrown<CloudOfficeFailure>()->message(), *c.refusal);
            EXPECT_EQ(sent, 0);
        } else {
            ASSERT_TRUE(result.value) << CloudOfficeCenter::describe(result.error).toStdString();
            EXPECT_EQ(sent, 1);
            EXPECT_TRUE(server.office(office)->files.contains(c.sharedAs));
        }
    }
    EXPECT_EQ(server.office(office)->files.value(u"limit.txt"_s).size(), CloudAdministration::maximumSharedFileBytes);
}

} // namespace
} // namespace lnh
