#include "runtime/Scheduling.h"

#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "engines/AgentEngine.h"
#include "extensions/ExtensionRequests.h"
#include "model/JsonStream.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "platform/InsideFolder.h"
#include "runtime/Enqueue.h"
#include "runtime/Guardrails.h"
#include "runtime/LiveRuns.h"
#include "runtime/Reports.h"
#include "runtime/RunServices.h"
#include "runtime/RunTask.h"
#include "store/JobChanges.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "workspaces/ResultAssets.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace lnh::runtime {

namespace {

bool isTrue(const std::optional<bool>& value)
{
    return value.value_or(false);
}

// A job that runs here, on this computer, now.
bool isLocalRun(const Job& job)
{
    return isActive(job.status) && !job.targetOfficeID;
}

// A local run as the admission test needs it.
struct LocalRun {
    QUuid id;
    QUuid deskID;
    QUuid officeID;
    bool waitingForOffices = false;
    bool worker = false;      // its desk exists and is not the office's coordinator
    bool workerEdits = false; // such a worker with editing access
    std::optional<MacExecutionScope> scope; // set for runs that hold the computer
};

struct RunningWork {
    QList<LocalRun> runs;
};

// ---- Admission ----------------------------------------------------------------------------------

// Takes one admitted job out of the queue: starts it here, hands it to another office, or blocks it.
void admit(OfficeStore& store, const Office& snapshot, const Job& job)
{
    const Office office = store.state().office(snapshot.id) ? *store.state().office(snapshot.id) : snapshot;

    if (job.liaisonRootID && *job.liaisonRootID != job.id) {
        const Job* root = store.job(*job.liaisonRootID);
        if (!root || !isTrue(root->waitingForOffices)) {
            block(store, job.id,
                  QStringLiteral("The office-liaison assignment has ended. Ask the managing director for a new scoped "
                                 "assignment."));
            return;
        }
    }

    if (job.dependencyID) {
        if (const Job* dependency = store.job(*job.dependencyID); dependency && dependency->status != JobStatus::done) {
            block(store, job.id,
                  QStringLiteral("Waiting for “") + dependency->title + QStringLiteral("” to finish successfully."));
            return;
        }
    }

    if (job.targetOfficeID) {
        if (runServices(store).startDelegation)
            runServices(store).startDelegation(job);
        else
            block(store, job.id, QStringLiteral("This office cannot take assignments from this version of Lanternhall yet."));
        return;
    }

    const Desk* storedDesk = store.desk(job.deskID);
    const std::shared_ptr<const AgentEngine> engine = storedDesk ? store.registry[storedDesk->provider] : nullptr;
    if (!storedDesk || !engine) {
        block(store, job.id, QStringLiteral("The provider is unavailable."));
        return;
    }
    const Desk desk = *storedDesk;

    if (const auto badge = accounts::status(store).login().find(desk.provider);
        badge != accounts::status(store).login().end() && *badge == AccountStatus::LoginBadge::accessUnavailable) {
        const std::optional<QString> issue = accounts::status(store).identities().value(desk.provider).accessIssue;
        block(store, job.id,
              issue.value_or(QStringLiteral("This account is signed in, but its provider access is unavailable. Check "
                                            "Accounts & subscriptions.")));
        return;
    }

    if (!desk.isCoordinator() && office.workerAccess == Access::review && desk.access == Access::edit) {
        block(store, job.id,
              QStringLiteral("This office is set to read-only work. Change the working rules before assigning an "
                             "editing agent."));
        return;
    }

    const std::optional<QString> executable = accounts::executableFor(store, desk.provider);
    if (!executable) {
        block(store, job.id,
              accounts::accountLabel(store, engine->info())
                  + QStringLiteral(" is missing. Choose its CLI in Local requirements and retry the task."));
        return;
    }

    QString folder;
    std::optional<OfficeProject> facts;
    if (const OfficeProject* stored = job.projectID ? store.state().project(*job.projectID) : nullptr)
        facts = *stored;
    if (job.projectID) {
        if (!facts || facts->officeID != office.id || facts->archived) {
            block(store, job.id, QStringLiteral("Choose an active project for this assignment."));
            return;
        }
        if (!runServices(store).validatedFolder) {
            block(store, job.id, QStringLiteral("Projects are not available in this version of Lanternhall yet."));
            return;
        }
    }
    if (facts && !facts->remoteOfficeID && facts->folderPath()) {
        const Access access = isTrue(job.workspaceReadOnly)
            ? Access::review
            : office.macAccess.value_or(MacAccessPolicy{}).executionAccess(desk);
        const Expected<QString> validated = runServices(store).validatedFolder(*facts, office, access);
        if (!validated) {
            block(store, job.id, validated.error().localizedDescription());
            return;
        }
        folder = *validated;
    } else {
        const Expected<QString> own = store::workspace(store, office);
        if (!own) {
            block(store, job.id, own.error().localizedDescription());
            return;
        }
        folder = *own;
    }

    start(store, job, desk, engine, *executable, folder);
}

// The local runs of every office as admission sees them, read once per walk of a queue: nothing
// they describe changes until a job of the walk is started, delegated or blocked, and then the
// walk begins again. This keeps a pass linear in the number of open jobs.
RunningWork runningWork(const OfficeStore& store)
{
    const OfficeState& state = store.state();
    RunningWork running;
    for (const Job& run : store.openJobs()) {
        if (!isLocalRun(run))
            continue;
        LocalRun entry;
        entry.id = run.id;
        entry.deskID = run.deskID;
        entry.officeID = run.officeID;
        entry.waitingForOffices = isTrue(run.waitingForOffices);
        const Desk* runDesk = store.desk(run.deskID);
        const Office* runOffice = state.office(run.officeID);
        if (runDesk) {
            entry.worker = !runDesk->isCoordinator();
            entry.workerEdits = entry.worker && runDesk->access == Access::edit;
        }
        // Only runs that hold the computer count for conflicts: those of local offices that are
        // not waiting for other offices.
        if (!entry.waitingForOffices && runDesk && runOffice && runOffice->isLocal()) {
            const auto live = liveRuns(store).active.constFind(run.id);
            entry.scope = live != liveRuns(store).active.cend() && live->scope ? *live->scope
                                                                      : executionScope(store, *runDesk, *runOffice, &run);
        }
        running.runs.append(std::move(entry));
    }
    return running;
}

// Whether a worker's job fits the office's limit beside the workers already running there.
bool withinWorkerLimit(const Desk& desk, const Office& office, const Job& job, const RunningWork& running)
{
    qsizetype workers = 0;
    bool editing = false;
    for (const LocalRun& run : running.runs) {
        if (run.officeID != job.officeID || run.waitingForOffices || !run.worker)
            continue;
        ++workers;
        editing = editing || run.workerEdits;
    }
    const qsizetype limit = office.effectiveWorkerLimit();
    if (job.projectID)
        return workers < limit;
    // Without a project all workers share the office folder: an editing worker needs it alone,
    // and reviewers may only read it together while nobody edits.
    if (desk.access == Access::edit)
        return workers == 0;
    return workers < limit && !editing;
}

bool admits(OfficeStore& store, const Job& job, const RunningWork& running)
{
    const OfficeState& state = store.state();
    if (isTrue(job.externalDeliveryHeld))
        return false;
    if (isTrue(state.onboardingRequired) && state.setupDraft && state.setupDraft->officeID == job.officeID)
        return false;
    if (job.dependencyID) {
        if (const Job* dependency = store.job(*job.dependencyID);
            dependency && (dependency->status == JobStatus::queued || isActive(dependency->status)))
            return false;
    }

    if (job.targetOfficeID) {
        if (job.liaisonRootID) {
            const Desk* desk = store.desk(job.deskID);
            if (!desk || isTrue(desk->paused) || isTrue(desk->archived))
                return false;
        }
        if (const Office* target = state.office(*job.targetOfficeID); target && target->paused)
            return false;
        if (openclaw::officeStatus(store).busy().contains(*job.targetOfficeID))
            return false;
        return !openclaw::remoteResultPending(store, *job.targetOfficeID);
    }

    const Desk* desk = store.desk(job.deskID);
    if (!desk || isTrue(desk->paused) || isTrue(desk->archived))
        return false;

    if (const auto flow = accounts::status(store).loginFlows().find(desk->provider);
        flow != accounts::status(store).loginFlows().end() && *flow) {
        const AccountLoginFlow::Phase phase = (*flow)->phase();
        if (phase == AccountLoginFlow::Phase::starting || phase == AccountLoginFlow::Phase::waiting)
            return false;
    }

    if (const std::optional<QString> hold = quotaHold(store, *desk, Date::now())) {
        if (job.activity != *hold) {
            const QString text = *hold;
            store.editTaskStampingCompletion(job.id, [&](Job& held) { jobs::holdForQuota(held, text); });
        }
        return false;
    }

    // A desk runs one job at a time, except that a run waiting for other offices lets its own
    // liaison assignments use the desk.
    for (const LocalRun& run : running.runs) {
        if (run.officeID != job.officeID || run.deskID != job.deskID)
            continue;
        if (!run.waitingForOffices)
            return false;
        if (job.liaisonRootID != run.id || job.id == run.id)
            return false;
    }

    const Office* office = state.office(job.officeID);
    if (!office)
        return false;

    // The office's worker limit is cheap to test and the scope is not (it reads the file system),
    // so the limit goes first; the outcome is the same either way.
    if (!desk->isCoordinator() && !withinWorkerLimit(*desk, *office, job, running))
        return false;

    const MacExecutionScope candidate = executionScope(store, *desk, *office, &job);
    for (const LocalRun& run : running.runs) {
        if (run.scope && conflicts(candidate, *run.scope))
            return false;
    }
    return true;
}

} // namespace

