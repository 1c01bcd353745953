#include "viewblocks/kit/WidthFilling.h"

#include <QLayout>

namespace lnh {

QSize widthFillingHint(const QWidget& widget)
{
    const QLayout* layout = widget.layout();
    if (!layout)
        return widget.QWidget::sizeHint();
    const QMargins margins = widget.contentsMargins();
    return layout->sizeHint() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

} // namespace lnh
