#pragma once

// The application's widget style: Qt's Fusion, whose every control follows the palette, with the
// office's own check boxes and drop-down boxes. Fusion draws a check box's edge and a combo box's
// bezel from the window colour and a lightened button colour, which on the office's near-black
// surfaces gives an edgeless box and a grey slab; these two are drawn here as the office's own
// controls are: a dark translucent body with a light edge, the accent when checked or focused, and
// a chevron. A date field without a frame of its own stands in the office's field surface and gets
// only its chevron. Lists that drop down and menus get a light edge, which Fusion also takes from
// the window colour. Every other control stays Fusion's.

#include <QProxyStyle>

namespace lnh {

class OfficeWidgetStyle : public QProxyStyle {
    Q_OBJECT

public:
    OfficeWidgetStyle();

    // Makes this the application's style, once; later calls keep the style already installed.
    static void install();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace lnh
