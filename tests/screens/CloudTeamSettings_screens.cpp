#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudTeamSettingsView.h"
#include "fixtures/cloud/StandInConnection.h"
#include "platform/InMemoryKeychain.h"
#include "screens/Screens.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;

const QUuid harbourOffice{u"6b3c6d0e-2f57-4d0c-9a43-0c1f2f0d8e11"_s};

// The Team & cloud section as the settings page holds it, 780 wide on the page's panel colour,
// for the team "Harbour Team" of a stand-in server shown at a fixed address: Ada owns it, Cleo is
// an admin, Dev a member and Vic a viewer; it has the cloud offices Research and Studio.
class CloudTeamSettingsScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ownerToken = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        server.now = 1767225600;
        server.addMember(u"Cleo"_s, u"admin"_s);
        server.addMember(u"Dev"_s, u"member"_s);
        server.addMember(u"Vic"_s, u"viewer"_s);
        research = server.addOffice(u"Research"_s, u"Reads the sources and reports what they say"_s);
        server.addOffice(u"Studio"_s);
        server.offices[1].paused = true;

        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, OfficeColors::panel());
        palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
        page.setPalette(palette);
        column = new QVBoxLayout(&page);
        column->setContentsMargins(30, 30, 30, 30);
    }
    void TearDown() override
    {
        delete section;
        server.release();
        Keychain::setShared(nullptr);
    }

    // A centre signed in as the member named `name`, with the team read; or, without a name, a
    // centre of this computer that is not connected.
    CloudOfficeCenter& center(const std::optional<QString>& name = std::nullopt)
    {
        CloudOfficePreferences preferences;
        QString token;
        if (name) {
            QString member;
            for (const Server::Member& m : server.members)
                if (m.name == *name)
                    member = m.id;
            token = *name == u"Ada"_s ? ownerToken : server.signIn(member);
            preferences = test::signedInPreferences(server, member);
            preferences.endpoint = u"https://team.harbour.example"_s;
        }
        made = test::centerOnStandIn(server, dir.path() + u"/state"_s, preferences, token, name.has_value());
        return *made;
    }

    CloudTeamSettingsView& show(CloudOfficeCenter& shown)
    {
        section = new CloudTeamSettingsView(shown, harbourOffice, u"Harbour"_s);
        section->setPanels({.chooseFolder = [](QWidget*) -> std::optional<QString> { return u"/home/ada/Servers"_s; },
                            .revealFolder = [](const QString&) {},
                            .exportPackage = [](const cloud::ServerExportHooks& hooks) {
                                hooks.chooseFolder();
                                return cloud::ServerExportOutcome{
                                    u"Exported to /home/ada/Servers/LNH-Cloud-4F1A9C2E. Follow README.md to deploy. "
                                    u"Setup code: q3Vx8kR2mN7pLw4sT9yB1cD6fG0hJ5aZ-_eUoIiYtRE="_s,
                                    std::nullopt};
                            }});
        column->addWidget(section);
        page.resize(840, 400);
        page.show();
        screens::settle();
        return *section;
    }
    void shoot(const QString& name)
    {
        screens::settle();
        page.resize(840, page.heightForWidth(840) > 0 ? page.heightForWidth(840) : page.sizeHint().height());
        screens::settle();
        screens::save(page, name);
    }
    bool idle() const { return !section->state().operation(); }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    QString ownerToken;
    QString research;
    std::unique_ptr<CloudOfficeCenter> made;
    QWidget page;
    QVBoxLayout* column = nullptr;
    CloudTeamSettingsView* section = nullptr;
};

TEST_F(CloudTeamSettingsScreens, NotConnected)
{
    show(center());
    shoot(u"cloud-team-settings-not-connected"_s);
}

TEST_F(CloudTeamSettingsScreens, NewTeamWithAnIssue)
{
    CloudOfficeCenter& shown = center();
    CloudTeamSettingsView& view = show(shown);
    view.endpointField()->setText(u"https://team.harbour.example"_s);
    view.nameField()->setText(u"Ada"_s);
    view.createTeamSwitch()->setChecked(true);
    view.teamNameField()->setText(u"Harbour Team"_s);
    view.codeField()->setText(u"not-the-setup-code"_s);
    // The server's refusal of the code, as a sign-in with these fields brings it back.
    server.script("POST", u"v1/bootstrap"_s, Server::error(403, u"The setup code is not valid."_s));
    ASSERT_TRUE(
        test::finish(shown.signIn().connect(server.address(), u"Ada"_s, u"not-the-setup-code"_s, u"Harbour Team"_s))
            .done);
    EXPECT_EQ(shown.issue(), u"The setup code is not valid."_s);
    shoot(u"cloud-team-settings-issue"_s);
}

TEST_F(CloudTeamSettingsScreens, ExportLine)
{
    CloudTeamSettingsView& view = show(center());
    // The export is offered only where a server package is installed.
    const QString package = dir.path() + u"/CloudOffice"_s;
    QDir().mkpath(package);
    QFile server(package + u"/server.py"_s);
    ASSERT_TRUE(server.open(QIODevice::WriteOnly));
    server.close();
    view.setPanels({.packageFolder = package});
    QTest::mouseClick(view.exportButton(), Qt::LeftButton);
    shoot(u"cloud-team-settings-export"_s);
}

TEST_F(CloudTeamSettingsScreens, Owner)
{
    CloudTeamSettingsView& view = show(center(u"Ada"_s));
    QTest::mouseClick(view.inviteButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view.invitation().has_value() && idle(); }));
    view.officeNameField()->setText(u"Lisbon"_s);
    view.officePurposeField()->setPlainText(u"Ports, tides and the harbour's ledgers."_s);
    shoot(u"cloud-team-settings-owner"_s);
}

TEST_F(CloudTeamSettingsScreens, OwnerCodeCard)
{
    CloudTeamSettingsView& view = show(center(u"Ada"_s));
    QTest::mouseClick(view.createCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view.deviceSignIn().has_value() && idle(); }));
    shoot(u"cloud-team-settings-owner-code"_s);
}

TEST_F(CloudTeamSettingsScreens, MemberWithACode)
{
    CloudTeamSettingsView& view = show(center(u"Dev"_s));
    QTest::mouseClick(view.createCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view.deviceSignIn().has_value() && idle(); }));
    QTest::mouseClick(view.codeSavedSwitch(), Qt::LeftButton);
    shoot(u"cloud-team-settings-member"_s);
}

TEST_F(CloudTeamSettingsScreens, Viewer)
{
    show(center(u"Vic"_s));
    shoot(u"cloud-team-settings-viewer"_s);
}

} // namespace
} // namespace lnh