// ---- The pass -------------------------------------------------------------------------------------

void schedulePass(OfficeStore& store)
{
    if (store.saveIssue() || store.runtimeSleeping() || store.quitting)
        return;
    // Work waiting for an extension is brought up to date here, inside this pass, not in one more.
    extensions::resumeExtensionRequests(store, false);
    // A continuation it queued starts once it is written: the pass runs again then.
    if (store.savingEdits()) {
        store.schedule();
        return;
    }

    const QList<Office> offices = store.state().offices;
    for (const Office& office : offices) {
        if (!office.isLocal() || office.paused)
            continue;
        // Each admitted job changes what the office runs, so the queue is read and sorted again
        // after every one and the limits always see the runs started so far. Every admitted job
        // leaves the queue; one that is still queued after its step would be admitted again and
        // again, so the office's turn ends there instead.
        QSet<QUuid> admittedJobs;
        while (true) {
            if (store.saveIssue())
                return;
            QList<Job> queue;
            for (const Job& job : store.openJobs()) {
                if (job.officeID == office.id && job.status == JobStatus::queued)
                    queue.append(job);
            }
            std::stable_sort(queue.begin(), queue.end(), queuePrecedes);
            const RunningWork running = runningWork(store);
            const auto admitted = std::find_if(queue.cbegin(), queue.cend(),
                                               [&](const Job& job) { return admits(store, job, running); });
            if (admitted == queue.cend() || admittedJobs.contains(admitted->id))
                break;
            admittedJobs.insert(admitted->id);
            admit(store, office, *admitted);
        }
    }
}

