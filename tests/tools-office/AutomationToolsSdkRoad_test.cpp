// The Managing Director keeps a timed automation and an event rule through a client nobody here
// wrote (the MCP TypeScript SDK's stdio client, run with node), which calls lnh_automations and
// lnh_event_rules through the bridge we built and a broker over the run's own tool dispatcher.
// What the calls save is in the office document afterwards.

#include "model/Json.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "tools-office/AutomationTools.h"
#include "tools-office/EventAutomationTools.h"
#include "tools-office/McpSdkRoad.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/ToolResults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Starting node and the bridge takes long on a busy machine; a road that works ends in seconds.
constexpr int kAutomationClientWait = 180000;

class AutomationToolsSdkRoadTest : public test::McpSdkRoadTest<test::StoreTest> {
protected:
    void SetUp() override
    {
        McpSdkRoadTest::SetUp();
        if (IsSkipped())
            return;
        tools::installOfficeTools(*store);
        directorJob = test::addJobTo(*store, director, office, JobStatus::running);
        const QString folder = dir.path() + u"/run"_s;
        QDir().mkpath(folder);
        road = test::startLiveToolRoad(*store, director, directorJob, folder);
    }

    // Runs the client over the calls and returns its report.
    QJsonObject callThroughTheSdk(const QJsonArray& calls)
    {
        return test::callThroughTheSdk(client, sdk, *road.broker, calls, kAutomationClientWait);
    }

    static QJsonObject call(const QString& name, const QString& operation, const QJsonObject& input)
    {
        return test::sdkToolCall(name, operation, input);
    }

    QUuid directorJob;
};

TEST_F(AutomationToolsSdkRoadTest, TheDirectorSavesAnAutomationAndAnEventRuleThroughTheSdk)
{
    const QString worker = json::uuidText(this->worker);
    const QJsonObject report = callThroughTheSdk(QJsonArray{
        call(u"lnh_automations"_s, u"save"_s,
             {{u"title"_s, u"Morning brief"_s},
              {u"prompt"_s, u"Summarise the inbox."_s},
              {u"agentID"_s, worker},
              {u"timeZoneID"_s, u"Europe/London"_s},
              {u"kind"_s, u"daily"_s},
              {u"hour"_s, 7},
              {u"minute"_s, 30}}),
        call(u"lnh_event_rules"_s, u"save"_s,
             {{u"title"_s, u"Review / follow up"_s},
              {u"prompt"_s, u"Read what was done."_s},
              {u"kind"_s, u"taskCompleted"_s},
              {u"agentID"_s, worker},
              {u"dailyLimit"_s, 3}}),
    });
    ASSERT_FALSE(report.isEmpty());

    // The listing carries both tools' definitions unchanged.
    QMap<QString, QJsonObject> listed;
    for (const QJsonValue& tool : report[u"tools"_s].toArray())
        listed.insert(tool[u"name"_s].toString(), tool.toObject());
    for (const QJsonObject& definition : {AutomationTools::definition(), EventAutomationTools::definition()}) {
        const QString name = definition[u"name"_s].toString();
        ASSERT_TRUE(listed.contains(name)) << name.toStdString();
        EXPECT_EQ(listed[name][u"inputSchema"_s].toObject(), definition[u"inputSchema"_s].toObject());
        EXPECT_EQ(listed[name][u"description"_s], definition[u"description"_s]);
    }

    const QJsonArray results = report[u"results"_s].toArray();
    ASSERT_EQ(results.size(), 2);
    for (const QJsonValue& result : results)
        EXPECT_FALSE(result[u"isError"_s].toBool()) << test::resultText(result.toObject()).toStdString();

    const QList<OfficeAutomation> automations = store->state().automations.value_or(QList<OfficeAutomation>{});
    ASSERT_EQ(automations.size(), 1);
    EXPECT_EQ(automations[0].title, u"Morning brief"_s);
    EXPECT_EQ(test::resultPayload(results[0].toObject())[u"id"_s].toString(), json::uuidText(automations[0].id));

    const QList<OfficeEventRule> rules = store->state().eventRules.value_or(QList<OfficeEventRule>{});
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].title, u"Review / follow up"_s);
    EXPECT_EQ(rules[0].dailyLimit, 3);
    EXPECT_FALSE(rules[0].enabled);
    // The answer reaches the client as the tool wrote it: the rule's JSON with its slash escaped.
    const QString answer = test::resultText(results[1].toObject());
    EXPECT_TRUE(answer.contains(uR"("Review \/ follow up")"_s)) << answer.toStdString();
    const auto answered = decodeJson<OfficeEventRule>(answer.toUtf8());
    ASSERT_TRUE(answered) << answer.toStdString();
    EXPECT_EQ(answered->id, rules[0].id);
    EXPECT_EQ(answered->agentID, this->worker);
}

} // namespace
} // namespace lnh
