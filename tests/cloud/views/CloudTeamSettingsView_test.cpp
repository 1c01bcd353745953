#include "cloud/views/CloudTeamSettingsView.h"

#include "cloud/CloudOfficeCenter.h"
#include "cloud/CloudOfficeSecrets.h"
#include "cloud/views/CloudTeamNetworkCard.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/InMemoryKeychain.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;

const QUuid harbourOffice{u"6b3c6d0e-2f57-4d0c-9a43-0c1f2f0d8e11"_s};

QStringList titles(const QList<SettingCard*>& cards)
{
    QStringList shown;
    for (const SettingCard* card : cards)
        shown.append(card->title());
    return shown;
}

QStringList rowTitles(const QList<QWidget*>& rows)
{
    QStringList shown;
    for (const QWidget* row : rows)
        shown.append(row->findChild<QLabel*>(u"rowTitle"_s)->text());
    return shown;
}

// The section over a real centre whose team is on a stand-in server: Ada owns "Harbour Team",
// Cleo is an admin, Dev a member, Vic a viewer and Rex was a member whose access was taken away;
// the team has the cloud office "Berlin". The keychain is in memory.
class CloudTeamSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        ada = server.members.first().id;
        cleo = server.addMember(u"Cleo"_s, u"admin"_s);
        dev = server.addMember(u"Dev"_s, u"member"_s);
        vic = server.addMember(u"Vic"_s, u"viewer"_s);
        rex = server.addMember(u"Rex"_s, u"member"_s);
        server.member(rex)->revoked = 1;
        berlin = server.addOffice(u"Berlin"_s, u"Research"_s);
    }
    void TearDown() override
    {
        view.reset();
        centers.clear();
        server.release();
        Keychain::setShared(nullptr);
    }

    // A centre of its own folder that has signed in as `memberID` with a device code.
    CloudOfficeCenter& signedInAs(const QString& memberID)
    {
        CloudOfficeCenter& made = freshCenter();
        const QString code = u"device-"_s + memberID;
        server.deviceCodes.insert(code, memberID);
        test::finish(made.signIn().connect(server.address(), server.member(memberID)->name, code, std::nullopt));
        EXPECT_TRUE(made.preferences().connected) << made.issue().value_or(QString()).toStdString();
        return made;
    }
    CloudOfficeCenter& freshCenter()
    {
        const QString root = dir.path() + u"/centre-"_s + QString::number(centers.size());
        QDir().mkpath(root);
        centers.push_back(std::make_unique<CloudOfficeCenter>(root));
        return *centers.back();
    }

    CloudTeamSettingsView& show(CloudOfficeCenter& center)
    {
        view.reset();
        view = std::make_unique<CloudTeamSettingsView>(center, harbourOffice, u"Harbour"_s);
        view->setPanels({.saveFile = [this](QWidget*, const QString& proposed) -> std::optional<QString> {
                             proposedNames.append(proposed);
                             return savePath;
                         },
                         .chooseFolder = [this](QWidget*) -> std::optional<QString> { return exportFolder; },
                         .revealFolder = [this](const QString& folder) { revealed.append(folder); }});
        view->resize(780, 1600);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    static void click(QAbstractButton* button)
    {
        // Rows that a refresh has just rebuilt show themselves through a posted event, which a
        // wait that returned as soon as its condition held may have left undelivered.
        test::settle();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool idle() const { return !view->state().operation(); }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    QTemporaryDir dir;
    Server server;
    std::vector<std::unique_ptr<CloudOfficeCenter>> centers;
    std::unique_ptr<CloudTeamSettingsView> view;
    QString ada, cleo, dev, vic, rex, berlin;
    // What the panels answer, and what they were asked.
    std::optional<QString> savePath;
    std::optional<QString> exportFolder;
    QStringList proposedNames;
    QStringList revealed;
};

// ---- What each role is offered ----------------------------------------------------------------------

TEST_F(CloudTeamSettingsTest, EachRoleSeesItsOwnControls)
{
    struct Case {
        const char* who;
        std::function<QString()> member;
        bool revokedSinceSignIn;
        QString codeCard;
        QString codeButton;
        QStringList revocable;
        QStringList inviteRoles; // empty: no invitations
        bool createsOffices;
        bool delegates;
        bool network;
        bool disconnectEnabled;
        QString detail;
    };
    const QList<Case> cases{
        {"owner", [&] { return ada; }, false, u"Owner recovery code"_s, u"Create owner recovery code"_s,
         {u"Cleo"_s, u"Dev"_s, u"Vic"_s}, {u"member"_s, u"viewer"_s, u"admin"_s}, true, true, true, false,
         u"You are connected as Ada \u00b7 Owner. Invitations are single-use and expire after 24 hours."_s},
        {"admin", [&] { return cleo; }, false, u"Sign in on another computer"_s, u"Create device sign-in code"_s,
         {u"Dev"_s, u"Vic"_s}, {u"member"_s, u"viewer"_s}, true, true, true, true,
         u"You are connected as Cleo \u00b7 Admin. Invitations are single-use and expire after 24 hours."_s},
        {"member", [&] { return dev; }, false, u"Sign in on another computer"_s, u"Create device sign-in code"_s, {}, {},
         false, true, true, true,
         u"You are connected as Dev \u00b7 Member. Invitations are single-use and expire after 24 hours."_s},
        {"viewer", [&] { return vic; }, false, u"Sign in on another computer"_s, u"Create device sign-in code"_s, {}, {},
         false, false, false, true,
         u"You are connected as Vic \u00b7 Viewer. Invitations are single-use and expire after 24 hours."_s},
        // An admin whose access was taken away after signing in: the team state still arrives,
        // but none of the controls that need rights show.
        {"revoked admin", [&] { return cleo; }, true, u"Sign in on another computer"_s, u"Create device sign-in code"_s,
         {}, {}, false, false, false, true,
         u"You are connected as Cleo \u00b7 Admin. Invitations are single-use and expire after 24 hours."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        server.member(cleo)->revoked = 0;
        CloudOfficeCenter& center = signedInAs(c.member());
        if (c.revokedSinceSignIn) {
            server.member(cleo)->revoked = 1;
            server.script("GET", u"v1/state"_s, Server::json(server.snapshotFor(cleo)));
            ASSERT_TRUE(test::finish(center.refresh()).value.value_or(false));
        }
        CloudTeamSettingsView& shown = show(center);

        const QStringList cards{u"Team & cloud"_s, c.codeCard, u"Harbour Team"_s, u"Cloud offices"_s};
        EXPECT_EQ(titles(shown.shownCards()).mid(0, 4), cards);
        EXPECT_EQ(shown.card(u"Harbour Team"_s)->detail(), c.detail);
        ASSERT_EQ(shown.networkCard() != nullptr && shown.networkCard()->isVisible(), c.network);
        EXPECT_EQ(shown.createCodeButton()->text(), c.codeButton);

        QStringList listed{u"Ada"_s, u"Cleo"_s, u"Dev"_s, u"Vic"_s};
        if (c.revokedSinceSignIn)
            listed.removeOne(u"Cleo"_s);
        EXPECT_EQ(rowTitles(shown.memberRows()), listed) << "revoked members are not listed";
        QStringList revocable;
        for (QWidget* row : shown.memberRows())
            if (shown.revokeButton(row->property("memberID").toString()))
                revocable.append(row->findChild<QLabel*>(u"rowTitle"_s)->text());
        EXPECT_EQ(revocable, c.revocable);

        EXPECT_EQ(shown.inviteRoleSelect()->isVisible(), !c.inviteRoles.isEmpty());
        QStringList offered;
        for (const OfficeSelectOption& option : shown.inviteRoleSelect()->options())
            offered.append(option.value.toString());
        if (!c.inviteRoles.isEmpty()) {
            EXPECT_EQ(offered, c.inviteRoles);
        }
        EXPECT_EQ(shown.inviteRole(), u"member"_s);

        EXPECT_EQ(shown.createOfficeButton()->isVisible(), c.createsOffices);
        QCheckBox* delegation = shown.delegationSwitch(berlin);
        ASSERT_NE(delegation, nullptr);
        EXPECT_EQ(delegation->text(), u"Allow Harbour to delegate"_s);
        EXPECT_EQ(delegation->isEnabled(), c.delegates);
        EXPECT_EQ(shown.disconnectButton()->isEnabled(), c.disconnectEnabled);
        EXPECT_FALSE(shown.endpointField()->isVisible()) << "no connect form while connected";
    }
}

// Before the first team state arrives, a connected computer shows its server and the code card.
TEST_F(CloudTeamSettingsTest, ConnectedWithoutTeamStateShowsTheServerAndTheCodeCard)
{
    CloudOfficeCenter& center = signedInAs(dev);
    // A centre that reads its saved connection anew starts without a team state.
    CloudOfficeCenter reopened(center.file().section(u'/', 0, -2));
    ASSERT_TRUE(reopened.preferences().connected);
    ASSERT_FALSE(reopened.snapshot().has_value());
    view = std::make_unique<CloudTeamSettingsView>(reopened, harbourOffice, u"Harbour"_s);
    view->show();
    EXPECT_EQ(titles(view->shownCards()), (QStringList{u"Team & cloud"_s, u"Sign in on another computer"_s}));
    EXPECT_TRUE(view->createCodeButton()->isVisible());
    EXPECT_EQ(view->createCodeButton()->text(), u"Create device sign-in code"_s);
    EXPECT_TRUE(view->disconnectButton()->isVisible());
    EXPECT_EQ(view->findChild<QLabel*>(u"cloudServer"_s)->text(), server.address());
    EXPECT_EQ(view->networkCard(), nullptr);
}

// ---- Connecting ------------------------------------------------------------------------------------------

TEST_F(CloudTeamSettingsTest, SettingUpANewTeamKeepsTheFormUntilItWorks)
{
    Server fresh; // a server without a team yet
    CloudOfficeCenter& center = freshCenter();
    CloudTeamSettingsView& shown = show(center);
    EXPECT_EQ(titles(shown.shownCards()), QStringList{u"Team & cloud"_s});
    EXPECT_EQ(shown.statusLabel()->text(), u"Not connected"_s);
    EXPECT_FALSE(shown.teamNameField()->isVisible()) << "hidden until a new team is set up";
    EXPECT_EQ(shown.codeField()->placeholderText(), u"Invitation or device sign-in code"_s);
    EXPECT_EQ(shown.codeField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(shown.endpointField()->accessibleName(), u"Team server URL"_s);

    QTest::keyClicks(shown.endpointField(), fresh.address());
    QTest::keyClicks(shown.nameField(), u"Ada"_s);
    QTest::keyClicks(shown.codeField(), u"wrong-code"_s);
    EXPECT_TRUE(shown.connectButton()->isEnabled());
    shown.createTeamSwitch()->setChecked(true);
    EXPECT_TRUE(shown.teamNameField()->isVisible());
    EXPECT_EQ(shown.connectButton()->text(), u"Create team"_s);
    EXPECT_EQ(shown.codeField()->placeholderText(), u"Initial server setup code"_s);
    EXPECT_FALSE(shown.connectButton()->isEnabled()) << "a new team needs its name";
    QTest::keyClicks(shown.teamNameField(), u"Harbour Team"_s);
    ASSERT_TRUE(shown.connectButton()->isEnabled());

    // The server refuses the code: its sentence shows, and everything typed stays.
    click(shown.connectButton());
    ASSERT_TRUE(test::waitUntil([&] { return !fresh.receivedOn(u"v1/bootstrap"_s).isEmpty() && !center.busy(); }));
    EXPECT_EQ(shown.issueLabel()->text(), u"The setup code is not valid."_s);
    EXPECT_TRUE(shown.issueLabel()->isVisible());
    EXPECT_EQ(shown.codeField()->text(), u"wrong-code"_s);
    EXPECT_EQ(shown.teamNameField()->text(), u"Harbour Team"_s);
    EXPECT_TRUE(shown.createTeam());

    shown.codeField()->setText(fresh.setupSecret);
    click(shown.connectButton());
    ASSERT_TRUE(test::waitUntil([&] { return center.preferences().connected && !center.busy(); }));
    const QJsonObject sent = Server::bodyOf(fresh.receivedOn(u"v1/bootstrap"_s).last());
    EXPECT_EQ(sent.value(u"teamName"_s).toString(), u"Harbour Team"_s);
    EXPECT_EQ(sent.value(u"name"_s).toString(), u"Ada"_s);
    EXPECT_EQ(sent.value(u"setupSecret"_s).toString(), fresh.setupSecret);
    EXPECT_TRUE(shown.code().isEmpty()) << "the code is not kept after signing in";
    EXPECT_TRUE(shown.codeField()->text().isEmpty());
    EXPECT_FALSE(shown.createTeam());
    EXPECT_EQ(shown.statusLabel()->text(), u"Connected to Harbour Team"_s);
    EXPECT_FALSE(shown.issueLabel()->isVisible());
    EXPECT_EQ(titles(shown.shownCards()).mid(0, 4),
              (QStringList{u"Team & cloud"_s, u"Owner recovery code"_s, u"Harbour Team"_s, u"Cloud offices"_s}));
    EXPECT_FALSE(shown.endpointField()->isVisible());
    fresh.release();
}

TEST_F(CloudTeamSettingsTest, JoiningSendsTheTextsAsTypedAndNoTeamName)
{
    server.invites.insert(u"invite-harbour"_s, u"member"_s);
    CloudOfficeCenter& center = freshCenter();
    CloudTeamSettingsView& shown = show(center);
    QTest::keyClicks(shown.endpointField(), server.address());
    QTest::keyClicks(shown.nameField(), u"Bea"_s);
    // A team name typed before the switch went off is not sent.
    shown.createTeamSwitch()->setChecked(true);
    QTest::keyClicks(shown.teamNameField(), u"Another Team"_s);
    shown.createTeamSwitch()->setChecked(false);
    EXPECT_FALSE(shown.teamNameField()->isVisible());

    // A code of spaces is the owner's to send; the server answers it.
    QTest::keyClicks(shown.codeField(), u"   "_s);
    ASSERT_TRUE(shown.connectButton()->isEnabled());
    EXPECT_EQ(shown.connectButton()->text(), u"Join team"_s);
    click(shown.connectButton());
    ASSERT_TRUE(test::waitUntil([&] { return !server.receivedOn(u"v1/join"_s).isEmpty() && !center.busy(); }));
    EXPECT_EQ(Server::bodyOf(server.receivedOn(u"v1/join"_s).first()).value(u"code"_s).toString(), u"   "_s);
    EXPECT_EQ(shown.issueLabel()->text(), u"This code is not valid."_s);

    // While the sign-in is on its way the button waits.
    shown.codeField()->setText(u"invite-harbour"_s);
    server.hold("POST", u"v1/join"_s);
    click(shown.connectButton());
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_TRUE(center.busy());
    EXPECT_FALSE(shown.connectButton()->isEnabled());
    EXPECT_TRUE(shown.endpointField()->isVisible());
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return center.preferences().connected && !center.busy(); }));
    const QJsonObject sent = Server::bodyOf(server.receivedOn(u"v1/join"_s).last());
    EXPECT_EQ(sent, (QJsonObject{{u"name"_s, u"Bea"_s}, {u"code"_s, u"invite-harbour"_s}}));
    EXPECT_TRUE(server.receivedOn(u"v1/bootstrap"_s).isEmpty());
    EXPECT_EQ(shown.card(u"Harbour Team"_s)->detail(),
              u"You are connected as Bea \u00b7 Member. Invitations are single-use and expire after 24 hours."_s);
    EXPECT_TRUE(shown.networkCard() && shown.networkCard()->isVisible());
}

