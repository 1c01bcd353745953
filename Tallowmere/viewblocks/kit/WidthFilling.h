#pragma once

// Widgets that are always given the whole width of their column and asked their height for that
// width, as the parts of a conversation's rows are. Qt works out the size hint of a widget with a
// layout as the height the layout gives at the hint's own width, which lays wrapped text out at a
// width it is never shown at; these hints leave that height out, and wrapped text is laid out only
// at the width it is given.

#include <QSize>
#include <QWidget>

namespace lnh {

// The hint of the widget's layout with the widget's margins, as Qt's own without the height for
// the hint's width; Qt's own when the widget has no layout.
QSize widthFillingHint(const QWidget& widget);

// A plain widget whose hint is widthFillingHint.
class WidthFillingWidget : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return widthFillingHint(*this); }
};

} // namespace lnh
