#include "viewblocks/kit/FormColumn.h"

#include <QHBoxLayout>
#include <QWidget>

namespace lnh::kit {

QWidget* formColumn(QWidget& page, const QString& name, int maximumWidth, Qt::Alignment alignment)
{
    auto* outer = new QHBoxLayout(&page);
    outer->setContentsMargins(30, 30, 30, 30);
    outer->setSpacing(0);
    auto* column = new QWidget(&page);
    column->setObjectName(name);
    column->setMaximumWidth(maximumWidth);
    outer->addStretch(1);
    outer->addWidget(column, 100, alignment);
    outer->addStretch(1);
    return column;
}

} // namespace lnh::kit
