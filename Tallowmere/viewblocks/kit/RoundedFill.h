#pragma once

// A rounded rectangle filled with one colour of the theme behind its children, without a border
// unless given an edge. The colours are asked for at every paint, so the surface follows a change
// of theme.

#include <QColor>
#include <QWidget>

class QPainter;

namespace lnh {

class RoundedFill : public QWidget {
public:
    // One of the theme's colours, such as OfficeColors::desk.
    using Colour = QColor (*)();

    // `opacity` below 1 lays the colour on faintly.
    RoundedFill(Colour colour, qreal radius, QWidget* parent = nullptr, qreal opacity = 1);

    // A one-pixel line inside the surface's bounds, as paintEdgedBody draws it.
    void setEdge(Colour colour, qreal opacity = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Colour colour_;
    qreal radius_;
    qreal opacity_;
    Colour edge_ = nullptr;
    qreal edgeOpacity_ = 1;
};

// A rounded body filled with `fill` inside a one-pixel `edge` stroked half a point in from its
// bounds, so that the edge lies within the shape.
void paintEdgedBody(QPainter& painter, const QRectF& body, qreal radius, const QColor& fill, const QColor& edge);

} // namespace lnh
