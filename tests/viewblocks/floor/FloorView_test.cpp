#include "viewblocks/floor/FloorView.h"

#include "support/EventLoop.h"
#include "support/FloorWalks.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::settle;

QUuid numberedID(int n)
{
    return QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 16, QLatin1Char('0')));
}

QList<Desk> team(int count)
{
    QList<Desk> agents;
    for (int n = 1; n <= count; ++n) {
        Desk desk;
        desk.id = numberedID(n);
        desk.name = u"Agent %1"_s.arg(n);
        agents.append(desk);
    }
    return agents;
}

// Six workstations to a floor, so floors are cheap to make.
OfficeFurnishing spacious()
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::studio);
    furnishing.density = OfficeSpaceDensity::spacious;
    return furnishing.normalized();
}

FloorViewInputs inputsFor(int agents, std::optional<OfficeFurnishing> furnishing = spacious())
{
    FloorViewInputs inputs;
    inputs.name = u"Harbour"_s;
    inputs.companyName = u"Harbour & Quill"_s;
    inputs.agents = team(agents);
    inputs.status = [](const Desk&) { return u"Working"_s; };
    inputs.color = [](const Desk&) { return QColor(Qt::green); };
    inputs.activity = [](const Desk&) { return QString(); };
    inputs.animated = false;
    inputs.interactionHint = u"Click a character to chat"_s;
    inputs.style = OfficeStyle::executive;
    inputs.furnishing = std::move(furnishing);
    inputs.open = [](const Desk&) {};
    return inputs;
}

// A conversation of a fixed size.
class Content : public QWidget {
public:
    explicit Content(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

private:
    QSize size_;
};

class FloorViewTest : public ::testing::Test {
protected:
    void make(const FloorViewInputs& inputs, QSize size = QSize(1100, 760))
    {
        view = std::make_unique<FloorView>(inputs, nullptr);
        view->resize(size);
        view->show();
        settle();
    }

    // The floor buttons' numbers, and which one is current.
    QString currentFloorButton() const
    {
        QString current;
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
            if (button->objectName().startsWith(u"floor"_s) && button->isCheckable() && button->isChecked())
                current += button->objectName();
        return current;
    }

    QAbstractButton* button(const QString& name) const { return view->findChild<QAbstractButton*>(name); }
    QString label(const QString& name) const { return view->findChild<QLabel*>(name)->text(); }

