#pragma once

// The compact list of the office events recorded for one task (hires, assignments, results,
// attention notices, management changes): its most recent steps, or all of them on request. It
// shows what it is given and changes nothing; while open it follows new events, which appear at
// the bottom.

#include "model/OfficeState.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeQuietButton;

namespace workroom {

// How many of a task's most recent events the collapsed timeline lists.
constexpr qsizetype recentStepLimit = 8;

// The events the timeline lists: all of them when expanded or when there are at most
// recentStepLimit, else the most recent ones; oldest first either way.
QList<OfficeActivity> visibleEvents(const QList<OfficeActivity>& events, bool expanded);

} // namespace workroom

class JobRunTimeline : public QWidget {
    Q_OBJECT

public:
    explicit JobRunTimeline(QWidget* parent = nullptr);

    // The task's events, oldest first. Lines of events still listed stay as they are.
    void setEvents(const QList<OfficeActivity>& events);
    const QList<OfficeActivity>& events() const { return events_; }

    // Whether all events are listed; starts off and changes only by the owner's click.
    bool expanded() const { return expanded_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Line;

    void refresh();
    void toggle();

    QList<OfficeActivity> events_;
    bool expanded_ = false;

    QVBoxLayout* column_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* lines_ = nullptr;
    QVBoxLayout* linesLayout_ = nullptr;
    QHash<QUuid, Line*> shown_;
    QList<QUuid> order_;
    OfficeQuietButton* toggle_ = nullptr;
};

} // namespace lnh
