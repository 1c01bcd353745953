#include "extensions/ExtensionRequests.h"

#include "extensions/ExtensionCatalog.h"
#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRuntime.h"
#include "model/Job.h"
#include "model/MacRecords.h"
#include "model/Text.h"
#include "store/OfficeStore.h"

#include <algorithm>

namespace lnh::extensions {

namespace {

constexpr qsizetype reportTail = 8000;

// What happened to one extension's request.
enum class Outcome { handled, saveFailed };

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

Outcome resume(OfficeStore& store, ExtensionCenter& center, const ManagedExtension& extension)
{
    if (!extension.isUsable() || !extension.waitingJobID || !extension.waitingAgentID)
        return Outcome::handled;

    // Copies: the calls into the centre and the save below must not leave these dangling.
    const Job* found = store.job(*extension.waitingJobID);
    if (!found || (found->status != JobStatus::done && found->status != JobStatus::blocked))
        return Outcome::handled;
    const Job waiting = *found;

    const Desk* requester = store.desk(*extension.waitingAgentID);
    if (!requester || !requester->isCoordinator() || requester->paused == true || requester->archived == true)
        return Outcome::handled;
    const Desk director = *requester;

    const QList<Office>& offices = store.state().offices;
    const bool officeRuns = std::any_of(offices.cbegin(), offices.cend(), [&](const Office& office) {
        return office.id == director.officeID && office.isLocal() && !office.paused;
    });
    if (!officeRuns)
        return Outcome::handled;

    if (extension.kind == ManagedExtensionKind::mcp && !toolsAvailable(store, extension, director))
        return Outcome::handled;

    const QString key = continuationKey(extension, waiting.id);

    const QList<QUuid> grantees = extension.requestedGrants.value_or(QList<QUuid>{director.id});
    for (const QUuid& agentID : grantees) {
        const Desk* desk = store.desk(agentID);
        if (!desk || desk->officeID != extension.officeID || desk->archived == true)
            continue;
        const Desk grantee = *desk;
        if (const ExtensionExpected<void> granted = center.grant(extension.id, grantee, true, director.name); !granted) {
            recordFailure(store, extension, granted.error());
            return Outcome::handled;
        }
    }

    const auto& jobs = store.state().jobs;
    const bool exists = std::any_of(jobs.cbegin(), jobs.cend(),
                                    [&](const Job& job) { return job.extensionContinuationKey == key; });
    if (!exists) {
        Job continuation;
        continuation.deskID = director.id;
        continuation.officeID = director.officeID;
        continuation.title = QStringLiteral("Continue · ") + waiting.title;
        continuation.prompt = continuationPrompt(extension, waiting);
        continuation.status = JobStatus::queued;
        continuation.projectID = waiting.projectID;
        continuation.resultID = waiting.resultID;
        continuation.extensionContinuationKey = key;
        const QUuid id = continuation.id;
        store.editState([&](OfficeState& state) { state.jobs.append(continuation); });
        if (!store.persist()) {
            store.editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& job) { return job.id == id; }); });
            return Outcome::saveFailed;
        }
    }

    if (const ExtensionExpected<void> acknowledged = center.acknowledgeReady(extension.id, director.name); !acknowledged)
        recordFailure(store, extension, acknowledged.error());
    return Outcome::handled;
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

void resumeExtensionRequests(OfficeStore& store, bool scheduleWork)
{
    if (ExtensionCenter* center = extensionCenter(store)) {
        // The list as it was at the start; grants and acknowledgements change the centre as we go.
        const QList<ManagedExtension> extensions = center->state().items;
        for (const ManagedExtension& extension : extensions) {
            if (resume(store, *center, extension) == Outcome::saveFailed)
                return;
        }
    }
    if (scheduleWork)
        store.schedule();
}

} // namespace lnh::extensions
