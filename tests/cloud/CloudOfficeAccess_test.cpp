#include "cloud/CloudOfficeCenter.h"

#include "fixtures/cloud/StandInConnection.h"
#include "platform/InMemoryKeychain.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::cloud_office_access_test {
namespace {

using Server = test::StandInTeamServer;
using test::finish;

const QUuid localOffice = QUuid::fromString(u"{6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f}"_s);
const QUuid otherOffice = QUuid::fromString(u"{0a0b0c0d-1e1f-4a2b-8c3d-4e5f60718293}"_s);

// The stand-in team as this computer sees it: Ada (owner), Bea (admin), Cy (member), Dot (viewer)
// and Eve (member, revoked), with two cloud offices.
class CloudOfficeAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        ada = server.members.first().id;
        bea = server.addMember(u"Bea"_s, u"admin"_s);
        cy = server.addMember(u"Cy"_s, u"member"_s);
        dot = server.addMember(u"Dot"_s, u"viewer"_s);
        eve = server.addMember(u"Eve"_s, u"member"_s);
        server.member(eve)->revoked = 1;
        atelier = server.addOffice(u"Atelier"_s);
        loft = server.addOffice(u"Loft"_s);
    }
    void TearDown() override { Keychain::setShared(nullptr); }

    QString root() const { return dir.path() + u"/state"_s; }

    // A center signed in as `memberID` with the team state read.
    std::unique_ptr<CloudOfficeCenter> signedInAs(const QString& memberID)
    {
        return test::signedInCenter(root(), test::signedInPreferences(server, memberID), server.signIn(memberID));
    }

    static QStringList ids(const QList<CloudTeamMember>& members)
    {
        QStringList list;
        for (const CloudTeamMember& member : members)
            list.append(member.id);
        return list;
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    QString ada, bea, cy, dot, eve, atelier, loft;
};

const QString key = json::uuidText(localOffice);

TEST_F(CloudOfficeAccessTest, GrantListsAreSavedSortedOnceEachAndKeepTheirKeyWhenEmptied)
{
    auto center = signedInAs(ada);
    using Map = QMap<QString, QStringList>;
    struct Case {
        const char* name;
        std::expected<void, CloudOfficeFailure> (*change)(CloudOfficeCenter&, bool, const QString&) = nullptr;
        Map (*map)(const CloudOfficePreferences&) = nullptr;
        QString first, second; // second < first
    };
    const Case cases[] = {
        {"cloud offices",
         [](CloudOfficeCenter& c, bool on, const QString& id) { return c.grants().setCloudAllowed(on, localOffice, id); },
         [](const CloudOfficePreferences& p) { return p.allowedOffices; }, loft, atelier},
        {"automatic senders",
         [](CloudOfficeCenter& c, bool on, const QString& id) { return c.grants().setAutomaticSender(on, localOffice, id); },
         [](const CloudOfficePreferences& p) { return p.automaticSenders; }, cy, bea},
        {"team recipients",
         [](CloudOfficeCenter& c, bool on, const QString& id) { return c.grants().setTeamRecipientAllowed(on, localOffice, id); },
         [](const CloudOfficePreferences& p) { return p.allowedTeamRecipients.value_or(Map()); }, cy, bea},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = [&] { return c.map(CloudOfficePreferences::decode([&] {
                                                  QFile in(center->file());
                                                  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
                                              }()).value()); };
        // Withdrawing what was never granted still writes the key.
        ASSERT_TRUE(c.change(*center, false, c.first));
        EXPECT_EQ(saved(), (Map{{key, {}}}));
        ASSERT_TRUE(c.change(*center, true, c.first));
        ASSERT_TRUE(c.change(*center, true, c.first));
        ASSERT_TRUE(c.change(*center, true, c.second));
        EXPECT_EQ(saved(), (Map{{key, {c.second, c.first}}}));
        EXPECT_EQ(c.map(center->preferences()), saved());
        ASSERT_TRUE(c.change(*center, false, c.first));
        ASSERT_TRUE(c.change(*center, false, c.second));
        EXPECT_EQ(saved(), (Map{{key, {}}}));
    }

    // By code point, not by UTF-16 unit: U+FF21 comes before U+1F4C1, whose first unit is smaller.
    const QString wide = u"office-\uFF21"_s;
    const QString astral = QString::fromUcs4(U"office-\U0001F4C1");
    server.offices.append(Server::Office{.id = astral, .name = u"Astral"_s});
    server.offices.append(Server::Office{.id = wide, .name = u"Wide"_s});
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    ASSERT_TRUE(center->grants().setCloudAllowed(true, otherOffice, astral));
    ASSERT_TRUE(center->grants().setCloudAllowed(true, otherOffice, wide));
    EXPECT_EQ(center->preferences().allowedOffices.value(json::uuidText(otherOffice)), (QStringList{wide, astral}));
}

