#pragma once

// The main of a benchmark that draws: the offscreen platform and an application object of the
// given kind (QGuiApplication for painting alone, QApplication for widgets) before any benchmark.

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace lnh::bench {

template <class Application>
int runDrawingBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lnh::bench
