#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"
#include "model/Job.h"

#include "accounts/APIModelList.h"
#include "accounts/AccountChecks.h"
#include "accounts/Providers.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines-acp-api/ACPStandIn.h"
#include "engines-acp-api/APIKeySecret.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "engines/CodexEngine.h"
#include "platform/InMemoryKeychain.h"
#include "runtime/SleepWakeQuit.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/HTTPStub.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

namespace lnh::accounts_test {
namespace {

using namespace Qt::StringLiterals;
using Badge = AccountStatus::LoginBadge;
using Kind = EngineRegistry::Kind;

const QString kSignOutFailed = u"Sign-out did not complete. Please check the status again."_s;
const QString kReconnect = u"Reconnect the API key in Accounts & subscriptions."_s;
const QString kNameLimits = u"Use a name of 1–80 characters on a single line."_s;
const QString kConnectBlocked = u"Finish signing in and resolve any saved-data issue first."_s;
const QString kConnectInput = u"Enter an account name and a valid API key."_s;
const QString kReplaceBusy = u"Finish this account's pending work before replacing its key."_s;
const QString kNoChatModels = u"This API key returned no supported chat models. Check its model permissions."_s;
const QString kChangedMeanwhile = u"This account changed while the key was being checked. Try again when idle."_s;

// The interactive sign-in of a family as a test plays it: it waits until the test opens the gate
// and then confirms the gate's identity (or nothing).
struct Gate {
    bool open = false;
    std::optional<AccountIdentity> identity;
    QString executable;
};

QCoro::Task<std::optional<AccountIdentity>> waitAtGate(std::shared_ptr<Gate> gate)
{
    while (!gate->open)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    co_return gate->identity;
}

std::optional<RunFailure> failureOf(const test::TaskResult<QString>& result)
{
    if (!result.error)
        return std::nullopt;
    try {
        std::rethrow_exception(result.error);
    } catch (const RunFailure& failure) {
        return failure;
    } catch (const std::exception& other) {
        return RunFailure::execution(u"not a RunFailure: "_s + QString::fromUtf8(other.what()));
    } catch (...) {
        return RunFailure::execution(u"not a RunFailure"_s);
    }
}

using test::modelsReply;

// A store whose registry holds engines of every kind built from the test's scripts: the primary
// engines "codex", "claude", "antigravity", "gemini" and "grok", and one per registered profile,
// with the ids and families the real engines give. No tool is found on the PATH; a test points an
// account at a script of its own through the executable overrides.
class AccountsTest : public test::StoreTest {
protected:
    AccountsTest()
    {
        for (const Kind kind : {Kind::codex, Kind::claude, Kind::acp, Kind::api}) {
            EngineRegistry::setFactory(kind, [this, kind](const QString& family, const std::optional<AccountProfile>& profile)
                                                 -> std::shared_ptr<const AgentEngine> {
                EngineInfo info;
                info.id = profile ? profile->id : family;
                info.label = profile ? profile->name : family;
                info.executable = u"lnh-absent-"_s + family;
                info.providerID = kind == Kind::api ? u"api-"_s + family : family;
                return std::make_shared<test::ProviderEngine>(info, script(info.id));
            });
        }
        store->registry = EngineRegistry::standard();
        store->hooks.schedule = [this] { ++schedules; };
        store->hooks.bringToFront = [this] { ++broughtToFront; };
        Keychain::setShared(keychain);
    }

    ~AccountsTest() override
    {
        // Let every held check and sign-in end; the store is gone by the time they look.
        for (const auto& held : std::as_const(scripts))
            held->hold = false;
        for (const auto& gate : std::as_const(gates))
            gate->open = true;
        for (const Kind kind : {Kind::codex, Kind::claude, Kind::acp, Kind::api})
            EngineRegistry::setFactory(kind, {});
        for (const QString& family : {u"codex"_s, u"claude"_s, u"gemini"_s, u"grok"_s})
            AccountLoginFlow::setRoad(family, {});
        Keychain::setShared(nullptr);
    }

    std::shared_ptr<test::ProviderScript> script(const QString& accountID)
    {
        auto& entry = scripts[accountID];
        if (!entry)
            entry = std::make_shared<test::ProviderScript>();
        return entry;
    }

    // Writes an executable script that appends its arguments as one line to its log and exits
    // with `status`; with `waitFor`, it first waits until that file exists.
    QString tool(const QString& name, int status, const QString& waitFor = {})
    {
        const QString path = dir.path() + u"/tools/"_s + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray body = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(path) + ".log'\n";
        if (!waitFor.isEmpty())
            body += "while [ ! -e '" + QFile::encodeName(waitFor) + "' ]; do sleep 0.01; done\n";
        body += "exit " + QByteArray::number(status) + "\n";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }
    // The argument lines the tool was run with, one per run.
    static QStringList runsOf(const QString& tool)
    {
        QFile log(tool + u".log"_s);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void useTool(const QString& accountID, const QString& path)
    {
        store->editState([&](OfficeState& state) { state.executableOverrides.insert(accountID, path); });
    }
    void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QUuid addAgent(const QString& accountID, std::optional<QString> session = u"session-1"_s, bool archived = false)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = u"Agent"_s;
        desk.provider = accountID;
        desk.sessionID = std::move(session);
        if (archived)
            desk.archived = true;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }
    QUuid addJobOn(const QUuid& deskID, JobStatus status)
    {
        return addJob(status, [&](Job& job) { job.deskID = deskID; });
    }
    const Desk& deskOf(const QUuid& id) const { return *store->desk(id); }

    // Leaves a finished or running sign-in flow for the account.
    AccountLoginFlow* putFlow(const QString& accountID, AccountLoginFlow::Phase phase)
    {
        auto* flow = new AccountLoginFlow(store.get());
        flow->setPhase(phase);
        accounts::status(*store).loginFlows.edit([&](auto& flows) { flows.insert(accountID, flow); });
        return flow;
    }
    std::shared_ptr<Gate> installRoad(const QString& family, std::optional<AccountIdentity> identity)
    {
        auto gate = std::make_shared<Gate>();
        gate->identity = std::move(identity);
        gates.append(gate);
        AccountLoginFlow::setRoad(family, [gate](QPointer<AccountLoginFlow>, std::shared_ptr<const AgentEngine>,
                                                 QString executable) {
            gate->executable = executable;
            return waitAtGate(gate);
        });
        return gate;
    }

    // The ACP families served by the ACP engine itself, each account's home in the test's folder.
    void useACPEngine()
    {
        EngineRegistry::setFactory(Kind::acp, [home = dir.path()](const QString& family,
                                                                  const std::optional<AccountProfile>& profile) {
            return std::make_shared<const ACPProvider>(
                family, profile.value_or(AccountProfile{.id = family, .provider = family, .name = family,
                                                        .home = home + u"/accounts/"_s + family}));
        });
        store->registry = EngineRegistry::standard();
    }
    // Marks the account signed in, with everything a sign-out forgets.
    void signedInState(const QString& accountID)
    {
        accounts::status(*store).identities.edit([&](auto& all) { all.insert(accountID, AccountIdentity{.signedIn = true}); });
        accounts::status(*store).login.edit([&](auto& login) { login.insert(accountID, Badge::signedIn); });
        accounts::status(*store).usage.edit([&](auto& all) { all.insert(accountID, AccountUsage{}); });
    }

