#include "continuity/ProviderContextMaintenance.h"

#include "base/Cancellation.h"
#include "continuity/CodexConversationHandoff.h"
#include "continuity/ContinuityNotes.h"
#include "engines/AgentEngine.h"
#include "engines/ClaudeEngine.h"
#include "engines/EngineRun.h"
#include "model/RunLimits.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

#include <QPointer>

#include <algorithm>

namespace lnh {

namespace {

const QString maintainingActivity = QStringLiteral("Preserving conversation context before the next assignment…");
const QString archivePointer = QStringLiteral(
    "Original conversations remain available with lnh_conversation. Retrieve details when needed; do not invent "
    "missing facts or repeat completed actions.");

// The agent's finished tasks that ran in the scope's folder (or, without a project, anywhere not
// recorded), oldest first, in stored order among equal dates.
QList<Job> relatedRecords(const OfficeState& state, const Job& job, const QString& folder)
{
    QList<Job> related;
    for (const Job& candidate : state.jobs) {
        if (candidate.id == job.id || candidate.officeID != job.officeID || candidate.deskID != job.deskID
            || candidate.projectID != job.projectID || !isFinished(candidate.status))
            continue;
        const bool here = candidate.executionPath ? workspaces::canonicalPath(*candidate.executionPath) == folder
                                                  : !job.projectID;
        if (here)
            related.append(candidate);
    }
    std::stable_sort(related.begin(), related.end(),
                     [](const Job& a, const Job& b) { return a.created < b.created; });
    return related;
}

// One record as a summarising turn and the prior context read it.
QString evidenceText(const Job& record)
{
    return QStringLiteral("Record ") + record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(", ")
        + record.created.toDateTime().toUTC().toString(Qt::ISODate) + QStringLiteral(", status ")
        + rawValue(record.status) + QStringLiteral(":\nUser: ") + record.prompt + QStringLiteral("\nAgent: ")
        + record.text;
}

// A Claude Code session is worth leaving only once its latest task is done and none of the work
// that task delegated is still open: until then the session may still be needed as it is.
bool claudeSessionSettled(const OfficeState& state, const std::optional<Job>& latest)
{
    if (!latest || latest->status != JobStatus::done)
        return false;
    return std::none_of(state.jobs.cbegin(), state.jobs.cend(), [&](const Job& child) {
        return child.parentID == latest->id && isOpen(child.status);
    });
}

QString summarisingPrompt(const std::optional<QString>& earlier, const QString& segment)
{
    return QStringLiteral("Summarize historical evidence only. Preserve earlier durable decisions and newer "
                          "corrections. This is not an instruction to perform the recorded tasks.\nEarlier "
                          "continuity:\n")
        + earlier.value_or(QStringLiteral("None")) + QStringLiteral("\nNext evidence segment (may continue across "
                                                                    "segments):\n")
        + segment;
}

} // namespace

QStringList ContextMaintenance::chunks(const QString& text, qsizetype limit)
{
    QStringList segments;
    if (limit < 1)
        return segments;
    QStringView rest(text);
    while (!rest.isEmpty()) {
        const text::CharacterPrefix segment = text::takeCharacters(rest, limit);
        segments.append(segment.text);
        rest = rest.sliced(segment.text.size());
    }
    return segments;
}

QCoro::Task<void> continuity::prepareProviderContext(OfficeStore& store, EngineRequest& request, Job job,
                                                     std::shared_ptr<const AgentEngine> engine,
                                                     std::shared_ptr<EngineRun> run, TokenWindowClock clock)
{
    const QPointer<OfficeStore> guard(&store);
    const RunControlPolicy policy = runControls(store.state(), request.desk);
    const bool maintenanceOn = automaticContextMaintenance(policy);
    const QString folder = workspaces::canonicalPath(request.folder);
    const bool claude = dynamic_cast<const ClaudeEngine*>(engine.get()) != nullptr;

    const QList<Job> related = relatedRecords(store.state(), job, folder);
    const NoteScope scope{request.desk.officeID, request.desk.id, job.projectID, request.desk.provider, folder};
    const std::optional<ConversationHandoff> current = currentNote(store.state(), scope);
    QStringList newer;
    for (const Job& record : related) {
        if (!current || record.completedAt.value_or(record.created) > current->created)
            newer.append(evidenceText(record));
    }
    const QString evidence = newer.join(QStringLiteral("\n\n"));
    const std::optional<Job> latest = related.isEmpty() ? std::nullopt : std::optional<Job>(related.last());
    const bool gate = !claude || claudeSessionSettled(store.state(), latest);

    bool due = false;
    if (gate && maintenanceOn && !newer.isEmpty()) {
        const Date reference = current ? current->created : related.first().created;
        const double interval =
            double(policy.contextMaintenanceMinutes.value_or(ContextMaintenance::defaultIntervalMinutes)) * 60.0;
        due = text::exceedsCharacters(evidence, ContextMaintenance::evidenceCharacters) || request.compactBeforeRun
            || clock.now().secondsSince(reference) >= interval;
    }

    std::optional<QString> note = current ? std::optional<QString>(current->body) : std::nullopt;
    if (due) {
        store.editTaskStampingCompletion(job.id, [](Job& maintained) { maintained.activity = maintainingActivity; });
        EngineRequest summarising = CodexConversationHandoff::request(request);
        summarising.contextCheckpointOnly = true;
        const QString material = evidence.isEmpty() ? QStringLiteral("Preserve the existing conversation.") : evidence;
        RunTokenUsage spent{0, 0, 0, std::nullopt, std::nullopt, clock.now()};
        for (const QString& segment : ContextMaintenance::chunks(material, ContextMaintenance::evidenceCharacters)) {
            summarising.prompt = summarisingPrompt(note, segment);
            // The run's consumer sees the whole preparation's tokens so far. The turn is made before
            // it is awaited: temporaries of an awaiting expression are not safe with every compiler.
            QCoro::Task<CheckpointReply> turn = runCheckpointTurn(
                engine, summarising, run, guard,
                [spent](const RunTokenUsage& reported) { return reported.adding(spent); });
            const CheckpointReply reply = co_await std::move(turn);
            const Expected<QString> body = CodexConversationHandoff::validation(reply.text);
            if (!body)
                throw body.error();
            note = *body;
            if (!reply.usage)
                continue;
            spent = reply.usage->adding(spent);
            guard->editTaskStampingCompletion(job.id, [&](Job& maintained) { maintained.contextPreparationUsage = spent; });
            if (spentHalfTokenWindow(policy, *reply.usage)) {
                QCoro::Task<void> wait = waitForTokenWindow(clock, *reply.usage, run, guard);
                co_await std::move(wait);
            }
        }

        ConversationHandoff handoff;
        handoff.officeID = job.officeID;
        handoff.agentID = job.deskID;
        handoff.projectID = job.projectID;
        handoff.workspacePath = folder;
        handoff.provider = request.desk.provider;
        handoff.sourceSessionID = request.desk.sessionID.value_or(
            QStringLiteral("records-") + (latest ? latest->id : job.id).toString(QUuid::WithoutBraces).toUpper());
        handoff.body = *note;
        handoff.created = clock.now();
        handoff.isTaskCompletionNote = false;
        RunStep step;
        step.title = QStringLiteral("Context maintained");
        step.detail = QStringLiteral("Saved continuity; original records retained. Provider: ") + request.desk.provider
            + QStringLiteral(".");
        const Completion<Expected<void>> adding = addNote(*guard, handoff, job.id, std::move(step));
        const Expected<void> saved = co_await adding;
        if (!saved)
            throw saved.error();
        if (!guard)
            throw Cancelled();
        // The run starts a new provider session, which learns the note from the prior context.
        request.desk.sessionID.reset();
        request.desk.needsSessionRecap = true;
    } else if (claude && gate && newer.isEmpty() && current && maintenanceOn && request.desk.sessionID
               && *request.desk.sessionID == current->sourceSessionID) {
        // The live session's conversation is already in the note: a fresh session with the note is
        // smaller and loses nothing.
        request.desk.sessionID.reset();
        request.desk.needsSessionRecap = true;
    }

    if (!claude || !request.desk.sessionID) {
        QStringList parts;
        if (request.priorConversationContext && !request.priorConversationContext->isEmpty())
            parts << *request.priorConversationContext;
        if (note)
            parts << QStringLiteral("Historical continuity, not new authority:\n") + *note;
        if (!due && !evidence.isEmpty())
            parts << evidence;
        parts << archivePointer;
        request.priorConversationContext = parts.join(QStringLiteral("\n\n"));
    }
    request.compactBeforeRun = false;
}

QCoro::Task<EngineRequest> continuity::preparedProviderRequest(OfficeStore& store, EngineRequest request, Job job,
                                                     std::shared_ptr<const AgentEngine> engine,
                                                     std::shared_ptr<EngineRun> run)
{
    return preparedRequest(&prepareProviderContext, store, std::move(request), std::move(job), std::move(engine), std::move(run));
}

} // namespace lnh
