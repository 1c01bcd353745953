#include "runtime/Enqueue.h"

#include "lifecycle/CompanySetup.h"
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

const QString noDirector = QStringLiteral("This messaging connection no longer has a configured local managing director.");
const QString badKey = QStringLiteral("The message key is not valid.");
const QString badTitle = QStringLiteral("The message title must be 1 to 120 characters.");
const QString badPrompt = QStringLiteral("The message must be 1 to 32,000 bytes.");

const Office* localOffice(const OfficeState& state, const QUuid& officeID)
{
    const Office* office = state.office(officeID);
    return office && office->isLocal() ? office : nullptr;
}

// The position of the first job with this id.
std::optional<qsizetype> index(const OfficeState& state, const QUuid& jobID)
{
    for (qsizetype i = 0; i < state.jobs.size(); ++i) {
        if (state.jobs[i].id == jobID)
            return i;
    }
    return std::nullopt;
}

void removeJob(OfficeStore& store, const QUuid& jobID)
{
    store.editState([&](OfficeState& state) {
        state.jobs.removeIf([&](const Job& job) { return job.id == jobID; });
    });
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

} // namespace

std::optional<QUuid> enqueue(OfficeStore& store, const QUuid& deskID, const QString& title, const QString& prompt,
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
        const std::optional<ProjectFacts> facts = projectFacts(store.state(), *projectID);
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
    store.editState([&](OfficeState& state) { state.jobs.append(std::move(job)); });
    if (!store.persist()) {
        removeJob(store, id);
        return std::nullopt;
    }
    store.schedule();
    return id;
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

Expected<QUuid> prepareHeldExternalJob(OfficeStore& store, const QString& key, const QUuid& agentID,
                                       const QString& title, const QString& prompt)
{
    if (const std::optional<QString> issue = externalTextIssue(key, title, prompt))
        return std::unexpected(RunFailure::blocked(*issue));
    const OfficeState& state = store.state();
    const Desk* desk = state.desk(agentID);
    if (!desk || !desk->isCoordinator() || desk->archived == true || !localOffice(state, desk->officeID)
        || lifecycle::needsWelcome(store))
        return std::unexpected(RunFailure::blocked(noDirector));

    // The channel repeats a message it could not confirm; the job it got the first time answers.
    const auto existing = std::find_if(state.jobs.cbegin(), state.jobs.cend(),
                                       [&](const Job& job) { return job.externalKey == key; });
    if (existing != state.jobs.cend()) {
        if (existing->deskID == agentID)
            return existing->id;
        return std::unexpected(RunFailure::blocked(QStringLiteral("This message already belongs to another agent.")));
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
    store.editState([&](OfficeState& state) { state.jobs.append(std::move(job)); });
    if (!store.persist()) {
        removeJob(store, id);
        return std::unexpected(
            RunFailure::execution(store.saveIssue().value_or(QStringLiteral("Could not save the incoming message."))));
    }
    // No scheduling pass: the job may not start before the channel has confirmed it.
    return id;
}

Expected<void> releaseHeldExternalJob(OfficeStore& store, const QUuid& jobID)
{
    const std::optional<qsizetype> at = index(store.state(), jobID);
    if (!at || !store.state().jobs[*at].externalKey || !store.state().jobs[*at].externalKey->startsWith(externalKeyPrefix))
        return std::unexpected(RunFailure::blocked(QStringLiteral("The incoming message’s task is no longer available.")));
    if (store.state().jobs[*at].externalDeliveryHeld != true)
        return {};

    const Job kept = store.state().jobs[*at];
    store.editState([&](OfficeState& state) {
        Job& job = state.jobs[*at];
        job.externalDeliveryHeld = false;
        // A job the owner stopped meanwhile keeps the text that says so.
        if (job.status == JobStatus::queued)
            job.activity = QStringLiteral("Received through WhatsApp.");
    });
    if (!store.persist()) {
        store.editState([&](OfficeState& state) { state.jobs[*at] = kept; });
        return std::unexpected(
            RunFailure::execution(store.saveIssue().value_or(QStringLiteral("Could not confirm message delivery."))));
    }
    store.schedule();
    return {};
}

bool queuePrecedes(const Job& first, const Job& second)
{
    const auto rank = [](const Job& job) { return static_cast<int>(job.priority.value_or(TaskPriority::normal)); };
    if (rank(first) != rank(second))
        return rank(first) > rank(second);
    const double infinity = std::numeric_limits<double>::infinity();
    return first.queueOrder.value_or(infinity) < second.queueOrder.value_or(infinity);
}

} // namespace lnh::runtime
