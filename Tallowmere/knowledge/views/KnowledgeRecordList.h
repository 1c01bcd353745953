#pragma once

// The knowledge centre's list: its records as rows of a model, painted by a light delegate as the
// office's navigation rows (the selected one marked), so that only the rows scrolled into view are
// ever drawn.

#include "model/WorkRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>
#include <QUuid>

#include <optional>

namespace lnh {

// What one row shows of a record.
struct KnowledgeRow {
    QUuid id;
    KnowledgeKind kind = KnowledgeKind::fact;
    QString title;
    // The record's origin and project on one line.
    QString source;
    // The day it was last updated.
    QString date;

    bool operator==(const KnowledgeRow&) const = default;
};

class KnowledgeRecordModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, kindRole, sourceRole, dateRole, selectedRole };

    using QAbstractListModel::QAbstractListModel;

    // New rows; nothing happens when they are the ones shown.
    void setRows(const QList<KnowledgeRow>& rows);
    const QList<KnowledgeRow>& rows() const { return rows_; }
    // The record whose row is marked; none, or one not listed, marks no row.
    void setSelected(const std::optional<QUuid>& id);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<KnowledgeRow> rows_;
    std::optional<QUuid> selected_;
};

// Paints a row: the kind's symbol and name in the accent, the title on at most two lines, the
// origin and project, and the date, 13 in from the row's edges.
class KnowledgeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The room below each row, before the next.
    static constexpr int rowGap = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list itself: a borderless view of rows as wide as it is, on the background behind it, that
// tells which record the owner picked by click or keyboard.
class KnowledgeRecordList : public QListView {
    Q_OBJECT

public:
    explicit KnowledgeRecordList(KnowledgeRecordModel* model, QWidget* parent = nullptr);

    KnowledgeRecordModel* rows() const { return model_; }
    // Makes the list as tall as its rows, up to `limit`, for a page that scrolls itself; past the
    // limit the list scrolls its rows.
    void setFitsRows(int limit);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the row of a record stands in the viewport; empty when it is not listed.
    QRect rowRect(const QUuid& id) const;

Q_SIGNALS:
    void picked(const QUuid& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height of every row, at the list's width.
    int rowsHeight() const;

    KnowledgeRecordModel* model_;
    // The most the list stands tall while it fits its rows; none while it takes what it is given.
    std::optional<int> fitLimit_;
};

} // namespace lnh