    std::unique_ptr<FloorView> view;
};

TEST(OfficeConversationPlacement, SitsRightOfAndAboveTheAgentInsideTheViewport)
{
    const QSizeF card(300, 200);
    const QSizeF viewport(1000, 700);
    const struct {
        const char* name;
        QRectF agent;
        QSizeF viewport;
        QPointF centre;
    } cases[] = {
        {"room above: 90 right of the agent's centre, its bottom 14 above the agent", QRectF(400, 400, 50, 80), viewport,
         QPointF(515, 400 - 100 - 14)},
        {"exactly 10 left above: still above", QRectF(400, 224, 50, 80), viewport, QPointF(515, 224 - 114)},
        {"less than 10 above: below the agent", QRectF(400, 223, 50, 80), viewport, QPointF(515, 223 + 80 + 114)},
        {"near the right edge: pushed left to stay 10 inside", QRectF(900, 400, 50, 80), viewport,
         QPointF(1000 - 150 - 10, 286)},
        {"near the left edge: kept 10 inside", QRectF(-200, 400, 50, 80), viewport, QPointF(160, 286)},
        {"below but near the bottom: kept 10 inside", QRectF(400, 100, 50, 560), viewport, QPointF(515, 700 - 110)},
        {"a viewport narrower than the card: the left margin wins", QRectF(100, 400, 50, 80), QSizeF(200, 700),
         QPointF(160, 286)},
        {"a viewport lower than the card: the top margin wins", QRectF(100, 50, 50, 80), QSizeF(1000, 150),
         QPointF(215, 110)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OfficeConversationPlacement::position(c.agent, card, c.viewport), c.centre);
    }
}

TEST(FloorViewTexts, TitleSubtitleAndActivitySummary)
{
    EXPECT_EQ(FloorView::title(defaults(OfficeRoomTemplate::library), OfficeStyle::garden), u"The reading room"_s)
        << "a furnishing names the room by its template";
    EXPECT_EQ(FloorView::title(std::nullopt, OfficeStyle::executive), u"The night studio"_s);
    EXPECT_EQ(FloorView::title(std::nullopt, OfficeStyle::atelier), u"Motor atelier"_s);
    EXPECT_EQ(FloorView::title(std::nullopt, OfficeStyle::garden), u"The conservatory"_s);
    EXPECT_EQ(FloorView::subtitle(1), u"A place for your people"_s);
    EXPECT_EQ(FloorView::subtitle(3), u"3 floors · Every agent has a workstation"_s);

    const QList<Desk> agents = team(4);
    const auto status = [&](const Desk& desk) {
        return desk.id == agents[0].id ? u"Working"_s : desk.id == agents[1].id ? u"working"_s : u"Idle"_s;
    };
    EXPECT_EQ(FloorView::activitySummary(agents, status, true), u"4 on the team · 1 working"_s)
        << "only the exact status counts";
    EXPECT_EQ(FloorView::activitySummary(agents, status, false), u"4 on the team · Activity unavailable"_s);
}

TEST(FloorViewFit, TheFitScaleNeverFallsBelowItsFloor)
{
    const QSizeF stage(920, 620);
    EXPECT_DOUBLE_EQ(FloorView::fitScale(QSizeF(920 + 64, 620 + 44), stage), 1.0);
    EXPECT_DOUBLE_EQ(FloorView::fitScale(QSizeF(2 * 920 + 64, 620 + 44), stage), 1.0) << "the tighter side decides";
    EXPECT_DOUBLE_EQ(FloorView::fitScale(QSizeF(200, 150), stage), FloorView::minimumFitScale);
    EXPECT_EQ(FloorView::stageSize(QSizeF(480, 360)), QSizeF(920, 620));
}

TEST_F(FloorViewTest, ZoomStepsStopAtTheLimitsAndFitReturnsToOne)
{
    make(inputsFor(3));
    QAbstractButton* out = button(u"zoomOut"_s);
    QAbstractButton* in = button(u"zoomIn"_s);
    QAbstractButton* fit = button(u"fitOffice"_s);
    const qreal fitted = view->scale();

    out->click();
    EXPECT_EQ(view->zoom(), 0.75);
    EXPECT_FALSE(out->isEnabled());
    EXPECT_DOUBLE_EQ(view->scale(), 0.75 * fitted) << "the zoom scales the fitted stage";
    EXPECT_EQ(fit->text(), u"75 %"_s);

    fit->click();
    for (int press = 0; press < 4; ++press)
        in->click();
    EXPECT_EQ(view->zoom(), 2.0);
    EXPECT_FALSE(in->isEnabled());
    EXPECT_TRUE(out->isEnabled());
    EXPECT_EQ(fit->text(), u"200 %"_s);

    fit->click();
    EXPECT_EQ(view->zoom(), 1.0);
    EXPECT_EQ(fit->text(), u"100 %"_s);
    EXPECT_TRUE(in->isEnabled());
    EXPECT_TRUE(out->isEnabled());
}

TEST_F(FloorViewTest, ANarrowWindowScrollsTheStageInsteadOfShrinkingIt)
{
    make(inputsFor(3), QSize(360, 320));
    EXPECT_DOUBLE_EQ(view->scale(), FloorView::minimumFitScale);
    EXPECT_EQ(view->scene()->width(), qCeil(FloorView::stageSize(view->plan().worldSize).width() * FloorView::minimumFitScale));
    const QScrollArea* stage = view->stage();
    EXPECT_GT(stage->verticalScrollBar()->maximum(), 0) << "the bars take the height the stage would need";
}

TEST_F(FloorViewTest, TheBarsNameTheRoomTheFloorsAndTheTeam)
{
    FloorViewInputs single = inputsFor(4, std::nullopt);
    single.style = OfficeStyle::garden;
    single.activityAvailable = false;
    make(single);
    EXPECT_EQ(view->plan().floorCount, 1);
    EXPECT_EQ(label(u"floorTitle"_s), u"The conservatory"_s);
    EXPECT_EQ(label(u"floorSubtitle"_s), u"A place for your people"_s);
    EXPECT_TRUE(view->findChild<QLabel*>(u"floorSummary"_s)->isVisible());
    EXPECT_EQ(label(u"floorSummary"_s), u"Floor 01 · 4 agents"_s);
    view->setInputs(inputsFor(1, std::nullopt));
    settle();
    EXPECT_EQ(label(u"floorSummary"_s), u"Floor 01 · 1 agent"_s);
    view->setInputs(single);
    settle();
    EXPECT_FALSE(view->findChild<QWidget*>(u"floorRow"_s)->isVisible());
    EXPECT_FALSE(button(u"furnish"_s)->isVisible()) << "no furnish action, no button";
    EXPECT_EQ(label(u"officeName"_s), u"Harbour"_s);
    EXPECT_EQ(label(u"interactionHint"_s), u"· Click a character to chat"_s);
    EXPECT_EQ(label(u"activitySummary"_s), u"4 on the team · Activity unavailable"_s);

    int furnished = 0;
    FloorViewInputs many = inputsFor(13);
    many.furnish = [&] { ++furnished; };
    view->setInputs(many);
    settle();
    EXPECT_EQ(view->plan().floorCount, 3);
    EXPECT_EQ(label(u"floorTitle"_s), u"Night studio"_s);
    EXPECT_EQ(label(u"floorSubtitle"_s), u"3 floors · Every agent has a workstation"_s);
    EXPECT_FALSE(view->findChild<QLabel*>(u"floorSummary"_s)->isVisible());
    EXPECT_EQ(currentFloorButton(), u"floor01"_s);
    EXPECT_EQ(button(u"floor02"_s)->toolTip(), u"Floor 2 · %1 agents"_s.arg(view->plan().stationsOn(1).size()));
    EXPECT_EQ(label(u"activitySummary"_s), u"13 on the team · 13 working"_s);
    ASSERT_TRUE(button(u"furnish"_s)->isVisible());
    button(u"furnish"_s)->click();
    EXPECT_EQ(furnished, 1);
}

TEST_F(FloorViewTest, TheShownFloorFollowsButtonsSelectionRevisionsAndTheFloorCount)
{
    FloorViewInputs inputs = inputsFor(30);
    make(inputs);
    ASSERT_EQ(view->plan().floorCount, 5);
    const auto onFloor = [&](int floor) { return view->plan().stationsOn(floor).first().id; };

    button(u"floor04"_s)->click();
    EXPECT_EQ(view->wing(), 3);
    EXPECT_EQ(currentFloorButton(), u"floor04"_s);
    button(u"floor04"_s)->click();
    EXPECT_EQ(currentFloorButton(), u"floor04"_s) << "pressed again, the shown floor stays current";
    EXPECT_EQ(view->scene()->inputs().floor, 3) << "the scene shows the pressed floor";

    // Fewer agents: the shown floor falls back to the last one there is.
    inputs.agents = team(10);
    view->setInputs(inputs);
    ASSERT_EQ(view->plan().floorCount, 2);
    EXPECT_EQ(view->wing(), 1);
    EXPECT_EQ(currentFloorButton(), u"floor02"_s);

    inputs.agents = team(30);
    view->setInputs(inputs);
    button(u"floor01"_s)->click();
    inputs.selected = onFloor(2);
    view->setInputs(inputs);
    EXPECT_EQ(view->wing(), 2) << "selecting an agent shows its floor";
    inputs.selected.reset();
    view->setInputs(inputs);
    EXPECT_EQ(view->wing(), 2) << "clearing the selection keeps the floor";

    inputs.selected = onFloor(4);
    view->setInputs(inputs);
    button(u"floor02"_s)->click();
    view->setInputs(inputs);
    EXPECT_EQ(view->wing(), 1) << "the same selection again leaves the hand-picked floor";
    ++inputs.selectionRevision;
    view->setInputs(inputs);
    EXPECT_EQ(view->wing(), 4) << "a new revision returns to the selected agent's floor";

    inputs.selected.reset();
    button(u"floor02"_s)->click();
    ++inputs.selectionRevision;
    view->setInputs(inputs);
    EXPECT_EQ(view->wing(), 1) << "a revision without a selection changes nothing";

    inputs.conversationAgentID = onFloor(3);
    view->setInputs(inputs);
    EXPECT_EQ(view->wing(), 3) << "a new conversation agent shows its floor";
    inputs.conversationAgentID = numberedID(999);
    view->setInputs(inputs);
    EXPECT_EQ(view->wing(), 3) << "an agent without a workstation leaves the floor";
}

TEST_F(FloorViewTest, ShownAgainTheConversationAgentsFloorWinsOverTheSelection)
{
    FloorViewInputs inputs = inputsFor(30);
    FloorView probe(inputs);
    inputs.selected = probe.plan().stationsOn(1).first().id;
    inputs.conversationAgentID = probe.plan().stationsOn(3).first().id;
    make(inputs);
    EXPECT_EQ(view->wing(), 3);

    button(u"floor01"_s)->click();
    view->hide();
    inputs.conversationAgentID.reset();
    view->setInputs(inputs);
    view->show();
    settle();
    EXPECT_EQ(view->wing(), 1) << "without a conversation agent the selected agent's floor shows";
}

// Un-minimising the window is no new appearance: the floor the owner picked stays.
TEST_F(FloorViewTest, RestoringAMinimisedWindowKeepsTheHandPickedFloor)
{
    FloorViewInputs inputs = inputsFor(30);
    FloorView probe(inputs);
    inputs.selected = probe.plan().stationsOn(3).first().id;
    make(inputs);
    ASSERT_EQ(view->wing(), 3);
    button(u"floor01"_s)->click();
    ASSERT_EQ(view->wing(), 0);
    view->setWindowState(Qt::WindowMinimized);
    settle();
    view->setWindowState(Qt::WindowNoState);
    settle();
    EXPECT_EQ(view->wing(), 0);
}

// The card's centre against the agent's frame as the viewport sees it: 90 right of the agent, its
// bottom 14 above the agent's top, as long as it fits there.
void expectCardBesideAgent(const FloorView& view, const QSizeF& card)
{
    const std::optional<QRectF> anchor = view.scene()->conversationAnchor();
    ASSERT_TRUE(anchor);
    const QRectF agent = anchor->translated(view.scene()->mapTo(view.stage()->viewport(), QPoint(0, 0)));
    const QRectF shown = view.cardRect();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), card);
    EXPECT_NEAR(shown.center().x(), agent.center().x() + 90, 1.0);
    EXPECT_NEAR(shown.bottom(), agent.top() - 14, 1.0);
}

