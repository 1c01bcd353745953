#include "viewblocks/floor/OfficeSceneHitTesting.h"

#include "viewblocks/floor-art/FloorMath.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QUuid front = QUuid::fromString(u"0B3E1C8A-6A77-4F0B-9B7E-2F7A1B7C0001"_s);
const QUuid behind = QUuid::fromString(u"0B3E1C8A-6A77-4F0B-9B7E-2F7A1B7C0002"_s);

OfficeSceneHitTarget target(const QUuid& agent, double order, QList<QRectF> rectangles)
{
    return {agent, order, {std::move(rectangles)}};
}

TEST(OfficeSceneHitTarget, TheNearestTargetHoldingThePointWins)
{
    const QRectF square(10, 10, 20, 20);
    const struct {
        const char* name;
        std::optional<QPointF> point;
        QList<OfficeSceneHitTarget> targets;
        std::optional<QUuid> expected;
    } cases[] = {
        {"no point", std::nullopt, {target(front, 1, {square})}, std::nullopt},
        {"no targets", QPointF(15, 15), {}, std::nullopt},
        {"minimum corner is inside", QPointF(10, 10), {target(front, 1, {square})}, front},
        {"maximum edges are outside", QPointF(30, 30), {target(front, 1, {square})}, std::nullopt},
        {"right edge is outside", QPointF(30, 15), {target(front, 1, {square})}, std::nullopt},
        {"bottom edge is outside", QPointF(15, 30), {target(front, 1, {square})}, std::nullopt},
        {"a later rectangle of the area holds it", QPointF(55, 5),
         {target(front, 1, {square, QRectF(50, 0, 10, 10)})}, front},
        {"the greater order wins, listed first", QPointF(15, 15),
         {target(front, 2, {square}), target(behind, 1, {square})}, front},
        {"the greater order wins, listed last", QPointF(15, 15),
         {target(behind, 1, {square}), target(front, 2, {square})}, front},
        {"a nearer target that misses does not count", QPointF(15, 15),
         {target(behind, 1, {square}), target(front, 2, {QRectF(40, 40, 5, 5)})}, behind},
        {"equal orders: the earlier target", QPointF(15, 15),
         {target(behind, 3, {square}), target(front, 3, {square})}, behind},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OfficeSceneHitTarget::agent(row.point, row.targets), row.expected);
    }
}

// A person standing on the floor in front of another agent's workstation takes the click, and at
// equal depth the identifiers' hashes decide the same way every time.
TEST(OfficeSceneHitTarget, DepthKeysOrderPeopleAndWorkstations)
{
    const QString frontText = floorIDText(front);
    const QString behindText = floorIDText(behind);
    const double workstation = OfficeSceneDepth::key(200 + 160, u"desk-"_s + behindText);
    const double person = OfficeSceneDepth::key(200 + 194, u"person-"_s + frontText);
    const QRectF overlap(100, 100, 112, 92);
    EXPECT_EQ(OfficeSceneHitTarget::agent(QPointF(150, 150), {target(behind, workstation, {overlap}),
                                                               target(front, person, {overlap})}),
              front);

    const double tiedDesk = OfficeSceneDepth::key(360, u"desk-"_s + behindText);
    const double tiedPerson = OfficeSceneDepth::key(360, u"person-"_s + frontText);
    ASSERT_NE(tiedDesk, tiedPerson);
    const QUuid nearer = tiedPerson > tiedDesk ? front : behind;
    EXPECT_EQ(OfficeSceneHitTarget::agent(QPointF(150, 150), {target(behind, tiedDesk, {overlap}),
                                                               target(front, tiedPerson, {overlap})}),
              nearer);
    EXPECT_EQ(OfficeSceneHitTarget::agent(QPointF(150, 150), {target(front, tiedPerson, {overlap}),
                                                               target(behind, tiedDesk, {overlap})}),
              nearer);

    // The tie-break never reaches the next whole depth, and is the FNV-1a hash scaled below 0.0001.
    EXPECT_LT(tiedDesk, 360.0001);
    EXPECT_DOUBLE_EQ(OfficeSceneDepth::key(0, u"a"_s), double(0xE40C292Cu) / 4294967295.0 * 0.0001);
    EXPECT_DOUBLE_EQ(OfficeSceneDepth::key(5, QString()), 5 + double(0x811C9DC5u) / 4294967295.0 * 0.0001);
}

