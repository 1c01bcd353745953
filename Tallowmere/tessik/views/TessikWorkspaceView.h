#pragma once

// The "Tasks & projects" page of a Tessik office: read-only, what the connected account exposes in
// the stored workspace: its projects as a grid of cards and its conversations and subagents as a
// list of cards, with a project filter, a search and a "Working / needs input" switch. It fetches
// nothing itself; the host refreshes the workspace and opens conversations in the browser.
//
// A workspace may hold thousands of projects and conversations, so both the grid and the list are
// rows of models that hand them out in batches as the owner scrolls; cards are made only for rows
// handed out, and kept per id across redraws.

#include "model/Date.h"
#include "model/Office.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class OfficeQuietButton;
class TessikWorkspaceFreshness;

namespace tessikWorkspace {

// The office's stored snapshot while it was read with the account the office is connected with
// now (server, credential, principal, organisation and workspace); a snapshot of another account
// counts as none. Points into `office`.
const TessikWorkspaceSnapshot* shown(const Office& office);
// Whether the shown snapshot is the account's present state at `now`.
bool isCurrent(const Office& office, Date now);

// The conversations the list shows: those of the filtered project (all of them when no project or
// one the snapshot no longer holds is chosen), in stored order, that pass the activity switch and
// the search.
QList<TessikWorkspaceSession> visible(const TessikWorkspaceSnapshot* snapshot, const std::optional<QString>& projectID,
                                      const QString& search, bool activeOnly);

// "Needs input", "Working", "Failed" or "Idle", in that precedence.
QString statusWord(const TessikWorkspaceSession& session);
// The owner's date: abbreviated day and short time in the current locale.
QString dateText(Date date);

// Which project each conversation belongs to, and how many of a project's conversations work or
// wait, as `sessionsFor` decides membership, found in one walk of the conversations instead of
// one walk per project.
class Membership {
public:
    struct Counts {
        int loaded = 0;
        int working = 0;
        int awaitingInput = 0;
    };

    explicit Membership(const TessikWorkspaceSnapshot& snapshot);

    // By position in the snapshot's projects.
    Counts counts(qsizetype project) const { return counts_.value(project); }
    // The position of the first project holding a conversation of that id; none when no project does.
    std::optional<qsizetype> projectOf(const QString& sessionID) const;

private:
    QList<Counts> counts_;
    QHash<QString, qsizetype> firstProject_;
};

} // namespace tessikWorkspace

// The ids of a list of cards, of which only the first batches are rows; the view asks for more
// (fetchMore) as the owner scrolls to the end.
class TessikWorkspaceRows : public QAbstractListModel {
    Q_OBJECT

public:
    TessikWorkspaceRows(int batch, QObject* parent = nullptr);

    // New ids; as many rows as were handed out stay handed out, at least one batch, unless
    // `rewind` takes the list back to its first batch (another list altogether).
    void setIDs(const QStringList& ids, bool rewind = false);
    const QStringList& ids() const { return ids_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    int batch_;
    QStringList ids_;
    int fetched_ = 0;
};

// One project: a plain button that chooses the project as the filter, or clears the filter when it
// is the chosen one already.
class TessikProjectCard : public QAbstractButton {
    Q_OBJECT

public:
    explicit TessikProjectCard(QWidget* parent = nullptr);

    // `loaded` are the counts of the project's conversations in the snapshot; without
    // `activityAvailable` the card says that current activity is unknown.
    void setProject(const TessikWorkspaceProject& project, const tessikWorkspace::Membership::Counts& loaded,
                    bool activityAvailable, bool selected);
    const QString& projectID() const { return projectID_; }
    bool isSelected() const { return selected_; }

    QLabel* nameLabel() const { return name_; }
    QLabel* activityLabel() const { return activity_; }
    QLabel* countsLabel() const { return counts_; }
    QLabel* latestLabel() const { return latest_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString projectID_;
    bool selected_ = false;
    QLabel* name_ = nullptr;
    QLabel* activity_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* latest_ = nullptr;
};

// One conversation or subagent.
class TessikTaskCard : public QWidget {
    Q_OBJECT

public:
    explicit TessikTaskCard(QWidget* parent = nullptr);

    // `status` is the text and colour the view decided; persona and project names when known.
    void setSession(const TessikWorkspaceSession& session, const std::optional<QString>& persona,
                    const std::optional<QString>& project, const QString& status, const QColor& statusColour);
    const QString& sessionID() const { return sessionID_; }

