#include "accounts/Providers.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "director/PlanApplication.h"
#include "runtime/AgentOperations.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

using Badge = AccountStatus::LoginBadge;

EngineInfo descriptor(const QString& id, const QString& family)
{
    EngineInfo info;
    info.id = id;
    info.label = id;
    info.executable = QStringLiteral("lnh-no-such-tool");
    info.providerID = family;
    return info;
}

// A store whose accounts are scripted engines: "alpha" (a catalogue), "plain" (a tool that lists
// no models) and "api-openai-1" (an API-key account), each with a runnable tool.
class ProvidersTest : public ::testing::Test {
protected:
    ProvidersTest()
    {
        EngineRegistry registry;
        registry.engines << std::make_shared<ProviderEngine>(descriptor(QStringLiteral("alpha"), QStringLiteral("alpha")), alpha)
                         << std::make_shared<ProviderEngine>(descriptor(QStringLiteral("plain"), QStringLiteral("plain")), plain, false)
                         << std::make_shared<ProviderEngine>(descriptor(QStringLiteral("api-openai-1"), QStringLiteral("api-openai")),
                                                             api);
        store = std::make_unique<OfficeStore>(dir.path() + QStringLiteral("/office.json"), registry);
        store->hooks.schedule = [this] { ++schedules; };
        store->editState([](OfficeState& state) {
            state.executableOverrides.insert(QStringLiteral("alpha"), QStringLiteral("/bin/true"));
            state.executableOverrides.insert(QStringLiteral("plain"), QStringLiteral("/bin/true"));
        });
        office = store->state().offices.first().id;
        alpha->catalogue = {model(QStringLiteral("a-1")), model(QStringLiteral("a-2"), true)};
    }

    QUuid addDesk(const QString& provider, const QString& model = QString(), std::optional<DeskKind> kind = std::nullopt)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = QStringLiteral("Robin");
        desk.provider = provider;
        desk.model = model;
        desk.kind = kind;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    bool checkEnded(const QString& id) const { return !accounts::accountChecks(*store).loginChecks.contains(id); }

