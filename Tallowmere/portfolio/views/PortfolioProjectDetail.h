#pragma once

// One project as the projects page shows it beside its list: status, priority, origin, goal,
// responsible agent, due date, connected offices, folder, next step, its results and the tasks
// linked to it, with the owner's actions on it. The detail changes the document only to archive
// or restore the project; everything else it hands to its host: opening a sheet, a result or a
// task. It follows the store, so names, counts and lists change at once.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/PortfolioRecords.h"
#include "portfolio/views/PortfolioSheet.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class InlineMarkdownText;
class OfficeActionMenu;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
class PathLabel;
class PortfolioDetailPage;
class PortfolioRowButton;
class PortfolioSection;
class PortfolioSourceLabel;
class PortfolioStatusTag;

struct PortfolioProjectDetailActions {
    std::function<void(const Job&)> openJob;                 // task rows
    std::function<void(PortfolioSheet)> openSheet;           // edit / add result / ask director
    std::function<void(const QUuid& resultID)> selectResult; // result rows
    std::function<void(std::optional<QString>)> setIssue;    // archive/restore: message, or none on success
};

class PortfolioProjectDetail : public QWidget {
    Q_OBJECT

public:
    PortfolioProjectDetail(OfficeStore& store, PortfolioProjectDetailActions actions, QWidget* parent = nullptr);

    // Shows the project (as the workspace resolved it now) with the workspace's director (none: fallback
    // words, ask disabled). Called again after every change of the document or of the workspace state.
    void setProject(const OfficeProject& project, const std::optional<Desk>& director);

    const OfficeProject& project() const { return project_; }

    // What the detail shows, for tests and the gallery.
    PortfolioStatusTag* statusTag() const { return tag_; }
    QString priorityText() const;
    QString name() const;
    PortfolioSourceLabel* sourceLabel() const { return source_; }
    QString goalText() const;
    OfficeActionMenu* options() const { return options_; }
    OfficePrimaryButton* askButton() const { return ask_; }
    OfficeQuietButton* addResultButton() const { return addResult_; }
    OfficeQuietButton* editButton() const { return edit_; }
    OfficeQuietButton* revealButton() const { return reveal_; }
    // The values of the "Responsible" and "Due date" facts.
    QString ownerText() const { return ownerText_; }
    QString dueText() const { return dueText_; }
    PortfolioSection* connectedOffices() const { return offices_; }
    QStringList connectedOfficeNames() const;
    PortfolioSection* folderSection() const { return folder_; }
    QString folderText() const;
    PortfolioSection* nextStepSection() const { return nextStep_; }
    QString nextStepText() const;
    PortfolioSection* resultsSection() const { return results_; }
    PortfolioSection* tasksSection() const { return tasks_; }
    const QList<PortfolioRowButton*>& resultRows() const { return resultRows_; }
    const QList<PortfolioRowButton*>& taskRows() const { return taskRows_; }
    // The tasks the rows show, in their order.
    const QList<Job>& shownTasks() const { return shownTasks_; }
    // Whether the action buttons stand in a column because the row is too narrow.
    bool actionsStacked() const;
    // How many times the detail has gone over the office's tasks for its own, which a change of no
    // more than some tasks' live fields must not make it do.
    int taskSearches() const { return taskSearches_; }

    // What the menu's entries and buttons do.
    void archiveOrRestore();
    void reveal();

private:
    PortfolioSection* listSection(const QString& name, const QString& title, const QString& emptyName,
                                  const QString& emptyText, QLabel*& empty);
    QWidget* buildHeader();
    QWidget* buildFolder();
    void refresh();
    void refreshFacts();
    void refreshOffices();
    void refreshResults();
    void refreshTasks();
    // After a change of only the live fields of `jobs`: the rows of those among the shown tasks.
    void refreshLiveTasks(const QSet<QUuid>& jobs);
    void showTasks(QList<Job> tasks);
    void open(PortfolioSheet sheet);

    QPointer<OfficeStore> store_;
    PortfolioProjectDetailActions actions_;
    OfficeProject project_;
    bool shown_ = false;
    std::optional<Desk> director_;

    PortfolioDetailPage* page_ = nullptr;
    PortfolioStatusTag* tag_ = nullptr;
    QLabel* priority_ = nullptr;
    OfficeActionMenu* options_ = nullptr;
    QLabel* name_ = nullptr;
    QVBoxLayout* header_ = nullptr;
    PortfolioSourceLabel* source_ = nullptr;
    std::optional<QUuid> sourceRemote_;
    QUuid sourceHome_;
    InlineMarkdownText* goal_ = nullptr;
    QWidget* actionRow_ = nullptr;
    OfficePrimaryButton* ask_ = nullptr;
    OfficeQuietButton* addResult_ = nullptr;
    OfficeQuietButton* edit_ = nullptr;
    QWidget* facts_ = nullptr;
    QString ownerText_;
    QString dueText_;
    PortfolioSection* offices_ = nullptr;
    QStringList officeNames_;
    PortfolioSection* folder_ = nullptr;
    PathLabel* folderPath_ = nullptr;
    OfficeQuietButton* reveal_ = nullptr;
    PortfolioSection* nextStep_ = nullptr;
    InlineMarkdownText* nextStepText_ = nullptr;
    PortfolioSection* results_ = nullptr;
    QLabel* noResults_ = nullptr;
    QList<PortfolioRowButton*> resultRows_;
    QStringList resultsShown_;
    PortfolioSection* tasks_ = nullptr;
    QLabel* noTasks_ = nullptr;
    QList<PortfolioRowButton*> taskRows_;
    QList<Job> shownTasks_;
    QStringList tasksShown_;
    int taskSearches_ = 0;
    // The store's revision last shown.
    quint64 shownRevision_ = 0;
};

} // namespace lnh
