// The conversation page of a Tessik office against the stand-in Tessik server: the composer's draft
// and its send, the cards' inputs and the actions they hand to the store (send, dismiss, the check
// of an unconfirmed delivery, approvals, stop, the browser), the header and notices, and when the
// list scrolls to its end.

#include "base/FunctionRef.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/views/TessikConversationPage.h"

#include "platform/LinkOpener.h"
#include "support/EventLoop.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikFixture.h"
#include "tessik/views/TessikOfficeState.h"
#include "tessik/views/TessikSetupSection.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTessikServer;
using Page = TessikOfficeState::Page;

// The Tessik office "Quillon" of the Tessik store fixture, signed in to the stand-in server, with
// its conversation page shown and the browser replaced by a recorder.
class TessikConversationPageTest : public test::TessikStoreTest {
public:
    void SetUp() override
    {
        TessikStoreTest::SetUp();
        const QList<QNetworkCookie> cookies{QNetworkCookie("portal_session", server.session.toUtf8())};
        tessik::setAPIOverride(*store, [this, cookies](const TessikConnection&) {
            return TessikAPI(CloudOfficeAPI::endpoint(server.address()), cookies);
        });
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });
        state = std::make_unique<TessikOfficeState>(*store, *store->state().office(quillon), Page::office);
        page = std::make_unique<TessikConversationPage>(*state);
        page->resize(900, 700);
        page->show();
    }
    void TearDown() override
    {
        server.release();
        page.reset();
        state.reset();
        platform::setLinkOpener({});
    }

    template <class T>
    T* find(const QString& name) const
    {
        T* found = page->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    bool shows(QWidget* widget) const { return widget && widget->isVisibleTo(page.get()); }
    MessageComposerField* field() const { return page->composer()->field(); }
    OfficePrimaryButton* sendButton() const { return page->composer()->sendButton(); }
    OfficeQuietButton* refreshButton() const { return find<OfficeQuietButton>(u"tessikRefreshRuns"_s); }
    std::optional<QString> shownIssue() const
    {
        auto* notice = find<TessikInlineNotice>(u"tessikConversationIssue"_s);
        return shows(notice) ? std::optional(notice->text()) : std::nullopt;
    }
    bool busy() const { return tessik::officeStatus(*store).busy().contains(quillon); }
    // Until the office is idle and what was saved is written, with whoever waited for it told: a
    // step that waits for a write goes on before the office can be busy.
    void waitIdle()
    {
        test::settleSaves(*store);
        ASSERT_TRUE(test::waitUntil([&] { return !busy(); }, test::kGenerousWaitMs));
        test::settleSaves(*store);
    }
    TessikConversationCard* card(const QUuid& taskID) const
    {
        TessikConversationCard* made = page->cardColumn()->card(taskID);
        EXPECT_TRUE(made) << "no card of the task";
        return made;
    }
    // With the server held, lets the send's account check through and waits until the turn
    // arrives, which stays unanswered until released.
    void waitForTheHeldTurn()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !server.receivedOn(u"/me"_s).isEmpty(); }, test::kGenerousWaitMs));
        server.release();
        server.hold();
        ASSERT_TRUE(test::waitUntil([&] { return turns() == 1; }, test::kGenerousWaitMs));
    }
    QScrollBar* scrollBar() const { return page->cardList()->verticalScrollBar(); }

    // Saves fail from here until unblocked: a file stands where the store's folder was.
    void blockSaving()
    {
        store->flushPendingSave(); // a write under way ends first
        ASSERT_TRUE(QDir(dir.path()).removeRecursively());
        QFile blocker(dir.path());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void unblockSaving()
    {
        ASSERT_TRUE(QFile::remove(dir.path()));
        ASSERT_TRUE(QDir().mkpath(dir.path()));
    }

    TessikTask addTask(const QString& status, FunctionRef<void(TessikTask&)> edit = {})
    {
        TessikTask made;
        made.prompt = u"Task "_s + status;
        made.status = status;
        const TessikConnection saved = *store->state().office(quillon)->tessik;
        made.endpoint = saved.endpoint;
        made.credentialID = saved.credentialID;
        made.principal = saved.principal;
        made.organization = saved.organization;
        if (edit)
            edit(made);
        store->editState([&](OfficeState& document) {
            Office& office = *document.office(quillon);
            QList<TessikTask> list = office.tessikTasks.value_or(QList<TessikTask>());
            list.append(made);
            office.tessikTasks = list;
        });
        return made;
    }

    std::unique_ptr<TessikOfficeState> state;
    std::unique_ptr<TessikConversationPage> page;
    QList<QUrl> opened;
};