    std::optional<Badge> badge(const QString& accountID) const
    {
        const auto found = accounts::status(*store).login().constFind(accountID);
        return found == accounts::status(*store).login().cend() ? std::nullopt : std::optional(*found);
    }
    std::optional<AccountProfile> profile(const QString& accountID) const
    {
        for (const AccountProfile& profile : store->state().accounts.value_or(QList<AccountProfile>()))
            if (profile.id == accountID)
                return profile;
        return std::nullopt;
    }
    QStringList accountIDs() const
    {
        QStringList ids;
        for (const AccountProfile& profile : store->state().accounts.value_or(QList<AccountProfile>()))
            ids.append(profile.id);
        return ids;
    }
    // The document on disk once every save asked for has ended.
    OfficeState saved() const
    {
        store->flushPendingSave();
        QFile file(store->file());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        auto state = decodeDocument<OfficeState>(file.readAll());
        EXPECT_TRUE(state.has_value());
        return state ? *state : OfficeState{};
    }
    // Every later write of the document fails until restoreSaving(): a folder takes its place.
    void breakSaving()
    {
        ASSERT_TRUE(test::blockWrites(*store));
    }
    void restoreSaving() { QDir(store->file()).removeRecursively(); }
    // A second store on a document that could not be read, so that it never writes.
    std::unique_ptr<OfficeStore> unreadableStore()
    {
        const QString file = dir.path() + u"/unreadable/office.json"_s;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile broken(file);
        EXPECT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{\"version\":");
        broken.close();
        auto other = std::make_unique<OfficeStore>(file, EngineRegistry::standard());
        EXPECT_FALSE(other->diskReadable());
        return other;
    }

    // ---- API-key accounts ----
    ModelAPIClient client() const
    {
        ModelAPIClient client;
        client.baseAddress = [base = server.base()](APIProvider) { return base; };
        return client;
    }
    test::TaskResult<QString> connect(APIProvider provider, const QString& name, const QString& key,
                                      std::optional<QString> replacing = std::nullopt, OfficeStore* on = nullptr)
    {
        OfficeStore* target = on ? on : store.get();
        return test::finish(accounts::connectAPIAccount(QPointer<OfficeStore>(target), provider, name, key, std::move(replacing), client()));
    }
    // A connected OpenAI account.
    QString connected(const QString& name = u"Work"_s, const QString& key = u"sk-first"_s)
    {
        server.answer(200, modelsReply({u"gpt-4o"_s}));
        const auto result = connect(APIProvider::openai, name, key);
        EXPECT_TRUE(result.done && result.value) << (failureOf(result) ? failureOf(result)->message().toStdString() : "");
        return result.value.value_or(QString());
    }
    std::optional<QString> storedKey(const std::optional<QString>& credentialID)
    {
        if (!credentialID)
            return std::nullopt;
        const auto read = test::finish(keychain->read(APIKeySecret::service, *credentialID));
        if (!read.value || !*read.value)
            return std::nullopt;
        return **read.value;
    }

