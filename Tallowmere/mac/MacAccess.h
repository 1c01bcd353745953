#pragma once

// What a run's Mac tool session asks of the office: whether the run may touch apps right now
// (context), whether one action on one app may happen (authorization, from the saved permissions
// or by asking the owner), and the record of every action as a step of the job.

#include "mac/MacToolSession.h"
#include "store/OfficeStore.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>

#include <memory>
#include <optional>

namespace lnh {

class EngineRun;
class OfficeStore;
struct MacPermissionPolicy;

// Whether the job still works in `run` (with no run given: in any run). The runtime keeps the live
// runs and answers.
using LiveRunCheck = bool (*)(const OfficeStore& store, const QUuid& jobID, const EngineRun* run);

// The number of times each office's saved app permissions changed in this process; an approval
// asked before a change is judged again by the saved permissions.
struct MacPermissionRevisions : LiveState {
    QMap<QUuid, qint64> byOffice;
};

namespace mac {

// The run's Mac context, or nothing when it may not touch apps: the store asleep, quitting or
// unable to save; the run no longer the job's live run; the job not active or not the agent's;
// the agent or its local office paused, archived or gone; the office not in automation mode or
// the agent without edit access there.
std::optional<MacToolContext> macToolContext(const OfficeStore& store, const QUuid& agentID, const QUuid& jobID,
                                             const QString& folder, const EngineRun& run, LiveRunCheck isLive);

// Whether one action may happen: at once from the office's saved permissions, else by asking the
// owner. An answer is judged again against the state after the wait.
QCoro::Task<bool> authorizeMac(QPointer<OfficeStore> store, QString appID, QString displayName, MacGrantAction action,
                               QUuid agentID, QUuid jobID, QString folder, std::weak_ptr<EngineRun> run,
                               LiveRunCheck isLive);

// Records a performed Mac action as a run step of the job while the job has a live run.
void recordMacAction(OfficeStore& store, const QUuid& jobID, const QString& text, LiveRunCheck isLive);

// The run's Mac session, holding the store and the run weakly.
std::shared_ptr<MacToolSession> makeMacToolSession(QPointer<OfficeStore> store, std::weak_ptr<EngineRun> run,
                                                   QUuid agentID, QUuid jobID, std::shared_ptr<QString> folder,
                                                   LiveRunCheck isLive);

} // namespace mac

} // namespace lnh
