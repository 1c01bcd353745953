#include "runtime/RunRequest.h"

#include "base/FunctionRef.h"
#include "director/SetupBootstrap.h"

#include "engines/CodexEngine.h"
#include "engines/EngineRun.h"
#include "knowledge/KnowledgeBase.h"
#include "portfolio/ProjectAssignments.h"
#include "runtime/ProjectWork.h"
#include "runtime/RunInstructions.h"
#include "store/OfficeStore.h"
#include "support/Tasks.h"

#include "runtime/RunServices.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace lnh {
namespace {

namespace ri = RunInstructions;

// A knowledge owner that gives every run one block and records what each run asked for.
class BlockKnowledge final : public KnowledgeBase {
public:
    struct Query {
        QUuid officeID;
        QUuid agentID;
        std::optional<QUuid> projectID;
        QString query;
    };
    explicit BlockKnowledge(QList<Query>& queries) : queries_(queries) {}

    bool canReadKnowledge(const KnowledgeRecord&, const PortfolioActor&) const override { return false; }
    QCoro::Task<std::expected<KnowledgeRecord, KnowledgeFailure>> saveKnowledge(KnowledgeRecord, PortfolioActor) override
    {
        co_return std::unexpected(KnowledgeFailure{QStringLiteral("Not used by runs.")});
    }
    QCoro::Task<std::expected<void, KnowledgeFailure>> deleteKnowledge(QUuid, qint64) override
    {
        co_return std::unexpected(KnowledgeFailure{QStringLiteral("Not used by runs.")});
    }
    QList<KnowledgeRecord> ranked(const QList<KnowledgeRecord>&, const QString&, qsizetype) const override { return {}; }
    QString knowledgeContext(const QUuid& officeID, const QUuid& agentID, const std::optional<QUuid>& projectID,
                             const QString& query, const std::optional<QUuid>&) const override
    {
        queries_.append({officeID, agentID, projectID, query});
        return QStringLiteral("\n[knowledge]");
    }

private:
    QList<Query>& queries_;
};

class RunRequestTest : public test::StoreTest {
protected:
    RunRequestTest()
    {
        EngineInfo info;
        info.id = QStringLiteral("claude");
        info.label = QStringLiteral("Claude");
        engine = std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>());
        folder = dir.path() + QStringLiteral("/work");
        QDir().mkpath(folder);
    }

    RunTaskContext contextFor(const QUuid& jobID, std::shared_ptr<const AgentEngine> runEngine = {})
    {
        RunTaskContext context;
        context.store = store.get();
        context.job = job(jobID);
        context.startDesk = *store->desk(context.job.deskID);
        context.desk = context.startDesk;
        context.jobID = jobID;
        context.run = EngineRun::create([](const EngineEvent&) {});
        context.engine = runEngine ? runEngine : engine;
        context.executable = QStringLiteral("/usr/bin/true");
        context.folder = std::make_shared<QString>(folder);
        return context;
    }

    test::TaskResult<EngineRequest> attempt(const QUuid& jobID, std::shared_ptr<const AgentEngine> runEngine = {})
    {
        RunTaskContext context = contextFor(jobID, std::move(runEngine));
        return test::finish(runtime::assembleRequest(context));
    }

    EngineRequest assemble(const QUuid& jobID, std::shared_ptr<const AgentEngine> runEngine = {})
    {
        const auto result = attempt(jobID, std::move(runEngine));
        EXPECT_TRUE(result.done);
        if (result.error) {
            try {
                std::rethrow_exception(result.error);
            } catch (const RunFailure& failure) {
                ADD_FAILURE() << failure.message().toStdString();
            } catch (...) {
                ADD_FAILURE() << "assembly failed";
            }
            return {};
        }
        return result.value.value_or(EngineRequest{});
    }

    // The text of the failure that ended the assembly, and whether it was a blocking one.
    std::pair<QString, bool> failure(const QUuid& jobID)
    {
        const auto result = attempt(jobID);
        EXPECT_TRUE(result.error);
        try {
            if (result.error)
                std::rethrow_exception(result.error);
        } catch (const RunFailure& failure) {
            return {failure.message(), failure.isBlocked()};
        } catch (...) {
        }
        return {};
    }

