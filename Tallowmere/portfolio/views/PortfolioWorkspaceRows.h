#pragma once

// The Projects and Results lists: their entries as rows of a model under a list view, whose
// delegate paints each entry with one row widget that it fills anew for every entry it paints. Only
// the rows in view are painted and no widget is made per record, however long the list; the look
// of a row is the look of its widget, which shows the record its list hands it and keeps nothing
// else.

#include "model/PortfolioRecords.h"
#include "viewblocks/kit/CardRowButton.h"

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>

#include <limits>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeStore;
class PortfolioSourceLabel;
class PortfolioStatusTag;
class SpacedLabel;

// Where a row's origin label stands: it is made again when the office it names changes.
class PortfolioRowOrigin {
public:
    PortfolioRowOrigin(OfficeStore& store, QVBoxLayout* column, int index);
    void show(const std::optional<QUuid>& remoteOfficeID, const std::optional<QUuid>& homeOfficeID, QWidget* row);
    // What the label would show for these offices: its height hangs on this alone at a width.
    QString shownText(const std::optional<QUuid>& remoteOfficeID, const std::optional<QUuid>& homeOfficeID) const;
    static QString shownText(const OfficeStore& store, const std::optional<QUuid>& remoteOfficeID,
                             const std::optional<QUuid>& homeOfficeID);
    PortfolioSourceLabel* label() const { return label_; }

private:
    QPointer<OfficeStore> store_;
    QVBoxLayout* column_;
    int index_;
    PortfolioSourceLabel* label_ = nullptr;
    std::optional<QUuid> remoteOfficeID_;
    std::optional<QUuid> homeOfficeID_;
};

// A project: its name and status dot, its goal, its origin, and a line with the status, a high or
// urgent priority and the day of its last update.
class PortfolioProjectRow : public CardRowButton {
    Q_OBJECT

public:
    PortfolioProjectRow(OfficeStore& store, QWidget* parent = nullptr);
    ~PortfolioProjectRow() override;

    void setProject(const OfficeProject& project);
    // What the height of this row, as laid out at its present width, would hang on were it to show
    // `project`: rows alike in it are equally high. Only the wrapped texts are measured, not the row.
    QString heightKey(const OfficeProject& project);
    const OfficeProject& project() const { return project_; }
    // The name assistive tools read for the row of `project`.
    static QString accessibleText(const OfficeProject& project);

    QString name() const;
    QString goal() const;
    QString statusText() const;
    QString priorityText() const;
    QString dateText() const;
    PortfolioSourceLabel* origin() const { return origin_.label(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintDot();

    OfficeProject project_;
    SpacedLabel* name_;
    QLabel* dot_;
    SpacedLabel* goal_;
    PortfolioRowOrigin origin_;
    QLabel* status_;
    QLabel* priority_;
    QLabel* date_;
    // The status the dot was painted for.
    std::optional<ProjectStatus> dotStatus_;
    // Made like the name and the goal, to measure other texts in their place.
    std::unique_ptr<SpacedLabel> nameMeasure_;
    std::unique_ptr<SpacedLabel> goalMeasure_;
};

// A result: its title, its project, its origin, its status tag and the number of its latest version.
class PortfolioResultRow : public CardRowButton {
    Q_OBJECT

public:
    PortfolioResultRow(OfficeStore& store, QWidget* parent = nullptr);
    ~PortfolioResultRow() override;

    // `projectName` and `origin` as the list resolves them; `homeOfficeID` is the page's office.
    void setResult(const ProjectResult& result, const QString& projectName, const std::optional<QUuid>& origin,
                   const QUuid& homeOfficeID);
    // As PortfolioProjectRow::heightKey, for a result.
    QString heightKey(const ProjectResult& result, const QString& projectName, const std::optional<QUuid>& origin,
                      const QUuid& homeOfficeID);
    const ProjectResult& result() const { return result_; }
    // The name assistive tools read for the row of `result`.
    static QString accessibleText(const ProjectResult& result);

    QString title() const;
    QString projectName() const;
    QString versionText() const;
    PortfolioStatusTag* tag() const { return tag_; }
    PortfolioSourceLabel* origin() const { return origin_.label(); }

private:
    ProjectResult result_;
    SpacedLabel* title_;
    QLabel* project_;
    PortfolioRowOrigin origin_;
    PortfolioStatusTag* tag_;
    QLabel* version_;
    // Made like the title, to measure other titles in its place.
    std::unique_ptr<SpacedLabel> titleMeasure_;
};

// The title of a remote office over its group of rows.
class PortfolioGroupHeading : public QWidget {
    Q_OBJECT

public:
    explicit PortfolioGroupHeading(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;

private:
    QLabel* title_;
};

// One entry of the list: the heading of a remote office's group, or the row of a project or of a
// result with what the page resolves for it.
struct PortfolioListRow {
    // "group-", "project-" or "result-" and the id.
    QString key;
    std::optional<QString> heading;
    std::optional<OfficeProject> project;
    std::optional<ProjectResult> result;
    // A result's project name and origin, and the page's office.
    QString projectName;
    std::optional<QUuid> origin;
    QUuid homeOfficeID;
    // What the row shows of its origin (PortfolioRowOrigin::shownText): a renamed office is another
    // row, which is measured and painted again.
    QString originText;

    bool operator==(const PortfolioListRow&) const = default;
};

class PortfolioListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { keyRole = Qt::UserRole + 1, selectedRole };

    using QAbstractListModel::QAbstractListModel;

    // The entries to list. The same keys in the same order change only the rows that differ; any
    // other list starts the model afresh. Entries as shown change nothing.
    void setRows(QList<PortfolioListRow> rows);
    const QList<PortfolioListRow>& rows() const { return rows_; }
    const PortfolioListRow& row(int row) const { return rows_.at(row); }
    // The rows shown selected, by key; only those whose mark changes are told.
    void setSelected(const QSet<QString>& keys);
    bool isSelected(int row) const { return selected_.contains(rows_.at(row).key); }

    // The height of a row measured at a width, kept while the row shows the same; -1 while unknown.
    int measured(int row, int width) const;
    void setMeasured(int row, int width, int height) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The row's name as its display text and accessible name, its key and its mark.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Headings are neither clicked nor reached by the keys.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Measure {
        int width = -1;
        int height = -1;
    };

    QList<PortfolioListRow> rows_;
    mutable QList<Measure> measures_;
    QSet<QString> selected_;
};

// Paints an entry with the row widget of its kind, filled with the entry, marked, hovered and
// pressed as the view says, at the view's width.
class PortfolioRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The room below each entry, before the next; below the last one, the list's end margin.
    static constexpr int rowGap = 6;
    static constexpr int endGap = 14;

