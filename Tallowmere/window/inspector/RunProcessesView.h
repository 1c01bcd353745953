#pragma once

// The inspector's card of the background processes a running task left running, with a stop for
// each after a confirmation. The list is never stored: the card asks the task's live run for it
// each time it comes on screen, when the owner refreshes and after a stop. A fetch still under
// way when the card leaves the screen is abandoned, and its answer is dropped.

#include "model/Job.h"
#include "viewblocks/panels/InspectorParts.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class QDialog;
class QLabel;
class QVBoxLayout;

namespace lnh {

class OfficeQuietButton;
class OfficeStore;

class RunProcessesView : public inspector::Card {
    Q_OBJECT

public:
    RunProcessesView(OfficeStore& store, const Job& job, QWidget* parent = nullptr);
    ~RunProcessesView() override;

    // The card reads nothing else of the task: another task starts it afresh, and the list is
    // only fetched as said above.
    void refresh(const Job& job);

    // Fetches the list again, unless a fetch or a stop is under way (the Refresh button).
    void fetch();
    // Asks to confirm the stop of `process`; only the confirmation stops it.
    void requestStop(const RunBackgroundProcess& process);
    void cancelStop();
    void confirmStop();

    // View state.
    const QList<RunBackgroundProcess>& processes() const { return processes_; }
    const std::optional<QString>& issue() const { return issue_; }
    // A fetch or a stop is under way; Refresh and Stop wait meanwhile.
    bool busy() const { return fetching_ || stopping_; }
    bool loaded() const { return loaded_; }
    // The process whose stop awaits confirmation; the confirmation sheet is open while it is set.
    const std::optional<RunBackgroundProcess>& selected() const { return selected_; }
    QDialog* confirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startFetch();
    void fetched(quint64 ticket, std::optional<QList<RunBackgroundProcess>> processes, std::optional<QString> failure);
    void stopped(std::optional<QString> failure);
    void openConfirmation();
    void closeConfirmation();
    void showState();

    QPointer<OfficeStore> store_;
    QUuid jobID_;
    QList<RunBackgroundProcess> processes_;
    std::optional<QString> issue_;
    bool fetching_ = false;
    bool stopping_ = false;
    bool loaded_ = false;
    std::optional<RunBackgroundProcess> selected_;
    // Numbers the fetches: only the answer to the latest one counts, and none once abandoned.
    quint64 fetchTicket_ = 0;

    OfficeQuietButton* refresh_;
    QLabel* message_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QList<RunBackgroundProcess> shownRows_;
    QPointer<QDialog> confirmation_;
};

} // namespace lnh
