#include "screens/FloorPictureSheet.h"
#include "screens/Screens.h"
#include "support/ManualClock.h"
#include "viewblocks/floor/FloorDesks.h"
#include "viewblocks/floor/OfficeFloorScene.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Desk lead()
{
    Desk desk = agent(1, Department::operations);
    desk.kind = DeskKind::coordinator;
    return desk;
}

// The lead and two agents at work (one with a task), two idling, one ready and one asleep.
QList<Desk> team()
{
    return {lead(),
            agent(2, Department::engineering),
            agent(3, Department::design),
            agent(4, Department::research),
            agent(5, Department::quality),
            agent(6, Department::engineering),
            agent(7, Department::design)};
}

QString statusOf(const Desk& desk)
{
    static const QStringList statuses{u"Working"_s, u"Working"_s, u"Working"_s, u"Idle"_s,
                                      u"Sleeping"_s, u"Idle"_s,   u"Ready"_s};
    return statuses.value(desk.isCoordinator() ? 0 : desk.name.section(u' ', 1).toInt() - 1, u"Idle"_s);
}

OfficeFloorScene::Inputs floor(OfficeStyle style, const std::optional<OfficeFurnishing>& furnishing = std::nullopt)
{
    OfficeFloorScene::Inputs inputs;
    inputs.name = u"Harbour & Quill"_s;
    inputs.agents = team();
    inputs.plan = OfficeFloorPlan(style, inputs.agents, furnishing);
    inputs.status = statusOf;
    inputs.activity = [](const Desk& desk) {
        return desk.name == u"Agent 2"_s ? u"Reviewing the release checklist"_s : QString();
    };
    inputs.selected = agent(3, Department::design).id;
    inputs.showWorkActivity = true;
    inputs.tracksPointer = false;
    return inputs;
}

// The scene's picture at `seconds` after it appeared: its shell, then the frame of that moment.
screens::FloorPicture frameAt(std::shared_ptr<OfficeFloorScene> scene, Date appeared, double seconds, QString caption)
{
    const OfficeFloorPlan plan = scene->inputs().plan;
    return {plan, std::move(caption), [scene, appeared, seconds](QPainter& painter, const OfficeFloorPlan&) {
                scene->paintShell(painter);
                scene->paintFrame(painter, appeared.addingSeconds(seconds));
            }};
}

// Each style's floor a while after it appeared: the idle agents are out at the coffee bar, a
// bookcase or a window, the others at their desks typing, sitting or asleep; the design agent is
// selected.
TEST(OfficeFloorSceneScreens, EachStyleWithAgentsWorkingIdleAndAsleep)
{
    test::ManualClock clock(Date{800'000'000});
    QList<screens::FloorPicture> pictures;
    for (const auto& [style, name] : {std::pair{OfficeStyle::executive, u"executive"_s},
                                      std::pair{OfficeStyle::atelier, u"atelier"_s},
                                      std::pair{OfficeStyle::garden, u"garden"_s}}) {
        auto scene = std::make_shared<OfficeFloorScene>(floor(style));
        pictures.append(frameAt(scene, clock.date(), 16, name + u", 16 s after appearing"_s));
    }
    auto still = floor(OfficeStyle::executive);
    still.animated = false;
    pictures.append(frameAt(std::make_shared<OfficeFloorScene>(still), clock.date(), 16, u"executive, still"_s));
    screens::FloorPictureSheet sheet(pictures, 2);
    sheet.show();
    screens::save(sheet, u"office-floor-scene-styles"_s);
}

// One floor at fixed steps of two seconds: the idle agents wait at their desks, then leave them,
// walk and pause at their stops.
TEST(OfficeFloorSceneScreens, AWalkAtFixedClockSteps)
{
    test::ManualClock clock(Date{800'000'000});
    auto scene = std::make_shared<OfficeFloorScene>(floor(OfficeStyle::executive));
    QList<screens::FloorPicture> pictures;
    for (int step = 0; step < 12; ++step)
        pictures.append(frameAt(scene, clock.date(), step * 2.0, u"%1 s"_s.arg(step * 2)));
    screens::FloorPictureSheet sheet(pictures, 3, 0.75);
    sheet.show();
    screens::save(sheet, u"office-floor-scene-walk"_s);
}

} // namespace
} // namespace lnh
