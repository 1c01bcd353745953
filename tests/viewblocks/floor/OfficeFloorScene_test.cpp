#include "viewblocks/floor/OfficeFloorScene.h"

#include "platform/MotionPreference.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "viewblocks/floor-art/FloorMath.h"
#include "viewblocks/floor/FloorDesks.h"
#include "viewblocks/floor/OfficeSceneHitTesting.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <tuple>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::settle;

// Six workstations a floor, so that eight agents take two floors.
OfficeFurnishing spacious()
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::studio);
    furnishing.density = OfficeSpaceDensity::spacious;
    return furnishing.normalized();
}

// The statuses and clicks of one floor, shared with the scene's inputs so that a test changes a
// status and hands the inputs over again, as the host does.
struct Floor {
    explicit Floor(int count, std::optional<OfficeFurnishing> furnishing = spacious())
    {
        inputs.agents = agents(count);
        inputs.plan = OfficeFloorPlan(OfficeStyle::executive, inputs.agents, furnishing);
        inputs.status = [statuses = statuses](const Desk& desk) { return statuses->value(desk.id, u"Working"_s); };
        inputs.activity = [](const Desk&) { return QString(); };
        inputs.open = [opened = opened](const Desk& desk) { opened->append(desk.id); };
        inputs.tracksPointer = false;
    }

    void setStatus(int n, const QString& status) { statuses->insert(agent(n).id, status); }

    OfficeFloorScene::Inputs inputs;
    std::shared_ptr<QHash<QUuid, QString>> statuses = std::make_shared<QHash<QUuid, QString>>();
    std::shared_ptr<QList<QUuid>> opened = std::make_shared<QList<QUuid>>();
};

// Paints one frame at the present moment, as the widget does when it repaints.
void paintNow(OfficeFloorScene& scene)
{
    QImage image(scene.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.paintFrame(painter, Date::now());
}

std::optional<QRectF> anchorNow(OfficeFloorScene& scene)
{
    paintNow(scene);
    return scene.conversationAnchor();
}

void click(QWidget& widget, QPoint point)
{
    const QPointF global = widget.mapToGlobal(QPointF(point));
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(&widget, &release);
}

class OfficeFloorSceneTest : public ::testing::Test {
protected:
    OfficeFloorSceneTest() { MotionPreference::shared().setReduceMotion(false); }
    ~OfficeFloorSceneTest() override { MotionPreference::shared().setReduceMotion(false); }

    test::ManualClock clock{Date{800'000'000}};
};

// ---- Rest ------------------------------------------------------------------------------------------

// The scene on the first page of a stack in a window of its own, with its paint events counted.
struct Host : QObject {
    explicit Host(OfficeFloorScene::Inputs inputs)
    {
        auto* layout = new QVBoxLayout(&window);
        stack = new QStackedWidget(&window);
        layout->addWidget(stack);
        scene = new OfficeFloorScene(std::move(inputs));
        stack->addWidget(scene);
        otherPage = new QWidget;
        stack->addWidget(otherPage);
        scene->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }

    void showExposed()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    QWidget window;
    QStackedWidget* stack = nullptr;
    OfficeFloorScene* scene = nullptr;
    QWidget* otherPage = nullptr;
    int paints = 0;
};

struct RestCase {
    const char* name;
    bool startsShown; // shown and animating before the rest begins
    void (*enter)(Host&, Floor&) = nullptr;
    void (*leave)(Host&, Floor&) = nullptr;
    bool waits = true; // the rest state lasts while events are delivered
};

TEST_F(OfficeFloorSceneTest, AtRestTheFloorRunsNoTimerAndPaintsNothingUntilMotionMayResume)
{
    const RestCase cases[] = {
        {"animation off", true,
         [](Host& host, Floor& office) {
             office.inputs.animated = false;
             host.scene->setInputs(office.inputs);
         },
         [](Host& host, Floor& office) {
             office.inputs.animated = true;
             host.scene->setInputs(office.inputs);
         }},
        {"motion reduced", true, [](Host&, Floor&) { MotionPreference::shared().setReduceMotion(true); },
         [](Host&, Floor&) { MotionPreference::shared().setReduceMotion(false); }},
        {"floor page not shown", true, [](Host& host, Floor&) { host.stack->setCurrentWidget(host.otherPage); },
         [](Host& host, Floor&) { host.stack->setCurrentWidget(host.scene); }},
        {"window hidden", true, [](Host& host, Floor&) { host.window.hide(); },
         [](Host& host, Floor&) { host.showExposed(); }},
        {"window minimised", true, [](Host& host, Floor&) { host.window.setWindowState(Qt::WindowMinimized); },
         [](Host& host, Floor&) { host.window.setWindowState(Qt::WindowNoState); }},
        // Shown, but the window system has not exposed the window yet.
        {"window not exposed", false, [](Host& host, Floor&) { host.window.show(); },
         [](Host& host, Floor&) { ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window)); }, false},
    };
    for (const RestCase& restCase : cases) {
        SCOPED_TRACE(restCase.name);
        Floor office(4);
        office.setStatus(2, u"Idle"_s);
        Host host(office.inputs);
        if (restCase.startsShown) {
            host.showExposed();
            ASSERT_TRUE(host.scene->isAnimating());
        }

        restCase.enter(host, office);
        EXPECT_FALSE(host.scene->isAnimating());
        if (restCase.waits) {
            settle();
            host.paints = 0;
            clock.advance(30);
            // Several frame intervals: a timer left running would paint in them.
            QTest::qWait(300);
            EXPECT_FALSE(host.scene->isAnimating());
            EXPECT_EQ(host.paints, 0);
        }

        restCase.leave(host, office);
        EXPECT_TRUE(host.scene->isAnimating());
        MotionPreference::shared().setReduceMotion(false);
    }
}

