#include "viewblocks/floor-art/FloorMath.h"

#include "viewblocks/floor-art/IsoPersonArt.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

TEST(FloorMath, HashesAndHalfOpenRectangles)
{
    EXPECT_EQ(fnv1a(""), 0x811C9DC5u);
    EXPECT_EQ(fnv1a("a"), 0xE40C292Cu);
    EXPECT_EQ(fnv1a(QStringLiteral("foobar")), 0xBF9CF968u);
    const QUuid id = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    EXPECT_EQ(fnv1a(id), fnv1a(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")));
    // The floor and the person art name an agent by the same number.
    Desk desk;
    desk.id = id;
    EXPECT_EQ(fnv1a(id), IsoPersonArt::seed(desk));

    const QRectF rect(10, 20, 30, 40);
    const struct {
        QPointF point;
        bool inside;
    } cases[] = {
        {{10, 20}, true}, {{39.9, 59.9}, true}, {{40, 30}, false}, {{20, 60}, false}, {{9.9, 30}, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(containsHalfOpen(rect, row.point), row.inside) << row.point.x() << ", " << row.point.y();
    EXPECT_FALSE(containsHalfOpen(QRectF(10, 10, 0, 5), {10, 12}));
}

} // namespace
} // namespace lnh
