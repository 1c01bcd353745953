#include "ui/kit/KeyedRows.h"

#include <QBoxLayout>
#include <QHash>
#include <QWidget>

namespace lnh {

QList<QWidget*> KeyedWidgets::update(const QList<QUuid>& keys, const std::function<QWidget*(const QUuid&)>& make)
{
    QHash<QUuid, QWidget*> previous;
    for (const auto& [key, row] : std::as_const(rows_))
        previous.insert(key, row);

    QList<std::pair<QUuid, QWidget*>> rows;
    QList<QWidget*> ordered;
    for (const QUuid& key : keys) {
        QWidget* row = previous.take(key);
        if (!row)
            row = make(key);
        rows.append({key, row});
        ordered.append(row);
    }
    for (QWidget* gone : std::as_const(previous)) {
        layout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    for (int index = 0; index < ordered.size(); ++index) {
        QWidget* row = ordered.at(index);
        if (layout_->indexOf(row) != index) {
            layout_->removeWidget(row);
            layout_->insertWidget(index, row, 0, alignment_);
        }
        row->setVisible(true); // a new row shows now, not after the next pass of the event loop
    }
    rows_ = rows;
    return ordered;
}

} // namespace lnh
