#include "screens/Screens.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// Every symbol of the window, large in the accent and at row size in the muted grey, with its name.
TEST(OfficeIconsScreens, EverySymbol)
{
    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    auto* row = new QHBoxLayout(&sheet);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(24);
    for (const QString& name : OfficeIcons::names()) {
        auto* column = new QVBoxLayout;
        auto* large = new QLabel;
        large->setPixmap(OfficeIcons::pixmap(name, OfficeColors::mint(), 32, sheet.devicePixelRatioF()));
        auto* small = new QLabel;
        small->setPixmap(OfficeIcons::pixmap(name, OfficeColors::muted(), 13, sheet.devicePixelRatioF()));
        column->addWidget(large, 0, Qt::AlignHCenter);
        column->addWidget(small, 0, Qt::AlignHCenter);
        column->addWidget(new QLabel(name), 0, Qt::AlignHCenter);
        row->addLayout(column);
    }
    row->addStretch(1);
    sheet.show();
    screens::save(sheet, QStringLiteral("office-icons"));
}

} // namespace
} // namespace lnh
