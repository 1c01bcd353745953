#pragma once

// How the owner furnished one office's floor: a room template, three finishes, how many of four
// decor items the room shows and how tightly the workstations are packed. The room designer edits
// it; the floor plan and the floor art read it. The same JSON form is stored in the office
// document and in the cloud office file.

#include "model/Json.h"
#include "model/WorkRecords.h"

#include <QMap>

namespace lnh {

LNH_ENUM(OfficeRoomTemplate, studio, library, workshop, conservatory, executive, loft)
LNH_ENUM(OfficeWallFinish, teal, ivory, sage, brick, midnight, clay)
LNH_ENUM(OfficeFloorFinish, oak, walnut, limestone, concrete)
LNH_ENUM(OfficeDeskFinish, oak, walnut, white, graphite)
LNH_ENUM(OfficeDecorItem, plants, bookcases, lounge, coffeeBar)
LNH_ENUM(OfficeSpaceDensity, spacious, balanced, compact)

struct OfficeFurnishing {
    // The largest count of one decor item that anything stores or shows.
    static constexpr qint64 maximumDecorCount = 3;

    // `template` in the JSON form; the C++ keyword rules the name out here.
    OfficeRoomTemplate roomTemplate = OfficeRoomTemplate::studio;
    OfficeWallFinish walls = OfficeWallFinish::teal;
    OfficeFloorFinish floor = OfficeFloorFinish::oak;
    OfficeDeskFinish desks = OfficeDeskFinish::oak;
    QMap<OfficeDecorItem, qint64> decor;
    OfficeSpaceDensity density = OfficeSpaceDensity::balanced;

    // Compares decor as a map: a missing item differs from an item with count 0.
    bool operator==(const OfficeFurnishing&) const = default;

    // The same finishes and density with exactly the four decor items, each limited to 0...3; a
    // missing item becomes 0 (not the template's count).
    OfficeFurnishing normalized() const;

    // What an office without a stored furnishing shows, by its style.
    static OfficeFurnishing defaultFor(OfficeStyle style);
};

// The complete furnishing a template starts from; its `roomTemplate` is the template.
OfficeFurnishing defaults(OfficeRoomTemplate roomTemplate);

// Display texts of the room designer.
QString title(OfficeRoomTemplate roomTemplate);
QString summary(OfficeRoomTemplate roomTemplate);
QString title(OfficeDecorItem item);

// How many workstations one floor holds at this density.
qint64 workstationsPerFloor(OfficeSpaceDensity density);

namespace json {
// Written whole and normalized whatever the value in memory holds. Read leniently, so that a
// finish or template this build does not know (or a hand-edited file) never makes the document
// unreadable: an unknown template reads as studio and each other unknown field takes the
// template's default. Only a "decor" of the wrong shape fails the reading.
template <>
struct Coder<OfficeFurnishing> {
    static void write(Writer& w, const OfficeFurnishing& v);
    static OfficeFurnishing read(Reader& r);
};
} // namespace json

} // namespace lnh
