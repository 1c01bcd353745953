#include "extensions/ExtensionRequests.h"

#include "extensions/ExtensionCatalog.h"
#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRuntime.h"
#include "model/Job.h"
#include "model/MacRecords.h"
#include "model/Text.h"
#include "store/OfficeStore.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <utility>

namespace lnh::extensions {

namespace {

constexpr qsizetype reportTail = 8000;

// The key that marks the one continuation of a request: entry id, its revision and the waiting job.
QString continuationKey(const ManagedExtension& extension, const QUuid& waitingJobID)
{
    return extension.id + u':' + QString::number(extension.revision) + u':' + json::uuidText(waitingJobID);
}

QString continuationPrompt(const ManagedExtension& extension, const Job& waiting)
{
    return QStringLiteral("The requested extension “") + extension.name
        + QStringLiteral("” is now approved, configured and tested. Continue the original assignment below, "
                         "checking existing tasks/results first so you do not repeat completed actions. Use "
                         "lnh_capabilities/list to inspect current access.")
        + QStringLiteral("\n\nOriginal assignment:\n") + waiting.prompt + QStringLiteral("\n\nPrevious report:\n")
        + text::suffixCharacters(waiting.text, reportTail);
}

// An MCP server may continue when every tool the director asked for is marked read-only or the
// director may write through it; without named tools, some read-only tool or write access is needed.
bool toolsAvailable(const OfficeStore& store, const ManagedExtension& extension, const Desk& director)
{
    const Office* office = store.state().office(director.officeID);
    const MacAccessPolicy policy = office && office->macAccess ? *office->macAccess : MacAccessPolicy{};
    const bool writing = policy.executionAccess(director) == Access::edit && extension.connection.allowMutations;
    const QList<QString> readOnly = extension.readOnlyTools.value_or(QList<QString>{});
    const QList<QString> wanted = extension.waitingTools.value_or(QList<QString>{});
    if (wanted.isEmpty())
        return !readOnly.isEmpty() || writing;
    return std::all_of(wanted.cbegin(), wanted.cend(),
                       [&](const QString& tool) { return readOnly.contains(tool) || writing; });
}

void recordFailure(OfficeStore& store, const ManagedExtension& extension, const ExtensionFailure& failure)
{
    store.record(extension.officeID, OfficeActivity::Kind::attention, QStringLiteral("Extension setup needs attention"),
                 failure.localizedDescription(), extension.waitingJobID);
}

// A continuation on its way to disk, and what clears the request's waiting marks once it is there.
struct Continuation {
    Completion<bool> written;
    ManagedExtension extension;
    QString key;
    QString directorName;
};

// Clears the extension's waiting marks now that its continuation is on disk, unless the
// continuation is gone by then (the request then keeps waiting for the next call).
void acknowledge(OfficeStore& store, ExtensionCenter& center, const Continuation& continuation)
{
    const QList<Job>& jobs = store.state().jobs;
    if (std::none_of(jobs.cbegin(), jobs.cend(), [&](const Job& job) { return job.extensionContinuationKey == continuation.key; }))
        return;
    if (const ExtensionExpected<void> acknowledged = center.acknowledgeReady(continuation.extension.id, continuation.directorName);
        !acknowledged)
        recordFailure(store, continuation.extension, acknowledged.error());
}

// Grants what the request asked for and saves its continuation; nothing when the request cannot
// continue yet or a grant was refused.
std::optional<Continuation> resume(OfficeStore& store, ExtensionCenter& center, const ManagedExtension& extension)
{
    if (!extension.isUsable() || !extension.waitingJobID || !extension.waitingAgentID)
        return std::nullopt;

    // Copies: the calls into the centre and the save below must not leave these dangling.
    const Job* found = store.job(*extension.waitingJobID);
    if (!found || (found->status != JobStatus::done && found->status != JobStatus::blocked))
        return std::nullopt;
    const Job waiting = *found;

    const Desk* requester = store.desk(*extension.waitingAgentID);
    if (!requester || !requester->isCoordinator() || requester->paused == true || requester->archived == true)
        return std::nullopt;
    const Desk director = *requester;

    const QList<Office>& offices = store.state().offices;
    const bool officeRuns = std::any_of(offices.cbegin(), offices.cend(), [&](const Office& office) {
        return office.id == director.officeID && office.isLocal() && !office.paused;
    });
    if (!officeRuns)
        return std::nullopt;

    if (extension.kind == ManagedExtensionKind::mcp && !toolsAvailable(store, extension, director))
        return std::nullopt;

    const QString key = continuationKey(extension, waiting.id);

    const QList<QUuid> grantees = extension.requestedGrants.value_or(QList<QUuid>{director.id});
    for (const QUuid& agentID : grantees) {
        const Desk* desk = store.desk(agentID);
        if (!desk || desk->officeID != extension.officeID || desk->archived == true)
            continue;
        const Desk grantee = *desk;
        if (const ExtensionExpected<void> granted = center.grant(extension.id, grantee, true, director.name); !granted) {
            recordFailure(store, extension, granted.error());
            return std::nullopt;
        }
    }

    const auto& jobs = store.state().jobs;
    const bool exists = std::any_of(jobs.cbegin(), jobs.cend(),
                                    [&](const Job& job) { return job.extensionContinuationKey == key; });
    if (exists)
        return Continuation{store.saveNow(), extension, key, director.name};
    Job continuation;
    continuation.deskID = director.id;
    continuation.officeID = director.officeID;
    continuation.title = QStringLiteral("Continue · ") + waiting.title;
    continuation.prompt = continuationPrompt(extension, waiting);
    continuation.status = JobStatus::queued;
    continuation.projectID = waiting.projectID;
    continuation.resultID = waiting.resultID;
    continuation.extensionContinuationKey = key;
    return Continuation{store.saveNewTaskOrUndo(continuation), extension, key,
                        director.name};
}

// One walk over the extensions at a time: a call while one walks asks for one more walk after it
// (and for its scheduling pass), so that no request is granted or acknowledged twice.
struct ResumeWalk : LiveState {
    bool walking = false;
    bool again = false;
    bool schedule = false;
};

// Walks the extensions as they were when it began, each request's continuation written before the
// next is looked at. False when a write failed, or the store went.
QCoro::Task<bool> walkExtensions(QPointer<OfficeStore> store)
{
    ExtensionCenter* center = store ? extensionCenter(*store) : nullptr;
    if (!center)
        co_return true;
    // The list as it was at the start; grants and acknowledgements change the centre as we go.
    const QList<ManagedExtension> extensions = center->state().items;
    for (const ManagedExtension& extension : extensions) {
        const std::optional<Continuation> continuation = resume(*store, *center, extension);
        if (!continuation)
            continue;
        const bool written = co_await continuation->written;
        if (!store || !written)
            co_return false;
        center = store->existingController<ExtensionCenter>();
        if (!center)
            co_return true;
        acknowledge(*store, *center, *continuation);
    }
    co_return true;
}

} // namespace

void install(OfficeStore& store, RuntimeFactory runtime)
{
    store.setControllerFactory<ExtensionCenter>([runtime = std::move(runtime)](OfficeStore&, const QString& root) {
        auto catalog = std::make_shared<const ExtensionCatalog>(std::make_shared<ExtensionCatalogHTTP>());
        const QString folder = root + QStringLiteral("/Extensions");
        return makeExtensionCenter(folder, catalogAccess(std::move(catalog)),
                                   runtime ? runtime(folder) : unavailableRuntime());
    });
}

ExtensionCenter* extensionCenter(OfficeStore& store)
{
    const bool made = store.existingController<ExtensionCenter>() != nullptr;
    ExtensionCenter* center = store.controller<ExtensionCenter>();
    // A centre that finds an extension ready lets a director's waiting request continue.
    if (!made && center)
        center->onReady = [store = QPointer<OfficeStore>(&store)] {
            if (store)
                resumeExtensionRequests(*store, true);
        };
    return center;
}

QCoro::Task<> resumeExtensionRequests(OfficeStore& store, bool scheduleWork)
{
    ResumeWalk& walk = store.live<ResumeWalk>();
    walk.schedule = walk.schedule || scheduleWork;
    if (std::exchange(walk.walking, true)) {
        walk.again = true;
        co_return;
    }
    const QPointer<OfficeStore> guard(&store);
    bool written = true;
    do {
        guard->live<ResumeWalk>().again = false;
        written = co_await walkExtensions(guard);
        if (!guard)
            co_return;
    } while (written && guard->live<ResumeWalk>().again);
    ResumeWalk& ended = guard->live<ResumeWalk>();
    ended.walking = false;
    ended.again = false;
    // No pass after a failed write, even when one was asked for: the next call tries again.
    if (std::exchange(ended.schedule, false) && written)
        guard->schedule();
}

} // namespace lnh::extensions
