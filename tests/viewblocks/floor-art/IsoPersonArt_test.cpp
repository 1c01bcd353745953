#include "viewblocks/floor-art/IsoPersonArt.h"

#include "base/FunctionRef.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Desk deskWithID(const QString& id, std::optional<DeskKind> kind = std::nullopt)
{
    Desk desk;
    desk.id = QUuid::fromString(id);
    desk.kind = kind;
    return desk;
}

// A desk whose identifier is the counter, as many as a test needs.
Desk counted(quint32 number)
{
    Desk desk;
    desk.id = QUuid(number, 0x4A11, 0x4B22, 0x81, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99);
    return desk;
}

Desk firstDesk(FunctionRef<bool(const IsoPersonArt::Appearance&)> wanted)
{
    for (quint32 number = 1;; ++number) {
        const Desk desk = counted(number);
        if (wanted(IsoPersonArt::appearance(desk)))
            return desk;
    }
}

// Drawn four device pixels to the art pixel, feet on a pixel corner, so that every art pixel
// covers whole device pixels.
constexpr int unit = 4;
constexpr QPoint feet(100, 170);

QImage drawn(const Desk& desk, IsoPersonPose pose, IsoPersonDirection direction, double phase = 0)
{
    QImage image(200, 190, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    IsoPersonArt::draw(painter, feet, desk, pose, direction, phase, unit / 2.0);
    return image;
}

// The device pixels of the art rectangle from (left, top) to (right, bottom).
QRect artArea(int left, int top, int right, int bottom)
{
    return QRect(QPoint(feet.x() + left * unit, feet.y() + top * unit),
                 QPoint(feet.x() + right * unit - 1, feet.y() + bottom * unit - 1));
}

// The smallest device rectangle that holds every pixel in which the two pictures differ.
QRect difference(const QImage& one, const QImage& other)
{
    QRect changed;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (one.pixel(x, y) != other.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

// Equal but for the smoothing of slanted edges, whose coverage may round one way on the left
// and the other on the right.
bool alike(QRgb one, QRgb other)
{
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    return near(qRed(one), qRed(other)) && near(qGreen(one), qGreen(other)) && near(qBlue(one), qBlue(other))
        && near(qAlpha(one), qAlpha(other));
}

// The moments of an idle figure's animation, as the figure's seed shifts them.
bool blinking(double t, quint32 seed)
{
    return std::fmod(t + seed % 19, 5.6) > 5.35;
}
bool breathing(double t, quint32 seed)
{
    return std::fmod(t + seed % 11, 6.0) > 4.7;
}
bool sipping(double t, quint32 seed)
{
    return seed % 4 == 0 && std::fmod(t + seed % 13, 13.0) > 9.5;
}
double firstMoment(FunctionRef<bool(double)> wanted)
{
    for (int step = 1; step < 100000; ++step)
        if (wanted(step * 0.05))
            return step * 0.05;
    return -1;
}

struct Looks {
    QString id;
    quint32 seed;
    std::array<quint32, 4> skin;
    std::array<quint32, 3> hair;
    std::array<quint32, 4> clothes;
    std::array<quint32, 2> trousers;
    int hairStyle;
    int outfit;
    bool glasses, beard, earring, wristwatch;
};

const std::array<quint32, 2> evenTrousers{0x46505C, 0x667381};
const std::array<quint32, 2> oddTrousers{0x514E51, 0x747071};

TEST(IsoPersonArt, TheLooksComeFromTheUpperCaseIdentifiersHash)
{
    // Identifiers with letters catch a hash of the lower-case text; the last two have the
    // beard's bits set, which the receding and the long wavy hair treat differently.
    const Looks cases[] = {
        {u"00000000-0000-0000-0000-000000000000"_s, 0xBE478ED1, {0xC2A07B, 0xDEC19A, 0x967455, 0xB77D62},
         {0x79504A, 0xA66E59, 0x513932}, {0xA07D97, 0xC5A1B5, 0x705B77, 0xE6CDAB}, oddTrousers, 2, 2,
         false, false, false, false},
        {u"00000014-4a11-4b22-8133-445566778899"_s, 0xA14E57EC, {0x684638, 0x8B6047, 0x453029, 0x7F4B3C},
         {0xBA8B4F, 0xE1B879, 0x815F3D}, {0xB78469, 0xD5AA87, 0x875C51, 0xE3DBBE}, evenTrousers, 4, 2,
         true, true, false, true},
        {u"00000001-4a11-4b22-8133-445566778899"_s, 0xEEFF58E2, {0x684638, 0x8B6047, 0x453029, 0x7F4B3C},
         {0x302E32, 0x57505A, 0x25252B}, {0xB78469, 0xD5AA87, 0x875C51, 0xE3DBBE}, evenTrousers, 1, 3,
         false, false, true, false},
        {u"00000007-4a11-4b22-8133-445566778899"_s, 0xE2C91C3C, {0xC2A07B, 0xDEC19A, 0x967455, 0xB77D62},
         {0xAAA6A0, 0xD5D0C2, 0x777B7E}, {0x769C99, 0xA0C0B4, 0x4C6D70, 0xF1D3A0}, evenTrousers, 6, 2,
         false, true, false, false},
        {u"0000001e-4a11-4b22-8133-445566778899"_s, 0xE4A2AA7B, {0x8E5E47, 0xAD7958, 0x603E33, 0x9C5C4D},
         {0x47342E, 0x705344, 0x302A29}, {0x65758C, 0x91A3B8, 0x424E65, 0xCFA572}, oddTrousers, 5, 1,
         false, false, true, false},
    };
    for (const Looks& expected : cases) {
        SCOPED_TRACE(expected.id.toStdString());
        const Desk desk = deskWithID(expected.id);
        EXPECT_EQ(IsoPersonArt::seed(desk), expected.seed);
        const IsoPersonArt::Appearance look = IsoPersonArt::appearance(desk);
        EXPECT_EQ(look.seed, expected.seed);
        EXPECT_FALSE(look.isCoordinator);
        EXPECT_EQ((std::array{look.skinBase, look.skinLight, look.skinShadow, look.skinBlush}), expected.skin);
        EXPECT_EQ((std::array{look.hairBase, look.hairLight, look.hairDark}), expected.hair);
        EXPECT_EQ((std::array{look.clothesBase, look.clothesLight, look.clothesShadow, look.clothesAccent}),
                  expected.clothes);
        EXPECT_EQ((std::array{look.trousersBase, look.trousersLight}), expected.trousers);
        EXPECT_EQ(look.hairStyle, expected.hairStyle);
        EXPECT_EQ(look.outfit, expected.outfit);
        EXPECT_EQ(look.glasses, expected.glasses);
        EXPECT_EQ(look.beard, expected.beard);
        EXPECT_EQ(look.earring, expected.earring);
        EXPECT_EQ(look.wristwatch(), expected.wristwatch);
    }
}

TEST(IsoPersonArt, TheOfficeLeadWearsTheLeadsSuitAndWatchWithItsOwnFaceAndHair)
{
    for (quint32 number = 1; number <= 40; ++number) {
        Desk desk = counted(number);
        const IsoPersonArt::Appearance hired = IsoPersonArt::appearance(desk);
        desk.kind = DeskKind::coordinator;
        const IsoPersonArt::Appearance lead = IsoPersonArt::appearance(desk);
        EXPECT_TRUE(lead.isCoordinator);
        EXPECT_EQ((std::array{lead.clothesBase, lead.clothesLight, lead.clothesShadow, lead.clothesAccent}),
                  (std::array<quint32, 4>{0x54677E, 0x8090A1, 0x364358, 0xB98966}));
        EXPECT_EQ(lead.outfit, 0);
        EXPECT_TRUE(lead.wristwatch());
        EXPECT_EQ(lead.skinBase, hired.skinBase);
        EXPECT_EQ(lead.hairBase, hired.hairBase);
        EXPECT_EQ(lead.hairStyle, hired.hairStyle);
        EXPECT_EQ(lead.beard, hired.beard);

        desk.kind = DeskKind::temporary;
        EXPECT_EQ(IsoPersonArt::appearance(desk).clothesBase, hired.clothesBase);
    }
}

TEST(IsoPersonArt, LongHairNeverHasABeardAndABeardNoEarring)
{
    for (quint32 number = 1; number <= 3000; ++number) {
        const IsoPersonArt::Appearance look = IsoPersonArt::appearance(counted(number));
        if (look.hairStyle == 2 || look.hairStyle == 5) {
            EXPECT_FALSE(look.beard) << number;
        }
        if (look.beard) {
            EXPECT_FALSE(look.earring) << number;
        }
    }
}

TEST(IsoPersonArt, EachOutfitDrawsTheSameTwiceAndUnlikeTheOthers)
{
    QList<QImage> outfits;
    for (int outfit = 0; outfit < 4; ++outfit) {
        // Alike in everything the outfit does not choose, so that only the cut of the top differs.
        const Desk desk = firstDesk([outfit](const IsoPersonArt::Appearance& look) {
            return look.outfit == outfit && look.clothesBase == 0x7B8DA9 && look.hairStyle == 0 && !look.glasses
                && !look.beard && !look.earring && look.skinBase == 0xE9BA94 && look.hairBase == 0x47342E
                && look.seed % 2 == 0;
        });
        for (const IsoPersonDirection direction : {IsoPersonDirection::frontRight, IsoPersonDirection::backRight}) {
            const QImage first = drawn(desk, IsoPersonPose::typing, direction, 3.3);
            EXPECT_EQ(first, drawn(desk, IsoPersonPose::typing, direction, 3.3)) << outfit;
        }
        outfits.append(drawn(desk, IsoPersonPose::idle, IsoPersonDirection::frontRight));
    }
    for (int one = 0; one < 4; ++one)
        for (int other = one + 1; other < 4; ++other)
            EXPECT_NE(outfits[one], outfits[other]) << one << " and " << other;
}

TEST(IsoPersonArt, LeftFacingIsTheMirrorOfRightFacingExceptTheShadow)
{
    const Desk desk = firstDesk([](const IsoPersonArt::Appearance& look) {
        return look.hairStyle == 3 && look.outfit == 2 && look.glasses;
    });
    const struct {
        IsoPersonPose pose;
        double phase;
    } poses[] = {
        {IsoPersonPose::idle, 0},         {IsoPersonPose::walking, 0.2}, {IsoPersonPose::typing, 0.1},
        {IsoPersonPose::sleeping, 0},     {IsoPersonPose::coffee, 0},    {IsoPersonPose::reading, 0},
        {IsoPersonPose::stretching, 0},   {IsoPersonPose::waving, 0.2},
    };
    // Below the feet lies only the floor shadow: art rows 1 to 3.
    const QRect underFeet = artArea(-12, 1, 12, 3);
    for (const auto& [pose, phase] : poses) {
        for (const auto& [left, right] : {std::pair{IsoPersonDirection::frontLeft, IsoPersonDirection::frontRight},
                                          std::pair{IsoPersonDirection::backLeft, IsoPersonDirection::backRight}}) {
            SCOPED_TRACE(int(pose));
            const QImage authored = drawn(desk, pose, right, phase);
            const QImage mirrored = drawn(desk, pose, left, phase);
            ASSERT_NE(authored, mirrored);
            int compared = 0;
            for (int y = 0; y < authored.height(); ++y) {
                for (int x = 0; x < authored.width(); ++x) {
                    const int across = 2 * feet.x() - 1 - x;
                    const QRgb one = authored.pixel(x, y);
                    const QRgb other = across >= 0 && across < mirrored.width() ? mirrored.pixel(across, y) : 0;
                    // Above the shadow every pixel mirrors; within it, those the body covers.
                    if (y < feet.y() - 3 * unit || (qAlpha(one) == 255 && qAlpha(other) == 255)) {
                        ++compared;
                        if (!alike(one, other))
                            FAIL() << "pixel " << x << "," << y << " does not mirror";
                    }
                }
            }
            EXPECT_GT(compared, 0);
            // The shadow stays where it is, and it is not symmetric: mirroring it would show.
            EXPECT_EQ(authored.copy(underFeet), mirrored.copy(underFeet));
            EXPECT_NE(authored.copy(underFeet), authored.copy(underFeet).mirrored(true, false));
        }
    }
}

TEST(IsoPersonArt, WhatCannotBeDrawnDrawsNothing)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QPointF at;
        qreal scale;
    } cases[] = {
        {{50, 90}, 0}, {{50, 90}, -1}, {{50, 90}, infinity}, {{50, 90}, nan},
        {{infinity, 90}, 1}, {{50, -infinity}, 1}, {{nan, 90}, 1},
    };
    const Desk desk = counted(1);
    for (const auto& [at, scale] : cases) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QImage untouched = image;
        QPainter painter(&image);
        IsoPersonArt::draw(painter, at, desk, IsoPersonPose::idle, IsoPersonDirection::frontRight, 0, scale);
        painter.end();
        EXPECT_EQ(image, untouched) << at.x() << "," << at.y() << " scale " << scale;
    }
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QImage untouched = image;
    QPainter painter(&image);
    IsoPersonArt::draw(painter, {50, 90}, desk, IsoPersonPose::idle, IsoPersonDirection::frontRight, 0, 1);
    painter.end();
    EXPECT_NE(image, untouched);
}

