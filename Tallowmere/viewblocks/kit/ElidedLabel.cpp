#include "viewblocks/kit/ElidedLabel.h"

#include <QPainter>

#include <cmath>

namespace lnh {

ElidedLabel::ElidedLabel(const QFont& font, const QColor& colour, QWidget* parent) : QLabel(parent)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (colour.isValid()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
    }
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    elideMode_ = mode;
    update();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal shortest = std::min(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(QStringLiteral("W…")));
    return {int(std::ceil(shortest)), int(std::ceil(metrics.height()))};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(text(), elideMode_, width()));
}

} // namespace lnh