// The form of a computer that was connected before shows the last server and name.
TEST_F(CloudTeamSettingsTest, TheFormStartsFromTheLastServerAndName)
{
    CloudOfficeCenter& center = signedInAs(dev);
    test::finish(center.signIn().disconnect());
    ASSERT_FALSE(center.preferences().connected);
    CloudTeamSettingsView& shown = show(center);
    EXPECT_EQ(shown.endpointField()->text(), server.address());
    EXPECT_EQ(shown.nameField()->text(), u"Dev"_s);
    EXPECT_TRUE(shown.codeField()->text().isEmpty());
    EXPECT_FALSE(shown.connectButton()->isEnabled());
}

// ---- Codes and leaving ------------------------------------------------------------------------------------

TEST_F(CloudTeamSettingsTest, AnOwnerLeavesOnlyWithACodeKept)
{
    CloudOfficeCenter& center = signedInAs(ada);
    CloudTeamSettingsView& shown = show(center);
    EXPECT_FALSE(shown.disconnectButton()->isEnabled());

    // A recovery code stays valid until used; confirming it was kept unlocks leaving.
    click(shown.createCodeButton());
    ASSERT_TRUE(test::waitUntil([&] { return shown.deviceSignIn().has_value() && idle(); }));
    EXPECT_TRUE(Server::bodyOf(server.receivedOn(u"v1/device-codes"_s).last()).value(u"recovery"_s).toBool());
    EXPECT_EQ(shown.deviceSignIn()->expiresAt, 0);
    EXPECT_EQ(shown.codeLabel()->text(), shown.deviceSignIn()->code);
    EXPECT_TRUE(shown.findChild<QLabel*>(u"deviceCodeValidity"_s)->text().endsWith(u"Valid: Until used or replaced"_s));
    EXPECT_FALSE(shown.disconnectButton()->isEnabled()) << "a new code is not yet kept";
    click(shown.codeSavedSwitch());
    EXPECT_TRUE(shown.deviceCodeSaved());
    EXPECT_TRUE(shown.disconnectButton()->isEnabled());

    // Another code replaces it and locks leaving again.
    const QString first = shown.deviceSignIn()->code;
    click(shown.createCodeButton());
    ASSERT_TRUE(test::waitUntil([&] { return shown.deviceSignIn()->code != first && idle(); }));
    EXPECT_FALSE(shown.deviceCodeSaved());
    EXPECT_FALSE(shown.codeSavedSwitch()->isChecked());
    EXPECT_FALSE(shown.disconnectButton()->isEnabled());

    // Cancelling the save panel changes nothing; saving the file counts as keeping the code.
    savePath.reset();
    click(shown.saveCodeButton());
    EXPECT_EQ(proposedNames, QStringList{u"LNH-device-sign-in.txt"_s});
    EXPECT_FALSE(shown.deviceCodeSaved());
    savePath = dir.path() + u"/LNH-device-sign-in.txt"_s;
    click(shown.saveCodeButton());
    EXPECT_TRUE(shown.deviceCodeSaved());
    EXPECT_TRUE(shown.codeSavedSwitch()->isChecked());
    ASSERT_TRUE(shown.disconnectButton()->isEnabled());
    QFile saved(*savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()),
              u"Lanternhall \u2014 private device sign-in\n"
              u"Server: "_s + server.address() + u"\nMember: Ada\nCode: "_s + shown.deviceSignIn()->code
                  + u"\nValid: Until used or replaced\n\nThis single-use code restores the same member and permissions. "
                    u"Keep it private. In Team & cloud, enter the server and code with \u2018Set up a new team\u2019 "
                    u"turned off.\n"_s);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(*savePath).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"LNH-device-sign-in.txt"_s})
        << "nothing is left beside it";

    // Leaving: the connect form returns, and the code stays in view while the section lives.
    const QString code = shown.deviceSignIn()->code;
    click(shown.disconnectButton());
    ASSERT_TRUE(test::waitUntil([&] { return !center.preferences().connected && !center.busy(); }));
    EXPECT_TRUE(shown.endpointField()->isVisible());
    EXPECT_EQ(titles(shown.shownCards()), (QStringList{u"Team & cloud"_s, u"Owner recovery code"_s}));
    EXPECT_EQ(shown.codeLabel()->text(), code);
    EXPECT_FALSE(shown.createCodeButton()->isVisible());
}

