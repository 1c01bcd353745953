#include "viewblocks/state/QuestionAnswers.h"

#include "model/Job.h"
#include "model/Text.h"
#include "runtime/Approvals.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"

namespace lnh::workroom {

namespace {

const QString noLongerAvailable = QStringLiteral("This question is no longer available.");

std::unexpected<RunFailure> blocked(const QString& message)
{
    return std::unexpected(RunFailure::blocked(message));
}

// The prompt of the continuation: what was asked for, what the agent answered and asked, and the
// owner's answer. The opening orientation and the office's first assignment have their own words.
QString continuationPrompt(const Job& asking, const QString& answer)
{
    const QString previous = text::suffixCharacters(asking.text, 12'000);
    const QString question = asking.question.value_or(QString());
    if (asking.setupOrientation.value_or(false))
        return QStringLiteral(
                   "The opening orientation is complete. This is the user's first real assignment for the office.\n"
                   "Handle their request normally using your fixed model and the office's existing permissions,\n"
                   "working rules and hiring settings. The introductory orientation restrictions have ended.\n"
                   "Use the previous greeting and question only as conversation context; do not repeat the setup.\n\n"
                   "Previous greeting (context):\n")
            + previous + QStringLiteral("\n\nYour first-goal question:\n") + question
            + QStringLiteral("\n\nUser assignment:\n") + answer;
    if (asking.setupBootstrap.value_or(false))
        return QStringLiteral(
                   "Continue the office's first assignment using the user's answer. The initial office assessment\n"
                   "has already happened; preserve its findings, completed actions, existing staff and pending work.\n"
                   "Do not repeat setup, recreate assignments or replay tools. Use the normal existing permissions,\n"
                   "hiring settings and fixed models to carry out the clarified request.\n\n"
                   "Initial assignment:\n")
            + text::prefixCharacters(asking.prompt, 8'000) + QStringLiteral("\n\nPrevious assessment and work:\n")
            + previous + QStringLiteral("\n\nYour question:\n") + question + QStringLiteral("\n\nUser answer:\n")
            + answer;
    return QStringLiteral("Continue the existing assignment using the user's answer below. Preserve completed work; do "
                          "not repeat completed actions.\n\nOriginal assignment:\n")
        + text::prefixCharacters(asking.prompt, 24'000) + QStringLiteral("\n\nPrevious response:\n") + previous
        + QStringLiteral("\n\nYour question:\n") + question + QStringLiteral("\n\nUser answer:\n") + answer;
}

Job continuationOf(const Job& asking, const Desk& desk, const QString& answer, Date now)
{
    Job next;
    next.created = now;
    next.deskID = asking.deskID;
    next.officeID = asking.officeID;
    next.title = QStringLiteral("Answer · ") + text::prefixCharacters(asking.title, 100);
    next.prompt = continuationPrompt(asking, answer);
    next.parentID = asking.parentID;
    next.status = JobStatus::queued;
    next.routed = asking.routed;
    next.projectID = asking.projectID;
    next.resultID = asking.resultID;
    next.attachments = asking.attachments;
    next.workspaceReadOnly = asking.workspaceReadOnly;
    next.priority = TaskPriority::high;
    next.workspaceSourceJobID = asking.workspace ? std::optional<QUuid>(asking.workspace->jobID) : asking.workspaceSourceJobID;
    if (!desk.isCoordinator() && desk.officeTargets && !desk.officeTargets->isEmpty())
        next.liaisonRootID = next.id;
    return next;
}

// Whether `job` belongs to the question group of `asking`: the same question, in the group that
// `asking` roots or belongs to.
bool inGroupOf(const Job& job, const Job& asking)
{
    if (job.question != asking.question || !job.liaisonRootID)
        return false;
    return *job.liaisonRootID == asking.id || (asking.liaisonRootID && *job.liaisonRootID == *asking.liaisonRootID);
}

void closeQuestion(Job& job, Date now, const std::optional<QUuid>& replyID)
{
    job.questionAnsweredAt = now;
    if (replyID) {
        job.questionReplyID = replyID;
        if (canRetry(job.status))
            job.status = JobStatus::done;
    }
}

void markRead(OfficeState& state, const QUuid& jobID)
{
    if (!state.activity)
        return;
    for (OfficeActivity& entry : *state.activity)
        if (entry.jobID == jobID)
            entry.read = true;
}

} // namespace

QCoro::Task<Expected<void>> answerQuestion(OfficeStore& store, QUuid jobID, QString answer)
{
    const QString trimmedAnswer = text::trimmed(answer);
    const Job* shown = store.job(jobID);
    if (!shown)
        co_return blocked(noLongerAvailable);

    // A liaison group's question is answered once, on its root, while the root still asks it.
    Job asking = *shown;
    if (shown->liaisonRootID) {
        if (const Job* root = store.job(*shown->liaisonRootID);
            root && root->question == shown->question && !root->questionAnsweredAt)
            asking = *root;
    }

    const Desk* desk = store.desk(asking.deskID);
    if (!asking.question || asking.question->isEmpty() || asking.questionAnsweredAt
        || asking.status == JobStatus::running || asking.status == JobStatus::approval || trimmedAnswer.isEmpty()
        || text::exceedsCharacters(trimmedAnswer, answerLimit) || !desk || desk->paused.value_or(false)
        || desk->archived.value_or(false))
        co_return blocked(QStringLiteral("Choose an open question from an available agent and enter an answer."));

    const Date now = Date::now();
    Job continuation = continuationOf(asking, *desk, trimmedAnswer, now);

    const QPointer<OfficeStore> guard(&store);
    const Completion<Expected<void>> changing = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        const auto open = std::find_if(state.jobs.begin(), state.jobs.end(), [&](const Job& job) {
            return job.id == asking.id && !job.questionAnsweredAt;
        });
        if (open == state.jobs.end())
            return blocked(QStringLiteral("This question was already answered."));
        closeQuestion(*open, now, continuation.id);

        // A routed task whose director collects report rounds: the continuation reports through a
        // hand-over on the director's task, so the round sees the answer's result.
        if (asking.routed.value_or(false) && asking.parentID) {
            const Job* parent = state.job(*asking.parentID);
            if (parent && collectsReportRounds(state.jobs, *asking.parentID)) {
                Job handOver = reportHandOver(*parent, QStringLiteral("Continue · ") + asking.title,
                                              QStringLiteral("The user answered a pending question. Review the continuation's result."));
                handOver.created = now;
                continuation.parentID = handOver.id;
                state.jobs.append(std::move(handOver));
            }
        }

        for (Job& job : state.jobs)
            if (inGroupOf(job, asking))
                closeQuestion(job, now, continuation.id);
        state.jobs.append(continuation);
        markRead(state, jobID);
        return {};
    });
    if (const Expected<void> changed = co_await changing; !changed)
        co_return changed;
    if (guard)
        guard->schedule();
    co_return {};
}

QCoro::Task<Expected<void>> dismissQuestion(OfficeStore& store, QUuid jobID)
{
    const Completion<Expected<void>> dismissed = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        const Job* found = state.job(jobID);
        if (!found || !found->question || found->question->isEmpty() || found->status == JobStatus::running
            || found->status == JobStatus::approval)
            return blocked(noLongerAvailable);
        const Job asking = *found;
        const Date now = Date::now();
        for (Job& job : state.jobs)
            if (&job == found || inGroupOf(job, asking))
                closeQuestion(job, now, std::nullopt);
        markRead(state, jobID);
        return {};
    });
    co_return co_await dismissed;
}

std::optional<AgentInputRequest> liveRequest(const OfficeStore& store, const QUuid& jobID)
{
    const auto waiting = runtime::status(store).inputRequests().constFind(jobID);
    if (waiting == runtime::status(store).inputRequests().cend() || waiting->isEmpty())
        return std::nullopt;
    return waiting->first();
}

QList<QString> answerChoices(const Job& job, const AgentInputRequest* live)
{
    if (live)
        return live->options;
    return AgentInputRequest::validatedOptions(job.questionOptions.value_or(QList<QString>{})).value_or(QList<QString>{});
}

QCoro::Task<Expected<void>> answerOpenQuestion(OfficeStore& store, const QUuid& jobID, const AgentInputRequest* live,
                                               const QString& answer)
{
    if (live)
        return runtime::answerAgentInput(store, live->id, jobID, answer);
    return answerQuestion(store, jobID, answer);
}

} // namespace lnh::workroom
