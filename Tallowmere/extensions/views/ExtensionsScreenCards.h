#pragma once

// The card grids of the extensions screen: the catalogue's candidates in discovery and the
// installed entries of the capabilities screen. The cards are read from a row model of the screen;
// the grid has as many equal columns as fit at the smallest card width.

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QModelIndex;

namespace lnh {

class ExtensionTile;

// The card of one row of the model: a candidate card (142 high, with the publisher) or an
// installed card (132 high, with the status and the number of agents).
enum class ExtensionCardKind { candidate, installed };

ExtensionTile* makeExtensionCard(ExtensionCardKind kind, const QModelIndex& row, QWidget* parent);

class ExtensionCardGrid : public QWidget {
    Q_OBJECT

public:
    ExtensionCardGrid(QAbstractItemModel& rows, ExtensionCardKind kind, QWidget* parent = nullptr);

    int columns() const { return columns_; }
    // The cards in the model's order.
    QList<ExtensionTile*> cards() const { return cards_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A card was clicked; the id of its row.
    void activated(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // Puts the cards in their columns at the current width.
    void place();
    int cardHeight() const;

    QAbstractItemModel& rows_;
    ExtensionCardKind kind_;
    QList<ExtensionTile*> cards_;
    int columns_ = 1;
};

} // namespace lnh
