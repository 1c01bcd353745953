#include "viewblocks/kit/OfficeWidgetStyle.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace lnh {

namespace {

QColor whiteLevel(qreal level, qreal alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

bool hovered(const QStyleOption& option)
{
    return option.state.testFlag(QStyle::State_MouseOver) && option.state.testFlag(QStyle::State_Enabled);
}

void paintCheckBox(const QStyleOption& option, QPainter& painter)
{
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    const bool on = option.state.testFlag(QStyle::State_On);
    const bool partly = option.state.testFlag(QStyle::State_NoChange);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus) &&
                         option.state.testFlag(QStyle::State_KeyboardFocusChange);
    const qreal side = std::min(option.rect.width(), option.rect.height());
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(side, side)).translated(
        QRectF(option.rect).center() - QPointF(side / 2, side / 2));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(enabled ? 1 : 0.4);
    const QRectF body = box.adjusted(0.5, 0.5, -0.5, -0.5);
    if (on || partly) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::mint());
    } else {
        painter.setPen(QPen(whiteLevel(1, hovered(option) ? 0.42 : 0.3), 1));
        painter.setBrush(whiteLevel(hovered(option) ? 0.165 : 0.135));
    }
    if (focused)
        painter.setPen(QPen(whiteLevel(0.95), 1.4));
    painter.drawRoundedRect(body, 4, 4);

    if (on || partly) {
        QPainterPath mark;
        if (partly) {
            mark.moveTo(box.left() + side * 0.28, box.center().y());
            mark.lineTo(box.right() - side * 0.28, box.center().y());
        } else {
            mark.moveTo(box.left() + side * 0.25, box.top() + side * 0.52);
            mark.lineTo(box.left() + side * 0.43, box.top() + side * 0.7);
            mark.lineTo(box.left() + side * 0.76, box.top() + side * 0.32);
        }
        painter.setPen(QPen(OfficeColors::onAccent(), std::max<qreal>(1.6, side / 9), Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    }
    painter.restore();
}

// The chevron of a drop-down box, centred in `arrow`.
void paintChevron(const QRect& arrow, bool enabled, QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF middle = QRectF(arrow).center();
    QPainterPath chevron;
    chevron.moveTo(middle.x() - 3, middle.y() - 1.5);
    chevron.lineTo(middle.x(), middle.y() + 1.5);
    chevron.lineTo(middle.x() + 3, middle.y() - 1.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(whiteLevel(0.63, enabled ? 1 : 0.4), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    painter.restore();
}

// The body, edge and chevron of a drop-down box that cannot be typed in; the style draws its text.
void paintComboBox(const QStyleOptionComboBox& option, const QRect& arrow, QPainter& painter)
{
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    const bool open = option.state.testFlag(QStyle::State_On);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(8, body.height() / 4);
    painter.setBrush(whiteLevel(open ? 0.19 : hovered(option) ? 0.165 : 0.135));
    QColor edge = whiteLevel(1, hovered(option) ? 0.17 : 0.095);
    if (option.state.testFlag(QStyle::State_HasFocus))
        edge = OfficeColors::withAlpha(OfficeColors::mint(), 0.95);
    painter.setPen(QPen(edge, 1));
    painter.drawRoundedRect(body, radius, radius);
    painter.restore();
    paintChevron(arrow, enabled, painter);
}

// The edge of a list that drops down and of a menu: light enough to part it from the surface
// it opens over, which is as dark as its own body.
void paintMenuEdge(const QStyleOption& option, QPainter& painter)
{
    painter.save();
    painter.setPen(QPen(whiteLevel(1, 0.16), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

} // namespace

OfficeWidgetStyle::OfficeWidgetStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void OfficeWidgetStyle::install()
{
    if (!qobject_cast<OfficeWidgetStyle*>(QApplication::style()))
        QApplication::setStyle(new OfficeWidgetStyle);
}

int OfficeWidgetStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
        return 16;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void OfficeWidgetStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (element == PE_IndicatorCheckBox && option && painter) {
        paintCheckBox(*option, *painter);
        return;
    }
    if (element == PE_PanelMenu && option && painter) {
        painter->fillRect(option->rect, option->palette.base().color().lighter(108));
        paintMenuEdge(*option, *painter);
        return;
    }
    if (element == PE_FrameMenu && option && painter) {
        paintMenuEdge(*option, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void OfficeWidgetStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                           QPainter* painter, const QWidget* widget) const
{
    if (control == CC_ComboBox && painter) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option); combo && !combo->editable) {
            paintComboBox(*combo, subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget), *painter);
            return;
        }
        // A date field with a calendar draws itself as an editable drop-down box. Without a frame
        // it sits in the office's field surface, which draws its body and edge: only the chevron
        // that opens the calendar is left to draw.
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            combo && combo->editable && !combo->frame && qobject_cast<const QDateTimeEdit*>(widget)) {
            paintChevron(subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget),
                         combo->state.testFlag(State_Enabled), *painter);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace lnh