TEST_F(CloudTeamSettingsTest, AnotherComputersCodeExpiresAndTitlesItsCard)
{
    CloudOfficeCenter& center = signedInAs(dev);
    CloudTeamSettingsView& shown = show(center);
    EXPECT_TRUE(shown.disconnectButton()->isEnabled()) << "only an owner must keep a code first";
    click(shown.createCodeButton());
    ASSERT_TRUE(test::waitUntil([&] { return shown.deviceSignIn().has_value() && idle(); }));
    EXPECT_FALSE(Server::bodyOf(server.receivedOn(u"v1/device-codes"_s).last()).value(u"recovery"_s).toBool());
    EXPECT_NE(shown.deviceSignIn()->expiresAt, 0);
    EXPECT_EQ(CloudTeamSettingsView::validity(*shown.deviceSignIn()),
              QLocale().toString(QDateTime::fromSecsSinceEpoch(qint64(server.now + 600)).toLocalTime(),
                                 QLocale::ShortFormat));
    EXPECT_NE(shown.card(u"Sign in on another computer"_s), nullptr);

    // A code that never expires is a recovery code, whoever holds it.
    server.script("POST", u"v1/device-codes"_s,
                  Server::json(QJsonObject{{u"code"_s, u"lasting-code"_s}, {u"expiresAt"_s, 0}}));
    click(shown.createCodeButton());
    ASSERT_TRUE(test::waitUntil([&] { return shown.deviceSignIn()->code == u"lasting-code"_s && idle(); }));
    EXPECT_NE(shown.card(u"Owner recovery code"_s), nullptr);
    EXPECT_EQ(shown.createCodeButton()->text(), u"Create device sign-in code"_s);
}

