#pragma once

// Follows the mouse pointer over a floor view and reports where it is, in the view's own
// top-left-origin coordinates, or that it is not over the floor. It watches the view's mouse
// moves, enters and leaves, and while the view is shown it also samples the cursor every 100 ms,
// so that a pointer resting still while the floor moves under it, or a window that comes and goes
// around it, is noticed too. Nothing is reported twice in a row: the callback runs only when the
// position changes or the pointer comes or goes.
//
// The pointer counts as absent while the view is hidden, its window is not the active window or is
// minimised, the application is not active, or a modal window other than the view's own is open.
// The tracker never takes a click: it does not cover the view, it only listens to it.

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace lnh {

class OfficeScenePointerTracker : public QObject {
public:
    using Callback = std::function<void(std::optional<QPointF>)>;
    // Where the cursor is on the screen, in global coordinates.
    using CursorSource = std::function<QPoint()>;

    // Watches `view` (which it turns mouse tracking on for) and reports to `onPointerChange`.
    // `cursor` defaults to QCursor::pos. The tracker is a child of the view. Qt still sends the
    // view events while its QWidget part is destroyed, after a subclass's members are gone, so a
    // view whose callback reaches into its own members destroys the tracker (or clears the
    // callback) in its own destructor.
    OfficeScenePointerTracker(QWidget* view, Callback onPointerChange, CursorSource cursor = {});
    ~OfficeScenePointerTracker() override;

    void setOnPointerChange(Callback onPointerChange);

    // Asks for one sample on the next turn of the event loop; many requests in one turn give one
    // sample.
    void requestSample();
    // Stops the periodic sampling and asks for a sample, which then reports an absent pointer
    // unless that was the last thing reported.
    void stopTracking();
    // Samples now and reports a change.
    void samplePointer();

    // The sampling timer, running while the view is shown; tests fire it by emitting its timeout.
    QTimer* samplingTimer() { return &timer_; }
    // The last value reported; none before the first report.
    std::optional<std::optional<QPointF>> deliveredPoint() const { return delivered_; }

    static constexpr int samplingInterval = 100; // milliseconds

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QPointF> currentPoint() const;
    void startTracking();

    QPointer<QWidget> view_;
    Callback onPointerChange_;
    CursorSource cursor_;
    QTimer timer_;
    bool sampleQueued_ = false;
    std::optional<std::optional<QPointF>> delivered_;
};

} // namespace lnh
