// lnh_cloud answering the managing director: directly, for the checks of its arguments, and
// through a client nobody here wrote (the MCP TypeScript SDK's stdio client, run with node), our
// bridge and a broker over the run's own tool dispatcher, to a stand-in team server.

#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "fixtures/cloud/StandInConnection.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/InMemoryKeychain.h"
#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "tools-office/CloudOfficeTools.h"
#include "tools-office/McpSdkRoad.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/ToolResults.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::finish;

// Starting node and the bridge takes long on a busy machine; a road that works ends in seconds.
constexpr int kCloudClientWait = 180000;

// A company whose office may use the cloud office "Berlin" of a stand-in team, but not "Oslo";
// its director runs a job.
class CloudToolTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        test::StoreTest::SetUp();
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        berlin = server.addOffice(u"Berlin"_s, u"Research / figures"_s);
        analyst = server.addAgent(berlin, u"Analyst"_s);
        oslo = server.addOffice(u"Oslo"_s);
        server.addAgent(oslo, u"Stranger"_s);
        ASSERT_TRUE(test::saveStandInConnection(server, dir.path(), office, QStringList{berlin}));
        cloud::installCloudOfficeCenter(*store);
        tools::installOfficeTools(*store);
        center = cloud::cloudCenter(*store);
        ASSERT_NE(center, nullptr);
        ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
        directorJob = test::addJobTo(*store, director, office, JobStatus::running);
    }
    void TearDown() override
    {
        server.release();
        test::waitUntil([&] { return !cloud::cloudDelegationsPolling(*store); });
        Keychain::setShared(nullptr);
        test::StoreTest::TearDown();
    }

    QJsonObject call(const QJsonObject& arguments, const QUuid& job = {}, const std::optional<QUuid>& desk = {})
    {
        const Desk caller = *store->desk(desk.value_or(director));
        const auto answered =
            finish(CloudOfficeTools::handle(arguments, *store, caller, job.isNull() ? directorJob : job));
        return answered.value.value_or(QJsonObject{});
    }
    QJsonObject submit(const QString& requestID, const QString& prompt = u"Count the ships."_s)
    {
        return QJsonObject{{u"operation"_s, u"submit"_s}, {u"officeID"_s, berlin}, {u"agentID"_s, analyst},
                           {u"requestID"_s, requestID}, {u"prompt"_s, prompt}};
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    test::StandInTeamServer server;
    CloudOfficeCenter* center = nullptr;
    QString berlin, analyst, oslo;
    QUuid directorJob;
};