TEST_F(FloorViewTest, TheCardStaysBesideItsAgentAtEveryZoomAndWhileScrolling)
{
    FloorViewInputs inputs = inputsFor(5);
    auto* content = new Content(QSize(240, 120));
    inputs.conversation = content;
    inputs.conversationAgentID = inputs.agents.last().id;
    make(inputs, QSize(1000, 900));
    const QSizeF card(240, 120);

    QScrollArea* stage = view->stage();
    for (const char* zoom : {"zoomOut", "zoomIn", "zoomIn", "zoomIn", "zoomIn", "zoomIn"}) {
        button(QString::fromLatin1(zoom))->click();
        settle();
        if (view->zoom() != 0.75 && view->zoom() != 2.0)
            continue;
        SCOPED_TRACE(view->zoom());
        // Brings the agent to the middle of the viewport, where the card fits beside it.
        const QRectF anchor = *view->scene()->conversationAnchor();
        const QPoint agent = view->scene()->mapTo(stage->widget(), anchor.center().toPoint());
        stage->ensureVisible(agent.x(), agent.y(), stage->viewport()->width() / 2, stage->viewport()->height() / 2);
        settle();
        expectCardBesideAgent(*view, card);

        if (stage->horizontalScrollBar()->maximum() > 0) {
            const QRectF before = view->cardRect();
            QScrollBar* bar = stage->horizontalScrollBar();
            const int step = bar->value() >= 30 ? -30 : 30;
            bar->setValue(bar->value() + step);
            settle();
            EXPECT_EQ(view->cardRect().translated(step, 0), before) << "the card follows the scrolled floor";
            expectCardBesideAgent(*view, card);
        }
    }
    EXPECT_EQ(view->zoom(), 2.0);
    EXPECT_GT(stage->horizontalScrollBar()->maximum(), 0) << "at 200 % the floor scrolls";
}

