// lnh_team as a managing director's agent calls it: through a client nobody here wrote (the MCP
// TypeScript SDK's stdio client, run with node), our bridge and a broker over the run's own tool
// dispatcher, to the real cloud office centre and a stand-in team server.

#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "fixtures/cloud/StandInConnection.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "tools-office/McpSdkRoad.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/TeamOfficeTools.h"
#include "tools-office/ToolResults.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::team_office_tools_sdk_road_test {
namespace {

using test::finish;

// Starting node and the bridge takes long on a busy machine; a road that works ends in seconds.
constexpr int kTeamClientWait = 180000;

const QString approveFirst = u"Approve this teammate for outbound handoffs in Team & cloud. Supply a requestID up to 100 "
                             "bytes and a scoped prompt up to 16 KB."_s;
const QString reused = u"This requestID already refers to a different team handoff. Reuse the original request unchanged."_s;
const QString followUp = u"LNH resumes the managing director with the actual replies. Do not resubmit under another reference."_s;

// A company that is set up and signed in to a stand-in team as Ada, whose office may hand work to
// Ines but not to the viewer Vera; its director runs a job with a live tool road.
class TeamToolSdkRoadTest : public test::McpSdkRoadTest<test::StoreTest> {
protected:
    void SetUp() override
    {
        McpSdkRoadTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        test::setUpCompany(*store);
        ASSERT_TRUE(test::saveStandInConnection(server, dir.path(), office, {}, [&](CloudOfficePreferences& p) {
            ines = server.addMember(u"Ines"_s, u"member"_s);
            vera = server.addMember(u"Vera"_s, u"viewer"_s);
            p.allowedTeamRecipients = QMap<QString, QStringList>{{json::uuidText(office), {ines, vera}}};
        }));
        cloud::installCloudOfficeCenter(*store);
        tools::installOfficeTools(*store);
        center = cloud::cloudCenter(*store);
        ASSERT_NE(center, nullptr);
        ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
        origin = test::addJobTo(*store, director, office, JobStatus::running,
                                [](Job& job) { job.title = u"Compare the vendors"_s; });
        const QString folder = dir.path() + u"/run"_s;
        QDir().mkpath(folder);
        road = test::startLiveToolRoad(*store, director, origin, folder);
    }
    void TearDown() override
    {
        server.release();
        McpSdkRoadTest::TearDown();
        Keychain::setShared(nullptr);
    }

    static QJsonObject call(const QString& operation, const QString& recipientID = {}, const QString& requestID = {},
                            const QString& prompt = {})
    {
        return QJsonObject{{u"name"_s, u"lnh_team"_s},
                           {u"arguments"_s, QJsonObject{{u"operation"_s, operation},
                                                        {u"recipientID"_s, recipientID},
                                                        {u"requestID"_s, requestID},
                                                        {u"prompt"_s, prompt}}}};
    }
    QJsonArray callAll(const QJsonArray& calls)
    {
        const QJsonObject report = test::callThroughTheSdk(client, sdk, *road.broker, calls, kTeamClientWait);
        return report[u"results"_s].toArray();
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    test::StandInTeamServer server;
    CloudOfficeCenter* center = nullptr;
    QString ines, vera;
    QUuid origin;
};

TEST_F(TeamToolSdkRoadTest, TheDirectorHandsOffOnceAndGetsTheAnswerBackAsOneJob)
{
    const QJsonArray results = callAll(QJsonArray{
        call(u"list"_s),
        call(u"handoff"_s, ines, u"figures"_s, u"  Check the Q3 figures/totals.\n"_s),
        call(u"handoff"_s, ines, u"figures"_s, u"Check the Q3 figures/totals."_s),
        call(u"handoff"_s, ines, u"figures"_s, u"Check the Q4 figures."_s),
        call(u"handoff"_s, vera, u"viewer"_s, u"Read this."_s),
        call(u"status"_s, {}, u"figures"_s),
    });
    ASSERT_EQ(results.size(), 6);

    const QJsonObject listed = test::resultPayload(results[0].toObject());
    EXPECT_EQ(listed[u"connection"_s], u"Connected to Harbour Team"_s);
    EXPECT_EQ(listed[u"members"_s].toArray(),
              (QJsonArray{QJsonObject{{u"id"_s, ines}, {u"name"_s, u"Ines"_s}, {u"role"_s, u"member"_s}}}))
        << "a viewer is never a recipient, approved or not";

    ASSERT_EQ(server.mail.size(), 1);
    const QString receipt = json::uuidText(origin) + u":figures"_s;
    const QJsonObject pending{{u"requestID"_s, u"figures"_s}, {u"receiptID"_s, receipt},
                              {u"mailID"_s, server.mail.first().id}, {u"recipient"_s, u"Ines"_s},
                              {u"state"_s, u"pending"_s},           {u"response"_s, u""_s},
                              {u"error"_s, u""_s},                  {u"followUp"_s, followUp}};
    for (const int n : {1, 2, 5}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(results[n][u"isError"_s].toBool()) << test::resultText(results[n].toObject()).toStdString();
        EXPECT_EQ(test::resultPayload(results[n].toObject()), pending);
    }
    EXPECT_TRUE(results[3][u"isError"_s].toBool());
    EXPECT_EQ(test::resultText(results[3].toObject()), reused);
    EXPECT_TRUE(results[4][u"isError"_s].toBool());
    EXPECT_EQ(test::resultText(results[4].toObject()), approveFirst);
    EXPECT_EQ(server.mail.first().prompt, u"Check the Q3 figures/totals."_s);
    EXPECT_EQ(server.mail.first().requestID, receipt);
    EXPECT_EQ(server.mail.first().targetID, ines);
    ASSERT_EQ(center->preferences().outgoingTeam.value_or(QList<TeamOfficeDispatch>{}).size(), 1);

    // Ines answers; the pass reads it, and the director's status call sees it.
    server.mail.first().state = u"done"_s;
    server.mail.first().response = u"Q3 totals check out."_s;
    EXPECT_TRUE(finish(center->handoffs().reconcileTeamHandoffs()).value);
    const QJsonArray later = callAll(QJsonArray{call(u"status"_s, {}, u"figures"_s)});
    ASSERT_EQ(later.size(), 1);
    QJsonObject done = pending;
    done[u"state"_s] = u"done"_s;
    done[u"response"_s] = u"Q3 totals check out."_s;
    EXPECT_EQ(test::resultPayload(later[0].toObject()), done);

    // Once the director's job is over, the answer comes back as one job, however often the pass runs.
    store->editTaskStampingCompletion(origin, [](Job& job) { job.status = JobStatus::done; });
    EXPECT_TRUE(finish(center->handoffs().reconcileTeamHandoffs()).value);
    EXPECT_TRUE(finish(center->handoffs().reconcileTeamHandoffs()).value);
    QList<Job> reports;
    for (const Job& job : store->state().jobs)
        if (job.parentID == origin)
            reports.append(job);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().title, u"Team replies · Compare the vendors"_s);
    EXPECT_TRUE(reports.first().prompt.contains(u"Q3 totals check out."_s));
    EXPECT_EQ(center->teamDispatch(receipt)->reportJobID, reports.first().id);
}

} // namespace
} // namespace lnh::team_office_tools_sdk_road_test
