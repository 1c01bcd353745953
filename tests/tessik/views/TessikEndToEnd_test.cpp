// A Tessik office end to end through the window and the runtime, as the owner meets it: a Tessik
// office is added with the new-office sheet and its floor leads to the connection; the owner signs in through the browser
// (the stand-in server redeems the one-time code) and lets the local office's managing director
// hand work over; the director, asked on the floor, prepares a handoff with lnh_tessik through the
// bridge and the broker, which waits on the Tessik page for the owner's review; the owner sends
// it, answers the run's approval, the run ends, and one report job brings the result back to the
// director.

#include "base/FunctionRef.h"
#include "engines/ClaudeTestSupport.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "platform/InMemoryKeychain.h"
#include "platform/LinkOpener.h"
#include "platform/PrivateLineSocket.h"
#include "platform/RuntimeHostPaths.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/RunServices.h"
#include "store/OfficeOperations.h"
#include "support/EventLoop.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "support/Tasks.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikMonitoring.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikSignIn.h"
#include "tessik/TessikTasks.h"
#include "tessik/views/TessikConnectionPage.h"
#include "tessik/views/TessikConversationCard.h"
#include "tessik/views/TessikOfficeView.h"
#include "tools-office/OfficeTools.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/office/NewOfficeSheet.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/workroom/MessageComposer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using TessikServer = test::StandInTessikServer;

const QString handoffText = u"Count the ships that called at the harbour last month."_s;
const QString tessikAnswer = u"The harbour saw 412 ships last month."_s;

QJsonObject toolCall(const QString& tool, const QJsonObject& arguments)
{
    return {{u"mcpCall"_s, QJsonObject{{u"name"_s, tool}, {u"arguments"_s, arguments}}}};
}

// The office's window over a store that runs its tasks, the managing director on the Claude Code
// stand-in, the Tessik server a stand-in on loopback, the keychain in memory, the browser a
// recorder and the sign-in's callback socket in the test's folder.
class TessikEndToEnd : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        server.addPersonas(1);
        ASSERT_TRUE(QDir().mkpath(work.path() + u"/run"_s));
        paths.emplace(work.path() + u"/office.json"_s, work.path() + u"/run"_s);
        ASSERT_TRUE(paths->prepare());
        TessikAuthentication::setCallbackSocket(TessikAuthentication::callbackSocketPath(*paths));
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });

        openOffice({.claude = true, .officeTools = true, .companySetUp = true});
        tools::installOfficeTools(*store);
        ASSERT_TRUE(runtime::runServices(*store).appTools.contains(u"lnh_tessik"_s));
        employ(director, addStandInClaude(claude).id);
    }
    void TearDown() override
    {
        server.release();
        OfficeRoad::TearDown();
        platform::setLinkOpener({});
        TessikAuthentication::setCallbackSocket(QString());
        Keychain::setShared(nullptr);
    }

    OfficeRailButton* officeRow(const QUuid& id) const
    {
        for (OfficeRailButton* row : view->leftColumn()->findChildren<OfficeRailButton*>(u"officeRow"_s))
            if (row->title().startsWith(store->state().office(id)->name))
                return row;
        return nullptr;
    }
    TessikOfficeView* tessikPage() const
    {
        return view->page() ? view->page()->findChild<TessikOfficeView*>() : nullptr;
    }
    // A button of the page by its text.
    QAbstractButton* buttonNamed(const QString& text) const
    {
        for (QAbstractButton* button : tessikPage()->findChildren<QAbstractButton*>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }
    // A button of the card of one task, by its name.
    QAbstractButton* cardButton(const QUuid& taskID, const QString& name) const
    {
        for (TessikConversationCard* card : tessikPage()->findChildren<TessikConversationCard*>())
            if (card->inputs().task.id == taskID)
                return card->findChild<QAbstractButton*>(name);
        return nullptr;
    }
    QList<TessikTask> tasks() const { return store->state().office(quillon)->tessikTasks.value_or(QList<TessikTask>()); }
    QList<Job> reports() const
    {
        return jobsWhere([&](const Job& job) { return job.title.startsWith(u"Tessik results · "_s); });
    }

    // One tick of the runtime, each a little later than the one before; then waits for the Tessik
    // poll it may have started to end.
    // One tick of the runtime, once the office is idle: a poll that finds the office busy (a step
    // still being written) waits for a later tick.
    void tick()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !tessik::officeStatus(*store).busy().contains(quillon); }, test::kGenerousWaitMs));
        now = now.addingSeconds(tessik::pollIntervalSeconds + 1);
        runtime::runtimeTick(*store, false, now);
        ASSERT_TRUE(test::waitUntil([&] { return !tessik::officeStatus(*store).busy().contains(quillon); }, test::kGenerousWaitMs));
    }

    // Starts a Tessik operation once no other one holds the office, as the page's buttons are
    // enabled only then, and waits until it is over.
    void whenIdle(FunctionRef<QCoro::Task<void>()> operation)
    {
        ASSERT_TRUE(test::waitUntil([&] { return !tessik::officeStatus(*store).busy().contains(quillon); }, test::kGenerousWaitMs));
        const auto result = test::begin(operation());
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_FALSE(result->error);
    }

    // The director's first run prepares the handoff with lnh_tessik and answers a plan without
    // local work; its next run, the report, answers a plan too.
    void scriptDirector() const
    {
        const QString plan = test::compactJson(test::directorPlan(u"Tessik will count the ships once you send it."_s));
        const QJsonObject prepare{{u"operation"_s, u"prepare"_s},
                                  {u"officeID"_s, quillon.toString(QUuid::WithoutBraces).toUpper()},
                                  {u"requestID"_s, u"ships"_s},
                                  {u"prompt"_s, handoffText}};
        claude.scriptRuns(
            QJsonArray{test::concat({test::opening(),
                                     {test::sendJson(R"({"type": "system", "subtype": "init", "session_id": "S-1"})"),
                                      toolCall(u"lnh_tessik"_s, prepare), test::textDelta(plan), test::successResult(plan)},
                                     test::closing()}),
                       test::answering(test::compactJson(test::directorPlan(u"Tessik counted 412 ships."_s)))},
            test::FakeClaude::signedIn());
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    TessikServer server;
    std::optional<RuntimeHostPaths> paths;
    test::FakeClaude claude;
    QList<QUrl> opened;
    QUuid quillon;
    Date now = Date::now();
};

