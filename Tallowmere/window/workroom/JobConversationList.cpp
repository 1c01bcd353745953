#include "window/workroom/JobConversationList.h"

#include "store/OfficeStore.h"
#include "window/workroom/JobConversationModel.h"
#include "window/workroom/JobConversationRow.h"
#include "window/workroom/JobQuestionCard.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The gap between two rows.
constexpr int rowSpacing = 8;
// The height counted for a task before any row was measured.
constexpr int firstEstimate = 160;
// Rows are made this far above and below the view at least, so that a short scroll and a tab to
// the next row find theirs made.
constexpr int minimumMargin = 400;

// The row's height at the width given, as its layout asks.
int measure(const JobConversationRow& row, int width)
{
    const int forWidth = row.heightForWidth(width);
    return forWidth >= 0 ? forWidth : row.sizeHint().height();
}

// The parts of a row that the tab key reaches, in the order they are shown.
QList<QWidget*> tabStops(JobConversationRow& row)
{
    QList<QWidget*> stops;
    for (QWidget* child : row.findChildren<QWidget*>())
        if ((child->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && child->isEnabled() && child->isVisibleTo(&row)
            && !child->focusProxy())
            stops.append(child);
    std::ranges::stable_sort(stops, [&row](const QWidget* a, const QWidget* b) {
        const QPoint at = a->mapTo(&row, QPoint(0, 0));
        const QPoint bt = b->mapTo(&row, QPoint(0, 0));
        return std::pair(at.y(), at.x()) < std::pair(bt.y(), bt.x());
    });
    return stops;
}

} // namespace

JobConversationList::JobConversationList(OfficeStore& store, QWidget* parent)
    : QAbstractScrollArea(parent), store_(&store), model_(new JobConversationModel(store, this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // A scroll area's view takes the role of an editable surface, and a widget without a role of
    // its own draws its text in the colour for that surface: the rows keep the window's roles, as
    // they have them on the page, so a name coloured by its agent draws in that colour.
    viewport()->setBackgroundRole(QPalette::NoRole);
    verticalScrollBar()->setSingleStep(20);
    tops_.assign(1, 0);
    connect(model_, &QAbstractItemModel::modelReset, this, &JobConversationList::reset);
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Only a row that is made shows anything of its task: a change of every task, or of one far
        // from the view, reads no task that no row shows.
        const QList<QUuid> made = rows_.keys();
        for (const QUuid& id : made)
            if (const int row = model_->rowOf(id); row >= from.row() && row <= to.row())
                rowChanged(row);
        // A row's parts tell their new heights to the row through posted requests; they are
        // handled now, so that the row is measured with its new content.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layoutRows();
    });
}

void JobConversationList::setRowInputs(const QColor& color, std::function<void(const Job&)> open)
{
    color_ = color;
    open_ = std::move(open);
    // What a row shows of the store besides its task may have changed too; a row with nothing new
    // keeps its labels.
    for (auto made = rows_.cbegin(); made != rows_.cend(); ++made) {
        const int row = model_->rowOf(made.key());
        if (const Job* job = row >= 0 ? model_->job(row) : nullptr)
            (*made)->setInputs(*job, color_, open_);
    }
    layoutRows();
}

void JobConversationList::followEnd()
{
    followEnd_ = true;
    layoutRows();
}

void JobConversationList::reset()
{
    const int count = model_->rowCount();
    // Rows of tasks no longer listed go; a row may be what called the window that lists anew, so
    // they go from the event loop.
    const QList<QUuid> made = rows_.keys();
    for (const QUuid& id : made)
        if (model_->rowOf(id) < 0)
            release(id);
    QHash<QUuid, int> measured;
    measured.reserve(std::min<qsizetype>(measured_.size(), count));
    heights_.assign(std::size_t(count), -1);
    measuredSum_ = 0;
    measuredCount_ = 0;
    for (int row = 0; row < count; ++row) {
        const QUuid& id = model_->id(row);
        const auto known = measured_.constFind(id);
        if (known == measured_.cend())
            continue;
        heights_[std::size_t(row)] = *known;
        measured.insert(id, *known);
        measuredSum_ += *known;
        ++measuredCount_;
    }
    measured_ = measured;
    recomputeTops();
    layoutRows();
}

void JobConversationList::rowChanged(int row)
{
    JobConversationRow* made = rows_.value(model_->id(row));
    const Job* job = model_->job(row);
    // A row not made is made with the task's state when it comes near the view; a task the store
    // no longer has leaves the list with the next one.
    if (made && job)
        made->setInputs(*job, color_, open_);
}

int JobConversationList::height(int row) const
{
    const int known = heights_.at(std::size_t(row));
    if (known >= 0)
        return known;
    return measuredCount_ > 0 ? int(measuredSum_ / measuredCount_) : firstEstimate;
}

