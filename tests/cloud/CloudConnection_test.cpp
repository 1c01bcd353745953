#include "cloud/CloudConnection.h"

#include "cloud/CloudOfficeSecrets.h"
#include "cloud/CloudSignIn.h"
#include "cloud/CloudTeamHandoffs.h"
#include "cloud/CloudTeamMailbox.h"
#include "model/JsonStream.h"
#include "platform/InMemoryKeychain.h"
#include "support/FakeCloudOffice.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh::cloud_connection_test {
namespace {

const QString endpoint = u"https://team.example"_s;
const QString unreachable = u"The team server could not be reached."_s;

// A connection held by no centre: what a part reads is set field by field, every report is
// written down in order, and the client fails as the server being out of reach.
class RecordingConnection final : public QObject, public CloudConnection {
public:
    CloudOfficePreferences saved;
    std::optional<CloudTeamSnapshot> team;
    bool signingIn = false;
    QUuid epoch = QUuid::createUuid();
    APIFactory noOverride;
    test::FakeCloudOffice store;
    // "busy", "idle", "issue: …", "cleared", "signed in", "signed out", in the order reported.
    QStringList reports;

    // The problem the owner reads last.
    std::optional<QString> issue() const
    {
        for (auto report = reports.crbegin(); report != reports.crend(); ++report) {
            if (report->startsWith(u"issue: "_s))
                return report->mid(7);
            if (*report == u"cleared"_s || *report == u"signed out"_s)
                return std::nullopt;
        }
        return std::nullopt;
    }

    const CloudOfficePreferences& preferences() const override { return saved; }
    const std::optional<CloudTeamSnapshot>& teamState() const override { return team; }
    bool canWork() const override { return team && team->member.role != u"viewer"_s && !team->member.isRevoked(); }
    bool busy() const override { return signingIn; }
    const QUuid& connectionEpoch() const override { return epoch; }
    const APIFactory& apiOverride() const override { return noOverride; }
    const CloudOffice& office() const override { return store; }
    QObject* lifetime() override { return this; }

    QCoro::Task<CloudOfficeAPI> api() const override
    {
        throw CloudOfficeFailure::invalid(unreachable);
        co_return CloudOfficeAPI(QUrl(endpoint));
    }
    QCoro::Task<bool> refresh() override { co_return false; }
    std::expected<void, CloudOfficeFailure> persist(CloudOfficePreferences next) override
    {
        saved = std::move(next);
        return {};
    }