    QString writeScript(const QString& name, const QByteArray& body)
    {
        const QString path = dir.path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    std::shared_ptr<ProviderScript> alpha = std::make_shared<ProviderScript>();
    std::shared_ptr<ProviderScript> plain = std::make_shared<ProviderScript>();
    std::shared_ptr<ProviderScript> api = std::make_shared<ProviderScript>();
    std::unique_ptr<OfficeStore> store;
    QUuid office;
    int schedules = 0;
};

TEST_F(ProvidersTest, ExecutableComesFromTheAccountThenTheFamilyOverride)
{
    store->editState([&](OfficeState& state) {
        state.executableOverrides.insert(QStringLiteral("plain"), dir.path() + QStringLiteral("/missing"));
    });
    EXPECT_EQ(accounts::executableFor(*store, QStringLiteral("alpha")), QStringLiteral("/bin/true"));
    EXPECT_EQ(accounts::executableFor(*store, QStringLiteral("plain")), std::nullopt) << "an override that is not executable";
    EXPECT_EQ(accounts::executableFor(*store, QStringLiteral("api-openai-1")), QStringLiteral("/usr/bin/true"));
    EXPECT_EQ(accounts::executableFor(*store, QStringLiteral("nobody")), std::nullopt);

    // A further account of a family uses the family's override unless it has its own.
    store->registry.engines << std::make_shared<ProviderEngine>(descriptor(QStringLiteral("alpha-2"), QStringLiteral("alpha")), alpha);
    EXPECT_EQ(accounts::executableFor(*store, QStringLiteral("alpha-2")), QStringLiteral("/bin/true"));
    store->editState([](OfficeState& state) { state.executableOverrides.insert(QStringLiteral("alpha-2"), QStringLiteral("/bin/false")); });
    EXPECT_EQ(accounts::executableFor(*store, QStringLiteral("alpha-2")), QStringLiteral("/bin/false"));
}

TEST_F(ProvidersTest, SignedInCheckReadsTheCatalogueAndFixesIdleAgents)
{
    const QUuid idle = addDesk(QStringLiteral("alpha"));
    const QUuid busy = addDesk(QStringLiteral("alpha"));
    Job job;
    job.deskID = busy;
    job.officeID = office;
    job.status = JobStatus::approval;
    store->editState([&](OfficeState& state) { state.jobs.append(job); });

    alpha->hold = true;
    accounts::checkLogin(*store, QStringLiteral("alpha"), true, Date::now());
    EXPECT_EQ(accounts::status(*store).login().value(QStringLiteral("alpha")), Badge::checking);
    alpha->hold = false;
    ASSERT_TRUE(waitUntil([&] { return checkEnded(QStringLiteral("alpha")); }));
    test::settleSaves(*store); // the pass waits for the fixed models to be written

    EXPECT_EQ(accounts::status(*store).login().value(QStringLiteral("alpha")), Badge::signedIn);
    EXPECT_TRUE(accounts::status(*store).identities().value(QStringLiteral("alpha")).signedIn);
    EXPECT_EQ(accounts::status(*store).modelCatalogs().value(QStringLiteral("alpha")), alpha->catalogue);
    EXPECT_EQ(store->desk(idle)->model, QStringLiteral("a-2")) << "the catalogue's default";
    EXPECT_EQ(store->desk(busy)->model, QString()) << "a desk with work awaiting approval keeps its empty model";
    EXPECT_EQ(schedules, 1);
    EXPECT_TRUE(accounts::accountChecks(*store).loginCheckRevisions.isEmpty());
}

TEST_F(ProvidersTest, FailedOrNegativeChecksSetTheirBadge)
{
    accounts::status(*store).modelCatalogs.edit([](auto& all) { all.insert(QStringLiteral("alpha"), {model(QStringLiteral("old"))}); });
    accounts::status(*store).identities.edit([](auto& all) { all.insert(QStringLiteral("alpha"), AccountIdentity{.signedIn = true}); });

    alpha->loginFails = true;
    accounts::checkLogin(*store, QStringLiteral("alpha"), true, Date::now());
    ASSERT_TRUE(waitUntil([&] { return checkEnded(QStringLiteral("alpha")); }));
    EXPECT_EQ(accounts::status(*store).login().value(QStringLiteral("alpha")), Badge::checkFailed);
    EXPECT_TRUE(accounts::status(*store).identities().value(QStringLiteral("alpha")).signedIn) << "a failed read keeps what was known";
    EXPECT_TRUE(accounts::status(*store).modelCatalogs().contains(QStringLiteral("alpha")));
    EXPECT_EQ(schedules, 0);

    alpha->loginFails = false;
    alpha->signedIn = false;
    accounts::checkLogin(*store, QStringLiteral("alpha"), true, Date::now());
    ASSERT_TRUE(waitUntil([&] { return checkEnded(QStringLiteral("alpha")); }));
    EXPECT_EQ(accounts::status(*store).login().value(QStringLiteral("alpha")), Badge::signedOut);
    EXPECT_FALSE(accounts::status(*store).modelCatalogs().contains(QStringLiteral("alpha")));
    EXPECT_FALSE(accounts::status(*store).identities().value(QStringLiteral("alpha")).signedIn);

    accounts::checkLogin(*store, QStringLiteral("nobody"), true, Date::now());
    EXPECT_EQ(accounts::status(*store).login().value(QStringLiteral("nobody")), Badge::missing);
    EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(QStringLiteral("nobody")));
}

