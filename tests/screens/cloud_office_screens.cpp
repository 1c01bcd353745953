#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudOfficeView.h"
#include "fixtures/cloud/StandInConnection.h"
#include "platform/InMemoryKeychain.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/DarkPalette.h"
#include "window/office/OfficeSidebar.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;

// The cloud office "Research" of the team "Harbour Team" on a stand-in team server. The page's
// floor ids follow the server's address, so the centre keeps a fixed address and its client is
// pointed at the stand-in, which keeps the figures the same on every run.
class CloudOfficeScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ownerToken = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        server.now = 1767225600;
        researchID = server.addOffice(u"Research"_s, u"Reads the sources and reports what they say"_s);
        const QString mira = server.addAgent(researchID, u"Mira"_s, true);
        const QString theo = server.addAgent(researchID, u"Theo"_s);
        const QString ines = server.addAgent(researchID, u"Ines"_s);
        server.agents[0].role = u"Leads the office and hands out the reading."_s;
        server.agents[1].provider = u"anthropic"_s;
        server.agents[1].access = u"edit"_s;
        server.agents[2].provider = u"xai"_s;
        server.addOffice(u"Studio"_s);
        server.tasks.append({.id = u"t1"_s, .officeID = researchID, .agentID = theo,
                             .prompt = u"Summarise the three harbour reports in one page."_s, .status = u"running"_s,
                             .created = 1767225600, .updated = 1767225660});
        server.tasks.append({.id = u"t2"_s, .officeID = researchID, .agentID = ines,
                             .prompt = u"List the open questions of the tide study."_s, .status = u"queued"_s,
                             .created = 1767225500});
        server.tasks.append({.id = u"t3"_s, .officeID = researchID, .agentID = mira,
                             .prompt = u"Plan the week's reading."_s, .status = u"done"_s,
                             .output = u"Monday: tide study. Tuesday: harbour reports. Wednesday: review."_s,
                             .created = 1767225400});
        server.tasks.append({.id = u"t4"_s, .officeID = researchID, .agentID = theo,
                             .prompt = u"Check the sums of the budget."_s, .status = u"failed"_s,
                             .error = u"The provider refused the request: the key has no credit left."_s,
                             .created = 1767225300});
    }
    void TearDown() override
    {
        page.reset();
        server.release();
        Keychain::setShared(nullptr);
    }

    // A centre signed in as `memberID` (the owner unless given), with the team read.
    std::unique_ptr<CloudOfficeCenter> center(std::optional<QString> memberID = std::nullopt, bool read = true)
    {
        const QString member = memberID.value_or(server.members.first().id);
        const QString token = memberID ? server.signIn(member) : ownerToken;
        CloudOfficePreferences preferences = test::signedInPreferences(server, member);
        preferences.endpoint = u"https://team.harbour.example"_s;
        preferences.connected = read;
        return test::centerOnStandIn(server, dir.path() + u"/state"_s, preferences, token, read);
    }

    CloudOfficeView& show(CloudOfficeCenter& center, int height)
    {
        page = std::make_unique<CloudOfficeView>(center, researchID, false, true);
        page->setPalette(office::darkPalette(page->palette()));
        page->resize(1024, height);
        page->show();
        // The page's own read on opening, and the file list after it.
        EXPECT_TRUE(test::waitUntil([&] { return !server.receivedOn(u"v1/offices/"_s + researchID + u"/files"_s).isEmpty()
                                                 || !center.preferences().connected; }));
        screens::settle();
        return *page;
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    QString ownerToken;
    QString researchID;
    std::unique_ptr<CloudOfficeView> page;
};

TEST_F(CloudOfficeScreens, OwnerPage)
{
    server.office(researchID)->files.insert(u"notes.md"_s, u"# Notes"_s);
    const auto owner = center();
    CloudOfficeView& shown = show(*owner, 2900);
    shown.setAgentID(server.agents[1].id);
    shown.setPrompt(u"Compare the two tide tables and say where they differ."_s);
    screens::save(shown, u"cloud-office-owner"_s);
}

TEST_F(CloudOfficeScreens, ViewerPage)
{
    const auto viewer = center(server.addMember(u"Vic"_s, u"viewer"_s));
    screens::save(show(*viewer, 1500), u"cloud-office-viewer"_s);
}

TEST_F(CloudOfficeScreens, WithoutTeamState)
{
    const auto signedOut = center(std::nullopt, false);
    screens::save(show(*signedOut, 1100), u"cloud-office-no-snapshot"_s);
}

TEST_F(CloudOfficeScreens, PausedOffice)
{
    server.office(researchID)->paused = true;
    const auto owner = center();
    CloudOfficeView& shown = show(*owner, 1200);
    shown.setAgentID(server.agents[0].id);
    shown.setPrompt(u"Plan next week."_s);
    screens::save(shown, u"cloud-office-paused"_s);
}

TEST_F(CloudOfficeScreens, ConnectionIssue)
{
    const auto owner = center();
    CloudOfficeView& shown = show(*owner, 1200);
    // As a failed periodic read leaves it; the page's own read on opening went well.
    server.script("GET", u"v1/state"_s, Server::Reply{.body = "{"});
    EXPECT_FALSE(test::readTeam(*owner));
    EXPECT_EQ(owner->issue(), CloudOfficeAPI::invalidResponse);
    screens::save(shown, u"cloud-office-issue"_s);
}

TEST_F(CloudOfficeScreens, SidebarRows)
{
    auto store = screens::galleryOffice(dir.path() + u"/office"_s);
    const QString root = QFileInfo(store->file()).absolutePath();
    ASSERT_TRUE(test::saveConnection(root, test::signedInPreferences(server, server.members.first().id), ownerToken));
    cloud::installCloudOfficeCenter(*store);

    OfficeWindowState window(*store);
    ASSERT_NE(window.cloudCenter(), nullptr);
    ASSERT_TRUE(test::readTeam(*window.cloudCenter()));
    window.showCloudOffice(researchID);
    OfficeSidebar sidebar(window, {});
    sidebar.setPalette(office::darkPalette(sidebar.palette()));
    sidebar.resize(OfficeSidebar::columnWidth, 960);
    sidebar.show();
    screens::save(sidebar, u"cloud-office-sidebar"_s);
}

} // namespace
} // namespace lnh
