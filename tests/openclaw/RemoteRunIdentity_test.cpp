#include "openclaw/RemoteOfficeReader.h"
#include "openclaw/RemoteRunIdentity.h"

#include "openclaw/OpenClawClient.h"

#include <gtest/gtest.h>

namespace lnh::openclaw {
namespace {

const QString invalidRunIDText = QStringLiteral(
    "The gateway returned an invalid run identity. Recovery is unavailable; the task has not been sent again.");
const QString profileText =
    QStringLiteral("Enter an existing SSH profile name, using letters, numbers, dots, hyphens or underscores.");

OpenClawConnection connection()
{
    OpenClawConnection made;
    made.gateway = QStringLiteral("https://gateway.example.net/base");
    made.agent = QStringLiteral(" Main ");
    made.conversationID = QUuid(QStringLiteral("3B1F0C2A-9D4E-4F6B-A1C7-5E2D8B9F0A13"));
    made.sshProfile = QStringLiteral("gateway-host");
    return made;
}

TEST(RemoteRunIdentity, RunIdentitiesOfOnlyLettersDigitsHyphensAndUnderscoresUpTo200BytesAreAccepted)
{
    const struct {
        QString runID;
        bool accepted;
    } cases[] = {
        {QStringLiteral("run_01-AbZ"), true},
        {QString(200, u'a'), true},
        {QString(199, u'7') + u'_', true},
        {QString(), false},
        {QString(201, u'a'), false},
        {QStringLiteral("run.1"), false},
        {QStringLiteral("run 1"), false},
        {QStringLiteral("run\n1"), false},
        {QStringLiteral("rün"), false},
        {QStringLiteral("run/../1"), false},
        {QStringLiteral("run;rm"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runID.toStdString());
        EXPECT_EQ(isValidRunID(c.runID), c.accepted);
        const Expected<RemoteRunCorrelation> made = correlation(connection(), c.runID, Date{1000});
        ASSERT_EQ(made.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(made.error(), RunFailure::execution(invalidRunIDText));
        }
    }
}

TEST(RemoteRunIdentity, TheRecordCarriesTheNormalisedConnectionAndTheSessionKeyOfItsConversation)
{
    OpenClawConnection withSpaces = connection();
    withSpaces.gateway = QStringLiteral("  https://gateway.example.net/base\n");
    withSpaces.sshProfile = QStringLiteral("  gateway-host\t");
    const Expected<RemoteRunCorrelation> made = correlation(withSpaces, QStringLiteral("run-7"), Date{812.5});
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->gateway, QStringLiteral("https://gateway.example.net/base"));
    EXPECT_EQ(made->agent, QStringLiteral("main"));
    EXPECT_EQ(made->conversationID, connection().conversationID);
    EXPECT_EQ(made->sshProfile, QStringLiteral("gateway-host"));
    EXPECT_EQ(made->sessionKey, QStringLiteral("agent:main:openai-user:lanternhall-3b1f0c2a-9d4e-4f6b-a1c7-5e2d8b9f0a13"));
    EXPECT_EQ(made->runID, QStringLiteral("run-7"));
    EXPECT_EQ(made->startedAt, Date{812.5});
    EXPECT_EQ(sessionKey(withSpaces), made->sessionKey);

    // No profile stays no profile; a profile of only white space stays an empty one.
    OpenClawConnection noProfile = connection();
    noProfile.sshProfile.reset();
    EXPECT_EQ(correlation(noProfile, QStringLiteral("r"), Date{1})->sshProfile, std::nullopt);
    noProfile.sshProfile = QStringLiteral("  ");
    EXPECT_EQ(correlation(noProfile, QStringLiteral("r"), Date{1})->sshProfile, QString());

    // The record goes into the office document as it is and comes back equal; an absent profile
    // is left out.
    const QByteArray written = encodeJson(*correlation(noProfile, QStringLiteral("r"), Date{1}));
    EXPECT_EQ(decodeJson<RemoteRunCorrelation>(written).value(), *correlation(noProfile, QStringLiteral("r"), Date{1}));
    noProfile.sshProfile.reset();
    EXPECT_FALSE(encodeJson(*correlation(noProfile, QStringLiteral("r"), Date{1})).contains("sshProfile"));
}

TEST(RemoteRunIdentity, ABrokenAddressOrAgentIdFailsWithItsOwnRule)
{
    OpenClawConnection badAgent = connection();
    badAgent.agent = QStringLiteral("main agent");
    const RunFailure agentError =
        RunFailure::blocked(QStringLiteral("The agent ID may only contain letters, numbers, hyphens and underscores."));
    EXPECT_EQ(sessionKey(badAgent).error(), agentError);
    EXPECT_EQ(correlation(badAgent, QStringLiteral("r"), Date{1}).error(), agentError);
    badAgent.agent = QString(101, u'a');
    EXPECT_EQ(sessionKey(badAgent).error(), agentError);
    badAgent.agent = QStringLiteral("Ärzte_2-ü");
    EXPECT_EQ(sessionKey(badAgent).value(),
              QStringLiteral("agent:ärzte_2-ü:openai-user:lanternhall-3b1f0c2a-9d4e-4f6b-a1c7-5e2d8b9f0a13"));

    OpenClawConnection plainRemote = connection();
    plainRemote.gateway = QStringLiteral("http://gateway.example.net");
    const Expected<RemoteRunCorrelation> made = correlation(plainRemote, QStringLiteral("r"), Date{1});
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), OpenClawClient::baseURL(plainRemote.gateway).error());
}