    PortfolioRowDelegate(OfficeStore& store, QObject* parent);
    ~PortfolioRowDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row widget filled with the entry at `row` of `model` at `width`, as it would paint it.
    QWidget* rowWidget(const PortfolioListModel& model, int row, int width, const QWidget* view) const;
    // The entry's height at `width`, without the room below it. A row alike in height to one laid
    // out before at that width takes its height without a layout of its own, so that a long list
    // is measured fast.
    int rowHeight(const PortfolioListModel& model, int row, int width, const QWidget* view) const;
    // While the list lays out a long list: from `row` on, an entry not yet measured is given
    // `height`, so that its first screen is painted before the rest is measured. INT_MAX for none.
    void estimateFrom(int row, int height)
    {
        estimateFrom_ = row;
        estimate_ = height;
    }

private:
    template <class Row>
    Row* stamp(std::unique_ptr<Row>& made, const QWidget* view) const;
    // What the entry's height hangs on at `width`, empty for a heading (which is always laid out).
    QString heightKey(const PortfolioListRow& entry, int width, const QWidget* view) const;

    QPointer<OfficeStore> store_;
    mutable std::unique_ptr<PortfolioProjectRow> projectRow_;
    mutable std::unique_ptr<PortfolioResultRow> resultRow_;
    mutable std::unique_ptr<PortfolioGroupHeading> heading_;
    // Heights of rows laid out, by their height key; forgotten when the rows' font changes.
    mutable QHash<QString, int> heights_;
    int estimateFrom_ = std::numeric_limits<int>::max();
    int estimate_ = 0;
};

// The list itself: a borderless view of entries as wide as it is, on the surface behind it. A click,
// Enter or Space on a row picks it; the arrow keys and Tab go from row to row. A long list is laid
// out in one pass by the measured heights of its first screen and estimated ones below it, and
// again once the rest are measured, after its first paint. (QListView's own batched layout places
// no entry at all until its last pass: nothing would be painted or found under the pointer until
// then.)
class PortfolioWorkspaceList : public QListView {
    Q_OBJECT

public:
    PortfolioWorkspaceList(OfficeStore& store, QWidget* parent = nullptr);

    PortfolioListModel* rows() const { return model_; }
    PortfolioRowDelegate* delegate() const { return delegate_; }
    // The row widget as it paints the entry at `row` now. One widget paints every entry of its
    // kind: read it before asking for another entry. Null for another kind.
    PortfolioProjectRow* projectRow(int row) const;
    PortfolioResultRow* resultRow(int row) const;
    PortfolioGroupHeading* headingRow(int row) const;
    // Where the entry at `row` stands in the viewport, without the room below it.
    QRect rowRect(int row) const;
    // The row the pointer holds down, else -1.
    int pressedRow() const { return pressed_; }

    // At most this many entries past the first screen are measured before the first paint; a
    // longer list gives the rest an estimated height and measures them after it, a few at a time.
    static constexpr int measuredAtOnce = 200;

    // Lays the entries out, and after a fresh start of the model goes back to where it was scrolled.
    void doItemsLayout() override;
    // Whether every entry stands where the measured heights of those above it put it.
    bool isLaidOut() const { return !measuring_.isActive(); }

Q_SIGNALS:
    void picked(const PortfolioListRow& row);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* rowWidget(int row) const;
    void pick(const QModelIndex& index);
    void setPressed(int row);

    PortfolioListModel* model_;
    PortfolioRowDelegate* delegate_;
    int pressed_ = -1;
    // Kept over a fresh start of the model: the scroll offset and the current entry.
    int keptScroll_ = 0;
    QString keptCurrent_;
    // Whether the next layouts go back to keptScroll_, until one places every entry by its
    // measured height.
    bool keepScroll_ = false;
    // Measures the entries that the last layout gave an estimated height, after the first paint.
    QBasicTimer measuring_;
    // Whether the list is being laid out: a scroll meanwhile is the layout's, not the owner's.
    bool layingOut_ = false;
};

} // namespace lnh
