#include "knowledge/views/KnowledgeRecordList.h"

#include "knowledge/views/KnowledgeParts.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal inset = 13;
constexpr qreal lineGap = 7;
constexpr int titleLines = 2;

QFont kindFont()
{
    return OfficeFonts::system(10, QFont::DemiBold);
}

QFont titleFont()
{
    return OfficeFonts::system(13, QFont::DemiBold);
}

QFont smallFont()
{
    return OfficeFonts::system(10);
}

// The title's lines at a width, at most two; the second ends in an ellipsis when the title goes on.
QStringList titleLinesFor(const QString& title, qreal width)
{
    const QStringList lines = kit::wrappedLines(QString(title).replace(u'\n', u' '), titleFont(), width, titleLines);
    return lines.isEmpty() ? QStringList{QString()} : lines;
}

qreal rowHeight(const QString& title, qreal width)
{
    const qreal kind = QFontMetricsF(kindFont()).height();
    const qreal titleHeight = QFontMetricsF(titleFont()).height() * qreal(titleLinesFor(title, width - 2 * inset).size());
    const qreal small = QFontMetricsF(smallFont()).height();
    return inset + kind + lineGap + titleHeight + lineGap + small + lineGap + small + inset;
}

} // namespace

void KnowledgeRecordModel::setRows(const QList<KnowledgeRow>& rows)
{
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

void KnowledgeRecordModel::setSelected(const std::optional<QUuid>& id)
{
    if (id == selected_)
        return;
    selected_ = id;
    if (!rows_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {selectedRole});
}

int KnowledgeRecordModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant KnowledgeRecordModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const KnowledgeRow& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case idRole:
        return row.id;
    case kindRole:
        return int(row.kind);
    case sourceRole:
        return row.source;
    case dateRole:
        return row.date;
    case selectedRole:
        return selected_ == row.id;
    default:
        return {};
    }
}

void KnowledgeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(option.rect).adjusted(0, 0, 0, -rowGap);
    const bool selected = index.data(KnowledgeRecordModel::selectedRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    OfficeNavigationButton::paintBackground(*painter, frame, selected, hovered);

    const qreal left = frame.left() + inset;
    const qreal width = frame.width() - 2 * inset;
    qreal top = frame.top() + inset;

    const auto kind = KnowledgeKind(index.data(KnowledgeRecordModel::kindRole).toInt());
    const QFontMetricsF kindMetrics(kindFont());
    knowledge::paintKind(*painter, QRectF(left, top, width, kindMetrics.height()), kindFont(), kind,
                         painter->device()->devicePixelRatioF());
    top += kindMetrics.height() + lineGap;

    const QFontMetricsF titleMetrics(titleFont());
    painter->setFont(titleFont());
    painter->setPen(Qt::white);
    for (const QString& line : titleLinesFor(index.data(Qt::DisplayRole).toString(), width)) {
        painter->drawText(QPointF(left, top + titleMetrics.ascent()), line);
        top += titleMetrics.height();
    }
    top += lineGap;

    const QFontMetricsF smallMetrics(smallFont());
    painter->setFont(smallFont());
    painter->setPen(OfficeColors::muted());
    const QString source = index.data(KnowledgeRecordModel::sourceRole).toString();
    painter->drawText(QPointF(left, top + smallMetrics.ascent()), smallMetrics.elidedText(source, Qt::ElideRight, width));
    top += smallMetrics.height() + lineGap;
    painter->drawText(QPointF(left, top + smallMetrics.ascent()),
                      smallMetrics.elidedText(index.data(KnowledgeRecordModel::dateRole).toString(), Qt::ElideRight, width));

    if (selected)
        OfficeNavigationButton::paintMarker(*painter, frame);
    painter->restore();
}

QSize KnowledgeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As wide as the list: the title wraps at the list's width.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const qreal width = view ? view->viewport()->width() : option.rect.width();
    return QSize(int(width), int(std::ceil(rowHeight(index.data(Qt::DisplayRole).toString(), width))) + rowGap);
}

KnowledgeRecordList::KnowledgeRecordList(KnowledgeRecordModel* model, QWidget* parent)
    : QListView(parent), model_(model)
{
    setObjectName(u"knowledgeList"_s);
    setAccessibleName(u"Knowledge records"_s);
    setModel(model_);
    setItemDelegate(new KnowledgeRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setCursor(Qt::PointingHandCursor);
    const auto pick = [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT picked(index.data(KnowledgeRecordModel::idRole).toUuid());
    };
    connect(this, &QAbstractItemView::clicked, this, pick);
    connect(this, &QAbstractItemView::activated, this, pick);
}

QRect KnowledgeRecordList::rowRect(const QUuid& id) const
{
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row);
        if (index.data(KnowledgeRecordModel::idRole).toUuid() == id)
            return visualRect(index).adjusted(0, 0, 0, -KnowledgeRowDelegate::rowGap);
    }
    return {};
}

void KnowledgeRecordList::setFitsRows(int limit)
{
    fitLimit_ = limit;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Rows that come, go or change ask for another height.
    connect(model_, &QAbstractItemModel::modelReset, this, &QWidget::updateGeometry);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &QWidget::updateGeometry);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &QWidget::updateGeometry);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &QWidget::updateGeometry);
    connect(model_, &QAbstractItemModel::dataChanged, this, &QWidget::updateGeometry);
    updateGeometry();
}

int KnowledgeRecordList::rowsHeight() const
{
    int height = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        height += sizeHintForRow(row);
    const QMargins margins = contentsMargins();
    return height + margins.top() + margins.bottom();
}

QSize KnowledgeRecordList::sizeHint() const
{
    if (!fitLimit_)
        return QListView::sizeHint();
    return {QListView::sizeHint().width(), std::min(rowsHeight(), *fitLimit_)};
}

QSize KnowledgeRecordList::minimumSizeHint() const
{
    if (!fitLimit_)
        return QListView::minimumSizeHint();
    return {QListView::minimumSizeHint().width(), sizeHint().height()};
}

void KnowledgeRecordList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Row heights follow the width: the title wraps anew.
    scheduleDelayedItemsLayout();
    if (fitLimit_ && event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace lnh
