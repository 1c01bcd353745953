#include "viewblocks/kit/KeyedRows.h"

#include <QBoxLayout>
#include <QHash>
#include <QWidget>

namespace lnh {

QList<QWidget*> KeyedWidgets::update(const QList<QUuid>& keys, FunctionRef<QWidget*(const QUuid&)> make)
{
    QList<QString> texts;
    texts.reserve(keys.size());
    for (const QUuid& key : keys)
        texts.append(key.toString(QUuid::WithoutBraces));
    return update(texts, [&](const QString& key) { return make(keys.at(texts.indexOf(key))); });
}

QList<QWidget*> KeyedWidgets::update(const QList<QString>& keys, FunctionRef<QWidget*(const QString&)> make)
{
    QHash<QString, QWidget*> previous;
    for (const auto& [key, row] : std::as_const(rows_))
        previous.insert(key, row);

    QList<std::pair<QString, QWidget*>> rows;
    QList<QWidget*> ordered;
    for (const QString& key : keys) {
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
