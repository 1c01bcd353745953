#pragma once
// One floor of an office as the floor shows it, without people and without motion: the room shell
// with the office's name on its sign, and every prop of the floor, each desk idle and unselected.
// The room designer's preview and the style preview show it; it depends only on its three values.
#include "viewblocks/floor-art/OfficeFloorPlan.h"

#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

namespace lnh {

class OfficeIsometricRoomArt : public QWidget {
public:
    OfficeIsometricRoomArt(OfficeFloorPlan plan, int floor, QString officeName, QWidget* parent = nullptr);

    const OfficeFloorPlan& plan() const { return plan_; }
    int floor() const { return floor_; }
    const QString& officeName() const { return officeName_; }

    // The size of the floor scene for the plan: its width and depth plus the margins, and the
    // walls' height above the diamond.
    static QSize pictureSize(const OfficeFloorPlan& plan);
    // Paints the picture with its top left corner at the painter's origin.
    static void paint(QPainter& painter, const OfficeFloorPlan& plan, int floor, const QString& officeName);

    QSize sizeHint() const override { return pictureSize(plan_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OfficeFloorPlan plan_;
    int floor_;
    QString officeName_;
};

} // namespace lnh