TEST_F(CloudToolTest, RefusalsNameWhatIsWrong)
{
    const QString incomplete = u"Supply a cloud office, agent, requestID and a task of up to 32 KB."_s;
    QJsonObject numericPrompt = submit(u"r"_s);
    numericPrompt[u"prompt"_s] = 7;
    const struct {
        const char* what;
        QJsonObject arguments;
        QString message;
    } refusals[] = {
        {"no operation", QJsonObject{}, u"Choose list, submit or status."_s},
        {"an unknown operation", QJsonObject{{u"operation"_s, u"delete"_s}}, u"Choose list, submit or status."_s},
        {"an empty requestID", submit(QString()), incomplete},
        {"a requestID of 101 characters", submit(QString(101, u'r')), incomplete},
        {"a prompt of white space", submit(u"r"_s, u" \n\t "_s), incomplete},
        {"a prompt over 32,000 bytes", submit(u"r"_s, QString(16'000, u'é') + u"a"_s), incomplete},
        {"a prompt that is not text", numericPrompt, incomplete},
        {"a cloud office not allowed",
         QJsonObject{{u"operation"_s, u"submit"_s}, {u"officeID"_s, oslo}, {u"agentID"_s, server.agents.last().id},
                     {u"requestID"_s, u"r"_s}, {u"prompt"_s, u"Go."_s}},
         cloud::delegationUnavailable},
        {"an unknown assignment", QJsonObject{{u"operation"_s, u"status"_s}, {u"requestID"_s, u"nothing"_s}},
         u"No cloud assignment with that requestID belongs to this task."_s},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const QJsonObject answer = call(refusal.arguments);
        EXPECT_TRUE(answer[u"isError"_s].toBool());
        EXPECT_EQ(test::resultText(answer), refusal.message);
    }
    EXPECT_TRUE(server.receivedOn(u"v1/tasks"_s).isEmpty());
    EXPECT_FALSE(store->job(directorJob)->cloudDelegations);

    // Whatever the operation, only a managing director delegates.
    Desk agent;
    agent.officeID = office;
    agent.kind = DeskKind::temporary;
    store->editState([&](OfficeState& state) { state.desks.append(agent); });
    for (const QString& operation : {u"list"_s, u"status"_s, u"submit"_s}) {
        const QJsonObject answer = call(QJsonObject{{u"operation"_s, operation}}, {}, agent.id);
        EXPECT_EQ(test::resultText(answer), u"Ask the managing director to delegate to a cloud office."_s);
    }
}

TEST_F(CloudToolTest, TheLimitsThemselvesAreAccepted)
{
    const QString longest(100, u'r');
    const QJsonObject atTheLimits = call(submit(longest, QString(16'000, u'é')));
    ASSERT_FALSE(atTheLimits[u"isError"_s].toBool()) << test::resultText(atTheLimits).toStdString();
    EXPECT_EQ(test::resultPayload(atTheLimits)[u"requestID"_s], longest);

    // References count characters as the director sees them, not their code units.
    const struct {
        const char* what;
        QString requestID;
        bool accepted;
    } references[] = {
        {"100 accented letters written with combining marks", u"e\u0301"_s.repeated(100), true},
        {"100 characters outside the basic plane", u"\U0001F6A2"_s.repeated(100), true},
        {"101 accented letters", u"e\u0301"_s.repeated(101), false},
    };
    for (const auto& reference : references) {
        SCOPED_TRACE(reference.what);
        const QJsonObject answer = call(submit(reference.requestID));
        EXPECT_EQ(answer[u"isError"_s].toBool(), !reference.accepted) << test::resultText(answer).toStdString();
    }

    // A reference holding colons comes back whole.
    const QJsonObject colons = call(submit(u"a:b:c"_s));
    EXPECT_EQ(test::resultPayload(colons)[u"requestID"_s], u"a:b:c"_s);
    EXPECT_EQ(test::resultPayload(colons)[u"receiptID"_s].toString(), json::uuidText(directorJob) + u":a:b:c"_s);
}

TEST_F(CloudToolTest, ListShowsOnlyAllowedOfficesAndNothingWhileNotConnected)
{
    server.office(berlin)->paused = true;
    const QJsonObject listed = call(QJsonObject{{u"operation"_s, u"list"_s}});
    const QJsonObject payload = listed[u"structuredContent"_s].toObject();
    EXPECT_EQ(payload[u"connection"_s], u"Connected to Harbour Team"_s);
    const QJsonArray offices = payload[u"offices"_s].toArray();
    ASSERT_EQ(offices.size(), 1);
    EXPECT_EQ(offices[0][u"id"_s], berlin);
    EXPECT_EQ(offices[0][u"paused"_s], true) << "a paused office is still listed";
    EXPECT_EQ(offices[0][u"agents"_s].toArray(),
              (QJsonArray{QJsonObject{{u"id"_s, analyst}, {u"name"_s, u"Analyst"_s}, {u"role"_s, server.agents[0].role},
                                      {u"provider"_s, server.agents[0].provider}, {u"model"_s, server.agents[0].model}}}));
    const QJsonObject paused = call(submit(u"r"_s));
    EXPECT_EQ(test::resultText(paused), cloud::delegationUnavailable) << "but nothing is sent to it";


    // A store whose team connection was never made lists nothing, with the status saying why.
    OfficeStore offline(dir.path() + u"/offline/office.json"_s);
    offline.hooks.refreshProviders = [] {};
    cloud::installCloudOfficeCenter(offline);
    tools::installOfficeTools(offline);
    const Desk offlineDirector = offline.state().desks.first();
    const QJsonObject nothing =
        finish(CloudOfficeTools::handle(QJsonObject{{u"operation"_s, u"list"_s}}, offline, offlineDirector, newID()))
            .value.value_or(QJsonObject{});
    EXPECT_EQ(nothing[u"structuredContent"_s].toObject(),
              (QJsonObject{{u"offices"_s, QJsonArray{}}, {u"connection"_s, u"Not connected"_s}}));
}

TEST_F(CloudToolTest, StatusReadsOnlyTheCallingJobsAssignments)
{
    ASSERT_FALSE(call(submit(u"ships"_s))[u"isError"_s].toBool());
    const QJsonObject own = call(QJsonObject{{u"operation"_s, u"status"_s}, {u"requestID"_s, u"ships"_s}});
    EXPECT_EQ(test::resultPayload(own)[u"taskID"_s], server.tasks.first().id);
    const QUuid otherJob = test::addJobTo(*store, director, office, JobStatus::running);
    const QJsonObject other = call(QJsonObject{{u"operation"_s, u"status"_s}, {u"requestID"_s, u"ships"_s}}, otherJob);
    EXPECT_EQ(test::resultText(other), u"No cloud assignment with that requestID belongs to this task."_s);
}

// ---- Through the SDK's client --------------------------------------------------------------------------

class CloudToolSdkRoadTest : public test::McpSdkRoadTest<CloudToolTest> {
protected:
    void SetUp() override
    {
        McpSdkRoadTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString folder = dir.path() + u"/run"_s;
        QDir().mkpath(folder);
        road = test::startLiveToolRoad(*store, director, directorJob, folder);
    }
    static QJsonObject sdkCall(const QJsonObject& arguments)
    {
        return QJsonObject{{u"name"_s, u"lnh_cloud"_s}, {u"arguments"_s, arguments}};
    }
};

TEST_F(CloudToolSdkRoadTest, TheDirectorDelegatesOnceAndReadsItsReceipt)
{
    const QJsonObject report = test::callThroughTheSdk(
        client, sdk, *road.broker,
        QJsonArray{sdkCall(QJsonObject{{u"operation"_s, u"list"_s}, {u"officeID"_s, u""_s}, {u"agentID"_s, u""_s},
                                       {u"requestID"_s, u""_s}, {u"prompt"_s, u""_s}}),
                   sdkCall(submit(u"ships"_s, u"Count the ships in the harbour/bay."_s)),
                   sdkCall(submit(u"ships"_s, u"Count the ships in the harbour/bay."_s)),
                   sdkCall(submit(u"ships"_s, u"Count the boats."_s)),
                   sdkCall(QJsonObject{{u"operation"_s, u"status"_s}, {u"requestID"_s, u"ships"_s}})},
        kCloudClientWait);
    ASSERT_FALSE(report.isEmpty());

    bool listedHere = false;
    for (const QJsonValue& tool : report[u"tools"_s].toArray()) {
        if (tool[u"name"_s] == u"lnh_cloud"_s) {
            listedHere = true;
            EXPECT_EQ(tool[u"inputSchema"_s].toObject(), CloudOfficeTools::definition()[u"inputSchema"_s].toObject());
        }
    }
    EXPECT_TRUE(listedHere);

    const QJsonArray results = report[u"results"_s].toArray();
    ASSERT_EQ(results.size(), 5);
    const QJsonObject listed = test::resultPayload(results[0].toObject());
    EXPECT_EQ(listed[u"offices"_s].toArray().size(), 1);
    // The text reaches the client as the tool wrote it, its slashes escaped.
    EXPECT_TRUE(test::resultText(results[0].toObject()).contains(u"Research \\/ figures"_s))
        << test::resultText(results[0].toObject()).toStdString();

    ASSERT_EQ(server.tasks.size(), 1);
    const QString receiptID = json::uuidText(directorJob) + u":ships"_s;
    const QJsonObject expected{{u"requestID"_s, u"ships"_s},
                               {u"receiptID"_s, receiptID},
                               {u"taskID"_s, server.tasks.first().id},
                               {u"status"_s, u"queued"_s},
                               {u"output"_s, u""_s},
                               {u"error"_s, u""_s},
                               {u"followUp"_s, u"The managing director receives the results automatically when this "
                                               u"task's cloud assignments finish. Do not resubmit under a new reference."_s}};
    for (const int n : {1, 2, 4}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(results[n][u"isError"_s].toBool());
        EXPECT_EQ(test::resultPayload(results[n].toObject()), expected);
    }
    EXPECT_TRUE(results[3][u"isError"_s].toBool());
    EXPECT_EQ(test::resultText(results[3].toObject()), cloud::delegationKeyReused);
    EXPECT_EQ(server.tasks.first().prompt, u"Count the ships in the harbour/bay."_s);
    ASSERT_EQ(store->job(directorJob)->cloudDelegations->size(), 1);
}

} // namespace
} // namespace lnh
