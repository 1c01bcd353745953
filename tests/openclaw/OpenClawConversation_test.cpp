#include "model/Job.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawClient.h"

#include "fixtures/openclaw/StandInGateway.h"
#include "openclaw/GatewayReplies.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "store/OfficeStore.h"
#include "support/LogCapture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
using test::gatewayText::notFullyReceived;
using test::gatewayText::limitReached;
using test::LogCapture;
using test::StandInGateway;
using test::begin;
using test::finish;
using test::kGenerousWaitMs;
using test::waitFor;
using test::waitUntil;
using namespace Qt::StringLiterals;

namespace {

using Scene = StandInGateway::Scene;

const QString conversationToken = u"gateway-token-7f3a91"_s;
const QString receivingStopped = u"Stopped receiving. The task may still be running in OpenClaw."_s;
const QString accessDenied = u"Gateway access denied. Check the token and permissions."_s;

// A store on a fresh state file with one OpenClaw office whose gateway is the stand-in and whose
// token waits in the keychain.
class OpenClawConversation : public ::testing::Test {
protected:
    OpenClawConversation()
    {
        Keychain::setShared(keychain);
        EXPECT_TRUE(finish(GatewaySecret::save(conversationToken, u"CRED-1"_s)).value.has_value());
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s);
        store->hooks.schedule = [this] { ++scheduled; };
        Office office;
        office.name = u"Harbour"_s;
        office.driver = u"openclaw"_s;
        office.openClaw = OpenClawConnection{.gateway = gateway.address(), .agent = u"Main"_s, .credentialID = u"CRED-1"_s};
        officeID = office.id;
        store->editState([&](OfficeState& state) { state.offices.append(office); });
        test::awaited(store->saveNow());
    }
    ~OpenClawConversation() override { Keychain::setShared(nullptr); }