TEST(RemoteRunIdentity, ARecordMatchesItsConnectionUntilTheGatewayAgentConversationOrProfileChanges)
{
    const RemoteRunCorrelation recorded = *correlation(connection(), QStringLiteral("run-1"), Date{5});
    const struct {
        const char* change;
        void (*apply)(OpenClawConnection&) = nullptr;
        bool matches;
    } cases[] = {
        {"unchanged", [](OpenClawConnection&) {}, true},
        {"profile gains spaces", [](OpenClawConnection& c) { c.sshProfile = QStringLiteral(" gateway-host\n"); }, true},
        {"agent in other case", [](OpenClawConnection& c) { c.agent = QStringLiteral("MAIN"); }, true},
        {"lead name", [](OpenClawConnection& c) { c.leadName = QStringLiteral("Ada"); }, true},
        {"gateway", [](OpenClawConnection& c) { c.gateway = QStringLiteral("https://other.example.net/base"); }, false},
        {"agent", [](OpenClawConnection& c) { c.agent = QStringLiteral("helper"); }, false},
        {"conversation", [](OpenClawConnection& c) { c.conversationID = QUuid::createUuid(); }, false},
        {"profile", [](OpenClawConnection& c) { c.sshProfile = QStringLiteral("other-host"); }, false},
        {"profile removed", [](OpenClawConnection& c) { c.sshProfile.reset(); }, false},
        {"gateway broken", [](OpenClawConnection& c) { c.gateway = QStringLiteral("not a url"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        OpenClawConnection changed = connection();
        c.apply(changed);
        EXPECT_EQ(matches(recorded, changed), c.matches);
    }

    RemoteRunCorrelation tampered = recorded;
    tampered.runID = QStringLiteral("run-1; echo");
    EXPECT_FALSE(matches(tampered, connection()));
}

TEST(RemoteRunIdentity, SSHProfileNamesAreHostAliasesOrHostNamesOnly)
{
    const struct {
        QString profile;
        std::optional<QString> accepted;
    } cases[] = {
        {QStringLiteral("  build-host.lan_1 \n"), QStringLiteral("build-host.lan_1")},
        {QStringLiteral("9gateway"), QStringLiteral("9gateway")},
        {QString(100, u'h'), QString(100, u'h')},
        {QString(101, u'h'), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("-oProxyCommand=x"), std::nullopt},
        {QStringLiteral(".hidden"), std::nullopt},
        {QStringLiteral("_host"), std::nullopt},
        {QStringLiteral("host:22"), std::nullopt},
        {QStringLiteral("user@host"), std::nullopt},
        {QStringLiteral("build host"), std::nullopt},
        {QStringLiteral("hóst"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.toStdString());
        const Expected<QString> checked = RemoteOfficeReader::validateProfile(c.profile);
        if (c.accepted)
            EXPECT_EQ(checked.value(), *c.accepted);
        else
            EXPECT_EQ(checked.error(), RunFailure::blocked(profileText));
    }
}

} // namespace
} // namespace lnh::openclaw