// ---- One action at a time, and what goes wrong -----------------------------------------------------------

TEST_F(CloudTeamSettingsTest, TwoQuickClicksCreateOneInvitation)
{
    CloudOfficeCenter& center = signedInAs(cleo);
    CloudTeamSettingsView& shown = show(center);
    const int viewer = shown.inviteRoleSelect()->findText(u"Viewer \u00b7 read only"_s);
    ASSERT_GE(viewer, 0);
    Q_EMIT shown.inviteRoleSelect()->activated(viewer);
    ASSERT_EQ(shown.inviteRole(), u"viewer"_s);

    server.hold("POST", u"v1/invites"_s);
    click(shown.inviteButton());
    EXPECT_TRUE(shown.state().operation());
    EXPECT_FALSE(shown.inviteButton()->isEnabled());
    EXPECT_FALSE(shown.createCodeButton()->isEnabled()) << "every action of the section waits";
    shown.invite(); // a second press while the first runs
    shown.createCode();
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return shown.invitation().has_value() && idle(); }));
    EXPECT_EQ(server.receivedOn(u"v1/invites"_s).size(), 1);
    EXPECT_TRUE(server.receivedOn(u"v1/device-codes"_s).isEmpty());
    EXPECT_EQ(Server::bodyOf(server.receivedOn(u"v1/invites"_s).first()).value(u"role"_s).toString(), u"viewer"_s);
    EXPECT_EQ(server.invites.value(*shown.invitation()), u"viewer"_s);
    EXPECT_EQ(shown.invitationLabel()->text(), *shown.invitation());
    EXPECT_TRUE(shown.invitationLabel()->isVisible());
    EXPECT_TRUE(shown.inviteButton()->isEnabled());
}

