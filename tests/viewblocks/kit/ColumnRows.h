#pragma once

// The check of a column whose rows are made as they come into view (viewblocks/kit/LazyRows), shared by
// the tests of the lists built on it.

#include <QRect>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace lnh::test {

// What is wrong with the rows of type `Row` made in the column: a row not of its height for its
// width (where it has one), or one reaching into the next; empty when nothing is.
template <class Row>
QStringList misplacedRows(const QWidget* column)
{
    QList<const Row*> made;
    for (const Row* row : column->findChildren<Row*>(Qt::FindDirectChildrenOnly))
        if (row->isVisible())
            made << row;
    std::ranges::sort(made, {}, [](const Row* row) { return row->y(); });
    QStringList faults;
    for (qsizetype at = 0; at < made.size(); ++at) {
        const QRect place = made[at]->geometry();
        if (const int height = made[at]->heightForWidth(place.width()); height > 0 && place.height() != height)
            faults << QStringLiteral("the row at %1 is %2 high, not %3").arg(place.y()).arg(place.height()).arg(height);
        if (at > 0 && made[at - 1]->geometry().bottom() >= place.top())
            faults << QStringLiteral("the row at %1 overlaps the one above").arg(place.y());
    }
    return faults;
}

} // namespace lnh::test
