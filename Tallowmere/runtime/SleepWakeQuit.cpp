// What the office does when the machine sleeps or wakes and when the owner quits.

#include "runtime/SleepWakeQuit.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "automations/MorningWake.h"
#include "engines/EngineRun.h"
#include "model/Job.h"
#include "openclaw/OpenClawConversation.h"
#include "runtime/LiveRuns.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "whatsapp/WhatsAppChannel.h"

#include <algorithm>

namespace lnh::runtime {

void prepareForSystemSleep(OfficeStore& store)
{
    if (store.runtimeSleeping()) {
        // Asleep already (the machine slept again before the office resumed): nothing to stop,
        // but the machine must not wait for an answer.
        store.confirmSleep();
        return;
    }
    store.runtimeSleeping.set(true);
    LiveRuns& runs = liveRuns(store);
    // A copy: each cancel changes the set.
    const QSet<QString> refreshing = accounts::status(store).usageRefreshing();
    for (const QString& accountID : refreshing)
        accounts::cancelLoginCheck(store, accountID);
    if (runs.messagingTick)
        runs.messagingTick->cancel();
    // A coordinator that was never created has no session to end.
    if (WhatsAppChannel* whatsApp = store.existingController<WhatsAppChannel>())
        whatsApp->suspend();
    for (auto it = runs.active.cbegin(); it != runs.active.cend(); ++it) {
        runs.sleepInterrupted.insert(it.key());
        if (it->run)
            it->run->cancel();
    }
    openclaw::cancelOpenClawReplies(store);
    for (const CancellationToken& task : runs.delegatedRuns)
        task.cancel();
    store.settleForSleep();
}

void resumeAfterSystemWake(OfficeStore& store)
{
    if (store.quitting)
        return;
    store.runtimeSleeping.set(false);
    runtime::status(store).date.set(Date::now());
    if (store.hooks.refreshProviders)
        store.hooks.refreshProviders();
    liveRuns(store).recoveryChecked.clear();
    if (store.hooks.checkRemoteResults)
        store.hooks.checkRemoteResults(Date::now());
    store.updateAwakeActivity();
    store.schedule();
}

void stopForQuit(OfficeStore& store)
{
    store.quitting = true;
    if (MorningWakeController* morning = store.existingController<MorningWakeController>())
        morning->stop();
    LiveRuns& runs = liveRuns(store);
    for (const QString& accountID : accounts::accountChecks(store).loginChecks.keys())
        accounts::cancelLoginCheck(store, accountID);
    if (runs.messagingTick)
        runs.messagingTick->cancel();
    if (runs.tessikPoll)
        runs.tessikPoll->cancel();

    // Remote work is never sent again by itself after a quit: switch off its automatic recovery.
    // Looked for first: a quit with no such work leaves the document as it was, and the write that
    // follows has nothing to encode, however long the office's history.
    const auto recoverable = [](const Job& job) { return isActive(job.status) || job.remoteRecoveryPending == true; };
    const auto recoverableMessage = [](const RemoteMessage& message) {
        return message.pending || message.recoveryPending == true;
    };
    const OfficeState& now = store.state();
    const bool anyRecoverable = std::ranges::any_of(now.jobs, recoverable)
        || std::ranges::any_of(now.offices, [&](const Office& office) {
               return office.remoteMessages && std::ranges::any_of(*office.remoteMessages, recoverableMessage);
           });
    if (anyRecoverable) {
        store.editState([&](OfficeState& state) {
            for (Job& job : state.jobs) {
                if (recoverable(job)) {
                    job.remoteRecoverySuppressed = true;
                    job.remoteRecoveryPending = false;
                }
            }
            for (Office& office : state.offices) {
                if (!office.remoteMessages)
                    continue;
                for (RemoteMessage& message : *office.remoteMessages) {
                    if (recoverableMessage(message)) {
                        message.recoverySuppressed = true;
                        message.recoveryPending = false;
                    }
                }
            }
        });
    }
    store.saveNow();

    for (const CancellationToken& task : runs.recoveryTasks)
        task.cancel();
    openclaw::cancelOpenClawReplies(store);
    for (const CancellationToken& task : runs.delegatedRuns)
        task.cancel();

    for (const QPointer<AccountLoginFlow>& flow : accounts::status(store).loginFlows()) {
        if (flow)
            flow->cancel();
    }

    // Offices with work in flight stay paused after the next start, so nothing begins by itself.
    QList<QUuid> interrupted;
    for (const Job& job : store.state().jobs) {
        if (isActive(job.status))
            interrupted.append(job.id);
    }
    for (const QUuid& jobID : interrupted) {
        const QUuid officeID = store.state().job(jobID)->officeID;
        if (store.state().office(officeID))
            store.editOutsideTasks([&](OfficeState& state) { state.office(officeID)->paused = true; });
    }
    for (const QUuid& jobID : interrupted) {
        if (store.hooks.stop)
            store.hooks.stop(jobID);
    }
    store.updateAwakeActivity();
    store.saveNow();
}

} // namespace lnh::runtime
