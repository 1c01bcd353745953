#pragma once

// The inspector's section of what a task's run reported beside its text: the turns that ended
// earlier, the resources linked to the task, the agent's current work plan and the files the
// current turn changed, with a sheet that shows the turn's whole diff. It only reads the task it
// is given and changes nothing but its own sheet. It hides itself while the task reported none of
// these, so the inspector may place it unconditionally.

#include "model/Job.h"

#include <QColor>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QDialog;
class QPlainTextEdit;
class QVBoxLayout;

namespace lnh {

namespace inspector {

// Each change's path, a line break and its diff, the changes one empty line apart; empty without
// changes.
QString combinedChangeText(const std::optional<QList<RunFileChange>>& changes);
// What the diff sheet shows: the turn's diff when one was reported, even an empty one, otherwise
// the combined text of its changes.
QString turnDiffText(const Job& job);
// What an earlier turn shows under its steps: its diff when set, otherwise its changes' text.
QString snapshotText(const RunWorkSnapshot& snapshot);

// How a plan step's status word looks: its symbol and colour, and the label after its title
// (empty for none). Words are compared exactly; any word but "completed" and "inProgress" is
// shown as waiting.
QString stepSymbol(const QString& status);
QColor stepColour(const QString& status);
QString stepLabel(const QString& status);
// The symbol of a linked resource of that kind, and of a changed file in that status.
QString resourceSymbol(const QString& kind);
QString changeSymbol(const QString& status);

// Which parts the section shows for a task.
bool showsHistory(const Job& job);
bool showsResources(const Job& job);
bool showsPlan(const Job& job);
bool showsChanges(const Job& job);
} // namespace inspector

class RunWorkView : public QWidget {
    Q_OBJECT

public:
    explicit RunWorkView(const Job& job, QWidget* parent = nullptr);
    ~RunWorkView() override;

    // Shows the task as it is now; what is open stays open. An open diff sheet shows the new diff.
    void refresh(const Job& job);
    const Job& job() const { return job_; }

    // The diff sheet, open while showsDiff().
    bool showsDiff() const { return diffSheet_ != nullptr; }
    void openDiff();
    void closeDiff();
    QDialog* diffSheet() const { return diffSheet_; }

private:
    // The parts, each built anew only when what it shows has changed.
    void showParts();
    void showHistory();
    void showResources();
    void showPlan();
    void showChanges();
    QWidget* snapshotGroup(const RunWorkSnapshot& snapshot, QWidget* parent);
    void showDiffText();

    Job job_;
    // What the parts show now, to tell when they must be built again.
    std::optional<QList<RunWorkSnapshot>> shownHistory_;
    std::optional<QList<RunResourceReference>> shownResources_;
    std::optional<RunPlan> shownPlan_;
    std::optional<QList<RunFileChange>> shownFileChanges_;
    std::optional<QString> shownTurnDiff_;

    // The disclosure groups that are open: earlier turns, each turn by its id, the resources.
    bool historyOpen_ = false;
    QSet<QString> openPhases_;
    bool resourcesOpen_ = false;

    QVBoxLayout* column_;
    QWidget* history_ = nullptr;
    QWidget* resources_ = nullptr;
    QWidget* plan_ = nullptr;
    QWidget* changes_ = nullptr;
    QPointer<QDialog> diffSheet_;
    QPlainTextEdit* diffText_ = nullptr;
    std::optional<QString> shownDiff_;
};

} // namespace lnh