    QList<RemoteMessage> messages() const
    {
        return store->state().office(officeID)->remoteMessages.value_or(QList<RemoteMessage>{});
    }
    // The state file as it lies on disk, read without a store (which would write it again).
    QByteArray savedDocument() const
    {
        QFile file(store->file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool sendAndWait(const QString& text = u"Plan the launch"_s)
    {
        if (!test::awaited(openclaw::sendOpenClaw(*store, text, officeID)))
            return false;
        EXPECT_TRUE(waitUntil([&] { return !openclaw::officeStatus(*store).busy().contains(officeID); }, kGenerousWaitMs));
        return true;
    }
    void blockWrites()
    {
        test::blockWrites(*store);
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    StandInGateway gateway;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    int scheduled = 0;
};

TEST_F(OpenClawConversation, ATurnStoresThePairFirstStreamsTheReplyAndSendsOneRequest)
{
    const LogCapture log;
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-1"_s, u"Hello"_s), StandInGateway::chunk(u"run-1"_s, u", owner"_s), "data: [DONE]"}));

    ASSERT_TRUE(test::awaited(openclaw::sendOpenClaw(*store, u"  Plan the launch \n"_s, officeID)));
    // Before the gateway is asked anything: the office is busy, and the pair is on disk.
    EXPECT_TRUE(openclaw::officeStatus(*store).busy().contains(officeID));
    EXPECT_TRUE(store->hasActiveJobs());
    EXPECT_TRUE(gateway.received().isEmpty());
    {
        const QList<RemoteMessage> stored = messages();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0].role, u"user"_s);
        EXPECT_EQ(stored[0].text, u"Plan the launch"_s);
        EXPECT_FALSE(stored[0].pending);
        EXPECT_EQ(stored[1].role, u"assistant"_s);
        EXPECT_TRUE(stored[1].pending);
        EXPECT_TRUE(savedDocument().contains(stored[1].id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    }

    ASSERT_TRUE(waitUntil([&] { return !openclaw::officeStatus(*store).busy().contains(officeID); }, kGenerousWaitMs));
    const QList<RemoteMessage> stored = messages();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].text, u"Hello, owner"_s);
    EXPECT_FALSE(stored[1].pending);
    EXPECT_FALSE(stored[1].failed);
    ASSERT_TRUE(stored[1].remoteRun);
    EXPECT_EQ(stored[1].remoteRun->runID, u"run-1"_s);
    EXPECT_FALSE(stored[1].recoveryPending.value_or(false));
    EXPECT_EQ(openclaw::officeStatus(*store).status().value(officeID), u"Connected \u00B7 Main"_s);
    EXPECT_FALSE(store->hasActiveJobs());
    EXPECT_GE(scheduled, 1);

    ASSERT_EQ(gateway.received().size(), 1);
    EXPECT_TRUE(gateway.received()[0].body.contains("Plan the launch"));
    EXPECT_EQ(gateway.received()[0].headers.value("authorization"), "Bearer " + conversationToken.toUtf8());
    // The finished reply is on disk; the token is in neither the document nor the log.
    store->flushPendingSave();
    EXPECT_TRUE(savedDocument().contains("Hello, owner"));
    EXPECT_FALSE(savedDocument().contains(conversationToken.toUtf8()));
    for (const QString& line : log.all())
        EXPECT_FALSE(line.contains(conversationToken)) << line.toStdString();
}

TEST_F(OpenClawConversation, TheRunIdentityIsOnDiskBeforeAnyTextOfTheReply)
{
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-9"_s, u"First words"_s), "data: [DONE]"}));
    bool sawText = false;
    bool identityFirst = false;
    QObject::connect(store.get(), &OfficeStore::changed, store.get(), [&](OfficeStore::Property property) {
        if (property != OfficeStore::Property::state || sawText)
            return;
        const QList<RemoteMessage> stored = messages();
        if (stored.size() == 2 && !stored[1].text.isEmpty()) {
            sawText = true;
            identityFirst = stored[1].remoteRun && savedDocument().contains("run-9");
        }
    });
    ASSERT_TRUE(sendAndWait());
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(identityFirst);
}

// How a reply that does not arrive whole ends, and what is left for the result checks.
TEST_F(OpenClawConversation, AReplyThatEndsEarlyKeepsItsTextAndAwaitsACheckOnlyWithAKnownRun)
{
    const struct {
        const char* name;
        Scene scene;
        bool cancel; // the computer goes to sleep while the reply streams
        QString text;
        bool recovery;
    } cases[] = {
        {"dropped after the identity",
         StandInGateway::stream({StandInGateway::chunk(u"run-2"_s, u"Partial"_s)}, "\n", Scene::Ending::drop), false,
         u"Partial\n\n"_s + notFullyReceived, true},
        {"cancelled while streaming", StandInGateway::stream({StandInGateway::chunk(u"run-3"_s, u"Half"_s)}, "\n", Scene::Ending::hang),
         true, u"Half\n\n"_s + receivingStopped, true},
        {"refused before any identity", StandInGateway::status(429), false, u"\n\n"_s + limitReached, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.office(officeID)->remoteMessages.reset(); });
        const qsizetype requestsBefore = gateway.received().size();
        gateway.play(c.scene);
        ASSERT_TRUE(test::awaited(openclaw::sendOpenClaw(*store, u"Plan the launch"_s, officeID)));
        if (c.cancel) {
            ASSERT_TRUE(waitUntil([&] { return messages().value(1).text == u"Half"_s; }, kGenerousWaitMs));
            openclaw::cancelOpenClawReplies(*store);
        }
        ASSERT_TRUE(waitUntil([&] { return !openclaw::officeStatus(*store).busy().contains(officeID); }, kGenerousWaitMs));

        const RemoteMessage reply = messages().value(1);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_TRUE(reply.failed);
        EXPECT_FALSE(reply.pending);
        EXPECT_EQ(reply.remoteRun.has_value(), c.recovery);
        EXPECT_EQ(reply.recoveryPending.value_or(false), c.recovery);
        EXPECT_EQ(openclaw::remoteResultPending(*store, officeID), c.recovery);
        EXPECT_TRUE(openclaw::conversationRuns(*store).remoteRuns.isEmpty());
        store->flushPendingSave();
        EXPECT_TRUE(savedDocument().contains(c.text.right(20).toUtf8()));

        // Never sent again: while the result awaits its check, the office takes no new message.
        EXPECT_EQ(test::awaited(openclaw::sendOpenClaw(*store, u"Are you there?"_s, officeID)), !c.recovery);
        if (!c.recovery)
            ASSERT_TRUE(waitUntil([&] { return !openclaw::officeStatus(*store).busy().contains(officeID); }, kGenerousWaitMs));
        EXPECT_EQ(gateway.received().size(), requestsBefore + (c.recovery ? 1 : 2));
        store->editState([&](OfficeState& state) { state.office(officeID)->remoteMessages.reset(); });
    }
}