TEST_F(TessikEndToEnd, AHandoffIsReviewedSentApprovedAndReportedToTheDirectorOnce)
{
    using Page = TessikOfficeState::Page;
    ASSERT_NO_FATAL_FAILURE(openWindow());

    // 1. The owner adds a Tessik office with the new-office sheet; its page opens on the floor,
    // which offers the connection.
    view->state().modal = OfficeModal{OfficeModal::Kind::newOffice};
    view->changed();
    test::settle();
    auto* sheet = qobject_cast<NewOfficeSheet*>(view->sheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(sheet->card(u"tessik"_s)));
    QTest::keyClicks(sheet->nameField(), u"Quillon"_s);
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(sheet->createButton()));
    test::settle();
    ASSERT_TRUE(view->state().selectedOffice);
    quillon = *view->state().selectedOffice;
    EXPECT_EQ(store->state().office(quillon)->driver, u"tessik"_s);
    ASSERT_NE(tessikPage(), nullptr);
    TessikOfficeState& page = tessikPage()->state();
    EXPECT_EQ(page.page(), Page::office);
    EXPECT_EQ(tessikPage()->statusText(), u"Tessik \u00B7 Set up connection"_s);
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(buttonNamed(u"Connect Tessik"_s)));
    test::settle();
    EXPECT_EQ(page.page(), Page::connection);

    // 2. The owner types the address and signs in: the browser opens, the stand-in redeems the code.
    auto* address = tessikPage()->findChild<QLineEdit*>(u"tessikEndpoint"_s);
    ASSERT_NE(address, nullptr);
    QTest::keyClicks(address, server.address());
    auto* signInButton = tessikPage()->findChild<QAbstractButton*>(u"tessikSignIn"_s);
    ASSERT_NE(signInButton, nullptr);
    ASSERT_TRUE(signInButton->isEnabled());
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(signInButton));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, test::kGenerousWaitMs))
        << tessik::officeStatus(*store).issue().value(quillon).toStdString();
    EXPECT_EQ(signInButton->text(), u"Connecting\u2026"_s);
    const QString session = u"c2Vzc2lvbg."_s + QString(43, u'Z');
    server.session = session;
    server.script("POST", u"/auth/desktop/redeem"_s,
                  TessikServer::Reply{.status = 200,
                                      .body = R"({"ok":true})",
                                      .headers = {{"Set-Cookie", "portal_session=" + session.toUtf8() + "; Path=/; HttpOnly"}}});
    const QString state = QUrlQuery(opened.front()).queryItemValue(u"state"_s);
    ASSERT_TRUE(platform::sendPrivateLine(TessikAuthentication::callbackSocketPath(*paths),
                                          "tessik-desktop://auth/callback?code=one-time&state=" + state.toUtf8()));
    ASSERT_TRUE(test::waitUntil([&] { return page.connected() && !tessik::officeStatus(*store).busy().contains(quillon); },
                                test::kGenerousWaitMs));
    ASSERT_EQ(tessik::officeStatus(*store).issue().value(quillon), QString());
    EXPECT_EQ(tessikPage()->statusText(), u"Signed in \u00B7 Robin"_s);
    // Signed in, the page refreshes the workspace by itself.
    ASSERT_TRUE(test::waitUntil([&] { return store->state().office(quillon)->tessik->workspace.has_value(); },
                                test::kGenerousWaitMs));

    // 3. The owner lets the local office's director hand work over.
    ASSERT_TRUE(test::waitUntil([&] { return !tessik::officeStatus(*store).busy().contains(quillon); }, test::kGenerousWaitMs));
    test::settle();
    TessikLocalOfficeGrant* grant = nullptr;
    for (TessikLocalOfficeGrant* row : tessikPage()->findChildren<TessikLocalOfficeGrant*>())
        if (row->officeID() == office)
            grant = row;
    ASSERT_NE(grant, nullptr);
    ASSERT_TRUE(grant->isEnabled());
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(grant));
    EXPECT_EQ(store->state().office(quillon)->tessik->allowedLocalOfficeIDs, QList<QUuid>{office});

    // 4. The owner asks the managing director on the local office's floor.
    scriptDirector();
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(officeRow(office)));
    auto* floor = qobject_cast<FloorPage*>(view->page());
    ASSERT_NE(floor, nullptr) << "the window shows area " << int(view->pageRoute().area);
    QTest::keyClicks(floor->composer()->field(), u"How many ships did the harbour see last month?"_s);
    QTest::keyClick(floor->composer()->field(), Qt::Key_Return);
    test::settle();
    ASSERT_TRUE(test::waitUntil([&] { return tasks().size() == 1; }, test::kGenerousWaitMs));
    const QList<Job> asked = jobsWhere([&](const Job& job) { return job.deskID == director; });
    ASSERT_EQ(asked.size(), 1);
    const QUuid directorJob = asked.first().id;
    ASSERT_TRUE(endsDone(directorJob));

    // 5. The handoff waits for review on the Tessik page; nothing reached the server yet.
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(officeRow(quillon)));
    ASSERT_NE(tessikPage(), nullptr);
    TessikOfficeState& review = tessikPage()->state();
    ASSERT_EQ(review.tasks().size(), 1);
    const TessikTask handoff = review.tasks().first();
    EXPECT_EQ(handoff.status, u"awaitingReview"_s);
    EXPECT_EQ(handoff.prompt, handoffText);
    EXPECT_EQ(handoff.sourceJobID, std::optional<QUuid>(directorJob));
    EXPECT_EQ(review.pendingCount(), 1);
    EXPECT_EQ(review.author(handoff), store->desk(director)->name);
    EXPECT_TRUE(review.accountMatches(handoff));
    EXPECT_TRUE(server.receivedOn(u"/api/turn"_s).isEmpty());

    // 6. The owner sends it from its card on the conversation page: one turn, one run.
    review.setPage(Page::conversation);
    // Shown again, the page refreshes the workspace first; the card's send waits for it.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QAbstractButton* send = cardButton(handoff.id, u"tessikSend"_s);
            return send && send->isEnabled();
        },
        test::kGenerousWaitMs));
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(cardButton(handoff.id, u"tessikSend"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return tasks().first().runID.has_value(); }, test::kGenerousWaitMs));
    ASSERT_EQ(server.receivedOn(u"/api/turn"_s).size(), 1);
    ASSERT_EQ(tasks().first().runID, std::optional<QString>(u"run-1"_s));
    EXPECT_EQ(tasks().first().status, u"running"_s);

    // 7. The run asks for an approval; the runtime's poll brings it, the owner approves.
    server.addRunAwaitingApproval(u"run-1"_s, u"approval-1"_s, u"Read the harbour log?"_s);
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(test::waitUntil([&] { return tasks().first().status == u"approval"; }, test::kGenerousWaitMs));
    ASSERT_EQ(tasks().first().pendingApprovals.size(), 1);
    EXPECT_EQ(review.pendingCount(), 1);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QAbstractButton* approve = cardButton(handoff.id, u"tessikApprove"_s);
            return approve && approve->isEnabled();
        },
        test::kGenerousWaitMs));
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(cardButton(handoff.id, u"tessikApprove"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return server.decisions.value(u"approval-1"_s).size() == 1; },
                                test::kGenerousWaitMs));
    ASSERT_TRUE(test::waitUntil([&] { return !tessik::officeStatus(*store).busy().contains(quillon); }, test::kGenerousWaitMs));
    EXPECT_EQ(server.decisions.value(u"approval-1"_s).first().value(u"approved"_s), QJsonValue(true));

    // 8. The run ends; the poll stores the answer and one report goes to the director, which the
    // next tick starts, and which runs and ends.
    server.finishRun(u"run-1"_s, tessikAnswer);
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(test::waitUntil([&] { return tasks().first().status == u"done"; }, test::kGenerousWaitMs));
    EXPECT_EQ(tasks().first().output, tessikAnswer);
    EXPECT_EQ(review.pendingCount(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 1; }, test::kGenerousWaitMs));
    const Job report = reports().first();
    EXPECT_EQ(report.deskID, director);
    EXPECT_TRUE(report.prompt.contains(tessikAnswer)) << report.prompt.toStdString();
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(endsDone(report.id));

    // Later ticks and the owner's refresh bring no second report.
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_NO_FATAL_FAILURE(whenIdle([&] { return tessik::refreshTessik(*store, quillon); }));
    EXPECT_EQ(reports().size(), 1);
    EXPECT_EQ(server.receivedOn(u"/api/turn"_s).size(), 1);
}

} // namespace
} // namespace lnh