    QMap<QString, std::shared_ptr<test::ProviderScript>> scripts;
    QList<std::shared_ptr<Gate>> gates;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    test::HTTPStub server;
    int schedules = 0;
    int broughtToFront = 0;
};

// ---- accountBusy ----

TEST_F(AccountsTest, AccountIsBusyWhileAJobOfItsAgentsIsQueuedRunningOrAwaitingApproval)
{
    const QUuid agent = addAgent(u"claude-work"_s);
    const std::pair<JobStatus, bool> cases[] = {
        {JobStatus::queued, true}, {JobStatus::running, true}, {JobStatus::approval, true}, {JobStatus::done, false},
        {JobStatus::blocked, false}, {JobStatus::failed, false}, {JobStatus::stopped, false},
    };
    for (const auto& [status, busy] : cases) {
        store->editState([](OfficeState& state) { state.jobs.clear(); });
        addJobOn(agent, status);
        EXPECT_EQ(accounts::accountBusy(*store, u"claude-work"_s), busy) << rawValue(status).toString().toStdString();
        EXPECT_FALSE(accounts::accountBusy(*store, u"codex"_s)) << "another account";
    }

    // A job whose agent no longer exists belongs to no account.
    store->editState([&](OfficeState& state) {
        state.jobs.clear();
        state.desks.removeIf([&](const Desk& desk) { return desk.id == agent; });
    });
    addJobOn(agent, JobStatus::running);
    EXPECT_FALSE(accounts::accountBusy(*store, u"claude-work"_s));
}

// ---- addAccount ----

TEST_F(AccountsTest, AddedAccountsAreNumberedAfterTheFamilysAccountsAndGetAPrivateHome)
{
    accounts::status(*store).accountIssue.set(u"An earlier problem."_s);
    const std::pair<QString, QString> families[] = {
        {u"codex"_s, u"Codex"_s}, {u"claude"_s, u"Claude Code"_s}, {u"gemini"_s, u"Gemini CLI"_s}, {u"grok"_s, u"Grok Build"_s}};
    for (const auto& [family, label] : families) {
        const std::optional<QString> first = test::awaited(accounts::addAccount(*store, family));
        const std::optional<QString> second = test::awaited(accounts::addAccount(*store, family));
        ASSERT_TRUE(first && second) << family.toStdString();
        EXPECT_TRUE(first->startsWith(family + u'-'));
        const QUuid uuid = QUuid::fromString(first->mid(family.size() + 1));
        EXPECT_FALSE(uuid.isNull());
        EXPECT_EQ(*first, family + u'-' + uuid.toString(QUuid::WithoutBraces).toLower());
        EXPECT_NE(*first, *second);

        // The primary engine of the family is its first account.
        EXPECT_EQ(profile(*first)->name, label + u" · Account 2"_s);
        EXPECT_EQ(profile(*second)->name, label + u" · Account 3"_s);

        const AccountProfile added = *profile(*first);
        EXPECT_EQ(added.provider, family);
        EXPECT_FALSE(added.credentialID);
        EXPECT_EQ(added.home, store->folder() + u"/accounts/"_s + *first);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(*added.home).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        const QString configuration = *added.home + u"/config.toml"_s;
        if (family == u"codex") {
            QFile file(configuration);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "cli_auth_credentials_store = \"file\"\n");
            ASSERT_EQ(::stat(QFile::encodeName(configuration).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        } else {
            EXPECT_FALSE(QFileInfo::exists(configuration));
        }

        EXPECT_EQ(badge(*first), Badge::signedOut);
        ASSERT_TRUE(store->registry[*first]);
        EXPECT_EQ(store->registry[*first]->info().family(), family);
        EXPECT_FALSE(accounts::status(*store).accountIssue());
    }
    EXPECT_EQ(saved().accounts, store->state().accounts);
    EXPECT_EQ(accountIDs().size(), 8);
}

TEST_F(AccountsTest, AddingIsRefusedForOtherFamiliesDuringASignInAndWithUnreadableData)
{
    accounts::status(*store).accountIssue.set(u"An earlier problem."_s);
    const OfficeState before = store->state();
    const qsizetype engines = store->registry.engines.size();
    for (const QString& provider : {u"antigravity"_s, u"api-openai"_s, u"openai"_s, u""_s, u"Codex"_s})
        EXPECT_FALSE(test::awaited(accounts::addAccount(*store, provider))) << provider.toStdString();

    putFlow(u"grok"_s, AccountLoginFlow::Phase::waiting);
    EXPECT_FALSE(test::awaited(accounts::addAccount(*store, u"codex"_s)));

    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(store->registry.engines.size(), engines);
    EXPECT_EQ(accounts::status(*store).accountIssue(), u"An earlier problem."_s);
    EXPECT_FALSE(QFileInfo::exists(store->folder() + u"/accounts"_s));

    const auto unreadable = unreadableStore();
    EXPECT_FALSE(test::awaited(accounts::addAccount(*unreadable, u"codex"_s)));
    EXPECT_FALSE(unreadable->state().accounts.value_or(QList<AccountProfile>()).size());
}

TEST_F(AccountsTest, AddingUndoesItselfWhenTheHomeOrTheDocumentCannotBeWritten)
{
    // A file where the accounts folder belongs: the home cannot be made.
    {
        QFile blocker(store->folder() + u"/accounts"_s);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const OfficeState before = store->state();
    for (const QString& family : {u"codex"_s, u"claude"_s}) {
        EXPECT_FALSE(test::awaited(accounts::addAccount(*store, family)));
        ASSERT_TRUE(accounts::status(*store).accountIssue());
        // A sentence in plain words for either family; the system's own description stays in the log.
        EXPECT_TRUE(accounts::status(*store).accountIssue()->startsWith(u"Could not create the account profile. Could not create the folder "_s))
            << accounts::status(*store).accountIssue()->toStdString();
        EXPECT_TRUE(accounts::status(*store).accountIssue()->endsWith(u": something else already has that name."_s))
            << accounts::status(*store).accountIssue()->toStdString();
        EXPECT_EQ(store->state(), before);
    }
    QFile::remove(store->folder() + u"/accounts"_s);

    // The document cannot be saved: the profile leaves the list again; its home stays.
    const qsizetype engines = store->registry.engines.size();
    const QMap<QString, Badge> badges = accounts::status(*store).login();
    breakSaving();
    EXPECT_FALSE(test::awaited(accounts::addAccount(*store, u"claude"_s)));
    EXPECT_TRUE(store->state().accounts.value_or(QList<AccountProfile>()).isEmpty());
    EXPECT_EQ(store->registry.engines.size(), engines);
    EXPECT_EQ(accounts::status(*store).login(), badges);
    EXPECT_TRUE(store->saveIssue());
    EXPECT_EQ(QDir(store->folder() + u"/accounts"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// ---- signIn ----

TEST_F(AccountsTest, ACompletedSignInAppliesTheConfirmedIdentityAndStartsFreshSessions)
{
    const QString grok = u"grok"_s;
    const QString executable = tool(u"grok"_s, 0);
    useTool(grok, executable);
    script(grok)->hold = true; // the status read that follows stays out, so its result never mixes in
    const QUuid agent = addAgent(grok);
    const QUuid other = addAgent(u"claude"_s, u"other-session"_s);

    AccountIdentity plain;
    plain.signedIn = true;
    plain.email = u"owner@example.com"_s;
    AccountIdentity unusable = plain;
    unusable.accessIssue = u"This plan cannot use the tool."_s;
    const std::tuple<AccountIdentity, Badge, bool, AccountLoginFlow::Phase> cases[] = {
        {plain, Badge::signedIn, true, AccountLoginFlow::Phase::succeeded},
        {unusable, Badge::accessUnavailable, false, AccountLoginFlow::Phase::unavailable},
    };
    // The badge the completion sets; the status read that follows may show "checking" after it.
    QList<std::optional<Badge>> badges;
    whenChanged(accounts::status(*store), store.get(), {AccountStatus::Property::login}, [&] { badges.append(badge(grok)); });

    for (const auto& [identity, expected, keepsCatalogue, phase] : cases) {
        SCOPED_TRACE(int(expected));
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks)
                if (desk.id == agent)
                    desk.sessionID = u"session-1"_s;
        });
        accounts::status(*store).modelCatalogs.edit([&](auto& all) { all.insert(grok, {test::model(u"grok-4"_s)}); });
        accounts::accountChecks(*store).modelCatalogueChecked.insert(grok, Date::now());
        // A status read in flight when the sign-in starts is given up.
        accounts::checkLogin(*store, grok, false, Date::now());
        ASSERT_TRUE(accounts::accountChecks(*store).loginChecks.contains(grok));
        accounts::status(*store).accountIssue.set(u"An earlier problem."_s);
        const int checksBefore = script(grok)->loginChecks;
        const int schedulesBefore = schedules;
        const int frontBefore = broughtToFront;

        const auto gate = installRoad(u"grok"_s, identity);
        accounts::signIn(*store, grok);
        const QPointer<AccountLoginFlow> flow = accounts::status(*store).loginFlows().value(grok);
        ASSERT_TRUE(flow);
        EXPECT_TRUE(accounts::hasLoginInProgress(*store));
        EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(grok));
        EXPECT_FALSE(accounts::accountChecks(*store).loginCheckRevisions.contains(grok));
        EXPECT_FALSE(accounts::status(*store).accountIssue());

        badges.clear();
        gate->open = true;
        ASSERT_TRUE(test::waitUntil([&] { return !flow->isInProgress(); }, test::kGenerousWaitMs));
        EXPECT_EQ(gate->executable, executable);
        EXPECT_EQ(flow->phase(), phase);
        EXPECT_EQ(accounts::status(*store).loginFlows().value(grok), flow); // the finished flow stays
        EXPECT_EQ(accounts::status(*store).identities().value(grok), identity);
        ASSERT_FALSE(badges.isEmpty());
        EXPECT_EQ(badges.first(), expected);
        EXPECT_EQ(accounts::status(*store).modelCatalogs().contains(grok), keepsCatalogue);
        EXPECT_EQ(accounts::accountChecks(*store).modelCatalogueChecked.contains(grok), keepsCatalogue);
        EXPECT_FALSE(deskOf(agent).sessionID);
        EXPECT_EQ(deskOf(other).sessionID, u"other-session"_s);
        EXPECT_FALSE(saved().desk(agent)->sessionID);
        EXPECT_EQ(schedules, schedulesBefore + 1);
        EXPECT_EQ(broughtToFront, frontBefore + 1);
        // The status is read again, catalogue included.
        EXPECT_EQ(script(grok)->loginChecks, checksBefore + 1);
        EXPECT_TRUE(accounts::accountChecks(*store).loginChecks.contains(grok));
    }
}

TEST_F(AccountsTest, ASignInThatConfirmsNothingOnlyReadsTheStatusAgain)
{
    useTool(u"gemini"_s, tool(u"gemini"_s, 0));
    script(u"gemini"_s)->hold = true;
    const QUuid agent = addAgent(u"gemini"_s);
    const auto gate = installRoad(u"gemini"_s, std::nullopt);
    const QPointer<AccountLoginFlow> earlier = putFlow(u"gemini"_s, AccountLoginFlow::Phase::failed);

    accounts::signIn(*store, u"gemini"_s);
    const QPointer<AccountLoginFlow> flow = accounts::status(*store).loginFlows().value(u"gemini"_s);
    ASSERT_TRUE(flow);
    EXPECT_NE(flow, earlier); // a finished flow is replaced
    gate->open = true;
    ASSERT_TRUE(test::waitUntil([&] { return !flow->isInProgress(); }, test::kGenerousWaitMs));

    EXPECT_EQ(flow->phase(), AccountLoginFlow::Phase::failed);
    EXPECT_FALSE(accounts::status(*store).identities().contains(u"gemini"_s));
    EXPECT_EQ(deskOf(agent).sessionID, u"session-1"_s);
    EXPECT_EQ(broughtToFront, 0);
    EXPECT_EQ(script(u"gemini"_s)->loginChecks, 1);
}

// The primary Codex home lives in the app's data folder, whichever state file the office uses; the
// tool fails at once without it, so a sign-in makes it first, or says why it cannot.
TEST_F(AccountsTest, ACodexSignInPreparesTheProfileHomeWithAnyStateFile)
{
    const test::ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
    EngineRegistry::setFactory(Kind::codex, [](const QString&, const std::optional<AccountProfile>& profile) {
        return std::make_shared<const CodexEngine>(profile);
    });
    store->registry = EngineRegistry::standard();
    ASSERT_FALSE(store->usesDefaultFile());
    const QString home = CodexEngine::primaryHome();
    ASSERT_TRUE(home.startsWith(dir.path() + u"/data/"_s));
    ASSERT_FALSE(QFileInfo::exists(home));
    useTool(u"codex"_s, tool(u"codex"_s, 0));
    const auto gate = installRoad(u"codex"_s, std::nullopt);

    accounts::signIn(*store, u"codex"_s);
    ASSERT_TRUE(accounts::status(*store).loginFlows().contains(u"codex"_s));
    EXPECT_FALSE(accounts::status(*store).accountIssue());
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_TRUE(QFileInfo(home + u"/config.toml"_s).isFile());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(home).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    gate->open = true;
    const QPointer<AccountLoginFlow> flow = accounts::status(*store).loginFlows().value(u"codex"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !flow || !flow->isInProgress(); }, test::kGenerousWaitMs));

