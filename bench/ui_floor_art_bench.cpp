// Drawing the busiest floor: the shell and every prop of a compact floor with every decor item at
// its most, beside the same floor without decor, so that the cost of the decor shows as a ratio.

#include "WidgetBenchmarkMain.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"
#include "viewblocks/floor-art/OfficeIsometricRoomArt.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace lnh;

OfficeFloorPlan busiestFloor(bool decor)
{
    QList<Desk> desks;
    for (int n = 1; n <= 14; ++n) {
        Desk desk;
        desk.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 16, QLatin1Char('0')));
        desk.name = QStringLiteral("Agent %1").arg(n);
        desks.append(desk);
    }
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::library);
    furnishing.density = OfficeSpaceDensity::compact;
    furnishing.decor.clear();
    for (const OfficeDecorItem item : {OfficeDecorItem::plants, OfficeDecorItem::bookcases, OfficeDecorItem::lounge,
                                       OfficeDecorItem::coffeeBar})
        furnishing.decor.insert(item, decor ? 3 : 0);
    return OfficeFloorPlan(OfficeStyle::executive, desks, furnishing);
}

void drawFloor(benchmark::State& state, bool decor)
{
    const OfficeFloorPlan plan = busiestFloor(decor);
    QImage image(OfficeIsometricRoomArt::pictureSize(plan), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        OfficeIsometricRoomArt::paint(painter, plan, 0, QStringLiteral("Harbour & Quill"));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // The cost should follow the number of pieces drawn.
    state.counters["props"] = double(OfficeIsometricArt::props(plan, 0).size());
}

void BusiestFloorWithEveryDecor(benchmark::State& state)
{
    drawFloor(state, true);
}
BENCHMARK(BusiestFloorWithEveryDecor)->Unit(benchmark::kMillisecond);

void BusiestFloorWithoutDecor(benchmark::State& state)
{
    drawFloor(state, false);
}
BENCHMARK(BusiestFloorWithoutDecor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lnh::bench::runDrawingBenchmarks<QGuiApplication>(argc, argv);
}
