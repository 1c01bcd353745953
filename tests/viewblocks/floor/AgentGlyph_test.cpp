#include "viewblocks/floor/AgentGlyph.h"

#include "platform/MotionPreference.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "viewblocks/floor-art/IsoPersonArt.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh::agent_glyph_test {
namespace {

using test::settle;

Desk agent(quint32 number)
{
    Desk desk;
    desk.id = QUuid(number, 0x1B2C, 0x4D3E, 0x8F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07);
    desk.name = u"Agent %1"_s.arg(number);
    return desk;
}

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// What the widget paints, without any background of its window.
QImage rendered(QWidget& widget)
{
    QImage image = blank(widget.size());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Each test starts and ends with motion allowed, as on a desktop that does not say otherwise.
class AgentGlyphTest : public ::testing::Test {
protected:
    AgentGlyphTest() { MotionPreference::shared().setReduceMotion(false); }
    ~AgentGlyphTest() override { MotionPreference::shared().setReduceMotion(false); }
};

TEST_F(AgentGlyphTest, TheFigureStandsInTheMiddleOfItsSquareScaledByItsHeight)
{
    const Desk desk = agent(1);
    AgentGlyph glyph(40);
    glyph.setAgent(desk, Qt::red);
    EXPECT_EQ(glyph.size(), QSize(40, 40));
    EXPECT_EQ(glyph.figureFrame(), QRectF(5.6, 0, 28.8, 40));

    // The height bounds the 0.72-wide frame: 40 / 74 points per half art pixel, the feet three
    // of those above the bottom, in the middle.
    QImage expected = blank(glyph.size());
    QPainter painter(&expected);
    IsoPersonArt::draw(painter, QPointF(20, 40 - 3 * 40.0 / 74), desk, IsoPersonPose::idle,
                       IsoPersonDirection::frontRight, 0, 40.0 / 74);
    painter.end();
    const QImage drawn = rendered(glyph);
    EXPECT_EQ(drawn, expected);

    glyph.setAgent(desk, Qt::blue);
    EXPECT_EQ(rendered(glyph), drawn) << "the caller's colour tints nothing";
    glyph.setAgent(agent(2), Qt::blue);
    EXPECT_NE(rendered(glyph), drawn);

    AgentGlyph plated(30, AgentGlyph::Plate{4, 9, std::nullopt});
    EXPECT_EQ(plated.size(), QSize(38, 38));
    EXPECT_EQ(plated.figureFrame(), QRectF(19 - 10.8, 4, 21.6, 30));
}

TEST_F(AgentGlyphTest, AnEmptyCanvasDrawsNothing)
{
    for (const QRectF& frame : {QRectF(0, 0, 0, 40), QRectF(0, 0, 48, 0), QRectF(0, 0, -5, 40)}) {
        QImage image = blank(QSize(60, 60));
        QPainter painter(&image);
        PixelPerson::paintFigure(painter, frame, agent(3), 0);
        painter.end();
        EXPECT_EQ(image, blank(QSize(60, 60))) << frame.width() << "×" << frame.height();
    }
}

TEST_F(AgentGlyphTest, TheFiguresAreHiddenFromAssistiveTechnology)
{
    AgentGlyph glyph(30);
    PixelPerson person;
    for (QWidget* figure : {static_cast<QWidget*>(&glyph), static_cast<QWidget*>(&person)}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(figure);
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().invisible) << figure->metaObject()->className();
        EXPECT_EQ(accessible->role(), QAccessible::NoRole);
    }
}

TEST_F(AgentGlyphTest, AWorkingFigureMovesWithTheClockUnlessMotionIsReduced)
{
    const Desk desk = agent(4);
    const quint32 seed = IsoPersonArt::seed(desk);
    // A moment at which the figure blinks.
    double moment = 700000000;
    while (!(std::fmod(moment + seed % 19, 5.6) > 5.35))
        moment += 0.05;
    test::ManualClock clock(Date{moment});

    PixelPerson person;
    person.setDesk(desk);
    person.resize(48, 74);
    const QImage still = rendered(person);
    EXPECT_EQ(person.phase(), 0);

    person.setWorking(true);
    EXPECT_EQ(person.phase(), clock.date().seconds);
    EXPECT_NE(rendered(person), still);

    MotionPreference::shared().setReduceMotion(true);
    EXPECT_EQ(person.phase(), 0);
    EXPECT_EQ(rendered(person), still);
}

TEST_F(AgentGlyphTest, WorkingShownFiguresShareOneTimerThatStopsWhenNoneMoves)
{
    ASSERT_FALSE(PixelPerson::tickerRunning());
    QWidget window;
    auto* first = new PixelPerson(&window);
    auto* second = new PixelPerson(&window);
    new PixelPerson(&window); // one that never works
    window.show();
    EXPECT_FALSE(PixelPerson::tickerRunning()) << "nobody works";

    first->setWorking(true);
    second->setWorking(true);
    EXPECT_TRUE(PixelPerson::tickerRunning());
    first->setWorking(false);
    EXPECT_TRUE(PixelPerson::tickerRunning()) << "the second still works";

    MotionPreference::shared().setReduceMotion(true);
    EXPECT_FALSE(PixelPerson::tickerRunning());
    MotionPreference::shared().setReduceMotion(false);
    EXPECT_TRUE(PixelPerson::tickerRunning());

    window.hide();
    EXPECT_FALSE(PixelPerson::tickerRunning()) << "an unseen figure needs no frames";
    window.show();
    EXPECT_TRUE(PixelPerson::tickerRunning());

    delete second;
    EXPECT_FALSE(PixelPerson::tickerRunning()) << "the last moving figure is gone";
}

TEST_F(AgentGlyphTest, ATickRedrawsTheMovingFiguresOnly)
{
    // Notes whether a widget was painted.
    struct PaintWatch : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    };
    QWidget window;
    window.resize(120, 80);
    auto* moving = new PixelPerson(&window);
    auto* still = new PixelPerson(&window);
    moving->setGeometry(0, 0, 48, 74);
    still->setGeometry(60, 0, 48, 74);
    moving->setWorking(true);
    window.show();
    settle();

    PaintWatch movingPaints;
    PaintWatch stillPaints;
    moving->installEventFilter(&movingPaints);
    still->installEventFilter(&stillPaints);
    PixelPerson::tickNow();
    settle();
    EXPECT_TRUE(movingPaints.painted);
    EXPECT_FALSE(stillPaints.painted);
}

} // namespace
} // namespace lnh::agent_glyph_test