TEST_F(CloudTeamSettingsTest, RevokingTakesTheMemberOffTheList)
{
    CloudOfficeCenter& center = signedInAs(ada);
    CloudTeamSettingsView& shown = show(center);
    click(shown.revokeButton(vic));
    ASSERT_TRUE(test::waitUntil([&] { return idle() && shown.memberRows().size() == 3; }, test::kGenerousWaitMs));
    EXPECT_EQ(Server::bodyOf(server.receivedOn(u"v1/revoke"_s).first()), (QJsonObject{{u"memberID"_s, vic}}));
    EXPECT_EQ(rowTitles(shown.memberRows()), (QStringList{u"Ada"_s, u"Cleo"_s, u"Dev"_s}));

    // The server's refusal shows as the section's problem.
    server.script("POST", u"v1/revoke"_s, Server::error(403, u"Only the owner can revoke this member."_s));
    click(shown.revokeButton(dev));
    ASSERT_TRUE(test::waitUntil([&] { return idle() && shown.state().issue().has_value(); }, test::kGenerousWaitMs));
    EXPECT_EQ(shown.issueLabel()->text(), u"Only the owner can revoke this member."_s);
    EXPECT_EQ(rowTitles(shown.memberRows()), (QStringList{u"Ada"_s, u"Cleo"_s, u"Dev"_s}));
}