    void editOffice(FunctionRef<void(Office&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(office)); });
    }
    void editDesk(const QUuid& id, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.desk(id)); });
    }

    // Runs of the store get the knowledge owner's block.
    void installKnowledge()
    {
        store->setControllerFactory<KnowledgeBase>(
            [this](OfficeStore&, const QString&) { return std::make_unique<BlockKnowledge>(knowledgeQueries); });
    }
    QList<BlockKnowledge::Query> knowledgeQueries;

    QString extensionInstructions = QStringLiteral("\nExtension guidance for the agent.");
    void installExtensionInstructions()
    {
        runtime::runServices(*store).extensionInstructions = [this](const Desk&, bool canWrite) -> QString {
            return extensionInstructions + (canWrite ? QStringLiteral(" (writes)") : QStringLiteral(" (reads)"));
        };
    }

    // Stand-in owners for `names`, so that runs are offered those tools.
    void installTools(const QList<QString>& names)
    {
        for (const QString& name : names) {
            AppTool tool;
            tool.definition = QJsonObject{{QStringLiteral("name"), name}};
            runtime::runServices(*store).appTools.insert(name, tool);
        }
    }

    std::shared_ptr<test::ProviderEngine> engine;
    QString folder;
};

QString filled(QChar c, qsizetype count)
{
    return QString(count, c);
}

TEST_F(RunRequestTest, PlainJobCarriesPromptContextSelectionAndStandardInstructions)
{
    installKnowledge();
    installExtensionInstructions();
    installTools(ri::offeredToolNames());
    editDesk(worker, [](Desk& desk) {
        desk.model = QStringLiteral("sonnet");
        desk.modelReason = QStringLiteral("Careful work.");
    });
    const QUuid id = addJob();

    const EngineRequest request = assemble(id);

    EXPECT_EQ(request.prompt, QStringLiteral("Do it"));
    ASSERT_EQ(knowledgeQueries.size(), 1);
    EXPECT_EQ(knowledgeQueries.first().officeID, office);
    EXPECT_EQ(knowledgeQueries.first().agentID, worker);
    EXPECT_FALSE(knowledgeQueries.first().projectID);
    EXPECT_EQ(knowledgeQueries.first().query, QStringLiteral("Do it"));
    EXPECT_EQ(request.retrievedKnowledge, QStringLiteral("\n[knowledge]"));
    EXPECT_EQ(request.folder, folder);
    EXPECT_EQ(request.jobID, id);
    EXPECT_TRUE(request.resourceReferences.isEmpty());
    EXPECT_EQ(request.officeMemory, std::optional<QString>(QString()));
    EXPECT_EQ(request.responseStyle, OfficePreferences::defaultResponseStyle);
    EXPECT_FALSE(request.reviewContext);
    EXPECT_FALSE(request.priorConversationContext);
    EXPECT_FALSE(request.compactBeforeRun);
    EXPECT_EQ(request.macAccess, MacAccessPolicy{});
    EXPECT_TRUE(request.providerProjectReadFolders.isEmpty());

    // The model selection and the references are on the stored job, and saved.
    TaskModelSelection expected;
    expected.model = QStringLiteral("sonnet");
    expected.reason = QStringLiteral("Fixed agent configuration. Careful work.");
    EXPECT_EQ(request.modelSelection, expected);
    EXPECT_EQ(job(id).modelSelection, expected);
    EXPECT_EQ(job(id).resourceReferences, std::optional<QList<RunResourceReference>>(QList<RunResourceReference>{}));
    QFile saved(store->file());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Fixed agent configuration. Careful work."));

    // A worker on another engine than Codex, offered every tool, gets every block in order, and no
    // folder notices.
    const QSet<QString> allTools(ri::offeredToolNames().cbegin(), ri::offeredToolNames().cend());
    const QString extension = extensionInstructions + QStringLiteral(" (writes)");
    EXPECT_EQ(request.managedInstructions,
              ri::workPlanBlock() + ri::toolGuidanceBlock(extension, allTools) + ri::collaborationBlock(allTools));
    EXPECT_TRUE(request.managedToolCall);
    EXPECT_EQ(request.deferredToolInstructions.size(), 16);
    for (const char* name : {"lnh_capabilities", "lnh_skill_read", "lnh_mcp_call", "lnh_integration_request"})
        EXPECT_EQ(request.deferredToolInstructions.value(QString::fromLatin1(name)), extension);
    EXPECT_EQ(request.deferredToolInstructions.value(QStringLiteral("lnh_team")), ri::instruction(QStringLiteral("lnh_team")));
    EXPECT_TRUE(request.deferredToolNames.isEmpty());
    EXPECT_FALSE(request.usesDeferredContext);
}

