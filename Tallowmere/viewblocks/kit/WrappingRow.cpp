#include "viewblocks/kit/WrappingRow.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace lnh {

WrappingRow::WrappingRow(QWidget* parent) : QWidget(parent)
{
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row_->setContentsMargins(0, 0, 0, 0);
    // The row sets its own minimum: the widest control, not all of them side by side.
    row_->setSizeConstraint(QLayout::SetNoConstraint);
}

bool WrappingRow::stacked() const
{
    return row_->direction() == QBoxLayout::TopToBottom;
}

int WrappingRow::sideBySideWidth() const
{
    int width = 0;
    int shown = 0;
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* item = row_->itemAt(i);
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        ++shown;
    }
    return width + std::max(0, shown - 1) * std::max(0, row_->spacing());
}

QSize WrappingRow::minimumSizeHint() const
{
    int width = 0;
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* item = row_->itemAt(i);
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    }
    return {width, row_->minimumSize().height()};
}

void WrappingRow::arrange(int width)
{
    const QBoxLayout::Direction wanted = width < sideBySideWidth() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (row_->direction() != wanted) {
        row_->setDirection(wanted);
        updateGeometry();
    }
}

bool WrappingRow::event(QEvent* event)
{
    // A control shown, hidden or relabelled changes the width the row needs.
    if (event->type() == QEvent::LayoutRequest)
        arrange(width());
    return QWidget::event(event);
}

void WrappingRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

} // namespace lnh