TEST_F(CloudTeamSettingsTest, CreatingACloudOfficeSendsTheTextsAsTyped)
{
    server.offices.clear();
    CloudOfficeCenter& center = signedInAs(cleo);
    CloudTeamSettingsView& shown = show(center);
    EXPECT_TRUE(shown.findChild<QWidget*>(u"noCloudOffices"_s)->isVisible());
    QTest::keyClicks(shown.officeNameField(), u"   "_s);
    EXPECT_FALSE(shown.createOfficeButton()->isEnabled()) << "a name of spaces is no name";
    shown.officeNameField()->setText(u"  Lisbon "_s);
    shown.officePurposeField()->setPlainText(u"Ports\nand tides"_s);
    ASSERT_TRUE(shown.createOfficeButton()->isEnabled());

    // A failure keeps what was typed.
    server.script("POST", u"v1/offices"_s, Server::error(409, u"A cloud office with this name exists."_s));
    click(shown.createOfficeButton());
    ASSERT_TRUE(test::waitUntil([&] { return idle(); }));
    EXPECT_EQ(shown.issueLabel()->text(), u"A cloud office with this name exists."_s);
    EXPECT_EQ(shown.officeNameField()->text(), u"  Lisbon "_s);

    click(shown.createOfficeButton());
    ASSERT_TRUE(test::waitUntil([&] { return idle() && shown.officeRows().size() == 1; }));
    EXPECT_FALSE(shown.issueLabel()->isVisible()) << "a new action clears the last problem";
    EXPECT_EQ(Server::bodyOf(server.receivedOn(u"v1/offices"_s).last()),
              (QJsonObject{{u"name"_s, u"  Lisbon "_s}, {u"purpose"_s, u"Ports\nand tides"_s}}));
    EXPECT_TRUE(shown.officeName().isEmpty());
    EXPECT_TRUE(shown.officePurpose().isEmpty());
    EXPECT_FALSE(shown.findChild<QWidget*>(u"noCloudOffices"_s)->isVisible());
    EXPECT_EQ(shown.officeRows().first()->findChild<QLabel*>(u"rowSubtitle"_s)->text(), u"Independent cloud runtime"_s);
}

