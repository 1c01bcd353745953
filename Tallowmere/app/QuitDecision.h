#pragma once

// Quitting the resident host is the owner's decision, never a side effect: every way out (closing
// the window when running in the background is off, the quit command, the tray entry, a logout)
// reaches one QuitDecisionController, which asks the owner once and answers once. A termination
// signal (SIGTERM, SIGINT, SIGHUP) has nobody to ask: it reaches the same controller as a quit
// that is already confirmed, and goes straight to the orderly shutdown.

#include "model/OfficeState.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace lnh {

class OfficeStore;

// The first due time of a timed automation after a moment, or nothing when it has none. The
// automation planner supplies it; without one no automation is ever due.
using NextOccurrence = std::function<std::optional<Date>(const OfficeAutomation& automation, Date after)>;

// What quitting now would cut off, as the quit panel tells the owner. Computed from the document
// and a moment; holds nothing else.
struct QuitWorkSummary {
    qint64 localAgentCount = 0; // agents of this computer with work under way
    qint64 remoteRunCount = 0;  // outstanding replies of connected offices
    qint64 queuedCount = 0;     // work waiting to start or to be reviewed
    qint64 automationCount = 0; // enabled timed automations
    qint64 eventRuleCount = 0;  // enabled event rules
    std::optional<QString> nextAutomation; // the next due automation, as a display line

    bool operator==(const QuitWorkSummary&) const = default;

    // `now` is the moment after which the next automation is looked for.
    static QuitWorkSummary of(const OfficeState& state, Date now, const NextOccurrence& nextOccurrence = {});
    static QuitWorkSummary of(const OfficeStore& store, Date now, const NextOccurrence& nextOccurrence = {});

    // One line naming the most pressing kind of work still going on.
    QString headline() const;
};

// The one open quit question of the process, on the main thread. It never has more than one
// decision open and answers each decision exactly once.
class QuitDecisionController : public QObject {
    Q_OBJECT

public:
    enum class Phase { idle, awaitingChoice, shuttingDown };
    Q_ENUM(Phase)

    // The answer: true to quit, false to keep running.
    using Reply = std::function<void(bool quit)>;
    // Shows the question to the owner and calls the given reply with the owner's choice, possibly
    // at once from inside the call.
    using Present = std::function<void(Reply reply)>;
    // The orderly shutdown of the office.
    using Shutdown = std::function<QCoro::Task<void>()>;

    // `reply` receives the final answer: false when the owner stays, true once `shutdown` has
    // finished (then the application quits).
    QuitDecisionController(Present present, Shutdown shutdown, Reply reply, QObject* parent = nullptr);

    // Asks for a decision. While one is open or the shutdown runs, does nothing: the open decision
    // answers for this request too. With `alreadyConfirmed` the quit needs no answer (the owner
    // said yes elsewhere, or a termination signal came with nobody to ask), so the shutdown starts
    // without showing the question; an open question is settled by it, and its later answer is
    // ignored.
    void request(bool alreadyConfirmed = false);

    // Not idle while the question is open or the shutdown runs: the application must not end
    // through any other road then.
    Phase phase() const { return phase_; }

private:
    void decide(bool confirmed);
    // Takes copies of the callbacks, so that the shutdown finishes and answers even when the
    // controller is gone by then.
    static QCoro::Task<void> shutDown(Shutdown shutdown, Reply reply);

    const Present present_;
    const Shutdown shutdown_;
    const Reply reply_;
    Phase phase_ = Phase::idle;
};

} // namespace lnh
