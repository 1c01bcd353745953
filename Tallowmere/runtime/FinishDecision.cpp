#include "runtime/FinishDecision.h"

#include "model/PortfolioFacts.h"
#include "model/Text.h"
#include "store/OfficeStore.h"

#include <algorithm>

namespace lnh::runtime {

namespace {

constexpr qsizetype outcomeActivityLimit = 3000;

const QString sleptText = QStringLiteral(
    "Interrupted when the computer went to sleep. Review existing changes before retrying; this task was not sent again.");
const QString timedOutText = QStringLiteral(
    "Stopped at the office's run time limit. Changes already made may still be present. Review before retrying.");
const QString waitingText = QStringLiteral("Waiting for delegated offices and the liaison’s consolidated report.");

bool isRoutedChild(const Job& candidate, const QUuid& parentID)
{
    return candidate.parentID == parentID && candidate.routed == true;
}

// Where a project job's conversation lives: the folder the run worked in.
QString projectWorkspacePath(const OfficeState& state, const Job& job)
{
    if (job.executionPath)
        return *job.executionPath;
    if (!job.workspace) {
        const OfficeProject* project = state.project(*job.projectID);
        return project ? project->folderPath().value_or(QString()) : QString();
    }
    return job.workspace->path;
}

// A review of `finished` by its reviewing desk: a reader of the same office other than its own
// desk, once.
std::optional<Job> review(const OfficeState& state, const Job& finished, Date now)
{
    if (!finished.reviewDeskID)
        return std::nullopt;
    const Desk* reviewer = state.desk(*finished.reviewDeskID);
    if (!reviewer || reviewer->officeID != finished.officeID || reviewer->id == finished.deskID
        || reviewer->access != Access::review)
        return std::nullopt;
    if (std::any_of(state.jobs.begin(), state.jobs.end(),
                    [&](const Job& j) { return j.parentID == finished.id && j.deskID == reviewer->id; }))
        return std::nullopt;

    Job review;
    review.id = newID();
    review.deskID = reviewer->id;
    review.officeID = finished.officeID;
    review.title = QStringLiteral("Review · ") + finished.title;
    review.prompt = OfficeStore::reviewPrompt(finished);
    review.parentID = finished.id;
    review.created = now;
    review.status = JobStatus::queued;
    review.attempts = 0;
    review.projectID = finished.projectID;
    review.resultID = finished.resultID;
    review.workspaceSourceJobID = finished.workspace ? std::optional<QUuid>(finished.workspace->jobID) : finished.workspaceSourceJobID;
    review.workspaceReadOnly = true;
    return review;
}

} // namespace

std::optional<FinishDecision> decideFinish(const OfficeState& state, const QUuid& jobID, JobStatus status,
                                           const QString& detail, const RunEnding& ending, Date now)
{
    const Job* stored = state.job(jobID);
    if (!stored)
        return std::nullopt;

    FinishDecision decision;
    decision.endedAt = now;
    JobStatus& outcome = decision.outcome;
    outcome = status;
    QString outcomeText = detail;
    if (ending.guardrailReason) {
        outcome = JobStatus::blocked;
        outcomeText = *ending.guardrailReason;
    } else if (ending.slept) {
        outcome = JobStatus::stopped;
        outcomeText = sleptText;
    } else if (ending.timedOut) {
        outcome = JobStatus::stopped;
        outcomeText = timedOutText;
    }

    const bool hasRoutedChildren =
        std::any_of(state.jobs.begin(), state.jobs.end(), [&](const Job& j) { return isRoutedChild(j, jobID); });
    const Desk* desk = state.desk(stored->deskID);
    decision.waitsForOffices = !stored->targetOfficeID && desk && desk->isOfficeLiaison()
        && stored->liaisonRootID == jobID && outcome == JobStatus::done && hasRoutedChildren;

    Job& job = decision.job;
    job = *stored;
    if (decision.waitsForOffices) {
        job.status = JobStatus::running;
        job.completedAt.reset();
        job.waitingForOffices = true;
        job.activity = waitingText;
    } else {
        job.status = outcome;
        job.completedAt = now;
        job.waitingForOffices.reset();
        job.activity = text::prefixCharacters(outcomeText, outcomeActivityLimit);
    }

    const bool openQuestion = job.hasOpenQuestion();
    decision.complete = outcome == JobStatus::done && job.routed != true && !job.liaisonRootID && !openQuestion
        && !hasRoutedChildren;

    const OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
    if (preferences.desktopNotifications == true
        && (outcome == JobStatus::failed || outcome == JobStatus::blocked || openQuestion || decision.complete)) {
        decision.notice = FinishDecision::Notice{
            decision.complete ? QStringLiteral("Task completed") : QStringLiteral("Your team needs attention"),
            openQuestion ? *job.question : job.title};
    }
    if (preferences.speakReports == true && decision.complete && desk && desk->isCoordinator())
        decision.spoken = job.text;

    switch (outcome) {
    case JobStatus::blocked:
    case JobStatus::failed:
        decision.feed = FinishDecision::FeedEntry{OfficeActivity::Kind::attention, job.title, job.activity};
        break;
    case JobStatus::done:
        if (job.routed == true && !decision.waitsForOffices) {
            QString name = QStringLiteral("Agent");
            if (job.targetOfficeName)
                name = *job.targetOfficeName;
            else if (desk)
                name = desk->name;
            decision.feed = FinishDecision::FeedEntry{OfficeActivity::Kind::result, job.title,
                                                      name + QStringLiteral(" has responded.")};
        }
        if (ending.sessionID && desk) {
            decision.keptSession = FinishDecision::KeptSession{*ending.sessionID, job.projectID,
                                                               job.projectID ? projectWorkspacePath(state, job) : QString()};
        }
        if (!decision.waitsForOffices)
            decision.review = review(state, job, now);
        decision.recordsHandoff = job.projectID.has_value();
        break;
    default:
        break;
    }
    return decision;
}

} // namespace lnh::runtime
