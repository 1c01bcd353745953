#include "viewblocks/kit/BusyIndicators.h"

#include <QPainter>
#include <QProgressBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lnh {

TurningArc::TurningArc(qreal diameter, const QColor& colour, QWidget* parent)
    : QWidget(parent), diameter_(diameter), colour_(colour), turn_(new QVariantAnimation(this))
{
    const int side = int(std::ceil(diameter));
    setFixedSize(side, side);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
}

void TurningArc::showEvent(QShowEvent*)
{
    turn_->start();
}

void TurningArc::hideEvent(QHideEvent*)
{
    turn_->stop();
}

void TurningArc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(1, diameter_ / 7);
    QRectF circle(0, 0, diameter_, diameter_);
    circle.moveCenter(QRectF(rect()).center());
    circle.adjust(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.setPen(QPen(colour_, pen, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(circle, qRound((90 - angle_) * 16), -270 * 16);
}

QProgressBar* smallBusyBar(const QString& name, QWidget* parent)
{
    auto* progress = new QProgressBar(parent);
    progress->setObjectName(name);
    progress->setRange(0, 0); // busy, no amount
    progress->setTextVisible(false);
    progress->setFixedSize(24, 6);
    return progress;
}

} // namespace lnh
