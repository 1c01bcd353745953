#include "screens/FloorPictureSheet.h"
#include "screens/Screens.h"
#include "viewblocks/floor-art/OfficeRoomShell.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// An empty room, its sign showing `name`.
screens::FloorPicture shell(OfficeFloorPlan plan, const QString& name, QString caption)
{
    return {std::move(plan), std::move(caption), [name](QPainter& painter, const OfficeFloorPlan& plan) {
                OfficeIsometricArt::drawShell(plan, 0, painter, {plan.worldSize, 128}, name);
            }};
}

OfficeFurnishing furnished(OfficeRoomTemplate roomTemplate, OfficeWallFinish walls, OfficeFloorFinish floor)
{
    OfficeFurnishing furnishing = defaults(roomTemplate);
    furnishing.walls = walls;
    furnishing.floor = floor;
    return furnishing.normalized();
}

// Each style's room without furnishing, the sign showing on the first two.
TEST(OfficeRoomShellScreens, Styles)
{
    screens::FloorPictureSheet sheet(
        {shell(OfficeFloorPlan(OfficeStyle::executive, {}, std::nullopt), u"Northwind Research Group"_s,
               u"executive, named"_s),
         shell(OfficeFloorPlan(OfficeStyle::atelier, {}, std::nullopt), u"Atelier"_s, u"atelier, named"_s),
         shell(OfficeFloorPlan(OfficeStyle::garden, {}, std::nullopt), {}, u"garden, as the floor shows it"_s)},
        3);
    sheet.show();
    screens::save(sheet, u"office-room-shell-styles"_s);
}

// Furnished rooms: each floor finish, brick and panelled walls, both rugs and the garden look.
TEST(OfficeRoomShellScreens, Furnished)
{
    const auto room = [](OfficeRoomTemplate roomTemplate, OfficeWallFinish walls, OfficeFloorFinish floor) {
        return OfficeFloorPlan(OfficeStyle::executive, {}, furnished(roomTemplate, walls, floor));
    };
    screens::FloorPictureSheet sheet(
        {shell(room(OfficeRoomTemplate::library, OfficeWallFinish::teal, OfficeFloorFinish::oak),
               u"Harbourside Research Partners"_s, u"library, oak"_s),
         shell(room(OfficeRoomTemplate::executive, OfficeWallFinish::midnight, OfficeFloorFinish::walnut), {},
               u"executive, walnut"_s),
         shell(room(OfficeRoomTemplate::workshop, OfficeWallFinish::brick, OfficeFloorFinish::concrete), {},
               u"workshop, brick and concrete"_s),
         shell(room(OfficeRoomTemplate::conservatory, OfficeWallFinish::brick, OfficeFloorFinish::limestone),
               u"Glasshouse"_s, u"conservatory, brick and limestone"_s)},
        2);
    sheet.show();
    screens::save(sheet, u"office-room-shell-furnished"_s);
}

} // namespace
} // namespace lnh