TEST(OfficeSceneHitArea, PlatesAreSixteenWiderThanTheNameAndCutLongNames)
{
    const QString accent = u"e\u0301"_s; // one character of two code units
    const QString emoji = u"\U0001F600"_s; // one character of a surrogate pair
    const struct {
        const char* name;
        QString input;
        QString shown;
    } cases[] = {
        {"short", u"Ada"_s, u"Ada"_s},
        {"22 characters stay whole", QString(22, u'n'), QString(22, u'n')},
        {"23 characters become 21 and an ellipsis", QString(23, u'n'), QString(21, u'n') + u"…"_s},
        {"22 characters with combining marks stay whole", accent.repeated(22), accent.repeated(22)},
        {"23 characters with combining marks are cut between characters", accent.repeated(23),
         accent.repeated(21) + u"…"_s},
        {"surrogate pairs are cut between characters", emoji.repeated(23), emoji.repeated(21) + u"…"_s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OfficeSceneHitArea::nameplateText(row.input), row.shown);
        QString measured;
        QFont font;
        const QRectF plate = OfficeSceneHitArea::nameplate(QPointF(300, 200), row.input,
                                                           [&](const QString& text, const QFont& used) {
                                                               measured = text;
                                                               font = used;
                                                               return 60.0;
                                                           });
        EXPECT_EQ(measured, row.shown);
        EXPECT_EQ(font, OfficeSceneHitArea::nameplateFont());
        EXPECT_EQ(plate, QRectF(262, 207, 76, 22));
    }
    EXPECT_EQ(OfficeSceneHitArea::nameplateFont().weight(), QFont::DemiBold);
    EXPECT_EQ(OfficeSceneHitArea::nameplate(QPointF(0, 0), u"Ada"_s, [](const QString&, const QFont&) { return 9.0; }),
              QRectF(-12.5, 7, 25, 22));
}

// A floor fitted into a small window is drawn below its own size; its plates grow by as much, so
// that on screen their names keep the plate's type size. A floor zoomed in keeps them as they are.
TEST(OfficeSceneHitArea, APlateKeepsItsSizeOnScreenOnAShrunkenFloor)
{
    const auto sixty = [](const QString&, const QFont&) { return 60.0; };
    const struct {
        qreal scale;
        qreal growth;
        QRectF plate;
    } cases[] = {
        {1, 1, QRectF(262, 207, 76, 22)},   {2, 1, QRectF(262, 207, 76, 22)},
        {0.5, 2, QRectF(224, 207, 152, 44)}, {0.25, 4, QRectF(148, 207, 304, 88)},
        {0, 1, QRectF(262, 207, 76, 22)}, // no scale yet
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.scale);
        EXPECT_EQ(OfficeSceneHitArea::nameplateGrowth(row.scale), row.growth);
        const QRectF plate = OfficeSceneHitArea::nameplate(QPointF(300, 200), u"Ada"_s, sixty, row.scale);
        EXPECT_EQ(plate, row.plate);
        if (row.scale > 0 && row.scale <= 1) {
            EXPECT_EQ(plate.width() * row.scale, 76) << "its width on screen";
        }
    }
}

TEST(OfficeSceneHitShape, ThePathMatchesTheRectanglesWithinTheirUnion)
{
    EXPECT_TRUE(OfficeSceneHitShape{}.path().isEmpty());
    EXPECT_TRUE(OfficeSceneHitShape{}.bounds().isNull());

    // A body above a wider name plate, as a person's button takes them.
    const OfficeSceneHitShape shape{{{QRectF(273, 121, 54, 88), QRectF(262, 207, 76, 22)}}};
    EXPECT_EQ(shape.bounds(), QRectF(262, 121, 76, 108));
    const QPainterPath path = shape.path();
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 76, 108));
    EXPECT_TRUE(path.contains(QPointF(11 + 27, 10)));   // in the body
    EXPECT_TRUE(path.contains(QPointF(2, 96)));        // in the plate, left of the body
    EXPECT_FALSE(path.contains(QPointF(2, 10)));       // beside the body, above the plate
}

TEST(OfficeConversationAnchorKey, TheNextValueWinsForTheSameAgent)
{
    OfficeConversationAnchorKey::Value value = OfficeConversationAnchorKey::defaultValue();
    EXPECT_TRUE(value.isEmpty());
    OfficeConversationAnchorKey::reduce(value, {{front, QRectF(0, 0, 1, 1)}});
    OfficeConversationAnchorKey::reduce(value, {{behind, QRectF(2, 2, 1, 1)}, {front, QRectF(5, 5, 1, 1)}});
    OfficeConversationAnchorKey::reduce(value, {});
    EXPECT_EQ(value, (OfficeConversationAnchorKey::Value{{front, QRectF(5, 5, 1, 1)}, {behind, QRectF(2, 2, 1, 1)}}));
}

} // namespace
} // namespace lnh
