// The cloud office page's sheets and the states of its cards that the page's own screens do not
// show: a result, a failed result, a shared file, the staffing form while a person is edited, an
// office with nobody in it yet, and the page while an assignment is on its way.

#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudOfficeView.h"
#include "fixtures/cloud/StandInConnection.h"
#include "platform/InMemoryKeychain.h"
#include "screens/Screens.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/SettingCard.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The cloud office "Research" of "Harbour Team", with a fixed address so that the floor's figures
// stay the same on every run; the centre's client talks to the stand-in server.
class CloudOfficeSheetScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ownerToken = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        server.now = 1767225600;
        researchID = server.addOffice(u"Research"_s, u"Reads the sources and reports what they say"_s);
        miraID = server.addAgent(researchID, u"Mira"_s, true);
        theoID = server.addAgent(researchID, u"Theo"_s);
        server.agents[0].role = u"Leads the office and hands out the reading."_s;
        server.agents[1].provider = u"anthropic"_s;
        server.agents[1].model = u"model-large"_s;
        server.agents[1].access = u"edit"_s;
        server.agents[1].role = u"Reads the harbour reports closely and writes short, sourced summaries."_s;
        emptyID = server.addOffice(u"Studio"_s, u"Drafts the newsletter"_s);
    }
    void TearDown() override
    {
        page.reset();
        server.release();
        Keychain::setShared(nullptr);
    }

    std::unique_ptr<CloudOfficeCenter> ownerCenter()
    {
        CloudOfficePreferences preferences = test::signedInPreferences(server, server.members.first().id);
        preferences.endpoint = u"https://team.harbour.example"_s;
        return test::centerOnStandIn(server, dir.path() + u"/state"_s, preferences, ownerToken);
    }

    CloudOfficeView& show(CloudOfficeCenter& center, int height, const QString& shownOffice = {})
    {
        const QString officeID = shownOffice.isEmpty() ? researchID : shownOffice;
        page = std::make_unique<CloudOfficeView>(center, officeID, false, true);
        page->setPalette(office::darkPalette(page->palette()));
        page->resize(1024, height);
        page->show();
        // The page's own read on opening, and the file list after it.
        EXPECT_TRUE(test::waitUntil(
            [&] { return !server.receivedOn(u"v1/offices/"_s + officeID + u"/files"_s).isEmpty(); }));
        EXPECT_TRUE(test::waitUntil([&] { return !page->busy(); }));
        screens::settle();
        return *page;
    }

    // Waits for the sheet that a press opened and saves it as the screen `name`.
    void saveSheet(CloudOfficeView& shown, const QString& name)
    {
        ASSERT_TRUE(test::waitUntil([&] { return shown.sheet() != nullptr && !shown.busy(); }));
        screens::save(*shown.sheet(), name);
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    test::StandInTeamServer server;
    QString ownerToken;
    QString researchID;
    QString emptyID;
    QString miraID;
    QString theoID;
    std::unique_ptr<CloudOfficeView> page;
};

TEST_F(CloudOfficeSheetScreens, ResultSheet)
{
    QStringList lines;
    for (int day = 1; day <= 40; ++day)
        lines.append(u"Day %1: the tide table of the north basin and the harbour master's log agree within ten "
                     u"minutes; the south basin differs by up to half an hour on spring tides."_s.arg(day));
    server.tasks.append({.id = u"t1"_s, .officeID = researchID, .agentID = theoID,
                         .prompt = u"Compare the two tide tables for the last forty days and say where they differ."_s,
                         .status = u"done"_s, .output = lines.join(u'\n'), .created = 1767225400});
    const auto owner = ownerCenter();
    CloudOfficeView& shown = show(*owner, 900);
    shown.openResult(u"t1"_s);
    saveSheet(shown, u"cloud-office-result-sheet"_s);
}

