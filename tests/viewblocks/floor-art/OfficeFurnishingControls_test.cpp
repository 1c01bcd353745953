#include "viewblocks/floor-art/OfficeFurnishingControls.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Desk desk(int number, bool archived = false)
{
    Desk made;
    made.id = QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(number, 12, 10, QLatin1Char('0')));
    made.name = u"Agent %1"_s.arg(number);
    if (archived)
        made.archived = true;
    return made;
}

QList<QUuid> stationIDs(const OfficeFloorPlan& plan)
{
    QList<QUuid> ids;
    for (const OfficeFloorPlan::Station& station : plan.stations)
        ids.append(station.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<QUuid> ids(const QList<Desk>& desks)
{
    QList<QUuid> found;
    for (const Desk& d : desks)
        found.append(d.id);
    std::sort(found.begin(), found.end());
    return found;
}

void hover(QWidget& widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

TEST(OfficeFurnishingPreview, DrawsTheAgentsNotArchivedElseTheSampleTeam)
{
    const QList<Desk> sample = OfficeFurnishingPreview::sampleTeam();
    ASSERT_EQ(sample.size(), 3);
    EXPECT_EQ(sample[0].name, u"Director"_s);
    EXPECT_EQ(sample[0].kind, DeskKind::coordinator);
    EXPECT_EQ(sample[2].id, QUuid(u"00000000-0000-0000-0000-000000000804"_s));

    struct Case {
        const char* name;
        QList<Desk> agents;
        QList<Desk> drawn;
    };
    const QList<Case> cases{
        {"none", {}, sample},
        {"only archived", {desk(1, true), desk(2, true)}, sample},
        {"some archived", {desk(1, true), desk(2), desk(3, true), desk(4)}, {desk(2), desk(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OfficeFurnishingPreview::team(c.agents), c.drawn);
        const OfficeFurnishingPreview preview(defaults(OfficeRoomTemplate::loft), c.agents, u"Studio"_s);
        EXPECT_EQ(stationIDs(preview.plan()), ids(c.drawn));
    }
}

TEST(OfficeFurnishingPreview, ScalesTheArtToFitWithoutAnUpperBound)
{
    const OfficeFloorPlan plan(OfficeStyle::executive, {desk(1)}, defaults(OfficeRoomTemplate::studio));
    const QSizeF art = OfficeFurnishingPreview::artSize(plan);
    const qreal span = plan.worldSize.width() + plan.worldSize.height();
    EXPECT_EQ(art, QSizeF(span + 80, span / 2 + 200));
    struct Case {
        QSizeF available;
        qreal scale;
    };
    const QList<Case> cases{
        {art * 2, 2},
        {QSizeF(art.width() * 3, art.height()), 1}, // the tighter side decides
        {QSizeF(art.width() / 2, art.height() * 4), 0.5},
        {QSizeF(0, art.height()), 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OfficeFurnishingPreview::scale(art, c.available), c.scale);
}

TEST(OfficeTemplateCard, ShowsAtMostTheFirstFourAgents)
{
    QList<Desk> seven;
    for (int n = 1; n <= 7; ++n)
        seven.append(desk(n));
    QList<Desk> firstFourArchived = seven;
    for (int n = 0; n < 4; ++n)
        firstFourArchived[n].archived = true;
    struct Case {
        const char* name;
        QList<Desk> agents;
        QList<Desk> drawn;
    };
    const QList<Case> cases{
        {"seven", seven, seven.mid(0, 4)},
        {"three", seven.mid(0, 3), seven.mid(0, 3)},
        {"the first four archived", firstFourArchived, OfficeFurnishingPreview::sampleTeam()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeTemplateCard card(OfficeRoomTemplate::library, false, defaults(OfficeRoomTemplate::library),
                                      c.agents, {});
        EXPECT_EQ(stationIDs(card.preview()->plan()), ids(c.drawn));
        EXPECT_TRUE(card.preview()->officeName().isEmpty());
    }
}

TEST(OfficeTemplateCard, TheSelectionWinsOverTheHover)
{
    struct Case {
        bool selected;
        bool hovered;
        OfficeTemplateCard::Look look;
        QString mark;
    };
    const QColor mint = OfficeColors::mint();
    const QList<Case> cases{
        {true, false, {OfficeColors::withAlpha(mint, 0.06), OfficeColors::withAlpha(mint, 0.85), 1.5},
         u"checkmark.circle.fill"_s},
        {true, true, {OfficeColors::withAlpha(mint, 0.06), OfficeColors::withAlpha(mint, 0.85), 1.5},
         u"checkmark.circle.fill"_s},
        {false, true, {OfficeColors::withAlpha(Qt::white, 0.04), OfficeColors::withAlpha(Qt::white, 0.19), 1},
         u"circle"_s},
        {false, false, {OfficeColors::withAlpha(Qt::white, 0.015), OfficeColors::withAlpha(Qt::white, 0.075), 1},
         u"circle"_s},
    };
    int taps = 0;
    OfficeTemplateCard card(OfficeRoomTemplate::studio, false, defaults(OfficeRoomTemplate::studio), {},
                            [&] { ++taps; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << " hovered " << c.hovered);
        card.setSelected(c.selected);
        hover(card, c.hovered);
        EXPECT_EQ(card.hovered(), c.hovered);
        const OfficeTemplateCard::Look look = card.look();
        EXPECT_EQ(look.fill, c.look.fill);
        EXPECT_EQ(look.border, c.look.border);
        EXPECT_EQ(look.borderWidth, c.look.borderWidth);
        EXPECT_EQ(card.markSymbol(), c.mark);
        EXPECT_EQ(card.isChecked(), c.selected);
    }
    // A tap reports itself and leaves the selection to the owner.
    card.setSelected(false);
    card.click();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(card.isChecked());
    EXPECT_EQ(card.accessibleName(), title(OfficeRoomTemplate::studio) + u". "_s + summary(OfficeRoomTemplate::studio));
}

TEST(OfficeMaterialSwatch, ShowsThePrimaryWithTheSecondaryAsATrailingStrip)
{
    EXPECT_EQ(OfficeMaterialSwatch::colour(0x945B49), QColor(0x94, 0x5B, 0x49));
    int taps = 0;
    OfficeMaterialSwatch swatch(u"Contrast"_s, 0x000000, 0xFFFFFF, false, [&] { ++taps; });
    ASSERT_EQ(swatch.size(), QSize(55, 38));
    QImage image(swatch.size(), QImage::Format_ARGB32);
    image.fill(Qt::red);
    swatch.render(&image);
    // The field is 49 by 32 inside a 3-point margin; the strip takes its last 15 points.
    EXPECT_EQ(image.pixelColor(10, 19), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(36, 19), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(37, 19), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(51, 19), QColor(Qt::white));
    EXPECT_EQ(swatch.toolTip(), u"Contrast"_s);
    EXPECT_EQ(swatch.accessibleName(), u"Contrast"_s);

    swatch.click();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(swatch.isChecked()); // the owner selects
    swatch.setSelected(true);
    image.fill(Qt::red);
    swatch.render(&image);
    EXPECT_GT(qGray(image.pixel(28, 19)), 200); // the checkmark over the black field
    EXPECT_EQ(image.pixelColor(0, 19), OfficeColors::mint());
}

TEST(OfficeDecorCounter, ReportsOneLessOrMoreAndStopsAtTheEnds)
{
    struct Case {
        qint64 value;
        bool minusEnabled;
        bool plusEnabled;
    };
    const QList<Case> cases{{0, false, true}, {2, true, true}, {3, true, false}};
    QList<qint64> reported;
    OfficeDecorCounter counter(OfficeDecorItem::lounge, 0, [&](qint64 count) { reported.append(count); });
    EXPECT_EQ(counter.minusButton()->accessibleName(), u"Fewer lounge seating"_s);
    EXPECT_EQ(counter.plusButton()->accessibleName(), u"More lounge seating"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        reported.clear();
        counter.setValue(c.value);
        EXPECT_EQ(counter.countLabel()->text(), QString::number(c.value));
        EXPECT_EQ(counter.countLabel()->accessibleName(), u"%1 lounge seating"_s.arg(c.value));
        EXPECT_EQ(counter.minusButton()->isEnabled(), c.minusEnabled);
        EXPECT_EQ(counter.plusButton()->isEnabled(), c.plusEnabled);
        counter.minusButton()->click();
        counter.plusButton()->click();
        QList<qint64> expected;
        if (c.minusEnabled)
            expected.append(c.value - 1);
        if (c.plusEnabled)
            expected.append(c.value + 1);
        EXPECT_EQ(reported, expected);
        // It keeps no count of its own: the value stays until the owner passes a new one.
        EXPECT_EQ(counter.value(), c.value);
    }
}

} // namespace
} // namespace lnh