bool canStart(OfficeStore& store, const Job& job)
{
    return admits(store, job, runningWork(store));
}

void block(OfficeStore& store, const QUuid& jobID, const QString& reason)
{
    store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::block(job, reason); });
    const Job* stored = store.job(jobID);
    if (!stored) {
        store.saveNow();
        return;
    }
    const Job job = *stored;
    store.record(job.officeID, OfficeActivity::Kind::attention, job.title, reason, job.id);
    // A blocked child still lets its liaison or director report complete.
    completeLiaisonIfReady(store, job);
    reportIfReady(store, job);
    store.saveNow();
}

// ---- Mac execution scope ----------------------------------------------------------------------------

MacExecutionScope officeExecutionScope(const OfficeStore& store, const Desk& desk, const Office& office,
                                       const std::optional<QString>& projectFolder)
{
    const MacAccessPolicy policy = office.macAccess.value_or(MacAccessPolicy{});
    MacExecutionScope scope;
    scope.officeID = office.id;
    scope.writes = policy.executionAccess(desk) == Access::edit;
    scope.automates = scope.writes && policy.mode == MacAccessMode::automation;
    scope.isolated = false;
    if (const std::optional<QString> folder = projectFolder ? projectFolder : office.projectFolder())
        scope.folders.append(workspaces::canonicalPath(*folder));
    for (const QString& folder : policy.additionalFolders())
        scope.folders.append(workspaces::canonicalPath(folder));
    for (const QString& folder : workspaces::providerProjectRoots(store, office, Access::review))
        scope.folders.append(workspaces::canonicalPath(folder));
    return scope;
}

