#include "accounts/Providers.h"

#include "accounts/AccountAuthentication.h"
#include "accounts/AccountChecks.h"
#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "engines/EngineRegistry.h"
#include "engines/Executables.h"
#include "model/Job.h"
#include "model/Text.h"
#include "store/OfficeStore.h"

#include <QUuid>

#include <algorithm>

namespace lnh::accounts {

namespace {

using Badge = AccountStatus::LoginBadge;

const QString kNoDirectorModel =
    QStringLiteral("Refresh this subscription’s model catalogue or choose an explicit model for your director.");

bool signedIn(const OfficeStore& store, const QString& accountID)
{
    const auto badge = accounts::status(store).login().constFind(accountID);
    return badge != accounts::status(store).login().cend() && *badge == Badge::signedIn;
}

bool interactiveSignInRuns(const OfficeStore& store, const QString& accountID)
{
    const QPointer<AccountLoginFlow> flow = accounts::status(store).loginFlows().value(accountID);
    return flow && flow->isInProgress();
}

// Whether a result of the check that drew `revision` may still be applied.
bool isCurrent(const OfficeStore& store, const QString& accountID, const QUuid& revision,
               const std::optional<QUuid>& streamedRevision)
{
    if (accountChecks(store).loginCheckRevisions.value(accountID) != revision)
        return false;
    const auto streamed = accountChecks(store).streamedUsageRevisions.constFind(accountID);
    const std::optional<QUuid> now =
        streamed == accountChecks(store).streamedUsageRevisions.cend() ? std::nullopt : std::optional(*streamed);
    return now == streamedRevision;
}

struct CheckInput {
    QString accountID;
    std::shared_ptr<const AgentEngine> engine;
    QString executable;
    QUuid revision;
    std::optional<QUuid> streamedRevision;
    Date started;
    bool refreshModels = false;
    bool tracksUsage = false;
};

QCoro::Task<> runCheck(QPointer<OfficeStore> store, CheckInput input, CancellationToken cancellation)
{
    const QString& id = input.accountID;
    const auto stillCurrent = [&] {
        return store && !cancellation.isCancelled() && isCurrent(*store, id, input.revision, input.streamedRevision);
    };

    AccountAuthentication::UsageCallback usage;
    if (input.tracksUsage) {
        usage = [store, input, cancellation](const std::optional<AccountUsage>& reading) {
            if (!store || cancellation.isCancelled()
                || !isCurrent(*store, input.accountID, input.revision, input.streamedRevision))
                return;
            // A run reported fresher usage after this check began.
            if (const auto stored = accounts::status(*store).usage().constFind(input.accountID);
                stored != accounts::status(*store).usage().cend() && stored->fetchedAt.seconds > input.started.seconds)
                return;
            if (reading && !reading->windows.isEmpty()) {
                accounts::status(*store).usage.edit([&](auto& all) { all.insert(input.accountID, *reading); });
                accounts::status(*store).usageUnavailable.edit([&](auto& set) { set.remove(input.accountID); });
            } else {
                accounts::status(*store).usageUnavailable.edit([&](auto& set) { set.insert(input.accountID); });
            }
        };
    }

    std::optional<AccountIdentity> identity;
    bool failed = false;
    try {
        identity = co_await AccountAuthentication::inspect(input.engine, input.executable, usage, cancellation);
    } catch (...) {
        failed = true;
    }

    if (stillCurrent()) {
        if (failed) {
            accounts::status(*store).login.edit([&](auto& login) { login.insert(id, Badge::checkFailed); });
            if (input.tracksUsage) {
                const auto stored = accounts::status(*store).usage().constFind(id);
                if (stored == accounts::status(*store).usage().cend()
                    || stored->fetchedAt.seconds <= input.started.seconds)
                    accounts::status(*store).usageUnavailable.edit([&](auto& set) { set.insert(id); });
            }
        } else {
            accounts::status(*store).identities.edit([&](auto& all) { all.insert(id, *identity); });
            Badge badge = Badge::signedIn;
            if (!identity->signedIn || identity->accessIssue) {
                accounts::status(*store).usage.edit([&](auto& all) { all.remove(id); });
                accounts::status(*store).modelCatalogs.edit([&](auto& all) { all.remove(id); });
                accountChecks(*store).modelCatalogueChecked.remove(id);
                accounts::status(*store).usageUnavailable.edit([&](auto& set) { set.remove(id); });
                badge = identity->signedIn ? Badge::accessUnavailable : Badge::signedOut;
            }
            accounts::status(*store).login.edit([&](auto& login) { login.insert(id, badge); });
            if (badge == Badge::signedIn
                && (input.refreshModels || !accounts::status(*store).modelCatalogs().contains(id)))
                co_await refreshModelCatalogs(store);
            if (store && !cancellation.isCancelled())
                store->schedule();
        }
    }

    if (store && accountChecks(*store).loginCheckRevisions.value(id) == input.revision) {
        accountChecks(*store).loginChecks.remove(id);
        accountChecks(*store).loginCheckRevisions.remove(id);
        accounts::status(*store).usageRefreshing.edit([&](auto& set) { set.remove(id); });
    }
}

} // namespace

EngineInfo subscriptionInfo(const OfficeStore& store, EngineInfo info)
{
    if (const auto& names = store.state().subscriptionNames) {
        if (const auto name = names->constFind(info.id); name != names->cend())
            info.label = *name;
    }
    return info;
}

QList<EngineInfo> providers(const OfficeStore& store)
{
    QList<EngineInfo> all;
    for (const EngineInfo& info : store.registry.providers())
        all.append(subscriptionInfo(store, info));
    return all;
}

std::optional<EngineInfo> providerInfo(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    if (!engine)
        return std::nullopt;
    return subscriptionInfo(store, engine->info());
}

QString hiringAccount(const OfficeStore& store, const QList<EngineInfo>& accounts, const QString& preferred)
{
    if (accounts.isEmpty())
        return {};
    const auto first = [&](auto&& fits) {
        const auto it = std::find_if(accounts.cbegin(), accounts.cend(), fits);
        return it == accounts.cend() ? std::optional<QString>() : std::optional(it->id);
    };
    if (auto director = first([&](const EngineInfo& info) { return info.id == preferred && signedIn(store, info.id); }))
        return *director;
    if (auto any = first([&](const EngineInfo& info) { return signedIn(store, info.id); }))
        return *any;
    // An account whose check has not answered yet may still sign in; one without its tool cannot run.
    if (auto present = first([&](const EngineInfo& info) {
            return accounts::status(store).login().value(info.id, Badge::checking) != Badge::missing;
        }))
        return *present;
    return accounts.first().id;
}

QString accountLabel(const OfficeStore& store, const EngineInfo& info)
{
    const QString label = subscriptionInfo(store, info).label;
    return label.isEmpty() ? info.label : label;
}

QString accountLabel(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    return engine ? accountLabel(store, engine->info()) : accountID;
}

QList<EngineInfo> toolProviders(const OfficeStore& store)
{
    QList<EngineInfo> listed;
    for (const EngineInfo& info : providers(store)) {
        if (info.id == info.family() && !info.isAPI())
            listed.append(info);
    }
    return listed;
}

std::optional<QString> executableFor(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    if (!engine)
        return std::nullopt;
    const EngineInfo info = engine->info();
    if (info.isAPI())
        return QStringLiteral("/usr/bin/true");
    // An override under a primary account's id (its family) also serves the family's other accounts.
    std::optional<QString> override;
    const auto& overrides = store.state().executableOverrides;
    if (const auto own = overrides.constFind(accountID); own != overrides.cend())
        override = *own;
    else if (const auto family = overrides.constFind(info.family()); family != overrides.cend())
        override = *family;
    return Executables::find(info, override);
}

void setExecutable(OfficeStore& store, const std::optional<QString>& path, const QString& accountID)
{
    store.editOutsideTasks([&](OfficeState& state) {
        if (path)
            state.executableOverrides.insert(accountID, *path);
        else
            state.executableOverrides.remove(accountID);
    });
    store.saveNow(); // a failure shows through saveIssue
    cancelLoginCheck(store, accountID);
    checkLogin(store, accountID, true, Date::now());
}

QCoro::Task<QMap<QString, QString>> checkToolVersions(QPointer<OfficeStore> store, std::chrono::milliseconds limit)
{
    QMap<QString, QString> versions;
    if (!store)
        co_return versions;
    QList<std::pair<QString, std::shared_ptr<const AgentEngine>>> tools;
    for (const EngineInfo& info : toolProviders(*store))
        tools.append({info.id, store->registry[info.id]});
    for (const auto& [id, engine] : tools) {
        const std::optional<QString> executable = store ? executableFor(*store, id) : std::nullopt;
        if (!engine || !executable) {
            versions.insert(id, QStringLiteral("Not installed"));
            continue;
        }
        try {
            QStringList args;
            args << QStringLiteral("--version");
            const LoginStatus status = co_await engine->loginStatus(*executable, args, limit);
            versions.insert(id, status.status != 0 ? QStringLiteral("Version check failed")
                                                   : text::prefixCharacters(status.stdout, 180));
        } catch (...) {
            versions.insert(id, QStringLiteral("Version unavailable"));
        }
    }
    co_return versions;
}

void refreshProviders(OfficeStore& store)
{
    accountChecks(store).modelCatalogueChecked.clear();
    for (const EngineInfo& info : providers(store)) {
        if (interactiveSignInRuns(store, info.id))
            continue;
        checkLogin(store, info.id, true, Date::now());
    }
}

void checkLogin(OfficeStore& store, const QString& accountID, bool refreshModels, Date now)
{
    if (accountChecks(store).loginChecks.contains(accountID))
        return;
    const auto engine = store.registry[accountID];
    const std::optional<QString> executable = executableFor(store, accountID);
    if (!engine || !executable) {
        accounts::status(store).login.edit([&](auto& login) { login.insert(accountID, Badge::missing); });
        return;
    }
    CheckInput input;
    input.accountID = accountID;
    input.engine = engine;
    input.executable = *executable;
    input.revision = QUuid::createUuid();
    input.started = Date::now();
    if (const auto streamed = accountChecks(store).streamedUsageRevisions.constFind(accountID); streamed != accountChecks(store).streamedUsageRevisions.cend())
        input.streamedRevision = *streamed;
    input.refreshModels = refreshModels;
    input.tracksUsage = engine->info().family() == QLatin1StringView("codex");
    accountChecks(store).loginCheckRevisions.insert(accountID, input.revision);
    if (input.tracksUsage) {
        accountChecks(store).usageLastAttempt.insert(accountID, now);
        accounts::status(store).usageRefreshing.edit([&](auto& set) { set.insert(accountID); });
    }
    if (!signedIn(store, accountID))
        accounts::status(store).login.edit([&](auto& login) { login.insert(accountID, Badge::checking); });

    CancellationToken cancellation;
    accountChecks(store).loginChecks.insert(accountID, cancellation);
    runCheck(QPointer<OfficeStore>(&store), std::move(input), cancellation);
}

QCoro::Task<> refreshModelCatalogs(QPointer<OfficeStore> store)
{
    if (!store)
        co_return;
    struct Read {
        QString accountID;
        std::shared_ptr<const AgentEngine> engine;
        QString executable;
    };
    QList<Read> reads;
    const Date now = Date::now();
    for (const EngineInfo& info : providers(*store)) {
        if (!signedIn(*store, info.id))
            continue;
        if (const auto checked = accountChecks(*store).modelCatalogueChecked.constFind(info.id);
            checked != accountChecks(*store).modelCatalogueChecked.cend() && now.secondsSince(*checked) < catalogueFreshSeconds)
            continue;
        const auto engine = store->registry[info.id];
        const std::optional<QString> executable = executableFor(*store, info.id);
        if (!engine || !executable)
            continue;
        reads.append({info.id, engine, *executable});
    }

    // Tasks start at once, so every read runs side by side; they are applied in account order.
    std::vector<QCoro::Task<QList<AvailableModel>>> tasks;
    for (const Read& read : reads) {
        tasks.push_back([](Read read) -> QCoro::Task<QList<AvailableModel>> {
            try {
                co_return co_await read.engine->availableModels(read.executable);
            } catch (...) {
                co_return {}; // a failed read counts as an empty catalogue
            }
        }(read));
    }
    for (qsizetype i = 0; i < reads.size(); ++i) {
        QList<AvailableModel> models = co_await tasks[size_t(i)];
        if (!store)
            co_return;
        const QString& id = reads[i].accountID;
        if (!signedIn(*store, id))
            continue;
        accounts::status(*store).modelCatalogs.edit([&](auto& all) { all.insert(id, models); });
        accountChecks(*store).modelCatalogueChecked.insert(id, Date::now());
    }
    freezeUnconfiguredAgentModels(*store);
}

void freezeUnconfiguredAgentModels(OfficeStore& store)
{
    const QList<Desk> before = store.state().desks;
    QList<Desk> desks = before;
    const OfficeStore::JobsView open = store.openJobs();
    for (Desk& desk : desks) {
        if (!desk.model.isEmpty() || !signedIn(store, desk.provider))
            continue;
        const bool working = std::ranges::any_of(open, [&](const Job& job) {
            return job.deskID == desk.id && (job.status == JobStatus::running || job.status == JobStatus::approval);
        });
        if (working)
            continue;
        const auto configuration = initialModelConfiguration(store, desk);
        if (!configuration)
            continue;
        desk.model = configuration->model;
        desk.reasoningEffort = configuration->reasoningEffort;
        desk.modelReason = configuration->reason;
    }
    if (desks == before)
        return;
    // A failed write takes the fixed models back.
    store.saveEditOrUndo([&](OfficeState& state) { state.desks = desks; });
}

bool usesToolDefaultModel(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    return engine && !engine->offersModelCatalogue()
        && accounts::status(store).modelCatalogs().value(accountID).isEmpty();
}

AgentModelConfiguration::Unnamed unnamedModel(const OfficeStore& store, const QString& accountID)
{
    return usesToolDefaultModel(store, accountID) ? AgentModelConfiguration::Unnamed::toolDefault
                                                  : AgentModelConfiguration::Unnamed::blocked;
}

Expected<AgentModelConfiguration> initialModelConfiguration(const OfficeStore& store, const Desk& desk)
{
    if (desk.isCoordinator())
        return directorConfiguration(store, desk.provider, QString(), std::nullopt);
    const OfficePreferences preferences = store.state().preferences.value_or(OfficePreferences());
    return AgentModelConfiguration::resolve(
        std::nullopt, std::nullopt, std::nullopt, preferences.defaultModels.value(desk.provider),
        accounts::status(store).modelCatalogs().value(desk.provider), unnamedModel(store, desk.provider));
}

Expected<AgentModelConfiguration> directorConfiguration(const OfficeStore& store, const QString& provider,
                                                        const QString& model, const std::optional<QString>& effort)
{
    const QList<AvailableModel> catalogue = accounts::status(store).modelCatalogs().value(provider);
    const QString requested = text::trimmed(model);
    const std::optional<DirectorModelRecommendation> recommendation = directorModelRecommendation(store, provider);
    QString chosen = requested;
    if (chosen.isEmpty() && recommendation)
        chosen = recommendation->model.id;
    if (chosen.isEmpty()) {
        if (usesToolDefaultModel(store, provider))
            return AgentModelConfiguration::toolDefault();
        return std::unexpected(RunFailure::blocked(kNoDirectorModel));
    }
    const auto entry = std::ranges::find_if(catalogue, [&](const AvailableModel& m) { return m.id == chosen; });
    std::optional<QString> chosenEffort = effort;
    if (!chosenEffort && entry != catalogue.end())
        chosenEffort = DirectorModelRecommendation::recommendedEffort(*entry);
    const QString reason = !requested.isEmpty() ? QStringLiteral("Fixed model explicitly chosen for the Managing Director.")
                                                : recommendation->explanation;
    return AgentModelConfiguration::resolve(catalogue.isEmpty() ? std::nullopt : std::optional(chosen), chosenEffort,
                                            reason, chosen, catalogue);
}

std::optional<DirectorModelRecommendation> directorModelRecommendation(const OfficeStore& store, const QString& accountID)
{
    if (!signedIn(store, accountID))
        return std::nullopt;
    return DirectorModelRecommendation::select(accounts::status(store).modelCatalogs().value(accountID));
}

QString agentModelLabel(const OfficeStore& store, const Desk& desk)
{
    if (desk.model.isEmpty())
        return unnamedModelLabel(store, desk.provider);
    for (const AvailableModel& model : accounts::status(store).modelCatalogs().value(desk.provider)) {
        if (model.id == desk.model)
            return model.name;
    }
    return desk.model;
}

QString unnamedModelLabel(const OfficeStore& store, const QString& accountID)
{
    return usesToolDefaultModel(store, accountID) ? kProviderDefaultLabel.toString() : QStringLiteral("Choose a model");
}

void refreshUsage(OfficeStore& store, bool force, Date now)
{
    if (store.runtimeSleeping() || store.quitting)
        return;
    for (const EngineInfo& info : providers(store)) {
        if (info.family() != QLatin1StringView("codex"))
            continue;
        const auto badge = accounts::status(store).login().constFind(info.id);
        if (badge != accounts::status(store).login().cend() && (*badge == Badge::signedOut || *badge == Badge::missing))
            continue;
        if (interactiveSignInRuns(store, info.id))
            continue;
        if (!force) {
            const auto last = accountChecks(store).usageLastAttempt.constFind(info.id);
            if (last != accountChecks(store).usageLastAttempt.cend() && now.secondsSince(*last) < 30)
                continue;
        }
        checkLogin(store, info.id, false, now);
    }
}

void recordStreamedUsage(OfficeStore& store, const AccountUsage& usage, const QString& accountID)
{
    if (!store.registry[accountID] || usage.windows.isEmpty())
        return;
    if (const auto stored = accounts::status(store).usage().constFind(accountID);
        stored != accounts::status(store).usage().cend() && stored->fetchedAt.seconds > usage.fetchedAt.seconds)
        return;
    accountChecks(store).streamedUsageRevisions.insert(accountID, QUuid::createUuid());
    accounts::status(store).usage.edit([&](auto& all) { all.insert(accountID, usage); });
    accounts::status(store).usageUnavailable.edit([&](auto& set) { set.remove(accountID); });
    accounts::status(store).login.edit([&](auto& login) { login.insert(accountID, Badge::signedIn); });
    accounts::status(store).identities.edit([&](auto& all) {
        AccountIdentity identity = all.value(accountID);
        identity.signedIn = true;
        all.insert(accountID, identity);
    });
}

} // namespace lnh::accounts
