#include "tools-office/ExtensionTools.h"

#include "extensions/ExtensionCenterFixture.h"
#include "extensions/ExtensionRequests.h"
#include "store/StoreFixture.h"
#include "tools-office/OfficeTools.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class ExtensionToolsTest : public test::StoreTest {
protected:
    // The store's extension centre over a folder of the test, with a granted skill of the worker.
    void giveCentre()
    {
        skill = test::readyEntry(office, ManagedExtensionKind::skill, u"Writing"_s);
        skill.grants = {worker};
        skill.directory = dir.path() + u"/skill"_s;
        QDir().mkpath(*skill.directory);
        QFile file(*skill.directory + u"/SKILL.md"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Write well.");
        file.close();
        ExtensionState state;
        state.items = {skill};
        const QString root = dir.path() + u"/Extensions"_s;
        QDir().mkpath(root);
        QFile database(root + u"/extensions.json"_s);
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
        database.write(encodeDocument(state));
        database.close();
        store->setControllerFactory<ExtensionCenter>([this, root](OfficeStore&, const QString&) {
            return extensions::makeExtensionCenter(root, catalog, runtime);
        });
    }

    ToolCallContext callBy(const QUuid& deskID, Access access)
    {
        ToolCallContext call;
        call.store = store.get();
        call.desk = *store->desk(deskID);
        call.jobID = QUuid::createUuid();
        call.folder = dir.path();
        call.effectiveAccess = access;
        return call;
    }

    std::shared_ptr<test::ScriptedCatalog> catalog = std::make_shared<test::ScriptedCatalog>();
    std::shared_ptr<test::ScriptedRuntime> runtime = std::make_shared<test::ScriptedRuntime>();
    ManagedExtension skill;
};

TEST_F(ExtensionToolsTest, TheContextDescribesTheCallingRun)
{
    Desk archived;
    archived.officeID = office;
    archived.name = u"Gone"_s;
    archived.archived = true;
    Desk elsewhere;
    elsewhere.officeID = QUuid::createUuid();
    elsewhere.name = u"Elsewhere"_s;
    store->editState([&](OfficeState& state) { state.desks << archived << elsewhere; });
    QStringList asked;

    ToolCallContext call = callBy(director, Access::edit);
    call.approval = [&](QString title, QString) -> QCoro::Task<bool> {
        asked.append(title);
        co_return true;
    };
    const ExtensionAgentContext context = tools::extensionContext(*store, call);
    EXPECT_EQ(context.officeID, office);
    EXPECT_EQ(context.agentID, director);
    EXPECT_EQ(context.agentName, store->desk(director)->name);
    EXPECT_TRUE(context.isDirector);
    EXPECT_TRUE(context.canWrite);
    EXPECT_EQ(context.folder, dir.path());
    EXPECT_EQ(context.jobID, call.jobID);
    QList<QUuid> agents;
    for (const Desk& desk : context.availableAgents)
        agents.append(desk.id);
    EXPECT_EQ(agents, (QList<QUuid>{director, worker}));
    ASSERT_TRUE(context.requestApproval);
    EXPECT_EQ(test::finish(context.requestApproval(u"Use it"_s, u"Detail"_s)).value, true);
    EXPECT_EQ(asked, QStringList{u"Use it"_s});

    const ExtensionAgentContext reviewer = tools::extensionContext(*store, callBy(worker, Access::review));
    EXPECT_FALSE(reviewer.isDirector);
    EXPECT_FALSE(reviewer.canWrite);
    EXPECT_FALSE(reviewer.requestApproval);
}

TEST_F(ExtensionToolsTest, NothingIsInstalledWithoutACentre)
{
    tools::installOfficeTools(*store);
    const RunServices& services = runtime::runServices(*store);
    for (const QJsonObject& definition : ExtensionCenter::agentTools())
        EXPECT_FALSE(services.appTools.contains(definition.value(u"name"_s).toString()));
    EXPECT_FALSE(services.extensionInstructions);
}

TEST_F(ExtensionToolsTest, TheFourToolsAndTheInstructionsReachTheCentre)
{
    giveCentre();
    tools::installOfficeTools(*store);
    const RunServices& services = runtime::runServices(*store);
    for (const QJsonObject& definition : ExtensionCenter::agentTools()) {
        const QString name = definition.value(u"name"_s).toString();
        ASSERT_TRUE(services.appTools.contains(name)) << name.toStdString();
        EXPECT_EQ(services.appTools.value(name).definition, definition);
    }

    ASSERT_TRUE(services.extensionInstructions);
    const QString instructions = services.extensionInstructions(*store->desk(worker), false);
    EXPECT_TRUE(instructions.startsWith(u'\n'));
    EXPECT_TRUE(instructions.contains(u"You may discover candidates"_s));
    EXPECT_TRUE(instructions.contains(u"\"id\":\""_s + skill.id + u'"'));
    EXPECT_TRUE(services.extensionInstructions(*store->desk(director), true).contains(u"As Managing Director"_s));

    const ToolOwner owner = services.appTools.value(u"lnh_skill_read"_s).handle;
    const QJsonObject read = *test::finish(owner(u"lnh_skill_read"_s, {{u"id"_s, skill.id}}, callBy(worker, Access::review))).value;
    EXPECT_EQ(read.value(u"isError"_s), false);
    const QString payload = read.value(u"content"_s).toArray()[0].toObject().value(u"text"_s).toString();
    EXPECT_EQ(QJsonDocument::fromJson(payload.toUtf8()).object().value(u"content"_s), u"Write well."_s);
    // The director holds no grant of its own.
    const QJsonObject refused =
        *test::finish(owner(u"lnh_skill_read"_s, {{u"id"_s, skill.id}}, callBy(director, Access::edit))).value;
    EXPECT_EQ(refused.value(u"isError"_s), true);

    // The role templates come from the director's catalogue above the centre.
    const QJsonObject templates = *test::finish(services.appTools.value(u"lnh_capabilities"_s)
                                                    .handle(u"lnh_capabilities"_s,
                                                            {{u"operation"_s, u"templates"_s}, {u"input"_s, QJsonObject{}}},
                                                            callBy(worker, Access::review)))
                                       .value;
    EXPECT_EQ(templates.value(u"isError"_s), false);
    const QString listed = templates.value(u"content"_s).toArray()[0].toObject().value(u"text"_s).toString();
    EXPECT_FALSE(QJsonDocument::fromJson(listed.toUtf8()).object().value(u"templates"_s).toArray().isEmpty());

    ToolCallContext ended = callBy(worker, Access::review);
    ended.store = nullptr;
    EXPECT_EQ(*test::finish(owner(u"lnh_skill_read"_s, {{u"id"_s, skill.id}}, ended)).value,
              ManagedTools::error(u"This agent run is no longer active."_s));
}

} // namespace
} // namespace lnh
