#include "viewblocks/kit/TaskPriorityLabel.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QCoreApplication>
#include <QPainter>
#include <QtMath>

namespace lnh {

namespace {

constexpr qreal textSize = 10;
constexpr qreal symbolPoints = 10;
constexpr qreal symbolGap = 4;

} // namespace

QString workroom::priorityTitle(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low:
        return QCoreApplication::translate("TaskPriority", "Low");
    case TaskPriority::normal:
        return QCoreApplication::translate("TaskPriority", "Normal");
    case TaskPriority::high:
        return QCoreApplication::translate("TaskPriority", "High");
    case TaskPriority::urgent:
        return QCoreApplication::translate("TaskPriority", "Urgent");
    }
    return {};
}

QString workroom::prioritySymbol(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low:
        return QStringLiteral("arrow.down");
    case TaskPriority::normal:
        return QStringLiteral("minus");
    case TaskPriority::high:
        return QStringLiteral("arrow.up");
    case TaskPriority::urgent:
        return QStringLiteral("exclamationmark.2");
    }
    return {};
}

QColor workroom::priorityColour(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low:
    case TaskPriority::normal:
        return OfficeColors::muted();
    case TaskPriority::high:
    case TaskPriority::urgent:
        return OfficeColors::mint();
    }
    return OfficeColors::muted();
}

TaskPriorityLabel::TaskPriorityLabel(TaskPriority priority, QWidget* parent) : QWidget(parent), priority_(priority)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(workroom::priorityTitle(priority));
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

void TaskPriorityLabel::setPriority(TaskPriority priority)
{
    if (priority == priority_)
        return;
    priority_ = priority;
    setAccessibleName(workroom::priorityTitle(priority));
    updateGeometry();
    update();
}

QFont TaskPriorityLabel::labelFont() const
{
    return OfficeFonts::sized(font(), textSize, QFont::Medium);
}

QSize TaskPriorityLabel::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const qreal width = symbolPoints + symbolGap + metrics.horizontalAdvance(workroom::priorityTitle(priority_));
    return QSize(qCeil(width), qCeil(std::max(metrics.height(), symbolPoints)));
}

void TaskPriorityLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = workroom::priorityColour(priority_);
    const qreal middle = height() / 2.0;
    painter.drawPixmap(QPointF(0, middle - symbolPoints / 2),
                       OfficeIcons::pixmap(workroom::prioritySymbol(priority_), colour, symbolPoints, devicePixelRatioF()));
    painter.setFont(labelFont());
    painter.setPen(colour);
    painter.drawText(QRectF(symbolPoints + symbolGap, 0, width() - symbolPoints - symbolGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, workroom::priorityTitle(priority_));
}

} // namespace lnh
