#include "window/settings/AppearanceSettings.h"

#include "model/OfficeStyle.h"
#include "store/OfficeOperations.h"
#include "store/StoreFixture.h"
#include "viewblocks/floor-art/OfficeFurnishingControls.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class AppearanceSettingsTest : public test::StoreTest {
protected:
    AppearanceSettings& open(const Office& shown)
    {
        context = std::make_unique<SettingsPageContext>(*store, shown, SettingsPageRequests{});
        view = std::make_unique<AppearanceSettings>(*context);
        view->resize(780, 1200);
        view->show();
        return *view;
    }
    AppearanceSettings& open() { return open(*store->state().office(office)); }

    QString text(const QString& name) const
    {
        auto* label = view->findChild<QLabel*>(name);
        EXPECT_NE(label, nullptr) << name.toStdString();
        return label ? label->text() : QString();
    }

    QList<QColor> swatchColours() const
    {
        QList<QColor> colours;
        for (QWidget* swatch : view->findChildren<QWidget*>(u"themeSwatch"_s)) {
            QImage image(swatch->size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            swatch->render(&image);
            colours.append(image.pixelColor(swatch->width() / 2, swatch->height() / 2));
        }
        return colours;
    }

    void choose(OfficeSelect* select, const QString& title)
    {
        const int row = select->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
    }

    std::unique_ptr<SettingsPageContext> context;
    std::unique_ptr<AppearanceSettings> view;
};

// Without stored preferences the default theme shows with its swatches and name; choosing the
// other theme stores complete default preferences with only the theme set, and the swatches follow.
TEST_F(AppearanceSettingsTest, ThemeChoiceStoresDefaultsWithOnlyTheTheme)
{
    ASSERT_FALSE(store->state().preferences.has_value());
    open();
    EXPECT_EQ(view->themeSelect()->currentText(), u"VOQ · Default"_s);
    EXPECT_EQ(text(u"themeName"_s), u"VOQ charcoal & lime"_s);
    EXPECT_EQ(swatchColours().last(), QColor(0xAE, 0xFE, 0x01));

    choose(view->themeSelect(), u"Classic Gold"_s);

    OfficePreferences expected;
    expected.interfaceTheme = InterfaceTheme::classicGold;
    ASSERT_TRUE(store->state().preferences.has_value());
    EXPECT_EQ(*store->state().preferences, expected);
    EXPECT_EQ(text(u"themeName"_s), u"Charcoal & warm gold"_s);
    const QList<QColor> gold{QColor(0x12, 0x12, 0x14), QColor(0x1C, 0x1C, 0x1F), QColor(0x30, 0x30, 0x34),
                             QColor(0xF0, 0xC6, 0x5B)};
    EXPECT_EQ(swatchColours(), gold);
}

// The two switches write their own preference and nothing else.
TEST_F(AppearanceSettingsTest, SwitchesWriteTheirOwnPreference)
{
    open();
    QList<QCheckBox*> switches = view->findChildren<QCheckBox*>(u"toggleSwitch"_s);
    ASSERT_EQ(switches.size(), 2);
    EXPECT_EQ(switches[0]->accessibleName(), u"Living office"_s);
    EXPECT_EQ(switches[1]->accessibleName(), u"Show desk activity"_s);
    EXPECT_TRUE(switches[0]->isChecked());
    switches[1]->click();
    OfficePreferences expected;
    expected.showWorkActivity = false;
    EXPECT_EQ(*store->state().preferences, expected);
}

// An office without a stored interior shows the default room of its style resolved with "Your
// company"; a stored interior outside the limits is shown and handed to the designer made normal;
// only this office's agents that are not archived are its team.
TEST_F(AppearanceSettingsTest, InteriorShowsTheNormalRoomOfThisOfficesTeam)
{
    Desk archived;
    archived.officeID = office;
    archived.name = u"Gone"_s;
    archived.archived = true;
    Desk elsewhere;
    elsewhere.officeID = newID();
    elsewhere.name = u"Elsewhere"_s;
    store->editState([&](OfficeState& state) { state.desks << archived << elsewhere; });
    // A copy: the edit below gives the document a new list of offices.
    const Office stored = *store->state().office(office);
    open();
    OfficeThemeSettings* interior = view->interior();

    const OfficeFurnishing automatic =
        OfficeFurnishing::defaultFor(officeStyle::resolved(stored.officeStyle, stored.name, u"Your company"_s));
    EXPECT_EQ(interior->preview()->furnishing(), automatic);
    QStringList names;
    for (const Desk& desk : interior->preview()->agents())
        names << desk.name;
    QStringList expected;
    for (const Desk& desk : store->state().desks) {
        if (desk.officeID == office && !desk.archived.value_or(false))
            expected << desk.name;
    }
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(names.contains(u"Gone"_s));
    EXPECT_EQ(text(u"savedFor"_s), u"Saved for "_s + stored.name);

    OfficeFurnishing wild = defaults(OfficeRoomTemplate::library);
    wild.decor[OfficeDecorItem::plants] = 40;
    wild.decor.remove(OfficeDecorItem::lounge);
    store->editState([&](OfficeState& state) { state.office(office)->furnishing = wild; });
    EXPECT_EQ(interior->preview()->furnishing(), wild.normalized());
    EXPECT_EQ(text(u"templateName"_s), u"The reading room"_s);

    interior->openShowroom();
    ASSERT_NE(interior->showroom(), nullptr);
    EXPECT_EQ(interior->showroom()->initial(), wild.normalized());
    EXPECT_EQ(interior->showroom()->officeName(), stored.name);
    interior->showroom()->reject();
}

// Applying a room stores it for the office and closes the designer; for an office that is gone
// the section keeps showing its copy and the designer stays open with the reason.
TEST_F(AppearanceSettingsTest, ShowroomSavesIntoThisOfficeOrSaysWhy)
{
    open();
    OfficeThemeSettings* interior = view->interior();
    interior->openShowroom();
    interior->showroom()->choose(OfficeRoomTemplate::loft);
    interior->showroom()->apply();
    ASSERT_TRUE(store->state().office(office)->furnishing.has_value());
    EXPECT_EQ(store->state().office(office)->furnishing->roomTemplate, OfficeRoomTemplate::loft);
    EXPECT_EQ(interior->preview()->furnishing().roomTemplate, OfficeRoomTemplate::loft);
    test::settleSaves(*store); // the designer closes once the room is written
    QCoreApplication::processEvents();
    EXPECT_EQ(interior->showroom(), nullptr);

    Office ghost;
    ghost.name = u"Harbour"_s;
    ghost.driver = Office::localDriver;
    view.reset();
    open(ghost);
    interior = view->interior();
    EXPECT_EQ(text(u"savedFor"_s), u"Saved for Harbour"_s);
    interior->openShowroom();
    interior->showroom()->choose(OfficeRoomTemplate::workshop);
    interior->showroom()->apply();
    ASSERT_NE(interior->showroom(), nullptr);
    EXPECT_TRUE(interior->showroom()->isVisible());
    EXPECT_EQ(interior->showroom()->shownSaveIssue(),
              u"The room could not be saved. This office is no longer available."_s);
    interior->showroom()->reject();
}

} // namespace
} // namespace lnh
