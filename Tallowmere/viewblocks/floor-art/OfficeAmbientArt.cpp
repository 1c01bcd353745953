#include "viewblocks/floor-art/OfficeAmbientArt.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace lnh {

namespace {

QColor colour(quint32 rgb, qreal opacity = 1)
{
    QColor result = QColor::fromRgb(QRgb(rgb));
    result.setAlphaF(float(opacity));
    return result;
}

// A cursor stepping across the monitor three places a second, starting over after seven, and a
// status light that pulses beside it.
void working(QPainter& context, const OfficeProjection& projection, QPointF at, double phase)
{
    const int place = int(std::fmod(3 * phase, 7.0));
    context.setPen(QPen(colour(0xD5E8AC), 2, Qt::SolidLine, Qt::FlatCap));
    context.setBrush(Qt::NoBrush);
    context.drawLine(projection.point(at.x() - 10 + 3 * place, at.y() - 9.4, 42),
                     projection.point(at.x() - 8 + 3 * place, at.y() - 9.4, 42));

    context.setPen(Qt::NoPen);
    context.setBrush(colour(0xC7E8A4, 0.45 + 0.35 * std::sin(2.4 * phase)));
    context.drawEllipse(projection.point(at.x() + 13, at.y() - 9.2, 38), 1.5, 1.5);
}

// Three wisps a third of a cycle apart, each rising 19 points and fading out as it goes.
void steam(QPainter& context, const OfficeProjection& projection, QPointF at, OfficeStyle style, double phase)
{
    const QPointF source = style == OfficeStyle::garden ? projection.point(at.x() - 8, at.y() + 9, 48)
                                                        : projection.point(at.x() - 32, at.y() + 9, 54);
    context.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double rise = std::fmod(0.34 * phase + i / 3.0, 1.0);
        const QPointF start(source.x() + 3 * std::sin(1.6 * phase + i), source.y() - 19 * rise);
        QPainterPath wisp(start);
        wisp.quadTo(start + QPointF(-3, -2), start + QPointF(2, -5));
        context.setPen(QPen(colour(0xF1E4C8, 0.4 * (1 - rise)), 1.5, Qt::SolidLine, Qt::RoundCap));
        context.drawPath(wisp);
    }
}

} // namespace

void OfficeAmbientArt::draw(const OfficeIsometricProp& prop, QPainter& context, const OfficeProjection& projection,
                            OfficeStyle style, bool active, double phase)
{
    if (!std::isfinite(phase))
        return;
    const bool workingStation = prop.kind == OfficeIsometricProp::Kind::workstation && active;
    if (!workingStation && prop.kind != OfficeIsometricProp::Kind::coffeeBar)
        return;
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    if (workingStation)
        working(context, projection, prop.position, phase);
    else
        steam(context, projection, prop.position, style, phase);
    context.restore();
}

} // namespace lnh
