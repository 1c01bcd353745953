// What the store does when the machine sleeps or wakes and when the owner quits.

#include "store/OfficeStore.h"

#include "accounts/AccountLoginFlow.h"
#include "engines/EngineRun.h"
#include "platform/SystemPower.h"
#include "whatsapp/WhatsAppChannel.h"

namespace lnh {

void OfficeStore::setSystemPower(SystemPower* power)
{
    power_ = power;
    awakeHeld_ = false;
    updateAwakeActivity();
}

void OfficeStore::updateAwakeActivity()
{
    const bool keepAwake = state_.preferences.value_or(OfficePreferences{}).keepAwake;
    const bool wanted = keepAwake && hasActiveJobs() && !runtimeSleeping() && !quitting;
    if (wanted == awakeHeld_)
        return;
    awakeHeld_ = wanted;
    if (power_)
        power_->setKeepAwake(wanted);
}

void OfficeStore::cancelLoginCheck(const QString& accountID)
{
    loginCheckRevisions.remove(accountID);
    loginChecks.take(accountID).cancel(); // an absent check gives a fresh token: harmless
    usageRefreshing.edit([&](QSet<QString>& refreshing) { refreshing.remove(accountID); });
}

void OfficeStore::prepareForSystemSleep()
{
    if (runtimeSleeping()) {
        // Asleep already (the machine slept again before the office resumed): nothing to stop,
        // but the machine must not wait for an answer.
        if (power_)
            power_->sleepPrepared();
        return;
    }
    runtimeSleeping.set(true);
    for (const QString& accountID : usageRefreshing())
        cancelLoginCheck(accountID);
    if (messagingTick)
        messagingTick->cancel();
    // A coordinator that was never created has no session to end.
    if (whatsApp_)
        whatsApp_->suspend();
    for (auto it = active.cbegin(); it != active.cend(); ++it) {
        sleepInterrupted.insert(it.key());
        if (it->run)
            it->run->cancel();
    }
    for (const CancellationToken& task : remoteRuns)
        task.cancel();
    for (const CancellationToken& task : delegatedRuns)
        task.cancel();
    saveTimer_.stop();
    updateAwakeActivity();
    persist();
    // Everything is settled and written: the machine may sleep now.
    if (power_)
        power_->sleepPrepared();
}

void OfficeStore::resumeAfterSystemWake()
{
    if (quitting)
        return;
    runtimeSleeping.set(false);
    runtimeDate.set(Date::now());
    if (hooks.refreshProviders)
        hooks.refreshProviders();
    recoveryChecked.clear();
    if (hooks.checkRemoteResults)
        hooks.checkRemoteResults(Date::now());
    updateAwakeActivity();
    schedule();
}

void OfficeStore::stopForQuit()
{
    quitting = true;
    for (const QString& accountID : loginChecks.keys())
        cancelLoginCheck(accountID);
    if (messagingTick)
        messagingTick->cancel();
    if (tessikPoll)
        tessikPoll->cancel();

    // Remote work is never sent again by itself after a quit: switch off its automatic recovery.
    editState([](OfficeState& state) {
        for (Job& job : state.jobs) {
            if (isActive(job.status) || job.remoteRecoveryPending == true) {
                job.remoteRecoverySuppressed = true;
                job.remoteRecoveryPending = false;
            }
        }
        for (Office& office : state.offices) {
            if (!office.remoteMessages)
                continue;
            for (RemoteMessage& message : *office.remoteMessages) {
                if (message.pending || message.recoveryPending == true) {
                    message.recoverySuppressed = true;
                    message.recoveryPending = false;
                }
            }
        }
    });
    persist();

    for (const CancellationToken& task : recoveryTasks)
        task.cancel();
    for (const CancellationToken& task : remoteRuns)
        task.cancel();
    for (const CancellationToken& task : delegatedRuns)
        task.cancel();

    for (const QPointer<AccountLoginFlow>& flow : loginFlows()) {
        if (!flow)
            continue;
        flow->setPhase(AccountLoginFlow::Phase::cancelled);
        flow->setMessage(QStringLiteral("Sign-in cancelled."));
        if (flow->stopWork)
            flow->stopWork();
    }

    // Offices with work in flight stay paused after the next start, so nothing begins by itself.
    QList<QUuid> interrupted;
    for (const Job& job : state_.jobs) {
        if (isActive(job.status))
            interrupted.append(job.id);
    }
    for (const QUuid& jobID : interrupted) {
        const QUuid officeID = state_.job(jobID)->officeID;
        if (state_.office(officeID))
            editState([&](OfficeState& state) { state.office(officeID)->paused = true; });
    }
    for (const QUuid& jobID : interrupted) {
        if (hooks.stop)
            hooks.stop(jobID);
    }
    updateAwakeActivity();
    persist();
}

} // namespace lnh
