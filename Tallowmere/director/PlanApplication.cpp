#include "director/PlanApplication.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"

namespace lnh::director {

namespace {

// What the store holds that a plan is decided against.
PlanGrounds planGrounds(OfficeStore& store, Date now)
{
    PlanGrounds grounds{store.state(), {}, {}, accounts::status(store).modelCatalogs(), now};
    if (const ExtensionCenter* center = extensions::extensionCenter(store))
        grounds.extensions = center->state().items;
    for (auto badge = accounts::status(store).login().cbegin(); badge != accounts::status(store).login().cend();
         ++badge) {
        if (badge.value() == AccountStatus::LoginBadge::signedIn)
            grounds.signedIn.insert(badge.key());
    }
    // The first engine of an account serves it, as the registry looks accounts up.
    for (const auto& engine : store.registry.engines) {
        const EngineInfo info = engine->info();
        if (!grounds.accountLabels.contains(info.id))
            grounds.accountLabels.insert(info.id, accounts::accountLabel(store, info));
        if (accounts::usesToolDefaultModel(store, info.id))
            grounds.toolDefaultModels.insert(info.id);
    }
    return grounds;
}

// Writes an accepted plan's effects into the document and the feed.
void writePlan(OfficeStore& store, const PlanEffects& effects)
{
    store.editTaskStampingCompletion(effects.routingJobID, [&](Job& job) {
        jobs::planMessage(job, effects.message);
        jobs::planQuestion(job, effects.question);
    });

    store.editState([&](OfficeState& document) {
        if (effects.memory) {
            if (Office* office = document.office(effects.officeID))
                office->memory = *effects.memory;
        }

        for (const ColleagueChange& change : effects.changes) {
            Desk* desk = document.desk(change.deskID);
            if (!desk)
                continue;
            if (change.name)
                desk->name = *change.name;
            if (change.paused)
                desk->paused = *change.paused;
            if (change.archived)
                desk->archived = *change.archived;
            if (change.provider) {
                // Another account cannot continue this account's sessions.
                desk->provider = *change.provider;
                desk->sessionID.reset();
                desk->needsSessionRecap = true;
                desk->managedToolsVersion.reset();
                if (document.projectSessions) {
                    document.projectSessions->removeIf(
                        [&](const ProjectSession& session) { return session.agentID == change.deskID; });
                }
            }
            if (change.configuration) {
                desk->model = change.configuration->model;
                desk->reasoningEffort = change.configuration->reasoningEffort;
                desk->modelReason = change.configuration->reason;
            }
        }

        document.desks.append(effects.hires);
        document.jobs.append(effects.jobs);
    });

    for (const PlanFeedEntry& entry : effects.feed)
        store.record(effects.officeID, entry.kind, entry.title, entry.detail, entry.jobID);
}

} // namespace

std::expected<void, PlanRefusal> applyPlan(OfficeStore& store, const RoutingDecision& plan, const Job& givenJob)
{
    // A copy: the caller's job may live in the document, which the write reallocates.
    const Job routingJob = givenJob;
    const auto decided = decidePlan(planGrounds(store, Date::now()), plan, routingJob);
    if (!decided)
        return std::unexpected(decided.error());
    if (!*decided)
        return {};
    const PlanEffects& effects = **decided;
    // The one step that can still fail, so it goes first: the document is untouched when it does.
    if (!effects.capabilityGrants.isEmpty()) {
        ExtensionCenter* center = extensions::extensionCenter(store);
        const ExtensionExpected<void> granted =
            center ? center->grantBatch(effects.capabilityGrants, effects.grantedBy)
                   : std::unexpected(ExtensionFailure::unavailable(QStringLiteral("The extension database is unavailable.")));
        if (!granted)
            return std::unexpected(PlanRefusal{RunFailure::execution(granted.error().message())});
    }
    writePlan(store, effects);
    return {};
}

} // namespace lnh::director