    // A home that cannot be made: nothing starts, and the owner reads why in plain words.
    accounts::status(*store).loginFlows.set({});
    ASSERT_TRUE(QDir(dir.path() + u"/data"_s).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/data/Tallowmere"_s));
    touch(dir.path() + u"/data/Tallowmere/accounts"_s);
    accounts::signIn(*store, u"codex"_s);
    EXPECT_FALSE(accounts::status(*store).loginFlows().contains(u"codex"_s));
    ASSERT_TRUE(accounts::status(*store).accountIssue());
    EXPECT_TRUE(accounts::status(*store).accountIssue()->startsWith(u"Could not prepare the Codex profile. Could not create the folder "_s))
        << accounts::status(*store).accountIssue()->toStdString();
    EXPECT_TRUE(accounts::status(*store).accountIssue()->endsWith(u": something else already has that name."_s))
        << accounts::status(*store).accountIssue()->toStdString();
}

TEST_F(AccountsTest, SignInIsRefusedWithoutAMessageWhenItCannotStart)
{
    useTool(u"grok"_s, tool(u"grok"_s, 0));
    const auto gate = installRoad(u"grok"_s, AccountIdentity{.signedIn = true});
    installRoad(u"claude"_s, AccountIdentity{.signedIn = true});
    accounts::status(*store).accountIssue.set(u"An earlier problem."_s);

    // A job waits on one of its agents.
    const QUuid agent = addAgent(u"grok"_s);
    const QUuid job = addJobOn(agent, JobStatus::queued);
    accounts::signIn(*store, u"grok"_s);
    EXPECT_FALSE(accounts::status(*store).loginFlows().contains(u"grok"_s));
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == job; }); });

    // Another account is signing in.
    putFlow(u"codex"_s, AccountLoginFlow::Phase::starting);
    accounts::signIn(*store, u"grok"_s);
    EXPECT_FALSE(accounts::status(*store).loginFlows().contains(u"grok"_s));
    accounts::status(*store).loginFlows.edit([](auto& flows) { flows.remove(u"codex"_s); });

    // No tool, or no engine at all.
    accounts::signIn(*store, u"claude"_s);
    EXPECT_FALSE(accounts::status(*store).loginFlows().contains(u"claude"_s));
    accounts::signIn(*store, u"claude-unknown"_s);
    EXPECT_FALSE(accounts::status(*store).loginFlows().contains(u"claude-unknown"_s));

    EXPECT_EQ(accounts::status(*store).accountIssue(), u"An earlier problem."_s);
    EXPECT_FALSE(accounts::hasLoginInProgress(*store));

    // Once idle it starts.
    accounts::signIn(*store, u"grok"_s);
    EXPECT_TRUE(accounts::status(*store).loginFlows().contains(u"grok"_s));
    gate->open = true;
}

// ---- signOut ----

TEST_F(AccountsTest, SignOutRunsTheFamilysLogoutCommandAndForgetsTheSignIn)
{
    const std::pair<QString, QString> cases[] = {
        {u"claude"_s, u"auth logout"_s}, {u"codex"_s, u"logout"_s}, {u"grok"_s, u"logout"_s}};
    for (const auto& [account, arguments] : cases) {
        SCOPED_TRACE(account.toStdString());
        // The tool waits for the test, which looks at the sign-out while it is still running.
        const QString gate = dir.path() + u"/"_s + account + u"-logout-may-end"_s;
        const QString executable = tool(account + u"-logout"_s, 0, gate);
        useTool(account, executable);
        const QUuid agent = addAgent(account);
        const QUuid other = addAgent(u"gemini"_s, u"other-session"_s);
        accounts::status(*store).identities.edit([&](auto& all) { all.insert(account, AccountIdentity{.signedIn = true}); });
        accounts::status(*store).login.edit([&](auto& login) { login.insert(account, Badge::signedIn); });
        putFlow(account, AccountLoginFlow::Phase::succeeded);
        accounts::status(*store).limits.edit([&](auto& all) { all.insert(account, u"Limit reached."_s); });
        accounts::status(*store).usage.edit([&](auto& all) { all.insert(account, AccountUsage{}); });
        accounts::status(*store).usageUnavailable.edit([&](auto& set) { set.insert(account); });

        accounts::signOut(*store, account);
        EXPECT_EQ(badge(account), Badge::checking);
        EXPECT_TRUE(accounts::accountChecks(*store).loginChecks.contains(account));
        EXPECT_TRUE(accounts::accountChecks(*store).loginCheckRevisions.contains(account));
        touch(gate);
        ASSERT_TRUE(test::waitUntil([&] { return badge(account) == Badge::signedOut; }, test::kGenerousWaitMs));

        EXPECT_EQ(runsOf(executable), QStringList{arguments});
        EXPECT_FALSE(accounts::status(*store).identities().contains(account));
        EXPECT_FALSE(accounts::status(*store).loginFlows().contains(account));
        EXPECT_FALSE(accounts::status(*store).limits().contains(account));
        EXPECT_FALSE(accounts::status(*store).usage().contains(account));
        EXPECT_FALSE(accounts::status(*store).usageUnavailable().contains(account));
        EXPECT_FALSE(deskOf(agent).sessionID);
        EXPECT_EQ(deskOf(other).sessionID, u"other-session"_s);
        EXPECT_FALSE(saved().desk(agent)->sessionID);
        EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(account));
        EXPECT_FALSE(accounts::accountChecks(*store).loginCheckRevisions.contains(account));
        EXPECT_FALSE(accounts::status(*store).accountIssue());
    }
}

TEST_F(AccountsTest, AFailedSignOutSaysSoAndReadsTheStatusAgain)
{
    const QString executable = tool(u"claude-fails"_s, 3);
    useTool(u"claude"_s, executable);
    const QUuid agent = addAgent(u"claude"_s);
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(u"claude"_s, AccountIdentity{.signedIn = true}); });

    accounts::signOut(*store, u"claude"_s);
    ASSERT_TRUE(test::waitUntil([&] { return accounts::status(*store).accountIssue().has_value(); }, test::kGenerousWaitMs));
    EXPECT_EQ(accounts::status(*store).accountIssue(), kSignOutFailed);
    EXPECT_TRUE(accounts::status(*store).identities().contains(u"claude"_s));
    EXPECT_EQ(deskOf(agent).sessionID, u"session-1"_s);
    // The status read that follows runs the same tool.
    ASSERT_TRUE(test::waitUntil([&] { return runsOf(executable).size() == 2; }, test::kGenerousWaitMs));
    EXPECT_EQ(runsOf(executable), (QStringList{u"auth logout"_s, u"auth status"_s}));
}

TEST_F(AccountsTest, GeminiSignsOutByForgettingItsStoredSignInWithoutRunningTheTool)
{
    useACPEngine();
    const QString gemini = dir.path() + u"/accounts/gemini/.gemini/"_s;
    const QString executable = tool(u"gemini"_s, 0);
    useTool(u"gemini"_s, executable);
    const struct {
        const char* name;
        QByteArray settings;
        bool succeeds;
    } cases[] = {
        {"its settings keep everything but the sign-in kind", R"({"security":{"auth":{"selectedType":"oauth-personal"}},"theme":"dark"})",
         true},
        {"settings that cannot be read", "{ not json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).accountIssue.set(std::nullopt);
        ASSERT_TRUE(QDir().mkpath(gemini));
        for (const QString& name : {u"oauth_creds.json"_s, u"google_accounts.json"_s, u"settings.json"_s}) {
            QFile file(gemini + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name == u"settings.json" ? c.settings : "{}");
        }
        signedInState(u"gemini"_s);

        accounts::signOut(*store, u"gemini"_s);
        if (c.succeeds) {
            ASSERT_TRUE(test::waitUntil([&] { return badge(u"gemini"_s) == Badge::signedOut; }, test::kGenerousWaitMs));
            EXPECT_FALSE(accounts::status(*store).identities().contains(u"gemini"_s));
            EXPECT_FALSE(accounts::status(*store).usage().contains(u"gemini"_s));
            EXPECT_FALSE(accounts::status(*store).accountIssue());
            QFile settings(gemini + u"settings.json"_s);
            ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
            EXPECT_EQ(QJsonDocument::fromJson(settings.readAll()).object(),
                      QJsonDocument::fromJson(R"({"security":{"auth":{}},"theme":"dark"})").object());
            EXPECT_TRUE(runsOf(executable).isEmpty()) << "no process is started";
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return accounts::status(*store).accountIssue().has_value(); }, test::kGenerousWaitMs));
            EXPECT_EQ(accounts::status(*store).accountIssue(), kSignOutFailed);
            // The status read that follows runs the tool; let it end.
            ASSERT_TRUE(test::waitUntil([&] { return !accounts::accountChecks(*store).loginChecks.contains(u"gemini"_s); },
                                        test::kGenerousWaitMs));
        }
        EXPECT_FALSE(QFile::exists(gemini + u"oauth_creds.json"_s));
        EXPECT_FALSE(QFile::exists(gemini + u"google_accounts.json"_s));
    }
}