void JobConversationList::recomputeTops()
{
    const int count = int(heights_.size());
    tops_.resize(std::size_t(count) + 1);
    const int estimate = measuredCount_ > 0 ? int(measuredSum_ / measuredCount_) : firstEstimate;
    int top = 0;
    for (int row = 0; row < count; ++row) {
        tops_[std::size_t(row)] = top;
        const int known = heights_[std::size_t(row)];
        top += (known >= 0 ? known : estimate) + (row + 1 < count ? rowSpacing : 0);
    }
    tops_[std::size_t(count)] = top;
}

int JobConversationList::rowAt(int y) const
{
    const int count = int(heights_.size());
    if (count == 0)
        return -1;
    const auto after = std::upper_bound(tops_.cbegin(), tops_.cbegin() + count, y);
    return std::clamp(int(after - tops_.cbegin()) - 1, 0, count - 1);
}

JobConversationRow* JobConversationList::makeRow(int row)
{
    const Job* job = model_->job(row);
    if (!job)
        return nullptr; // gone from the store, and from the list with the next one
    auto* made = new JobConversationRow(*store_, viewport());
    made->setInputs(*job, color_, open_);
    rows_.insert(job->id, made);
    return made;
}

bool JobConversationList::keeps(const JobConversationRow* row) const
{
    const QWidget* focused = QApplication::focusWidget();
    return row->showInstructions() || row->showTimeline() || (row->questionCard() && !row->questionCard()->isHidden())
           || (focused && row->isAncestorOf(focused));
}

void JobConversationList::release(const QUuid& jobID)
{
    JobConversationRow* row = rows_.take(jobID);
    if (!row)
        return;
    row->hide();
    row->deleteLater();
}

void JobConversationList::layoutRows()
{
    if (laying_) {
        // Showing or hiding the scroll bar resizes the view while the rows are placed.
        layoutAgain_ = true;
        return;
    }
    if (!store_)
        return;
    // A list being put into a window on screen is measured at the size it is shown at, once it is
    // shown, rather than first at the size it was made with.
    if (!isVisible() && window()->isVisible())
        return;
    // A list that has no rows yet (a page being opened) makes only those in view at once, so that
    // it shows as soon as it can; the rows near the view, made for scrolling, follow from the event
    // loop.
    const bool inViewOnly = marginPending_ || (rows_.isEmpty() && model_->rowCount() > 0);
    if (inViewOnly && !marginPending_) {
        marginPending_ = true;
        QTimer::singleShot(0, this, [this] {
            marginPending_ = false;
            layoutRows();
        });
    }
    // The scroll bar may come or go as the range is set, which changes the view's width once
    // more; a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        layoutAgain_ = false;
        placeRows(inViewOnly);
        if (!layoutAgain_)
            break;
    }
}

int JobConversationList::rowWidth() const
{
    // The scroll bar that a conversation taller than the view needs comes from the event loop and
    // narrows the view then: the rows are measured for the width they will have, once.
    int width = viewport()->width();
    const QScrollBar* bar = verticalScrollBar();
    if (tops_.back() > viewport()->height() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        && !bar->isVisibleTo(this) && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar))
        width -= bar->sizeHint().width();
    return std::max(1, width);
}

