// What an agent is told and what it is offered agree. Every lnh_ tool that a Codex agent's prompt,
// instructions, tool definitions, context sections or tool documentation name is offered to it,
// directly or through lnh_tools; every one that another agent's prompt names is offered to it.

#include "engines/CodexEngine.h"
#include "engines/EngineRun.h"
#include "runtime/RunRequest.h"
#include "runtime/RunServices.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "tools-office/DeferredOfficeContext.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/ToolResults.h"
#include "tools/ManagedTools.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::resultPayload;
using test::resultText;

QSet<QString> namedTools(const QString& text)
{
    static const QRegularExpression name(u"lnh_[a-z_]+"_s);
    QSet<QString> names;
    for (auto match = name.globalMatch(text); match.hasNext();)
        names.insert(match.next().captured());
    return names;
}

class OfferedToolsTest : public test::StoreTest {
protected:
    OfferedToolsTest()
    {
        folder = dir.path() + u"/work"_s;
        QDir().mkpath(folder);
        RunServices& services = runtime::runServices(*store);
        tools::installOfficeTools(*store);
        // The conversation archive and the knowledge tool come with their own owners; stand-ins here.
        for (const QString& name : {u"lnh_conversation"_s, u"lnh_knowledge"_s}) {
            const QJsonObject definition{{u"name"_s, name},
                                         {u"description"_s, u"Read saved context."_s},
                                         {u"inputSchema"_s, QJsonObject{{u"type"_s, u"object"_s}}}};
            services.appTools.insert(name, AppTool{definition, [](QString, QJsonObject, ToolCallContext) -> QCoro::Task<QJsonObject> {
                                                       co_return ManagedTools::text(u"stand-in"_s);
                                                   }});
        }
    }

    // The request of a job of `desk` on `engine`, as the run task assembles it.
    EngineRequest assembled(const QUuid& desk, std::shared_ptr<const AgentEngine> engine)
    {
        const QUuid id = test::addJobTo(*store, desk, office, JobStatus::queued, [](Job& job) { job.prompt = u"Compare the offers."_s; });
        RunTaskContext context;
        context.store = store.get();
        context.job = job(id);
        context.startDesk = *store->desk(desk);
        context.desk = context.startDesk;
        context.jobID = id;
        context.run = EngineRun::create([](const EngineEvent&) {});
        context.engine = std::move(engine);
        context.executable = u"/usr/bin/true"_s;
        context.folder = std::make_shared<QString>(folder);
        const auto result = test::finish(runtime::assembleRequest(context));
        EXPECT_TRUE(result.value);
        return result.value.value_or(EngineRequest{});
    }

    // The Codex request of a job of `desk`, switched to on-demand tools as the run task does.
    EngineRequest codexRequest(const QUuid& desk)
    {
        EngineRequest request = assembled(desk, std::make_shared<CodexEngine>());
        const auto& install = runtime::runServices(*store).installDeferredContext;
        EXPECT_TRUE(install);
        if (install) {
            EXPECT_TRUE(install(request));
        }
        return request;
    }

    // Every text of the run that names tools: the turn's input, the on-demand instructions, the
    // offered definitions, every page of every context section and every catalogued tool's
    // description and documentation.
    static QString everythingTheAgentReads(const EngineRequest& request)
    {
        QString texts = QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList([&] {
                                              QVariantList items;
                                              for (const QJsonObject& item : CodexRunInputs::from(request).input)
                                                  items.append(item.toVariantMap());
                                              return items;
                                          }()))
                                              .toJson());
        texts += CodexRunInputs::from(request).developerInstructions;
        for (const QJsonObject& definition : request.managedTools)
            texts += QString::fromUtf8(ManagedTools::compact(definition));
        const auto call = [&](const QString& name, const QJsonObject& arguments) {
            return QCoro::waitFor(request.managedToolCall(name, arguments, CancellationToken()));
        };
        for (const QString& section : {u"routing"_s, u"models"_s, u"team"_s, u"office"_s, u"continuity"_s, u"knowledge"_s}) {
            QJsonValue offset = 0;
            while (offset.isDouble()) {
                const QJsonObject page = resultPayload(call(u"lnh_context"_s, {{u"section"_s, section}, {u"offset"_s, offset}}));
                texts += page.value(u"content"_s).toString();
                offset = page.value(u"nextOffset"_s);
            }
        }
        for (const QString& name : request.deferredToolNames)
            texts += resultText(call(u"lnh_tools"_s, {{u"operation"_s, u"describe"_s}, {u"tool"_s, name}}));
        return texts;
    }

    QString folder;
};

// The director's own prompt names the extension-centre tool, which this build has no owner for
// yet. Nothing else may be named without being offered.
const QSet<QString> ownersToCome{};
const QSet<QString> directorsOwnersToCome{u"lnh_capabilities"_s};

TEST_F(OfferedToolsTest, EveryToolACodexAgentIsToldOfIsOffered)
{
    const struct {
        const char* label;
        QUuid desk;
        QSet<QString> excused;
    } runs[] = {{"a worker", worker, ownersToCome}, {"the managing director", director, directorsOwnersToCome}};
    for (const auto& [label, desk, excused] : runs) {
        SCOPED_TRACE(label);
        const EngineRequest request = codexRequest(desk);
        ASSERT_TRUE(request.usesDeferredContext);

        QSet<QString> offered = request.deferredToolNames;
        for (const QJsonObject& definition : request.managedTools)
            offered.insert(definition.value(u"name"_s).toString());
        EXPECT_TRUE(offered.contains(u"lnh_work_plan"_s));

        const QSet<QString> named = namedTools(everythingTheAgentReads(request));
        EXPECT_TRUE(named.contains(u"lnh_work_plan"_s)) << "the instructions ask for a work plan";
        QStringList missing = (named - offered - excused).values();
        missing.sort();
        EXPECT_TRUE(missing.isEmpty()) << "named but not offered: " << missing.join(u", "_s).toStdString();
    }
}

TEST_F(OfferedToolsTest, EveryToolAnotherAgentIsToldOfIsOffered)
{
    EngineInfo claude;
    claude.id = u"claude"_s;
    const auto engine = std::make_shared<test::ProviderEngine>(claude, std::make_shared<test::ProviderScript>());
    const struct {
        const char* label;
        QUuid desk;
        QSet<QString> excused;
    } runs[] = {{"a worker", worker, ownersToCome}, {"the managing director", director, directorsOwnersToCome}};
    // The work-plan guidance names the catalogue only for runs whose tools are deferred.
    const QSet<QString> catalogue{u"lnh_tools"_s};
    for (const auto& [label, desk, excused] : runs) {
        SCOPED_TRACE(label);
        const EngineRequest request = assembled(desk, engine);
        ASSERT_FALSE(request.usesDeferredContext);
        QSet<QString> offered;
        for (const QJsonObject& definition : request.managedTools)
            offered.insert(definition.value(u"name"_s).toString());

        QString texts = request.executionPrompt();
        for (const QJsonObject& definition : request.managedTools)
            texts += QString::fromUtf8(ManagedTools::compact(definition));
        const QSet<QString> named = namedTools(texts);
        EXPECT_TRUE(named.contains(u"lnh_conversation"_s)) << "the collaboration guidance of an offered tool";
        QStringList missing = (named - offered - excused - catalogue).values();
        missing.sort();
        EXPECT_TRUE(missing.isEmpty()) << "named but not offered: " << missing.join(u", "_s).toStdString();
    }
}

} // namespace
} // namespace lnh