TEST_F(RunRequestTest, ARunGetsTheInstalledKnowledgeOwnersBlock)
{
    store->editState([&](OfficeState& state) {
        KnowledgeRecord record;
        record.officeID = office;
        record.title = QStringLiteral("Deploy keys rotate monthly");
        record.body = QStringLiteral("Ask the director for the new key.");
        record.revision = 1;
        state.knowledge = QList<KnowledgeRecord>{record};
    });
    const auto asking = [](Job& job) { job.prompt = QStringLiteral("How do we deploy?"); };

    // Without a knowledge owner a run gets no block.
    EXPECT_EQ(assemble(addJob(JobStatus::queued, asking)).retrievedKnowledge, QString());

    knowledge::install(*store);
    const QString block = assemble(addJob(JobStatus::queued, asking)).retrievedKnowledge;
    EXPECT_TRUE(block.contains(QStringLiteral("Deploy keys rotate monthly"))) << block.toStdString();
}

TEST_F(RunRequestTest, DependencyContributesTheLastFiveThousandCharactersOfItsResult)
{
    const QUuid dependency = addJob(JobStatus::done, [](Job& job) {
        job.text = filled(u'a', 7000) + filled(u'b', 5000);
    });
    const QUuid id = addJob(JobStatus::queued, [&](Job& job) { job.dependencyID = dependency; });

    const EngineRequest request = assemble(id);

    EXPECT_EQ(request.prompt, QStringLiteral("Do it\n\nPrevious task result:\n") + filled(u'b', 5000));

    // A dependency that no longer exists adds nothing.
    const QUuid orphan = addJob(JobStatus::queued, [](Job& job) { job.dependencyID = QUuid::createUuid(); });
    EXPECT_EQ(assemble(orphan).prompt, QStringLiteral("Do it"));
}

TEST_F(RunRequestTest, ReferencesNameTheProjectAndTheResult)
{
    const QUuid projectID = QUuid::createUuid();
    const QUuid resultID = QUuid::createUuid();
    const QUuid id = addJob(JobStatus::queued, [&](Job& job) {
        job.projectID = projectID;
        job.resultID = resultID;
    });

    const EngineRequest request = assemble(id);

    const QString officeText = office.toString(QUuid::WithoutBraces).toUpper();
    const QList<RunResourceReference> expected{
        {QStringLiteral("project"), officeText + u'/' + projectID.toString(QUuid::WithoutBraces).toUpper(),
         QStringLiteral("Project")},
        {QStringLiteral("result"), officeText + u'/' + resultID.toString(QUuid::WithoutBraces).toUpper(),
         QStringLiteral("Task result")},
    };
    EXPECT_EQ(request.resourceReferences, expected);
    EXPECT_EQ(job(id).resourceReferences, expected);
}