TEST_F(AccountsTest, AntigravitySignsOutThroughItsAgentsLogout)
{
    useACPEngine();
    const QString withLogout =
        uR"("result":{"protocolVersion":1,"agentInfo":{"version":"1.5.3"},"agentCapabilities":{"auth":{"logout":{}}}})"_s;
    const QString authRequired = uR"("error":{"code":-32000,"message":"Authentication required"})"_s;
    // A failed sign-out reads the status again, and the same agent then answers it as signed out.
    const struct {
        const char* name;
        QStringList answers;
        bool succeeds;
        QStringList methods;
    } cases[] = {
        {"the agent signs out", {withLogout, u"\"result\":{}"_s}, true, {u"initialize"_s, u"logout"_s}},
        {"an agent without the capability",
         {uR"("result":{"protocolVersion":1,"agentInfo":{"version":"1.5.3"},"agentCapabilities":{}})"_s, authRequired},
         false, {u"initialize"_s, u"initialize"_s, u"session/new"_s}},
        {"the agent refuses", {withLogout, authRequired}, false,
         {u"initialize"_s, u"logout"_s, u"initialize"_s, u"session/new"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).accountIssue.set(std::nullopt);
        const test::ACPStandIn agent(test::ACPStandIn::answering(c.answers), true);
        useTool(u"antigravity"_s, agent.executable());
        signedInState(u"antigravity"_s);

        accounts::signOut(*store, u"antigravity"_s);
        // Settled once neither the sign-out nor the status read after it holds the account.
        ASSERT_TRUE(test::waitUntil([&] { return badge(u"antigravity"_s) == Badge::signedOut
                                                 && !accounts::accountChecks(*store).loginChecks.contains(u"antigravity"_s); },
                                    test::kGenerousWaitMs));
        EXPECT_EQ(agent.methods(), c.methods);
        EXPECT_EQ(accounts::status(*store).accountIssue(), c.succeeds ? std::nullopt : std::optional(kSignOutFailed));
        EXPECT_FALSE(accounts::status(*store).usage().contains(u"antigravity"_s));
    }
}

TEST_F(AccountsTest, SignOutIsRefusedWithoutAMessageWhenItCannotStart)
{
    const QString executable = tool(u"claude-logout"_s, 0);
    useTool(u"claude"_s, executable);
    accounts::status(*store).login.edit([&](auto& login) { login.insert(u"claude"_s, Badge::signedIn); });
    accounts::status(*store).accountIssue.set(u"An earlier problem."_s);
    const auto refused = [&](const char* why) {
        SCOPED_TRACE(why);
        accounts::signOut(*store, u"claude"_s);
        EXPECT_EQ(badge(u"claude"_s), Badge::signedIn);
        EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(u"claude"_s));
        EXPECT_EQ(accounts::status(*store).accountIssue(), u"An earlier problem."_s);
    };

    const QUuid job = addJobOn(addAgent(u"claude"_s), JobStatus::queued);
    refused("busy");
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == job; }); });

    putFlow(u"grok"_s, AccountLoginFlow::Phase::waiting);
    refused("signing in");
    accounts::status(*store).loginFlows.edit([](auto& flows) { flows.remove(u"grok"_s); });

    useTool(u"claude"_s, dir.path() + u"/tools/missing"_s);
    refused("no tool");
    EXPECT_TRUE(runsOf(executable).isEmpty());
}

TEST_F(AccountsTest, AStaleSignOutChangesNothing)
{
    const QString firstRelease = dir.path() + u"/release-first"_s;
    const QString secondRelease = dir.path() + u"/release-second"_s;
    const QString first = tool(u"logout-first"_s, 0, firstRelease);
    const QString second = tool(u"logout-second"_s, 0, secondRelease);
    const QUuid agent = addAgent(u"codex"_s);
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(u"codex"_s, AccountIdentity{.signedIn = true}); });
    accounts::status(*store).usage.edit([&](auto& all) { all.insert(u"codex"_s, AccountUsage{}); });
    // Nothing but the registry and this test holds the engine when no sign-out runs.
    const std::shared_ptr<const AgentEngine> engine = store->registry[u"codex"_s];
    const long idle = engine.use_count();
    const auto untouched = [&] {
        EXPECT_TRUE(accounts::status(*store).identities().contains(u"codex"_s));
        EXPECT_TRUE(accounts::status(*store).usage().contains(u"codex"_s));
        EXPECT_EQ(deskOf(agent).sessionID, u"session-1"_s);
        EXPECT_NE(badge(u"codex"_s), Badge::signedOut);
    };

    // Two sign-outs in a row: the second owns the account, the first one's success is ignored.
    useTool(u"codex"_s, first);
    accounts::signOut(*store, u"codex"_s);
    useTool(u"codex"_s, second);
    ASSERT_TRUE(test::waitUntil([&] { return runsOf(first).size() == 1; }, test::kGenerousWaitMs));
    accounts::signOut(*store, u"codex"_s);
    const QUuid revision = accounts::accountChecks(*store).loginCheckRevisions.value(u"codex"_s);
    ASSERT_TRUE(test::waitUntil([&] { return runsOf(second).size() == 1; }, test::kGenerousWaitMs));
    touch(firstRelease);
    ASSERT_TRUE(test::waitUntil([&] { return engine.use_count() == idle + 1; }, test::kGenerousWaitMs));
    untouched();
    EXPECT_EQ(accounts::accountChecks(*store).loginCheckRevisions.value(u"codex"_s), revision);
    EXPECT_TRUE(accounts::accountChecks(*store).loginChecks.contains(u"codex"_s));

    // Quitting cancels the second one.
    runtime::stopForQuit(*store);
    touch(secondRelease);
    ASSERT_TRUE(test::waitUntil([&] { return engine.use_count() == idle; }, test::kGenerousWaitMs));
    untouched();
    EXPECT_FALSE(accounts::status(*store).accountIssue());
}

// ---- removeAccount ----

TEST_F(AccountsTest, RemovingASignedOutAccountForgetsEverythingButItsHome)
{
    const QString id = *test::awaited(accounts::addAccount(*store, u"claude"_s));
    const QString kept = *test::awaited(accounts::addAccount(*store, u"claude"_s));
    ASSERT_TRUE(test::awaited(accounts::renameSubscription(*store, id, u"Evenings"_s)));
    ASSERT_TRUE(test::awaited(accounts::renameSubscription(*store, kept, u"Mornings"_s)));
    accounts::status(*store).usage.edit([&](auto& all) { all.insert(id, AccountUsage{}); });
    accounts::accountChecks(*store).usageLastAttempt.insert(id, Date::now());
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(id, AccountIdentity{}); });
    accounts::status(*store).limits.edit([&](auto& all) { all.insert(id, u"Limit reached."_s); });
    accounts::status(*store).usageUnavailable.edit([&](auto& set) { set.insert(id); });
    putFlow(id, AccountLoginFlow::Phase::failed);
    accounts::accountChecks(*store).loginCheckRevisions.insert(id, QUuid::createUuid());
    accounts::accountChecks(*store).loginChecks.insert(id, CancellationToken());

    test::awaited(accounts::removeAccount(*store, id));
    EXPECT_EQ(accountIDs(), QStringList{kept});
    EXPECT_EQ(store->state().subscriptionNames, (QMap<QString, QString>{{kept, u"Mornings"_s}}));
    EXPECT_EQ(saved().accounts, store->state().accounts);
    EXPECT_EQ(saved().subscriptionNames, store->state().subscriptionNames);
    EXPECT_FALSE(store->registry[id]);
    EXPECT_FALSE(badge(id));
    EXPECT_FALSE(accounts::status(*store).usage().contains(id));
    EXPECT_FALSE(accounts::accountChecks(*store).usageLastAttempt.contains(id));
    EXPECT_FALSE(accounts::status(*store).identities().contains(id));
    EXPECT_FALSE(accounts::status(*store).limits().contains(id));
    EXPECT_FALSE(accounts::status(*store).loginFlows().contains(id));
    EXPECT_FALSE(accounts::status(*store).usageUnavailable().contains(id));
    EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(id));
    EXPECT_FALSE(accounts::accountChecks(*store).loginCheckRevisions.contains(id));
    EXPECT_TRUE(QFileInfo(store->folder() + u"/accounts/"_s + id).isDir());
    EXPECT_TRUE(store->registry[kept]);
}

