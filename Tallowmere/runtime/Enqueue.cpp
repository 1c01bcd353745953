#include "runtime/Enqueue.h"

#include "lifecycle/CompanySetup.h"
#include "model/Job.h"
#include "model/PortfolioFacts.h"
#include "model/Text.h"
#include "runtime/Attachments.h"
#include "runtime/Scheduling.h"
#include "store/OfficeStore.h"

#include <algorithm>
#include <limits>

namespace lnh::runtime {

namespace {

const QString externalKeyPrefix = QStringLiteral("whatsapp:");
constexpr qsizetype maxExternalKeyBytes = 512;
constexpr qsizetype maxExternalTitleCharacters = 120;
constexpr qsizetype maxExternalPromptBytes = 32'000;

constexpr qsizetype maxQueuedTitleCharacters = 200;
constexpr qsizetype maxQueuedPromptCharacters = 120'000;

const QString badQueuedTexts = QStringLiteral("Enter a title and an assignment within the supported length.");
const QString notEditable = QStringLiteral("Only queued local assignments can be edited.");
const QString keepsWorkspace = QStringLiteral(
    "This task already has a project workspace. Create a new assignment to work on another project.");
const QString notLocalProject = QStringLiteral("Select a local project in this office.");

const QString noDirector = QStringLiteral("This messaging connection no longer has a configured local managing director.");
const QString badKey = QStringLiteral("The message key is not valid.");
const QString badTitle = QStringLiteral("The message title must be 1 to 120 characters.");
const QString badPrompt = QStringLiteral("The message must be 1 to 32,000 bytes.");

const Office* localOffice(const OfficeState& state, const QUuid& officeID)
{
    const Office* office = state.office(officeID);
    return office && office->isLocal() ? office : nullptr;
}

// The refusal of a channel message's texts, checked before anything else.
std::optional<QString> externalTextIssue(const QString& key, const QString& title, const QString& prompt)
{
    if (!key.startsWith(externalKeyPrefix) || text::utf8Length(key) > maxExternalKeyBytes)
        return badKey;
    if (title.isEmpty() || text::exceedsCharacters(title, maxExternalTitleCharacters))
        return badTitle;
    if (prompt.isEmpty() || text::utf8Length(prompt) > maxExternalPromptBytes)
        return badPrompt;
    return std::nullopt;
}

// The office's queued jobs in the order they start: document order, stably sorted.
QList<Job> officeQueue(const OfficeState& state, const QUuid& officeID)
{
    QList<Job> queue;
    for (const Job& job : state.jobs) {
        if (job.officeID == officeID && job.status == JobStatus::queued)
            queue.append(job);
    }
    std::stable_sort(queue.begin(), queue.end(), queuePrecedes);
    return queue;
}

// Adds the task to the document and asks for its write; schedules nothing.
std::optional<QueuedTask> appendTask(OfficeStore& store, const QUuid& deskID, const QString& title, const QString& prompt,
                                     const std::optional<QUuid>& parentID, const std::optional<QUuid>& reviewDeskID,
                                     const QList<JobAttachment>& attachments, const std::optional<QUuid>& projectID,
                                     TaskPriority priority)
{
    const OfficeState& state = store.state();
    const Desk* desk = state.desk(deskID);
    if (!desk || desk->archived == true)
        return std::nullopt;
    // A paused office or agent still takes work; pausing only holds it back from starting.
    if (!localOffice(state, desk->officeID))
        return std::nullopt;
    // The callers trim; only a truly empty text is refused here.
    if (title.isEmpty() || prompt.isEmpty())
        return std::nullopt;
    if (!validateJobAttachments(store, attachments))
        return std::nullopt;
    if (projectID) {
        const OfficeProject* facts = store.state().project(*projectID);
        if (!facts || facts->officeID != desk->officeID || facts->remoteOfficeID || facts->archived)
            return std::nullopt;
    }

    Job job;
    job.deskID = deskID;
    job.officeID = desk->officeID;
    job.title = title;
    job.prompt = prompt;
    job.parentID = parentID;
    job.reviewDeskID = reviewDeskID;
    job.status = JobStatus::queued;
    job.projectID = projectID;
    if (parentID) {
        // A follow-up stays in its parent's project and result unless a project is named.
        if (const Job* parent = store.job(*parentID)) {
            if (!job.projectID)
                job.projectID = parent->projectID;
            job.resultID = parent->resultID;
        }
    }
    if (!attachments.isEmpty())
        job.attachments = attachments;
    job.priority = priority;

    const QUuid id = job.id;
    return QueuedTask{id, store.saveNewTaskOrUndo(std::move(job))};
}

} // namespace

std::optional<QueuedTask> queueTask(OfficeStore& store, const QUuid& deskID, const QString& title,
                                    const QString& prompt, const std::optional<QUuid>& parentID,
                                    const std::optional<QUuid>& reviewDeskID, const QList<JobAttachment>& attachments,
                                    const std::optional<QUuid>& projectID, TaskPriority priority)
{
    std::optional<QueuedTask> queued =
        appendTask(store, deskID, title, prompt, parentID, reviewDeskID, attachments, projectID, priority);
    // The pass waits for the write, and a failed write takes the job back before it runs.
    if (queued)
        store.schedule();
    return queued;
}

QCoro::Task<std::optional<QUuid>> enqueue(OfficeStore& store, QUuid deskID, QString title, QString prompt,
                                          std::optional<QUuid> parentID, std::optional<QUuid> reviewDeskID,
                                          QList<JobAttachment> attachments, std::optional<QUuid> projectID,
                                          TaskPriority priority)
{
    const QPointer<OfficeStore> guard(&store);
    const std::optional<QueuedTask> queued =
        appendTask(store, deskID, title, prompt, parentID, reviewDeskID, attachments, projectID, priority);
    if (!queued)
        co_return std::nullopt;
    const bool written = co_await queued->written;
    if (!written || !guard)
        co_return std::nullopt;
    store.schedule();
    co_return queued->id;
}

bool isCurrentDirector(const OfficeStore& store, const QUuid& officeID, const QUuid& directorID)
{
    if (lifecycle::needsWelcome(store))
        return false;
    const OfficeState& state = store.state();
    if (!localOffice(state, officeID))
        return false;
    return std::any_of(state.desks.cbegin(), state.desks.cend(), [&](const Desk& desk) {
        return desk.id == directorID && desk.officeID == officeID && desk.isCoordinator() && desk.archived != true;
    });
}

QCoro::Task<Expected<QUuid>> prepareHeldExternalJob(OfficeStore& store, QString key, QUuid agentID, QString title,
                                                    QString prompt)
{
    if (const std::optional<QString> issue = externalTextIssue(key, title, prompt))
        co_return std::unexpected(RunFailure::blocked(*issue));
    const OfficeState& state = store.state();
    const Desk* desk = state.desk(agentID);
    if (!desk || !desk->isCoordinator() || desk->archived == true || !localOffice(state, desk->officeID)
        || lifecycle::needsWelcome(store))
        co_return std::unexpected(RunFailure::blocked(noDirector));

    // The channel repeats a message it could not confirm; the job it got the first time answers.
    const auto existing = std::find_if(state.jobs.cbegin(), state.jobs.cend(),
                                       [&](const Job& job) { return job.externalKey == key; });
    if (existing != state.jobs.cend()) {
        if (existing->deskID == agentID)
            co_return existing->id;
        co_return std::unexpected(RunFailure::blocked(QStringLiteral("This message already belongs to another agent.")));
    }

    Job job;
    job.deskID = agentID;
    job.officeID = desk->officeID;
    job.title = title;
    job.prompt = prompt;
    job.status = JobStatus::queued;
    job.activity = QStringLiteral("Waiting for WhatsApp delivery confirmation.");
    job.externalKey = key;
    job.externalDeliveryHeld = true;

    const QUuid id = job.id;
    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo(
        [&](OfficeState& state) -> Expected<void> {
            state.jobs.append(std::move(job));
            return {};
        },
        QStringLiteral("Could not save the incoming message."));
    if (const Expected<void> kept = co_await saved; !kept)
        co_return std::unexpected(kept.error());
    // No scheduling pass: the job may not start before the channel has confirmed it.
    co_return id;
}

QCoro::Task<Expected<void>> releaseHeldExternalJob(OfficeStore& store, QUuid jobID)
{
    const Job* held = store.job(jobID);
    if (!held || !held->externalKey || !held->externalKey->startsWith(externalKeyPrefix))
        co_return std::unexpected(RunFailure::blocked(QStringLiteral("The incoming message’s task is no longer available.")));
    if (held->externalDeliveryHeld != true)
        co_return {};

    const QPointer<OfficeStore> guard(&store);
    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo(
        [&](OfficeState& state) -> Expected<void> {
            Job& job = *state.job(jobID);
            job.externalDeliveryHeld = false;
            // A job the owner stopped meanwhile keeps the text that says so.
            if (job.status == JobStatus::queued)
                job.activity = QStringLiteral("Received through WhatsApp.");
            return {};
        },
        QStringLiteral("Could not confirm message delivery."));
    if (const Expected<void> released = co_await saved; !released)
        co_return released;
    if (guard)
        guard->schedule();
    co_return {};
}

bool queuePrecedes(const Job& first, const Job& second)
{
    const auto rank = [](const Job& job) { return static_cast<int>(job.priority.value_or(TaskPriority::normal)); };
    if (rank(first) != rank(second))
        return rank(first) > rank(second);
    const double infinity = std::numeric_limits<double>::infinity();
    return first.queueOrder.value_or(infinity) < second.queueOrder.value_or(infinity);
}

void moveQueuedJob(OfficeStore& store, const QUuid& jobID, bool earlier)
{
    const Job* moving = store.job(jobID);
    if (!moving || moving->status != JobStatus::queued)
        return;
    QList<Job> queue = officeQueue(store.state(), moving->officeID);
    const auto at = std::find_if(queue.cbegin(), queue.cend(), [&](const Job& job) { return job.id == jobID; });
    if (at == queue.cend())
        return;
    const qsizetype index = at - queue.cbegin();
    const qsizetype neighbour = earlier ? index - 1 : index + 1;
    if (neighbour < 0 || neighbour >= queue.size())
        return;
    const TaskPriority neighbourPriority = queue[neighbour].priority.value_or(TaskPriority::normal);
    queue.swapItemsAt(index, neighbour);

    // A failed save leaves the queue as it was, and a queue button has nothing to say about it.
    (void)store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        for (qsizetype position = 0; position < queue.size(); ++position) {
            if (Job* stored = state.job(queue[position].id))
                stored->queueOrder = double(position);
        }
        if (Job* moved = state.job(jobID))
            moved->priority = neighbourPriority;
        return {};
    });
}

