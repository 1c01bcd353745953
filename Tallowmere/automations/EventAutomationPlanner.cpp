#include "automations/EventAutomationPlanner.h"

#include "model/Job.h"
#include "model/RunLimits.h"
#include "model/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace lnh::EventAutomationPlanner {

namespace {

using namespace Qt::StringLiterals;

// Tasks, project changes and result versions older than a week are not events any more.
constexpr double lookBackSeconds = 604800;
// A project due within a day gives a deadline event.
constexpr double deadlineSeconds = 86400;
// What of a task's answer and of a result's summary the agent is given.
constexpr qsizetype detailCharacters = 4000;
// However long or cyclic the links are, one walk examines at most this many jobs.
constexpr qsizetype walkBound = 2000;

QString idText(const QUuid& id)
{
    return json::uuidText(id);
}

// The first job of the document with each id, so that a walk finds a job without a scan.
class JobIndex {
public:
    explicit JobIndex(const QList<Job>& jobs)
    {
        byID_.reserve(jobs.size());
        for (const Job& job : jobs) {
            if (!byID_.contains(job.id))
                byID_.insert(job.id, &job);
        }
    }
    const Job* find(const QUuid& id) const { return byID_.value(id, nullptr); }

private:
    QHash<QUuid, const Job*> byID_;
};

bool causedByRule(const std::optional<QUuid>& jobID, const JobIndex& jobs)
{
    if (!jobID)
        return false;
    // Most jobs link to nothing: they answer without the walk's containers.
    const Job* start = jobs.find(*jobID);
    if (!start)
        return false;
    if (start->eventRuleID)
        return true;
    if (!start->parentID && (!start->liaisonRootID || *start->liaisonRootID == start->id))
        return false;
    QList<QUuid> stack{*jobID};
    QSet<QUuid> visited;
    while (!stack.isEmpty()) {
        // Once the bound is reached every id left would be dropped: the walk ends unanswered.
        if (visited.size() >= walkBound)
            break;
        const QUuid id = stack.takeLast();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const Job* job = jobs.find(id);
        if (!job)
            continue;
        if (job->eventRuleID)
            return true;
        if (job->parentID)
            stack.append(*job->parentID);
        if (job->liaisonRootID && *job->liaisonRootID != job->id)
            stack.append(*job->liaisonRootID);
    }
    return false;
}

// The last / first characters of a detail's text. A text of no more code units than that holds no
// more characters either and is taken whole without counting them: the common case, every tick.
QString lastCharacters(const QString& text)
{
    return text.size() <= detailCharacters ? text : text::suffixCharacters(text, detailCharacters);
}

QString firstCharacters(const QString& text)
{
    return text.size() <= detailCharacters ? text : text::prefixCharacters(text, detailCharacters);
}

QString projectStatusWord(ProjectStatus status)
{
    switch (status) {
    case ProjectStatus::planned:
        return u"Planned"_s;
    case ProjectStatus::active:
        return u"Active"_s;
    case ProjectStatus::blocked:
        return u"Blocked"_s;
    case ProjectStatus::completed:
        return u"Completed"_s;
    }
    return {};
}

QString source(const std::optional<QUuid>& remoteOfficeID)
{
    return remoteOfficeID ? u"OpenClaw office "_s + idText(*remoteOfficeID) : u"Local computer"_s;
}

void appendTaskEvents(const OfficeState& state, Date cutoff, const JobIndex& index, QList<OfficeTriggerEvent>& events)
{
    // A done task whose assignments went out as routed child jobs is no event of its own: its
    // children give theirs.
    QSet<QUuid> routedParents;
    for (const Job& job : state.jobs) {
        if (job.routed.value_or(false) && job.parentID)
            routedParents.insert(*job.parentID);
    }

    for (const Job& job : state.jobs) {
        // The cheap tests come first: the walk up the links is the expensive one.
        if (!job.completedAt || *job.completedAt < cutoff)
            continue;
        if (job.hasOpenQuestion() || job.questionReplyID)
            continue;
        OfficeEventKind kind = OfficeEventKind::taskCompleted;
        QString statusWord;
        switch (job.status) {
        case JobStatus::done:
            if (routedParents.contains(job.id))
                continue;
            kind = OfficeEventKind::taskCompleted;
            statusWord = u"done"_s;
            break;
        case JobStatus::blocked:
            kind = OfficeEventKind::taskFailed;
            statusWord = u"blocked"_s;
            break;
        case JobStatus::failed:
            kind = OfficeEventKind::taskFailed;
            statusWord = u"failed"_s;
            break;
        case JobStatus::queued:
        case JobStatus::running:
        case JobStatus::approval:
        case JobStatus::stopped:
            continue;
        }
        if (causedByRule(job.id, index))
            continue;

        const QString id = idText(job.id);
        const QString place = job.targetOfficeName ? u"OpenClaw · "_s + *job.targetOfficeName : u"Local computer"_s;
        events.append(OfficeTriggerEvent{
            .key = u"job:"_s + id + u':' + QString::number(job.attempts) + u':' + statusWord,
            .officeID = job.officeID,
            .projectID = job.projectID,
            .kind = kind,
            .occurredAt = *job.completedAt,
            .title = job.title,
            .detail = u"Task "_s + id + u" · "_s + place + u'\n' + job.activity + u'\n'
                + lastCharacters(job.text),
        });
    }
}

void appendProjectEvents(const OfficeState& state, Date now, Date cutoff, const JobIndex& index,
                         QList<OfficeTriggerEvent>& events)
{
    if (!state.projects)
        return;
    const Date horizon = now.addingSeconds(deadlineSeconds);
    for (const OfficeProject& project : *state.projects) {
        if (project.archived)
            continue;
        const QString id = idText(project.id);
        if (project.updatedAt >= cutoff && !causedByRule(project.lastMutationJobID, index)) {
            events.append(OfficeTriggerEvent{
                .key = u"project:"_s + id + u':' + QString::number(project.revision),
                .officeID = project.officeID,
                .projectID = project.id,
                .kind = OfficeEventKind::projectChanged,
                .occurredAt = project.updatedAt,
                .title = project.name,
                .detail = u"Project "_s + id + u" · "_s + source(project.remoteOfficeID) + u"\nStatus: "_s
                    + projectStatusWord(project.status) + u"\nNext: "_s + project.nextStep,
            });
        }
        if (project.status != ProjectStatus::completed && project.dueDate && now < *project.dueDate
            && *project.dueDate <= horizon) {
            const Date due = *project.dueDate;
            const QString dueText = due.toDateTime().toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
            events.append(OfficeTriggerEvent{
                .key = u"due:"_s + id + u':' + QString::number(qint64(due.unixSeconds())),
                .officeID = project.officeID,
                .projectID = project.id,
                .kind = OfficeEventKind::deadlineApproaching,
                .occurredAt = now,
                .title = project.name,
                .detail = u"Project "_s + id + u" is due "_s + dueText + u". Next: "_s + project.nextStep,
            });
        }
    }
}

void appendResultEvents(const OfficeState& state, Date cutoff, const JobIndex& index, QList<OfficeTriggerEvent>& events)
{
    if (!state.projects || !state.results)
        return;
    // The first project with each id that is not archived.
    QHash<QUuid, const OfficeProject*> projects;
    for (const OfficeProject& project : *state.projects) {
        if (!project.archived && !projects.contains(project.id))
            projects.insert(project.id, &project);
    }
    for (const ProjectResult& result : *state.results) {
        if (result.archived)
            continue;
        const OfficeProject* project = projects.value(result.projectID, nullptr);
        if (!project)
            continue;
        for (const ResultVersion& version : result.versions) {
            if (version.createdAt < cutoff || causedByRule(version.sourceJobID, index))
                continue;
            const QString id = idText(result.id);
            const QString number = QString::number(version.number);
            events.append(OfficeTriggerEvent{
                .key = u"result:"_s + id + u':' + number,
                .officeID = project->officeID,
                .projectID = project->id,
                .kind = OfficeEventKind::resultPublished,
                .occurredAt = version.createdAt,
                .title = result.title,
                .detail = u"Result "_s + id + u", version "_s + number + u", project "_s + idText(project->id)
                    + u"\nSource: "_s + source(version.remoteOfficeID) + u'\n'
                    + firstCharacters(version.summary),
            });
        }
    }
}

} // namespace

