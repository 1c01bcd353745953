#pragma once

// The small coloured label that names a task's queue priority in task lists: a symbol and the
// priority's name, muted for the two lower priorities and in the accent for the two higher ones.

#include "model/RunRecords.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace lnh {

namespace workroom {

// "Low", "Normal", "High", "Urgent".
QString priorityTitle(TaskPriority priority);
QString prioritySymbol(TaskPriority priority);
// Read in the current interface theme.
QColor priorityColour(TaskPriority priority);

} // namespace workroom

class TaskPriorityLabel : public QWidget {
    Q_OBJECT

public:
    explicit TaskPriorityLabel(TaskPriority priority, QWidget* parent = nullptr);

    void setPriority(TaskPriority priority);
    TaskPriority priority() const { return priority_; }
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TaskPriority priority_;
};

} // namespace lnh
