#include "viewblocks/floor-art/OfficeIsometricRoomArt.h"

#include "viewblocks/floor-art/OfficeIsometricArt.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"
#include "viewblocks/floor-art/OfficeProjection.h"
#include "viewblocks/floor-art/OfficeRoomShell.h"
#include "viewblocks/floor-art/PaintRecorder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

OfficeFloorPlan furnishedPlan(int agents)
{
    QList<Desk> desks;
    for (int n = 1; n <= agents; ++n) {
        Desk desk;
        desk.id = QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 16, QLatin1Char('0')));
        desk.name = u"Agent %1"_s.arg(n);
        desks.append(desk);
    }
    return OfficeFloorPlan(OfficeStyle::executive, desks, defaults(OfficeRoomTemplate::library));
}

QImage miniature(const OfficeFloorPlan& plan, int floor, const QString& name)
{
    QImage image(OfficeIsometricRoomArt::pictureSize(plan), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    OfficeIsometricRoomArt::paint(painter, plan, floor, name);
    return image;
}

// The same floor as the animated floor would paint it with every desk `active` and `selected`.
QImage floorScene(const OfficeFloorPlan& plan, int floor, bool active, bool selected)
{
    QImage image(OfficeIsometricRoomArt::pictureSize(plan), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const OfficeProjection projection{plan.worldSize, 128};
    OfficeIsometricArt::drawShell(plan, floor, painter, projection, {});
    for (const OfficeIsometricProp& prop : OfficeIsometricArt::props(plan, floor))
        OfficeIsometricArt::draw(prop, painter, projection, plan.style, plan.furnishing, active, selected);
    return image;
}

TEST(OfficeIsometricRoomArt, IsTheFloorScenesSizeForAWallOf128)
{
    const OfficeFloorPlan plan = furnishedPlan(5);
    const qreal span = plan.worldSize.width() + plan.worldSize.height();
    EXPECT_EQ(OfficeIsometricRoomArt::pictureSize(plan), QSize(int(std::ceil(span + 80)), int(std::ceil(span / 2 + 200))));
    const OfficeIsometricRoomArt view(plan, 0, u"Harbour"_s);
    EXPECT_EQ(view.sizeHint(), OfficeIsometricRoomArt::pictureSize(plan));
}

// Whatever the agents do, the miniature shows every desk idle and none selected, and it is the
// same picture every time.
TEST(OfficeIsometricRoomArt, ShowsEveryDeskIdleAndUnselectedTheSameEveryTime)
{
    const OfficeFloorPlan plan = furnishedPlan(5);
    const QImage shown = miniature(plan, 0, {});
    EXPECT_EQ(shown, miniature(plan, 0, {}));
    EXPECT_EQ(shown, floorScene(plan, 0, false, false));
    EXPECT_NE(shown, floorScene(plan, 0, true, false)) << "a working desk would look the same";
    EXPECT_NE(shown, floorScene(plan, 0, false, true)) << "a selected desk would look the same";
}

TEST(OfficeIsometricRoomArt, TheNameShowsOnTheSignOnlyWhenGiven)
{
    const OfficeFloorPlan plan = furnishedPlan(3);
    const auto texts = [&](const QString& name) {
        PaintRecorder device;
        QPainter painter(&device);
        OfficeIsometricRoomArt::paint(painter, plan, 0, name);
        painter.end();
        QStringList found;
        for (const PaintedShape& shape : device.shapes()) {
            if (shape.kind == PaintedShape::Kind::text)
                found << shape.text;
        }
        return found;
    };
    EXPECT_TRUE(texts({}).isEmpty());
    EXPECT_EQ(texts(u"Harbour & Quill Research Partners"_s).join(QString()), u"HARBOUR & QUILL RESEARCH"_s);
}

// A floor above the last holds no workstation: the shell and the decor, the same on every floor.
TEST(OfficeIsometricRoomArt, AFloorWithoutStationsShowsTheShellAndTheDecorOnly)
{
    const OfficeFloorPlan plan = furnishedPlan(2);
    ASSERT_TRUE(plan.stationsOn(4).isEmpty());
    QImage decorOnly(OfficeIsometricRoomArt::pictureSize(plan), QImage::Format_ARGB32);
    decorOnly.fill(Qt::transparent);
    {
        QPainter painter(&decorOnly);
        const OfficeProjection projection{plan.worldSize, 128};
        OfficeIsometricArt::drawShell(plan, 4, painter, projection, {});
        for (const OfficeIsometricProp& prop : OfficeIsometricArt::props(plan, 0)) {
            if (prop.kind != OfficeIsometricProp::Kind::workstation && prop.kind != OfficeIsometricProp::Kind::chair)
                OfficeIsometricArt::draw(prop, painter, projection, plan.style, plan.furnishing, false, false);
        }
    }
    EXPECT_EQ(miniature(plan, 4, {}), decorOnly);
    EXPECT_NE(miniature(plan, 0, {}), decorOnly);
}

} // namespace
} // namespace lnh
