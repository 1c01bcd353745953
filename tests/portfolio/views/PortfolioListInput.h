#pragma once

// Finding and clicking the entries of the Projects and Results lists as the owner does.

#include "portfolio/views/PortfolioWorkspaceRows.h"
#include "support/EventLoop.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lnh::test {

// The row of the project or result `id`, else -1.
inline int listRowOf(const PortfolioWorkspaceList& list, const QUuid& id)
{
    const QList<PortfolioListRow>& rows = list.rows()->rows();
    for (qsizetype row = 0; row < rows.size(); ++row)
        if ((rows.at(row).project && rows.at(row).project->id == id) || (rows.at(row).result && rows.at(row).result->id == id))
            return int(row);
    return -1;
}

// The first row of a record, else -1.
inline int firstListRow(const PortfolioWorkspaceList& list)
{
    const QList<PortfolioListRow>& rows = list.rows()->rows();
    for (qsizetype row = 0; row < rows.size(); ++row)
        if (!rows.at(row).heading)
            return int(row);
    return -1;
}

// Clicks the middle of the entry at `row`, which must be in view, then lets the page settle.
inline void clickListRow(PortfolioWorkspaceList* list, int row)
{
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    settle(); // every row is measured
    const QRect rect = list->rowRect(row);
    ASSERT_FALSE(rect.isEmpty()) << "no row " << row;
    ASSERT_TRUE(list->viewport()->rect().contains(rect.center())) << "row " << row << " is out of view";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    settle();
}

inline void clickFirstListRow(PortfolioWorkspaceList* list)
{
    ASSERT_NE(list, nullptr);
    clickListRow(list, firstListRow(*list));
}

} // namespace lnh::test