TEST_F(CloudOfficeSheetScreens, FailedResultSheet)
{
    server.tasks.append({.id = u"t4"_s, .officeID = researchID, .agentID = theoID,
                         .prompt = u"Check the sums of the budget."_s, .status = u"failed"_s,
                         .error = u"The provider refused the request: the key has no credit left."_s,
                         .created = 1767225300});
    const auto owner = ownerCenter();
    CloudOfficeView& shown = show(*owner, 900);
    shown.openResult(u"t4"_s);
    saveSheet(shown, u"cloud-office-result-sheet-failed"_s);
}

TEST_F(CloudOfficeSheetScreens, FileSheet)
{
    server.office(researchID)->files.insert(
        u"notes/tide-study/north-and-south-basin-comparison-for-the-yearly-harbour-report-2026.md"_s,
        u"# Tide study\n\n| Basin | Spring tide | Neap tide |\n|-------|-------------|-----------|\n"
        u"| North | 4.1 m       | 2.3 m     |\n| South | 4.6 m       | 2.1 m     |\n\n"
        u"Open questions:\n- Why does the south basin lag on spring tides?\n- Which gauge was recalibrated in March?\n"_s);
    const auto owner = ownerCenter();
    CloudOfficeView& shown = show(*owner, 900);
    shown.openFile(u"notes/tide-study/north-and-south-basin-comparison-for-the-yearly-harbour-report-2026.md"_s);
    saveSheet(shown, u"cloud-office-file-sheet"_s);
}

TEST_F(CloudOfficeSheetScreens, StaffingWhileEditingAPerson)
{
    server.office(researchID)->keys.insert(u"anthropic"_s, u"sk-saved"_s);
    const auto owner = ownerCenter();
    CloudOfficeView& shown = show(*owner, 3000);
    ASSERT_GE(shown.teamRows().size(), 2);
    auto* edit = shown.teamRows()[1]->findChild<QAbstractButton*>(u"cloudEditAgent"_s);
    ASSERT_NE(edit, nullptr);
    edit->click();
    ASSERT_TRUE(test::waitUntil([&] { return !shown.busy(); }));
    SettingCard* staffing = shown.card(u"Cloud API & staffing"_s);
    ASSERT_NE(staffing, nullptr);
    screens::save(*staffing, u"cloud-office-staffing-editing"_s);
}

TEST_F(CloudOfficeSheetScreens, EmptyOffice)
{
    // With a name and a purpose longer than the page's column.
    server.office(emptyID)->name = u"Newsletter, press releases and the harbour's yearly report"_s;
    server.office(emptyID)->purpose =
        u"Drafts the monthly newsletter, answers the press and puts together the yearly report from what the other "
        u"offices hand over, in the harbour's own plain style."_s;
    const auto owner = ownerCenter();
    screens::save(show(*owner, 2300, emptyID), u"cloud-office-empty"_s);
}

TEST_F(CloudOfficeSheetScreens, AssignmentOnItsWay)
{
    server.tasks.append({.id = u"t1"_s, .officeID = researchID, .agentID = theoID,
                         .prompt = u"Summarise the three harbour reports in one page."_s, .status = u"running"_s,
                         .created = 1767225600, .updated = 1767225660});
    const auto owner = ownerCenter();
    CloudOfficeView& shown = show(*owner, 1900);
    shown.setAgentID(miraID);
    shown.setPrompt(u"Plan next week's reading around the tide study."_s);
    server.hold("POST", u"v1/tasks"_s);
    shown.send();
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    screens::save(shown, u"cloud-office-sending"_s);
}

TEST_F(CloudOfficeSheetScreens, FurnishingSheet)
{
    const auto owner = ownerCenter();
    CloudOfficeView& shown = show(*owner, 900);
    auto* furnish = shown.findChild<QAbstractButton*>(u"cloudFurnish"_s);
    ASSERT_NE(furnish, nullptr);
    furnish->click();
    auto* sheet = shown.findChild<OfficeFurnishingSheet*>();
    ASSERT_NE(sheet, nullptr);
    screens::save(*sheet, u"cloud-office-furnishing-sheet"_s);
}

} // namespace
} // namespace lnh
