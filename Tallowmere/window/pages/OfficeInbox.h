#pragma once

// The inbox page of a local office: the decisions the owner owes (tasks with an open question,
// tasks waiting for approval, blocked and failed work, then unread notices that no listed task
// stands for) and, on the other side of a switch, the office's whole activity record. A button
// marks the office's entries read. A decision card opens its task in the window's task sheet, and
// a task's open question is answered in place.
//
// The decisions are rows of a model that hands them out in batches as the owner scrolls, so an
// office with thousands of decisions makes cards only for what has been scrolled to, and lets go of
// the cards scrolled far out of view (see LazyRows). Cards are kept per task and notice across
// refreshes, and a card with an answer being typed is never let go, so the answer survives both
// the store's changes and scrolling.

#include "model/Job.h"
#include "model/OfficeState.h"
#include "viewblocks/panels/OfficePageView.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lnh {

class JobQuestionCard;
class LazyRows;
class OfficeActivityList;
class OfficeQuietButton;
class OfficeSegmentedControl;
class OfficeStore;
class OfficeTaskIndex;

namespace panels {

// What needs a decision from the owner, in the order the inbox lists it.
struct InboxDecisions {
    QList<Job> tasks;
    QList<OfficeActivity> notices;

    qsizetype count() const { return tasks.size() + notices.size(); }
};

// What of an office's tasks and feed needs a decision, from its task index.
InboxDecisions inboxDecisions(const OfficeTaskIndex& index);

// The symbol of a task card: a question wins over the task's status.
QString decisionSymbol(const Job& job);
// Whether some entry is not yet read; an entry never marked counts as unread.
bool hasUnread(const QList<OfficeActivity>& events);

} // namespace panels

// The decisions as list rows: the tasks, then the notices. Only the first batches are rows; the
// view asks for more (fetchMore) as the owner scrolls to the end.
class InboxDecisionModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, isTaskRole };
    static constexpr int rowBatch = 40;

    using QAbstractListModel::QAbstractListModel;

    // New decisions; as many rows as were handed out stay handed out, at least one batch.
    void setDecisions(const panels::InboxDecisions& decisions);
    const panels::InboxDecisions& decisions() const { return decisions_; }

    // Takes a new record of a listed task whose live fields changed (its activity line, its run);
    // a handed-out row says so with dataChanged. False when the task is not among the decisions.
    bool updateTask(const Job& job);

    // The task or notice of a row; null for a row of the other kind.
    const Job* task(int row) const;
    const OfficeActivity* notice(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    panels::InboxDecisions decisions_;
    // Each listed task's row, so that a change of one task finds it without a search.
    QHash<QUuid, int> taskRows_;
    int fetched_ = 0;
};

// The card of a task that needs the owner.
class InboxTaskCard : public QWidget {
    Q_OBJECT

public:
    InboxTaskCard(OfficeStore& store, QWidget* parent = nullptr);

    void setJob(const Job& job, const QString& recipient);
    const Job& job() const { return job_; }
    JobQuestionCard* questionCard() const { return question_; }
    OfficeQuietButton* openButton() const { return open_; }

Q_SIGNALS:
    void openTask(const QUuid& jobID);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Job job_;
    QString symbolName_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    OfficeQuietButton* open_ = nullptr;
    JobQuestionCard* question_ = nullptr;
    QLabel* activity_ = nullptr;
};

// The card of an unread notice that no listed task stands for.
class InboxNoticeCard : public QWidget {
    Q_OBJECT

public:
    explicit InboxNoticeCard(QWidget* parent = nullptr);

    void setNotice(const OfficeActivity& notice);
    const OfficeActivity& notice() const { return notice_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OfficeActivity notice_;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

class OfficeInbox : public OfficePageView {
    Q_OBJECT

public:
    explicit OfficeInbox(OfficePageContext& context, QWidget* parent = nullptr);
    void refresh() override;
    // The decisions are chosen by status and question, never by live fields, and the activity
    // record by feed entries: a live change updates the cards of those tasks alone.
    bool refreshLive(const QSet<QUuid>& jobs) override;

    // View state: the activity record (true) or the decisions (false, the start).
    bool showsActivity() const { return activity_; }
    void setShowsActivity(bool activity);

    // Opens the task in the window's task sheet; a task that is gone does nothing.
    void open(const QUuid& jobID);

    InboxDecisionModel* model() const { return model_; }
    OfficeSegmentedControl* viewSwitch() const { return switch_; }
    OfficeQuietButton* markReadButton() const { return markRead_; }
    QLabel* subtitle() const { return subtitle_; }
    // The cards made now, in their order: task cards, then notice cards. Cards scrolled far out of
    // view are let go and made again as they come back near.
    QList<QWidget*> cards() const;
    QScrollArea* decisionsArea() const { return scroll_; }
    OfficeActivityList* activityList() const { return activityList_; }
    // The page shown below the switch: the cards, "caught up", the activity list or "no activity".
    QWidget* content() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void showCards();
    // Makes the card of a row, with the row's task or notice.
    QWidget* makeCard(int row);
    void fillCard(QWidget* card, int row);
    // Brings the made cards of these rows up to date with their tasks.
    void updateCards(const QModelIndex& first, const QModelIndex& last);

    OfficePageContext& context_;
    bool activity_ = false;
    InboxDecisionModel* model_ = nullptr;
    QLabel* subtitle_ = nullptr;
    OfficeQuietButton* markRead_ = nullptr;
    OfficeSegmentedControl* switch_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* caughtUp_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    OfficeActivityList* activityList_ = nullptr;
    QWidget* noActivity_ = nullptr;
    LazyRows* lazy_ = nullptr;
    // The cards made, by task or notice; the height of each card let go; each row's key.
    QHash<QString, QPointer<QWidget>> cards_;
    QHash<QString, int> released_;
    QList<QString> keys_;
};

} // namespace lnh