TEST_F(CloudTeamSettingsTest, TheDelegationSwitchGrantsTheCurrentOffice)
{
    CloudOfficeCenter& center = signedInAs(dev);
    CloudTeamSettingsView& shown = show(center);
    QCheckBox* allow = shown.delegationSwitch(berlin);
    ASSERT_NE(allow, nullptr);
    EXPECT_FALSE(allow->isChecked());
    click(allow);
    EXPECT_TRUE(center.grants().canUseCloud(harbourOffice, berlin));
    EXPECT_EQ(center.preferences().allowedOffices.value(harbourOffice.toString(QUuid::WithoutBraces).toUpper()),
              QStringList{berlin});
    EXPECT_TRUE(shown.delegationSwitch(berlin)->isChecked());
    click(shown.delegationSwitch(berlin));
    EXPECT_FALSE(center.grants().canUseCloud(harbourOffice, berlin));

    // An office the team state no longer lists is refused; a good change clears the problem.
    shown.setDelegation(u"office-gone"_s, true);
    EXPECT_EQ(shown.issueLabel()->text(), u"Cloud office unavailable."_s);
    click(shown.delegationSwitch(berlin));
    EXPECT_FALSE(shown.issueLabel()->isVisible());
}

TEST_F(CloudTeamSettingsTest, TheSectionShowsItsOwnProblemBeforeTheCentres)
{
    CloudOfficeCenter& center = signedInAs(dev);
    CloudTeamSettingsView& shown = show(center);
    EXPECT_FALSE(shown.issueLabel()->isVisible());

    // "Allow keyring access" asks the keychain; a refusal becomes the centre's problem.
    keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"locked"_s});
    click(shown.authorizeButton());
    ASSERT_TRUE(test::waitUntil([&] { return center.issue().has_value(); }));
    EXPECT_EQ(*center.issue(), CloudOfficeSecrets::readFailed);
    EXPECT_EQ(shown.issueLabel()->text(), CloudOfficeSecrets::readFailed);
    // The problem names the button the owner sees.
    EXPECT_TRUE(CloudOfficeSecrets::readFailed.contains(u"Choose "_s + shown.authorizeButton()->text() + u" "_s));

    // The section's own problem goes first while it is there.
    shown.writeDeviceCode(dir.path() + u"/missing-folder/code.txt"_s, CloudDeviceSignInCode{u"c"_s, 0});
    EXPECT_EQ(shown.issueLabel()->text(), u"The sign-in code could not be saved there. Choose another place."_s);
    EXPECT_FALSE(shown.deviceCodeSaved());
    shown.state().setIssue(std::nullopt);
    EXPECT_EQ(shown.issueLabel()->text(), CloudOfficeSecrets::readFailed);

    // With the keychain answering, the same button reads the team again.
    keychain->setFailure(std::nullopt);
    const qsizetype reads = server.receivedOn(u"v1/state"_s).size();
    click(shown.authorizeButton());
    ASSERT_TRUE(test::waitUntil([&] { return server.receivedOn(u"v1/state"_s).size() == reads + 1 && !center.issue(); }));
    EXPECT_FALSE(shown.issueLabel()->isVisible());

    // A failed refresh shows through the centre.
    server.script("GET", u"v1/state"_s, Server::error(500, u"The team server is busy."_s));
    click(shown.refreshButton());
    ASSERT_TRUE(test::waitUntil([&] { return center.issue().has_value(); }));
    EXPECT_EQ(shown.issueLabel()->text(), u"The team server is busy."_s);
    EXPECT_EQ(shown.statusLabel()->text(), u"Connection needs attention"_s);
}

