#include "openclaw/RemoteResultChecks.h"

#include "model/Job.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"

#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh::openclaw {

namespace {

using Services = std::shared_ptr<const ResultCheckServices>;

// The same remote agent reached the same way; a new conversation or another lead name does not
// make a job's connection a different one.
bool sameDestination(const OpenClawConnection& a, const OpenClawConnection& b)
{
    return a.gateway == b.gateway && a.agent == b.agent && a.credentialID == b.credentialID
        && a.sshProfile == b.sshProfile;
}

QString connectionChanged()
{
    return u"The remote connection changed. Check the original office result before assigning new work."_s;
}

QCoro::Task<RemoteRecoveryResult> lookUp(const ResultCheckServices& services, RemoteRunCorrelation run,
                                         OpenClawConnection connection, CancellationToken cancel)
{
    if (services.recover)
        co_return co_await services.recover(std::move(run), std::move(connection), cancel);
    const RemoteRunRecovery recovery;
    co_return co_await recovery.recover(std::move(run), std::move(connection), cancel);
}

RemoteMessage* findReply(OfficeState& state, const QUuid& officeID, const QUuid& replyID)
{
    for (Office& office : state.offices) {
        if (office.id != officeID || !office.remoteMessages)
            continue;
        for (RemoteMessage& message : *office.remoteMessages) {
            if (message.id == replyID)
                return &message;
        }
        return nullptr;
    }
    return nullptr;
}

const Office* firstOffice(const OfficeState& state, const std::optional<QUuid>& id)
{
    if (!id)
        return nullptr;
    for (const Office& office : state.offices) {
        if (office.id == *id)
            return &office;
    }
    return nullptr;
}

void applyToJob(OfficeStore& store, const ResultCheckServices& services, const QUuid& jobID,
                const RemoteRecoveryResult& answer)
{
    using Kind = RemoteRecoveryResult::Kind;
    switch (answer.kind) {
    case Kind::completed:
        store.editTaskStampingCompletion(jobID, [&](Job& job) {
            job.text = answer.text;
            job.remoteRecoveryPending = false;
        });
        services.finish(jobID, JobStatus::done, u"Recovered the original remote result after reconnecting."_s);
        return;
    case Kind::incomplete:
        store.editTaskStampingCompletion(jobID, [&](Job& job) {
            if (!answer.text.isEmpty())
                job.text = answer.text;
            job.remoteRecoveryPending = false;
        });
        services.finish(jobID, JobStatus::stopped, answer.explanation);
        return;
    case Kind::failed:
        store.editTaskStampingCompletion(jobID, [](Job& job) { job.remoteRecoveryPending = false; });
        services.finish(jobID, JobStatus::failed, answer.explanation);
        return;
    case Kind::pending:
    case Kind::unavailable:
        break;
    }
    const Job* job = store.job(jobID);
    if (job && job->remoteRecoveryAttempts.value_or(0) >= automaticCheckLimit) {
        store.editTaskStampingCompletion(jobID, [](Job& changed) { changed.remoteRecoveryPending = false; });
        services.finish(jobID, JobStatus::stopped,
                        answer.explanation + u" Automatic checks have stopped. Use Check remote result to try again."_s);
        return;
    }
    store.editTaskStampingCompletion(jobID, [&](Job& changed) { changed.activity = answer.explanation + u" Checking again shortly."_s; });
}

QCoro::Task<> checkJob(QPointer<OfficeStore> store, Services services, QUuid jobID, RemoteRunCorrelation run,
                       OpenClawConnection connection, CancellationToken cancel, Completion<bool> attemptWritten)
{
    // The attempt must be on disk before the check goes out, or a crash would allow more than the
    // limit; the spacing already counts, so without it the job waits for a later pass.
    const bool written = co_await attemptWritten;
    if (!store)
        co_return;
    if (!written) {
        services->tasks().remove(jobID);
        store->updateAwakeActivity();
        co_return;
    }
    RemoteRecoveryResult answer;
    try {
        answer = co_await lookUp(*services, run, connection, cancel);
    } catch (...) {
        // Whatever went wrong, the owner learns only that the check did not work; nothing was sent.
        answer = RemoteRecoveryResult::unavailable(
            u"Could not check the original result. Verify the office connection; no task was resent."_s);
    }
    if (!store)
        co_return;
    // A late answer must not overwrite a job that was stopped, retried or re-addressed meanwhile.
    const Job* job = store->job(jobID);
    const Office* office = job ? firstOffice(store->state(), job->targetOfficeID) : nullptr;
    const bool applies = !cancel.isCancelled() && !store->quitting && job && job->remoteRecoveryPending == true
        && job->remoteRun == run && office && office->openClaw && sameDestination(*office->openClaw, connection);
    if (applies)
        applyToJob(*store, *services, jobID, answer);
    services->tasks().remove(jobID);
    store->updateAwakeActivity();
    store->saveNow();
}

void applyToReply(OfficeStore& store, const QUuid& officeID, RemoteMessage reply, const RemoteRecoveryResult& answer)
{
    using Kind = RemoteRecoveryResult::Kind;
    reply.recoveryAttempts = reply.recoveryAttempts.value_or(0) + 1;
    switch (answer.kind) {
    case Kind::completed:
        reply.text = answer.text;
        reply.failed = false;
        reply.recoveryPending = false;
        break;
    case Kind::incomplete:
        reply.text = answer.text + u"\n\n"_s + answer.explanation;
        reply.failed = true;
        reply.recoveryPending = false;
        break;
    case Kind::failed:
        reply.text += u"\n\n"_s + answer.explanation;
        reply.failed = true;
        reply.recoveryPending = false;
        break;
    case Kind::pending:
    case Kind::unavailable:
        openclaw::officeStatus(store).status.edit(
            [&](QMap<QUuid, QString>& status) { status[officeID] = answer.explanation; });
        if (*reply.recoveryAttempts >= automaticCheckLimit) {
            reply.recoveryPending = false;
            reply.text += u"\n\nAutomatic result checks stopped. Use Check interrupted replies to check again."_s;
        }
        break;
    }
    store.editOutsideTasks([&](OfficeState& state) {
        if (RemoteMessage* stored = findReply(state, officeID, reply.id))
            *stored = reply;
    });
}

// A reply's check writes nothing before it goes out; it follows the job checks of its pass, which
// wait for their attempts to be written (`after`, the last of those writes), so that the checks go
// out in document order.
QCoro::Task<> checkReply(QPointer<OfficeStore> store, Services services, QUuid officeID, QUuid replyID,
                         RemoteRunCorrelation run, OpenClawConnection connection, CancellationToken cancel,
                         std::optional<Completion<bool>> after)
{
    if (after)
        co_await *after;
    if (!store)
        co_return;
    RemoteRecoveryResult answer;
    try {
        answer = co_await lookUp(*services, run, connection, cancel);
    } catch (...) {
        answer = RemoteRecoveryResult::unavailable(u"Could not check the original reply. No message was resent."_s);
    }
    if (!store)
        co_return;
    // Any edit of the connection, a new conversation included, leaves the answer unused.
    const Office* office = store->state().office(officeID);
    std::optional<RemoteMessage> reply;
    if (!cancel.isCancelled() && !store->quitting && office && office->openClaw == connection
        && office->remoteMessages) {
        for (const RemoteMessage& message : *office->remoteMessages) {
            if (message.id == replyID && message.recoveryPending == true) {
                reply = message;
                break;
            }
        }
    }
    if (reply)
        applyToReply(*store, officeID, *reply, answer);
    services->tasks().remove(replyID);
    store->updateAwakeActivity();
    store->saveNow();
}

// The pass as the store's hook. It also keeps the services for the owner's actions, which find them
// through the hook, since the runtime installs the checks while its own live state is being made.
struct PassHook {
    OfficeStore* owner; // the hook lives inside the store
    ResultCheckServices services;
    void operator()(Date now) const { checkRemoteResults(*owner, services, now); }
};

const ResultCheckServices* installed(const OfficeStore& store)
{
    const PassHook* hook = store.hooks.checkRemoteResults.target<PassHook>();
    return hook ? &hook->services : nullptr;
}

bool due(const ResultCheckServices& services, const QUuid& id, Date now)
{
    if (services.tasks().size() >= maximumChecksInFlight || services.tasks().contains(id))
        return false;
    const Date last = services.checked().value(id, Date::distantPast());
    return now.secondsSince(last) >= secondsBetweenChecks;
}

} // namespace

