#include "store/JobChanges.h"

#include "model/OfficeState.h"

namespace lnh::jobs {

void appendText(Job& job, QStringView piece, text::CharacterCounter* counter)
{
    job.text += piece;
    qsizetype characters;
    if (counter) {
        counter->append(piece);
        characters = counter->count();
    } else {
        // A character takes at least one code unit, so a short text needs no count.
        characters = job.text.size() <= textLimit ? job.text.size() : text::characterCount(job.text);
    }
    if (characters <= textLimit)
        return;
    job.text = text::suffixCharacters(job.text, textKeptAfterLimit);
    if (counter)
        counter->reset(job.text);
}

void appendRunStep(Job& job, RunStep step)
{
    QList<RunStep> steps = job.runSteps.value_or(QList<RunStep>{});
    steps.append(std::move(step));
    if (steps.size() > runStepLimit)
        steps.remove(0, steps.size() - runStepLimit);
    job.runSteps = std::move(steps);
}

void beginRun(Job& job, const QString& accountLabel, bool deskIsOfficeLiaison)
{
    job.status = JobStatus::running;
    if (deskIsOfficeLiaison && !job.liaisonRootID)
        job.liaisonRootID = job.id;
    job.activity = QStringLiteral("Starting ") + accountLabel + u'.';
    job.attempts += 1;
    if (!job.text.isEmpty())
        appendText(job, QStringLiteral("\n\n—— Attempt %1 ——\n\n").arg(job.attempts));
}

void runStartNotSaved(Job& job)
{
    job.status = JobStatus::blocked;
    job.activity = QStringLiteral("Could not save data before starting the run.");
}

void beginDelegation(Job& job, const QString& officeName)
{
    job.status = JobStatus::running;
    job.attempts += 1;
    job.activity = QStringLiteral("Delegated to ") + officeName + QStringLiteral(". Waiting for its result.");
}

void delegationNotSaved(Job& job)
{
    job.status = JobStatus::blocked;
    job.activity = QStringLiteral("Could not save the assignment before delivery.");
}

void block(Job& job, const QString& reason)
{
    job.status = JobStatus::blocked;
    job.activity = reason;
}

void holdForQuota(Job& job, const QString& text)
{
    job.activity = text;
}

void staffingCorrection(Job& job, qint64 number)
{
    job.staffingRepairs = number;
    job.activity = QStringLiteral("Adjusting team assignment · correction %1 of 2").arg(number);
}

void preservingConversation(Job& job)
{
    job.activity = QStringLiteral("Preserving conversation context before the next assignment…");
}

void preservingDecisions(Job& job)
{
    job.activity = QStringLiteral("Preserving conversation decisions before optimizing context…");
}

void waitingForTokenWindow(Job& job)
{
    job.activity = QStringLiteral("Conversation preserved. Waiting for the local token window before continuing…");
}

void apply(Job& job, const EngineEvent& event, const Desk& desk)
{
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, EngineEvent::Session>) {
                job.runtimeThreadID = e.id;
            } else if constexpr (std::is_same_v<E, EngineEvent::Turn>) {
                job.beginRuntimeTurn(e.id);
            } else if constexpr (std::is_same_v<E, EngineEvent::Plan>) {
                job.livePlan = e.plan;
            } else if constexpr (std::is_same_v<E, EngineEvent::FileChanges>) {
                QList<RunFileChange> changes = job.fileChanges.value_or(QList<RunFileChange>{});
                for (const RunFileChange& change : e.changes) {
                    const auto it = std::find_if(changes.begin(), changes.end(), [&](const RunFileChange& c) {
                        return c.itemID == change.itemID && c.path == change.path;
                    });
                    if (it != changes.end())
                        *it = change;
                    else
                        changes.append(change);
                }
                job.fileChanges = std::move(changes);
            } else if constexpr (std::is_same_v<E, EngineEvent::Diff>) {
                job.turnDiff = e.text;
            } else if constexpr (std::is_same_v<E, EngineEvent::ProtocolStatus>) {
                job.runtimeContractVersion = e.version;
                job.runtimeContractIssue = e.issue;
            } else if constexpr (std::is_same_v<E, EngineEvent::Activity>) {
                job.activity = text::prefixCharacters(e.text, activityLimit);
            } else if constexpr (std::is_same_v<E, EngineEvent::Text>) {
                if (job.activity.startsWith(QStringLiteral("Starting ")))
                    job.activity = desk.name + QStringLiteral(" is responding.");
                appendText(job, e.text);
            } else if constexpr (std::is_same_v<E, EngineEvent::ApprovalRequest>) {
                awaitApproval(job, e.approval);
            } else if constexpr (std::is_same_v<E, EngineEvent::InputRequest>) {
                awaitAnswer(job, e.request);
            } else if constexpr (std::is_same_v<E, EngineEvent::Tokens>) {
                job.tokenUsage = e.tokens;
            }
        },
        event.payload);
}

