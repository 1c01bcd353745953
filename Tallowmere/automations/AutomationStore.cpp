#include "AutomationStore.h"

#include "automations/AutomationPlanner.h"
#include "model/Job.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"

#include <QSet>

#include <cmath>
#include <optional>

namespace lnh::automations {

namespace {

// A new automation counts from just before its save, so that a due time at that very moment is
// still new to the first pass.
constexpr double firstEvaluationOffset = 0.001;
constexpr double skipWindow = 90;
constexpr double runOnceWindow = 86400;

bool isNameableDate(Date date)
{
    const double unix = date.unixSeconds();
    return std::isfinite(unix) && unix >= -62135596800.0 && unix <= 253402300799.0;
}

Date lowerBound(const OfficeAutomation& automation)
{
    return automation.evaluatedThrough.value_or(automation.createdAt.addingSeconds(-firstEvaluationOffset));
}

const OfficeAutomation* storedAutomation(const OfficeState& state, const QUuid& id)
{
    if (!state.automations)
        return nullptr;
    for (const OfficeAutomation& automation : *state.automations) {
        if (automation.id == id)
            return &automation;
    }
    return nullptr;
}

const Office* localOffice(const OfficeState& state, const QUuid& id)
{
    for (const Office& office : state.offices) {
        if (office.id == id && office.isLocal())
            return &office;
    }
    return nullptr;
}

// Writes the document; when it cannot be written, what the operation changed since `before` is
// taken back, an absent list staying absent.
QCoro::Task<std::expected<void, AutomationFailure>> writeOrRestore(OfficeStore& store, OfficeState before, QString fallback)
{
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveChangesSinceOrUndo(std::move(before));
    if (co_await saved)
        co_return {};
    co_return std::unexpected(AutomationFailure{(guard ? guard->saveIssue() : std::nullopt).value_or(fallback)});
}

// Whether work that the automation started is still open: one of its jobs, or a job delegated
// from one of them at any depth, is queued, running, waiting for the owner or still fetching a
// remote result.
bool automationHasPendingWork(const OfficeStore& store, const QUuid& id)
{
    for (const Job& job : store.state().jobs) {
        if (!isOpen(job.status) && job.remoteRecoveryPending != true)
            continue;
        // The store's lookup finds the first job of an id, and a chain that comes back to itself
        // ends without an answer.
        QSet<QUuid> seen;
        const Job* link = &job;
        while (link) {
            if (link->automationID == id)
                return true;
            if (!link->parentID || seen.contains(link->id))
                break;
            seen.insert(link->id);
            link = store.job(*link->parentID);
        }
    }
    return false;
}

// Evaluates one automation at `now`; nothing when it must be left alone (invalid, or `now` is not
// a date the planner can name).
std::optional<AutomationPlan> plan(const OfficeAutomation& automation, bool held, const QSet<QString>& keys, Date now)
{
    const auto valid = automation.validated();
    if (!valid || !isNameableDate(now))
        return std::nullopt;
    AutomationPlan plan{*valid, std::nullopt};
    if (held || !automation.enabled)
        return plan;
    const Date lower = lowerBound(*valid);
    if (now < lower)
        return plan;
    plan.automation.evaluatedThrough = now;
    const std::optional<Date> latest = AutomationPlanner::latestOccurrence(*valid, now);
    if (!latest || *latest <= lower)
        return plan;
    const AutomationOccurrence occurrence{valid->id, *latest};
    if (keys.contains(occurrence.key()))
        return plan;
    const double age = now.secondsSince(*latest);
    const double window = valid->missedRunPolicy == AutomationMissedRunPolicy::runOnce ? runOnceWindow : skipWindow;
    if (age <= window)
        plan.occurrence = occurrence;
    return plan;
}

Job jobFor(const OfficeAutomation& automation, const AutomationOccurrence& occurrence)
{
    Job job;
    job.id = newID();
    job.deskID = automation.agentID;
    job.officeID = automation.officeID;
    job.title = automation.title;
    job.prompt = automation.prompt;
    job.created = Date::now();
    job.status = JobStatus::queued;
    job.attempts = 0;
    job.automationID = automation.id;
    job.automationOccurrenceKey = occurrence.key();
    return job;
}

} // namespace

QCoro::Task<std::expected<void, AutomationFailure>> saveAutomation(OfficeStore& store, OfficeAutomation automation, Date now)
{
    const auto valid = automation.validated();
    if (!valid)
        co_return std::unexpected(valid.error());
    OfficeAutomation candidate = *valid;
    const OfficeState& state = store.state();

    const bool deskInOffice = std::any_of(state.desks.begin(), state.desks.end(), [&candidate](const Desk& desk) {
        return desk.id == candidate.agentID && desk.officeID == candidate.officeID && desk.archived != true;
    });
    if (!localOffice(state, candidate.officeID) || !deskInOffice)
        co_return std::unexpected(AutomationFailure{QStringLiteral("Choose an existing agent in this local office.")});

    const auto* once = std::get_if<AutomationTiming::Once>(&candidate.timing.value);
    if (candidate.enabled && once && once->at < now) {
        // Only an unchanged one-time automation that is still on may be saved again after its time.
        const bool unchangedResave = state.automations
            && std::any_of(state.automations->begin(), state.automations->end(), [&candidate](const OfficeAutomation& a) {
                   return a.id == candidate.id && a.timing == candidate.timing && a.enabled;
               });
        if (!unchangedResave)
            co_return std::unexpected(AutomationFailure{QStringLiteral("Choose a future time for this one-time automation.")});
    }

    const OfficeState earlier = state;
    const std::optional<QList<OfficeAutomation>>& before = earlier.automations;
    QList<OfficeAutomation> automations = before.value_or(QList<OfficeAutomation>());
    if (const OfficeAutomation* stored = storedAutomation(state, candidate.id)) {
        if (stored->officeID != candidate.officeID)
            co_return std::unexpected(AutomationFailure{QStringLiteral("An automation cannot change offices.")});
        candidate.createdAt = stored->createdAt;
        candidate.lastRunAt = stored->lastRunAt;
        candidate.lastJobID = stored->lastJobID;
        // A new schedule, zone or a switch on never runs due times from before the save.
        const bool sameSchedule
            = stored->timing == candidate.timing && stored->timeZoneID == candidate.timeZoneID && stored->enabled;
        candidate.evaluatedThrough = sameSchedule ? stored->evaluatedThrough : std::optional<Date>(now);
        const qsizetype position = stored - before->constData();
        automations[position] = candidate;
    } else {
        const auto inOffice = std::count_if(automations.begin(), automations.end(), [&candidate](const OfficeAutomation& a) {
            return a.officeID == candidate.officeID;
        });
        if (inOffice >= automationsPerOffice)
            co_return std::unexpected(AutomationFailure{QStringLiteral("This office already has 50 automations.")});
        candidate.createdAt = now;
        candidate.evaluatedThrough = now.addingSeconds(-firstEvaluationOffset);
        candidate.lastRunAt.reset();
        candidate.lastJobID.reset();
        automations.append(candidate);
    }

    store.editOutsideTasks([&automations](OfficeState& state) { state.automations = std::move(automations); });
    co_return co_await writeOrRestore(store, earlier, QStringLiteral("Could not save this automation."));
}

QCoro::Task<std::expected<void, AutomationFailure>> removeAutomation(OfficeStore& store, QUuid id)
{
    const OfficeState earlier = store.state();
    store.editOutsideTasks([&id](OfficeState& state) {
        if (state.automations)
            state.automations->removeIf([&id](const OfficeAutomation& automation) { return automation.id == id; });
    });
    co_return co_await writeOrRestore(store, earlier, QStringLiteral("Could not remove this automation."));
}

QCoro::Task<> dispatchAutomations(OfficeStore& owner, Date now)
{
    if (owner.runtimeSleeping() || owner.quitting || owner.saveIssue() || store::needsWelcome(owner))
        co_return;

    // The pass walks the list as it was at its start; each step finds its automation again, since
    // the list it writes is the live one.
    const QPointer<OfficeStore> guard(&owner);
    const QList<OfficeAutomation> automations = owner.state().automations.value_or(QList<OfficeAutomation>());
    for (const OfficeAutomation& automation : automations) {
        if (!guard)
            co_return;
        OfficeStore& store = *guard;
        if (!automation.enabled)
            continue;
        const OfficeState& state = store.state();
        if (!state.automations)
            continue;
        qsizetype position = -1;
        for (qsizetype at = 0; at < state.automations->size(); ++at) {
            if (state.automations->at(at).id == automation.id) {
                position = at;
                break;
            }
        }
        if (position < 0)
            continue;
        const Office* office = localOffice(state, automation.officeID);
        if (!office)
            continue;
        const Desk* desk = store.desk(automation.agentID);
        if (!desk || desk->officeID != office->id)
            continue;
        const bool held = office->paused || desk->paused == true || desk->archived == true
            || automationHasPendingWork(store, automation.id);

        QSet<QString> keys;
        for (const Job& job : state.jobs) {
            if (job.automationOccurrenceKey)
                keys.insert(*job.automationOccurrenceKey);
        }

        const std::optional<AutomationPlan> evaluated = plan(automation, held, keys, now);
        if (!evaluated || evaluated->automation == automation)
            continue;
        if (!evaluated->occurrence) {
            // Only a due time that was passed over or found done is worth a write; the advance of
            // an idle tick is not stored.
            const std::optional<Date> latest = AutomationPlanner::latestOccurrence(automation, now);
            if (!latest || *latest <= lowerBound(automation))
                continue;
        }

        OfficeAutomation updated = evaluated->automation;
        std::optional<Job> job;
        if (evaluated->occurrence) {
            job = jobFor(updated, *evaluated->occurrence);
            updated.lastRunAt = now;
            updated.lastJobID = job->id;
            if (updated.timing.kind() == AutomationTiming::Kind::once)
                updated.enabled = false;
        }
        const Completion<bool> written = store.saveEditOrUndo([&](OfficeState& state) {
            (*state.automations)[position] = updated;
            if (job)
                state.jobs.append(*job);
        });
        // A write that fails has taken the step back, and the save problem it sets keeps later
        // passes from running until a write succeeds.
        if (!co_await written)
            co_return;
    }
    if (guard)
        guard->schedule();
}

} // namespace lnh::automations