TEST_F(CloudTeamSettingsTest, ExportingShowsItsOutcome)
{
    CloudOfficeCenter& center = freshCenter();
    CloudTeamSettingsView& shown = show(center);

    // This build carries no server package: the section says so and offers no export that could
    // only fail.
    EXPECT_FALSE(shown.exportButton()->isVisible());
    EXPECT_TRUE(shown.serverNote()->text().contains(u"does not include the team server"_s))
        << shown.serverNote()->text().toStdString();
    EXPECT_FALSE(shown.serverNote()->text().contains(u"included"_s));

    // With a package, the export is offered.
    const QString package = dir.path() + u"/CloudOffice"_s;
    QDir().mkpath(package);
    const auto writeServer = [&] {
        QFile server(package + u"/server.py"_s);
        ASSERT_TRUE(server.open(QIODevice::WriteOnly));
        server.write("print('serving')\n");
    };
    writeServer();
    shown.setPanels({.packageFolder = package});
    EXPECT_TRUE(shown.exportButton()->isVisible());
    EXPECT_TRUE(shown.serverNote()->text().contains(u"deploy the included CloudOffice service"_s));

    // A cancelled folder choice is no error.
    exportFolder.reset();
    click(shown.exportButton());
    EXPECT_FALSE(shown.issueLabel()->isVisible());
    EXPECT_FALSE(shown.serverExport().has_value());

    // A package gone since the section was built: the export says so and makes nothing.
    exportFolder = dir.path() + u"/exports"_s;
    QDir().mkpath(*exportFolder);
    ASSERT_TRUE(QFile::remove(package + u"/server.py"_s));
    click(shown.exportButton());
    EXPECT_EQ(shown.issueLabel()->text(),
              u"This build of Lanternhall does not include the team server, so there is no server package to export."_s);
    EXPECT_FALSE(shown.serverExport().has_value());
    EXPECT_TRUE(QDir(*exportFolder).isEmpty());
    EXPECT_TRUE(revealed.isEmpty());

    // A success shows its message, selectable, and clears the problem.
    writeServer();
    shown.setPanels({.packageFolder = package, .exportPackage = [](const cloud::ServerExportHooks& hooks) {
        const std::optional<QString> folder = hooks.chooseFolder();
        hooks.revealFolder(*folder + u"/LNH-Cloud-0A1B2C3D"_s);
        return cloud::ServerExportOutcome{u"Exported to "_s + *folder + u"/LNH-Cloud-0A1B2C3D. Setup code: abc="_s, {}};
    }});
    click(shown.exportButton());
    EXPECT_FALSE(shown.issueLabel()->isVisible());
    EXPECT_EQ(shown.serverExportLabel()->text(), u"Exported to "_s + *exportFolder + u"/LNH-Cloud-0A1B2C3D. Setup code: abc="_s);
    EXPECT_TRUE(shown.serverExportLabel()->isVisible());
    EXPECT_TRUE(shown.serverExportLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(revealed, QStringList{*exportFolder + u"/LNH-Cloud-0A1B2C3D"_s});
}

} // namespace
} // namespace lnh