void awaitApproval(Job& job, const Approval& approval)
{
    job.status = JobStatus::approval;
    job.activity = approval.title;
}

void awaitAnswer(Job& job, const AgentInputRequest& request)
{
    job.status = JobStatus::approval;
    job.activity = QStringLiteral("Waiting for your answer");
    job.question = request.question;
    job.questionOptions = request.options;
    job.questionAnsweredAt.reset();
    job.questionReplyID.reset();
}

void approvalsEnded(Job& job)
{
    job.status = JobStatus::running;
    job.activity = QStringLiteral("The agent is continuing the task.");
}

void questionEnded(Job& job, bool resume)
{
    if (!job.questionAnsweredAt) {
        job.question.reset();
        job.questionOptions.reset();
    }
    if (resume)
        approvalsEnded(job);
}

void toolStep(Job& job, const RunToolEvent& event)
{
    QString detail = text::prefixCharacters(event.detail, toolDetailLimit);
    if (detail.isEmpty())
        detail = event.failed ? QStringLiteral("Tool reported an error.") : QStringLiteral("Completed.");
    appendRunStep(job, RunStep{newID(), Date::now(), event.name, detail, event.failed});
}

void macActionStep(Job& job, const QString& description)
{
    appendRunStep(job, RunStep{newID(), Date::now(), OfficeActivity::computerActionTitle, description, false});
}

void guardrailPaused(Job& job, const QString& reason)
{
    job.activity = reason;
}

void permissionNotSaved(Job& job)
{
    job.activity = QStringLiteral("The permission could not be saved. No permanent access was granted.");
}

void approvalNotDelivered(Job& job, const QString& description)
{
    job.activity = QStringLiteral("Could not deliver the approval. ") + description;
}

void suppressRecovery(Job& job)
{
    job.remoteRecoverySuppressed = true;
}

void stopRecoveryCheck(Job& job)
{
    job.remoteRecoveryPending = false;
}

void stopWaitingForOffices(Job& job)
{
    job.status = JobStatus::stopped;
    job.waitingForOffices.reset();
    job.activity = QStringLiteral("Stopped receiving office results. Remote work may still be running.");
}

void liaisonAssignmentStopped(Job& job)
{
    job.status = JobStatus::stopped;
    job.activity = QStringLiteral("The office-liaison assignment was stopped.");
}

void stoppingReception(Job& job)
{
    job.activity = QStringLiteral("Stopping reception. The remote task may still be running.");
}

void stoppingRun(Job& job)
{
    job.activity = QStringLiteral("Stopping the run.");
}

void removedFromQueue(Job& job)
{
    job.status = JobStatus::stopped;
    job.activity = QStringLiteral("Removed from the queue.");
}

void connectionInterrupted(Job& job)
{
    job.remoteRecoveryPending = true;
    job.status = JobStatus::running;
    job.activity = QStringLiteral("Connection interrupted. Checking the original remote result; no task will be resent.");
}

void recheckRemoteResult(Job& job)
{
    job.remoteRecoveryPending = true;
    job.remoteRecoveryAttempts = 0;
    job.remoteRecoverySuppressed = false;
}

void recoveryAttempt(Job& job)
{
    job.remoteRecoveryAttempts = job.remoteRecoveryAttempts.value_or(0) + 1;
}

void remoteResultFound(Job& job, const QString& text)
{
    job.text = text;
    job.remoteRecoveryPending = false;
}

void remoteRunEndedWithoutResult(Job& job, const QString& partialText)
{
    if (!partialText.isEmpty())
        job.text = partialText;
    job.remoteRecoveryPending = false;
}

void remoteResultNotYet(Job& job, const QString& message)
{
    job.activity = message + QStringLiteral(" Checking again shortly.");
}

void recoveryEnded(Job& job)
{
    job.remoteRecoveryPending = false;
}

void liaisonCompleted(Job& root, const Job& liaison, bool needsDecision)
{
    root.status = needsDecision && liaison.status == JobStatus::done ? JobStatus::blocked : liaison.status;
    root.waitingForOffices.reset();
    root.text = liaison.text;
    root.question = liaison.question;
    root.activity = needsDecision ? QStringLiteral("The office liaison needs a decision from the managing director.")
                                  : liaison.activity;
}

void planMessage(Job& job, const QString& message)
{
    job.text = message;
}

void planQuestion(Job& job, const std::optional<QString>& question)
{
    if (question && !text::isBlank(*question)) {
        job.question = *question;
        job.questionOptions.reset();
        job.questionAnsweredAt.reset();
        job.questionReplyID.reset();
    } else if (!job.questionAnsweredAt) {
        job.question.reset();
        job.questionOptions.reset();
        job.questionReplyID.reset();
    }
}

} // namespace lnh::jobs
