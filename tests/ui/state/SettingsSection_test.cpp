#include "ui/state/SettingsSection.h"

#include "ui/icons/OfficeIcons.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(SettingsSection, EverySectionHasOneRowInItsOrderWithADrawnSymbol)
{
    const QList<SettingsSectionInfo>& sections = office::settingsSections();
    // The list reaches the enumeration's last section, so none stops the walk early.
    ASSERT_EQ(sections.size(), int(SettingsSection::dictation) + 1);
    QSet<QString> ids;
    for (int i = 0; i < sections.size(); ++i) {
        const SettingsSectionInfo& row = sections[i];
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(int(row.section), i);
        EXPECT_EQ(&office::sectionInfo(row.section), &row);
        EXPECT_EQ(office::settingsSection(row.id), row.section);
        EXPECT_FALSE(row.title.isEmpty() || row.subtitle.isEmpty());
        EXPECT_TRUE(OfficeIcons::has(row.symbol)) << row.symbol.toStdString();
        ids.insert(row.id);
    }
    EXPECT_EQ(ids.size(), sections.size());
    EXPECT_EQ(office::settingsSection(u"Accounts"_s), std::nullopt) << "identities are matched exactly";
    EXPECT_EQ(office::settingsSection(QString()), std::nullopt);
    EXPECT_EQ(office::sectionInfo(SettingsSection::voice).title, u"Director\u2019s voice"_s);
}

} // namespace
} // namespace lnh
