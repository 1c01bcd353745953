#pragma once

// The runtime's live state beside the office document: the runs that work now and the handles of
// remote work, which end with the process and are never written.

#include "base/Cancellation.h"
#include "model/Date.h"
#include "model/MacRecords.h"
#include "model/RunRecords.h"
#include "model/Text.h"
#include "store/OfficeStore.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class EngineRun;

// The live record of one running local job.
struct ActiveRun {
    std::shared_ptr<EngineRun> run;
    std::optional<QString> sessionID;
    QString routingOutput;
    std::function<void()> cancelTimeout; // stops the run's time-limit timer
    bool timedOut = false;
    RunGuardrailTracker guardrail;
    std::optional<QString> guardrailReason;
    std::optional<RunTokenUsage> previousTokens;
    RunTokenUsage lastReportedTokens{0, 0, 0, std::nullopt, std::nullopt, Date::now()};
    std::optional<MacExecutionScope> scope;
    // Keeps the job's text bound linear while the run streams.
    text::CharacterCounter textCounter;
};

struct LiveRuns : LiveState {
    QMap<QUuid, ActiveRun> active;
    // Runs the machine's sleep or the owner's stop ended, so their end is not a failure.
    QSet<QUuid> sleepInterrupted;
    QSet<QUuid> explicitlyStopped;
    QMap<QUuid, Date> recoveryChecked;
    // Handles of running tasks; cancelling one ends its task, which removes its own entry.
    QMap<QUuid, CancellationToken> delegatedRuns; // by job: delegations to remote offices
    QMap<QUuid, CancellationToken> recoveryTasks; // by job or office: remote-result checks
    std::optional<CancellationToken> tessikPoll;
    std::optional<CancellationToken> messagingTick;
    std::optional<CancellationToken> cloudSync;
    Date tessikLastPoll = Date::distantPast();

    // A live run, a remote send or delegation, a remote-result check.
    bool holdsWork() const override
    {
        return !active.isEmpty() || !delegatedRuns.isEmpty() || !recoveryTasks.isEmpty();
    }
};

namespace runtime {

inline LiveRuns& liveRuns(OfficeStore& store)
{
    return store.live<LiveRuns>();
}
inline const LiveRuns& liveRuns(const OfficeStore& store)
{
    return store.live<LiveRuns>();
}

// The run of the job while it works, else null.
inline std::shared_ptr<EngineRun> liveRun(const OfficeStore& store, const QUuid& jobID)
{
    const LiveRuns& runs = liveRuns(store);
    const auto live = runs.active.constFind(jobID);
    return live == runs.active.cend() ? nullptr : live->run;
}

// Whether the job still works in `run`, or with no run given, in any run.
inline bool isLiveRun(const OfficeStore& store, const QUuid& jobID, const EngineRun* run)
{
    const LiveRuns& runs = liveRuns(store);
    const auto live = runs.active.constFind(jobID);
    return live != runs.active.cend() && (!run || live->run.get() == run);
}

} // namespace runtime

} // namespace lnh
