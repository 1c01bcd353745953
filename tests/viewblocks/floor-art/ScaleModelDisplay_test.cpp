#include "viewblocks/floor-art/ScaleModelDisplay.h"

#include "viewblocks/floor-art/PaintRecorder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lnh::scale_model_display_test {
namespace {

const OfficeProjection floorView{QSizeF(480, 360), 128};
const QPointF anchor(200.5, 150.25);

constexpr quint32 tyre = 0x20332F, underside = 0x264B3D, tailLight = 0xAD6046, plaque = 0x3D5A4C;

QList<PaintedShape> recorded(QPointF at)
{
    PaintRecorder device;
    QPainter painter(&device);
    {
        const IsoInk ink(painter, floorView);
        IsoFurniture::car(ink, at);
    }
    painter.end();
    return device.shapes();
}

qsizetype indexOfFill(const QList<PaintedShape>& shapes, quint32 fill, qsizetype from = 0)
{
    for (qsizetype i = from; i < shapes.size(); ++i)
        if (shapes[i].kind == PaintedShape::Kind::polygon && shapes[i].fill == fill)
            return i;
    return -1;
}

QPointF snapped(const QPointF& point)
{
    return {std::round(point.x()), std::round(point.y())};
}

TEST(ScaleModelDisplay, FarWheelsGoUnderTheBodyAndNearWheelsOverIt)
{
    const QList<PaintedShape> shapes = recorded(anchor);
    QList<qsizetype> tyres;
    for (qsizetype i = indexOfFill(shapes, tyre); i >= 0; i = indexOfFill(shapes, tyre, i + 1))
        tyres.append(i);
    const qsizetype body = indexOfFill(shapes, underside), last = indexOfFill(shapes, tailLight);
    ASSERT_EQ(tyres.size(), 4);
    ASSERT_GE(body, 0);

    // Between them the body: twenty-one flat polygons with no outline, the tail light last.
    const qsizetype bodyStart = tyres[1] + 9;
    EXPECT_EQ(body, bodyStart);
    EXPECT_EQ(tyres[2] - bodyStart, 21);
    for (qsizetype i = bodyStart; i < tyres[2]; ++i) {
        EXPECT_EQ(shapes[i].kind, PaintedShape::Kind::polygon) << "shape " << i;
        EXPECT_FALSE(shapes[i].pen) << "shape " << i;
    }
    EXPECT_EQ(last, tyres[2] - 1);

    // Each tyre is outlined, then its hub follows: pale on the near side, darker on the far side.
    const quint32 hubs[] = {0x839B89, 0x839B89, 0xC5C8AD, 0xC5C8AD};
    for (int wheel = 0; wheel < 4; ++wheel) {
        const qsizetype at = tyres[wheel];
        EXPECT_EQ(shapes[at + 1].pen, 0x172923u) << "wheel " << wheel;
        EXPECT_EQ(shapes[at + 2].fill, hubs[wheel]) << "wheel " << wheel;
        EXPECT_EQ(shapes[at + 3].pen, 0x516D5Cu) << "wheel " << wheel;
        for (int spoke = 0; spoke < 5; ++spoke)
            EXPECT_EQ(shapes[at + 4 + spoke].kind, PaintedShape::Kind::line) << "wheel " << wheel;
    }
}

TEST(ScaleModelDisplay, WheelIsATwelveSidedTyreStandingJustAboveTheFelt)
{
    const QList<PaintedShape> shapes = recorded(anchor);
    // The last tyre is the near one at (35, 24): it starts at the front of the wheel and its
    // lowest corner (at 270°) stands at height 29, a unit above the felt.
    const qsizetype near = indexOfFill(shapes, tyre, indexOfFill(shapes, underside));
    const qsizetype last = indexOfFill(shapes, tyre, near + 1);
    ASSERT_GE(near, 0);
    ASSERT_GE(last, 0);
    const QList<QPointF>& corners = shapes[last].points;
    ASSERT_EQ(corners.size(), 12);
    EXPECT_EQ(corners[0], snapped(floorView.point(anchor.x() + 45, anchor.y() + 24, 39)));
    EXPECT_EQ(corners[9], snapped(floorView.point(anchor.x() + 35, anchor.y() + 24, 29)));
    EXPECT_EQ(corners[3], snapped(floorView.point(anchor.x() + 35, anchor.y() + 24, 49)));

    // Spokes are left as computed: the first runs from the hub's centre five units along x.
    const PaintedShape& spoke = shapes[last + 4];
    EXPECT_EQ(spoke.points[0], floorView.point(anchor.x() + 35, anchor.y() + 24.6, 39));
    EXPECT_EQ(spoke.points[1], floorView.point(anchor.x() + 40, anchor.y() + 24.6, 39));
    EXPECT_EQ(spoke.pen, 0x6B8271u);
}

TEST(ScaleModelDisplay, PlaqueTextIsWrittenOnThePlaqueBeforeTheCarAndLeavesNoShear)
{
    PaintRecorder device;
    QPainter painter(&device);
    {
        const IsoInk ink(painter, floorView);
        IsoFurniture::car(ink, anchor);
        EXPECT_TRUE(painter.worldTransform().isIdentity());
        ink.polygon({{0, 0}, {10, 0}, {10, 10}}, 0x123456);
    }
    painter.end();
    const QList<PaintedShape>& shapes = device.shapes();
    qsizetype text = -1;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes[i].kind == PaintedShape::Kind::text) {
            EXPECT_EQ(text, -1) << "a second text at " << i;
            text = i;
        }
    EXPECT_GT(text, indexOfFill(shapes, plaque));
    EXPECT_LT(text, indexOfFill(shapes, tyre));
    EXPECT_EQ(shapes.constLast().points, (QList<QPointF>{{0, 0}, {10, 0}, {10, 10}}));
}

QImage painted(QPointF at)
{
    QImage image(480, 360, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const IsoInk ink(painter, {QSizeF(240, 240), 128});
    IsoFurniture::car(ink, at);
    return image;
}

// Moving the anchor by (10, 10) on the floor moves the picture 10 points straight down, text and
// all; the plaque shows its words in their pale colour.
TEST(ScaleModelDisplay, EveryDisplayIsTheSamePictureMovedByItsAnchor)
{
    const QImage here = painted({120, 110}), there = painted({130, 120});
    EXPECT_EQ(painted({120, 110}), here);
    EXPECT_EQ(here.copy(0, 0, 480, 340), there.copy(0, 10, 480, 340));

    // The plaque's face: x −26…26 on y = 31.2, z 16…25, around canvas (231…283, 270…306) here.
    int lettering = 0;
    for (int y = 250; y < 320; ++y)
        for (int x = 200; x < 300; ++x) {
            const QColor pixel = here.pixelColor(x, y);
            lettering += pixel.red() > 0xB0 && pixel.green() > 0xA0 && pixel.blue() < 0xB0 && pixel.blue() > 0x60;
        }
    EXPECT_GT(lettering, 10);
}

} // namespace
} // namespace lnh::scale_model_display_test
