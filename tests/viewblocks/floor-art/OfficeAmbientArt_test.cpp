#include "viewblocks/floor-art/OfficeAmbientArt.h"

#include "viewblocks/floor-art/PaintRecorder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace lnh::office_ambient_art_test {
namespace {

using Kind = OfficeIsometricProp::Kind;

// A 480 × 360 floor with the usual walls: a floor point (x, y, z) lands at
// (400 + x − y, 160 + (x + y) / 2 − z).
const OfficeProjection floorView{QSizeF(480, 360), 128};

QPointF canvas(qreal x, qreal y, qreal z)
{
    return {400 + x - y, 160 + (x + y) / 2 - z};
}

OfficeIsometricProp piece(Kind kind, QPointF position, bool manager = false)
{
    OfficeIsometricProp prop;
    prop.id = QStringLiteral("piece");
    prop.kind = kind;
    prop.manager = manager;
    prop.position = position;
    prop.footprint = QRectF(position - QPointF(20, 20), QSizeF(40, 40));
    return prop;
}

QList<PaintedShape> recorded(const OfficeIsometricProp& prop, OfficeStyle style, bool active, double phase)
{
    PaintRecorder device;
    QPainter painter(&device);
    OfficeAmbientArt::draw(prop, painter, floorView, style, active, phase);
    painter.end();
    return device.shapes();
}

QImage painted(const OfficeIsometricProp& prop, OfficeStyle style, bool active, double phase, QColor background)
{
    QImage image(960, 600, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    OfficeAmbientArt::draw(prop, painter, floorView, style, active, phase);
    painter.end();
    return image;
}

// Whether any pixel within `radius` of the point differs from black.
bool litNear(const QImage& image, QPointF point, int radius)
{
    for (int y = int(point.y()) - radius; y <= int(point.y()) + radius; ++y)
        for (int x = int(point.x()) - radius; x <= int(point.x()) + radius; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return true;
    return false;
}

const QPointF desk(100, 80);

TEST(OfficeAmbientArt, CursorStepsAcrossTheMonitorThreePlacesASecondAndStartsOverAfterSeven)
{
    struct Case {
        double phase;
        int place;
    };
    const Case cases[] = {
        {0, 0},
        {1, 3},
        {2, 6},    // its last place
        {2.2, 6},
        {2.5, 0},  // 7.5 wraps to 0.5, so back at the start
        {3.1, 2},
        {100, 6},  // 300 = 42 × 7 + 6
    };
    for (const bool manager : {false, true})
        for (const Case& c : cases) {
            const QList<PaintedShape> shapes =
                recorded(piece(Kind::workstation, desk, manager), OfficeStyle::executive, true, c.phase);
            ASSERT_EQ(shapes.size(), 2) << c.phase;
            const PaintedShape& cursor = shapes[0];
            EXPECT_EQ(cursor.kind, PaintedShape::Kind::line);
            EXPECT_EQ(cursor.points, (QList<QPointF>{canvas(90 + 3 * c.place, desk.y() - 9.4, 42),
                                                     canvas(92 + 3 * c.place, desk.y() - 9.4, 42)}))
                << "phase " << c.phase << (manager ? " manager" : "");
            EXPECT_EQ(cursor.pen, 0xD5E8ACu);
            EXPECT_EQ(cursor.penWidth, 2);
            EXPECT_EQ(shapes[1].fill, 0xC7E8A4u) << "the status light";
        }
}

TEST(OfficeAmbientArt, StatusLightPulsesBesideTheMonitor)
{
    // The pixel under the light's centre is always wholly inside its three-point circle.
    const QPointF centre = canvas(113, desk.y() - 9.2, 38);
    struct Case {
        double phase;
        qreal opacity;
    };
    const Case cases[] = {
        {0, 0.45},
        {std::numbers::pi / 4.8, 0.8},      // sin(2.4 t) = 1
        {3 * std::numbers::pi / 4.8, 0.1},  // sin(2.4 t) = −1
    };
    for (const Case& c : cases) {
        const QImage image = painted(piece(Kind::workstation, desk), OfficeStyle::garden, true, c.phase, Qt::white);
        const QRgb pixel = image.pixel(int(centre.x()), int(centre.y()));
        EXPECT_NEAR(qRed(pixel), 255 - c.opacity * (255 - 0xC7), 1.5) << c.phase;
        EXPECT_NEAR(qBlue(pixel), 255 - c.opacity * (255 - 0xA4), 1.5) << c.phase;
    }
}

TEST(OfficeAmbientArt, SteamRisesFromTheCoffeeBarOfTheLookInThreeWispsAThirdApart)
{
    const QPointF bar(200, 40);
    struct Case {
        OfficeStyle style;
        QPointF source, elsewhere;
    };
    const QPointF gardenSource = canvas(192, 49, 48), otherSource = canvas(168, 49, 54);
    const Case cases[] = {
        {OfficeStyle::garden, gardenSource, otherSource},
        {OfficeStyle::executive, otherSource, gardenSource},
        {OfficeStyle::automatic, otherSource, gardenSource},
        {OfficeStyle::atelier, otherSource, gardenSource},
    };
    for (const Case& c : cases) {
        const QList<PaintedShape> shapes = recorded(piece(Kind::coffeeBar, bar), c.style, false, 0);
        ASSERT_EQ(shapes.size(), 3) << int(c.style);
        for (const PaintedShape& wisp : shapes) {
            EXPECT_EQ(wisp.pen, 0xF1E4C8u);
            EXPECT_EQ(wisp.penWidth, 1.5);
            EXPECT_TRUE(wisp.antialiased);
        }

        // At phase 0 the wisps start at the source and a third and two thirds of the way up,
        // swayed 3 · sin(i) sideways.
        const QImage image = painted(piece(Kind::coffeeBar, bar), c.style, false, 0, Qt::black);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(litNear(image, c.source + QPointF(3 * std::sin(i), -19.0 * i / 3), 1))
                << int(c.style) << " wisp " << i;
        EXPECT_FALSE(litNear(image, c.source + QPointF(0, 4), 2)) << int(c.style) << " below the source";
        EXPECT_FALSE(litNear(image, c.elsewhere, 3)) << int(c.style) << " the other look's source";
    }
}

TEST(OfficeAmbientArt, WispsFadeAsTheyRise)
{
    // At phase 0.1 the first wisp has barely left the cup (0.03 of its rise, opacity 0.39); at
    // phase 2.5 the three are 0.85, 0.18 and 0.52 of the way up, the strongest at 0.33.
    const QPointF bar(200, 40);
    const auto brightest = [&](double phase) {
        const QImage image = painted(piece(Kind::coffeeBar, bar), OfficeStyle::executive, false, phase, Qt::black);
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, qRed(image.pixel(x, y)));
        return most;
    };
    EXPECT_LT(brightest(2.5), brightest(0.1));
}

TEST(OfficeAmbientArt, DrawsNothingForOtherPiecesIdleDesksOrAPhaseThatIsNotFinite)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Kind kind;
        bool active;
        double phase;
    };
    const Case cases[] = {
        {"idle workstation", Kind::workstation, false, 1},
        {"working chair", Kind::chair, true, 1},
        {"working sofa", Kind::sofa, true, 1},
        {"working bookcase", Kind::bookcase, true, 1},
        {"working plant", Kind::plant, true, 1},
        {"workstation at no time", Kind::workstation, true, nan},
        {"workstation at infinity", Kind::workstation, true, inf},
        {"coffee at no time", Kind::coffeeBar, false, nan},
        {"coffee at minus infinity", Kind::coffeeBar, true, -inf},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(recorded(piece(c.kind, desk), OfficeStyle::executive, c.active, c.phase).isEmpty()) << c.name;
}

TEST(OfficeAmbientArt, HandsThePainterBackAsItFoundIt)
{
    QImage image(960, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBrush(QColor(0xFF0000));
    painter.setPen(QPen(QColor(0x0000FF), 3));
    for (const Kind kind : {Kind::workstation, Kind::coffeeBar}) {
        OfficeAmbientArt::draw(piece(kind, desk), painter, floorView, OfficeStyle::executive, true, 1.3);
        EXPECT_EQ(painter.brush().color(), QColor(0xFF0000));
        EXPECT_EQ(painter.pen().color(), QColor(0x0000FF));
        EXPECT_EQ(painter.pen().widthF(), 3);
        EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
    }
}

} // namespace
} // namespace lnh::office_ambient_art_test