// ---- Motion -----------------------------------------------------------------------------------------

// Agent 1 idles and wanders; every other agent works. Eight agents: six on floor 0, two on floor 1.
class WanderingAgentTest : public OfficeFloorSceneTest {
protected:
    WanderingAgentTest()
    {
        office.setStatus(1, u"Idle"_s);
        office.inputs.conversationAgentID = agent(1).id;
        scene = std::make_unique<OfficeFloorScene>(office.inputs);
        atSeat = anchorNow(*scene);
    }

    // Past the longest wait at the desk: an idle agent is out walking.
    static constexpr double outWalking = 12;

    Floor office{8};
    std::unique_ptr<OfficeFloorScene> scene;
    std::optional<QRectF> atSeat;
};

TEST_F(WanderingAgentTest, StatusChangesRetimeOnlyTheirAgentAndAWorkingAgentWalksBackToItsSeat)
{
    ASSERT_TRUE(atSeat);
    clock.advance(outWalking);
    const std::optional<QRectF> out = anchorNow(*scene);
    ASSERT_TRUE(out);
    ASSERT_NE(*out, *atSeat);

    // Another agent's status leaves the wanderer where it is.
    office.setStatus(2, u"Sleeping"_s);
    scene->setInputs(office.inputs);
    EXPECT_EQ(anchorNow(*scene), out);
    // Handing over unchanged inputs does too.
    scene->setInputs(office.inputs);
    EXPECT_EQ(anchorNow(*scene), out);

    // Put to work, it turns back from where it is and sits down once back.
    office.setStatus(1, u"Working"_s);
    scene->setInputs(office.inputs);
    EXPECT_EQ(anchorNow(*scene), out);
    clock.advance(0.2);
    EXPECT_NE(anchorNow(*scene), out);
    EXPECT_NE(anchorNow(*scene), atSeat);
    clock.advance(60);
    EXPECT_EQ(anchorNow(*scene), atSeat);
}

TEST_F(WanderingAgentTest, SwitchingTheFloorRestartsEveryAgentsIdleTimeFromThatMoment)
{
    clock.advance(outWalking);
    ASSERT_NE(anchorNow(*scene), atSeat);

    office.inputs.floor = 1;
    scene->setInputs(office.inputs);
    // The conversation's agent is not on this floor.
    EXPECT_EQ(anchorNow(*scene), std::nullopt);

    office.inputs.floor = 0;
    scene->setInputs(office.inputs);
    EXPECT_EQ(anchorNow(*scene), atSeat);
    clock.advance(outWalking);
    EXPECT_NE(anchorNow(*scene), atSeat);
}