MacExecutionScope executionScope(const OfficeStore& store, const Desk& desk, const Office& office, const Job* job)
{
    const MacAccessPolicy policy = office.macAccess.value_or(MacAccessPolicy{});
    const bool mayWrite = job && !isTrue(job->workspaceReadOnly) && policy.executionAccess(desk) == Access::edit;

    MacExecutionScope scope;
    scope.officeID = office.id;

    // A task that continues in another task's workspace touches only that workspace.
    if (job && job->workspaceSourceJobID) {
        const Job* source = store.job(*job->workspaceSourceJobID);
        if (source && source->workspace) {
            scope.writes = mayWrite;
            scope.folders = {workspaces::canonicalPath(source->workspace->path)};
            scope.isolated = true;
            return scope;
        }
    }

    if (job && job->projectID) {
        const OfficeProject* facts = store.state().project(*job->projectID);
        const std::optional<QString> projectFolder = facts && !facts->remoteOfficeID ? facts->folderPath() : std::nullopt;
        if (projectFolder) {
            // An editing task in a Git project works in its own worktree, even before it exists.
            if (mayWrite && QFileInfo::exists(QDir(*projectFolder).filePath(QStringLiteral(".git")))) {
                const QString folder = job->workspace ? job->workspace->path
                                                      : workspaces::projectWorkspacesRoot(store) + u'/'
                        + job->id.toString(QUuid::WithoutBraces).toLower();
                scope.writes = true;
                scope.folders = {workspaces::canonicalPath(folder)};
                scope.isolated = true;
                return scope;
            }
            scope.writes = mayWrite;
            scope.folders = {workspaces::canonicalPath(*projectFolder)};
            return scope;
        }
    }

    const QString folder = office.projectFolder().value_or(store.folder() + QStringLiteral("/Offices/") + json::uuidText(office.id));
    if (!job || !isTrue(job->workspaceReadOnly))
        return officeExecutionScope(store, desk, office, folder);
    scope.folders = {workspaces::canonicalPath(folder)};
    return scope;
}

bool conflicts(const MacExecutionScope& first, const MacExecutionScope& second)
{
    if (first.automates && second.automates)
        return true;
    if (!first.writes && !second.writes)
        return false;
    if (first.officeID == second.officeID && !(first.isolated && second.isolated))
        return true;
    for (const QString& one : first.folders) {
        for (const QString& other : second.folders) {
            if (platform::liesInside(one, other, platform::FolderItself::included)
                || platform::liesInside(other, one, platform::FolderItself::included))
                return true;
        }
    }
    return false;
}

// ---- Projects and paths ------------------------------------------------------------------------------

} // namespace lnh::runtime
