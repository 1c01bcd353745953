#include "extensions/views/ExtensionsScreenCards.h"

#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionsScreenModel.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int candidateHeight = 142;
constexpr int installedHeight = 132;
constexpr int gridSpacing = 10;
constexpr int gridColumnMinimum = 270;

// The kind's symbol, the name on one line and the kind as a muted badge.
QHBoxLayout* header(const QModelIndex& row, QWidget* card)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(kit::symbolLabel(row.data(ExtensionListModel::KindSymbolRole).toString(), Qt::white, 14, card),
                    0, Qt::AlignVCenter);
    auto* name = new ElidedLabel(OfficeFonts::system(13, QFont::DemiBold), Qt::white, card);
    name->setObjectName(u"cardName"_s);
    name->setText(row.data(Qt::DisplayRole).toString());
    // The name gives way to the badge: it is cut, the badge stays whole.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->addWidget(name, 1, Qt::AlignVCenter);
    auto* kind = new ExtensionBadge(row.data(ExtensionListModel::KindRole).toString(), OfficeColors::muted(), card);
    kind->setObjectName(u"cardKind"_s);
    kind->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(kind, 0, Qt::AlignVCenter);
    return line;
}

} // namespace

ExtensionTile* makeExtensionCard(ExtensionCardKind kind, const QModelIndex& row, QWidget* parent)
{
    auto* card = new ExtensionTile(parent);
    const QString name = row.data(Qt::DisplayRole).toString();
    card->setAccessibleName(name);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(9);
    column->addLayout(header(row, card));

    auto* summary = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 0, card);
    summary->setObjectName(u"cardSummary"_s);
    summary->setMaximumLines(kind == ExtensionCardKind::candidate ? 3 : 2);
    summary->setText(row.data(ExtensionListModel::SummaryRole).toString());
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(summary);
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    if (kind == ExtensionCardKind::candidate) {
        const QString publisher = row.data(ExtensionListModel::PublisherRole).toString();
        auto* source = new ElidedLabel(OfficeFonts::system(11), OfficeColors::muted(), card);
        source->setObjectName(u"cardFooter"_s);
        source->setText(publisher.isEmpty() ? u"Inspect source"_s : publisher);
        source->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        footer->addWidget(source, 1);
        footer->addWidget(kit::symbolLabel(u"arrow.up.right"_s, OfficeColors::muted(), 11, card), 0,
                          Qt::AlignVCenter);
    } else {
        auto* status = new ExtensionBadge(row.data(ExtensionListModel::StatusRole).toString(),
                                          row.data(ExtensionListModel::StatusColourRole).value<QColor>(), card);
        status->setObjectName(u"cardStatus"_s);
        footer->addWidget(status, 0, Qt::AlignVCenter);
        footer->addStretch(1);
        // No singular: the count is read as a figure.
        auto* agents = new QLabel(u"%1 agents"_s.arg(row.data(ExtensionListModel::GrantCountRole).toLongLong()), card);
        agents->setObjectName(u"cardAgents"_s);
        agents->setFont(OfficeFonts::system(10.5));
        OfficeColors::setTextColour(agents, OfficeColors::muted());
        footer->addWidget(agents, 0, Qt::AlignVCenter);
    }
    column->addLayout(footer);

    card->setFixedHeight(kind == ExtensionCardKind::candidate ? candidateHeight : installedHeight);
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    card->finishLabel();
    return card;
}

ExtensionCardGrid::ExtensionCardGrid(QAbstractItemModel& rows, ExtensionCardKind kind, QWidget* parent)
    : QWidget(parent), rows_(rows), kind_(kind)
{
    setObjectName(kind == ExtensionCardKind::candidate ? u"candidateGrid"_s : u"installedGrid"_s);
    // The height follows the width through heightForWidth; a fixed policy would pin it to the
    // height of one column.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Rows that come, go or change are read again whole: a grid holds a handful of cards.
    connect(&rows_, &QAbstractItemModel::modelReset, this, &ExtensionCardGrid::rebuild);
    connect(&rows_, &QAbstractItemModel::dataChanged, this, &ExtensionCardGrid::rebuild);
    connect(&rows_, &QAbstractItemModel::rowsInserted, this, &ExtensionCardGrid::rebuild);
    connect(&rows_, &QAbstractItemModel::rowsRemoved, this, &ExtensionCardGrid::rebuild);
    rebuild();
}

int ExtensionCardGrid::cardHeight() const
{
    return kind_ == ExtensionCardKind::candidate ? candidateHeight : installedHeight;
}

void ExtensionCardGrid::rebuild()
{
    // A card may be gone while its own click is still being handled.
    for (ExtensionTile* card : std::as_const(cards_)) {
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    for (int i = 0; i < rows_.rowCount(); ++i) {
        const QModelIndex row = rows_.index(i, 0);
        ExtensionTile* card = makeExtensionCard(kind_, row, this);
        const QString id = row.data(ExtensionListModel::IdRole).toString();
        connect(card, &QAbstractButton::clicked, this, [this, id] { Q_EMIT activated(id); });
        cards_.append(card);
        card->show();
    }
    updateGeometry();
    place();
}

int ExtensionCardGrid::heightForWidth(int width) const
{
    const int columns = extensionsLayout::gridColumns(width);
    const int lines = (int(cards_.size()) + columns - 1) / columns;
    return lines == 0 ? 0 : lines * cardHeight() + (lines - 1) * gridSpacing;
}

QSize ExtensionCardGrid::sizeHint() const
{
    const int width = std::max(this->width(), gridColumnMinimum);
    return {gridColumnMinimum, heightForWidth(width)};
}

QSize ExtensionCardGrid::minimumSizeHint() const
{
    return {0, 0};
}

void ExtensionCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void ExtensionCardGrid::place()
{
    const int width = this->width();
    const int columns = extensionsLayout::gridColumns(width);
    if (columns != columns_) {
        columns_ = columns;
        updateGeometry();
    }
    // The columns share the width equally; the last one takes what rounding leaves.
    const qreal columnWidth = qreal(width - (columns - 1) * gridSpacing) / columns;
    for (qsizetype i = 0; i < cards_.size(); ++i) {
        const int column = int(i % columns);
        const int line = int(i / columns);
        const int left = qRound(column * (columnWidth + gridSpacing));
        const int right = column == columns - 1 ? width : qRound(column * (columnWidth + gridSpacing) + columnWidth);
        cards_[i]->setGeometry(left, line * (cardHeight() + gridSpacing), std::max(0, right - left), cardHeight());
    }
}

} // namespace lnh
