#pragma once

// The one core application of a benchmark program, made on first use, for benchmarks whose code
// needs an event loop or Qt's application services.

#include <QCoreApplication>

namespace lnh::bench {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "lanternhall_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace lnh::bench
