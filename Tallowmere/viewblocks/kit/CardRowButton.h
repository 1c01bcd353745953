#pragma once

// A navigation row on a rounded card of the darkest colour whose child widgets are its label: the
// subclass lays them out, then calls finishLabel() so that the whole rectangle takes the clicks.
// Its size follows its layout, the height the width it is given.

#include "viewblocks/kit/OfficeButtons.h"

namespace lnh {

class CardRowButton : public OfficeNavigationButton {
    Q_OBJECT

public:
    // `opacity` is that of the card's fill, for rows that let the surface behind them show; 0 for
    // a row without a card.
    CardRowButton(qreal radius, QWidget* parent, qreal opacity = 1.0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void finishLabel();
    void paintEvent(QPaintEvent* event) override;
    void paintLabel(QPainter&) override {} // the children are the label

private:
    qreal radius_;
    qreal opacity_;
};

} // namespace lnh