TEST(IsoPersonArt, DrawingLeavesThePaintersStateAsItWas)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.translate(5, 7);
    painter.setBrush(Qt::red);
    painter.setPen(Qt::blue);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QTransform before = painter.transform();
    IsoPersonArt::draw(painter, {50, 90}, counted(2), IsoPersonPose::waving, IsoPersonDirection::backLeft, 1, 1);
    EXPECT_EQ(painter.transform(), before);
    EXPECT_EQ(painter.brush().color(), QColor(Qt::red));
    EXPECT_EQ(painter.pen().color(), QColor(Qt::blue));
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}

TEST(IsoPersonArt, AnIdleFigureRestsAtPhaseZeroAndMovesOnlyWhereItsAnimationSays)
{
    const Desk desk = firstDesk([](const IsoPersonArt::Appearance& look) {
        return look.seed % 4 == 0 && !look.glasses && look.hairStyle == 0;
    });
    const quint32 seed = IsoPersonArt::seed(desk);
    const auto at = [&](double phase) {
        return drawn(desk, IsoPersonPose::idle, IsoPersonDirection::frontRight, phase);
    };
    const QImage rest = at(0);
    for (const double unusable : {-4.0, -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(at(unusable), rest) << unusable;

    // Between blinks, breaths and sips nothing of a standing figure moves: not the steps nor the
    // typing taps that the time also drives.
    const double calm = firstMoment([seed](double t) {
        return t > 1 && !blinking(t, seed) && !breathing(t, seed) && !sipping(t, seed);
    });
    EXPECT_EQ(at(calm), rest);
    EXPECT_EQ(at(calm + 0.17), rest);

    const double blink = firstMoment([seed](double t) {
        return blinking(t, seed) && !breathing(t, seed) && !sipping(t, seed);
    });
    const QRect blinked = difference(at(blink), rest);
    EXPECT_FALSE(blinked.isEmpty());
    EXPECT_TRUE(artArea(-1, -27, 9, -23).contains(blinked));

    // A breath lifts the body a pixel; the feet stay on the floor.
    const double breath = firstMoment([seed](double t) {
        return breathing(t, seed) && !blinking(t, seed) && !sipping(t, seed);
    });
    const QRect lifted = difference(at(breath), rest);
    EXPECT_FALSE(lifted.isEmpty());
    EXPECT_LT(lifted.bottom(), feet.y() - 3 * unit);

    // The sip puts a mug in the near hand, before the chest.
    const double sip = firstMoment([seed](double t) {
        return sipping(t, seed) && !blinking(t, seed) && !breathing(t, seed);
    });
    const QRect mug = difference(at(sip), rest);
    EXPECT_FALSE(mug.isEmpty());
    EXPECT_TRUE(artArea(3, -18, 10, -5).contains(mug)) << mug.x() << "," << mug.y() << " " << mug.width() << "×"
                                                       << mug.height();
    // A figure whose seed is not divisible by four never sips.
    const Desk other = firstDesk([](const IsoPersonArt::Appearance& look) { return look.seed % 4 == 2; });
    const quint32 otherSeed = IsoPersonArt::seed(other);
    const double otherCalm = firstMoment([otherSeed](double t) {
        return std::fmod(t + otherSeed % 13, 13.0) > 9.5 && !blinking(t, otherSeed) && !breathing(t, otherSeed);
    });
    EXPECT_EQ(drawn(other, IsoPersonPose::idle, IsoPersonDirection::frontRight, otherCalm),
              drawn(other, IsoPersonPose::idle, IsoPersonDirection::frontRight, 0));
    // The coffee pose holds its mug even at rest.
    EXPECT_NE(drawn(other, IsoPersonPose::coffee, IsoPersonDirection::frontRight, 0),
              drawn(other, IsoPersonPose::idle, IsoPersonDirection::frontRight, 0));
}

TEST(IsoPersonArt, WalkingStandsOnFramesZeroAndTwoAndStepsBetween)
{
    const Desk desk = firstDesk([](const IsoPersonArt::Appearance& look) { return look.outfit == 3; });
    const quint32 seed = IsoPersonArt::seed(desk);
    const QImage standing = drawn(desk, IsoPersonPose::idle, IsoPersonDirection::frontRight);
    // Frame f of a cycle lasts from f / 6 s; the cycle repeats every 2/3 s.
    const double start = firstMoment([seed](double t) {
        const double cycle = std::floor(t * 1.5) / 1.5;
        for (int frame = 0; frame < 4; ++frame)
            if (blinking(cycle + (frame + 0.5) / 6, seed))
                return false;
        return cycle > 0;
    });
    const double cycle = std::floor(start * 1.5) / 1.5;
    const auto frameImage = [&](int frame) {
        return drawn(desk, IsoPersonPose::walking, IsoPersonDirection::frontRight, cycle + (frame + 0.5) / 6);
    };
    EXPECT_EQ(frameImage(0), standing);
    EXPECT_EQ(frameImage(2), standing);
    EXPECT_NE(frameImage(1), standing);
    EXPECT_NE(frameImage(3), standing);
    EXPECT_NE(frameImage(1), frameImage(3));
}

TEST(IsoPersonArt, ASleeperKeepsItsEyesClosedAndDoesNotBreathe)
{
    const Desk desk = firstDesk([](const IsoPersonArt::Appearance& look) { return !look.glasses; });
    const quint32 seed = IsoPersonArt::seed(desk);
    const double breath = firstMoment([seed](double t) { return breathing(t, seed) && !blinking(t, seed); });
    const double blink = firstMoment([seed](double t) { return blinking(t, seed); });
    for (const IsoPersonDirection direction : {IsoPersonDirection::frontRight, IsoPersonDirection::backRight}) {
        const QImage asleep = drawn(desk, IsoPersonPose::sleeping, direction, 0);
        EXPECT_EQ(drawn(desk, IsoPersonPose::sleeping, direction, breath), asleep);
        EXPECT_EQ(drawn(desk, IsoPersonPose::sleeping, direction, blink), asleep);
        EXPECT_NE(drawn(desk, IsoPersonPose::seated, direction, 0), asleep);
    }
    // Seen from the front the eyes are shut at phase 0, where a seated figure's are open.
    const auto showsEyeWhites = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(0xFF, 0xF1, 0xD8))
                    return true;
        return false;
    };
    EXPECT_FALSE(showsEyeWhites(drawn(desk, IsoPersonPose::sleeping, IsoPersonDirection::frontRight, 0)));
    EXPECT_TRUE(showsEyeWhites(drawn(desk, IsoPersonPose::seated, IsoPersonDirection::frontRight, 0)));
}

} // namespace
} // namespace lnh
