#pragma once

#include "base/Cancellation.h"
#include "model/EngineTypes.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

// The one object per running job through which the office store and the engine meet. The store
// creates it when it starts a local job and keeps it in the job's live record; the engine reports
// its events through it, installs its control hooks on it and waits on it for the owner's
// decisions and answers and for numbered replies from its provider; tools of the run wait on it
// for the owner too.
//
// Every wait it hands out ends exactly once: by its answer, by the reply time limit (numbered
// requests), by the cancellation token of the waiting caller (approvals and questions), by
// closeControls() (questions, numbered requests, approvals of keyed provider requests) or by
// cancel(), which ends every wait at once with a negative result. A waiting caller is always
// resumed from the main thread's event loop, after the operation that ended its wait has returned.
//
// Owned through std::shared_ptr: the store and the engine hold it strongly, and so does every
// caller while it waits. Reply time limits and cancellation callbacks hold it weakly and do
// nothing once it is gone. All state belongs to the main thread; the asynchronous operations move
// there before they touch anything, every other member is called on the main thread.
class EngineRun : public std::enable_shared_from_this<EngineRun> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    using EventSink = std::function<void(const EngineEvent&)>;
    // Given the owner's decision; a failure leaves the approval pending.
    using DecisionHandler = std::function<Expected<void>(bool allow)>;
    // Writes a numbered request, carrying the given id, to the provider.
    using SendRequest = std::function<Expected<void>(qint64 id)>;
    // The control hooks that an engine installs.
    using InterruptHook = std::function<void()>;
    using SteerHook = std::function<QCoro::Task<void>(QString text)>;
    using ListProcessesHook = std::function<QCoro::Task<QList<RunBackgroundProcess>>()>;
    using StopProcessHook = std::function<QCoro::Task<void>(QString processID)>;

    static constexpr std::chrono::milliseconds defaultReplyLimit = std::chrono::seconds(15);
    // The first id that requestJSON and controlRequest hand out; an engine's own fixed request ids
    // stay below it.
    static constexpr qint64 firstRequestID = 10000;

    // `replyLimit` is how long a numbered request waits for its reply, on the monotonic clock of a
    // BootTimer (which tests drive with ManualBootTimers); only tests change it.
    static std::shared_ptr<EngineRun> create(EventSink onEvent,
                                             std::chrono::milliseconds replyLimit = defaultReplyLimit);
    EngineRun(PrivateTag, EventSink onEvent, std::chrono::milliseconds replyLimit);
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // ---- reports ----

    // Hands `event` to the event sink, if there is one, synchronously. The operations below report
    // through it too, on the main thread, from inside the operation.
    void report(const EngineEvent& event);
    // The sink that receives the reports; whoever replaces it for a while puts the old one back.
    // The sink may replace itself while it runs.
    EventSink eventSink() const { return onEvent_; }
    void setEventSink(EventSink sink) { onEvent_ = std::move(sink); }

    // ---- control hooks ----

    // Installed by the engine and absent until then; the store reports a control as unavailable
    // while its hook is absent. The interrupt is called only by cancel(). closeControls() drops
    // the other three, so a caller takes a copy of a hook and keeps the copy while awaiting it.
    void setInterruptHook(InterruptHook hook) { interrupt_ = std::move(hook); }
    void setSteerHook(SteerHook hook) { steer_ = std::move(hook); }
    void setListProcessesHook(ListProcessesHook hook) { listProcesses_ = std::move(hook); }
    void setStopProcessHook(StopProcessHook hook) { stopProcess_ = std::move(hook); }
    InterruptHook interruptHook() const { return interrupt_; }
    SteerHook steerHook() const { return steer_; }
    ListProcessesHook listProcessesHook() const { return listProcesses_; }
    StopProcessHook stopProcessHook() const { return stopProcess_; }

    // ---- approvals ----

    // Raises an approval and waits for the owner: true when allowed. False at once, without an
    // event, when the run or `token` is cancelled; cancelling `token` later withdraws the approval.
    QCoro::Task<bool> requestManagedApproval(QString title, QString detail,
                                             std::optional<MacPermissionApproval> macPermission,
                                             CancellationToken token);
    // Relays the provider's own approval request: `handler` will send the owner's decision to the
    // provider. Registers it under the approval's id, and under `key` (the provider's request key)
    // when the request has one, then reports the approval.
    void requestProviderApproval(Approval approval, std::optional<QString> key, DecisionHandler handler);
    // The owner's decision. Unknown ids are ignored; a failing handler's failure is returned and
    // the approval stays pending.
    Expected<void> respond(const QUuid& id, bool allow);
    // Ends a pending approval without deciding it; its managed caller gets false.
    void withdrawApproval(const QUuid& id);
    // The provider reports the request with this key as settled: forgets its recorded decision and
    // withdraws its approval if still pending.
    void resolveServerRequest(const QString& key);
    // Whether the approval waits for the owner's decision.
    bool approvalPending(const QUuid& id) const { return responses_.contains(id); }
    // Whether any approval waits for the owner's decision.
    bool hasPendingApprovals() const { return !responses_.isEmpty(); }
    // The owner's recorded decision on the provider request with this key, until the provider
    // settles it; nothing when undecided or unknown.
    std::optional<bool> providerDecision(const QString& key) const;
    // Whether the approval of the provider request with this key waits for the owner's decision.
    bool providerApprovalPending(const QString& key) const;

    // ---- questions and numbered requests ----

    // Asks the owner and waits for the answer; nothing when dismissed. Only one question waits at
    // a time: while one is open, or when the run or `token` is cancelled, the result is nothing at
    // once, without an event. Cancelling `token` later ends the question.
    QCoro::Task<std::optional<QString>> requestInput(AgentInputRequest request, CancellationToken token);
    // The owner's answer or dismissal; true when a waiting question took it.
    bool respondToInput(const QUuid& id, std::optional<QString> answer);

    // Sends a numbered JSON-RPC request and waits for the reply's `result` object. Throws
    // `Cancelled` at once when the run is cancelled, and RunFailure when sending fails, the reply
    // carries an error, no reply comes within the reply limit or the run ends first.
    QCoro::Task<QJsonObject> requestJSON(SendRequest send);
    // A provider reply whose integer id is firstRequestID or more; replies to no pending JSON-RPC
    // request are passed on as control acknowledgements.
    void completeRPC(qint64 id, const QJsonObject& message);
    // Sends a numbered control request and waits for its acknowledgement; fails like requestJSON.
    QCoro::Task<void> controlRequest(SendRequest send);
    // Acknowledges a control request, failing it with `failure` when given; true when one waited.
    bool completeControl(qint64 id, std::optional<QString> failure);

    // The job has finished: ends questions, numbered requests and approvals of keyed provider
    // requests, and drops steer, listProcesses and stopProcess. The run still accepts new waits.
    void closeControls();
    // Stops the run for good: ends every wait negatively, then calls `interrupt`. From then on new
    // approvals and questions end negatively at once and numbered requests throw `Cancelled`.
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    struct Waits;

    void emitEvent(EngineEvent::Payload payload);
    // Forgets the recorded decision of a keyed provider request and ends its approval if pending.
    void endProviderRequest(const QString& key);
    // Removes a pending approval without calling its handler: false to its managed caller, then
    // `approvalEnded`. False when it was not pending.
    bool endApproval(const QUuid& id);
    void endQuestions();

    EventSink onEvent_;

    InterruptHook interrupt_;
    SteerHook steer_;
    ListProcessesHook listProcesses_;
    StopProcessHook stopProcess_;

    // Every pending approval, one handler each.
    QHash<QUuid, DecisionHandler> responses_;
    // The approvals of keyed provider requests: key -> approval id.
    QHash<QString, QUuid> serverApprovals_;
    // The owner's recorded decision per provider request key.
    QHash<QString, bool> serverDecisions_;

    std::unique_ptr<Waits> waits_; // the suspended callers, by request kind
    qint64 controlID_ = firstRequestID;
    bool cancelled_ = false;
    std::chrono::milliseconds replyLimit_;
};

} // namespace lnh
