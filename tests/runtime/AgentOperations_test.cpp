#include "engines/FakeEngine.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"
#include "runtime/AgentOperations.h"
#include "runtime/RuntimeStatus.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

namespace lnh {

namespace {

class AgentOperations : public test::StoreTest {
protected:
    AgentOperations()
    {
        for (const char* id : {"claude", "codex"}) {
            auto engine = std::make_shared<test::FakeEngine>();
            engine->descriptor.id = QLatin1StringView(id);
            engine->descriptor.label = QStringLiteral("Engine ") + QLatin1StringView(id);
            store->registry.engines.append(engine);
        }
        accounts::status(*store).modelCatalogs.set({{QStringLiteral("claude"), catalogue}});
    }

    static AvailableModel model(const char* id, bool isDefault = false, QList<const char*> efforts = {},
                                std::optional<QString> defaultEffort = std::nullopt, const char* description = "")
    {
        AvailableModel m{QLatin1StringView(id), QLatin1StringView(id), QLatin1StringView(description)};
        for (const char* effort : efforts)
            m.efforts.append({QLatin1StringView(effort), QString()});
        m.defaultEffort = defaultEffort;
        m.isDefault = isDefault;
        return m;
    }

    const QList<AvailableModel> catalogue{model("swift-1"), model("steady-2", true, {"low", "high"}, QStringLiteral("low")),
                                          model("grand-3", false, {"medium", "high"}, std::nullopt, "The most capable model.")};
};

} // namespace

TEST_F(AgentOperations, AddingAnAgentResolvesItsModel)
{
    const qsizetype feed = store->state().activity.value_or(QList<OfficeActivity>{}).size();
    EXPECT_FALSE(runtime::addDesk(*store, office, QStringLiteral("Rae"), QStringLiteral("grok"), QString(), QString(), Access::edit));
    const QUuid remote = newID();
    EXPECT_FALSE(runtime::addDesk(*store, remote, QStringLiteral("Rae"), QStringLiteral("claude"), QString(), QString(), Access::edit));
    EXPECT_EQ(store->state().activity.value_or(QList<OfficeActivity>{}).size(), feed);

    store->editState([](OfficeState& state) {
        OfficePreferences preferences;
        preferences.defaultModels.insert(QStringLiteral("claude"), QStringLiteral("steady-2"));
        state.preferences = preferences;
        state.subscriptionNames = QMap<QString, QString>{{QStringLiteral("claude"), QStringLiteral("Work plan")}};
    });
    const auto id = runtime::addDesk(*store, office, QStringLiteral("Rae"), QStringLiteral("claude"), QString(), QStringLiteral("Research"), Access::review);
    ASSERT_TRUE(id);
    const Desk& rae = *store->desk(*id);
    EXPECT_EQ(rae.model, QStringLiteral("steady-2"));
    EXPECT_EQ(rae.reasoningEffort, QStringLiteral("low"));
    EXPECT_EQ(rae.modelReason, QStringLiteral("Configured when this agent was added."));
    EXPECT_EQ(store->state().activity->last().title, QStringLiteral("Agent added"));
    EXPECT_EQ(store->state().activity->last().detail, QStringLiteral("Rae · Work plan"));

    const auto unlisted = runtime::addDesk(*store, office, QStringLiteral("Sam"), QStringLiteral("claude"), QStringLiteral("retired-0"), QString(), Access::review);
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(store->desk(*unlisted)->model, QStringLiteral("retired-0")); // kept as asked when it cannot be resolved
    EXPECT_FALSE(store->desk(*unlisted)->reasoningEffort || store->desk(*unlisted)->modelReason);
}

TEST_F(AgentOperations, ConfigurationChecksComeBeforeAnyChange)
{
    const Desk before = *store->desk(worker);
    const struct {
        const char* name;
        QString agentName;
        QString model;
        std::optional<QString> effort;
    } refused[] = {
        {"blank name", QStringLiteral("  "), QStringLiteral("swift-1"), std::nullopt},
        {"tab in the model", QStringLiteral("Dana"), QStringLiteral("swift\t1"), std::nullopt},
        {"model too long", QStringLiteral("Dana"), QString(201, u'm'), std::nullopt},
        {"unlisted model", QStringLiteral("Dana"), QStringLiteral("retired-0"), std::nullopt},
        {"unsupported effort", QStringLiteral("Dana"), QStringLiteral("steady-2"), QStringLiteral("max")},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(test::awaited(runtime::configureDesk(*store, worker, c.agentName, QStringLiteral("claude"), c.model, QStringLiteral("R"), c.effort))) << c.name;
        EXPECT_EQ(*store->desk(worker), before) << c.name;
    }

    accounts::status(*store).modelCatalogs.set({{QStringLiteral("claude"), {model("swift-1")}}}); // no default entry
    EXPECT_FALSE(test::awaited(runtime::configureDesk(*store, worker, QStringLiteral("Dana"), QStringLiteral("claude"), QString(), QString(), std::nullopt)));
    accounts::status(*store).modelCatalogs.set({{QStringLiteral("claude"), catalogue}});

    addJob(JobStatus::queued);
    EXPECT_FALSE(test::awaited(runtime::configureDesk(*store, worker, QStringLiteral("Dana"), QStringLiteral("claude"), QStringLiteral("swift-1"), QString(), std::nullopt)));
}

TEST_F(AgentOperations, ChangingTheAccountStartsANewSession)
{
    store->editState([&](OfficeState& state) {
        Desk& desk = *state.desk(worker);
        desk.sessionID = QStringLiteral("s");
        desk.managedToolsVersion = 8;
        desk.model = QStringLiteral("steady-2");
        desk.reasoningEffort = QStringLiteral("high");
        desk.modelReason = QStringLiteral("Chosen");
    });
    ASSERT_TRUE(test::awaited(runtime::configureDesk(*store, worker, QStringLiteral("Dana R."), QStringLiteral("claude"), QStringLiteral("steady-2"), QStringLiteral("New role"), std::nullopt)));
    EXPECT_EQ(store->desk(worker)->sessionID, QStringLiteral("s")); // same account and model: session and effort stay
    EXPECT_EQ(store->desk(worker)->reasoningEffort, QStringLiteral("high"));
    EXPECT_EQ(store->desk(worker)->modelReason, QStringLiteral("Chosen"));
    EXPECT_EQ(store->desk(worker)->name, QStringLiteral("Dana R."));

    ASSERT_TRUE(test::awaited(runtime::configureDesk(*store, worker, QStringLiteral("Dana"), QStringLiteral("codex"), QStringLiteral("any-model"), QString(), std::nullopt)));
    const Desk& moved = *store->desk(worker);
    EXPECT_FALSE(moved.sessionID || moved.managedToolsVersion);
    EXPECT_EQ(moved.needsSessionRecap, true);
    EXPECT_EQ(moved.modelReason, QStringLiteral("Configured explicitly for this agent."));
}

TEST_F(AgentOperations, TheDirectorTakesTheLeadershipModel)
{
    accounts::status(*store).login.set({{QStringLiteral("claude"), AccountStatus::LoginBadge::signedIn}});
    store->editState([&](OfficeState& state) { state.desk(director)->provider = QStringLiteral("claude"); });
    ASSERT_TRUE(test::awaited(runtime::configureDesk(*store, director, QStringLiteral("Morgan"), QStringLiteral("claude"), QString(), QStringLiteral("Lead"), std::nullopt)));
    EXPECT_EQ(store->desk(director)->model, QStringLiteral("grand-3"));
    EXPECT_EQ(store->desk(director)->reasoningEffort, QStringLiteral("high"));
}

TEST_F(AgentOperations, ArchivingPausingWakingAndSessions)
{
    EXPECT_FALSE(runtime::archiveDesk(*store, director, true));
    ASSERT_TRUE(runtime::archiveDesk(*store, worker, true));
    EXPECT_EQ(store->state().activity->last().title, QStringLiteral("Dana · Archived"));
    const qsizetype feed = store->state().activity->size();
    runtime::setDeskPaused(*store, worker, true); // archived: nothing
    EXPECT_EQ(store->state().activity->size(), feed);
    ASSERT_TRUE(runtime::archiveDesk(*store, worker, false));
    EXPECT_EQ(store->desk(worker)->archived, false);

    runtime::setDeskPaused(*store, worker, true);
    EXPECT_EQ(store->state().activity->last().title, QStringLiteral("Dana · Delivery paused"));
    const Desk paused = *store->desk(worker);
    runtime::wakeAgent(*store, worker);
    EXPECT_EQ(*store->desk(worker), paused);
    runtime::setDeskPaused(*store, worker, false);
    EXPECT_EQ(store->state().activity->last().title, QStringLiteral("Dana · Resumed"));
    runtime::wakeAgent(*store, worker);
    EXPECT_TRUE(store->desk(worker)->lastActiveAt);

    const QUuid queued = addJob(JobStatus::queued);
    EXPECT_FALSE(runtime::archiveDesk(*store, worker, true));
    store->editState([&](OfficeState& state) { state.desk(worker)->sessionID = QStringLiteral("s"); });
    runtime::resetSession(*store, worker); // queued work does not stop a reset
    EXPECT_FALSE(store->desk(worker)->sessionID);
    store->editTaskStampingCompletion(queued, [](Job& job) { job.status = JobStatus::running; });
    store->editState([&](OfficeState& state) { state.desk(worker)->sessionID = QStringLiteral("s"); });
    runtime::resetSession(*store, worker);
    EXPECT_EQ(store->desk(worker)->sessionID, QStringLiteral("s"));

    runtime::setGoal(*store, QString(2500, u'g'), worker);
    EXPECT_EQ(store->desk(worker)->goal->size(), 2000);
    runtime::setDepartment(*store, Department::design, director);
    EXPECT_FALSE(store->desk(director)->department);
}

TEST_F(AgentOperations, IdleAgentsSleep)
{
    const Desk desk = *store->desk(worker);
    const auto sleepsAfter = [&](std::optional<qint64> minutes, double idleSeconds) {
        store->editState([&](OfficeState& state) {
            OfficePreferences preferences;
            preferences.idleSleepMinutes = minutes;
            state.preferences = preferences;
            state.desk(worker)->lastActiveAt = runtime::status(*store).date().addingSeconds(-idleSeconds);
        });
        return runtime::isAgentSleeping(*store, *store->desk(worker));
    };
    EXPECT_FALSE(sleepsAfter(0, 1e6));
    EXPECT_FALSE(sleepsAfter(std::nullopt, 59 * 60));
    EXPECT_TRUE(sleepsAfter(std::nullopt, 60 * 60));
    EXPECT_FALSE(sleepsAfter(500, 239 * 60)); // counts as 240
    EXPECT_TRUE(sleepsAfter(500, 240 * 60));
    EXPECT_FALSE(runtime::isAgentSleeping(*store, *store->desk(director)));
}

// Long idle by its last activity, the agent still wakes for open work of its own and counts its
// newest job, finished or not, as activity; another agent's work is not its own.
TEST_F(AgentOperations, OwnWorkKeepsAnAgentAwake)
{
    const Date now = runtime::status(*store).date();
    store->editState([&](OfficeState& state) { state.desk(worker)->lastActiveAt = now.addingSeconds(-3 * 3600); });
    const auto sleeping = [&] { return runtime::isAgentSleeping(*store, *store->desk(worker)); };
    const auto dated = [&](double secondsAgo) { return [=](Job& job) { job.created = now.addingSeconds(-secondsAgo); }; };
    ASSERT_TRUE(sleeping());

    test::addJobTo(*store, director, office, JobStatus::running, dated(0));
    EXPECT_TRUE(sleeping()) << "the director's work";
    const QUuid old = addJob(JobStatus::done, dated(2 * 3600));
    EXPECT_TRUE(sleeping()) << "a job finished long ago";
    const QUuid recent = addJob(JobStatus::failed, dated(10 * 60));
    EXPECT_FALSE(sleeping()) << "a job created ten minutes ago";
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& job) { return job.id == recent; }); });
    EXPECT_TRUE(sleeping());
    for (const JobStatus open : {JobStatus::queued, JobStatus::running, JobStatus::approval}) {
        store->editTaskStampingCompletion(old, [&](Job& job) { job.status = open; });
        EXPECT_FALSE(sleeping()) << rawValue(open).toString().toStdString();
    }
    store->editTaskStampingCompletion(old, [](Job& job) { job.status = JobStatus::stopped; });
    EXPECT_TRUE(sleeping());
}

// An account whose tool lists no models (Claude Code's) may have agents without a model, which run
// the tool's default model, instead of waiting for a catalogue that never comes.
TEST_F(AgentOperations, AnAccountWithoutModelListsKeepsTheToolsDefault)
{
    EngineInfo info{.id = QStringLiteral("plain"), .label = QStringLiteral("Plain")};
    store->registry.engines << std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>(), false);
    store->editState([&](OfficeState& state) { state.desk(worker)->provider = QStringLiteral("plain"); });
    ASSERT_TRUE(test::awaited(runtime::configureDesk(*store, worker, QStringLiteral("Dana R."), QStringLiteral("plain"), QString(), QString(), std::nullopt)));
    EXPECT_EQ(store->desk(worker)->model, QString());
    EXPECT_EQ(store->desk(worker)->provider, QStringLiteral("plain"));
}


} // namespace lnh
