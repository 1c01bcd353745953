#pragma once

// A rounded rectangle filled with one colour of the theme behind its children, without a border.
// The colour is asked for at every paint, so the surface follows a change of theme.

#include <QColor>
#include <QWidget>

namespace lnh {

class RoundedFill : public QWidget {
public:
    // One of the theme's colours, such as OfficeColors::desk.
    using Colour = QColor (*)();

    // `opacity` below 1 lays the colour on faintly.
    RoundedFill(Colour colour, qreal radius, QWidget* parent = nullptr, qreal opacity = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Colour colour_;
    qreal radius_;
    qreal opacity_;
};

} // namespace lnh