TEST_F(CloudOfficeAccessTest, EachGrantTakesOnlyWhatTheTeamStateShowsForItGrantingOrWithdrawing)
{
    auto center = signedInAs(cy);
    enum Grant { office, sender, recipient };
    struct Case {
        const char* name;
        Grant grant;
        QString id;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"a cloud office of the team", office, atelier, std::nullopt},
        {"a cloud office not in the team state", office, u"office-404"_s, CloudGrants::officeUnavailable},
        {"a viewer may send automatically", sender, dot, std::nullopt},
        {"so may the signed-in member", sender, cy, std::nullopt},
        {"a revoked sender", sender, eve, CloudGrants::memberUnavailable},
        {"an unknown sender", sender, u"member-404"_s, CloudGrants::memberUnavailable},
        {"an admin receives handoffs", recipient, bea, std::nullopt},
        {"the owner too", recipient, ada, std::nullopt},
        {"not the signed-in member", recipient, cy, CloudGrants::teammateUnavailable},
        {"not a viewer", recipient, dot, CloudGrants::teammateUnavailable},
        {"not a revoked member", recipient, eve, CloudGrants::teammateUnavailable},
        {"not an unknown member", recipient, u"member-404"_s, CloudGrants::teammateUnavailable},
    };
    for (const Case& c : cases) {
        for (const bool allowed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (allowed ? ", granting" : ", withdrawing"));
            const CloudOfficePreferences was = center->preferences();
            std::expected<void, CloudOfficeFailure> changed;
            switch (c.grant) {
            case office: changed = center->grants().setCloudAllowed(allowed, localOffice, c.id); break;
            case sender: changed = center->grants().setAutomaticSender(allowed, localOffice, c.id); break;
            case recipient: changed = center->grants().setTeamRecipientAllowed(allowed, localOffice, c.id); break;
            }
            if (c.refusal) {
                ASSERT_FALSE(changed);
                EXPECT_EQ(changed.error().message(), *c.refusal);
                EXPECT_EQ(center->preferences(), was);
            } else {
                EXPECT_TRUE(changed);
            }
        }
    }
}

TEST_F(CloudOfficeAccessTest, WithoutATeamStateNoGrantCanChange)
{
    CloudOfficeCenter center(root());
    EXPECT_EQ(center.grants().setCloudAllowed(true, localOffice, atelier).error().message(), CloudGrants::officeUnavailable);
    EXPECT_EQ(center.grants().setAutomaticSender(true, localOffice, bea).error().message(), CloudGrants::memberUnavailable);
    EXPECT_EQ(center.grants().setTeamRecipientAllowed(false, localOffice, bea).error().message(),
              CloudGrants::teammateUnavailable);
    EXPECT_FALSE(QFile::exists(center.file()));
}