TEST_F(WanderingAgentTest, WithoutMotionEveryAgentStaysAtItsSeat)
{
    const std::function<void(Floor&)> stills[] = {
        [](Floor& office) { office.inputs.animated = false; },
        [](Floor&) { MotionPreference::shared().setReduceMotion(true); },
    };
    for (const auto& still : stills) {
        Floor quiet = office;
        still(quiet);
        OfficeFloorScene stillScene(quiet.inputs);
        clock.advance(outWalking);
        EXPECT_EQ(anchorNow(stillScene), atSeat);
        MotionPreference::shared().setReduceMotion(false);
    }
}

TEST_F(WanderingAgentTest, TheAnchorIsInTheWidgetsCoordinatesAndFollowsTheWalk)
{
    int changes = 0;
    QObject::connect(scene.get(), &OfficeFloorScene::conversationAnchorChanged, [&changes] { ++changes; });
    scene->setScale(2);
    ASSERT_TRUE(atSeat);
    EXPECT_EQ(scene->conversationAnchor(),
              QRectF(atSeat->x() * 2, atSeat->y() * 2, atSeat->width() * 2, atSeat->height() * 2));

    changes = 0;
    paintNow(*scene);
    EXPECT_EQ(changes, 0);
    clock.advance(outWalking);
    paintNow(*scene);
    EXPECT_EQ(changes, 1);

    office.inputs.conversationAgentID.reset();
    scene->setInputs(office.inputs);
    EXPECT_EQ(scene->conversationAnchor(), std::nullopt);
}

// ---- Drawing order -----------------------------------------------------------------------------------

// A paint device that keeps the order of what is drawn on it: each shape with the brush it was
// filled with, each piece of text with its words.
class DrawingRecord : public QPaintDevice {
public:
    struct Step {
        bool text = false;
        QString words;
        QColor brush;
    };

    explicit DrawingRecord(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const QList<Step>& steps() const { return engine_.steps; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyBrush)
                brush = state.brush().color();
        }
        void shape() { steps.append({false, QString(), brush}); }
        void drawPath(const QPainterPath&) override { shape(); }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { shape(); }
        void drawRects(const QRectF*, int) override { shape(); }
        void drawEllipse(const QRectF&) override { shape(); }
        void drawLines(const QLineF*, int) override { shape(); }
        void drawPoints(const QPointF*, int) override { shape(); }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { shape(); }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { shape(); }
        void drawTextItem(const QPointF&, const QTextItem& item) override { steps.append({true, item.text(), brush}); }

        QList<Step> steps;
        QColor brush;
    };

    QSize size_;
    mutable Engine engine_;
};

