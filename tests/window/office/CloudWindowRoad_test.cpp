// A cloud office end to end through the window and the runtime, as the owner meets it: the centre
// signs this computer in to a stand-in team server and saves a provider key on a cloud office; the
// owner grants the cloud office to the local office, finds it in the sidebar and opens its page;
// the owner writes to the managing director, who hands an assignment to a cloud agent with
// lnh_cloud through the bridge and the broker; the server finishes the task, and the centre's loop
// brings the result back to the director as one report. Afterwards neither the session token nor
// the provider key is in any file of the office's folder or in any logged line.

#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudOfficeView.h"
#include "engines/ClaudeTestSupport.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "model/JsonStream.h"
#include "platform/InMemoryKeychain.h"
#include "runtime/RunServices.h"
#include "support/EventLoop.h"
#include "support/FilesHolding.h"
#include "support/LogCapture.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "support/Tasks.h"
#include "tools-office/OfficeTools.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/workroom/MessageComposer.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh::cloud_window_road_test {
namespace {

using Server = test::StandInTeamServer;

const QString providerKey = u"sk-road-key-93d1f0a7c4"_s;
// The pause of the centre's loop between passes, as its timer is armed.
constexpr std::chrono::milliseconds loopSpan = CloudOfficeCenter::refreshInterval;

const QString cloudAnswer = u"The harbour handled 412 ships last month."_s;

QJsonObject mcpCall(const QString& tool, const QJsonObject& arguments)
{
    return {{u"mcpCall"_s, QJsonObject{{u"name"_s, tool}, {u"arguments"_s, arguments}}}};
}

// The office's window over a store that runs its tasks, the managing director on the Claude Code
// stand-in, the team server a stand-in on a loopback port with one cloud office and its agent, and
// the keychain in memory. Everything that is logged meanwhile is kept.
class CloudWindowRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        log.emplace();
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        berlin = server.addOffice(u"Berlin"_s, u"Research"_s);
        analyst = server.addAgent(berlin, u"Analyst"_s);

        openOffice({.claude = true, .officeTools = true, .companySetUp = true});
        // As the application wires it: the centre before the tools, which offer lnh_cloud only
        // when it exists, and every good read of the team state followed by a poll of the
        // assignments.
        cloud::installCloudOfficeCenter(*store, [](OfficeStore& owner) {
            if (const std::function<void()>& check = runtime::runServices(owner).checkCloudDelegations)
                check();
        });
        tools::installOfficeTools(*store);
        ASSERT_TRUE(runtime::runServices(*store).appTools.contains(u"lnh_cloud"_s));
        center = cloud::cloudCenter(*store);
        ASSERT_NE(center, nullptr);
        employ(director, addStandInClaude(claude).id);
    }

    void TearDown() override
    {
        server.release();
        if (store)
            test::waitUntil([&] { return !cloud::cloudDelegationsPolling(*store); });
        OfficeRoad::TearDown();
        Keychain::setShared(nullptr);
        log.reset();
    }

    static void click(QAbstractButton* button) { test::clickAsOwner(button); }

    OfficeRailButton* officeRow(const QUuid& id) const
    {
        for (OfficeRailButton* row : view->leftColumn()->findChildren<OfficeRailButton*>(u"officeRow"_s))
            if (row->title().startsWith(store->state().office(id)->name))
                return row;
        return nullptr;
    }

    // The director's first run hands the cloud agent an assignment with lnh_cloud and answers a
    // plan without local work; its next run, the report, answers a plan too.
    void scriptDirector() const
    {
        const QString plan = test::compactJson(test::directorPlan(u"The Berlin office is counting the ships."_s));
        const QJsonObject submit{{u"operation"_s, u"submit"_s},
                                 {u"officeID"_s, berlin},
                                 {u"agentID"_s, analyst},
                                 {u"requestID"_s, u"ships"_s},
                                 {u"prompt"_s, u"Count the ships of the harbour last month."_s}};
        claude.scriptRuns(
            QJsonArray{test::concat({test::opening(),
                                     {test::sendJson(R"({"type": "system", "subtype": "init", "session_id": "S-1"})"),
                                      mcpCall(u"lnh_cloud"_s, submit), test::textDelta(plan), test::successResult(plan)},
                                     test::closing()}),
                       test::answering(test::compactJson(test::directorPlan(u"Berlin counted 412 ships."_s)))},
            test::FakeClaude::signedIn());
    }

    QList<Job> reports() const
    {
        return jobsWhere([&](const Job& job) { return job.title.startsWith(u"Cloud results · "_s); });
    }

    Server server;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::optional<test::LogCapture> log;
    test::FakeClaude claude;
    CloudOfficeCenter* center = nullptr;
    QString berlin;
    QString analyst;
};

