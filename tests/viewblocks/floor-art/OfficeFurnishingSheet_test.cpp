#include "viewblocks/floor-art/OfficeFurnishingSheet.h"

#include "viewblocks/floor-art/OfficeFurnishingControls.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString currentRoom = u"Your current room"_s;
const QString previewing = u"Previewing changes \u00B7 not saved yet"_s;
const QString customEdition = u"Your custom edition"_s;

// The sheet over a window, saving through `answer`; every value handed to the save is kept.
class OfficeFurnishingSheetTest : public ::testing::Test {
protected:
    void open(const OfficeFurnishing& initial)
    {
        sheet = std::make_unique<OfficeFurnishingSheet>(
            u"Product Studio"_s, initial, QList<Desk>{}, u"Saved only to this office"_s,
            // Answers at once: the coroutine ends before the call returns.
            [this](const OfficeFurnishing& furnishing) -> QCoro::Task<Expected<void>> {
                saved.append(furnishing);
                co_return answer();
            },
            &host);
        sheet->show();
    }

    bool closedWith(QDialog::DialogCode code) const { return !sheet->isVisible() && sheet->result() == code; }

    QWidget host;
    std::unique_ptr<OfficeFurnishingSheet> sheet;
    QList<OfficeFurnishing> saved;
    std::function<Expected<void>()> answer = [] { return Expected<void>(); };
};

OfficeFurnishing withWalls(OfficeFurnishing furnishing, OfficeWallFinish walls)
{
    furnishing.walls = walls;
    return furnishing;
}

// The caption, "Reset room" and the footer follow two different comparisons: with the template's
// defaults and with the room as it was when the sheet opened.
TEST_F(OfficeFurnishingSheetTest, CaptionResetAndFooterFollowTheirOwnComparison)
{
    const OfficeFurnishing library = defaults(OfficeRoomTemplate::library);
    OfficeFurnishing withoutCoffee = library;
    withoutCoffee.decor.remove(OfficeDecorItem::coffeeBar);
    using Edit = std::function<void(OfficeFurnishingSheet&)>;
    struct Case {
        const char* name;
        OfficeFurnishing initial;
        Edit edit;
        bool atDefaults;
        bool currentRoom;
    };
    const Edit none = [](OfficeFurnishingSheet&) {};
    const Edit paintMidnight = [](OfficeFurnishingSheet& s) { s.wallSwatch(OfficeWallFinish::midnight)->click(); };
    const QList<Case> cases{
        {"untouched defaults", library, none, true, true},
        {"a wall finish changed", library, paintMidnight, false, false},
        {"the wall finish changed back",
         library,
         [&](OfficeFurnishingSheet& s) {
             paintMidnight(s);
             s.wallSwatch(library.walls)->click();
         },
         true, true},
        {"a stored custom edition", withWalls(library, OfficeWallFinish::midnight), none, false, true},
        {"a stored custom edition reset",
         withWalls(library, OfficeWallFinish::midnight),
         [](OfficeFurnishingSheet& s) { s.resetButton()->click(); },
         true, false},
        // Normalized at construction: the missing count is a 0, not the template's 1.
        {"stored without a coffee count", withoutCoffee, none, false, true},
        {"another template, then back",
         library,
         [](OfficeFurnishingSheet& s) {
             s.choose(OfficeRoomTemplate::loft);
             s.choose(OfficeRoomTemplate::library);
         },
         true, true},
        {"another template", library, [](OfficeFurnishingSheet& s) { s.choose(OfficeRoomTemplate::loft); }, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.initial);
        c.edit(*sheet);
        EXPECT_EQ(sheet->atTemplateDefaults(), c.atDefaults);
        EXPECT_EQ(sheet->captionSubtitle(), c.atDefaults ? summary(sheet->draft().roomTemplate) : customEdition);
        EXPECT_EQ(sheet->resetButton()->isVisibleTo(sheet.get()), !c.atDefaults);
        EXPECT_EQ(sheet->isCurrentRoom(), c.currentRoom);
        EXPECT_EQ(sheet->statusText(), c.currentRoom ? currentRoom : previewing);
        EXPECT_EQ(sheet->statusDotColour(), c.currentRoom ? OfficeColors::muted() : OfficeColors::mint());
        for (OfficeRoomTemplate roomTemplate : allCases<OfficeRoomTemplate>())
            EXPECT_EQ(sheet->card(roomTemplate)->isChecked(), roomTemplate == sheet->draft().roomTemplate);
    }
}