    void reportIssue(std::optional<QString> issue) override
    {
        reports.append(issue ? u"issue: "_s + *issue : u"cleared"_s);
    }
    void reportBusy(bool busy) override
    {
        signingIn = busy;
        reports.append(busy ? u"busy"_s : u"idle"_s);
    }
    void reportSignedIn(CloudTeamSnapshot snapshot) override
    {
        team = std::move(snapshot);
        reports.append(u"signed in"_s);
    }
    void reportSignedOut() override
    {
        team.reset();
        reports.append(u"signed out"_s);
    }
};

CloudTeamMember teamMember(const QString& id, const QString& role = u"member"_s)
{
    return CloudTeamMember{.id = id, .name = id, .role = role};
}

// Runs `work` on a part of its own over the connection, keeping the part until the work ends.
template <class Part>
QCoro::Task<void> onPart(RecordingConnection& connection, std::function<QCoro::Task<void>(Part&)> work)
{
    const auto part = std::make_shared<Part>(connection);
    co_await work(*part);
}

// Signed in as "me", a member, with the teammate "mate".
void signedIn(RecordingConnection& connection)
{
    connection.saved.endpoint = endpoint;
    connection.saved.connected = true;
    connection.team = CloudTeamSnapshot{.teamName = u"Harbour Team"_s, .member = teamMember(u"me"_s),
                                        .members = {teamMember(u"me"_s), teamMember(u"mate"_s)}};
}

// Each part's failure reaches the centre through the one report its connection offers, and a
// sign-in or sign-out that fails ends its busy time.
TEST(CloudConnection, APartsFailureReachesTheCentreAsItsIssue)
{
    const QUuid local = QUuid::createUuid();
    const std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Keychain::setShared(keychain);

    const struct Case {
        const char* name;
        // Sets the connection up and starts the part's work on it.
        std::function<QCoro::Task<void>(RecordingConnection&)> run;
        QString issue;
        QStringList reports;
    } cases[] = {
        {"a sign-in at an address that is none",
         [](RecordingConnection& connection) {
             return onPart<CloudSignIn>(connection, [](CloudSignIn& signIn) {
                 return signIn.connect(u"not an address"_s, u"Ada"_s, u"code"_s, std::nullopt);
             });
         },
         CloudOfficeAPI::invalidAddress,
         {u"busy"_s, u"cleared"_s, u"issue: "_s + CloudOfficeAPI::invalidAddress, u"idle"_s}},
        {"a sign-out while signed out",
         [](RecordingConnection& connection) {
             return onPart<CloudSignIn>(connection, [](CloudSignIn& signIn) { return signIn.disconnect(); });
         },
         u"Could not revoke this session on the server. "_s + CloudConnection::connectFirst,
         {u"busy"_s, u"issue: Could not revoke this session on the server. "_s + CloudConnection::connectFirst,
          u"idle"_s}},
        {"a keychain that will not hand the session over",
         [keychain](RecordingConnection& connection) {
             signedIn(connection);
             keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"locked"_s});
             return onPart<CloudSignIn>(connection, [](CloudSignIn& signIn) { return signIn.authorizeKeychain(); });
         },
         CloudOfficeSecrets::readFailed,
         {u"issue: "_s + CloudOfficeSecrets::readFailed}},
        {"a teammate's mail that the store would not take",
         [local](RecordingConnection& connection) {
             signedIn(connection);
             connection.saved.automaticSenders.insert(json::uuidText(local), {u"mate"_s});
             connection.team->mail = {CloudTeamMail{.id = u"mail-1"_s, .senderID = u"mate"_s, .targetID = u"me"_s,
                                                    .prompt = u"Check the tide tables."_s, .state = u"pending"_s}};
             return onPart<CloudTeamMailbox>(connection, [](CloudTeamMailbox& mailbox) {
                 mailbox.localMailDelivery = [](const CloudTeamMail&, const QUuid&) -> QCoro::Task<Expected<QString>> {
                     co_return std::unexpected(RunFailure::blocked(u"This office takes no more work today."_s));
                 };
                 return mailbox.processMail();
             });
         },
         u"This office takes no more work today."_s,
         {u"issue: This office takes no more work today."_s}},
        {"a handoff whose answer could not be read",
         [local](RecordingConnection& connection) {
             signedIn(connection);
             TeamOfficeDispatch handoff;
             handoff.id = u"receipt-1"_s;
             handoff.endpoint = endpoint;
             handoff.memberID = u"me"_s;
             handoff.localOfficeID = local;
             handoff.localJobID = QUuid::createUuid();
             handoff.recipientID = u"mate"_s;
             handoff.prompt = u"Check the tide tables."_s;
             handoff.mailID = u"mail-2"_s;
             handoff.state = u"pending"_s;
             connection.saved.outgoingTeam = QList<TeamOfficeDispatch>{handoff};
             connection.store.approved.insert(local, {teamMember(u"mate"_s)});
             return onPart<CloudTeamHandoffs>(
                 connection, [](CloudTeamHandoffs& handoffs) { return handoffs.reconcileTeamHandoffs(); });
         },
         unreachable,
         {u"issue: "_s + unreachable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keychain->setFailure(std::nullopt);
        RecordingConnection connection;
        const auto ended = test::finish(c.run(connection));
        ASSERT_TRUE(ended.done);
        EXPECT_FALSE(ended.error);
        EXPECT_EQ(connection.issue(), c.issue);
        EXPECT_EQ(connection.reports, c.reports);
        EXPECT_FALSE(connection.busy());
    }
    Keychain::setShared(nullptr);
}

} // namespace
} // namespace lnh::cloud_connection_test
