#include "accounts/Accounts.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines-acp-api/APIKeySecret.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "engines/FailureText.h"
#include "engines/Logging.h"
#include "model/Text.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QUuid>

#include <cstring>

namespace lnh::accounts {

namespace {

using Badge = AccountStatus::LoginBadge;

const QString kNameLimits = QStringLiteral("Use a name of 1–80 characters on a single line.");

QString lowerUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// The label of a subscription family in the names of its further accounts.
std::optional<QString> familyLabel(const QString& provider)
{
    static const QMap<QString, QString> labels{{QStringLiteral("codex"), QStringLiteral("Codex")},
                                               {QStringLiteral("claude"), QStringLiteral("Claude Code")},
                                               {QStringLiteral("gemini"), QStringLiteral("Gemini CLI")},
                                               {QStringLiteral("grok"), QStringLiteral("Grok Build")}};
    const auto it = labels.constFind(provider);
    return it == labels.cend() ? std::nullopt : std::optional(*it);
}

bool isAPIEngine(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    return engine && engine->info().isAPI();
}

// Every agent of the account starts a new provider session on its next run.
void dropSessions(OfficeStore& store, const QString& accountID)
{
    store.editOutsideTasks([&](OfficeState& state) {
        for (Desk& desk : state.desks) {
            if (desk.provider == accountID)
                desk.sessionID.reset();
        }
    });
}

// Creates the profile's private home; a Codex home also gets the configuration that keeps its
// sign-in in that folder.
std::expected<void, QString> prepare(const AccountProfile& profile)
{
    if (!profile.home)
        return {};
    if (profile.provider == QLatin1StringView("codex"))
        return CodexSessionIsolation::prepareProfileHome(*profile.home);
    if (const auto made = platform::makePrivateFolder(*profile.home); !made) {
        qCWarning(lcEngines, "Could not create %s: %s", qUtf8Printable(QDir::toNativeSeparators(*profile.home)),
                  std::strerror(made.error()));
        return std::unexpected(engines::fileFailureText(QStringLiteral("Could not create the folder"), *profile.home,
                                                        std::error_code(made.error(), std::generic_category())));
    }
    return {};
}

bool isSubscriptionTextLine(const QString& name)
{
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

// The account's engine and tool, when nothing stands in the way of signing it in or out: no
// sign-in in progress, no work of its agents, an engine and a runnable tool.
std::optional<std::pair<std::shared_ptr<const AgentEngine>, QString>> idleAccountTool(const OfficeStore& store,
                                                                                   const QString& accountID)
{
    if (hasLoginInProgress(store) || accountBusy(store, accountID))
        return std::nullopt;
    const auto engine = store.registry[accountID];
    const std::optional<QString> executable = executableFor(store, accountID);
    if (!engine || !executable)
        return std::nullopt;
    return std::pair{engine, *executable};
}

void completeSignIn(QPointer<OfficeStore> store, const QString& accountID, const std::optional<AccountIdentity>& identity)
{
    if (!store)
        return;
    if (!identity) {
        checkLogin(*store, accountID, true, Date::now());
        return;
    }
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(accountID, *identity); });
    const Badge badge = !identity->signedIn ? Badge::signedOut
        : identity->accessIssue             ? Badge::accessUnavailable
                                            : Badge::signedIn;
    accounts::status(*store).login.edit([&](auto& login) { login.insert(accountID, badge); });
    if (!identity->signedIn || identity->accessIssue) {
        accounts::status(*store).modelCatalogs.edit([&](auto& all) { all.remove(accountID); });
        accountChecks(*store).modelCatalogueChecked.remove(accountID);
    }
    dropSessions(*store, accountID);
    store->saveNow();
    store->schedule();
    checkLogin(*store, accountID, true, Date::now());
    if (store->hooks.bringToFront)
        store->hooks.bringToFront();
}

// Ends a sign-out: only while its revision is still the account's, and never after a cancel.
QCoro::Task<> runSignOut(QPointer<OfficeStore> store, QString accountID, QUuid revision,
                         std::shared_ptr<const AgentEngine> engine, QString executable, CancellationToken cancellation)
{
    bool succeeded = false;
    try {
        const auto acp = std::dynamic_pointer_cast<const ACPProvider>(engine);
        if (acp && acp->family == QLatin1StringView("antigravity")) {
            QCoro::Task<void> leaving = acp->signOut(executable);
            co_await std::move(leaving);
            succeeded = true;
        } else if (acp && acp->family == QLatin1StringView("gemini")) {
            // Gemini keeps its sign-in in files of the account home; no tool is needed to forget it.
            acp->clearAuthentication();
            succeeded = true;
        } else {
            const QString family = engine->info().family();
            QStringList args;
            if (family == QLatin1StringView("codex") || family == QLatin1StringView("grok"))
                args << QStringLiteral("logout");
            else
                args << QStringLiteral("auth") << QStringLiteral("logout");
            const LoginStatus status = co_await engine->loginStatus(executable, args);
            succeeded = status.status == 0;
        }
    } catch (...) {
        succeeded = false; // the tool's own text is not shown
    }

    if (store && !cancellation.isCancelled() && accountChecks(*store).loginCheckRevisions.value(accountID) == revision) {
        if (succeeded) {
            accounts::status(*store).identities.edit([&](auto& all) { all.remove(accountID); });
            accounts::status(*store).loginFlows.edit([&](auto& all) {
                if (const QPointer<AccountLoginFlow> flow = all.take(accountID))
                    flow->deleteLater();
            });
            accounts::status(*store).limits.edit([&](auto& all) { all.remove(accountID); });
            accounts::status(*store).usage.edit([&](auto& all) { all.remove(accountID); });
            accounts::status(*store).login.edit([&](auto& login) { login.insert(accountID, Badge::signedOut); });
            accounts::status(*store).usageUnavailable.edit([&](auto& set) { set.remove(accountID); });
            dropSessions(*store, accountID);
            store->saveNow();
        } else {
            accounts::status(*store).accountIssue.set(
                QStringLiteral("Sign-out did not complete. Please check the status again."));
            cancelLoginCheck(*store, accountID);
            checkLogin(*store, accountID, true, Date::now());
        }
    }
    if (store && accountChecks(*store).loginCheckRevisions.value(accountID) == revision) {
        accountChecks(*store).loginChecks.remove(accountID);
        accountChecks(*store).loginCheckRevisions.remove(accountID);
    }
}

} // namespace

