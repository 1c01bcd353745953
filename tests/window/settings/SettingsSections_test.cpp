#include "window/settings/SettingsSections.h"

#include "capabilities/views/CapabilityPages.h"
#include "capture/views/CaptureSettings.h"
#include "cloud/views/CloudPage.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "lifecycle/views/LifecycleSettingsView.h"
#include "store/StoreFixture.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(SettingsSections, EverySectionHasOneRowInItsOrderWithADrawnSymbolAndAView)
{
    const QList<SettingsSectionInfo>& sections = office::settingsSections();
    // The list reaches the end of the enumeration, so no section stops the walk early.
    ASSERT_EQ(sections.size(), int(SettingsSection::count));
    QSet<QString> ids;
    for (int i = 0; i < sections.size(); ++i) {
        const SettingsSectionInfo& row = sections[i];
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(int(row.section), i);
        EXPECT_EQ(&office::sectionInfo(row.section), &row);
        EXPECT_EQ(office::settingsSection(row.id), row.section);
        EXPECT_FALSE(row.title.isEmpty() || row.subtitle.isEmpty());
        EXPECT_TRUE(OfficeIcons::has(row.symbol)) << row.symbol.toStdString();
        EXPECT_NE(row.make, nullptr);
        ids.insert(row.id);
    }
    EXPECT_EQ(ids.size(), sections.size());
    EXPECT_EQ(office::settingsSection(u"Accounts"_s), std::nullopt) << "identities are matched exactly";
    EXPECT_EQ(office::settingsSection(QString()), std::nullopt);
    EXPECT_EQ(office::sectionInfo(SettingsSection::voice).title, u"Director\u2019s voice"_s);
}

TEST(SettingsSections, AFeaturesSectionIsMadeByTheMakerInItsOwnViewsFolder)
{
    // The window's table only names these; what each section needs of the page it takes from the
    // making context, so that the feature plugs its section in without the window knowing it.
    const struct {
        SettingsSection section;
        QWidget* (*make)(const SectionMaking&);
    } cases[] = {
        {SettingsSection::capabilities, capabilities::capabilitiesSection},
        {SettingsSection::integrations, capabilities::integrationsSection},
        {SettingsSection::cloud, cloud::teamSection},
        {SettingsSection::memory, KnowledgeCenterView::section},
        {SettingsSection::maintenance, lifecycle::maintenanceSection},
        {SettingsSection::dictation, capture::dictationSection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(office::sectionInfo(c.section).id.toStdString());
        EXPECT_EQ(office::sectionInfo(c.section).make, c.make);
    }
}

using ShowSettingsTest = test::StoreTest;

TEST_F(ShowSettingsTest, ASectionWithAPageOfItsOwnOpensThePageAndLetsGoOfACloudOfficeAndAnAgentsPermissions)
{
    OfficeWindowState window(*store);
    window.settingsSection = SettingsSection::voice;
    struct Case {
        SettingsSection section;
        OfficePage::Kind page;
        SettingsSection shownSection;
    } cases[] = {
        {SettingsSection::capabilities, OfficePage::Kind::capabilities, SettingsSection::voice},
        {SettingsSection::integrations, OfficePage::Kind::integrations, SettingsSection::voice},
        {SettingsSection::accounts, OfficePage::Kind::settings, SettingsSection::accounts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(office::sectionInfo(c.section).id.toStdString());
        window.selectedCloudOfficeID = u"cloud-1"_s;
        window.macPermissionAgentID = director;
        office::showSettings(window, c.section);
        EXPECT_EQ(window.page.kind, c.page);
        EXPECT_EQ(window.settingsSection, c.shownSection);
        EXPECT_FALSE(window.selectedCloudOfficeID);
        EXPECT_FALSE(window.macPermissionAgentID);
    }
}

} // namespace
} // namespace lnh