QList<OfficeTriggerEvent> candidates(const OfficeState& state, Date now)
{
    const Date cutoff = now.addingSeconds(-lookBackSeconds);
    const JobIndex index(state.jobs);
    QList<OfficeTriggerEvent> events;
    appendTaskEvents(state, cutoff, index, events);
    appendProjectEvents(state, now, cutoff, index, events);
    appendResultEvents(state, cutoff, index, events);
    // Events of the same time keep the order they were collected in.
    std::stable_sort(events.begin(), events.end(),
                     [](const OfficeTriggerEvent& a, const OfficeTriggerEvent& b) { return a.occurredAt < b.occurredAt; });
    return events;
}

std::optional<OfficeTriggerEvent> next(const OfficeEventRule& rule, const QList<OfficeTriggerEvent>& events,
                                       const QList<OfficeEventReceipt>& receipts, Date now)
{
    if (!rule.enabled)
        return std::nullopt;
    // A stored rule outside the bounds stays stored but never fires.
    if (!rule.validated())
        return std::nullopt;
    if (rule.lastFiredAt && now.secondsSince(*rule.lastFiredAt) < double(rule.cooldownMinutes) * 60)
        return std::nullopt;

    const Date today = localDayStart(now);
    qint64 firedToday = 0;
    for (const OfficeEventReceipt& receipt : receipts) {
        if (receipt.ruleID == rule.id && receipt.receivedAt >= today)
            ++firedToday;
    }
    if (firedToday >= rule.dailyLimit)
        return std::nullopt;

    // The occurrence keys already received that this rule's keys could equal: those that begin with
    // its id. Made at the first event that matches, as most rules have none on most ticks.
    const QString keyPrefix = OfficeEventReceipt::occurrenceKey(rule.id, QString());
    std::optional<QSet<QString>> received;
    for (const OfficeTriggerEvent& event : events) {
        if (event.officeID != rule.officeID || event.kind != rule.kind || event.occurredAt < rule.createdAt)
            continue;
        // An event without a project matches only a rule without one.
        if (rule.projectID && event.projectID != rule.projectID)
            continue;
        if (!received) {
            received.emplace();
            for (const OfficeEventReceipt& receipt : receipts) {
                if (receipt.id.startsWith(keyPrefix))
                    received->insert(receipt.id);
            }
        }
        if (!received->contains(keyPrefix + event.key))
            return event;
    }
    return std::nullopt;
}

bool eventCaused(const std::optional<QUuid>& jobID, const OfficeState& state)
{
    if (!jobID)
        return false;
    return causedByRule(jobID, JobIndex(state.jobs));
}

} // namespace lnh::EventAutomationPlanner