TEST_F(ProvidersTest, AStaleCheckAppliesNothing)
{
    struct Case {
        const char* name;
        void (*meanwhile)(OfficeStore&) = nullptr;
    };
    const QList<Case> cases{
        {"cancelled", [](OfficeStore& store) { accounts::cancelLoginCheck(store, QStringLiteral("alpha")); }},
        {"usage streamed by a run",
         [](OfficeStore& store) {
             // Another account's report must not matter; this account's must.
             accounts::accountChecks(store).streamedUsageRevisions.insert(QStringLiteral("alpha"), QUuid::createUuid());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).login.set({});
        accounts::status(*store).identities.set({});
        alpha->hold = true;
        accounts::checkLogin(*store, QStringLiteral("alpha"), true, Date::now());
        accounts::checkLogin(*store, QStringLiteral("alpha"), true, Date::now()); // a running check is not started twice
        ASSERT_TRUE(waitUntil([&] { return alpha->loginChecks > 0; }));
        c.meanwhile(*store);
        const auto revision = accounts::accountChecks(*store).loginCheckRevisions.value(QStringLiteral("alpha"));
        alpha->hold = false;
        ASSERT_TRUE(waitUntil([&] { return alpha->loginAnswers == alpha->loginChecks; }));
        EXPECT_FALSE(accounts::status(*store).identities().contains(QStringLiteral("alpha")));
        EXPECT_NE(accounts::status(*store).login().value(QStringLiteral("alpha")), Badge::signedIn);
        EXPECT_EQ(schedules, 0);
        if (!revision.isNull()) { // the superseded check cleans up after itself only when still current
            EXPECT_TRUE(waitUntil([&] { return checkEnded(QStringLiteral("alpha")); }));
        }
        accounts::accountChecks(*store).loginChecks.clear();
        accounts::accountChecks(*store).loginCheckRevisions.clear();
        accounts::accountChecks(*store).streamedUsageRevisions.clear();
        alpha->loginChecks = 0;
        alpha->loginAnswers = 0;
    }
}

TEST_F(ProvidersTest, CataloguesAreReadAgainOnlyOnceStale)
{
    const ManualClock clock; // a catalogue one second short of stale stays so while it is read
    accounts::status(*store).login.edit([](auto& login) { login.insert(QStringLiteral("alpha"), Badge::signedIn); });
    for (const auto& [age, reads] : {std::pair{299.0, 0}, std::pair{300.0, 1}}) {
        SCOPED_TRACE(age);
        alpha->catalogueReads = 0;
        accounts::accountChecks(*store).modelCatalogueChecked.insert(QStringLiteral("alpha"), Date::now().addingSeconds(-age));
        ASSERT_TRUE(test::finish(accounts::refreshModelCatalogs(store.get())).done);
        EXPECT_EQ(alpha->catalogueReads, reads);
    }

    // An account signed out while its catalogue is read keeps nothing from that read.
    accounts::accountChecks(*store).modelCatalogueChecked.clear();
    accounts::status(*store).modelCatalogs.set({});
    alpha->hold = true;
    const auto refreshing = test::begin(accounts::refreshModelCatalogs(store.get()));
    accounts::status(*store).login.edit([](auto& login) { login.insert(QStringLiteral("alpha"), Badge::signedOut); });
    alpha->hold = false;
    ASSERT_TRUE(test::waitFor(refreshing));
    EXPECT_FALSE(accounts::status(*store).modelCatalogs().contains(QStringLiteral("alpha")));

    // A failed read leaves an empty catalogue.
    accounts::status(*store).login.edit([](auto& login) { login.insert(QStringLiteral("alpha"), Badge::signedIn); });
    alpha->catalogueFails = true;
    ASSERT_TRUE(test::finish(accounts::refreshModelCatalogs(store.get())).done);
    EXPECT_EQ(accounts::status(*store).modelCatalogs().value(QStringLiteral("alpha"), {model(QStringLiteral("x"))}), QList<AvailableModel>());
    EXPECT_EQ(accounts::directorModelRecommendation(*store, QStringLiteral("alpha")), std::nullopt);
}

TEST_F(ProvidersTest, DirectorConfiguration)
{
    const QString noModel =
        QStringLiteral("Refresh this subscription’s model catalogue or choose an explicit model for your director.");
    struct Case {
        const char* name;
        QString provider;
        QList<AvailableModel> catalogue;
        QString requested;
        std::optional<QString> model; // expected; nothing for a failure
        std::optional<QString> failure;
    };
    const QList<Case> cases{
        {"no catalogue, no request", QStringLiteral("alpha"), {}, QString(), std::nullopt, noModel},
        {"a request of spaces is none", QStringLiteral("alpha"), {}, QStringLiteral("   "), std::nullopt, noModel},
        {"explicit, unchecked without a catalogue", QStringLiteral("alpha"), {}, QStringLiteral(" m-9 "), QStringLiteral("m-9"),
         std::nullopt},
        {"explicit, must be listed", QStringLiteral("alpha"), {model(QStringLiteral("a-1"))}, QStringLiteral("m-9"), std::nullopt,
         QStringLiteral("The selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a "
                        "listed model.")},
        {"the recommendation", QStringLiteral("alpha"), {model(QStringLiteral("a-1"), true)}, QString(), QStringLiteral("a-1"),
         std::nullopt},
        {"a tool without a catalogue runs its default", QStringLiteral("plain"), {}, QString(), QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).login.set({{c.provider, Badge::signedIn}});
        accounts::status(*store).modelCatalogs.set({{c.provider, c.catalogue}});
        const auto configuration = accounts::directorConfiguration(*store, c.provider, c.requested, std::nullopt);
        if (c.failure) {
            ASSERT_FALSE(configuration);
            EXPECT_EQ(configuration.error().message(), *c.failure);
        } else {
            ASSERT_TRUE(configuration) << configuration.error().message().toStdString();
            EXPECT_EQ(configuration->model, *c.model);
        }
    }
}

TEST_F(ProvidersTest, ModelsOfAgents)
{
    accounts::status(*store).modelCatalogs.set({{QStringLiteral("alpha"), {model(QStringLiteral("a-1"))}}});
    Desk desk;
    desk.provider = QStringLiteral("alpha");
    EXPECT_EQ(accounts::agentModelLabel(*store, desk), QStringLiteral("Choose a model"));
    desk.model = QStringLiteral("a-1");
    EXPECT_EQ(accounts::agentModelLabel(*store, desk), QStringLiteral("A-1"));
    desk.model = QStringLiteral("gone");
    EXPECT_EQ(accounts::agentModelLabel(*store, desk), QStringLiteral("gone"));

    // An account that lists no models lets a new agent run the tool's default model; one that
    // could list them needs its catalogue first.
    Desk plainDesk;
    plainDesk.provider = QStringLiteral("plain");
    const auto toolDefault = accounts::initialModelConfiguration(*store, plainDesk);
    ASSERT_TRUE(toolDefault);
    EXPECT_EQ(toolDefault->model, QString());
    Desk alphaDesk;
    alphaDesk.provider = QStringLiteral("api-openai-1");
    EXPECT_FALSE(accounts::initialModelConfiguration(*store, alphaDesk));

    // A desk whose model holds only spaces is not unconfigured.
    accounts::status(*store).login.set({{QStringLiteral("alpha"), Badge::signedIn}});
    const QUuid spaces = addDesk(QStringLiteral("alpha"), QStringLiteral("  "));
    accounts::freezeUnconfiguredAgentModels(*store);
    EXPECT_EQ(store->desk(spaces)->model, QStringLiteral("  "));
}

// Every road that gives an agent a model follows one rule when nobody names one: an account with
// a catalogue gives its default model, and an account whose tool lists no models leaves the model
// empty, which runs the tool's own default and reads "Provider default".
TEST_F(ProvidersTest, AnAgentWithoutANamedModelFollowsOneRuleOnEveryRoad)
{
    accounts::status(*store).login.set({{QStringLiteral("alpha"), Badge::signedIn}, {QStringLiteral("plain"), Badge::signedIn}});
    accounts::status(*store).modelCatalogs.set({{QStringLiteral("alpha"), alpha->catalogue}});
    const QUuid directorID = store->state().desks.first().id;
    ASSERT_TRUE(store->desk(directorID)->isCoordinator());

    using Road = std::function<std::optional<QUuid>(const QString& provider)>;
    const QList<std::pair<const char*, Road>> roads{
        {"a hand-made hire",
         [&](const QString& provider) {
             return runtime::addDesk(*store, office, QStringLiteral("Mara"), provider, QString(), QStringLiteral("Research"),
                                     Access::review);
         }},
        {"a director's hire",
         [&](const QString& provider) -> std::optional<QUuid> {
             Job routing;
             routing.officeID = office;
             routing.deskID = directorID;
             routing.status = JobStatus::running;
             store->editState([&](OfficeState& state) { state.jobs.append(routing); });
             RoutingDecision plan;
             plan.message = QStringLiteral("Mara joins.");
             RoutingDecision::Hire hire;
             hire.key = QStringLiteral("mara");
             hire.name = QStringLiteral("Mara");
             hire.provider = provider;
             hire.role = QStringLiteral("Research");
             plan.hires << hire;
             if (const auto applied = director::applyPlan(*store, plan, routing); !applied) {
                 ADD_FAILURE() << applied.error().message().toStdString();
                 return std::nullopt;
             }
             return store->state().desks.last().id;
         }},
        {"the configuration tab",
         [&](const QString& provider) -> std::optional<QUuid> {
             const QUuid id = addDesk(QStringLiteral("alpha"), QStringLiteral("a-1"));
             if (!test::awaited(runtime::configureDesk(*store, id, QStringLiteral("Mara"), provider, QString(), QStringLiteral("Research"),
                                         std::nullopt)))
                 return std::nullopt;
             return id;
         }},
        {"a restored office",
         [&](const QString& provider) -> std::optional<QUuid> {
             const QUuid id = addDesk(provider);
             accounts::freezeUnconfiguredAgentModels(*store);
             return id;
         }},
    };
    struct Account {
        QString id;
        QString model;
        QString label;
    };
    const QList<Account> accountsUnderTest{{QStringLiteral("alpha"), QStringLiteral("a-2"), QStringLiteral("A-2")},
                                           {QStringLiteral("plain"), QString(), QStringLiteral("Provider default")}};
    for (const Account& account : accountsUnderTest) {
        for (const auto& [road, give] : roads) {
            SCOPED_TRACE(std::string(road) + " on " + account.id.toStdString());
            const std::optional<QUuid> id = give(account.id);
            ASSERT_TRUE(id) << "the road refused the agent";
            const Desk* desk = store->desk(*id);
            ASSERT_TRUE(desk);
            EXPECT_EQ(desk->provider, account.id);
            EXPECT_EQ(desk->model, account.model);
            EXPECT_EQ(accounts::agentModelLabel(*store, *desk), account.label);
            store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& d) { return d.id == *id; }); });
        }
        // The managing director set up on the account.
        const auto director = accounts::directorConfiguration(*store, account.id, QString(), std::nullopt);
        ASSERT_TRUE(director) << director.error().message().toStdString();
        EXPECT_EQ(director->model.isEmpty(), account.model.isEmpty());
        EXPECT_EQ(accounts::unnamedModelLabel(*store, account.id),
                  account.model.isEmpty() ? QStringLiteral("Provider default") : QStringLiteral("Choose a model"));
    }

    // Without a catalogue the tool's default takes no effort of its own, and a catalogue known for
    // the account ends the exception.
    const auto effort = AgentModelConfiguration::resolve(std::nullopt, QStringLiteral("high"), std::nullopt, QString(), {},
                                                         AgentModelConfiguration::Unnamed::toolDefault);
    EXPECT_FALSE(effort);
    accounts::status(*store).modelCatalogs.set({{QStringLiteral("plain"), {model(QStringLiteral("p-1"))}}});
    EXPECT_EQ(accounts::unnamedModel(*store, QStringLiteral("plain")), AgentModelConfiguration::Unnamed::blocked);
}

