// The Managing Director keeps projects, results and knowledge through a client nobody here wrote
// (the MCP TypeScript SDK's stdio client, run with node), which calls lnh_projects, lnh_results and
// lnh_knowledge through the bridge we built and a broker over the run's own tool dispatcher. What
// the calls save is in the office document afterwards, and a refusal reaches the client as an
// error result.

#include "knowledge/KnowledgeBase.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "tools-office/McpSdkRoad.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/PortfolioToolsFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Starting node and the bridge takes long on a busy machine; a road that works ends in seconds.
constexpr int kPortfolioClientWait = 180000;

class PortfolioToolsRoadTest : public test::McpSdkRoadTest<test::PortfolioToolsTest> {
protected:
    void SetUp() override
    {
        McpSdkRoadTest::SetUp();
        if (IsSkipped())
            return;
        knowledge::install(*store);
        store->controller<KnowledgeBase>();
        tools::installOfficeTools(*store);
        road = test::startLiveToolRoad(*store, director, directorJob, folder);
    }

    // Runs the client over the calls and returns its report.
    QJsonObject callThroughTheSdk(const QJsonArray& calls)
    {
        return test::callThroughTheSdk(client, sdk, *road.broker, calls, kPortfolioClientWait);
    }

    static QJsonObject call(const QString& name, const QString& operation, const QJsonObject& input)
    {
        return test::sdkToolCall(name, operation, input);
    }
};

TEST_F(PortfolioToolsRoadTest, TheDirectorKeepsProjectsResultsAndKnowledgeThroughTheSdk)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Atlas"_s;
        p.updatedAt = Date{100};
    });
    const QJsonObject report = callThroughTheSdk(QJsonArray{
        call(u"lnh_projects"_s, u"save"_s, {{u"name"_s, u"Harbour"_s}, {u"goal"_s, u"Chart the harbour"_s}}),
        call(u"lnh_results"_s, u"save"_s,
             {{u"projectID"_s, idText(project)},
              {u"title"_s, u"Survey"_s},
              {u"summary"_s, u"Three sites"_s},
              {u"body"_s, u"Site A, B and C."_s},
              {u"attachments"_s, QJsonArray{QJsonObject{{u"location"_s, u"https://example.com/survey"_s}}}}}),
        call(u"lnh_knowledge"_s, u"save"_s,
             {{u"title"_s, u"Harbour depth"_s}, {u"body"_s, u"Twelve metres at low tide."_s}, {u"kind"_s, u"fact"_s}}),
        call(u"lnh_projects"_s, u"list"_s, {{u"limit"_s, 5}}),
        call(u"lnh_results"_s, u"get"_s, {{u"id"_s, idText(newID())}}),
    });
    ASSERT_FALSE(report.isEmpty());

    // The listing carries the three tools' definitions unchanged.
    QMap<QString, QJsonObject> listed;
    for (const QJsonValue& tool : report[u"tools"_s].toArray())
        listed.insert(tool[u"name"_s].toString(), tool.toObject());
    for (const QJsonObject& definition : PortfolioTools::definitions()) {
        const QString name = definition[u"name"_s].toString();
        ASSERT_TRUE(listed.contains(name)) << name.toStdString();
        EXPECT_EQ(listed[name][u"inputSchema"_s].toObject(), definition[u"inputSchema"_s].toObject());
        EXPECT_EQ(listed[name][u"description"_s], definition[u"description"_s]);
    }
    EXPECT_TRUE(listed.contains(u"lnh_knowledge"_s));

    const QJsonArray results = report[u"results"_s].toArray();
    ASSERT_EQ(results.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(results[i][u"isError"_s].toBool()) << test::resultText(results[i].toObject()).toStdString();

    const QList<OfficeProject> projects = *store->state().projects;
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[1].name, u"Harbour"_s);
    EXPECT_EQ(projects[1].lastMutationJobID, directorJob);
    ASSERT_EQ(store->state().results->size(), 1);
    const ProjectResult& saved = store->state().results->first();
    EXPECT_EQ(saved.versions[0].sourceJobID, directorJob);
    EXPECT_EQ(saved.versions[0].attachments[0].location, u"https://example.com/survey"_s);
    ASSERT_TRUE(store->state().knowledge && store->state().knowledge->size() == 1);
    EXPECT_EQ(store->state().knowledge->first().title, u"Harbour depth"_s);

    const QJsonObject listing = test::resultPayload(results[3].toObject());
    EXPECT_EQ(listing[u"total"_s].toInt(), 2);
    EXPECT_EQ(listing[u"projects"_s][0][u"name"_s], u"Harbour"_s);

    EXPECT_TRUE(results[4][u"isError"_s].toBool());
    EXPECT_EQ(test::resultText(results[4].toObject()), u"This result is not available to this agent."_s);
}

} // namespace
} // namespace lnh