TEST_F(OfficeFurnishingSheetTest, EachTemplateKeepsItsEditsWhileTheSheetIsOpen)
{
    open(defaults(OfficeRoomTemplate::studio));
    sheet->wallSwatch(OfficeWallFinish::brick)->click();
    sheet->counter(OfficeDecorItem::plants)->minusButton()->click();
    const OfficeFurnishing studioEdits = sheet->draft();
    ASSERT_NE(studioEdits, defaults(OfficeRoomTemplate::studio));

    QTest::mouseClick(sheet->card(OfficeRoomTemplate::library), Qt::LeftButton);
    EXPECT_EQ(sheet->draft(), defaults(OfficeRoomTemplate::library)); // never visited: its defaults
    sheet->deskSwatch(OfficeDeskFinish::graphite)->click();
    sheet->densityControl()->segment(2)->click();
    const OfficeFurnishing libraryEdits = sheet->draft();
    EXPECT_EQ(libraryEdits.density, OfficeSpaceDensity::compact);
    // The studio's card shows what choosing it would give.
    EXPECT_EQ(sheet->card(OfficeRoomTemplate::studio)->preview()->furnishing(), studioEdits);

    // Choosing the selected template changes nothing, edits included.
    sheet->choose(OfficeRoomTemplate::library);
    EXPECT_EQ(sheet->draft(), libraryEdits);

    sheet->choose(OfficeRoomTemplate::studio);
    EXPECT_EQ(sheet->draft(), studioEdits);
    EXPECT_EQ(sheet->preview()->furnishing(), studioEdits);
    sheet->choose(OfficeRoomTemplate::library);
    EXPECT_EQ(sheet->draft(), libraryEdits);

    // Reset puts back the library's defaults only; the studio's draft and card keep their edits.
    sheet->resetButton()->click();
    EXPECT_EQ(sheet->draft(), defaults(OfficeRoomTemplate::library));
    EXPECT_EQ(sheet->card(OfficeRoomTemplate::studio)->preview()->furnishing(), studioEdits);
    sheet->choose(OfficeRoomTemplate::studio);
    EXPECT_EQ(sheet->draft(), studioEdits);
    EXPECT_TRUE(saved.isEmpty()); // nothing is written while editing
}

TEST_F(OfficeFurnishingSheetTest, DecorCountsOutsideTheRangeNeverReachTheSave)
{
    OfficeFurnishing stored = defaults(OfficeRoomTemplate::loft);
    stored.decor = {{OfficeDecorItem::plants, 7}, {OfficeDecorItem::lounge, -2}};
    open(stored);
    EXPECT_EQ(sheet->counter(OfficeDecorItem::plants)->value(), 3);
    EXPECT_EQ(sheet->counter(OfficeDecorItem::lounge)->value(), 0);
    EXPECT_EQ(sheet->counter(OfficeDecorItem::coffeeBar)->value(), 0);
    EXPECT_EQ(sheet->statusText(), currentRoom);

    sheet->counter(OfficeDecorItem::bookcases)->plusButton()->click();
    sheet->applyButton()->click();
    ASSERT_EQ(saved.size(), 1);
    OfficeFurnishing expected = stored.normalized();
    expected.decor[OfficeDecorItem::bookcases] += 1;
    EXPECT_EQ(saved.first(), expected);
}