void checkRemoteResults(OfficeStore& store, const ResultCheckServices& setup, Date now)
{
    if (store.runtimeSleeping() || store.quitting || store.saveIssue())
        return;
    const Services services = std::make_shared<const ResultCheckServices>(setup);
    std::optional<Completion<bool>> lastAttempt;
    const QList<Job> jobs = store.state().jobs;
    for (const Job& listed : jobs) {
        if (listed.remoteRecoveryPending != true)
            continue;
        const QUuid jobID = listed.id;
        if (!due(*services, jobID, now) || (services->delegating && services->delegating(jobID)))
            continue;
        const Job* job = store.job(jobID);
        if (!job || job->remoteRecoveryPending != true || !job->remoteRun || !job->targetConnection)
            continue;
        const Office* office = firstOffice(store.state(), job->targetOfficeID);
        if (!office || !office->openClaw || !sameDestination(*office->openClaw, *job->targetConnection)) {
            store.editTaskStampingCompletion(jobID, [](Job& changed) { changed.remoteRecoveryPending = false; });
            services->finish(jobID, JobStatus::stopped, connectionChanged());
            continue;
        }
        const RemoteRunCorrelation run = *job->remoteRun;
        const OpenClawConnection connection = *job->targetConnection;
        services->checked().insert(jobID, now);
        store.editTaskStampingCompletion(jobID, [](Job& changed) { changed.remoteRecoveryAttempts = changed.remoteRecoveryAttempts.value_or(0) + 1; });
        const Completion<bool> attemptWritten = store.saveNow();
        lastAttempt = attemptWritten;
        const CancellationToken cancel;
        services->tasks().insert(jobID, cancel);
        checkJob(QPointer<OfficeStore>(&store), services, jobID, run, connection, cancel, attemptWritten);
    }

    const QList<Office> offices = store.state().offices;
    for (const Office& office : offices) {
        if (!office.openClaw || conversationRuns(store).remoteRuns.contains(office.id) || !office.remoteMessages)
            continue;
        for (const RemoteMessage& reply : *office.remoteMessages) {
            if (reply.recoveryPending != true || !due(*services, reply.id, now) || !reply.remoteRun)
                continue;
            services->checked().insert(reply.id, now);
            const CancellationToken cancel;
            services->tasks().insert(reply.id, cancel);
            checkReply(QPointer<OfficeStore>(&store), services, office.id, reply.id, *reply.remoteRun, *office.openClaw,
                       cancel, lastAttempt);
        }
    }
    store.updateAwakeActivity();
}