TEST_F(AccountsTest, RemovingIsRefusedUnlessTheAccountIsSignedOutUnusedAndSaved)
{
    const QString id = *test::awaited(accounts::addAccount(*store, u"claude"_s));
    const auto refused = [&](const char* why) {
        SCOPED_TRACE(why);
        const OfficeState before = store->state();
        const auto badgeBefore = badge(id);
        test::awaited(accounts::removeAccount(*store, id));
        EXPECT_EQ(store->state(), before);
        EXPECT_EQ(badge(id), badgeBefore);
        EXPECT_TRUE(store->registry[id]);
    };

    accounts::status(*store).login.edit([&](auto& login) { login.insert(id, Badge::signedIn); });
    refused("signed in");
    accounts::status(*store).login.edit([&](auto& login) { login.remove(id); });
    refused("no badge");
    accounts::status(*store).login.edit([&](auto& login) { login.insert(id, Badge::signedOut); });

    putFlow(u"grok"_s, AccountLoginFlow::Phase::starting);
    refused("a sign-in runs");
    accounts::status(*store).loginFlows.edit([](auto& flows) { flows.remove(u"grok"_s); });

    const QUuid archived = addAgent(id, std::nullopt, true);
    refused("an archived agent works on it");
    store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& d) { return d.id == archived; }); });

    // A primary account has no profile to remove.
    accounts::status(*store).login.edit([&](auto& login) { login.insert(u"claude"_s, Badge::signedOut); });
    const OfficeState before = store->state();
    test::awaited(accounts::removeAccount(*store, u"claude"_s));
    EXPECT_EQ(store->state(), before);
    EXPECT_TRUE(store->registry[u"claude"_s]);
    EXPECT_EQ(badge(u"claude"_s), Badge::signedOut);

    // A failed save puts the account and its name back.
    ASSERT_TRUE(test::awaited(accounts::renameSubscription(*store, id, u"Evenings"_s)));
    const OfficeState named = store->state();
    breakSaving();
    test::awaited(accounts::removeAccount(*store, id));
    EXPECT_EQ(store->state(), named);
    EXPECT_TRUE(store->registry[id]);
    EXPECT_EQ(badge(id), Badge::signedOut);
}

// ---- renameSubscription ----

TEST_F(AccountsTest, RenamingStoresTheTrimmedNameAsTheSubscriptionsLabel)
{
    EXPECT_TRUE(test::awaited(accounts::renameSubscription(*store, u"claude"_s, u"  Evenings \n"_s)));
    EXPECT_EQ(store->state().subscriptionNames, (QMap<QString, QString>{{u"claude"_s, u"Evenings"_s}}));
    EXPECT_EQ(saved().subscriptionNames, store->state().subscriptionNames);
    EXPECT_EQ(accounts::providerInfo(*store, u"claude"_s)->label, u"Evenings"_s);
    EXPECT_FALSE(accounts::status(*store).accountIssue());

    // 80 characters, counted as a reader sees them.
    const QString accented = QString(u"e\u0301"_s).repeated(80);
    EXPECT_TRUE(test::awaited(accounts::renameSubscription(*store, u"codex"_s, accented)));
    EXPECT_EQ(store->state().subscriptionNames->value(u"codex"_s), accented);
    EXPECT_TRUE(test::awaited(accounts::renameSubscription(*store, u"codex"_s, QString(80, u'n'))));

    // The name it already has: nothing is written.
    store->flushPendingSave();
    QFile::remove(store->file());
    accounts::status(*store).accountIssue.set(u"An earlier problem."_s);
    EXPECT_TRUE(test::awaited(accounts::renameSubscription(*store, u"claude"_s, u"Evenings"_s)));
    EXPECT_FALSE(accounts::status(*store).accountIssue());
    EXPECT_FALSE(QFileInfo::exists(store->file()));
    // The engine's own label is already in place too.
    EXPECT_TRUE(test::awaited(accounts::renameSubscription(*store, u"grok"_s, u"grok"_s)));
    EXPECT_FALSE(store->state().subscriptionNames->contains(u"grok"_s));
}

TEST_F(AccountsTest, RenamingRefusesNamesOutsideTheLimits)
{
    const QString names[] = {u""_s, u"   \n "_s, QString(81, u'n'), u"Even\nings"_s, u"Even\tings"_s,
                             u"Even\u2028ings"_s, u"Even\rings"_s};
    for (const QString& name : names) {
        accounts::status(*store).accountIssue.set(std::nullopt);
        EXPECT_FALSE(test::awaited(accounts::renameSubscription(*store, u"claude"_s, name))) << name.toStdString();
        EXPECT_EQ(accounts::status(*store).accountIssue(), kNameLimits);
    }
    EXPECT_FALSE(store->state().subscriptionNames);
}

TEST_F(AccountsTest, RenamingAnUnknownAccountOrWithoutSavingFails)
{
    EXPECT_FALSE(test::awaited(accounts::renameSubscription(*store, u"claude-gone"_s, u"Evenings"_s)));
    EXPECT_EQ(accounts::status(*store).accountIssue(), u"This subscription is no longer available."_s);

    const auto unreadable = unreadableStore();
    EXPECT_FALSE(test::awaited(accounts::renameSubscription(*unreadable, u"claude"_s, u"Evenings"_s)));
    EXPECT_EQ(accounts::status(*unreadable).accountIssue(), unreadable->saveIssue());
    EXPECT_FALSE(unreadable->state().subscriptionNames);

    breakSaving();
    EXPECT_FALSE(test::awaited(accounts::renameSubscription(*store, u"claude"_s, u"Evenings"_s)));
    EXPECT_FALSE(store->state().subscriptionNames); // absent stays absent
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(accounts::status(*store).accountIssue(), store->saveIssue());
    restoreSaving();

    ASSERT_TRUE(test::awaited(accounts::renameSubscription(*store, u"claude"_s, u"Evenings"_s)));
    breakSaving();
    EXPECT_FALSE(test::awaited(accounts::renameSubscription(*store, u"claude"_s, u"Mornings"_s)));
    EXPECT_EQ(store->state().subscriptionNames, (QMap<QString, QString>{{u"claude"_s, u"Evenings"_s}}));
}

// ---- API-key accounts ----

