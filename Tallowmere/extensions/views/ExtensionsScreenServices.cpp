#include "extensions/views/ExtensionsScreenServices.h"

#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionsScreenModel.h"
#include "extensions/views/ManagedExtensionDetail.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QAbstractItemModel>
#include <QBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int rowPadding = 9;
constexpr int tileSide = 30;
constexpr int tileGap = 10;
constexpr int textGap = 5;
constexpr int stackedListHeight = 190;

QFont nameFont()
{
    return OfficeFonts::system(12, QFont::DemiBold);
}

QFont statusFont()
{
    return OfficeFonts::system(10.5);
}

int rowHeight()
{
    const int text = QFontMetrics(nameFont()).height() + textGap + QFontMetrics(statusFont()).height();
    return 2 * rowPadding + std::max(tileSide, text);
}

} // namespace

// ---- Rows ---------------------------------------------------------------------------------------

QSize ExtensionServiceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), rowHeight() + rowGap};
}

void ExtensionServiceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row(option.rect.x(), option.rect.y(), option.rect.width(), rowHeight());
    if (index.data(ExtensionListModel::SelectedRole).toBool()) {
        QPainterPath shape;
        shape.addRoundedRect(row, 7, 7);
        painter->fillPath(shape, OfficeColors::withAlpha(OfficeColors::line(), 0.65));
    }

    const QRectF tile(row.left() + rowPadding, row.center().y() - tileSide / 2.0, tileSide, tileSide);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 6, 6);
    painter->fillPath(tileShape, OfficeColors::withAlpha(OfficeColors::line(), 0.5));
    constexpr qreal symbolPoints = 14;
    const QPixmap symbol = OfficeIcons::pixmap(index.data(ExtensionListModel::KindSymbolRole).toString(), Qt::white,
                                               symbolPoints, painter->device()->devicePixelRatioF());
    painter->drawPixmap(tile.center() - QPointF(symbolPoints / 2, symbolPoints / 2), symbol);

    const qreal textLeft = tile.right() + tileGap;
    const qreal textWidth = std::max<qreal>(0, row.right() - rowPadding - textLeft);
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF statusMetrics(statusFont());
    const qreal textHeight = nameMetrics.height() + textGap + statusMetrics.height();
    qreal top = row.center().y() - textHeight / 2;
    painter->setFont(nameFont());
    painter->setPen(Qt::white);
    painter->drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    top += nameMetrics.height() + textGap;
    painter->setFont(statusFont());
    painter->setPen(index.data(ExtensionListModel::StatusColourRole).value<QColor>());
    painter->drawText(QRectF(textLeft, top, textWidth, statusMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      statusMetrics.elidedText(index.data(ExtensionListModel::StatusRole).toString(), Qt::ElideRight,
                                               textWidth));
    painter->restore();
}

// ---- Layout -------------------------------------------------------------------------------------

ExtensionServicesLayout::ExtensionServicesLayout(OfficeStore& store, Office office, QAbstractItemModel& rows,
                                                 QWidget* parent)
    : QWidget(parent), store_(store), office_(std::move(office)), rows_(rows)
{
    setObjectName(u"serviceLayout"_s);
    box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box_->setContentsMargins(0, 0, 0, 0);

    listPanel_ = new ExtensionSurface(this);
    listPanel_->setObjectName(u"serviceListPanel"_s);
    auto* listColumn = new QVBoxLayout(listPanel_);
    listColumn->setContentsMargins(7, 7, 7, 7);
    listColumn->setSpacing(0);
    noMatch_ = new QWidget(listPanel_);
    noMatch_->setObjectName(u"noMatchingServices"_s);
    auto* noMatchBox = new QVBoxLayout(noMatch_);
    noMatchBox->setContentsMargins(20, 20, 20, 20);
    noMatchBox->addWidget(kit::textLabel(u"noMatchingServicesText"_s, u"No matching service connections."_s,
                                         OfficeFonts::system(12), OfficeColors::muted(), noMatch_, true));
    noMatchBox->addStretch(1);
    listColumn->addWidget(noMatch_, 1);
    list_ = new QListView(listPanel_);
    list_->setObjectName(u"serviceList"_s);
    list_->setModel(&rows_);
    list_->setItemDelegate(new ExtensionServiceDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setCursor(Qt::PointingHandCursor);
    // The rows lie on the panel's surface.
    QPalette colours = list_->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    list_->setPalette(colours);
    list_->viewport()->setAutoFillBackground(false);
    listColumn->addWidget(list_, 1);
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        Q_EMIT chosen(index.data(ExtensionListModel::IdRole).toString());
    });
    connect(list_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        Q_EMIT chosen(index.data(ExtensionListModel::IdRole).toString());
    });
    connect(&rows_, &QAbstractItemModel::modelReset, this, &ExtensionServicesLayout::followRows);
    connect(&rows_, &QAbstractItemModel::rowsInserted, this, &ExtensionServicesLayout::followRows);
    connect(&rows_, &QAbstractItemModel::rowsRemoved, this, &ExtensionServicesLayout::followRows);
    box_->addWidget(listPanel_);

    detailPanel_ = new ExtensionSurface(this);
    detailPanel_->setObjectName(u"serviceDetailPanel"_s);
    // The detail takes what the list leaves and scrolls within it: its own width never keeps the
    // screen from narrowing into the stacked form.
    detailPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* detailColumn = new QVBoxLayout(detailPanel_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    box_->addWidget(detailPanel_, 1);

    followRows();
    showDetail(std::nullopt);
    arrange(width());
}

void ExtensionServicesLayout::followRows()
{
    const bool empty = rows_.rowCount() == 0;
    noMatch_->setVisible(empty);
    list_->setVisible(!empty);
}

bool ExtensionServicesLayout::stacked() const
{
    return stacked_.value_or(false);
}

void ExtensionServicesLayout::showDetail(const std::optional<QString>& id)
{
    if (id && detail_ && detail_->id() == *id)
        return;
    if (!id && placeholder_)
        return;
    QLayout* column = detailPanel_->layout();
    // The old detail may still be handling a click of its own.
    for (QWidget* old : {static_cast<QWidget*>(detail_), static_cast<QWidget*>(placeholder_)}) {
        if (!old)
            continue;
        column->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    detail_ = nullptr;
    placeholder_ = nullptr;
    if (id) {
        // A new detail for each entry, so that what the owner left open in one does not carry over.
        detail_ = new ManagedExtensionDetail(store_, office_, *id, {}, detailPanel_);
        detail_->setObjectName(u"serviceDetail"_s);
        column->addWidget(detail_);
    } else {
        placeholder_ = new ExtensionEmpty(u"link"_s, u"Choose a service"_s,
                                          u"Select a connection to configure authentication, test it and manage agent "
                                          u"access."_s,
                                          detailPanel_);
        column->addWidget(placeholder_);
    }
}

void ExtensionServicesLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void ExtensionServicesLayout::arrange(int width)
{
    const bool stack = extensionsLayout::servicesStacked(width);
    if (stack) {
        box_->setDirection(QBoxLayout::TopToBottom);
        box_->setSpacing(12);
        listPanel_->setMinimumWidth(0);
        listPanel_->setMaximumWidth(QWIDGETSIZE_MAX);
        listPanel_->setFixedHeight(stackedListHeight);
    } else {
        box_->setDirection(QBoxLayout::LeftToRight);
        box_->setSpacing(14);
        listPanel_->setMinimumHeight(0);
        listPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
        listPanel_->setFixedWidth(int(extensionsLayout::servicesListWidth(width)));
    }
    stacked_ = stack;
}

} // namespace lnh
