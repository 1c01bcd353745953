#include "viewblocks/kit/DisclosureToggle.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace lnh {

DisclosureToggle::DisclosureToggle(const QString& title, Title colour, const Geometry& geometry, QWidget* parent)
    : QAbstractButton(parent), colour_(colour), geometry_(geometry)
{
    setText(title);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize DisclosureToggle::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(titleIndent() + metrics.horizontalAdvance(text()))),
            int(std::ceil(std::max(metrics.height(), geometry_.chevronRoom) + geometry_.padding))};
}

QSize DisclosureToggle::minimumSizeHint() const
{
    return {int(std::ceil(titleIndent())), sizeHint().height()};
}

void DisclosureToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor muted = OfficeColors::muted();
    const QPixmap chevron =
        OfficeIcons::pixmap(isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), muted,
                            geometry_.chevronPoints, devicePixelRatioF());
    const QSizeF chevronSize = chevron.deviceIndependentSize();
    painter.drawPixmap(
        QPointF((geometry_.chevronRoom - chevronSize.width()) / 2, (height() - chevronSize.height()) / 2), chevron);
    painter.setPen(colour_ == Title::muted ? muted : palette().color(QPalette::WindowText));
    const QRectF titleRect(titleIndent(), 0, width() - titleIndent(), height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, titleRect.width()));
}

} // namespace lnh