    QLabel* symbolLabel() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* metaLabel() const { return meta_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* objectiveLabel() const { return objective_; }
    QLabel* purposeLabel() const { return purpose_; }
    QLabel* modelLabel() const { return model_; }
    QLabel* dateLabel() const { return date_; }
    OfficeQuietButton* openButton() const { return open_; }

Q_SIGNALS:
    void openSession(const QString& sessionID);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString sessionID_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* objective_ = nullptr;
    QLabel* purpose_ = nullptr;
    QLabel* model_ = nullptr;
    QLabel* date_ = nullptr;
    OfficeQuietButton* open_ = nullptr;
};

// The project cards in as many equal columns of at least 230 as fit; the cards of a line share
// the height of the tallest.
class TessikProjectGrid : public QWidget {
    Q_OBJECT

public:
    explicit TessikProjectGrid(QWidget* parent = nullptr);

    void setCards(const QList<TessikProjectCard*>& cards);
    const QList<TessikProjectCard*>& cards() const { return cards_; }
    int columns() const { return columns_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height of each line of cards in `columns` columns of `columnWidth`.
    QList<int> lineHeights(int columns, qreal columnWidth) const;
    void place();

    QList<TessikProjectCard*> cards_;
    int columns_ = 1;
};

class TessikWorkspaceView : public QWidget {
    Q_OBJECT

public:
    explicit TessikWorkspaceView(QWidget* parent = nullptr);

    // Draws the page for the office as it stands now, or at `now` for tests. A change of the
    // snapshot's projects that drops the chosen project clears the project filter.
    void setInputs(const Office& office, bool syncing);
    void setInputs(const Office& office, bool syncing, Date now);

    std::optional<QString> projectID() const { return projectID_; }
    void setProjectID(const std::optional<QString>& projectID);
    QString search() const { return search_; }
    void setSearch(const QString& search);
    bool activeOnly() const { return activeOnly_; }
    void setActiveOnly(bool activeOnly);

    // What the list shows now.
    QList<TessikWorkspaceSession> visible() const;

    OfficeQuietButton* refreshButton() const { return refresh_; }
    TessikWorkspaceFreshness* freshness() const { return freshness_; }
    QLabel* projectsNote() const { return projectsNote_; }
    TessikProjectGrid* projectGrid() const { return grid_; }
    QLineEdit* searchField() const { return searchField_; }
    QCheckBox* activeSwitch() const { return activeSwitch_; }
    QLabel* countLabel() const { return count_; }
    OfficeQuietButton* allProjectsButton() const { return allProjects_; }
    QLabel* emptyLabel() const { return empty_; }
    QScrollArea* scrollArea() const { return scroll_; }
    TessikWorkspaceRows* projectRows() const { return projectRows_; }
    TessikWorkspaceRows* taskRows() const { return taskRows_; }
    // The cards made so far, in their order.
    QList<TessikProjectCard*> projectCards() const { return grid_->cards(); }
    QList<TessikTaskCard*> taskCards() const { return taskOrder_; }

Q_SIGNALS:
    void refreshRequested();
    void openSessionRequested(const QString& sessionID);

private:
    void redraw();
    // Draws the cards of the rows handed out from row `from` on; 0 draws them all again.
    void showProjectCards(int from);
    void showTaskCards(int from);
    // Hands out more cards when the owner has scrolled near the end of the grid or of the page.
    void fetchNearEnd();

    Office office_;
    bool syncing_ = false;
    Date now_;
    std::optional<QString> projectID_;
    QString search_;
    bool activeOnly_ = false;
    // The next drawing shows another project's list from its first batch.
    bool rewindTasks_ = false;
    // The snapshot's project ids at the last drawing: unset before the first, none without a
    // snapshot.
    std::optional<std::optional<QStringList>> knownProjects_;

    QScrollArea* scroll_ = nullptr;
    OfficeQuietButton* refresh_ = nullptr;
    TessikWorkspaceFreshness* freshness_ = nullptr;
    QLabel* projectsNote_ = nullptr;
    TessikProjectGrid* grid_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QCheckBox* activeSwitch_ = nullptr;
    QLabel* count_ = nullptr;
    OfficeQuietButton* allProjects_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* taskList_ = nullptr;
    QVBoxLayout* taskLayout_ = nullptr;
    TessikWorkspaceRows* projectRows_ = nullptr;
    TessikWorkspaceRows* taskRows_ = nullptr;
    QHash<QString, QPointer<TessikProjectCard>> projectCards_;
    QHash<QString, QPointer<TessikTaskCard>> taskCards_;
    QList<TessikTaskCard*> taskOrder_;
};

} // namespace lnh
