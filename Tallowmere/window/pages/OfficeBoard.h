#pragma once

// The task board of a local office: its tasks as four status columns or as one sorted list, with
// the number of active tasks, a "Needs me" filter, a search and the button for a new task. The
// page changes nothing itself: a click asks the window to open the task or the new-task sheet.
// Cards and rows come from item models, so only what is on screen is laid out however many tasks
// the office holds.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/TaskList.h"
#include "viewblocks/panels/OfficePageView.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace lnh {

class OfficePrimaryButton;
class OfficeSegmentedControl;
class WorkroomSearchField;

namespace panels::board {

// The board's columns, in display order.
enum class Column { waiting, running, blocked, done };

QList<Column> columns();
// "Open", "In progress", "Blocked", "Done".
QString columnTitle(Column column);
// Every status belongs to exactly one column.
Column columnOf(JobStatus status);

// Whether the task waits for the owner: an open question, or an approval, a block or a failure.
bool needsOwner(const Job& job);
// The tasks that pass the filter and the search, in the given order.
TaskList visible(const TaskList& tasks, const QString& search, bool onlyAttention,
                   const std::function<QString(const Job&)>& recipient);
// Queued tasks first, by priority, then queue position, then age; every other task newest first.
// Tasks ranked equal keep their order.
TaskList displayOrder(TaskList tasks);
// The priority a card names: every queued task's, and another task's only when it is raised.
std::optional<TaskPriority> cardPriority(const Job& job);
std::optional<TaskPriority> cardPriority(JobStatus status, std::optional<TaskPriority> priority);

} // namespace panels::board

// One card or row per task; the view paints them on demand.
class OfficeBoardModel : public QAbstractListModel {
    Q_OBJECT

public:
    // What a card or a row draws of its task, and no more: the fields that change while a task
    // runs (its streamed text, steps, usage) are drawn on neither, so that a long history costs a
    // refresh no copy of them and a streamed piece of text no work on the board.
    struct Item {
        QUuid id;
        QString title;
        JobStatus status = JobStatus::queued;
        QString statusLabel;
        std::optional<TaskPriority> priority;
        bool otherOffice = false; // handed to another office: the card shows the office, not an agent
        QString recipient;
        std::shared_ptr<const Desk> desk; // the agent whose figure the card shows

        Item() = default;
        Item(const Job& job, QString recipient, std::shared_ptr<const Desk> desk);
    };
    // A column and the list show the same items: each is made once per refresh.
    using Items = QList<std::shared_ptr<const Item>>;

    using QAbstractListModel::QAbstractListModel;

    void setItems(Items items);
    const Item& item(int row) const { return *items_.at(row); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    Items items_;
};

class OfficeBoard : public OfficePageView {
    Q_OBJECT

public:
    explicit OfficeBoard(OfficePageContext& context, QWidget* parent = nullptr);
    void refresh() override;
    bool refreshLive(const QSet<QUuid>& jobs) override;

    WorkroomSearchField* search() const { return search_; }
    QPushButton* needsMe() const { return needsMe_; }
    OfficeSegmentedControl* layoutChoice() const { return layoutChoice_; }
    OfficePrimaryButton* newTask() const { return newTask_; }
    QLabel* activeCount() const { return active_; }
    // What the content shows: "columns", "list" or "empty".
    QString contentKind() const;
    QListView* columnView(panels::board::Column column) const;
    OfficeBoardModel* columnModel(panels::board::Column column) const;
    QLabel* columnCount(panels::board::Column column) const;
    QLabel* columnEmpty(panels::board::Column column) const;
    QListView* list() const { return list_; }
    OfficeBoardModel* listModel() const { return listModel_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyDescription() const { return emptyDescription_; }

private:
    struct ColumnParts {
        QListView* view = nullptr;
        OfficeBoardModel* model = nullptr;
        QLabel* count = nullptr;
        QLabel* empty = nullptr;
    };

    QWidget* makeColumn(panels::board::Column column);
    QWidget* makeEmptyState();
    // Gathers, sorts and hands the views the tasks that the filter and the search let through.
    void showTasks();
    void open(const QModelIndex& index);

    // What the items were made from: a refresh with the same makes them again for nothing.
    struct Shown {
        quint64 revision = 0;
        std::optional<QUuid> office;
        QString search;
        bool onlyAttention = false;
        bool operator==(const Shown&) const = default;
    };

    OfficePageContext& context_;
    std::optional<Shown> shown_;
    QString searchText_;
    bool onlyAttention_ = false;
    bool listMode_ = false;

    QLabel* active_;
    QPushButton* needsMe_;
    WorkroomSearchField* search_;
    OfficeSegmentedControl* layoutChoice_;
    OfficePrimaryButton* newTask_;
    QStackedWidget* content_;
    QWidget* columnsPage_;
    QList<ColumnParts> columns_;
    QListView* list_;
    OfficeBoardModel* listModel_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
};

} // namespace lnh
