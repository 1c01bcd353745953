#include "viewblocks/kit/WrappingRow.h"

#include <QBoxLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lnh {
namespace {

TEST(WrappingRow, StacksItsControlsOnlyWhenTheyDoNotFitSideBySide)
{
    WrappingRow row;
    auto* first = new QPushButton(QStringLiteral("Dismiss question"), &row);
    auto* second = new QPushButton(QStringLiteral("Answer & continue"), &row);
    row.row()->addWidget(first);
    row.row()->addStretch(1);
    row.row()->addWidget(second);
    const int sideBySide = first->sizeHint().width() + second->sizeHint().width() + row.row()->spacing();
    // The row may shrink to its widest control, never below it.
    EXPECT_EQ(row.minimumSizeHint().width(), std::max(first->minimumSizeHint().width(), second->minimumSizeHint().width()));

    row.resize(sideBySide + 40, 60);
    row.show();
    EXPECT_FALSE(row.stacked());
    row.resize(sideBySide - 1, 60);
    EXPECT_TRUE(row.stacked());
    row.resize(sideBySide, 60);
    EXPECT_FALSE(row.stacked()) << "back side by side once they fit";
}

} // namespace
} // namespace lnh
