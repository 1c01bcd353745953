#include "runtime/AgentOperations.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "model/Job.h"
#include "model/ModelCatalogue.h"
#include "model/Text.h"
#include "runtime/AgentRestPolicy.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"

#include <algorithm>

namespace lnh::runtime {

namespace {

bool hasJob(const OfficeState& state, const QUuid& deskID, bool countQueued)
{
    return std::any_of(state.jobs.begin(), state.jobs.end(), [&](const Job& job) {
        return job.deskID == deskID && (isActive(job.status) || (countQueued && job.status == JobStatus::queued));
    });
}

bool isOccupied(const OfficeState& state, const QUuid& deskID)
{
    return hasJob(state, deskID, true);
}

bool isWorking(const OfficeState& state, const QUuid& deskID)
{
    return hasJob(state, deskID, false);
}

void recordFor(OfficeStore& store, const Desk& desk, OfficeActivity::Kind kind, const QString& word, const QString& detail)
{
    store.record(desk.officeID, kind, desk.name + QStringLiteral(" · ") + word, detail);
}

bool validModelID(const QString& model)
{
    if (text::exceedsCharacters(model, 200))
        return false;
    return std::none_of(model.begin(), model.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

std::optional<QUuid> addDesk(OfficeStore& store, const QUuid& officeID, const QString& name, const QString& provider,
                             const QString& model, const QString& role, Access access)
{
    const Office* office = store.state().office(officeID);
    if (!office || !office->isLocal() || !store.registry[provider])
        return std::nullopt;
    const QString requested = !model.isEmpty()
        ? model
        : store.state().preferences.value_or(OfficePreferences{}).defaultModels.value(provider);

    Desk desk;
    desk.officeID = officeID;
    desk.name = name;
    desk.provider = provider;
    desk.role = role;
    desk.access = access;
    desk.model = requested;
    const auto resolved = AgentModelConfiguration::resolve(
        std::nullopt, std::nullopt, QStringLiteral("Configured when this agent was added."), requested,
        accounts::status(store).modelCatalogs().value(provider), accounts::unnamedModel(store, provider));
    if (resolved) {
        desk.model = resolved->model;
        desk.reasoningEffort = resolved->reasoningEffort;
        desk.modelReason = resolved->reason;
    }
    store.editOutsideTasks([&](OfficeState& state) { state.desks.append(desk); });
    const QString label = accounts::providerInfo(store, provider).value_or(EngineInfo{provider, provider}).label;
    store.record(officeID, OfficeActivity::Kind::hire, QStringLiteral("Agent added"), name + QStringLiteral(" · ") + label);
    store.saveNow();
    return desk.id;
}

QCoro::Task<bool> configureDesk(OfficeStore& store, QUuid deskID, QString name, QString provider, QString model,
                                QString role, std::optional<QString> reasoningEffort)
{
    if (!store.registry[provider] || text::isBlank(name))
        co_return false;
    const Desk* found = store.desk(deskID);
    if (!found || isOccupied(store.state(), deskID))
        co_return false;
    const Desk before = *found;
    const QString trimmedModel = text::trimmed(model);
    if (!validModelID(trimmedModel))
        co_return false;

    const QList<AvailableModel> catalogue = accounts::status(store).modelCatalogs().value(provider);
    const auto entryFor = [&](const QString& id) -> const AvailableModel* {
        const auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const AvailableModel& m) { return m.id == id; });
        return it == catalogue.end() ? nullptr : &*it;
    };
    QString chosen;
    if (!trimmedModel.isEmpty()) {
        if (!catalogue.isEmpty() && !entryFor(trimmedModel))
            co_return false;
        chosen = trimmedModel;
    } else if (before.isCoordinator()) {
        if (const auto recommendation = accounts::directorModelRecommendation(store, provider))
            chosen = recommendation->model.id;
    } else {
        const auto it = std::find_if(catalogue.begin(), catalogue.end(), [](const AvailableModel& m) { return m.isDefault; });
        if (it != catalogue.end())
            chosen = it->id;
    }
    const AvailableModel* selected = chosen.isEmpty() ? nullptr : entryFor(chosen);
    // An account whose tool lists no models runs an agent without a model on the tool's default.
    if (chosen.isEmpty() && !accounts::usesToolDefaultModel(store, provider) && (provider == before.provider || !catalogue.isEmpty()))
        co_return false;

    std::optional<QString> effort;
    if (reasoningEffort) {
        effort = text::trimmed(*reasoningEffort);
        if (!effort->isEmpty() && (!selected || !selected->supportsEffort(*effort)))
            co_return false;
    }

    const Completion<bool> saved = store.saveEditOrUndo([&](OfficeState& state) {
        Desk& desk = *state.desk(deskID);
        const bool accountChanged = provider != desk.provider;
        if (accountChanged) {
            desk.sessionID.reset();
            desk.needsSessionRecap = true;
            desk.managedToolsVersion.reset();
        }
        if (accountChanged || chosen != desk.model || effort) {
            std::optional<QString> defaultEffort;
            if (selected && selected->defaultEffort && selected->supportsEffort(*selected->defaultEffort))
                defaultEffort = selected->defaultEffort;
            if (effort && !effort->isEmpty())
                desk.reasoningEffort = effort;
            else if (effort)
                desk.reasoningEffort = defaultEffort;
            else if (desk.isCoordinator())
                desk.reasoningEffort = selected ? DirectorModelRecommendation::recommendedEffort(*selected) : std::nullopt;
            else
                desk.reasoningEffort = defaultEffort;
            desk.modelReason = QStringLiteral("Configured explicitly for this agent.");
        }
        desk.name = name;
        desk.role = role;
        desk.provider = provider;
        desk.model = chosen;
    });
    co_return co_await saved;
}

bool archiveDesk(OfficeStore& store, const QUuid& deskID, bool archived)
{
    const Desk* desk = store.desk(deskID);
    if (!desk || desk->isCoordinator() || isOccupied(store.state(), deskID))
        return false;
    store.editOutsideTasks([&](OfficeState& state) {
        Desk& changed = *state.desk(deskID);
        changed.archived = archived;
        changed.paused = false;
    });
    recordFor(store, *store.desk(deskID), OfficeActivity::Kind::management,
              archived ? QStringLiteral("Archived") : QStringLiteral("Back on the team"),
              QStringLiteral("Messages and results are preserved."));
    store.saveNow();
    return true;
}

void setDeskPaused(OfficeStore& store, const QUuid& deskID, bool paused)
{
    const Desk* desk = store.desk(deskID);
    if (!desk || desk->archived == true)
        return;
    store.editOutsideTasks([&](OfficeState& state) { state.desk(deskID)->paused = paused; });
    if (paused)
        recordFor(store, *store.desk(deskID), OfficeActivity::Kind::management, QStringLiteral("Delivery paused"),
                  QStringLiteral("Running work can finish. New messages stay queued."));
    else
        recordFor(store, *store.desk(deskID), OfficeActivity::Kind::management, QStringLiteral("Resumed"),
                  QStringLiteral("Queued messages will be delivered."));
    store.saveNow();
    store.schedule();
}

bool isAgentSleeping(const OfficeStore& store, const Desk& desk)
{
    const auto setting = store.state().preferences.value_or(OfficePreferences{}).idleSleepMinutes;
    const qint64 minutes = setting ? std::clamp<qint64>(*setting, 0, 240) : 60;
    // The views ask it of every agent whenever the runtime's date moves, every few seconds: only
    // the open work and the store's index are read, never the whole history.
    const bool hasOpenWork =
        std::ranges::any_of(store.openJobs(), [&](const Job& job) { return job.deskID == desk.id; });
    return AgentRestPolicy::isSleeping(desk, hasOpenWork, store.newestJobCreated(desk.id),
                                       runtime::status(store).date(), minutes, store.launchedAt);
}

void wakeAgent(OfficeStore& store, const QUuid& deskID)
{
    const Desk* desk = store.desk(deskID);
    if (!desk || desk->paused == true || desk->archived == true)
        return;
    const Date now = Date::now();
    store.editOutsideTasks([&](OfficeState& state) { state.desk(deskID)->lastActiveAt = now; });
    runtime::status(store).date.set(now);
    store.saveNow();
}

void resetSession(OfficeStore& store, const QUuid& deskID)
{
    if (!store.desk(deskID) || isWorking(store.state(), deskID))
        return;
    store.editOutsideTasks([&](OfficeState& state) {
        Desk& desk = *state.desk(deskID);
        desk.sessionID.reset();
        desk.needsSessionRecap.reset();
        if (state.projectSessions)
            state.projectSessions->removeIf([&](const ProjectSession& session) { return session.agentID == deskID; });
    });
    store.saveNow();
}

void setGoal(OfficeStore& store, const QString& goal, const QUuid& deskID)
{
    if (!store.desk(deskID))
        return;
    store.editOutsideTasks([&](OfficeState& state) { state.desk(deskID)->goal = text::prefixCharacters(goal, 2000); });
    store.saveNow();
}

void setDepartment(OfficeStore& store, const std::optional<Department>& department, const QUuid& deskID)
{
    const Desk* desk = store.desk(deskID);
    if (!desk || desk->isCoordinator())
        return;
    store.editOutsideTasks([&](OfficeState& state) { state.desk(deskID)->department = department; });
    store.saveNow();
}

} // namespace lnh::runtime