TEST_F(ProvidersTest, StreamedUsage)
{
    const Date now = Date::now();
    const AccountUsage stored{{{QStringLiteral("codex:primary"), QStringLiteral("Day"), 40, std::nullopt}}, now};
    struct Case {
        const char* name;
        QString account;
        AccountUsage report;
        bool applied;
    };
    const QList<Case> cases{
        {"older than stored", QStringLiteral("alpha"), {stored.windows, now.addingSeconds(-1)}, false},
        {"same time replaces", QStringLiteral("alpha"), {{{QStringLiteral("codex:primary"), QStringLiteral("Day"), 50, {}}}, now}, true},
        {"no windows", QStringLiteral("alpha"), {{}, now.addingSeconds(1)}, false},
        {"no engine", QStringLiteral("nobody"), {stored.windows, now.addingSeconds(1)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accounts::status(*store).usage.set({{QStringLiteral("alpha"), stored}});
        accounts::status(*store).login.set({{c.account, Badge::checkFailed}});
        accounts::status(*store).identities.set({{c.account, AccountIdentity{.signedIn = false, .accessIssue = QStringLiteral("Blocked.")}}});
        accounts::accountChecks(*store).streamedUsageRevisions.clear();
        accounts::recordStreamedUsage(*store, c.report, c.account);
        EXPECT_EQ(accounts::status(*store).usage().value(c.account) == c.report, c.applied);
        EXPECT_EQ(accounts::status(*store).login().value(c.account) == Badge::signedIn, c.applied);
        EXPECT_EQ(accounts::accountChecks(*store).streamedUsageRevisions.contains(c.account), c.applied);
        EXPECT_EQ(accounts::status(*store).identities().value(c.account).signedIn, c.applied);
        EXPECT_EQ(accounts::status(*store).identities().value(c.account).accessIssue, QStringLiteral("Blocked."));
    }
}

TEST_F(ProvidersTest, UsageIsReadOnlyForCodexSubscriptionsEveryThirtySeconds)
{
    // A Codex tool that ends without answering once the test lets it: the check fails, and until
    // then it is surely still running, however quickly a loaded machine would have ended it.
    store->registry.engines << std::make_shared<ProviderEngine>(descriptor(QStringLiteral("codex"), QStringLiteral("codex")),
                                                                std::make_shared<ProviderScript>());
    const QString released = dir.path() + QStringLiteral("/released");
    store->editState([&](OfficeState& state) {
        state.executableOverrides.insert(QStringLiteral("codex"),
                                         writeScript(QStringLiteral("codex"), "while [ ! -e \"$(dirname \"$0\")/released\" ]; do sleep 0.01; done\n"));
    });
    const Date start = Date::now();
    accounts::accountChecks(*store).usageLastAttempt.insert(QStringLiteral("codex"), start);

    accounts::refreshUsage(*store, false, start.addingSeconds(29));
    EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(QStringLiteral("codex")));
    accounts::refreshUsage(*store, false, start.addingSeconds(30));
    EXPECT_TRUE(accounts::accountChecks(*store).loginChecks.contains(QStringLiteral("codex")));
    EXPECT_TRUE(accounts::status(*store).usageRefreshing().contains(QStringLiteral("codex")));
    EXPECT_EQ(accounts::accountChecks(*store).usageLastAttempt.value(QStringLiteral("codex")).seconds, start.addingSeconds(30).seconds);
    EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(QStringLiteral("alpha"))) << "other families are never read for usage";
    QFile(released).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return checkEnded(QStringLiteral("codex")); }));
    EXPECT_EQ(accounts::status(*store).login().value(QStringLiteral("codex")), Badge::checkFailed);
    EXPECT_TRUE(accounts::status(*store).usageUnavailable().contains(QStringLiteral("codex")));
    EXPECT_FALSE(accounts::status(*store).usageRefreshing().contains(QStringLiteral("codex")));

    // A signed-out account is left alone, even when forced.
    accounts::status(*store).login.set({{QStringLiteral("codex"), Badge::signedOut}});
    accounts::refreshUsage(*store, true, start.addingSeconds(100));
    EXPECT_FALSE(accounts::accountChecks(*store).loginChecks.contains(QStringLiteral("codex")));
}

