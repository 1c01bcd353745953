#pragma once

// The title row of a disclosure: a muted chevron that points right while closed and down while
// open, then the title on one line, cut with an ellipsis when the row is narrower. The whole row
// takes clicks. It is checkable and checked while open; what opens is up to the view that holds it.

#include <QAbstractButton>

namespace lnh {

class DisclosureToggle : public QAbstractButton {
    Q_OBJECT

public:
    // The title in the text colour around it, or muted like the chevron.
    enum class Title { plain, muted };

    // The room kept for the chevron before the title, the chevron's size centred in it, the gap
    // between them and what the row adds to the taller of title and chevron room.
    struct Geometry {
        qreal chevronRoom;
        qreal chevronPoints;
        qreal gap;
        qreal padding = 0;
    };

    DisclosureToggle(const QString& title, Title colour, const Geometry& geometry, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal titleIndent() const { return geometry_.chevronRoom + geometry_.gap; }

    Title colour_;
    Geometry geometry_;
};

} // namespace lnh
