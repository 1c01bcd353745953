#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "base/FunctionRef.h"


namespace lnh::test {

// The upper bound of a wait for what must happen eventually. A test that passes never waits it
// out, so it may be long enough for the busiest machine.
inline constexpr int kGenerousWaitMs = 60000;

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held. The
// bound is only there to end a failing test: a wait for what must come keeps the generous one.
inline bool waitUntil(FunctionRef<bool()> done, int timeoutMs = kGenerousWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Delivers everything already waiting on this thread: posted events (queued signals, layout and
// update requests), deferred deletes, due timers, and whatever those post in turn, pass after pass
// until a pass finds nothing left. It is bounded, so a source that always has work (a running
// animation, a timer of no interval) cannot hold a test; and it waits for nothing still to come:
// for a reply from another thread or process, use waitUntil on the awaited state.
inline void settle()
{
    constexpr int maxPasses = 100;
    for (int pass = 0; pass < maxPasses; ++pass) {
        QCoreApplication::sendPostedEvents();
        // Outside a running event loop a deferred delete waits for an explicit request.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

} // namespace lnh::test
