// An agent asks the owner through lnh_ask_user, end to end: a client nobody here wrote (the MCP
// TypeScript SDK's stdio client, run with node) calls the tool through the bridge we built and a
// broker over the run's own tool dispatcher. The question reaches the office as the task's waiting
// question; the owner answers it on the conversation card, and the blocked call returns the
// answer. A call the agent cancels leaves no question waiting.

#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "runtime/RunServices.h"
#include "runtime/RunToolDispatcher.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "tools-office/AgentQuestionTool.h"
#include "tools-office/McpSdkRoad.h"
#include "tools-office/OfficeTools.h"
#include "tools/ManagedToolBroker.h"
#include "tools/ManagedTools.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "viewblocks/state/OfficeConversationItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Starting node and the bridge takes long on a busy machine; a road that works ends in seconds.
constexpr int kAskClientWait = 120000;

class AskUserRoadTest : public test::McpSdkRoadTest<test::StoreTest> {
protected:
    void SetUp() override
    {
        McpSdkRoadTest::SetUp();
        if (IsSkipped())
            return;
        tools::installOfficeTools(*store);
        // A running task of the worker whose run reports to the office as the run task's does.
        jobID = addJob(JobStatus::running);
        road = test::startLiveToolRoad(*store, worker, jobID, dir.path());
    }

    // Starts the client, which lists the tools and then asks with `arguments`.
    void ask(const QJsonObject& arguments)
    {
        test::startSdkClient(client, sdk, u"sdk-ask.cjs"_s, *road.broker,
                             QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    }

    // The client's next report line; empty when none came.
    QJsonObject nextLine()
    {
        const bool arrived = test::waitUntil(
            [&] { return client.canReadLine() || client.state() == QProcess::NotRunning; }, kAskClientWait);
        if (!arrived || !client.canReadLine()) {
            ADD_FAILURE() << "the client printed nothing: " << client.readAllStandardError().toStdString();
            return {};
        }
        return QJsonDocument::fromJson(client.readLine()).object();
    }

    QList<AgentInputRequest> waiting() const { return runtime::status(*store).inputRequests().value(jobID); }

    QUuid jobID;
};

TEST_F(AskUserRoadTest, TheOwnersAnswerOnTheCardReachesTheWaitingCall)
{
    ask({{u"question"_s, u"  Which launch day?  "_s}, {u"detail"_s, u"Marketing needs a date."_s},
         {u"options"_s, QJsonArray{u"Monday"_s, u"Friday"_s}}});

    // The listing shows the tool's closed schema as it is defined.
    const QJsonObject listed = nextLine();
    bool found = false;
    for (const QJsonValue& tool : listed[u"tools"_s].toArray()) {
        if (tool[u"name"_s] == u"lnh_ask_user"_s) {
            found = true;
            EXPECT_EQ(tool[u"inputSchema"_s].toObject(), AgentQuestionTool::definition()[u"inputSchema"_s].toObject());
            EXPECT_EQ(tool[u"description"_s], AgentQuestionTool::definition()[u"description"_s]);
        }
    }
    EXPECT_TRUE(found) << QJsonDocument(listed).toJson().toStdString();

    // The question waits on the task, trimmed, with its choices.
    ASSERT_TRUE(test::waitUntil([&] { return !waiting().isEmpty(); }, kAskClientWait))
        << client.readAllStandardError().toStdString();
    EXPECT_EQ(waiting()[0].question, u"Which launch day?"_s);
    EXPECT_EQ(job(jobID).status, JobStatus::approval);
    EXPECT_EQ(job(jobID).question, u"Which launch day?"_s);

    // The owner types an answer on the card, with stray spaces, and sends it.
    const QList<OfficeConversationItem> pending = OfficeConversationItem::pending(*store, office, {}, Date::now());
    ASSERT_EQ(pending.size(), 1);
    ASSERT_EQ(pending[0].kind, OfficeConversationItem::Kind::input);
    OfficeConversationCard card(*store, pending[0], 1, true, [](bool) {}, [] {}, [] {});
    card.show();
    auto* field = card.findChild<MessageComposerField*>(u"officeQuestionAnswer"_s);
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, u"  Thursday  "_s);
    QTest::keyClick(field, Qt::Key_Return);

    const QJsonObject answered = nextLine();
    EXPECT_EQ(answered[u"result"_s][u"content"_s][0][u"text"_s], u"User answer: Thursday"_s)
        << QJsonDocument(answered).toJson().toStdString();
    EXPECT_EQ(answered[u"result"_s][u"structuredContent"_s][u"answer"_s], u"Thursday"_s);
    EXPECT_TRUE(waiting().isEmpty());
}

TEST_F(AskUserRoadTest, ACancelledCallLeavesNoQuestionWaiting)
{
    ask({{u"question"_s, u"Proceed?"_s}, {u"detail"_s, u""_s}, {u"options"_s, QJsonArray()}});
    nextLine();
    ASSERT_TRUE(test::waitUntil([&] { return !waiting().isEmpty(); }, kAskClientWait))
        << client.readAllStandardError().toStdString();

    client.write("cancel\n");
    EXPECT_TRUE(test::waitUntil([&] { return waiting().isEmpty(); }, kAskClientWait)) << "the question still waits";
    const QJsonObject ended = nextLine();
    EXPECT_TRUE(ended.contains(u"failure"_s)) << QJsonDocument(ended).toJson().toStdString();
    // The question left the task too, and the run may ask again.
    EXPECT_FALSE(job(jobID).question);
}

} // namespace
} // namespace lnh
