#pragma once

// The services screen's list beside the detail of the selected connection: side by side from a
// width of 650 up, the list over the detail below it. The list reads the screen's row model; the
// detail is made afresh whenever another connection is selected.

#include "model/Office.h"

#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QAbstractItemModel;
class QBoxLayout;
class QListView;

namespace lnh {

class ExtensionEmpty;
class ExtensionSurface;
class ManagedExtensionDetail;
class OfficeStore;

// A row of the services list: the kind's symbol on a small tile, the name over the status, on a
// rounded fill while the row is the selected one.
class ExtensionServiceDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowGap = 5;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ExtensionServicesLayout : public QWidget {
    Q_OBJECT

public:
    ExtensionServicesLayout(OfficeStore& store, Office office, QAbstractItemModel& rows, QWidget* parent = nullptr);

    // The detail of this entry, or the placeholder for none; the same entry keeps its detail.
    void showDetail(const std::optional<QString>& id);

    bool stacked() const;
    ExtensionSurface* listPanel() const { return listPanel_; }
    ExtensionSurface* detailPanel() const { return detailPanel_; }
    QListView* list() const { return list_; }
    // The detail shown now; null while the placeholder shows.
    ManagedExtensionDetail* detail() const { return detail_; }
    ExtensionEmpty* placeholder() const { return placeholder_; }

Q_SIGNALS:
    // A row was chosen; the id of its entry.
    void chosen(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);
    void followRows();

    OfficeStore& store_;
    Office office_;
    QAbstractItemModel& rows_;
    QBoxLayout* box_;
    ExtensionSurface* listPanel_;
    QListView* list_;
    QWidget* noMatch_;
    ExtensionSurface* detailPanel_;
    ManagedExtensionDetail* detail_ = nullptr;
    ExtensionEmpty* placeholder_ = nullptr;
    std::optional<bool> stacked_;
};

} // namespace lnh
