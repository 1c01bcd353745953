#include "viewblocks/kit/LazyRows.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace lnh {

namespace {

// The height the column gives an item at this width: a row's own height for its width, as the
// layout asks it, the closing stretch taking what is left.
int heightOf(const QLayoutItem& item, int width)
{
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

// A spacer is not a row of its own to the layout and gets no gap: it counts the gap after its row.
QSpacerItem* spacerFor(int height, int spacing)
{
    return new QSpacerItem(0, height + spacing, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

bool holdsFocus(const QWidget* widget)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

// Whether the tab key stops at a widget, as the window decides it.
bool takesTab(const QWidget* part)
{
    return (part->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && part->isEnabled()
           && part->isVisibleTo(part->window()) && !part->focusProxy();
}

// The parts of a row that the tab key reaches, in the window's own order: the row's widgets were
// made together, so their order among themselves is the one their maker meant.
QList<QWidget*> tabStopsOf(QWidget& row)
{
    QList<QWidget*> stops;
    for (QWidget* part = row.nextInFocusChain(); part && part != &row; part = part->nextInFocusChain())
        if (row.isAncestorOf(part) && takesTab(part))
            stops.append(part);
    return stops;
}

// The first widget after (or before) `from` in the window's order that the tab key stops at and
// that lies outside `rows`; null when there is none.
QWidget* stopOutside(QWidget* from, const QWidget* rows, bool next)
{
    for (QWidget* part = next ? from->nextInFocusChain() : from->previousInFocusChain(); part && part != from;
         part = next ? part->nextInFocusChain() : part->previousInFocusChain())
        if (part != rows && !rows->isAncestorOf(part) && takesTab(part))
            return part;
    return nullptr;
}

// The widget the window's order would give the focus to next; null when there is none.
QWidget* windowsNextStop(QWidget* from, bool next)
{
    for (QWidget* part = next ? from->nextInFocusChain() : from->previousInFocusChain(); part && part != from;
         part = next ? part->nextInFocusChain() : part->previousInFocusChain())
        if (takesTab(part))
            return part;
    return nullptr;
}

// Lays out now what waits for the event loop: the column's new rows, then the scroll area's range.
void layOutNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

LazyRows::LazyRows(QScrollArea* area, QVBoxLayout* rows, Hooks hooks, QObject* parent)
    : QObject(parent), area_(area), rows_(rows), hooks_(std::move(hooks))
{
    QScrollBar* bar = area_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LazyRows::update);
    connect(bar, &QScrollBar::rangeChanged, this, &LazyRows::update);
    // Shown again (another page stood in front of it), the range may be as it was: nothing else
    // would make the rows now in view.
    area_->installEventFilter(this);
}

bool LazyRows::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_ && event->type() == QEvent::Show)
        QMetaObject::invokeMethod(this, &LazyRows::update, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void LazyRows::setRows(const QList<Row>& rows)
{
    const int spacing = rows_->spacing();
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const Row& row = rows[at];
        const int index = int(at);
        QLayoutItem* item = index < rows_->count() - 1 ? rows_->itemAt(index) : nullptr;
        if (row.widget) {
            if (item && item->widget() == row.widget)
                continue;
            rows_->removeWidget(row.widget);
            rows_->insertWidget(index, row.widget);
            row.widget->show();
            continue;
        }
        if (item && item->spacerItem() && item->sizeHint().height() == row.height + spacing)
            continue;
        rows_->insertItem(index, spacerFor(row.height, spacing));
    }
    // What is left before the closing stretch stood for rows no longer listed.
    while (rows_->count() - 1 > rows.size()) {
        QLayoutItem* gone = rows_->takeAt(int(rows.size()));
        delete gone; // a widget's item only; the widget is its owner's
    }
    update();
}

void LazyRows::update()
{
    if (!area_->isVisible())
        return;
    // Called again as the range changes under it (rows made, the column grown): once more when
    // done, with the column as it is then.
    if (updating_) {
        again_ = true;
        return;
    }
    updating_ = true;
    for (int pass = 0; pass < 3; ++pass) {
        again_ = false;
        updateOnce();
        if (!again_)
            break;
    }
    updating_ = false;
}

void LazyRows::updateOnce()
{
    QScrollBar* bar = area_->verticalScrollBar();
    const int spacing = rows_->spacing();
    const QMargins margins = rows_->contentsMargins();
    // Rows made again above the view may have a new height (the width or their content changed):
    // the view keeps to what it showed, in a few rounds at most.
    for (int round = 0; round < 3; ++round) {
        const int width = std::max(1, columnWidth() - margins.left() - margins.right());
        const int view = area_->viewport()->height();
        const int margin = std::max(view, minimumMargin);
        const int value = bar->value();
        const int count = rows_->count() - 1;
        int top = margins.top();
        int shift = 0;
        for (int row = 0; row < count; ++row) {
            QLayoutItem* item = rows_->itemAt(row);
            QWidget* widget = item->widget();
            const int extent = widget ? heightOf(*item, width) + spacing : item->sizeHint().height();
            const bool near = top < value + view + margin && top + extent > value - margin;
            if (widget && !near && !holdsFocus(widget) && !(hooks_.keep && hooks_.keep(widget))) {
                rows_->removeWidget(widget);
                rows_->insertItem(row, spacerFor(extent - spacing, spacing));
                hooks_.release(row, extent - spacing);
                // A row may be what called the scroll, as the tab key moves on: it goes from the
                // event loop.
                widget->hide();
                widget->deleteLater();
            } else if (!widget && near) {
                QWidget* made = hooks_.make(row);
                delete rows_->takeAt(row);
                rows_->insertWidget(row, made);
                made->show();
                const int now = heightOf(*rows_->itemAt(row), width) + spacing;
                if (top + extent <= value)
                    shift += now - extent;
                top += now;
                continue;
            }
            top += extent;
        }
        // The rows just made have their place and height before anything paints or scrolls on, and
        // the scroll bar's range has room for the view's new place.
        fitColumn();
        if (shift == 0)
            break;
        bar->setValue(value + shift);
    }
}

int LazyRows::columnWidth() const
{
    const QWidget* column = area_->widget();
    return column && column->width() > 0 ? column->width() : area_->viewport()->width();
}

void LazyRows::fitColumn()
{
    // The scroll area would size the column and lay out its rows only from the event loop: wheel
    // clicks waiting there would meet the old range (and be lost at its end), and a paint would
    // find the new rows squeezed into the old length. The area's own rule is followed, so that it
    // finds nothing to change when it comes to it.
    QWidget* column = area_->widget();
    if (!column)
        return;
    if (!area_->widgetResizable()) {
        layOutNow();
        return;
    }
    const int width = column->width();
    if (width <= 0)
        return;
    const int height = std::max(area_->viewport()->height(), column->heightForWidth(width));
    if (column->height() != height)
        column->resize(width, height);
    rows_->activate();
}

int LazyRows::rowHolding(const QWidget* widget) const
{
    const int count = rows_->count() - 1;
    for (int row = 0; row < count && widget; ++row)
        if (const QWidget* made = rows_->itemAt(row)->widget(); made && made->isAncestorOf(widget))
            return row;
    return -1;
}

QWidget* LazyRows::madeRow(int row, bool fromTop)
{
    if (QWidget* made = rows_->itemAt(row)->widget())
        return made;
    layOutNow();
    const QRect place = rows_->itemAt(row)->geometry();
    area_->ensureVisible(0, fromTop ? place.top() : place.bottom(), 0, 0);
    update();
    QWidget* made = rows_->itemAt(row)->widget();
    if (made)
        layOutNow(); // so that the part to focus has its place, to be scrolled into view
    return made;
}

bool LazyRows::focusPart(QWidget* part, bool next)
{
    part->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (area_->widget()->isAncestorOf(part))
        area_->ensureWidgetVisible(part, 0, 0);
    return true;
}

bool LazyRows::focusNext(bool next)
{
    QWidget* focused = QApplication::focusWidget();
    QWidget* column = area_->widget();
    const int count = rows_->count() - 1;
    if (!focused || !column || count == 0)
        return false;
    int from = rowHolding(focused);
    if (from >= 0) {
        const QList<QWidget*> own = tabStopsOf(*rows_->itemAt(from)->widget());
        const qsizetype here = own.indexOf(focused);
        const qsizetype there = here + (next ? 1 : -1);
        if (here >= 0 && there >= 0 && there < own.size())
            return focusPart(own.at(there), next);
        from += next ? 1 : -1;
    } else {
        // Entering the column: at its first row going down, its last going up, whichever of its
        // rows the window's order would pick.
        const QWidget* bound = windowsNextStop(focused, next);
        if (!bound || !column->isAncestorOf(bound) || column->isAncestorOf(focused))
            return false;
        from = next ? 0 : count - 1;
    }
    for (int row = from; row >= 0 && row < count; row += next ? 1 : -1) {
        QWidget* made = madeRow(row, next);
        if (!made)
            return false;
        const QList<QWidget*> theirs = tabStopsOf(*made);
        if (!theirs.isEmpty())
            return focusPart(next ? theirs.first() : theirs.last(), next);
    }
    // Past the last row (or before the first): out of the column.
    if (QWidget* after = stopOutside(focused, column, next))
        return focusPart(after, next);
    return false;
}

} // namespace lnh