TEST_F(AccountsTest, ConnectingStoresTheCheckedKeyAndSignsTheAccountIn)
{
    ASSERT_TRUE(server.isListening());
    const QByteArray reply = modelsReply({u"gpt-4o"_s, u"text-embedding-3-small"_s, u"o3"_s, u"gpt-4o"_s});
    server.answer(200, reply);
    accounts::status(*store).accountIssue.set(u"An earlier problem."_s);

    const auto result = connect(APIProvider::openai, u"  Work \n"_s, u"  sk-live-123\n"_s);
    ASSERT_TRUE(result.done);
    ASSERT_TRUE(result.value) << failureOf(result)->message().toStdString();
    const QString id = *result.value;

    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].method, "GET");
    EXPECT_EQ(server.received()[0].target, "/v1/models");
    EXPECT_EQ(server.received()[0].headers.value("authorization"), "Bearer sk-live-123");

    EXPECT_TRUE(id.startsWith(u"api-openai-"_s));
    const QUuid uuid = QUuid::fromString(id.mid(11));
    EXPECT_EQ(id, u"api-openai-"_s + uuid.toString(QUuid::WithoutBraces).toLower());
    const std::optional<AccountProfile> added = profile(id);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->provider, u"api-openai"_s);
    EXPECT_EQ(added->name, u"Work"_s);
    EXPECT_FALSE(added->home);
    ASSERT_TRUE(added->credentialID);
    EXPECT_EQ(*added->credentialID, QUuid::fromString(*added->credentialID).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(storedKey(added->credentialID), u"sk-live-123"_s);
    EXPECT_EQ(keychain->size(), 1);
    EXPECT_EQ(saved().accounts, store->state().accounts);

    ASSERT_TRUE(store->registry[id]);
    EXPECT_TRUE(store->registry[id]->info().isAPI());
    EXPECT_EQ(badge(id), Badge::signedIn);
    AccountIdentity identity;
    identity.signedIn = true;
    identity.plan = u"API · billed separately"_s;
    EXPECT_EQ(accounts::status(*store).identities().value(id), identity);
    EXPECT_EQ(accounts::status(*store).modelCatalogs().value(id),
              ModelAPIClient::models(QJsonDocument::fromJson(reply).object(), APIProvider::openai));
    EXPECT_EQ(accounts::status(*store).modelCatalogs().value(id).size(), 2);
    EXPECT_TRUE(accounts::accountChecks(*store).modelCatalogueChecked.contains(id));
    EXPECT_FALSE(accounts::status(*store).accountIssue());
    EXPECT_EQ(schedules, 1);
}

TEST_F(AccountsTest, ConnectingChecksTheNameAndKeyBeforeAskingTheProvider)
{
    server.answer(200, modelsReply({u"claude-sonnet-4"_s}));
    struct Case {
        QString name;
        QString key;
        bool accepted;
    };
    const Case cases[] = {
        {u"Work"_s, u"  sk-ant-1  "_s, true},
        {u"Work"_s, u"sk-ant-2\n"_s, true},
        {u"Work"_s, u"sk-ant 3"_s, false},
        {u"Work"_s, u"sk-ant\n4"_s, false},
        {u"Work"_s, u"sk-ant\t5"_s, false},
        {u"Work"_s, u"sk-ant\u00a06"_s, false},
        {u"Work"_s, u""_s, false},
        {u"Work"_s, u" \n "_s, false},
        {u"Work"_s, QString(4096, u'k'), true},
        {u"Work"_s, QString(4097, u'k'), false},
        {QString(80, u'n'), u"sk-ant-7"_s, true},
        {QString(u"e\u0301"_s).repeated(80), u"sk-ant-8"_s, true},
        {QString(81, u'n'), u"sk-ant-9"_s, false},
        {u"Wo\nrk"_s, u"sk-ant-10"_s, false},
        {u" \n "_s, u"sk-ant-11"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.left(12).toStdString() + " / " + c.key.left(12).toStdString());
        const qsizetype requests = server.received().size();
        const QStringList before = accountIDs();
        const auto result = connect(APIProvider::anthropic, c.name, c.key);
        ASSERT_TRUE(result.done);
        if (c.accepted) {
            ASSERT_TRUE(result.value) << failureOf(result)->message().toStdString();
            EXPECT_EQ(profile(*result.value)->name, c.name.trimmed());
            EXPECT_EQ(storedKey(profile(*result.value)->credentialID), c.key.trimmed());
            EXPECT_EQ(server.received().size(), requests + 1);
            EXPECT_EQ(server.received().last().headers.value("x-api-key"), c.key.trimmed().toUtf8());
        } else {
            EXPECT_EQ(failureOf(result), RunFailure::blocked(kConnectInput));
            EXPECT_EQ(server.received().size(), requests);
            EXPECT_EQ(accountIDs(), before);
        }
    }
}

TEST_F(AccountsTest, ConnectingFailsWithoutStoringAnythingWhenTheKeyIsNotUsable)
{
    const OfficeState before = store->state();
    const auto nothingStored = [&] {
        EXPECT_EQ(store->state(), before);
        EXPECT_EQ(keychain->size(), 0);
        EXPECT_TRUE(accounts::status(*store).login().isEmpty());
        EXPECT_TRUE(accounts::status(*store).identities().isEmpty());
        EXPECT_TRUE(accounts::status(*store).modelCatalogs().isEmpty());
    };

    // Not while a sign-in runs or the saved data is unreadable; nothing is asked.
    putFlow(u"claude"_s, AccountLoginFlow::Phase::waiting);
    EXPECT_EQ(failureOf(connect(APIProvider::openai, u"Work"_s, u"sk-1"_s)), RunFailure::blocked(kConnectBlocked));
    accounts::status(*store).loginFlows.edit([](auto& flows) { flows.clear(); });
    const auto unreadable = unreadableStore();
    EXPECT_EQ(failureOf(connect(APIProvider::openai, u"Work"_s, u"sk-1"_s, std::nullopt, unreadable.get())),
              RunFailure::blocked(kConnectBlocked));
    EXPECT_TRUE(server.received().isEmpty());

    // A catalogue without chat models.
    server.answer(200, modelsReply({u"text-embedding-3-large"_s, u"whisper-1"_s, u"gpt-image-1"_s, u"o3-pro"_s}));
    EXPECT_EQ(failureOf(connect(APIProvider::openai, u"Work"_s, u"sk-1"_s)), RunFailure::blocked(kNoChatModels));
    nothingStored();

    // The provider refuses the key: its own text.
    server.answer(401, "{\"error\":\"invalid key\"}");
    EXPECT_EQ(failureOf(connect(APIProvider::openai, u"Work"_s, u"sk-1"_s)),
              RunFailure::execution(u"API authentication failed. Check this key and its permissions."_s));
    nothingStored();

    // The keychain refuses the key.
    server.answer(200, modelsReply({u"gpt-4o"_s}));
    keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"Locked."_s});
    EXPECT_EQ(failureOf(connect(APIProvider::openai, u"Work"_s, u"sk-1"_s)),
              RunFailure::execution(u"Could not save the API key in the system keyring (3)."_s));
    keychain->setFailure(std::nullopt);
    nothingStored();

    // The document cannot be saved: the stored key goes again.
    breakSaving();
    EXPECT_EQ(failureOf(connect(APIProvider::openai, u"Work"_s, u"sk-1"_s)),
              RunFailure::execution(u"The API account could not be saved."_s));
    nothingStored();
    EXPECT_EQ(schedules, 0);
}