TEST_F(CloudWindowRoad, SignedInAndGrantedTheDirectorDelegatesAndTheReportComesBackWithNoSecretOnDisk)
{
    // 1. The centre sets up the team and signs in; the token goes to the keychain.
    test::finish(center->signIn().connect(server.address(), u"Ada"_s, server.setupSecret, u"Harbour Team"_s));
    ASSERT_TRUE(center->preferences().connected) << center->issue().value_or(QString()).toStdString();
    ASSERT_EQ(server.sessions.size(), 1);
    const QString token = server.sessions.firstKey();
    ASSERT_TRUE(test::finish(center->refresh()).value.value_or(false));
    EXPECT_EQ(center->status(), u"Connected to Harbour Team"_s);

    // 2. A provider key saved on the cloud office reaches the server only.
    const auto saved = test::finish(center->administration().saveKey(berlin, u"anthropic"_s, providerKey));
    ASSERT_TRUE(saved.value) << (saved.error ? CloudOfficeCenter::describe(saved.error).toStdString() : "not ended");
    EXPECT_EQ(server.office(berlin)->keys.value(u"anthropic"_s), providerKey);

    // 3. The owner grants the cloud office to the local office.
    ASSERT_TRUE(center->grants().setCloudAllowed(true, office, berlin));
    EXPECT_TRUE(center->grants().canUseCloud(office, berlin));

    // 4. The window: the cloud office is a row of the sidebar, and its page opens.
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(test::waitUntil([&] { return cloudRow(u"Berlin"_s) != nullptr; }, test::kGenerousWaitMs));
    ASSERT_NO_FATAL_FAILURE(click(cloudRow(u"Berlin"_s)));
    EXPECT_EQ(view->pageRoute().area, office::PageRoute::Area::cloudOffice);
    const auto* page = view->findChild<CloudOfficeView*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->officeID(), berlin);
    EXPECT_TRUE(page->isVisible());

    // 5. The centre's loop runs as the runtime starts it: the first pass reads at once.
    center->start();

    // 6. The owner writes to the managing director on the local office's floor.
    scriptDirector();
    ASSERT_NO_FATAL_FAILURE(click(officeRow(office)));
    auto* floor = qobject_cast<FloorPage*>(view->page());
    ASSERT_NE(floor, nullptr) << "the window shows area " << int(view->pageRoute().area);
    QTest::keyClicks(floor->composer()->field(), u"How many ships did the harbour see last month?"_s);
    QTest::keyClick(floor->composer()->field(), Qt::Key_Return);
    test::settleWindow();

    // The director's run submits the assignment: one task on the server, for the agent.
    QList<Job> asked;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            asked = jobsWhere([&](const Job& job) {
                return job.deskID == director && job.cloudDelegations && !job.cloudDelegations->isEmpty();
            });
            return asked.size() == 1 && asked.first().cloudDelegations->first().taskID.has_value();
        },
        test::kGenerousWaitMs));
    const QUuid directorJob = asked.first().id;
    ASSERT_TRUE(endsDone(directorJob));
    ASSERT_EQ(server.tasks.size(), 1);
    EXPECT_EQ(server.tasks.first().agentID, analyst);
    EXPECT_EQ(server.tasks.first().officeID, berlin);
    EXPECT_EQ(job(directorJob).cloudDelegations->first().taskID.value_or(QString()), server.tasks.first().id);
    EXPECT_TRUE(reports().isEmpty()) << "no report before the cloud task ends";

    // 7. The server finishes the task; the loop's next pass, twelve seconds after the last, polls
    // and brings one report to the director, which runs and ends.
    server.tasks[0].status = u"done"_s;
    server.tasks[0].output = cloudAnswer;
    ASSERT_TRUE(test::waitUntil([&] { return timers.armed().contains(loopSpan); },
                                test::kGenerousWaitMs));
    timers.fire(loopSpan);
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 1; }, test::kGenerousWaitMs));
    const Job report = reports().first();
    EXPECT_EQ(report.deskID, director);
    EXPECT_EQ(report.title, u"Cloud results · "_s + job(directorJob).title);
    EXPECT_TRUE(report.prompt.contains(cloudAnswer)) << report.prompt.toStdString();
    ASSERT_TRUE(endsDone(report.id));
    EXPECT_EQ(job(directorJob).cloudDelegations->first().status, u"done"_s);
    EXPECT_EQ(job(directorJob).cloudDelegations->first().reportJobID, std::optional<QUuid>(report.id));

    // Later passes add no second report.
    ASSERT_TRUE(test::waitUntil([&] { return timers.armed().contains(loopSpan); },
                                test::kGenerousWaitMs));
    timers.fire(loopSpan);
    ASSERT_TRUE(test::waitUntil([&] { return !cloud::cloudDelegationsPolling(*store); }, test::kGenerousWaitMs));
    EXPECT_EQ(reports().size(), 1);

    // 8. The token and the key are in the keychain and on the server only.
    center->stop();
    ASSERT_TRUE(test::awaited(store->saveNow()));
    ASSERT_TRUE(test::filesHolding(work.path(), cloudAnswer.toUtf8()).contains(store->file())) << "the scan reads the state file";
    EXPECT_TRUE(test::filesHolding(work.path(), center->preferences().credentialID.toUtf8()).contains(center->file()))
        << "the scan reads the saved connection";
    for (const QString& secret : {token, providerKey}) {
        EXPECT_EQ(test::filesHolding(work.path(), secret.toUtf8()), QStringList()) << secret.toStdString();
        for (const QString& line : log->all())
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

} // namespace
} // namespace lnh::cloud_window_road_test
