#pragma once

// An agent's conversation as a view over its tasks: a JobConversationRow is made only for the tasks
// in view and near it, placed by hand in the viewport, and given back once it scrolls far away.
// The others are counted by their last measured height, or the mean of the measured ones until
// they are first shown, so the scroll bar spans the whole conversation without a widget per task.
// A change of one task updates its row alone. A row that the owner changed (expanded
// instructions, an open timeline, a question being answered, the focus) is kept while its task is
// listed, so it stays as the owner left it.

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <vector>

namespace lnh {

class JobConversationModel;
class JobConversationRow;
class OfficeStore;
struct Job;

class JobConversationList : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit JobConversationList(OfficeStore& store, QWidget* parent = nullptr);

    JobConversationModel* model() const { return model_; }
    // The agent's colour and what clicking a row's status does, for every row.
    void setRowInputs(const QColor& color, std::function<void(const Job&)> open);
    // The row of a task while one is made, else null.
    JobConversationRow* row(const QUuid& jobID) const { return rows_.value(jobID); }
    // The conversation keeps to its end: from its first showing, after followEnd(), and while the
    // owner stays at the end.
    void followEnd();
    bool followsEnd() const { return followEnd_; }

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    void reset();
    void rowChanged(int row);
    // Makes and places the rows in and near view, measures them, and keeps the row at the top of
    // the view where it was unless the conversation follows its end.
    void layoutRows();
    // `inViewOnly`: the rows near the view are not made yet.
    void placeRows(bool inViewOnly);
    // The width rows are measured and placed at.
    int rowWidth() const;
    // Where row `row` starts, by the heights known now.
    int topOf(int row) const { return tops_.at(std::size_t(row)); }
    int rowAt(int y) const;
    int height(int row) const;
    void recomputeTops();
    JobConversationRow* makeRow(int row);
    bool keeps(const JobConversationRow* row) const;
    void release(const QUuid& jobID);
    // Scrolls a part of a row that the tab key reached into view.
    void showFocus(QWidget* focused);
    // The row that holds `widget`, else -1.
    int rowHolding(const QWidget* widget) const;

    QPointer<OfficeStore> store_;
    JobConversationModel* model_ = nullptr;
    QColor color_;
    std::function<void(const Job&)> open_;
    QHash<QUuid, JobConversationRow*> rows_;
    // Per row of the model: its measured height, or -1; and where each row starts (one more entry:
    // the end of the last row).
    std::vector<int> heights_;
    std::vector<int> tops_;
    // Measured heights by task, so that a new list keeps what was measured of the tasks it shares.
    QHash<QUuid, int> measured_;
    int measuredWidth_ = -1;
    qint64 measuredSum_ = 0;
    qint64 measuredCount_ = 0;
    // The row at the top of the view and how far the view starts below the row's top.
    QUuid anchor_;
    int anchorOffset_ = 0;
    bool followEnd_ = true;
    bool laying_ = false;
    bool layoutAgain_ = false;
    // The rows above and below the view are made from the event loop, after the view shows.
    bool marginPending_ = false;
};

} // namespace lnh
