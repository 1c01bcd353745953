#include "viewblocks/floor-art/OfficeIsometricRoomArt.h"

#include "viewblocks/floor-art/OfficeIsometricArt.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"
#include "viewblocks/floor-art/OfficeProjection.h"
#include "viewblocks/floor-art/OfficeRoomShell.h"

#include <QPainter>

#include <cmath>

namespace lnh {

namespace {

constexpr qreal kWallHeight = 128;

} // namespace

OfficeIsometricRoomArt::OfficeIsometricRoomArt(OfficeFloorPlan plan, int floor, QString officeName, QWidget* parent)
    : QWidget(parent), plan_(std::move(plan)), floor_(floor), officeName_(std::move(officeName))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize OfficeIsometricRoomArt::pictureSize(const OfficeFloorPlan& plan)
{
    const qreal span = plan.worldSize.width() + plan.worldSize.height();
    return {int(std::ceil(span + 80)), int(std::ceil(kWallHeight + span / 2 + 72))};
}

void OfficeIsometricRoomArt::paint(QPainter& painter, const OfficeFloorPlan& plan, int floor, const QString& officeName)
{
    const OfficeProjection projection{plan.worldSize, kWallHeight};
    OfficeIsometricArt::drawShell(plan, floor, painter, projection, officeName);
    // Already sorted from back to front.
    for (const OfficeIsometricProp& prop : OfficeIsometricArt::props(plan, floor))
        OfficeIsometricArt::draw(prop, painter, projection, plan.style, plan.furnishing, false, false);
}

void OfficeIsometricRoomArt::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Centred in whatever room the view is given.
    const QSize picture = pictureSize(plan_);
    painter.translate((width() - picture.width()) / 2.0, (height() - picture.height()) / 2.0);
    paint(painter, plan_, floor_, officeName_);
}

} // namespace lnh