TEST_F(CloudOfficeAccessTest, GrantThatCannotBeSavedChangesNothingInMemory)
{
    auto center = signedInAs(ada);
    ASSERT_TRUE(center->grants().setCloudAllowed(true, localOffice, atelier));
    const CloudOfficePreferences was = center->preferences();
    // A file where the folder was: nothing can be written there any more.
    ASSERT_TRUE(QDir(root()).removeRecursively());
    QFile blocker(root());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const auto changed = center->grants().setCloudAllowed(true, localOffice, loft);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), CloudOfficeCenter::notSaved);
    EXPECT_EQ(center->preferences(), was);
    EXPECT_FALSE(center->grants().canUseCloud(localOffice, loft));
}

TEST_F(CloudOfficeAccessTest, GrantsCountOnlyWhileSignedInAsAMemberWhoMayWork)
{
    struct Case {
        const char* name;
        QString as;
        bool signOut;
        bool usable;
    };
    const Case cases[] = {
        {"owner", ada, false, true},
        {"member", cy, false, true},
        {"viewer", dot, false, false},
        {"signed out", ada, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto center = signedInAs(c.as);
        ASSERT_TRUE(center->grants().setCloudAllowed(true, localOffice, atelier));
        const QString teammate = c.as == cy ? bea : cy;
        if (c.as != dot) {
            ASSERT_TRUE(center->grants().setTeamRecipientAllowed(true, localOffice, teammate));
        }
        if (c.signOut) {
            ASSERT_TRUE(finish(center->signIn().disconnect()).value);
        }

        EXPECT_EQ(center->grants().canUseCloud(localOffice, atelier), c.usable);
        EXPECT_FALSE(center->grants().canUseCloud(localOffice, loft)) << "not granted";
        EXPECT_FALSE(center->grants().canUseCloud(otherOffice, atelier)) << "granted to another local office";
        EXPECT_EQ(ids(center->approvedTeamRecipients(localOffice)),
                  c.usable ? QStringList{teammate} : QStringList{});
        EXPECT_TRUE(center->approvedTeamRecipients(otherOffice).isEmpty());
    }
}

TEST_F(CloudOfficeAccessTest, RevokedMembersAreLeftOutAndTheTeamsOrderWins)
{
    auto center = signedInAs(cy);
    // A cloud office gone from the team still counts: the question is the grant alone.
    ASSERT_TRUE(center->grants().setCloudAllowed(true, localOffice, loft));
    server.offices.removeLast();
    for (const QString& id : {ada, bea})
        ASSERT_TRUE(center->grants().setTeamRecipientAllowed(true, localOffice, id));
    const QString fay = server.addMember(u"Fay"_s, u"member"_s);
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    ASSERT_TRUE(center->grants().setTeamRecipientAllowed(true, localOffice, fay));
    QStringList saved{ada, bea, fay};
    std::sort(saved.begin(), saved.end());
    ASSERT_NE(saved, (QStringList{ada, bea, fay})) << "the ids should sort otherwise than the team lists them";
    EXPECT_EQ(center->allowedTeamRecipients(localOffice), saved);
    EXPECT_EQ(ids(center->approvedTeamRecipients(localOffice)), (QStringList{ada, bea, fay}));
    EXPECT_TRUE(center->grants().canUseCloud(localOffice, loft));

    // Since then Bea was revoked and Ada became a viewer: still saved, no longer approved.
    server.member(bea)->revoked = 1;
    server.member(ada)->role = u"viewer"_s;
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    EXPECT_EQ(center->allowedTeamRecipients(localOffice).size(), 3);
    const QList<CloudTeamMember> approved = center->approvedTeamRecipients(localOffice);
    ASSERT_EQ(ids(approved), QStringList{fay});
    EXPECT_EQ(approved.first(), (CloudTeamMember{fay, u"Fay"_s, u"member"_s, 0}));
    // And withdrawing Bea is no longer possible either.
    EXPECT_FALSE(center->grants().setTeamRecipientAllowed(false, localOffice, bea));
}

} // namespace
} // namespace lnh::cloud_office_access_test
