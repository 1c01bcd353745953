// One animation frame of the busiest floor: the shell copied from its pixmap, then every prop and
// person in depth order with their plates and bubbles, for 13 agents of whom half wander and half
// work, and for 6 agents on the same floor. Beside them, in the same run, the same floor's still
// frame (animation off, everyone at the desk) and a plain widget of the same size repainting
// itself, so that the cost reads as ratios. Each run steps through the floor at 15 frames a second
// from the moment every idle agent has left its desk, so that walks, pauses and waves all count; "share_of_frame_budget" is
// the frame's time as a share of 1/15 s.

#include "WidgetBenchmarkMain.h"
#include "model/Date.h"
#include "viewblocks/floor/OfficeFloorScene.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

using namespace lnh;

constexpr double kFrameSeconds = 1.0 / 15;
// Past the longest wait at the desk, when every idle agent is out walking.
constexpr double kWalking = 12;

QList<Desk> agents(int count)
{
    QList<Desk> desks;
    for (int n = 1; n <= count; ++n) {
        Desk desk;
        desk.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 16, QLatin1Char('0')));
        desk.name = QStringLiteral("Agent %1").arg(n);
        if (n == 1)
            desk.kind = DeskKind::coordinator;
        desks.append(desk);
    }
    return desks;
}

// The compact library with every decor item at its most, 13 workstations: the most furniture one
// floor holds. `count` of the 13 agents are shown; the other desks stand empty.
OfficeFloorScene::Inputs busiestFloor(int count, bool animated)
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::library);
    furnishing.density = OfficeSpaceDensity::compact;
    furnishing.decor.clear();
    for (const OfficeDecorItem item : {OfficeDecorItem::plants, OfficeDecorItem::bookcases, OfficeDecorItem::lounge,
                                       OfficeDecorItem::coffeeBar})
        furnishing.decor.insert(item, OfficeFurnishing::maximumDecorCount);
    OfficeFloorScene::Inputs inputs;
    inputs.agents = agents(13);
    inputs.plan = OfficeFloorPlan(OfficeStyle::executive, inputs.agents, furnishing);
    inputs.agents.resize(count);
    inputs.status = [](const Desk& desk) {
        return desk.name.section(QLatin1Char(' '), 1).toInt() % 2 == 0 ? QStringLiteral("Working") : QStringLiteral("Idle");
    };
    inputs.activity = [](const Desk&) { return QStringLiteral("Reviewing the release notes"); };
    inputs.animated = animated;
    inputs.showWorkActivity = true;
    inputs.tracksPointer = false;
    return inputs;
}

void paintFrames(benchmark::State& state, int count, bool animated)
{
    OfficeFloorScene scene(busiestFloor(count, animated));
    const Date start = Date::now();
    QImage image(scene.size(), QImage::Format_ARGB32_Premultiplied);
    QImage shell(scene.size(), QImage::Format_ARGB32_Premultiplied);
    shell.fill(Qt::transparent);
    {
        QPainter painter(&shell);
        scene.paintShell(painter);
    }
    qint64 frame = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.drawImage(0, 0, shell);
        scene.paintFrame(painter, start.addingSeconds(kWalking + double(frame % 900) * kFrameSeconds));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        ++frame;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    state.counters["agents"] = count;
    state.counters["share_of_frame_budget"] = frame ? spent.count() / double(frame) / kFrameSeconds : 0;
}

void AnimatedFrame13Agents(benchmark::State& state)
{
    paintFrames(state, 13, true);
}
BENCHMARK(AnimatedFrame13Agents)->Unit(benchmark::kMillisecond)->MinTime(2);

void AnimatedFrame6Agents(benchmark::State& state)
{
    paintFrames(state, 6, true);
}
BENCHMARK(AnimatedFrame6Agents)->Unit(benchmark::kMillisecond)->MinTime(2);

void StillFrame13Agents(benchmark::State& state)
{
    paintFrames(state, 13, false);
}
BENCHMARK(StillFrame13Agents)->Unit(benchmark::kMillisecond)->MinTime(2);

// What any widget of that size costs to repaint, as the floor's floor.
void PlainWidgetRepaint(benchmark::State& state)
{
    const QSize size = OfficeFloorScene::pictureSize(busiestFloor(13, true).plan).toSize();
    QWidget widget;
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(PlainWidgetRepaint)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    return lnh::bench::runDrawingBenchmarks<QApplication>(argc, argv);
}