TEST_F(OfficeFurnishingSheetTest, TheDensityShowsItsDesksPerFloorAndDescription)
{
    const QString shared =
        u" Every agent receives a desk automatically. The room grows with the team, with extra floors when needed."_s;
    struct Case {
        OfficeSpaceDensity density;
        QString figure;
        QString text;
    };
    const QList<Case> cases{
        {OfficeSpaceDensity::spacious, u"Up to 6 desks / floor"_s, u"More breathing room between smaller teams."_s},
        {OfficeSpaceDensity::balanced, u"Up to 9 desks / floor"_s,
         u"A comfortable mix of focused work and shared space."_s},
        {OfficeSpaceDensity::compact, u"Up to 13 desks / floor"_s, u"More workstations together on each floor."_s},
    };
    open(defaults(OfficeRoomTemplate::workshop));
    for (qsizetype index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        sheet->densityControl()->segment(index)->click();
        EXPECT_EQ(sheet->draft().density, cases[index].density);
        EXPECT_EQ(sheet->densityFigure(), cases[index].figure);
        EXPECT_EQ(sheet->densityText(), cases[index].text + shared);
    }
}

// The store's own fallback message already begins with the sheet's sentence: it is shown once.
TEST_F(OfficeFurnishingSheetTest, AFailedSaveKeepsTheSheetAndItsEditsAndSaysWhyOnce)
{
    struct Case {
        QString description;
        QString shown;
    };
    const QList<Case> cases{
        {u"This office is no longer available."_s,
         u"The room could not be saved. This office is no longer available."_s},
        {u"The room could not be saved. Please try again."_s, u"The room could not be saved. Please try again."_s},
        {u"The disk is full."_s, u"The room could not be saved. The disk is full."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        saved.clear();
        answer = [&] { return Expected<void>(std::unexpected(RunFailure::execution(c.description))); };
        open(defaults(OfficeRoomTemplate::studio));
        EXPECT_TRUE(sheet->shownSaveIssue().isEmpty());
        sheet->choose(OfficeRoomTemplate::executive);
        sheet->floorSwatch(OfficeFloorFinish::limestone)->click();
        const OfficeFurnishing edits = sheet->draft();

        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->saveIssue(), c.shown);
        EXPECT_EQ(sheet->shownSaveIssue(), c.shown);
        EXPECT_EQ(sheet->draft(), edits);
        sheet->choose(OfficeRoomTemplate::studio);
        EXPECT_EQ(sheet->draft(), defaults(OfficeRoomTemplate::studio)); // remembered drafts stay too
        sheet->choose(OfficeRoomTemplate::executive);

        // Pressed again, a save that succeeds closes the sheet.
        answer = [] { return Expected<void>(); };
        sheet->applyButton()->click();
        EXPECT_EQ(saved, (QList<OfficeFurnishing>{edits.normalized(), edits.normalized()}));
        EXPECT_TRUE(closedWith(QDialog::Accepted));
    }
}

TEST_F(OfficeFurnishingSheetTest, ReturnAppliesEscapeCancelsWithoutSaving)
{
    OfficeFurnishing stored = defaults(OfficeRoomTemplate::conservatory);
    stored.decor.remove(OfficeDecorItem::plants);
    open(stored);
    EXPECT_EQ(sheet->size(), QSize(980, 726));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // Without changes Return still saves, once, the normalized room.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(saved, QList<OfficeFurnishing>{stored.normalized()});
    EXPECT_TRUE(closedWith(QDialog::Accepted));

    saved.clear();
    open(stored);
    sheet->wallSwatch(OfficeWallFinish::clay)->click();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(closedWith(QDialog::Rejected));
    open(stored);
    sheet->cancelButton()->click();
    EXPECT_TRUE(closedWith(QDialog::Rejected));
    EXPECT_TRUE(saved.isEmpty());
}

} // namespace
} // namespace lnh