TEST_F(RunRequestTest, ProjectContextSessionAndFreshContext)
{
    editDesk(worker, [](Desk& desk) {
        desk.sessionID = QStringLiteral("desk-session");
        desk.needsSessionRecap = true;
    });
    const QUuid projectID = test::addProjectTo(*store, office);
    // The agent's conversation in this project's folder; the director's and one in another folder
    // are not the agent's here.
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(test::awaited(runtime::saveProjectSession(*store, worker, projectID, folder, QStringLiteral("project-session"), std::nullopt)));
    ASSERT_TRUE(test::awaited(runtime::saveProjectSession(*store, director, projectID, folder, QStringLiteral("director-session"), std::nullopt)));
    ASSERT_TRUE(test::awaited(runtime::saveProjectSession(*store, worker, projectID, elsewhere, QStringLiteral("elsewhere-session"), std::nullopt)));

    const QUuid projectJob = addJob(JobStatus::queued, [&](Job& job) { job.projectID = projectID; });
    const EngineRequest inProject = assemble(projectJob);
    EXPECT_EQ(inProject.desk.sessionID, std::optional<QString>(QStringLiteral("project-session")));
    EXPECT_FALSE(inProject.desk.needsSessionRecap);
    // The prompt ends with the project's block.
    const QString context = portfolio::projectContext(*store, job(projectJob));
    EXPECT_TRUE(context.contains(QStringLiteral("Atlas"))) << context.toStdString();
    EXPECT_EQ(inProject.prompt, QStringLiteral("Do it") + context);

    // A retry with fresh context starts a new conversation and carries its recap word for word.
    const QString recap = QStringLiteral("Recap of the earlier attempt.");
    const QUuid fresh = addJob(JobStatus::queued, [&](Job& job) {
        job.projectID = projectID;
        job.freshContextRecap = recap;
    });
    const EngineRequest retried = assemble(fresh);
    EXPECT_FALSE(retried.desk.sessionID);
    EXPECT_EQ(retried.priorConversationContext, std::optional<QString>(recap));

    // The stored desk keeps its own session; only the request's copy changed.
    EXPECT_EQ(store->desk(worker)->sessionID, std::optional<QString>(QStringLiteral("desk-session")));
}