QCoro::Task<Expected<void>> editQueuedJob(OfficeStore& store, QUuid jobID, QString title, QString prompt,
                                          TaskPriority priority, std::optional<QUuid> projectID)
{
    if (text::isBlank(title) || text::isBlank(prompt) || text::exceedsCharacters(title, maxQueuedTitleCharacters)
        || text::exceedsCharacters(prompt, maxQueuedPromptCharacters))
        co_return std::unexpected(RunFailure::blocked(badQueuedTexts));

    const QPointer<OfficeStore> guard(&store);
    const Completion<Expected<void>> saving = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        const auto found = std::find_if(state.jobs.begin(), state.jobs.end(), [&](const Job& job) {
            return job.id == jobID && job.status == JobStatus::queued;
        });
        if (found == state.jobs.end() || found->targetOfficeID)
            return std::unexpected(RunFailure::blocked(notEditable));
        Job& job = *found;
        if (projectID != job.projectID) {
            // A continuation's workspace belongs to its project.
            if (job.workspace || job.workspaceSourceJobID)
                return std::unexpected(RunFailure::blocked(keepsWorkspace));
            // The result fed another project's work.
            job.resultID.reset();
        }
        if (projectID) {
            const OfficeProject* project = state.project(*projectID);
            if (!project || project->officeID != job.officeID || project->archived || project->remoteOfficeID)
                return std::unexpected(RunFailure::blocked(notLocalProject));
        }
        job.title = title;
        job.prompt = prompt;
        job.priority = priority;
        job.projectID = projectID;
        return {};
    });
    if (const Expected<void> saved = co_await saving; !saved)
        co_return saved;
    if (guard)
        guard->schedule();
    co_return {};
}

} // namespace lnh::runtime
