#include "screens/FloorPictureSheet.h"
#include "screens/Screens.h"
#include "viewblocks/floor-art/OfficeIsometricArt.h"
#include "viewblocks/floor-art/OfficeIsometricRoomArt.h"
#include "viewblocks/floor-art/OfficeRoomShell.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Desk agent(int n, Department department, bool coordinator = false)
{
    Desk desk;
    desk.id = QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 16, QChar(u'0')));
    desk.name = u"Agent %1"_s.arg(n);
    desk.department = department;
    if (coordinator)
        desk.kind = DeskKind::coordinator;
    return desk;
}

QList<Desk> team(int count)
{
    static constexpr Department departments[] = {Department::engineering, Department::design, Department::research,
                                                 Department::quality, Department::operations};
    QList<Desk> result{agent(1, Department::operations, true)};
    for (int n = 2; n <= count; ++n)
        result.append(agent(n, departments[n % 5]));
    return result;
}

// A whole furnished floor as the scene draws it: the shell, then every prop from back to front.
// Every other desk's agent is working; the second workstation is selected.
screens::FloorPicture scene(OfficeFloorPlan plan, QString caption)
{
    return {std::move(plan), std::move(caption), [](QPainter& painter, const OfficeFloorPlan& plan) {
                const OfficeProjection projection{plan.worldSize, 128};
                OfficeIsometricArt::drawShell(plan, 0, painter, projection, {});
                int workstation = 0;
                for (const OfficeIsometricProp& prop : OfficeIsometricArt::props(plan, 0)) {
                    const bool desk = prop.kind == OfficeIsometricProp::Kind::workstation;
                    OfficeIsometricArt::draw(prop, painter, projection, plan.style, plan.furnishing,
                                             desk && workstation % 2 == 0, desk && workstation == 1);
                    workstation += desk ? 1 : 0;
                }
            }};
}

OfficeFurnishing furnished(OfficeRoomTemplate roomTemplate, OfficeDeskFinish desks)
{
    OfficeFurnishing furnishing = defaults(roomTemplate);
    furnishing.desks = desks;
    return furnishing.normalized();
}

// Each style's floor without furnishing.
TEST(OfficeFloorArtScreens, Styles)
{
    screens::FloorPictureSheet sheet({scene(OfficeFloorPlan(OfficeStyle::executive, team(5), std::nullopt),
                                            u"executive, five agents"_s),
                                      scene(OfficeFloorPlan(OfficeStyle::atelier, team(5), std::nullopt),
                                            u"atelier, five agents"_s),
                                      scene(OfficeFloorPlan(OfficeStyle::garden, team(5), std::nullopt),
                                            u"garden, five agents"_s)},
                                     3);
    sheet.show();
    screens::save(sheet, u"office-floor-art-styles"_s);
}

// Furnished floors: each template's decor, the desk finishes and a larger team.
TEST(OfficeFloorArtScreens, Furnished)
{
    const auto floor = [](OfficeRoomTemplate roomTemplate, OfficeDeskFinish desks, int agents, QString caption) {
        return scene(OfficeFloorPlan(OfficeStyle::executive, team(agents), furnished(roomTemplate, desks)),
                     std::move(caption));
    };
    screens::FloorPictureSheet sheet({floor(OfficeRoomTemplate::library, OfficeDeskFinish::walnut, 6, u"library, walnut desks"_s),
                      floor(OfficeRoomTemplate::executive, OfficeDeskFinish::oak, 4, u"executive, oak desks"_s),
                      floor(OfficeRoomTemplate::workshop, OfficeDeskFinish::graphite, 8, u"workshop, graphite desks"_s),
                      floor(OfficeRoomTemplate::conservatory, OfficeDeskFinish::white, 5,
                            u"conservatory, white desks"_s),
                      floor(OfficeRoomTemplate::studio, OfficeDeskFinish::oak, 3, u"studio"_s),
                      floor(OfficeRoomTemplate::loft, OfficeDeskFinish::walnut, 10, u"loft, ten agents"_s)},
                     2);
    sheet.show();
    screens::save(sheet, u"office-floor-art-furnished"_s);
}

// The busiest floor: fourteen agents on a compact library floor with every decor item at its most.
TEST(OfficeFloorArtScreens, Busiest)
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::library);
    furnishing.density = OfficeSpaceDensity::compact;
    for (const OfficeDecorItem item : {OfficeDecorItem::plants, OfficeDecorItem::bookcases, OfficeDecorItem::lounge,
                                       OfficeDecorItem::coffeeBar})
        furnishing.decor.insert(item, 3);
    screens::FloorPictureSheet sheet({scene(OfficeFloorPlan(OfficeStyle::executive, team(14), furnishing.normalized()),
                                            u"library, compact, fourteen agents, every decor at three"_s)},
                                     1);
    sheet.show();
    screens::save(sheet, u"office-floor-art-busiest"_s);
}

// The room miniature of every template at every density, at half size: what the room designer's
// preview shows, the office's name on its sign.
TEST(OfficeFloorArtScreens, Miniatures)
{
    QList<screens::FloorPicture> miniatures;
    for (const OfficeRoomTemplate roomTemplate :
         {OfficeRoomTemplate::studio, OfficeRoomTemplate::library, OfficeRoomTemplate::workshop,
          OfficeRoomTemplate::conservatory, OfficeRoomTemplate::executive, OfficeRoomTemplate::loft}) {
        for (const OfficeSpaceDensity density :
             {OfficeSpaceDensity::spacious, OfficeSpaceDensity::balanced, OfficeSpaceDensity::compact}) {
            OfficeFurnishing furnishing = defaults(roomTemplate);
            furnishing.density = density;
            miniatures.append({OfficeFloorPlan(OfficeStyle::executive, team(6), furnishing),
                               title(roomTemplate) + u", "_s + QString::fromLatin1(rawValue(density)),
                               [](QPainter& painter, const OfficeFloorPlan& plan) {
                                   OfficeIsometricRoomArt::paint(painter, plan, 0, u"Harbour & Quill"_s);
                               }});
        }
    }
    screens::FloorPictureSheet sheet(miniatures, 3, 0.5);
    sheet.show();
    screens::save(sheet, u"office-miniatures"_s);
}

} // namespace
} // namespace lnh