TEST_F(TessikConversationPageTest, TheDraftStaysUntilTheStoreHoldsItsTask)
{
    QTest::keyClicks(field(), u"  Count the ships."_s);
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    const QString typed = u"  Count the ships.\n"_s;
    ASSERT_EQ(state->draft(), typed);
    ASSERT_TRUE(sendButton()->isEnabled());

    server.hold();
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    waitForTheHeldTurn();
    ASSERT_EQ(tasks(quillon).size(), 1);
    EXPECT_EQ(tasks(quillon).front().prompt, u"Count the ships."_s);
    // Stored, but its send is still under way: the draft stays and the page stays where it was.
    EXPECT_EQ(state->draft(), typed);
    EXPECT_EQ(field()->toPlainText(), typed);
    EXPECT_EQ(state->page(), Page::office);
    EXPECT_FALSE(sendButton()->isEnabled()); // the office is busy

    server.release();
    waitIdle();
    EXPECT_EQ(state->draft(), QString());
    EXPECT_EQ(field()->toPlainText(), QString());
    EXPECT_EQ(state->page(), Page::conversation);
    EXPECT_TRUE(tasks(quillon).front().runID);
    EXPECT_EQ(tasks(quillon).size(), 1);
}

TEST_F(TessikConversationPageTest, ADraftEditedDuringTheSendStays)
{
    state->setDraft(u"Count the ships."_s);
    server.hold();
    page->composer()->send();
    waitForTheHeldTurn();
    QTest::keyClick(field(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field(), u" And the boats."_s);
    server.release();
    waitIdle();
    EXPECT_EQ(state->draft(), u"Count the ships. And the boats."_s);
    EXPECT_EQ(field()->toPlainText(), u"Count the ships. And the boats."_s);
    EXPECT_EQ(state->page(), Page::office);
    ASSERT_EQ(tasks(quillon).size(), 1);
    EXPECT_EQ(tasks(quillon).front().prompt, u"Count the ships."_s);
}

TEST_F(TessikConversationPageTest, ARefusedSendKeepsTheDraftAndShowsTheStoresReason)
{
    state->setIssue(u"An earlier problem of the page."_s);
    state->setDraft(u"Count the ships."_s);
    blockSaving();
    page->composer()->send();
    waitIdle();
    unblockSaving();
    EXPECT_TRUE(tasks(quillon).isEmpty());
    EXPECT_EQ(state->draft(), u"Count the ships."_s);
    EXPECT_EQ(state->page(), Page::office);
    const QString reason = tessik::officeStatus(*store).issue().value(quillon);
    EXPECT_FALSE(reason.isEmpty());
    // The send cleared the page's own problem, so the store's reason shows.
    EXPECT_EQ(shownIssue(), reason);
    EXPECT_EQ(turns(), 0);
}

TEST_F(TessikConversationPageTest, OnlyADraftWithinTheLimitIsSentFromReturn)
{
    const struct {
        const char* what;
        QString text;
        bool sendable;
    } cases[] = {
        {"32,000 bytes", QString(32'000, u'a'), true},
        {"32,001 bytes", QString(32'001, u'a'), false},
        {"16,000 two-byte characters", QString(16'000, QChar(0x00E9)), true},
        {"32,000 bytes and a surrounding space", u" "_s + QString(32'000, u'a'), false},
        {"spaces and line breaks only", u"  \n\t \n"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = tasks(quillon).size();
        state->setDraft(c.text);
        EXPECT_EQ(sendButton()->isEnabled(), c.sendable);
        EXPECT_EQ(field()->canSend(), c.sendable);
        QTest::keyClick(field(), Qt::Key_Return);
        // The store holds a sent message before the send returns.
        EXPECT_EQ(tasks(quillon).size(), before + (c.sendable ? 1 : 0));
        waitIdle();
        EXPECT_EQ(state->draft(), c.sendable ? QString() : c.text);
    }
}

TEST_F(TessikConversationPageTest, ReviewCardsSendAndDismissThroughTheStore)
{
    const QUuid job = directorJob();
    const TessikTask toSend = handoff(job, u"survey-1"_s, u"Count the ships."_s);
    const TessikTask toDismiss = handoff(job, u"survey-2"_s, u"Count the boats."_s);
    const TessikTask failsToDismiss = handoff(job, u"survey-3"_s, u"Count the gulls."_s);

    const TessikConversationCard::Inputs inputs = card(toSend.id)->inputs();
    EXPECT_EQ(inputs.task, toSend);
    EXPECT_TRUE(inputs.expanded);
    EXPECT_TRUE(inputs.canAct);
    EXPECT_FALSE(inputs.busy);
    EXPECT_FALSE(inputs.paused);
    EXPECT_EQ(inputs.author, store->desk(director)->name);
    EXPECT_EQ(find<QLabel>(u"tessikPendingCount"_s)->text(), u"3 to review"_s);

    Q_EMIT card(toSend.id)->sendRequested();
    EXPECT_TRUE(card(toSend.id)->inputs().busy);
    waitIdle();
    EXPECT_EQ(server.turnsWithKey(keyOf(toSend)), 1);
    EXPECT_EQ(task(quillon, toSend.id).status, u"running"_s);
    EXPECT_EQ(card(toSend.id)->inputs().task.status, u"running"_s);

    state->setIssue(u"An earlier problem of the page."_s);
    Q_EMIT card(toDismiss.id)->dismissRequested();
    test::settleSaves(*store);
    EXPECT_EQ(task(quillon, toDismiss.id).status, u"dismissed"_s);
    EXPECT_EQ(shownIssue(), std::nullopt);
    EXPECT_FALSE(card(toDismiss.id)->inputs().expanded); // finished: closed unless opened

    blockSaving();
    Q_EMIT card(failsToDismiss.id)->dismissRequested();
    test::settleSaves(*store);
    unblockSaving();
    EXPECT_EQ(task(quillon, failsToDismiss.id).status, u"awaitingReview"_s);
    ASSERT_TRUE(shownIssue());
    EXPECT_FALSE(shownIssue()->isEmpty());
    EXPECT_EQ(turns(), 1);
}

TEST_F(TessikConversationPageTest, AnUncertainDeliveryIsCheckedWithTheSameTask)
{
    const TessikTask prepared = handoff(directorJob());
    server.script("POST", u"/api/turn"_s, Server::json(QJsonObject{{u"error"_s, u"Down."_s}}, 500));
    Q_EMIT card(prepared.id)->sendRequested();
    waitIdle();
    ASSERT_EQ(task(quillon, prepared.id).status, u"uncertain"_s);
    EXPECT_EQ(card(prepared.id)->inputs().task.status, u"uncertain"_s);

    Q_EMIT card(prepared.id)->sendRequested();
    waitIdle();
    EXPECT_EQ(server.turnsWithKey(keyOf(prepared)), 2);
    EXPECT_EQ(server.runOfKey.size(), 1);
    ASSERT_EQ(tasks(quillon).size(), 1);
    EXPECT_EQ(task(quillon, prepared.id).status, u"running"_s);
    EXPECT_EQ(page->cardColumn()->cards().size(), 1);
}

TEST_F(TessikConversationPageTest, RefreshApprovalsStopAndTheBrowserGoThroughTheCards)
{
    const TessikTask prepared = handoff(directorJob());
    Q_EMIT card(prepared.id)->sendRequested();
    waitIdle();
    const QString run = *task(quillon, prepared.id).runID;
    server.addRunAwaitingApproval(run, u"req-1"_s, u"Run the survey script?"_s);

    // Refresh reads the runs and clears the page's own problem first.
    state->setIssue(u"An earlier problem of the page."_s);
    ASSERT_TRUE(refreshButton()->isEnabled());
    QTest::mouseClick(refreshButton(), Qt::LeftButton);
    EXPECT_EQ(state->issue(), std::nullopt);
    EXPECT_FALSE(refreshButton()->isEnabled()); // busy while it reads
    waitIdle();
    ASSERT_EQ(task(quillon, prepared.id).status, u"approval"_s);
    ASSERT_EQ(card(prepared.id)->inputs().task.pendingApprovals.size(), 1);

    Q_EMIT card(prepared.id)->approveRequested(u"req-1"_s, true);
    waitIdle();
    ASSERT_EQ(server.decisions.value(u"req-1"_s).size(), 1);

    Q_EMIT card(prepared.id)->stopRequested();
    waitIdle();
    EXPECT_EQ(server.stopped, QStringList{run});

    Q_EMIT card(prepared.id)->openTessikRequested();
    EXPECT_EQ(opened, QList<QUrl>{CloudOfficeAPI::endpoint(server.address())});
}

TEST_F(TessikConversationPageTest, CardsFollowTheAccountTheAuthorAndTheOwnersChoice)
{
    // The empty office first.
    EXPECT_TRUE(shows(find<QWidget>(u"tessikConversationEmpty"_s)));
    EXPECT_EQ(find<QLabel>(u"emptyTitle"_s)->text(), u"A direct line to Quillon."_s);
    EXPECT_FALSE(shows(find<QLabel>(u"tessikPendingCount"_s)));
    EXPECT_FALSE(shows(find<QWidget>(u"tessikSignInPrompt"_s)));

    const QUuid goneJob = directorJob();
    const TessikTask running = addTask(u"running"_s);
    const TessikTask done = addTask(u"done"_s);
    const TessikTask otherAccount = addTask(u"awaitingReview"_s, [](TessikTask& t) { t.credentialID = u"other"_s; });
    const TessikTask orphan = addTask(u"awaitingReview"_s, [&](TessikTask& t) { t.sourceJobID = goneJob; });
    store->editState([&](OfficeState& document) { document.jobs.removeIf([&](const Job& j) { return j.id == goneJob; }); });
    EXPECT_FALSE(shows(find<QWidget>(u"tessikConversationEmpty"_s)));
    EXPECT_EQ(find<QLabel>(u"tessikPendingCount"_s)->text(), u"2 to review"_s);

    const struct {
        const char* name;
        QUuid task;
        bool expanded;
        bool canAct;
    } cases[] = {
        {"running", running.id, true, true},
        {"done", done.id, false, true},
        {"another account", otherAccount.id, true, false},
        {"a handoff whose job is gone", orphan.id, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(card(c.task)->inputs().expanded, c.expanded);
        EXPECT_EQ(card(c.task)->inputs().canAct, c.canAct);
        EXPECT_EQ(card(c.task)->inputs().author, std::nullopt);
    }

    // The owner's choice wins in both directions.
    Q_EMIT card(running.id)->expandedToggled(false);
    Q_EMIT card(done.id)->expandedToggled(true);
    EXPECT_FALSE(card(running.id)->inputs().expanded);
    EXPECT_TRUE(card(done.id)->inputs().expanded);

    // Signed out: every card loses its actions, the prompt leads to the connection page and the
    // runs cannot be refreshed; the composer's field is off.
    editConnection(quillon, [](TessikConnection& c) { c.connected = false; });
    for (const auto& c : cases)
        EXPECT_FALSE(card(c.task)->inputs().canAct) << c.name;
    EXPECT_FALSE(refreshButton()->isEnabled());
    EXPECT_FALSE(field()->isEnabled());
    ASSERT_TRUE(shows(find<QWidget>(u"tessikSignInPrompt"_s)));
    QTest::mouseClick(find<OfficePrimaryButton>(u"tessikConversationSignIn"_s), Qt::LeftButton);
    EXPECT_EQ(state->page(), Page::connection);

    // Paused, the cards know it.
    editConnection(quillon, [](TessikConnection& c) { c.connected = true; });
    store->editState([&](OfficeState& document) { document.office(quillon)->paused = true; });
    EXPECT_TRUE(card(running.id)->inputs().paused);
}

TEST_F(TessikConversationPageTest, TheListScrollsToItsEndWhenTheNumberOfTasksChanges)
{
    // A page shown again with many tasks opens at the top, with cards made only near it.
    for (int i = 0; i < 300; ++i)
        addTask(i % 2 ? u"done"_s : u"running"_s, [i](TessikTask& t) { t.created = Date::fromUnixSeconds(1767225600 + i); });
    page = std::make_unique<TessikConversationPage>(*state);
    page->resize(900, 700);
    page->show();
    ASSERT_TRUE(test::waitUntil([&] { return scrollBar()->maximum() > 0; }, test::kGenerousWaitMs));
    test::settle();
    EXPECT_EQ(scrollBar()->value(), 0);
    EXPECT_LT(page->cardColumn()->cards().size(), 300);

    // A task that changes only its contents does not move the list.
    const TessikTask first = state->tasks().front();
    editTask(quillon, first.id, [](TessikTask& t) { t.status = u"failed"_s; });
    test::settle();
    EXPECT_EQ(scrollBar()->value(), 0);

    const auto atEnd = [&] { return scrollBar()->maximum() > 0 && scrollBar()->value() == scrollBar()->maximum(); };
    const TessikTask added = addTask(u"running"_s);
    ASSERT_TRUE(test::waitUntil(atEnd, test::kGenerousWaitMs));
    EXPECT_TRUE(page->cardColumn()->card(added.id));
    // The bottom marker is in view.
    QWidget* bottom = find<QWidget>(u"tessikConversationBottom"_s);
    const QPoint marker = bottom->mapTo(page->cardList()->viewport(), QPoint(0, 0));
    EXPECT_LE(marker.y(), page->cardList()->viewport()->height());
    EXPECT_GE(marker.y(), 0);

    // Scrolled back up by the owner, a removed task takes the list to its end again.
    scrollBar()->setValue(0);
    store->editState([&](OfficeState& document) { document.office(quillon)->tessikTasks->removeFirst(); });
    ASSERT_TRUE(test::waitUntil(atEnd, test::kGenerousWaitMs));
}

} // namespace
} // namespace lnh