namespace {

// The pass for what the owner asked to check again, once that request is on disk.
QCoro::Task<> checkWhenWritten(QPointer<OfficeStore> store, Completion<bool> written)
{
    if (!co_await written || !store)
        co_return;
    if (const ResultCheckServices* services = installed(*store))
        checkRemoteResults(*store, *services, Date::now());
}

} // namespace

void installRemoteResultChecks(OfficeStore& store, ResultCheckServices services)
{
    store.hooks.checkRemoteResults = PassHook{&store, std::move(services)};
}

void checkInterruptedRemoteJob(OfficeStore& store, const QUuid& jobID)
{
    const ResultCheckServices* services = installed(store);
    const Job* job = store.job(jobID);
    if (!services || !job || !job->remoteRun || job->status == JobStatus::running || job->status == JobStatus::approval
        || job->status == JobStatus::done || (services->delegating && services->delegating(jobID)))
        return;
    if (services->explicitlyStopped)
        services->explicitlyStopped().remove(jobID);
    store.editTaskStampingCompletion(jobID, [](Job& changed) {
        changed.remoteRecoveryPending = true;
        changed.remoteRecoveryAttempts = 0;
        changed.remoteRecoverySuppressed = false;
    });
    services->checked().remove(jobID);
    checkWhenWritten(&store, store.saveNow());
}

void checkInterruptedReplies(OfficeStore& store, const QUuid& officeID)
{
    const ResultCheckServices* services = installed(store);
    if (!services || !store.state().office(officeID))
        return;
    store.editOutsideTasks([&](OfficeState& state) {
        Office* office = state.office(officeID);
        if (!office->remoteMessages)
            return;
        for (RemoteMessage& reply : *office->remoteMessages) {
            if (!reply.failed || !reply.remoteRun)
                continue;
            reply.recoveryPending = true;
            reply.recoveryAttempts = 0;
            reply.recoverySuppressed = false;
            services->checked().remove(reply.id);
        }
    });
    checkWhenWritten(&store, store.saveNow());
}

void stopCheckingReplies(OfficeStore& store, const QUuid& officeID)
{
    const ResultCheckServices* services = installed(store);
    if (!store.state().office(officeID))
        return;
    store.editOutsideTasks([&](OfficeState& state) {
        Office* office = state.office(officeID);
        if (!office->remoteMessages)
            return;
        for (RemoteMessage& reply : *office->remoteMessages) {
            if (reply.recoveryPending != true)
                continue;
            // The cancelled check drops its answer and removes its own entry.
            if (services && services->tasks().contains(reply.id))
                services->tasks().value(reply.id).cancel();
            reply.recoveryPending = false;
            reply.recoverySuppressed = true;
        }
    });
    openclaw::officeStatus(store).status.edit(
        [&](QMap<QUuid, QString>& status) { status[officeID] = u"Result checks paused. No message was resent."_s; });
    store.updateAwakeActivity();
    store.saveNow();
}

} // namespace lnh::openclaw