TEST_F(FloorViewTest, ACardTallerThanTheViewportIsCappedAndTheConversationItNeedsToShow)
{
    FloorViewInputs inputs = inputsFor(3);
    auto* content = new Content(QSize(300, 2000));
    inputs.conversation = content;
    make(inputs, QSize(900, 700));
    EXPECT_EQ(view->cardFrame(), nullptr) << "no conversation agent, no card";

    inputs.conversationAgentID = inputs.agents.first().id;
    view->setInputs(inputs);
    settle();
    ASSERT_NE(view->cardFrame(), nullptr);
    const QSizeF viewport(view->stage()->viewport()->size());
    EXPECT_EQ(view->cardRect().height(), viewport.height() - 20);
    const QRectF inside = QRectF(QPointF(), viewport).adjusted(10, 10, -10, -10);
    EXPECT_TRUE(inside.contains(view->cardRect()));
    auto* frame = qobject_cast<QScrollArea*>(view->cardFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(frame->verticalScrollBar()->maximum(), 0) << "the content scrolls in the card";

    inputs.conversation = nullptr;
    view->setInputs(inputs);
    settle();
    EXPECT_EQ(view->cardFrame(), nullptr) << "no conversation, no card";
    delete content; // handed back: the page owns it again
}

// A card that moves while the owner reaches for it is missed. Over the card, pressed on it, on its
// shadow or on the floor close to it, the pointer holds the card where it stands while its agent
// walks on; a pointer further off lets it follow, and a held card catches up once the pointer goes.
TEST_F(FloorViewTest, APointerOnOrNearTheCardHoldsItWhileItsAgentWalks)
{
    test::ManualClock clock;
    FloorViewInputs inputs = inputsFor(4);
    inputs.status = [](const Desk&) { return u"Idle"_s; };
    inputs.animated = true;
    const QMargins shadow(20, 10, 20, 30);
    inputs.conversation = new Content(QSize(240, 120).grownBy(shadow));
    inputs.conversationMargins = shadow;
    inputs.conversationAgentID = inputs.agents.first().id;
    // The pointer starts off the window, not where an earlier test left it: a card that appears
    // under the pointer is held from the start.
    QCursor::setPos(-100, -100);
    make(inputs, QSize(1400, 1000));
    QWidget* viewport = view->stage()->viewport();
    const auto goAway = [&] { QTest::mouseMove(view.get(), QPoint(view->width() / 2, view->height() - 3)); };

    enum class Press { no, yes };
    const struct {
        const char* name;
        qreal beside; // how far to the side of the card's body, 0 on it
        Press press;
        bool held;
    } cases[] = {
        {"over the card", 0, Press::no, true},
        {"pressed on the card", 0, Press::yes, true},
        {"on its shadow", 12, Press::no, true},
        {"on the floor close to it", 40, Press::no, true},
        {"on the floor further off", 120, Press::no, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        goAway();
        ASSERT_TRUE(test::untilWalking(clock, *view));
        const QRectF card = view->cardRect();
        EXPECT_NEAR(card.center().x(), test::besideAgent(*view).x(), 1.0);
        EXPECT_NEAR(card.center().y(), test::besideAgent(*view).y(), 1.0);
        // Beside the card on the side with room.
        const bool right = card.right() + c.beside + 10 < viewport->width();
        const QPoint spot = c.beside == 0 ? card.center().toPoint()
                                          : QPointF(right ? card.right() + c.beside : card.left() - c.beside,
                                                    card.center().y())
                                                .toPoint();
        ASSERT_TRUE(viewport->rect().contains(spot));
        QTest::mouseMove(viewport, spot);
        if (c.press == Press::yes)
            QTest::mousePress(viewport, Qt::LeftButton, {}, spot);

        const std::optional<QRectF> from = test::agentFrame(*view);
        test::walkOn(clock, *view, 1.0);
        ASSERT_NE(test::agentFrame(*view), from) << "the agent walked on";
        if (c.held) {
            EXPECT_EQ(view->cardRect(), card);
        } else {
            EXPECT_NE(view->cardRect(), card);
            EXPECT_NEAR(view->cardRect().center().x(), test::besideAgent(*view).x(), 1.0);
            EXPECT_NEAR(view->cardRect().center().y(), test::besideAgent(*view).y(), 1.0);
        }

        if (c.press == Press::yes)
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, spot);
        goAway();
        EXPECT_NEAR(view->cardRect().center().x(), test::besideAgent(*view).x(), 1.0) << "it rejoins its agent";
        EXPECT_NEAR(view->cardRect().center().y(), test::besideAgent(*view).y(), 1.0) << "it rejoins its agent";
    }
}

// Counts the paint events one widget gets.
struct PaintCount : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

// The page hands its inputs over again after every streamed piece of text on any task. A still
// floor (no animation, so no frame timer) is painted again exactly when something it draws
// changed: the same inputs paint nothing, and a new activity line, status or mark does.
TEST_F(FloorViewTest, NewInputsRepaintAStillFloorOnlyWhenSomethingDrawnChanged)
{
    struct Case {
        const char* name;
        void (*change)(FloorViewInputs&) = nullptr;
        bool repaints;
    };
    const Case cases[] = {
        {"the same inputs again", [](FloorViewInputs&) {}, false},
        {"the same answers from new functions",
         [](FloorViewInputs& inputs) {
             inputs.status = [](const Desk&) { return u"Working"_s; };
             inputs.activity = [](const Desk&) { return QString(); };
         },
         false},
        {"an agent's new activity line",
         [](FloorViewInputs& inputs) {
             inputs.activity = [](const Desk& desk) {
                 return desk.id == numberedID(2) ? u"Agent 2 is responding."_s : QString();
             };
         },
         true},
        {"an agent's new status",
         [](FloorViewInputs& inputs) {
             inputs.status = [](const Desk& desk) { return desk.id == numberedID(3) ? u"Idle"_s : u"Working"_s; };
         },
         true},
        {"a new selection", [](FloorViewInputs& inputs) { inputs.selected = numberedID(1); }, true},
        {"every working agent's activity shown", [](FloorViewInputs& inputs) { inputs.showWorkActivity = true; }, true},
        {"another room", [](FloorViewInputs& inputs) { inputs.furnishing = defaults(OfficeRoomTemplate::studio); }, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        FloorViewInputs inputs = inputsFor(4);
        make(inputs);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_FALSE(view->scene()->isAnimating());
        PaintCount count;
        view->scene()->installEventFilter(&count);
        settle();
        count.paints = 0;

        each.change(inputs);
        view->setInputs(inputs);
        settle();
        EXPECT_EQ(count.paints > 0, each.repaints);
        view->scene()->removeEventFilter(&count);
    }
}

} // namespace
} // namespace lnh