bool accountBusy(const OfficeStore& store, const QString& accountID)
{
    // A queued job counts too: it may start on the account at any moment.
    for (const Job& job : store.openJobs()) {
        if (const Desk* desk = store.desk(job.deskID); desk && desk->provider == accountID)
            return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> addAccount(OfficeStore& store, QString provider)
{
    const std::optional<QString> label = familyLabel(provider);
    if (!label || hasLoginInProgress(store) || !store.diskReadable())
        co_return std::nullopt;
    const QString id = provider + u'-' + lowerUUID();
    qsizetype count = 0;
    for (const EngineInfo& info : providers(store))
        count += info.family() == provider ? 1 : 0;
    AccountProfile profile{id, provider, *label + QStringLiteral(" · Account ") + QString::number(count + 1),
                           store.folder() + QStringLiteral("/accounts/") + id, std::nullopt};
    if (const auto prepared = prepare(profile); !prepared) {
        accounts::status(store).accountIssue.set(QStringLiteral("Could not create the account profile. ") + prepared.error());
        co_return std::nullopt;
    }
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveEditOrUndo([&](OfficeState& state) {
        state.accounts = state.accounts.value_or(QList<AccountProfile>()) << profile;
    });
    if (!co_await saved || !guard)
        co_return std::nullopt;
    guard->registry.registerProfile(profile);
    accounts::status(*guard).login.edit([&](auto& login) { login.insert(id, Badge::signedOut); });
    accounts::status(*guard).accountIssue.set(std::nullopt);
    co_return id;
}

QCoro::Task<std::optional<QString>> addAccountAndSignIn(OfficeStore& store, QString provider)
{
    const QPointer<OfficeStore> guard(&store);
    const std::optional<QString> id = co_await addAccount(store, provider);
    if (id && guard)
        signIn(*guard, *id);
    co_return id;
}

QList<EngineInfo> subscriptionAccounts(const OfficeStore& store)
{
    QList<EngineInfo> listed;
    for (const EngineInfo& info : providers(store))
        if (!info.isAPI())
            listed.append(info);
    return listed;
}

void signIn(OfficeStore& store, const QString& accountID)
{
    if (isAPIEngine(store, accountID)) {
        accounts::status(store).accountIssue.set(QStringLiteral("Reconnect the API key in Accounts & subscriptions."));
        return;
    }
    const auto tool = idleAccountTool(store, accountID);
    if (!tool)
        return;
    const auto& [engine, executable] = *tool;
    // The tool keeps the sign-in in its home and fails at once when that folder is missing. The
    // primary Codex home is made when the default state file loads; with any other state file the
    // first sign-in is what makes it.
    if (const auto codex = std::dynamic_pointer_cast<const CodexEngine>(engine)) {
        if (const auto prepared = CodexSessionIsolation::prepareProfileHome(codex->home()); !prepared) {
            accounts::status(store).accountIssue.set(QStringLiteral("Could not prepare the Codex profile. ")
                                                     + prepared.error());
            return;
        }
    }
    cancelLoginCheck(store, accountID);
    auto* flow = new AccountLoginFlow(&store);
    accounts::status(store).loginFlows.edit([&](auto& flows) {
        if (const QPointer<AccountLoginFlow> earlier = flows.value(accountID))
            earlier->deleteLater();
        flows.insert(accountID, flow);
    });
    accounts::status(store).accountIssue.set(std::nullopt);
    flow->begin(engine, executable,
                [store = QPointer<OfficeStore>(&store), accountID](const std::optional<AccountIdentity>& identity) {
                    completeSignIn(store, accountID, identity);
                });
}

void signOut(OfficeStore& store, const QString& accountID)
{
    if (isAPIEngine(store, accountID)) {
        disconnectAPIAccount(store, accountID);
        return;
    }
    const auto tool = idleAccountTool(store, accountID);
    if (!tool)
        return;
    const auto& [engine, executable] = *tool;
    cancelLoginCheck(store, accountID);
    accounts::status(store).login.edit([&](auto& login) { login.insert(accountID, Badge::checking); });
    const QUuid revision = QUuid::createUuid();
    accountChecks(store).loginCheckRevisions.insert(accountID, revision);
    CancellationToken cancellation;
    accountChecks(store).loginChecks.insert(accountID, cancellation);
    runSignOut(QPointer<OfficeStore>(&store), accountID, revision, engine, executable, cancellation);
}

QCoro::Task<void> removeAccount(OfficeStore& store, QString accountID)
{
    const auto badge = accounts::status(store).login().constFind(accountID);
    if (badge == accounts::status(store).login().cend() || *badge != Badge::signedOut || hasLoginInProgress(store))
        co_return;
    const OfficeState& state = store.state();
    if (std::ranges::any_of(state.desks, [&](const Desk& desk) { return desk.provider == accountID; }))
        co_return;
    const auto accounts = state.accounts;
    if (!accounts || !std::ranges::any_of(*accounts, [&](const AccountProfile& p) { return p.id == accountID; }))
        co_return;
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveEditOrUndo([&](OfficeState& state) {
        state.accounts->removeIf([&](const AccountProfile& p) { return p.id == accountID; });
        if (state.subscriptionNames)
            state.subscriptionNames->remove(accountID);
    });
    if (!co_await saved || !guard)
        co_return;
    OfficeStore& removed = *guard;
    removed.registry.removeProfile(accountID);
    cancelLoginCheck(removed, accountID);
    accounts::status(removed).usage.edit([&](auto& all) { all.remove(accountID); });
    accountChecks(removed).usageLastAttempt.remove(accountID);
    accounts::status(removed).login.edit([&](auto& all) { all.remove(accountID); });
    accounts::status(removed).identities.edit([&](auto& all) { all.remove(accountID); });
    accounts::status(removed).loginFlows.edit([&](auto& all) {
        if (const QPointer<AccountLoginFlow> flow = all.take(accountID))
            flow->deleteLater();
    });
    accounts::status(removed).limits.edit([&](auto& all) { all.remove(accountID); });
    accounts::status(removed).usageUnavailable.edit([&](auto& set) { set.remove(accountID); });
}

QCoro::Task<bool> renameSubscription(OfficeStore& store, QString accountID, QString name)
{
    const auto engine = store.registry[accountID];
    if (!engine || !store.diskReadable()) {
        accounts::status(store).accountIssue.set(store.saveIssue().value_or(QStringLiteral("This subscription is no longer available.")));
        co_return false;
    }
    const QString trimmed = text::trimmed(name);
    if (trimmed.isEmpty() || text::exceedsCharacters(trimmed, 80) || !isSubscriptionTextLine(trimmed)) {
        accounts::status(store).accountIssue.set(kNameLimits);
        co_return false;
    }
    if (subscriptionInfo(store, engine->info()).label == trimmed) {
        accounts::status(store).accountIssue.set(std::nullopt);
        co_return true;
    }
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveEditOrUndo([&](OfficeState& state) {
        auto names = state.subscriptionNames.value_or(QMap<QString, QString>());
        names.insert(accountID, trimmed);
        state.subscriptionNames = names;
    });
    const bool written = co_await saved;
    if (!guard)
        co_return written;
    if (!written) {
        accounts::status(*guard).accountIssue.set(guard->saveIssue().value_or(QStringLiteral("Could not save the subscription name.")));
        co_return false;
    }
    accounts::status(*guard).accountIssue.set(std::nullopt);
    co_return true;
}

namespace {

const QString kConnectBlocked = QStringLiteral("Finish signing in and resolve any saved-data issue first.");
const QString kConnectInput = QStringLiteral("Enter an account name and a valid API key.");
const QString kReplaceBusy = QStringLiteral("Finish this account's pending work before replacing its key.");
const QString kNoChatModels =
    QStringLiteral("This API key returned no supported chat models. Check its model permissions.");
const QString kChangedMeanwhile =
    QStringLiteral("This account changed while the key was being checked. Try again when idle.");

bool isAccountName(const QString& name)
{
    return !name.isEmpty() && !text::exceedsCharacters(name, 80) && !name.contains(u'\n');
}

// A key is one token: no white space or line break anywhere in it.
bool isAPIKey(const QString& key)
{
    if (key.isEmpty() || text::exceedsCharacters(key, 4096))
        return false;
    return std::ranges::none_of(key, [](QChar c) {
        return c.isSpace() || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

std::optional<AccountProfile> firstProfile(const OfficeStore& store, const QString& accountID)
{
    for (const AccountProfile& profile : store.state().accounts.value_or(QList<AccountProfile>())) {
        if (profile.id == accountID)
            return profile;
    }
    return std::nullopt;
}

std::optional<AccountProfile> apiProfile(const OfficeStore& store, const QString& accountID)
{
    const std::optional<AccountProfile> profile = firstProfile(store, accountID);
    if (!profile || !apiProviderOfFamily(profile->provider))
        return std::nullopt;
    return profile;
}

} // namespace

QCoro::Task<QString> connectAPIAccount(QPointer<OfficeStore> store, APIProvider provider, QString name, QString key,
                                       std::optional<QString> replacing, ModelAPIClient client)
{
    if (!store || !store->diskReadable() || hasLoginInProgress(*store))
        throw RunFailure::blocked(kConnectBlocked);
    const QString trimmedName = text::trimmed(name);
    const QString trimmedKey = text::trimmed(key);
    if (!isAccountName(trimmedName) || !isAPIKey(trimmedKey))
        throw RunFailure::blocked(kConnectInput);
    const QString family = apiFamily(provider);
    std::optional<AccountProfile> snapshot;
    if (replacing) {
        snapshot = firstProfile(*store, *replacing);
        if (!snapshot || snapshot->provider != family || accountBusy(*store, *replacing))
            throw RunFailure::blocked(kReplaceBusy);
    }

    // Nothing is stored before the provider has accepted the key.
    const QJsonObject reply = co_await client.request(provider, trimmedKey, QStringLiteral("models"));
    const QList<AvailableModel> catalogue = ModelAPIClient::models(reply, provider);
    if (catalogue.isEmpty())
        throw RunFailure::blocked(kNoChatModels);
    if (!store || !store->diskReadable()
        || (replacing && (accountBusy(*store, *replacing) || firstProfile(*store, *replacing) != snapshot)))
        throw RunFailure::blocked(kChangedMeanwhile);

    const QString credentialID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    co_await APIKeySecret::save(trimmedKey, credentialID);
    if (!store) {
        co_await APIKeySecret::remove(credentialID);
        throw RunFailure::execution(QStringLiteral("The API account could not be saved."));
    }

    const QString accountID = replacing ? *replacing : family + u'-' + lowerUUID();
    const AccountProfile profile{accountID, family, trimmedName, std::nullopt, credentialID};
    const Completion<bool> saved = store->saveEditOrUndo([&](OfficeState& state) {
        QList<AccountProfile> accounts;
        for (const AccountProfile& other : state.accounts.value_or(QList<AccountProfile>())) {
            if (other.id != accountID)
                accounts.append(other);
        }
        accounts.append(profile);
        state.accounts = accounts;
    });
    if (!co_await saved || !store) {
        co_await APIKeySecret::remove(credentialID);
        throw RunFailure::execution(QStringLiteral("The API account could not be saved."));
    }

    store->registry.replaceProfile(profile);
    if (snapshot)
        co_await APIKeySecret::remove(snapshot->credentialID);
    if (!store)
        co_return accountID;
    accounts::status(*store).modelCatalogs.edit([&](auto& all) { all.insert(accountID, catalogue); });
    accountChecks(*store).modelCatalogueChecked.insert(accountID, Date::now());
    AccountIdentity identity;
    identity.signedIn = true;
    identity.plan = QStringLiteral("API · billed separately");
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(accountID, identity); });
    accounts::status(*store).login.edit([&](auto& login) { login.insert(accountID, Badge::signedIn); });
    accounts::status(*store).accountIssue.set(std::nullopt);
    store->editOutsideTasks([&](OfficeState& state) {
        state.restartSessionsWithRecap([&](const Desk& desk) { return desk.provider == accountID; });
    });
    store->saveNow();
    store->schedule();
    co_return accountID;
}

QCoro::Task<void> disconnectAPIAccount(OfficeStore& store, QString accountID)
{
    if (accountBusy(store, accountID))
        co_return;
    const std::optional<AccountProfile> kept = apiProfile(store, accountID);
    if (!kept)
        co_return;
    AccountProfile changed = *kept;
    changed.credentialID.reset();
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveEditOrUndo([&](OfficeState& state) {
        for (AccountProfile& profile : *state.accounts) {
            if (profile.id == accountID) {
                profile = changed;
                break;
            }
        }
    });
    if (!co_await saved || !guard)
        co_return;
    OfficeStore& disconnected = *guard;
    // Deleting never fails and needs no waiting for: the account is signed out either way.
    APIKeySecret::remove(kept->credentialID);
    disconnected.registry.replaceProfile(changed);
    cancelLoginCheck(disconnected, accountID);
    accounts::status(disconnected).login.edit([&](auto& login) { login.insert(accountID, Badge::signedOut); });
    accounts::status(disconnected).identities.edit([&](auto& all) { all.remove(accountID); });
    accounts::status(disconnected).modelCatalogs.edit([&](auto& all) { all.remove(accountID); });
    accounts::status(disconnected).usage.edit([&](auto& all) { all.remove(accountID); });
    dropSessions(disconnected, accountID);
    disconnected.saveNow();
}

} // namespace lnh::accounts
