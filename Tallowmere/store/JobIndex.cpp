// The store's index of its jobs: what the runtime's tick, the scheduling pass and the status lines
// read every few seconds, kept so that they need not walk every job the office ever had.

#include "model/Job.h"
#include "store/Logging.h"
#include "store/OfficeStore.h"

#include <algorithm>

namespace lnh {

namespace {

// What each part of the index reads of one job.
struct Indexed {
    QUuid id;
    bool open = false;
    bool awaitsRemoteResult = false;
    QUuid deskID;
    Date created;

    explicit Indexed(const Job& job)
        : id(job.id), open(isOpen(job.status)), awaitsRemoteResult(job.remoteRecoveryPending == true),
          deskID(job.deskID), created(job.created)
    {
    }
};

// Marks the count of edits in progress for as long as it lives, however the edit ends.
class EditScope {
public:
    explicit EditScope(int& editing) : editing_(editing) { ++editing_; }
    ~EditScope() { --editing_; }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

private:
    int& editing_;
};

// A job without what a running task changes as it works: its streamed text, activity line, steps,
// plan, changes, diff, usage and thread, which no view sorts, filters or groups by outside a search.
// Two jobs equal without them differ only in live fields.
Job withoutLiveFields(Job job)
{
    job.text.clear();
    job.activity.clear();
    job.tokenUsage.reset();
    job.runSteps.reset();
    job.livePlan.reset();
    job.fileChanges.reset();
    job.turnDiff.reset();
    job.runtimeThreadID.reset();
    job.runtimeTurnID.reset();
    return job;
}

} // namespace

void OfficeStore::setState(OfficeState state)
{
    editState([&](OfficeState& document) { document = std::move(state); });
}

void OfficeStore::editState(FunctionRef<void(OfficeState&)> edit)
{
    {
        const EditScope scope(editing_);
        edit(state_);
    }
    documentChanged();
}

void OfficeStore::documentChanged()
{
    ++revision_;
    membershipAt_ = revision_;
    encoder_.told(revision_);
    Q_EMIT changed(Property::state);
}

void OfficeStore::editOutsideTasks(FunctionRef<void(OfficeState&)> edit)
{
    // A second owner of the list, for as long as the edit runs.
    const QList<Job> tasks = state_.jobs;
    if (!editBeside(edit, tasks))
        qCWarning(lcStore) << "An edit of the document that was to leave the tasks alone changed them.";
}

bool OfficeStore::editBeside(FunctionRef<void(OfficeState&)> edit, const QList<Job>& tasks)
{
    const quint64 earlier = revision_;
    {
        const EditScope scope(editing_);
        edit(state_);
    }
    // Whatever changed the list, or asked for it in a way that may, made it copy itself first,
    // since `tasks` shares it. Nothing is carried from inside another edit, nor past a change that
    // also wrote to the document by another way.
    const bool left = state_.jobs.isSharedWith(tasks);
    if (left && revision_ == earlier && indexUsable())
        documentChangedOutsideTasks();
    else
        documentChanged();
    return left;
}

void OfficeStore::documentChangedOutsideTasks()
{
    const quint64 earlier = revision_;
    ++revision_;
    membershipAt_ = revision_;
    encoder_.toldTasksUnchanged(revision_);
    // What is derived from the tasks alone still holds.
    for (quint64* builtAt : {&jobIndex_.openBuiltAt, &jobIndex_.positionsBuiltAt, &jobIndex_.walkedAt,
                             &jobIndex_.newestBuiltAt}) {
        if (*builtAt == earlier)
            *builtAt = revision_;
    }
    Q_EMIT changed(Property::state);
}

void OfficeStore::addTask(Job job)
{
    // Inside another edit, that edit tells the change once it ends.
    const bool usable = indexUsable();
    const qsizetype position = state_.jobs.size();
    {
        const EditScope scope(editing_);
        state_.jobs.append(std::move(job));
    }
    ++revision_;
    membershipAt_ = revision_;
    encoder_.told(revision_, usable ? std::optional(position) : std::nullopt);
    Q_EMIT changed(Property::state);
}

OfficeStore::Changes OfficeStore::changesSince(quint64 revision) const
{
    Changes changes;
    if (revision == revision_)
        return changes;
    // Every revision after `revision` must be a recorded edit of live fields; one that is not, or
    // one the record no longer holds, counts as everything.
    if (revision > revision_ || membershipAt_ > revision || liveEdits_.isEmpty()
        || liveEdits_.constFirst().first > revision + 1) {
        changes.membership = true;
        return changes;
    }
    for (auto edit = liveEdits_.crbegin(); edit != liveEdits_.crend() && edit->first > revision; ++edit)
        changes.jobs.insert(edit->second);
    return changes;
}

void OfficeStore::editJob(qsizetype position, FunctionRef<void(Job&)> change)
{
    const quint64 earlier = revision_;
    const bool usable = indexUsable();
    const Indexed before(state_.jobs[position]);
    // Without the live fields, so that the streamed text appended below has no second owner to
    // copy it for.
    const Job previous = withoutLiveFields(state_.jobs[position]);
    {
        const EditScope scope(editing_);
        change(state_.jobs[position]);
    }
    // Nothing is carried from inside another edit, nor past a change that also wrote to the
    // document by another way.
    const bool alone = usable && revision_ == earlier && position < state_.jobs.size();
    ++revision_;
    // The next write compares only this task with what it wrote before, unless more changed.
    encoder_.told(revision_, alone ? std::optional(position) : std::nullopt);
    if (alone) {
        const Indexed after(state_.jobs[position]);
        if (after.id == before.id) {
            if (jobIndex_.positionsBuiltAt == earlier)
                jobIndex_.positionsBuiltAt = revision_;
            if (jobIndex_.walkedAt == earlier)
                jobIndex_.walkedAt = revision_;
        }
        if (jobIndex_.openBuiltAt == earlier && after.open == before.open
            && after.awaitsRemoteResult == before.awaitsRemoteResult)
            jobIndex_.openBuiltAt = revision_;
        if (jobIndex_.newestBuiltAt == earlier && after.deskID == before.deskID && after.created == before.created)
            jobIndex_.newestBuiltAt = revision_;
    }
    if (alone && previous == withoutLiveFields(state_.jobs[position])) {
        if (liveEdits_.size() >= liveEditsKept)
            liveEdits_.removeFirst();
        liveEdits_.append({revision_, previous.id});
    } else {
        membershipAt_ = revision_;
    }
    Q_EMIT changed(Property::state);
}

void OfficeStore::buildOpenIndex() const
{
    if (jobIndex_.openBuiltAt == revision_)
        return;
    jobIndex_.open.clear();
    jobIndex_.awaitingRemoteResults = 0;
    for (qsizetype at = 0; at < state_.jobs.size(); ++at) {
        const Job& job = state_.jobs[at];
        if (isOpen(job.status))
            jobIndex_.open.append(at);
        if (job.remoteRecoveryPending == true)
            ++jobIndex_.awaitingRemoteResults;
    }
    jobIndex_.openBuiltAt = revision_;
}

std::optional<qsizetype> OfficeStore::jobPosition(const QUuid& id) const
{
    const auto walk = [&]() -> std::optional<qsizetype> {
        for (qsizetype at = 0; at < state_.jobs.size(); ++at) {
            if (state_.jobs[at].id == id)
                return at;
        }
        return std::nullopt;
    };
    if (!indexUsable())
        return walk();
    if (jobIndex_.positionsBuiltAt != revision_) {
        // The first lookup after a change walks the jobs as the index would; a second one at the
        // same revision builds the index, which the lookups after it then share.
        if (jobIndex_.walkedAt != revision_) {
            jobIndex_.walkedAt = revision_;
            return walk();
        }
        jobIndex_.positions.clear();
        jobIndex_.positions.reserve(state_.jobs.size());
        // From the end, so that the first of two jobs with one id is the one kept.
        for (qsizetype at = state_.jobs.size() - 1; at >= 0; --at)
            jobIndex_.positions.insert(state_.jobs[at].id, at);
        jobIndex_.positionsBuiltAt = revision_;
    }
    const auto found = jobIndex_.positions.constFind(id);
    if (found == jobIndex_.positions.cend())
        return std::nullopt;
    return *found;
}

const Job* OfficeStore::job(const QUuid& id) const
{
    const std::optional<qsizetype> at = jobPosition(id);
    return at ? &state_.jobs[*at] : nullptr;
}

OfficeStore::JobsView::JobsView(const QList<Job>& jobs, QList<qsizetype> positions)
    : jobs_(jobs.constData()), positions_(std::move(positions))
{
}

OfficeStore::JobsView OfficeStore::openJobs() const
{
    if (!indexUsable()) {
        QList<qsizetype> open;
        for (qsizetype at = 0; at < state_.jobs.size(); ++at) {
            if (isOpen(state_.jobs[at].status))
                open.append(at);
        }
        return JobsView(state_.jobs, std::move(open));
    }
    buildOpenIndex();
    return JobsView(state_.jobs, jobIndex_.open);
}

Date OfficeStore::newestJobCreated(const QUuid& deskID) const
{
    if (!indexUsable()) {
        Date newest = Date::distantPast();
        for (const Job& job : state_.jobs) {
            if (job.deskID == deskID)
                newest = std::max(newest, job.created);
        }
        return newest;
    }
    if (jobIndex_.newestBuiltAt != revision_) {
        jobIndex_.newestByDesk.clear();
        for (const Job& job : state_.jobs) {
            const auto newest = jobIndex_.newestByDesk.find(job.deskID);
            if (newest == jobIndex_.newestByDesk.end())
                jobIndex_.newestByDesk.insert(job.deskID, std::max(Date::distantPast(), job.created));
            else
                *newest = std::max(*newest, job.created);
        }
        jobIndex_.newestBuiltAt = revision_;
    }
    return jobIndex_.newestByDesk.value(deskID, Date::distantPast());
}

bool OfficeStore::hasActiveJobs() const
{
    for (const std::shared_ptr<LiveState>& state : live_) {
        if (state && state->holdsWork())
            return true;
    }
    bool awaitingRemoteResults = false;
    if (indexUsable()) {
        buildOpenIndex();
        awaitingRemoteResults = jobIndex_.awaitingRemoteResults > 0;
    } else {
        awaitingRemoteResults = std::any_of(state_.jobs.cbegin(), state_.jobs.cend(),
                                            [](const Job& job) { return job.remoteRecoveryPending == true; });
    }
    if (awaitingRemoteResults)
        return true;
    for (const Office& office : state_.offices) {
        for (const RemoteMessage& message : office.remoteMessages.value_or(QList<RemoteMessage>{})) {
            if (message.recoveryPending == true)
                return true;
        }
    }
    return false;
}

} // namespace lnh