TEST_F(ProvidersTest, ToolVersions)
{
    store->editState([&](OfficeState& state) {
        state.executableOverrides.insert(QStringLiteral("alpha"), writeScript(QStringLiteral("alpha"), "echo \"alpha 1.2\"\n"));
        state.executableOverrides.insert(QStringLiteral("plain"), writeScript(QStringLiteral("plain"), "echo broken; exit 3\n"));
    });
    store->registry.engines << std::make_shared<ProviderEngine>(descriptor(QStringLiteral("beta"), QStringLiteral("beta")),
                                                                std::make_shared<ProviderScript>());
    const auto versions = test::finish(accounts::checkToolVersions(store.get())).value;
    ASSERT_TRUE(versions.has_value());
    const QMap<QString, QString> expected{{QStringLiteral("alpha"), QStringLiteral("alpha 1.2")},
                                          {QStringLiteral("plain"), QStringLiteral("Version check failed")},
                                          {QStringLiteral("beta"), QStringLiteral("Not installed")}};
    EXPECT_EQ(*versions, expected) << "API-key accounts have no tool";
}

TEST_F(ProvidersTest, SettingAnExecutableChecksTheAccountAgain)
{
    accounts::setExecutable(*store, dir.path() + QStringLiteral("/none"), QStringLiteral("alpha"));
    EXPECT_EQ(store->state().executableOverrides.value(QStringLiteral("alpha")), dir.path() + QStringLiteral("/none"));
    EXPECT_EQ(accounts::status(*store).login().value(QStringLiteral("alpha")), Badge::missing);
    accounts::setExecutable(*store, std::nullopt, QStringLiteral("alpha"));
    EXPECT_FALSE(store->state().executableOverrides.contains(QStringLiteral("alpha")));
    EXPECT_FALSE(test::written(*store).executableOverrides.contains(QStringLiteral("alpha"))) << "saved";
}

} // namespace
} // namespace lnh::test