TEST_F(RunRequestTest, AccessFollowsOrientationReadOnlyWorkspacesAndTheOfficePolicy)
{
    MacAccessPolicy folders;
    folders.mode = MacAccessMode::folders;
    folders.folders = {QStringLiteral("/srv/shared")};
    editOffice([&](Office& o) { o.macAccess = folders; });
    editDesk(director, [](Desk& desk) { desk.access = Access::review; });

    struct Case {
        const char* name;
        void (*edit)(Job&) = nullptr;
        Access access;
        MacAccessPolicy macAccess;
    } cases[] = {
        {"ordinary job keeps the office policy", [](Job&) {}, Access::review, folders},
        {"read-only workspace", [](Job& job) { job.workspaceReadOnly = true; }, Access::review, MacAccessPolicy{}},
        {"orientation", [](Job& job) { job.setupOrientation = true; }, Access::review, MacAccessPolicy{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = addJob(JobStatus::queued, [&](Job& job) {
            job.deskID = director;
            c.edit(job);
        });
        const EngineRequest request = assemble(id);
        EXPECT_EQ(request.desk.access, c.access);
        EXPECT_EQ(request.macAccess, c.macAccess);
    }

    // On a project with a folder the director may edit, but Mac access stays within the project.
    const QUuid projectID = QUuid::createUuid();
    store->editState([&](OfficeState& state) {
        OfficeProject project;
        project.id = projectID;
        project.officeID = office;
        project.name = QStringLiteral("Bakery site");
        project.folder = folder;
        state.projects = QList<OfficeProject>{project};
    });
    const QUuid projectJob = addJob(JobStatus::queued, [&](Job& job) {
        job.deskID = director;
        job.projectID = projectID;
    });
    const EngineRequest inProject = assemble(projectJob);
    EXPECT_EQ(inProject.desk.access, Access::edit);
    EXPECT_EQ(inProject.macAccess, MacAccessPolicy{});
    ASSERT_EQ(inProject.resourceReferences.size(), 1);
    EXPECT_EQ(inProject.resourceReferences.first().title, QStringLiteral("Bakery site"));
    const QUuid readOnlyProject = addJob(JobStatus::queued, [&](Job& job) {
        job.deskID = director;
        job.projectID = projectID;
        job.workspaceReadOnly = true;
    });
    EXPECT_EQ(assemble(readOnlyProject).desk.access, Access::review);

    // A director with edit access under orientation is still held to review.
    editDesk(director, [](Desk& desk) { desk.access = Access::edit; });
    const QUuid opening = addJob(JobStatus::queued, [&](Job& job) {
        job.deskID = director;
        job.setupOrientation = true;
    });
    EXPECT_EQ(assemble(opening).desk.access, Access::review);
}

TEST_F(RunRequestTest, CompactionDecision)
{
    RunControlPolicy policy;
    const Date now = Date::now();
    const auto usage = [&](std::optional<qint64> context, std::optional<qint64> window) {
        RunTokenUsage u;
        u.input = 10;
        u.contextTokens = context;
        u.contextWindow = window;
        u.measuredAt = now.addingSeconds(-100000);
        return u;
    };

    struct Case {
        const char* name;
        void (*policy)(RunControlPolicy&) = nullptr;
        std::optional<RunTokenUsage> earlier; // the desk's last measured run, when any
        double minutesAgo;                    // since that run completed
        bool compacts;
    } cases[] = {
        {"no percent and no switch never compacts", [](RunControlPolicy& p) { p.compactContextPercent = 0; },
         usage(std::nullopt, std::nullopt), 600, false},
        {"switch on without a measured run", [](RunControlPolicy& p) { p.automaticContextMaintenance = true; },
         std::nullopt, 0, false},
        {"unmeasured context, an hour passed", [](RunControlPolicy&) {}, usage(std::nullopt, std::nullopt), 61, true},
        {"unmeasured context, half an hour passed", [](RunControlPolicy&) {}, usage(std::nullopt, std::nullopt), 30,
         false},
        {"configured minutes passed", [](RunControlPolicy& p) { p.contextMaintenanceMinutes = 20; },
         usage(std::nullopt, std::nullopt), 30, true},
        {"switch off despite a percent", [](RunControlPolicy& p) { p.automaticContextMaintenance = false; },
         usage(90, 100), 600, false},
        {"context window nearly full", [](RunControlPolicy&) {}, usage(90, 100), 0, true},
        {"context window over full counts as full", [](RunControlPolicy&) {}, usage(150, 100), 0, true},
        {"known fraction below the mark stops the timer", [](RunControlPolicy&) {}, usage(50, 100), 600, false},
        {"no window: the minute budget stands in", [](RunControlPolicy&) {}, usage(80000, std::nullopt), 0, true},
        {"no window and below the budget mark", [](RunControlPolicy&) {}, usage(70000, 0), 0, false},
        {"no window with the controls off falls back to the timer",
         [](RunControlPolicy& p) { p.enabled = false; }, usage(80000, std::nullopt), 61, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        policy = RunControlPolicy{};
        c.policy(policy);
        editDesk(worker, [&](Desk& desk) { desk.runControls = policy; });
        store->editState([&](OfficeState& state) { state.jobs.clear(); });
        if (c.earlier) {
            addJob(JobStatus::done, [&](Job& job) {
                job.tokenUsage = c.earlier;
                job.completedAt = now.addingSeconds(-c.minutesAgo * 60);
            });
        }
        const QUuid id = addJob();
        EXPECT_EQ(assemble(id).compactBeforeRun, c.compacts);
    }
}

TEST_F(RunRequestTest, CompactionReadsTheLatestMeasuredRunOfTheSameProject)
{
    const Date now = Date::now();
    const QUuid projectID = QUuid::createUuid();
    const auto measured = [&](double secondsAgo, qint64 context, std::optional<QUuid> project) {
        addJob(JobStatus::done, [&](Job& job) {
            RunTokenUsage usage;
            usage.contextTokens = context;
            usage.contextWindow = 100;
            usage.measuredAt = now.addingSeconds(-secondsAgo);
            job.tokenUsage = usage;
            job.projectID = project;
        });
    };
    measured(50, 10, std::nullopt);  // the latest outside the project: nearly empty
    measured(100, 95, std::nullopt); // older and nearly full
    measured(10, 95, projectID);     // another project
    EXPECT_FALSE(assemble(addJob()).compactBeforeRun);

    measured(5, 99, QUuid::createUuid());
    const QUuid inProject = addJob(JobStatus::queued, [&](Job& job) { job.projectID = projectID; });
    EXPECT_TRUE(assemble(inProject).compactBeforeRun);
}

TEST_F(RunRequestTest, OfficeLiaisonGetsNoToolsButStillItsContext)
{
    installKnowledge();
    editOffice([](Office& o) { o.memory = QStringLiteral("We ship on Fridays."); });
    editDesk(worker, [](Desk& desk) { desk.officeTargets = QList<QUuid>{QUuid::createUuid()}; });
    AppTool tool;
    tool.definition = QJsonObject{{QStringLiteral("name"), QStringLiteral("lnh_team")}};
    runtime::runServices(*store).appTools.insert(QStringLiteral("lnh_team"), tool);
    const QUuid id = addJob();

    const EngineRequest request = assemble(id);

    EXPECT_TRUE(request.managedTools.isEmpty());
    EXPECT_FALSE(request.managedToolCall);
    EXPECT_TRUE(request.deferredToolInstructions.isEmpty());
    EXPECT_TRUE(request.managedInstructions.isEmpty());
    EXPECT_EQ(request.retrievedKnowledge, QStringLiteral("\n[knowledge]"));
    EXPECT_EQ(request.officeMemory, std::optional<QString>(QStringLiteral("We ship on Fridays.")));
    EXPECT_EQ(request.responseStyle, OfficePreferences::defaultResponseStyle);
}

TEST_F(RunRequestTest, CodexRunLeavesToolGuidanceToDiscovery)
{
    installExtensionInstructions();
    installTools(ri::offeredToolNames());
    editOffice([](Office& o) { o.projectLibraryFolders = QList<QString>{QStringLiteral("/lib/a"), QStringLiteral("/lib/b")}; });
    const QUuid id = addJob();

    const EngineRequest request = assemble(id, std::make_shared<CodexEngine>());

    const QString library = QStringLiteral(
        "\nThe user selected these local project-library roots for READ-ONLY discovery and file references: /lib/a, "
        "/lib/b. Read relevant project summaries and deliverables when asked. This does not grant write access, change "
        "the execution folder, or authorize reading credentials/unrelated personal documents. Keep local project "
        "records separate from OpenClaw records.");
    EXPECT_EQ(request.managedInstructions, ri::workPlanBlock() + library);
    EXPECT_EQ(request.deferredToolInstructions.size(), 16);
    EXPECT_EQ(request.deferredToolInstructions.value(QStringLiteral("lnh_mcp_call")),
              extensionInstructions + QStringLiteral(" (writes)"));
    EXPECT_TRUE(request.managedToolCall);
}

TEST_F(RunRequestTest, InstalledToolsAreOfferedInTheirFixedOrderAndOnlyTheyAreExplained)
{
    installExtensionInstructions();
    installTools({QStringLiteral("lnh_results"), QStringLiteral("lnh_capabilities"), QStringLiteral("lnh_work_plan"),
                  QStringLiteral("lnh_mac"), QStringLiteral("lnh_unknown")});

    const EngineRequest request = assemble(addJob());

    QList<QString> names;
    for (const QJsonObject& definition : request.managedTools)
        names << definition.value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QList<QString>{QStringLiteral("lnh_capabilities"), QStringLiteral("lnh_mac"),
                                     QStringLiteral("lnh_work_plan"), QStringLiteral("lnh_results")}));
    // The extension text comes with lnh_capabilities, the shared text of projects and results with
    // lnh_results; nothing of the collaboration tools, none of which is installed.
    const QList<QString> explained{extensionInstructions + QStringLiteral(" (writes)"),
                                   ri::instruction(QStringLiteral("lnh_results")), ri::instruction(QStringLiteral("lnh_mac"))};
    EXPECT_EQ(request.managedInstructions, ri::workPlanBlock() + u'\n' + explained.join(u'\n'));

    // Without the work-plan tool the agent is not told to keep a plan.
    runtime::runServices(*store).appTools.remove(QStringLiteral("lnh_work_plan"));
    EXPECT_FALSE(assemble(addJob()).managedInstructions.contains(QStringLiteral("lnh_work_plan")));
}

TEST_F(RunRequestTest, SetupBriefsAndWorkspaceNotice)
{
    installTools(ri::offeredToolNames());
    const QSet<QString> allTools(ri::offeredToolNames().cbegin(), ri::offeredToolNames().cend());
    const QUuid bootstrap = addJob(JobStatus::queued, [&](Job& job) {
        job.deskID = director;
        job.setupBootstrap = true;
    });
    const QString snapshot = CompanySetupBootstrap::context(store->state(), office, bootstrap);
    const QString first = assemble(bootstrap).managedInstructions;
    EXPECT_TRUE(first.startsWith(ri::setupBootstrapBrief() + snapshot + ri::workPlanBlock()));

    // The opening orientation gets its own brief instead, and never the bootstrap.
    const QUuid orientation = addJob(JobStatus::queued, [&](Job& job) {
        job.deskID = director;
        job.setupBootstrap = true;
        job.setupOrientation = true;
    });
    EXPECT_EQ(assemble(orientation).managedInstructions,
              ri::workPlanBlock() + ri::setupOrientationBrief() + ri::collaborationBlock(allTools));

    // A job continuing another job's workspace is told where it works.
    TaskWorkspace workspace;
    workspace.jobID = QUuid::createUuid();
    workspace.projectID = QUuid::createUuid();
    workspace.path = QStringLiteral("/tmp/ws/one");
    workspace.branch = QStringLiteral("lnh/task-one");
    const QUuid source = addJob(JobStatus::done, [&](Job& job) { job.workspace = workspace; });
    const QUuid follow = addJob(JobStatus::queued, [&](Job& job) { job.workspaceSourceJobID = source; });
    EXPECT_TRUE(assemble(follow).managedInstructions.startsWith(QStringLiteral(
        "\nThis task uses an isolated Git workspace: /tmp/ws/one, branch lnh/task-one. Changes are not applied to the "
        "original project until the user integrates them in the task's Project workspace panel. Report that "
        "distinction explicitly; include your changed files and tests. Do not bypass the review by editing the "
        "original checkout.")));
}

TEST_F(RunRequestTest, OfficeMemoryAndResponseStyle)
{
    struct Case {
        std::optional<QString> purpose;
        std::optional<QString> memory;
        QString expected;
    } cases[] = {
        {std::nullopt, std::nullopt, QString()},
        {QStringLiteral("Bake bread."), std::nullopt, QStringLiteral("Company purpose: Bake bread.")},
        {std::nullopt, QStringLiteral("Ovens at six."), QStringLiteral("Ovens at six.")},
        {QStringLiteral("Bake bread."), QStringLiteral("Ovens at six."),
         QStringLiteral("Company purpose: Bake bread.\n\nOvens at six.")},
        {QString(), QString(), QStringLiteral("Company purpose: \n\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        editOffice([&](Office& o) {
            o.purpose = c.purpose;
            o.memory = c.memory;
        });
        EXPECT_EQ(assemble(addJob()).officeMemory, std::optional<QString>(c.expected));
    }

    OfficePreferences preferences;
    preferences.responseStyle = QStringLiteral("Be brief.");
    preferences.explainSimply = true;
    store->editState([&](OfficeState& state) { state.preferences = preferences; });
    EXPECT_EQ(assemble(addJob()).responseStyle,
              std::optional<QString>(QStringLiteral("Be brief.\nExplain in everyday language. Define necessary "
                                                    "technical terms and focus on outcomes.")));
}

TEST_F(RunRequestTest, ProviderProjectFoldersOfEnabledGrants)
{
    const auto grantFolder = [&](const QString& name, Access access) {
        const QString path = dir.path() + u'/' + name;
        QDir().mkpath(path);
        return ProviderProjectFolderGrant{path, QFileInfo(path).canonicalFilePath(), access};
    };
    const ProviderProjectFolderGrant readable = grantFolder(QStringLiteral("b-read"), Access::review);
    const ProviderProjectFolderGrant editable = grantFolder(QStringLiteral("a-edit"), Access::edit);
    ProviderProjectFolderGrant moved = grantFolder(QStringLiteral("c-moved"), Access::review);
    moved.resolvedPath = QStringLiteral("/elsewhere");
    const ProviderProjectFolderGrant disabled = grantFolder(QStringLiteral("d-disabled"), Access::edit);
    editOffice([&](Office& o) {
        o.providerProjectAccess = QList<ProviderProjectSourceAccess>{
            {ProviderProjectSource::codex, true, {readable, editable, moved}},
            {ProviderProjectSource::claude, false, {disabled}},
            {ProviderProjectSource::claude, true, {readable}},
        };
    });

    const EngineRequest request = assemble(addJob());

    EXPECT_EQ(request.providerProjectReadFolders, (QList<QString>{editable.resolvedPath, readable.resolvedPath}));
    EXPECT_EQ(request.providerProjectWriteFolders, QList<QString>{editable.resolvedPath});
    EXPECT_TRUE(request.managedInstructions.contains(
        QStringLiteral("\nThe user explicitly selected these Codex/Claude project folders for discovery and "
                       "task-related reads: ")
        + editable.resolvedPath + QStringLiteral(", ") + readable.resolvedPath
        + QStringLiteral(". Editing is permitted only for these selected roots: ") + editable.resolvedPath
        + QStringLiteral(". Your current agent and task permissions still apply.")));

    // A read-only workspace gets no provider folders.
    const QUuid readOnly = addJob(JobStatus::queued, [](Job& job) { job.workspaceReadOnly = true; });
    EXPECT_TRUE(assemble(readOnly).providerProjectReadFolders.isEmpty());
}

TEST_F(RunRequestTest, ReviewContextForReviewingWorkers)
{
    QList<QString> reads;
    runtime::runServices(*store).gitReviewContext = [&](QString path) -> QCoro::Task<std::optional<QString>> {
        reads << path;
        co_return std::optional<QString>(QStringLiteral("git review"));
    };
    editDesk(worker, [](Desk& desk) { desk.access = Access::review; });
    const QUuid parent = addJob(JobStatus::done);

    struct Case {
        const char* name;
        std::function<void(Job&)> edit;
        bool reviews;
    } cases[] = {
        {"follow-up of another job", [&](Job& job) { job.parentID = parent; }, true},
        {"routed assignment", [&](Job& job) { job.parentID = parent; job.routed = true; }, false},
        {"with a dependency", [&](Job& job) { job.dependencyID = parent; job.routed = true; }, true},
        {"standalone job", [](Job&) {}, false},
        {"director's job", [&](Job& job) { job.deskID = director; job.parentID = parent; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reads.clear();
        const QUuid id = addJob(JobStatus::queued, c.edit);
        const EngineRequest request = assemble(id);
        EXPECT_EQ(request.reviewContext.has_value(), c.reviews);
        EXPECT_EQ(reads, c.reviews ? QList<QString>{folder} : QList<QString>{});
    }

    // An editing worker is not given a review.
    editDesk(worker, [](Desk& desk) { desk.access = Access::edit; });
    const QUuid editing = addJob(JobStatus::queued, [&](Job& job) { job.parentID = parent; });
    EXPECT_FALSE(assemble(editing).reviewContext);
}

TEST_F(RunRequestTest, FailuresEndTheAssemblyBlocked)
{
    // Thirteen attachments are refused; twelve real files in the attachments folder pass.
    const QString attachments = QDir(store->folder()).filePath(QStringLiteral("Attachments"));
    QDir().mkpath(attachments);
    QList<JobAttachment> files;
    for (int i = 0; i < 13; ++i) {
        QFile file(attachments + QStringLiteral("/file-%1.txt").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        JobAttachment attachment;
        attachment.path = file.fileName();
        attachment.name = QFileInfo(file).fileName();
        files << attachment;
    }
    const QUuid thirteen = addJob(JobStatus::queued, [&](Job& job) { job.attachments = files; });
    EXPECT_EQ(failure(thirteen), std::make_pair(QStringLiteral("A message supports up to twelve attachments."), true));
    const QUuid twelve = addJob(JobStatus::queued, [&](Job& job) { job.attachments = files.mid(0, 12); });
    EXPECT_EQ(assemble(twelve).attachments, files.mid(0, 12));

    // A model selection that cannot be saved stops the run before anything reaches the engine.
    const QUuid unsaved = addJob();
    ASSERT_TRUE(test::blockWrites(*store));
    EXPECT_EQ(failure(unsaved), std::make_pair(QStringLiteral("Could not save the execution model record."), true));
    EXPECT_TRUE(job(unsaved).modelSelection); // the change stays in memory
}

} // namespace
} // namespace lnh
