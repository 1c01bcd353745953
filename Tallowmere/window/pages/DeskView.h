#pragma once

// The page of one agent: who it is (avatar, name, role, model and account), its status with the
// owner's direct controls over it (context and memory, saved computer permissions, wake, pause or
// resume deliveries), and three tabs: its conversation with a search, the office's routing of its
// tasks, and its configuration. The window supplies everything shown and updates the page in place
// after every change, so the tab, the search, the rows and the scroll position stay.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/TaskList.h"

#include <QColor>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace lnh {

class AgentGlyph;
class AgentModelLabel;
class AgentRoleBadge;
class AgentStatusLabel;
class DeskSettings;
class ElidedLabel;
class JobConversationList;
class JobConversationRow;
class OfficeActivityList;
class OfficeQuietButton;
class OfficeStore;
class WorkroomSearchField;

struct DeskViewInputs {
    Desk desk;
    QString provider; // the label of the agent's account
    QString status;
    QColor color;
    QList<QUuid> tasks;           // the agent's tasks, in document order
    QList<OfficeActivity> events; // the activity entries that belong to the agent's tasks
    std::function<void(const Job&)> open;
    std::function<void()> openMacPermissions; // empty: the page offers no computer permissions
};

class DeskView : public QWidget {
    Q_OBJECT

public:
    // The tabs, in the order shown.
    enum class Detail { messages, routing, settings };
    static QString title(Detail detail);

    explicit DeskView(OfficeStore& store, QWidget* parent = nullptr);

    void setInputs(const DeskViewInputs& inputs);
    // Shows the stored state of those of `jobs` that are the agent's, after a change of only their
    // live fields (streamed text, a run step): their rows alone are updated. False while a search
    // is entered, since the text may change what it finds; the page then needs new inputs.
    bool refreshLive(const QSet<QUuid>& jobs);
    const DeskViewInputs& inputs() const { return inputs_; }

    Detail tab() const { return tab_; }
    void setTab(Detail tab);
    // Closer rows and edges, and the status beside the name, for a page too short to show enough
    // of the conversation otherwise.
    void setCompact(bool compact);
    // Some task of the agent is queued, running or waiting for approval.
    bool busy() const;
    static bool isBusy(const TaskList& tasks);
    // The conversation's tasks, in the order shown, and the row of one task while one is made (for
    // the tasks in view and near it).
    QList<QUuid> shownRows() const;
    JobConversationRow* row(const QUuid& jobID) const;
    JobConversationList* conversation() const { return conversation_; }
    // The Routing tab's list of the agent's activity, brought up to date first: the list takes the
    // entries only while its tab is shown or when asked for.
    OfficeActivityList* routing();
    // The Configuration tab's form of the agent shown, made when first shown or asked for.
    DeskSettings* settings();
    // Whether the context and memory sheet is open.
    bool contextShown() const;

Q_SIGNALS:
    void tabChanged(Detail tab);

private:
    QWidget* makeIdentityRow();
    QWidget* makeStatusRow();
    QWidget* makeTabBar();
    QWidget* makeMessagesPage();
    QWidget* makeRoutingPage();
    void refreshIdentity();
    void refreshStatus();
    void refreshConversation();
    // The search shows while there are tasks to search, on the conversation's tab.
    void showSearch();
    void refreshRouting();
    void refreshSettings();
    // Bring a tab that is not shown up to date, only when it is about to be shown or asked for.
    void prepareRouting();
    void prepareSettings();
    void showContext();
    // Opens a task as the inputs of the moment say.
    std::function<void(const Job&)> opener();

    QPointer<OfficeStore> store_;
    DeskViewInputs inputs_;
    Detail tab_ = Detail::messages;
    std::optional<qsizetype> taskCount_;

    AgentGlyph* glyph_ = nullptr;
    ElidedLabel* name_ = nullptr;
    AgentRoleBadge* badge_ = nullptr;
    AgentModelLabel* model_ = nullptr;
    AgentStatusLabel* status_ = nullptr;
    OfficeQuietButton* context_ = nullptr;
    OfficeQuietButton* macPermissions_ = nullptr;
    OfficeQuietButton* wake_ = nullptr;
    OfficeQuietButton* pause_ = nullptr;
    std::array<QAbstractButton*, 3> tabButtons_{};
    QVBoxLayout* column_ = nullptr;
    QBoxLayout* heading_ = nullptr;
    QHBoxLayout* tabsRow_ = nullptr;
    bool compact_ = false;
    bool hasTasks_ = false;
    QVBoxLayout* messagesColumn_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    WorkroomSearchField* search_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QWidget* noResults_ = nullptr;
    QLabel* noResultsTitle_ = nullptr;
    // Keeps to its end on first showing, when a task arrives while no search is entered, and while
    // the owner stays at the end.
    JobConversationList* conversation_ = nullptr;
    OfficeActivityList* routingList_ = nullptr;
    QWidget* noActivity_ = nullptr;
    // The list has not taken the latest inputs' entries.
    bool routingStale_ = false;
    QWidget* settingsPage_ = nullptr;
    DeskSettings* settings_ = nullptr;
    QPointer<QDialog> contextSheet_;
};

} // namespace lnh
