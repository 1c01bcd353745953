#include "viewblocks/kit/SettingCard.h"

#include "store/OfficeOperations.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

int top(const QWidget* child)
{
    return child->geometry().top();
}

// An empty detail leaves the rule right under the title; the content follows the rule, and new
// content takes the place of the old.
TEST(SettingCard, AnEmptyDetailLeavesNoGapAndContentFollowsTheRule)
{
    SettingCard described(u"Hiring agents"_s, u"New team members appear in the inbox."_s);
    SettingCard bare(u"Hiring agents"_s, QString());
    for (SettingCard* card : {&described, &bare}) {
        card->resize(480, 300);
        card->show();
    }
    const auto* detail = described.findChild<SpacedLabel*>(u"cardDetail"_s);
    ASSERT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->text(), u"New team members appear in the inbox."_s);
    EXPECT_FALSE(bare.findChild<SpacedLabel*>(u"cardDetail"_s)->isVisible());

    const QWidget* bareTitle = bare.findChild<QLabel*>(u"cardTitle"_s);
    const QWidget* bareRule = bare.findChild<QWidget*>(u"cardRule"_s);
    EXPECT_EQ(top(bareTitle), 22);
    EXPECT_EQ(top(bareRule), bareTitle->geometry().bottom() + 1 + 15);
    EXPECT_GT(top(described.findChild<QWidget*>(u"cardRule"_s)), top(bareRule));

    QPointer<QWidget> first = new QLabel(u"first"_s);
    bare.setContent(first);
    auto* second = new QLabel(u"second"_s);
    bare.setContent(second);
    EXPECT_FALSE(first);
    EXPECT_EQ(bare.content(), second);
    QCoreApplication::processEvents();
    EXPECT_EQ(top(second), bareRule->geometry().bottom() + 1 + 15);
}

using SettingToggleTest = test::StoreTest;

QCheckBox* switchOf(QWidget* row)
{
    return row->findChild<QCheckBox*>(u"toggleSwitch"_s);
}

// With no preferences stored, switching a row writes the whole default preferences with only its
// own field changed; the switch is named after its row.
TEST_F(SettingToggleTest, FirstChangeStoresCompleteDefaultsWithOneField)
{
    ASSERT_FALSE(store->state().preferences.has_value());
    std::unique_ptr<QWidget> row(settingToggle(*store, u"Keep awake"_s, u"While working."_s, &OfficePreferences::keepAwake));
    QCheckBox* control = switchOf(row.get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->accessibleName(), u"Keep awake"_s);
    EXPECT_TRUE(control->text().isEmpty());
    EXPECT_FALSE(control->isChecked());

    control->click();

    OfficePreferences expected;
    expected.keepAwake = true;
    ASSERT_TRUE(store->state().preferences.has_value());
    EXPECT_EQ(*store->state().preferences, expected);
    EXPECT_TRUE(control->isChecked());
}

// Two rows on different fields: each writes only its own field and keeps the other stored values,
// and each follows changes of the document made elsewhere.
TEST_F(SettingToggleTest, RowsChangeOnlyTheirOwnFieldAndFollowTheDocument)
{
    OfficePreferences stored;
    stored.companyName = u"Northwind"_s;
    stored.animateOffice = false;
    stored.showWorkActivity = true;
    store::setPreferences(*store, stored);
    std::unique_ptr<QWidget> living(settingToggle(*store, u"Living office"_s, QString(), &OfficePreferences::animateOffice));
    std::unique_ptr<QWidget> activity(
        settingToggle(*store, u"Show desk activity"_s, QString(), &OfficePreferences::showWorkActivity));
    EXPECT_FALSE(switchOf(living.get())->isChecked());
    EXPECT_TRUE(switchOf(activity.get())->isChecked());

    switchOf(activity.get())->click();
    stored.showWorkActivity = false;
    EXPECT_EQ(*store->state().preferences, stored);

    switchOf(living.get())->click();
    stored.animateOffice = true;
    EXPECT_EQ(*store->state().preferences, stored);

    stored.showWorkActivity = true;
    store::setPreferences(*store, stored);
    EXPECT_TRUE(switchOf(activity.get())->isChecked());
}

// A row over an optional preference shows its stated value while the field is unset and stores
// the owner's choice through its own writer.
TEST_F(SettingToggleTest, OptionalFieldShowsItsDefaultUntilChanged)
{
    std::unique_ptr<QWidget> row(settingToggle(
        *store, u"Continue in the background"_s, QString(),
        [](const OfficePreferences& preferences) { return preferences.runInBackground.value_or(true); },
        [](OfficePreferences& preferences, bool on) { preferences.runInBackground = on; }));
    EXPECT_TRUE(switchOf(row.get())->isChecked());
    switchOf(row.get())->click();
    OfficePreferences expected;
    expected.runInBackground = false;
    EXPECT_EQ(*store->state().preferences, expected);
}

} // namespace
} // namespace lnh