// The name plates come after the furniture and the people, so that a desk or a colleague in front
// never covers whose place it is: from the first plate to the last, nothing but plates is drawn.
TEST_F(OfficeFloorSceneTest, TheNamePlatesAreDrawnOverTheFurnitureAndThePeople)
{
    Floor office(4, std::nullopt);
    OfficeFloorScene scene(office.inputs);
    scene.resize(1280, 760);
    QStringList names;
    for (const Desk& desk : office.inputs.agents)
        names << OfficeSceneHitArea::nameplateText(desk.name);

    DrawingRecord record(scene.size());
    {
        QPainter painter(&record);
        scene.paintFrame(painter, Date::now());
    }
    const QList<DrawingRecord::Step>& steps = record.steps();
    const auto isName = [&](const DrawingRecord::Step& step) { return step.text && names.contains(step.words); };
    const auto first = std::find_if(steps.cbegin(), steps.cend(), isName);
    const auto last = std::find_if(steps.crbegin(), steps.crend(), isName);
    ASSERT_NE(first, steps.cend()) << "no name plate drawn";
    QStringList drawn;
    for (auto step = first; step != last.base(); ++step) {
        if (isName(*step)) {
            drawn << step->words;
            continue;
        }
        // A plate's own body, in its dark fill.
        EXPECT_FALSE(step->text) << step->words.toStdString();
        EXPECT_EQ(QColor(step->brush.rgb()), QColor(36, 38, 43)) << "something else was drawn between the plates";
    }
    std::sort(drawn.begin(), drawn.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(drawn, names);
}

// ---- Clicks ------------------------------------------------------------------------------------------

// Where the workstation of one agent and the figure of another overlap, the one nearer the viewer
// takes the click: a figure in front of a desk, a desk in front of a figure walking behind it.
TEST_F(OfficeFloorSceneTest, AClickGoesToWhicheverOfAWorkstationAndAPersonIsInFront)
{
    // The default floor of thirteen, its desks in close rows; every other agent wanders.
    Floor office(13, std::nullopt);
    for (int n = 1; n <= 13; n += 2)
        office.setStatus(n, u"Idle"_s);
    OfficeFloorScene scene(office.inputs);
    struct Area {
        QUuid agent;
        bool person = false;
        QRectF rect;
        qreal depth = 0; // x + y of where it stands
    };
    bool personInFront = false;
    bool deskInFront = false;
    for (int moment = 0; moment < 20; ++moment) {
        clock.advance(1.5);
        QList<Area> areas;
        for (const OfficeFloorScene::Workstation& workstation : scene.workstations()) {
            const QPointF station = office.inputs.plan.station(workstation.desk.id)->point;
            areas.append({workstation.desk.id, false, workstation.rect, station.x() + station.y()});
            // The figure is the top of its button, 54 wide and 88 high, its feet 79 below its
            // top; the feet at screen height h stand where x + y = 2 (h - 160).
            office.inputs.conversationAgentID = workstation.desk.id;
            scene.setInputs(office.inputs);
            const QRectF button = *scene.conversationAnchor();
            areas.append({workstation.desk.id, true, QRectF(button.center().x() - 27, button.top(), 54, 88),
                          2 * (button.top() + 79 - 160)});
        }
        std::set<std::tuple<QUuid, QUuid, bool>> tried;
        for (int y = 0; y < scene.height(); y += 3) {
            for (int x = 0; x < scene.width(); x += 3) {
                QList<const Area*> covering;
                for (const Area& area : std::as_const(areas))
                    if (containsHalfOpen(area.rect, QPointF(x, y)))
                        covering.append(&area);
                if (covering.size() < 2)
                    continue;
                std::sort(covering.begin(), covering.end(), [](const Area* a, const Area* b) { return a->depth > b->depth; });
                const Area* front = covering[0];
                // Equal depths are the hash's to order; wanted are a figure and a desk of
                // different agents, one clearly in front of the other.
                if (covering[1]->depth > front->depth - 1)
                    continue;
                const auto behind = std::find_if(covering.begin() + 1, covering.end(), [front](const Area* area) {
                    return area->person != front->person && area->agent != front->agent;
                });
                if (behind == covering.end() || tried.contains(std::tuple{front->agent, (*behind)->agent, front->person}))
                    continue;
                tried.insert({front->agent, (*behind)->agent, front->person});
                office.opened->clear();
                click(scene, QPoint(x, y));
                ASSERT_EQ(*office.opened, QList<QUuid>{front->agent}) << moment << ": " << x << "," << y;
                (front->person ? personInFront : deskInFront) = true;
            }
        }
    }
    EXPECT_TRUE(personInFront);
    EXPECT_TRUE(deskInFront);
}

TEST_F(OfficeFloorSceneTest, AClickNeedsPressAndReleaseOnTheSameAgent)
{
    Floor office(2);
    OfficeFloorScene scene(office.inputs);
    const QList<OfficeFloorScene::Workstation> workstations = scene.workstations();
    ASSERT_EQ(workstations.size(), 2);
    const QPoint first = workstations[0].rect.center().toPoint();
    const QPoint second = workstations[1].rect.center().toPoint();

    QMouseEvent press(QEvent::MouseButtonPress, first, scene.mapToGlobal(first), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&scene, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, second, scene.mapToGlobal(second), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(&scene, &release);
    EXPECT_TRUE(office.opened->isEmpty());

    click(scene, QPoint(0, 0));
    EXPECT_TRUE(office.opened->isEmpty());
}

// ---- The pointer ------------------------------------------------------------------------------------

TEST_F(OfficeFloorSceneTest, ThePointerEmphasisesTheAgentUnderItOnlyWhileTracked)
{
    for (const bool tracks : {true, false}) {
        SCOPED_TRACE(tracks ? "tracking" : "not tracking");
        Floor office(2);
        office.inputs.tracksPointer = tracks;
        office.inputs.conversationAgentID = agent(1).id;
        Host host(office.inputs);
        host.scene->setScale(2);
        host.showExposed();
        host.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
        const QRectF figure = *host.scene->conversationAnchor();
        const auto moveTo = [&host](QPoint point) {
            QCursor::setPos(host.scene->mapToGlobal(point));
            QMouseEvent move(QEvent::MouseMove, point, host.scene->mapToGlobal(QPointF(point)), Qt::NoButton, {}, {});
            QCoreApplication::sendEvent(host.scene, &move);
        };

        moveTo(QPoint(int(figure.center().x()), int(figure.top() + 20)));
        EXPECT_EQ(host.scene->hoveredAgent(), tracks ? std::optional(agent(1).id) : std::nullopt);
        moveTo(QPoint(2, 2));
        EXPECT_EQ(host.scene->hoveredAgent(), std::nullopt);
    }
}

// ---- Accessibility ------------------------------------------------------------------------------------

TEST_F(OfficeFloorSceneTest, AssistiveTechnologySeesOneButtonPerWorkstation)
{
    Floor office(3);
    office.setStatus(2, u"Sleeping"_s);
    Desk lead = agent(3);
    lead.kind = DeskKind::coordinator;
    office.inputs.agents[2] = lead;
    office.inputs.plan = OfficeFloorPlan(OfficeStyle::executive, office.inputs.agents, spacious());
    office.inputs.selected = agent(2).id;
    OfficeFloorScene scene(office.inputs);

    QAccessibleInterface* floor = QAccessible::queryAccessibleInterface(&scene);
    ASSERT_NE(floor, nullptr);
    ASSERT_EQ(floor->childCount(), 3);
    QHash<QString, QAccessibleInterface*> byName;
    for (int index = 0; index < floor->childCount(); ++index) {
        QAccessibleInterface* button = floor->child(index);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(floor->indexOfChild(button), index);
        EXPECT_EQ(button->parent(), floor);
        byName.insert(button->text(QAccessible::Name), button);
    }
    ASSERT_EQ(QSet<QString>(byName.keyBegin(), byName.keyEnd()),
              (QSet<QString>{u"Agent 1, Working, workstation"_s, u"Agent 2, Sleeping, workstation"_s,
                             u"Agent 3, Working, workstation"_s}));
    EXPECT_FALSE(byName[u"Agent 1, Working, workstation"_s]->state().selected);
    EXPECT_TRUE(byName[u"Agent 2, Sleeping, workstation"_s]->state().selected);
    EXPECT_EQ(byName[u"Agent 2, Sleeping, workstation"_s]->text(QAccessible::Help),
              u"Agent 2 · Engineering · Sleeping"_s);
    EXPECT_EQ(byName[u"Agent 3, Working, workstation"_s]->text(QAccessible::Help),
              u"Agent 3 · Office lead · Working"_s);

    QAccessibleActionInterface* press = byName[u"Agent 2, Sleeping, workstation"_s]->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(*office.opened, QList<QUuid>{agent(2).id});

    // An office without agents shows its room and nothing to press.
    Floor empty(0);
    OfficeFloorScene emptyScene(empty.inputs);
    EXPECT_TRUE(emptyScene.workstations().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&emptyScene)->childCount(), 0);
}

// ---- The shell ------------------------------------------------------------------------------------

QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The shell alone, painted straight onto a picture of the scene's size.
QImage shellOf(OfficeFloorScene& scene)
{
    QImage image(scene.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scene.scale(), scene.scale());
    scene.paintShell(painter);
    return image;
}

// The shell is painted once and copied on every frame; a new look or size must paint it again.
// The room is empty, so that what the scene shows is its shell alone.
TEST_F(OfficeFloorSceneTest, TheShellIsPaintedAgainWhenTheRoomsLookOrScaleChanges)
{
    OfficeFurnishing teal = spacious();
    for (auto& count : teal.decor)
        count = 0;
    Floor office(0, teal);
    OfficeFloorScene scene(office.inputs);
    const QImage tealShell = shellOf(scene);
    EXPECT_EQ(rendered(scene), tealShell);
    EXPECT_EQ(rendered(scene), tealShell);

    OfficeFurnishing brick = teal;
    brick.walls = OfficeWallFinish::brick;
    office.inputs.plan = OfficeFloorPlan(OfficeStyle::executive, office.inputs.agents, brick);
    scene.setInputs(office.inputs);
    EXPECT_NE(shellOf(scene), tealShell);
    EXPECT_EQ(rendered(scene), shellOf(scene));

    scene.setScale(2);
    EXPECT_EQ(scene.size(), tealShell.size() * 2);
    EXPECT_EQ(rendered(scene), shellOf(scene));
}

} // namespace
} // namespace lnh