TEST_F(AccountsTest, ReplacingAKeyKeepsTheAccountAndStartsItsAgentsAfresh)
{
    const QString id = connected(u"Work"_s, u"sk-first"_s);
    const QString other = connected(u"Home"_s, u"sk-home"_s);
    const std::optional<QString> oldCredential = profile(id)->credentialID;
    const QUuid agent = addAgent(id);
    const QUuid bystander = addAgent(other, u"home-session"_s);
    ProjectSession mine;
    mine.agentID = agent;
    mine.sessionID = u"session-1"_s;
    ProjectSession theirs;
    theirs.agentID = bystander;
    theirs.sessionID = u"home-session"_s;
    store->editState([&](OfficeState& state) { state.projectSessions = QList<ProjectSession>{mine, theirs}; });
    accounts::status(*store).login.edit([&](auto& login) { login.insert(id, Badge::signedOut); });

    server.answer(200, modelsReply({u"gpt-5"_s, u"gpt-4o"_s}));
    const auto result = connect(APIProvider::openai, u"Renamed"_s, u"sk-second"_s, id);
    ASSERT_TRUE(result.done);
    ASSERT_TRUE(result.value) << failureOf(result)->message().toStdString();
    EXPECT_EQ(*result.value, id);

    EXPECT_EQ(accountIDs(), (QStringList{other, id})); // the replaced account moves last
    const AccountProfile replaced = *profile(id);
    EXPECT_EQ(replaced.name, u"Renamed"_s);
    ASSERT_TRUE(replaced.credentialID);
    EXPECT_NE(replaced.credentialID, oldCredential);
    EXPECT_EQ(storedKey(replaced.credentialID), u"sk-second"_s);
    EXPECT_FALSE(storedKey(oldCredential));
    EXPECT_EQ(keychain->size(), 2); // this key and the other account's
    EXPECT_EQ(badge(id), Badge::signedIn);
    EXPECT_EQ(accounts::status(*store).modelCatalogs().value(id).size(), 2);
    EXPECT_EQ(store->registry.engines.last()->info().id, id); // rebuilt with the new key

    EXPECT_FALSE(deskOf(agent).sessionID);
    EXPECT_EQ(deskOf(agent).needsSessionRecap, true);
    EXPECT_EQ(deskOf(bystander).sessionID, u"home-session"_s);
    EXPECT_FALSE(deskOf(bystander).needsSessionRecap);
    EXPECT_EQ(store->state().projectSessions, QList<ProjectSession>{theirs});
    const OfficeState written = saved();
    EXPECT_EQ(written.accounts, store->state().accounts);
    EXPECT_EQ(written.desk(agent)->needsSessionRecap, true);
    EXPECT_EQ(written.projectSessions, QList<ProjectSession>{theirs});
}

TEST_F(AccountsTest, ReplacingIsRefusedBeforeAnyRequestUnlessTheAccountIsIdleAndOfTheProvider)
{
    const QString id = connected();
    const qsizetype requests = server.received().size();
    const OfficeState before = store->state();
    const auto refused = [&](APIProvider provider, const QString& replacing) {
        EXPECT_EQ(failureOf(connect(provider, u"Work"_s, u"sk-second"_s, replacing)), RunFailure::blocked(kReplaceBusy));
        EXPECT_EQ(server.received().size(), requests);
        EXPECT_EQ(keychain->size(), 1);
    };
    refused(APIProvider::anthropic, id);            // another provider
    refused(APIProvider::openai, u"api-openai-gone"_s); // no such account
    refused(APIProvider::openai, u"claude"_s);      // a subscription
    EXPECT_EQ(store->state(), before);

    addJobOn(addAgent(id), JobStatus::queued);
    refused(APIProvider::openai, id);
}

TEST_F(AccountsTest, ReplacingFailsWhenTheAccountChangesWhileTheKeyIsChecked)
{
    const std::pair<const char*, std::function<void(const QString&)>> meanwhile[] = {
        {"a job is queued", [&](const QString& id) { addJobOn(addAgent(id), JobStatus::queued); }},
        {"the account is disconnected", [&](const QString& id) { test::awaited(accounts::disconnectAPIAccount(*store, id)); }},
        {"the account is renamed", [&](const QString& id) {
             store->editState([&](OfficeState& state) { state.accounts->first().name = u"Other"_s; });
             (void)id;
         }},
    };
    for (const auto& [what, change] : meanwhile) {
        SCOPED_TRACE(what);
        store->editState([](OfficeState& state) {
            state.accounts.reset();
            state.jobs.clear();
        });
        keychain = std::make_shared<InMemoryKeychain>();
        Keychain::setShared(keychain);
        const QString id = connected();
        const qsizetype keys = keychain->size();

        server.hold();
        const auto pending = test::begin(
            accounts::connectAPIAccount(QPointer<OfficeStore>(store.get()), APIProvider::openai, u"Work"_s, u"sk-second"_s, id, client()));
        const qsizetype requests = server.received().size();
        ASSERT_TRUE(test::waitUntil([&] { return server.received().size() == requests + 1 || pending->done; }, test::kGenerousWaitMs));
        ASSERT_FALSE(pending->done);
        const OfficeState before = [&] {
            change(id);
            return store->state();
        }();
        const qsizetype keysAfterChange = keychain->size();
        server.release();
        ASSERT_TRUE(test::waitUntil([&] { return pending->done; }, test::kGenerousWaitMs));

        EXPECT_EQ(failureOf(*pending), RunFailure::blocked(kChangedMeanwhile));
        EXPECT_EQ(store->state(), before);
        EXPECT_EQ(keychain->size(), keysAfterChange); // no new key
        EXPECT_LE(keysAfterChange, keys);
    }
}

TEST_F(AccountsTest, DisconnectingDeletesTheKeyAndLeavesTheAccountSignedOut)
{
    const QString id = connected();
    const AccountProfile before = *profile(id);
    const QUuid agent = addAgent(id);
    accounts::status(*store).usage.edit([&](auto& all) { all.insert(id, AccountUsage{}); });
    accounts::accountChecks(*store).loginCheckRevisions.insert(id, QUuid::createUuid());
    accounts::accountChecks(*store).loginChecks.insert(id, CancellationToken());

    // Nothing while a job waits on it.
    const QUuid job = addJobOn(agent, JobStatus::running);
    test::awaited(accounts::disconnectAPIAccount(*store, id));
    EXPECT_EQ(profile(id), before);
    EXPECT_EQ(badge(id), Badge::signedIn);
    EXPECT_EQ(keychain->size(), 1);
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == job; }); });

    // Nothing when the change cannot be saved.
    breakSaving();
    test::awaited(accounts::disconnectAPIAccount(*store, id));
    EXPECT_EQ(profile(id), before);
    EXPECT_EQ(storedKey(before.credentialID), u"sk-first"_s);
    EXPECT_EQ(badge(id), Badge::signedIn);
    restoreSaving();

    // Signing an API-key account out disconnects it, once that is written.
    accounts::signOut(*store, id);
    test::settleSaves(*store);
    AccountProfile disconnected = before;
    disconnected.credentialID.reset();
    EXPECT_EQ(profile(id), disconnected);
    EXPECT_EQ(saved().accounts, store->state().accounts);
    EXPECT_FALSE(storedKey(before.credentialID));
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_EQ(badge(id), Badge::signedOut);
    EXPECT_FALSE(accounts::status(*store).identities().contains(id));
    EXPECT_FALSE(accounts::status(*store).modelCatalogs().contains(id));
    EXPECT_FALSE(accounts::status(*store).usage().contains(id));
    EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(id));
    EXPECT_FALSE(accounts::accountChecks(*store).loginCheckRevisions.contains(id));
    EXPECT_FALSE(deskOf(agent).sessionID);
    EXPECT_EQ(deskOf(agent).provider, id);
    EXPECT_FALSE(saved().desk(agent)->sessionID);
    ASSERT_TRUE(store->registry[id]);

    // It cannot be signed in, only reconnected; once no agent uses it, it can be removed.
    accounts::signIn(*store, id);
    EXPECT_EQ(accounts::status(*store).accountIssue(), kReconnect);
    EXPECT_FALSE(accounts::status(*store).loginFlows().contains(id));
    store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& d) { return d.id == agent; }); });
    test::awaited(accounts::removeAccount(*store, id));
    EXPECT_FALSE(profile(id));
    EXPECT_FALSE(store->registry[id]);
}

TEST_F(AccountsTest, DisconnectingASubscriptionAccountDoesNothing)
{
    const QString id = *test::awaited(accounts::addAccount(*store, u"codex"_s));
    accounts::status(*store).login.edit([&](auto& login) { login.insert(id, Badge::signedIn); });
    accounts::status(*store).identities.edit([&](auto& all) { all.insert(id, AccountIdentity{.signedIn = true}); });
    const OfficeState before = store->state();
    for (const QString& account : {id, u"codex"_s, u"api-openai-unknown"_s})
        test::awaited(accounts::disconnectAPIAccount(*store, account));
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(badge(id), Badge::signedIn);
    EXPECT_TRUE(accounts::status(*store).identities().contains(id));
}

} // namespace
} // namespace lnh::accounts_test
