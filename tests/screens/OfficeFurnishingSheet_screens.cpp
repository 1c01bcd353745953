#include "screens/Screens.h"
#include "viewblocks/floor-art/OfficeFurnishingControls.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QCoro::Task<Expected<void>> failingSave(const OfficeFurnishing&)
{
    co_return std::unexpected(RunFailure::execution(u"This office is no longer available."_s));
}

Desk agent(const QString& name)
{
    Desk desk;
    desk.id = QUuid::fromString(u"00000000-0000-0000-0000-0000000001"_s + QString::number(name.size() * 7 + 10));
    desk.name = name;
    return desk;
}

TEST(OfficeFurnishingSheetScreens, OfficeFurnishingSheet)
{
    const QList<Desk> team{agent(u"Director"_s), agent(u"Writer"_s), agent(u"Reviewer"_s), agent(u"Researcher"_s),
                           agent(u"Designer"_s)};
    OfficeFurnishingSheet untouched(u"Product Studio"_s, defaults(OfficeRoomTemplate::library), team,
                                    u"Saved only to this office"_s, failingSave);
    untouched.show();
    screens::save(untouched, u"office-furnishing-sheet"_s);

    // A custom edition of another template after a failed save.
    OfficeFurnishingSheet edited(u"Product Studio"_s, defaults(OfficeRoomTemplate::library), {},
                                 u"Saved on this computer"_s, failingSave);
    edited.show();
    edited.choose(OfficeRoomTemplate::conservatory);
    edited.wallSwatch(OfficeWallFinish::midnight)->click();
    edited.counter(OfficeDecorItem::lounge)->plusButton()->click();
    edited.applyButton()->click();
    screens::save(edited, u"office-furnishing-sheet-edited"_s);

    // The decor counters and the density further down the editor.
    screens::settle();
    QScrollBar* editor = edited.findChild<QScrollArea*>(u"editor"_s)->verticalScrollBar();
    editor->setValue(editor->maximum());
    screens::save(edited, u"office-furnishing-sheet-decor"_s);
}

} // namespace
} // namespace lnh
