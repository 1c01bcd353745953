#pragma once

// The office's activity feed: hires, assignments, results, attention notes and management changes,
// newest first, one row per entry, with an unread dot, the kind's symbol, the title and detail, the
// time of day and, for an entry of a task, a button that opens the task. The computer actions of
// one task stand as a single row, a summary once there are two or more. The list only shows: it
// marks nothing read and edits nothing. Its hosts show their own empty state instead of an empty
// list. The host updates it in place after every change; rows are kept per entry, so the scroll
// position stays and an unchanged row is not touched. Rows are listed in batches as the owner
// scrolls towards the end, and only those in and near the view are widgets (see LazyRows): a long
// record costs the window the rows on screen, however far it has been scrolled.

#include "model/OfficeState.h"

#include <QColor>
#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class LazyRows;
class OfficeSymbolButton;

namespace panels {

// One row of the feed: its entry and the title and detail it shows.
struct ActivityRow {
    OfficeActivity entry;
    QString title;
    QString detail;
    bool operator==(const ActivityRow&) const = default;
};

// The rows for entries in stored order (oldest first), newest first. Of the computer actions of
// one task only the latest stays, where it falls among the other entries; with two or more it
// sums them up. A computer action without a task, and every other entry, is a row of its own.
QList<ActivityRow> activityRows(const QList<OfficeActivity>& events);

// The symbol and colour of an entry's kind.
QString activitySymbol(OfficeActivityKind kind);
QColor activityColour(OfficeActivityKind kind);

} // namespace panels

// One row of the feed.
class OfficeActivityRow : public QWidget {
    Q_OBJECT

public:
    explicit OfficeActivityRow(QWidget* parent = nullptr);

    void setRow(const panels::ActivityRow& row);
    const panels::ActivityRow& row() const { return row_; }
    bool unreadShown() const { return unread_; }

Q_SIGNALS:
    // The owner clicked the open button of an entry of a task.
    void openTask(const QUuid& jobID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showTime();

    panels::ActivityRow row_;
    bool unread_ = true;
    QWidget* dot_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* time_ = nullptr;
    OfficeSymbolButton* openTask_ = nullptr;
};

class OfficeActivityList : public QWidget {
    Q_OBJECT

public:
    explicit OfficeActivityList(QWidget* parent = nullptr);

    // The entries in stored order (oldest first) and what opens a task by its id; the id may name
    // a task that is gone, which the host decides about.
    void setInputs(const QList<OfficeActivity>& events, std::function<void(const QUuid&)> open);

    // Rows are listed in batches of this many, the next when the owner scrolls to the end.
    static constexpr qsizetype rowBatch = 60;

    // The rows of the whole feed, top first.
    const QList<panels::ActivityRow>& rows() const { return all_; }
    // The entries of the rows listed so far, top first, and the row of one entry while it is made:
    // a row scrolled far out of view is let go and made again as it comes back near.
    QList<QUuid> shownRows() const { return order_; }
    OfficeActivityRow* row(const QUuid& entryID) const { return rows_.value(entryID); }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void showMore();
    void showRows();
    OfficeActivityRow* makeRow(int at);

    QList<OfficeActivity> events_;
    QList<panels::ActivityRow> all_;
    qsizetype built_ = rowBatch;
    std::function<void(const QUuid&)> open_;
    // The rows made, by entry; the height of each row let go; the rows listed, top first.
    QHash<QUuid, OfficeActivityRow*> rows_;
    QHash<QUuid, int> released_;
    QList<QUuid> order_;
    QList<panels::ActivityRow> listed_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    LazyRows* lazy_ = nullptr;
};

} // namespace lnh
