#pragma once

// The rows of a list that follows the document: one widget per record, kept while its record
// stays, so that a row keeps its hover and is not rebuilt on every refresh.

#include "base/FunctionRef.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <type_traits>
#include <utility>

class QBoxLayout;
class QWidget;

namespace lnh {

class KeyedWidgets {
public:
    // Rows are placed in `layout` from its start, with `alignment`; items after them stay after.
    explicit KeyedWidgets(QBoxLayout* layout, Qt::Alignment alignment = {}) : layout_(layout), alignment_(alignment) {}

    // Lays out one row per key, in this order: a kept key keeps its row, `make` builds the row of
    // a new key, and the rows of keys that are gone leave the layout and are deleted later (a
    // row may be gone while its own click is still being handled). Returns the rows in order.
    QList<QWidget*> update(const QList<QUuid>& keys, FunctionRef<QWidget*(const QUuid&)> make);
    // The same for records known by a text, such as accounts.
    QList<QWidget*> update(const QList<QString>& keys, FunctionRef<QWidget*(const QString&)> make);

private:
    QBoxLayout* layout_;
    Qt::Alignment alignment_;
    QList<std::pair<QString, QWidget*>> rows_;
};

// The same with rows of one widget type for records with an `id` (a UUID or a text): `make` builds
// the row of a new record, `fill` shows a record on its row, new or kept. Returns the rows in order.
template <typename Row>
class KeyedRows {
public:
    explicit KeyedRows(QBoxLayout* layout, Qt::Alignment alignment = {}) : widgets_(layout, alignment) {}

    template <typename Record, typename Key = std::remove_cvref_t<decltype(Record::id)>>
    QList<Row*> update(const QList<Record>& records, const std::type_identity_t<std::function<Row*(const Key&)>>& make,
                       const std::type_identity_t<std::function<void(Row&, const Record&)>>& fill)
    {
        QList<Key> keys;
        keys.reserve(records.size());
        for (const Record& record : records)
            keys.append(record.id);
        const QList<QWidget*> widgets = widgets_.update(keys, make);
        QList<Row*> rows;
        rows.reserve(widgets.size());
        for (qsizetype index = 0; index < records.size(); ++index) {
            auto* row = static_cast<Row*>(widgets.at(index));
            fill(*row, records.at(index));
            rows.append(row);
        }
        return rows;
    }

private:
    KeyedWidgets widgets_;
};

} // namespace lnh