TEST_F(OpenClawConversation, AnUnreadableTokenEndsTheReplyBeforeTheGatewayIsAsked)
{
    keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"Locked."_s});
    ASSERT_TRUE(sendAndWait());
    const RemoteMessage reply = messages().value(1);
    EXPECT_EQ(reply.text, u"\n\nGateway credentials are unavailable. Unlock the system keyring, then use Allow "
                          u"keyring access in Connection."_s);
    EXPECT_TRUE(reply.failed);
    EXPECT_FALSE(reply.recoveryPending.value_or(false));
    EXPECT_TRUE(gateway.received().isEmpty());
}

TEST_F(OpenClawConversation, AMessageThatCannotBeSentChangesNothingAndSendsNothing)
{
    Office local;
    local.name = u"Home"_s;
    local.driver = Office::localDriver;
    store->editState([&](OfficeState& state) { state.offices.append(local); });
    const struct {
        const char* name;
        QString text;
        void (*arrange)(OfficeStore&, const QUuid&) = nullptr;
        std::function<QUuid(const QUuid&)> office;
    } cases[] = {
        {"only white space", u" \n\t "_s, {}, {}},
        {"longer than 32,000 characters", QString(32'001, u'x'), {}, {}},
        {"busy office", u"Hello"_s,
         [](OfficeStore& s, const QUuid& id) { openclaw::officeStatus(s).busy.edit([&](QSet<QUuid>& busy) { busy.insert(id); }); }, {}},
        {"a delegated job awaits its result check", u"Hello"_s,
         [](OfficeStore& s, const QUuid& id) {
             Job job;
             job.targetOfficeID = id;
             job.status = JobStatus::stopped;
             job.remoteRecoveryPending = true;
             s.editState([&](OfficeState& state) { state.jobs.append(job); });
         },
         {}},
        {"unknown office", u"Hello"_s, {}, [](const QUuid&) { return QUuid::createUuid(); }},
        {"office without a connection", u"Hello"_s, {}, [&](const QUuid&) { return local.id; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeState before = store->state();
        const QSet<QUuid> busyBefore = openclaw::officeStatus(*store).busy();
        if (c.arrange)
            c.arrange(*store, officeID);
        const OfficeState arranged = store->state();
        EXPECT_FALSE(test::awaited(openclaw::sendOpenClaw(*store, c.text, c.office ? c.office(officeID) : officeID)));
        EXPECT_EQ(store->state(), arranged);
        EXPECT_TRUE(openclaw::conversationRuns(*store).remoteRuns.isEmpty());
        store->setState(before);
        openclaw::officeStatus(*store).busy.set(busyBefore);
    }
    EXPECT_TRUE(gateway.received().isEmpty());
}

TEST_F(OpenClawConversation, AMessageOfExactlyTheLongestLengthIsSent)
{
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-4"_s, u"Read it"_s), "data: [DONE]"}));
    ASSERT_TRUE(sendAndWait(QString(openclaw::maximumMessageCharacters, u'x')));
    EXPECT_EQ(gateway.received().size(), 1);
}

TEST_F(OpenClawConversation, AMessageThatCannotBeSavedIsTakenBackAndNeverSent)
{
    blockWrites();
    EXPECT_FALSE(test::awaited(openclaw::sendOpenClaw(*store, u"Plan the launch"_s, officeID)));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(store->saveIssue());
    EXPECT_FALSE(openclaw::officeStatus(*store).busy().contains(officeID));
    EXPECT_FALSE(store->hasActiveJobs());
    EXPECT_TRUE(gateway.received().isEmpty());
}

TEST_F(OpenClawConversation, ANewConversationWaitsForTheReplyThenStartsOverWithANewSession)
{
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-5"_s, u"Busy"_s)}, "\n", Scene::Ending::hang));
    ASSERT_TRUE(test::awaited(openclaw::sendOpenClaw(*store, u"Plan the launch"_s, officeID)));
    const QUuid conversation = store->state().office(officeID)->openClaw->conversationID;
    openclaw::newOpenClawConversation(*store, officeID);
    EXPECT_EQ(messages().size(), 2);
    EXPECT_EQ(store->state().office(officeID)->openClaw->conversationID, conversation);

    ASSERT_TRUE(waitUntil([&] { return messages().value(1).text == u"Busy"_s; }, kGenerousWaitMs));
    gateway.dropAll();
    ASSERT_TRUE(waitUntil([&] { return !openclaw::officeStatus(*store).busy().contains(officeID); }, kGenerousWaitMs));
    // A reply awaiting its check does not keep the owner from starting over.
    openclaw::newOpenClawConversation(*store, officeID);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_NE(store->state().office(officeID)->openClaw->conversationID, conversation);
}

TEST_F(OpenClawConversation, QuittingWhileAReplyStreamsLeavesNothingToCheckByItself)
{
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-6"_s, u"Half"_s)}, "\n", Scene::Ending::hang));
    ASSERT_TRUE(test::awaited(openclaw::sendOpenClaw(*store, u"Plan the launch"_s, officeID)));
    ASSERT_TRUE(waitUntil([&] { return messages().value(1).remoteRun.has_value(); }, kGenerousWaitMs));
    store->quitting = true;
    openclaw::cancelOpenClawReplies(*store);
    ASSERT_TRUE(waitUntil([&] { return !openclaw::officeStatus(*store).busy().contains(officeID); }, kGenerousWaitMs));
    const RemoteMessage reply = messages().value(1);
    EXPECT_TRUE(reply.failed);
    EXPECT_TRUE(reply.remoteRun);
    EXPECT_FALSE(reply.recoveryPending.value_or(false));
    EXPECT_EQ(gateway.received().size(), 1);
}

TEST_F(OpenClawConversation, ACheckReportsWhetherTheGatewayListsTheAgent)
{
    const struct {
        const char* name;
        QString agent;
        Scene scene;
        QString status;
    } cases[] = {
        {"slash form", u"Main"_s, StandInGateway::agentList(R"({"data":[{"id":"openclaw/Main"}]})"),
         u"Connected \u00B7 Main"_s},
        {"colon form", u"Main"_s, StandInGateway::agentList(R"({"data":[{"id":"openclaw:Main"}]})"),
         u"Connected \u00B7 Main"_s},
        {"default agent", u"default"_s, StandInGateway::agentList(R"({"data":[{"id":"openclaw"}]})"),
         u"Connected \u00B7 default"_s},
        {"other letter case", u"Main"_s, StandInGateway::agentList(R"({"data":[{"id":"openclaw/main"}]})"),
         u"Gateway connected \u00B7 Agent ID not found in the list"_s},
        {"empty list", u"Main"_s, StandInGateway::agentList(R"({"data":[]})"),
         u"Gateway connected \u00B7 Agent ID not found in the list"_s},
        {"refused", u"Main"_s, StandInGateway::status(401), accessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.office(officeID)->openClaw->agent = c.agent; });
        gateway.play(c.scene);
        const auto check = begin(openclaw::probeOpenClaw(*store, officeID));
        if (!check->done)
            EXPECT_EQ(openclaw::officeStatus(*store).status().value(officeID), u"Checking connection \u2026"_s);
        ASSERT_TRUE(waitFor(check));
        EXPECT_EQ(openclaw::officeStatus(*store).status().value(officeID), c.status);
    }
}

TEST_F(OpenClawConversation, ACheckWhoseConnectionChangedMeanwhileWritesNothing)
{
    gateway.play(StandInGateway::agentList(R"({"data":[{"id":"openclaw/Main"}]})"));
    const auto check = begin(openclaw::probeOpenClaw(*store, officeID));
    const auto saved = begin(openclaw::configureOpenClaw(*store, officeID, gateway.address(), u"Other"_s, {}, false,
                                                         std::nullopt, std::nullopt));
    ASSERT_TRUE(waitFor(saved));
    ASSERT_TRUE(saved->value);
    ASSERT_TRUE(waitFor(check));
    EXPECT_EQ(openclaw::officeStatus(*store).status().value(officeID), u"Not checked yet"_s);
}

} // namespace

namespace {

// Saving an office's connection, starting from one saved through the same operation.
class OpenClawConnectionSave : public OpenClawConversation {
protected:
    OpenClawConnectionSave()
    {
        EXPECT_EQ(save(gateway.address(), u"Main"_s, u" first-token "_s, true, u"Ada"_s, u"gw-host"_s), std::nullopt);
        store->editState([&](OfficeState& state) {
            state.office(officeID)->remoteMessages = QList<RemoteMessage>{RemoteMessage{.role = u"user"_s, .text = u"Hi"_s}};
        });
        saved = *store->state().office(officeID)->openClaw;
    }

    // Empty when saved, else the failure's text.
    std::optional<QString> save(const QString& address, const QString& agent, const QString& tokenText, bool useToken,
                                std::optional<QString> leadName = std::nullopt,
                                std::optional<QString> sshProfile = std::nullopt)
    {
        const auto result = finish(openclaw::configureOpenClaw(*store, officeID, address, agent, tokenText, useToken,
                                                               std::move(leadName), std::move(sshProfile)));
        if (result.value)
            return std::nullopt;
        const auto failure = result.thrown<RunFailure>();
        return failure ? failure->message() : u"<other>"_s;
    }
    OpenClawConnection connection() const { return *store->state().office(officeID)->openClaw; }

    OpenClawConnection saved;
};

TEST_F(OpenClawConnectionSave, ANewTokenGoesToTheKeychainOnlyAndTheStatusAwaitsACheck)
{
    ASSERT_TRUE(saved.credentialID);
    EXPECT_EQ(finish(GatewaySecret::read(saved.credentialID)).value, std::optional(std::optional(u"first-token"_s)));
    EXPECT_EQ(*saved.credentialID, saved.credentialID->toUpper());
    EXPECT_EQ(saved.leadName, u"Ada"_s);
    EXPECT_EQ(saved.sshProfile, u"gw-host"_s);
    EXPECT_EQ(openclaw::officeStatus(*store).status().value(officeID), u"Not checked yet"_s);
    EXPECT_FALSE(savedDocument().contains("first-token"));
}

TEST_F(OpenClawConnectionSave, OnlyANewAddressOrAgentStartsANewConversation)
{
    const struct {
        const char* name;
        QString address; // empty: the saved one
        QString agent;
        bool sameConversation;
    } cases[] = {
        {"same address and agent", {}, u"Main"_s, true},
        {"agent id in another letter case", {}, u"main"_s, false},
        {"another address", u"http://127.0.0.1:9/other"_s, u"Main"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(save(c.address.isEmpty() ? saved.gateway : c.address, c.agent, {}, false), std::nullopt);
        EXPECT_EQ(connection().conversationID == saved.conversationID, c.sameConversation);
        EXPECT_EQ(store->state().office(officeID)->remoteMessages->size(), c.sameConversation ? 1 : 0);
    }
}

TEST_F(OpenClawConnectionSave, TheTokenFieldKeepsReplacesOrDropsTheStoredToken)
{
    const qsizetype itemsBefore = keychain->size();
    // An empty field keeps the token for the same address, also for another agent.
    ASSERT_EQ(save(saved.gateway, u"Writer"_s, {}, true), std::nullopt);
    EXPECT_EQ(connection().credentialID, saved.credentialID);
    EXPECT_EQ(keychain->size(), itemsBefore);

    EXPECT_EQ(save(saved.gateway, u"Writer"_s, u"  \n"_s, true), u"Enter the gateway token."_s);
    EXPECT_EQ(connection().credentialID, saved.credentialID);
    EXPECT_EQ(save(u"http://127.0.0.1:9/"_s, u"Writer"_s, {}, true), u"Enter the gateway token."_s);

    // Without a token the connection forgets its item, which stays in the keychain.
    ASSERT_EQ(save(saved.gateway, u"Writer"_s, u"ignored"_s, false), std::nullopt);
    EXPECT_FALSE(connection().credentialID);
    EXPECT_EQ(keychain->size(), itemsBefore);
    EXPECT_EQ(finish(GatewaySecret::read(saved.credentialID)).value, std::optional(std::optional(u"first-token"_s)));
}

TEST_F(OpenClawConnectionSave, LeadNameAndProfileAreKeptUnlessGiven)
{
    const struct {
        const char* name;
        std::optional<QString> leadName;
        std::optional<QString> profile;
        std::optional<QString> storedLeadName;
        std::optional<QString> storedProfile;
    } cases[] = {
        {"neither given", std::nullopt, std::nullopt, u"Ada"_s, u"gw-host"_s},
        {"empty profile", std::nullopt, u""_s, u"Ada"_s, std::nullopt},
        {"profile of spaces", std::nullopt, u"   "_s, u"Ada"_s, std::nullopt},
        {"trimmed profile and name", u"  Grace \n"_s, u" edge.host "_s, u"Grace"_s, u"edge.host"_s},
        {"long name cut", QString(120, u'n'), std::nullopt, QString(100, u'n'), u"gw-host"_s},
        {"empty name", u""_s, std::nullopt, u""_s, u"gw-host"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(save(saved.gateway, u"Main"_s, {}, true, c.leadName, c.profile), std::nullopt);
        EXPECT_EQ(connection().leadName, c.storedLeadName);
        EXPECT_EQ(connection().sshProfile, c.storedProfile);
        // Restore the starting point for the next case.
        store->editState([&](OfficeState& state) { state.office(officeID)->openClaw = saved; });
    }
}

TEST_F(OpenClawConnectionSave, RefusalsLeaveTheConnectionAsItWas)
{
    Office local;
    local.driver = Office::localDriver;
    const QUuid localID = local.id;
    store->editState([&](OfficeState& state) { state.offices.append(local); });
    EXPECT_EQ(*finish(openclaw::configureOpenClaw(*store, localID, saved.gateway, u"Main"_s, {}, false, {}, {}))
                   .thrown<RunFailure>(),
              RunFailure::blocked(u"Wait for the current reply to finish first."_s));

    openclaw::officeStatus(*store).busy.edit([&](QSet<QUuid>& busy) { busy.insert(officeID); });
    EXPECT_EQ(save(saved.gateway, u"Other"_s, {}, false), u"Wait for the current reply to finish first."_s);
    openclaw::officeStatus(*store).busy.set({});

    EXPECT_TRUE(save(saved.gateway, u"two words"_s, {}, false));
    EXPECT_TRUE(save(saved.gateway, u"Main"_s, {}, false, std::nullopt, u"-bad profile"_s));
    EXPECT_TRUE(save(u"ftp://example.com"_s, u"Main"_s, {}, false));
    EXPECT_EQ(connection(), saved);
}

TEST_F(OpenClawConnectionSave, AConnectionThatCannotBeSavedFailsWithTheSaveIssueAndStaysInMemory)
{
    blockWrites();
    const std::optional<QString> failure = save(saved.gateway, u"Other"_s, {}, false);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(failure, *store->saveIssue());
    EXPECT_EQ(connection().agent, u"Other"_s);
}

} // namespace

} // namespace lnh