void JobConversationList::placeRows(bool inViewOnly)
{
    laying_ = true;
    const int width = rowWidth();
    const int view = viewport()->height();
    const int count = model_->rowCount();
    if (width != measuredWidth_) {
        // Every height depends on the width: the measured ones count as the estimate they were.
        measuredWidth_ = width;
        measured_.clear();
        std::ranges::fill(heights_, -1);
        measuredSum_ = 0;
        measuredCount_ = 0;
        recomputeTops();
    }
    const int margin = inViewOnly ? 0 : std::max(view, minimumMargin);
    int value = 0;
    int maximum = 0;
    QList<int> wanted;
    // Measuring rows moves the ones below them and changes the estimate of the others; a few
    // rounds settle it.
    const auto place = [&] {
        maximum = std::max(0, tops_.back() - view);
        const int anchored = followEnd_ ? -1 : model_->rowOf(anchor_);
        value = followEnd_ ? maximum
                           : std::clamp(anchored >= 0 ? topOf(anchored) + anchorOffset_ : verticalScrollBar()->value(),
                                        0, maximum);
    };
    // While only the rows in view are made, they are made one at a time from the end the view keeps
    // to, so that no row is made that an estimate put in view and measuring moves out of it.
    const int rounds = inViewOnly ? 64 : 8;
    for (int round = 0; round < rounds && count > 0; ++round) {
        place();
        wanted.clear();
        bool changed = false;
        const int last = rowAt(value + view + margin);
        for (int row = rowAt(value - margin); row <= last; ++row)
            wanted.append(row);
        for (qsizetype at = 0; at < wanted.size() && !(changed && inViewOnly); ++at) {
            const int row = inViewOnly && followEnd_ ? wanted.at(wanted.size() - 1 - at) : wanted.at(at);
            // Only the space after the row may be in view.
            if (inViewOnly && (topOf(row) + height(row) <= value || topOf(row) >= value + view))
                continue;
            const QUuid& id = model_->id(row);
            JobConversationRow* made = rows_.value(id);
            if (!made)
                made = makeRow(row);
            if (!made)
                continue;
            const int measured = measure(*made, width);
            int& known = heights_[std::size_t(row)];
            if (known == measured)
                continue;
            if (known >= 0) {
                measuredSum_ -= known;
                --measuredCount_;
            }
            known = measured;
            measured_.insert(id, measured);
            measuredSum_ += measured;
            ++measuredCount_;
            changed = true;
        }
        if (!changed)
            break;
        recomputeTops();
    }
    place();

    // Rows far from the view go back, unless the owner changed something in them. While only the
    // rows in view are made, those made by an estimate of where they stand stay for the rows near
    // the view.
    const int first = wanted.isEmpty() ? 0 : wanted.first();
    const int end = wanted.isEmpty() ? 0 : wanted.last() + 1;
    const QList<QUuid> made = rows_.keys();
    for (const QUuid& id : made) {
        const int row = model_->rowOf(id);
        if ((row < first || row >= end) && !keeps(rows_.value(id)) && !inViewOnly)
            release(id);
    }

    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(view);
    bar->setRange(0, maximum);
    bar->setValue(value);
    // A conversation shorter than the view gathers at its bottom, where the newest task is.
    const int shift = std::max(0, view - tops_.back());
    for (auto row = rows_.cbegin(); row != rows_.cend(); ++row) {
        const int at = model_->rowOf(row.key());
        if (at < 0)
            continue;
        (*row)->setGeometry(0, topOf(at) - value + shift, width, height(at));
        (*row)->show();
    }
    if (count > 0) {
        const int top = rowAt(value);
        anchor_ = model_->id(top);
        anchorOffset_ = value - topOf(top);
    }
    laying_ = false;
}

void JobConversationList::scrollContentsBy(int, int)
{
    if (laying_)
        return;
    // The owner scrolled: the view keeps to the row now at its top, or to the end when there.
    const QScrollBar* bar = verticalScrollBar();
    followEnd_ = bar->value() >= bar->maximum();
    if (const int top = rowAt(bar->value()); top >= 0) {
        anchor_ = model_->id(top);
        anchorOffset_ = bar->value() - topOf(top);
    }
    layoutRows();
}

bool JobConversationList::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest: // a row's height changed
        layoutRows();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void JobConversationList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void JobConversationList::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    layoutRows();
}

int JobConversationList::rowHolding(const QWidget* widget) const
{
    while (widget && widget->parentWidget() != viewport())
        widget = widget->parentWidget();
    const auto* row = qobject_cast<const JobConversationRow*>(widget);
    return row ? model_->rowOf(row->job().id) : -1;
}

void JobConversationList::showFocus(QWidget* focused)
{
    const QRect shown(focused->mapTo(viewport(), QPoint(0, 0)), focused->size());
    const int view = viewport()->height();
    int by = 0;
    if (shown.top() < 0)
        by = shown.top();
    else if (shown.bottom() >= view)
        by = std::min(shown.bottom() + 1 - view, shown.top());
    if (by != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + by);
}

bool JobConversationList::focusNextPrevChild(bool next)
{
    // Rows are made in the order the owner scrolls to them, not the order shown: the tab key goes
    // through the rows by the order shown.
    QWidget* focused = QApplication::focusWidget();
    const int at = rowHolding(focused);
    if (at < 0)
        return QAbstractScrollArea::focusNextPrevChild(next);
    JobConversationRow* current = rows_.value(model_->id(at));
    const QList<QWidget*> stops = tabStops(*current);
    const qsizetype here = stops.indexOf(focused);
    const qsizetype step = next ? 1 : -1;
    const auto focus = [this, next](QWidget* part) {
        part->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        showFocus(part);
        return true;
    };
    if (here >= 0 && here + step >= 0 && here + step < stops.size())
        return focus(stops.at(here + step));
    const int count = model_->rowCount();
    for (int row = at + int(step); row >= 0 && row < count; row += int(step)) {
        const QUuid& id = model_->id(row);
        if (!rows_.contains(id)) {
            // Bring the row into view so that it is made.
            const int view = viewport()->height();
            verticalScrollBar()->setValue(next ? topOf(row) : topOf(row) + height(row) - view);
        }
        JobConversationRow* neighbour = rows_.value(id);
        if (!neighbour)
            break;
        const QList<QWidget*> theirs = tabStops(*neighbour);
        if (theirs.isEmpty())
            continue;
        return focus(next ? theirs.first() : theirs.last());
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

} // namespace lnh
