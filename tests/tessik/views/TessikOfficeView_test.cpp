// The frame of a Tessik office's page: what it derives from the store for its pages, its header,
// which page it shows and what survives switching pages, the workspace refresh while it is shown
// (driven by hand-fired timers against the stand-in server), the browser links and the room
// designer.

#include "base/FunctionRef.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/views/TessikOfficeView.h"

#include "cloud/CloudOfficeAPI.h"
#include "model/OfficeStyle.h"
#include "platform/BootTimer.h"
#include "platform/LinkOpener.h"
#include "support/EventLoop.h"
#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikFixture.h"
#include "tessik/views/TessikConnectionPage.h"
#include "tessik/views/TessikConversationPage.h"
#include "tessik/views/TessikOfficeFloor.h"
#include "tessik/views/TessikWorkspaceView.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QLabel>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Page = TessikOfficeState::Page;
using std::chrono::milliseconds;

// The Tessik office "Quillon", signed in to the stand-in server, whose client the store builds
// straight on the stand-in; the browser is a recorder.
class TessikOfficeViewTest : public test::TessikStoreTest {
protected:
    void SetUp() override
    {
        TessikStoreTest::SetUp();
        server.addPersonas(1);
        tessik::setAPIOverride(*store, [](const TessikConnection& connection) {
            return TessikAPI(CloudOfficeAPI::endpoint(connection.endpoint),
                             {QNetworkCookie("portal_session", QByteArrayLiteral("session-1"))});
        });
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override
    {
        if (view)
            view.reset();
        server.release();
        platform::setLinkOpener({});
    }

    Office quillonOffice() const { return *store->state().office(quillon); }
    void editOffice(FunctionRef<void(Office&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(quillon)); });
    }

    TessikOfficeView& open(bool connection = false)
    {
        view = std::make_unique<TessikOfficeView>(*store, quillonOffice(), connection);
        view->resize(1100, 760);
        view->show();
        return *view;
    }
    TessikOfficeState& state() { return view->state(); }

    // Workspace refreshes that reached the server.
    qsizetype refreshes() const { return server.receivedOn(u"/api/personas"_s).size(); }
    // Waits until the page's refresh is over and `count` reached the server.
    bool refreshed(qsizetype count)
    {
        return test::waitUntil([&] { return refreshes() == count && !state().syncingWorkspace() && tessik::officeStatus(*store).busy().isEmpty(); });
    }
    bool sleeping(int loops) { return test::waitUntil([&] { return timers.armed().size() == loops; }); }

    ManualBootTimers timers;
    std::unique_ptr<TessikOfficeView> view;
    QList<QUrl> opened;
};

TEST_F(TessikOfficeViewTest, AShownConnectedPageRefreshesAtOnceAndEveryThirtySecondsUntilHidden)
{
    open();
    ASSERT_TRUE(refreshed(1));
    ASSERT_TRUE(sleeping(1));
    EXPECT_EQ(timers.armed(), QList<milliseconds>{TessikOfficeState::refreshInterval});
    EXPECT_TRUE(quillonOffice().tessik->workspace) << "the snapshot is stored";

    ASSERT_EQ(timers.fire(), 1);
    ASSERT_TRUE(refreshed(2));
    ASSERT_TRUE(sleeping(1));

    // Switching pages changes nothing about the loop.
    state().setPage(Page::connection);
    state().setPage(Page::workspace);
    EXPECT_EQ(timers.armed().size(), 1);
    EXPECT_EQ(refreshes(), 2);

    // Hidden: the sleep ends at once and nothing follows.
    view->hide();
    EXPECT_FALSE(state().isRefreshing());
    ASSERT_TRUE(sleeping(0));
    test::spin(20);
    EXPECT_EQ(refreshes(), 2);

    // Shown again: a new loop refreshes at once.
    view->show();
    ASSERT_TRUE(refreshed(3));
    ASSERT_TRUE(sleeping(1));

    // Hidden while a refresh waits for the account check: that refresh is cancelled, reads no
    // workspace and stores nothing, and no sleep follows it.
    const TessikConnection before = *quillonOffice().tessik;
    server.hold();
    ASSERT_EQ(timers.fire(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return state().syncingWorkspace(); }));
    view->hide();
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !state().syncingWorkspace() && tessik::officeStatus(*store).busy().isEmpty(); }));
    test::spin(20);
    EXPECT_EQ(refreshes(), 3);
    EXPECT_TRUE(timers.armed().isEmpty());
    EXPECT_EQ(*quillonOffice().tessik, before);
}

TEST_F(TessikOfficeViewTest, APageWithoutAConnectedOfficeNeverRefreshesByItself)
{
    const struct {
        const char* name;
        void (*edit)(Office&) = nullptr;
    } cases[] = {
        {"no connection", [](Office& o) { o.tessik.reset(); }},
        {"signed out", [](Office& o) { o.tessik->connected = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editOffice(c.edit);
        open();
        EXPECT_TRUE(state().isRefreshing()) << "the loop waits for the key to change";
        test::spin(20);
        EXPECT_EQ(refreshes(), 0);
        EXPECT_TRUE(timers.armed().isEmpty());
        view.reset();
        editOffice([&](Office& o) { o.tessik = connection(); });
    }
}

TEST_F(TessikOfficeViewTest, TheLoopStartsAnewWhenTheSessionOrTheConnectedStateChanges)
{
    open();
    ASSERT_TRUE(refreshed(1));
    ASSERT_TRUE(sleeping(1));

    // Signed out: the sleeping loop ends, and none follows.
    editOffice([](Office& o) { o.tessik->connected = false; });
    ASSERT_TRUE(sleeping(0));
    test::spin(20);
    EXPECT_EQ(refreshes(), 1);

    // Signed in again: a refresh at once.
    editOffice([](Office& o) { o.tessik->connected = true; });
    ASSERT_TRUE(refreshed(2));
    ASSERT_TRUE(sleeping(1));

    // A new saved session: the old loop ends, a new one refreshes at once.
    editOffice([](Office& o) { o.tessik->credentialID = u"0F5E5B7C-1D2A-4B3C-8D9E-0A1B2C3D4E5F"_s; });
    ASSERT_TRUE(refreshed(3));
    ASSERT_TRUE(sleeping(1));

    // Anything else of the connection leaves the loop alone.
    editOffice([](Office& o) { o.tessik->displayName = u"Robin B."_s; });
    test::spin(20);
    EXPECT_EQ(refreshes(), 3);
    EXPECT_EQ(timers.armed().size(), 1);
}

TEST_F(TessikOfficeViewTest, OneRefreshAtATimeFromThePageWhoeverAsks)
{
    server.hold();
    open();
    ASSERT_TRUE(test::waitUntil([&] { return state().syncingWorkspace(); }));
    // The floor and the tasks and projects page ask meanwhile.
    Q_EMIT view->floor()->refreshRequested();
    state().setPage(Page::workspace);
    Q_EMIT view->workspace()->refreshRequested();
    state().refreshWorkspace();
    server.release();
    ASSERT_TRUE(refreshed(1));
    test::spin(20);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(server.receivedOn(u"/me"_s).size(), 1);

    // Asked once nothing runs, a refresh goes out.
    Q_EMIT view->workspace()->refreshRequested();
    ASSERT_TRUE(refreshed(2));
}

TEST_F(TessikOfficeViewTest, TheDerivedValuesFollowTheStoreAndTheDraft)
{
    open();
    ASSERT_TRUE(refreshed(1));
    const QString twoBytes = u"\u00E9"_s;
    const struct {
        const char* name;
        QString draft;
        std::function<void()> change;
        bool canSend;
    } sendCases[] = {
        {"a plain draft", u"Count the ships."_s, [] {}, true},
        {"only spaces and newlines", u"  \n\t \n"_s, [] {}, false},
        {"exactly 32,000 bytes", QString(32000, u'x'), [] {}, true},
        {"32,001 bytes", QString(32001, u'x'), [] {}, false},
        {"16,000 two-byte characters", twoBytes.repeated(16000), [] {}, true},
        {"white space counts towards the limit", u" "_s + QString(31999, u'x') + u"\n"_s, [] {}, false},
        {"a save problem", u"Count."_s, [&] { store->saveIssue.set(u"Could not save."_s); }, false},
        {"paused", u"Count."_s, [&] { editOffice([](Office& o) { o.paused = true; }); }, false},
        {"busy", u"Count."_s, [&] { tessik::officeStatus(*store).busy.set({quillon}); }, false},
        {"signed out", u"Count."_s, [&] { editOffice([](Office& o) { o.tessik->connected = false; }); }, false},
        {"no connection", u"Count."_s, [&] { editOffice([](Office& o) { o.tessik.reset(); }); }, false},
    };
    for (const auto& c : sendCases) {
        SCOPED_TRACE(c.name);
        c.change();
        state().setDraft(c.draft);
        EXPECT_EQ(state().canSend(), c.canSend);
        store->saveIssue.set(std::nullopt);
        tessik::officeStatus(*store).busy.set({});
        editOffice([&](Office& o) {
            o.paused = false;
            o.tessik = connection();
        });
    }

    const struct {
        const char* name;
        QString typed;
        bool busy;
        bool canSignIn;
    } signInCases[] = {
        {"plain HTTP to localhost on any port", u"http://localhost:4100"_s, false, true},
        {"HTTPS typed with spaces around it", u"  https://tessik.example.test  "_s, false, true},
        {"plain HTTP to another host", u"http://tessik.example.test"_s, false, false},
        {"a path", u"https://tessik.example.test/portal"_s, false, false},
        {"a query", u"https://tessik.example.test/?next=1"_s, false, false},
        {"a user name", u"https://robin@tessik.example.test"_s, false, false},
        {"busy", u"https://tessik.example.test"_s, true, false},
    };
    for (const auto& c : signInCases) {
        SCOPED_TRACE(c.name);
        tessik::officeStatus(*store).busy.set(c.busy ? QSet<QUuid>{quillon} : QSet<QUuid>{});
        state().setEndpoint(c.typed);
        EXPECT_EQ(state().canSignIn(), c.canSignIn);
    }
    tessik::officeStatus(*store).busy.set({});

    // The page's own problem comes before the store's; with neither there is none.
    EXPECT_EQ(state().visibleIssue(), std::nullopt);
    tessik::officeStatus(*store).issue.set({{quillon, u"Tessik rejected this request."_s}});
    EXPECT_EQ(state().visibleIssue(), u"Tessik rejected this request."_s);
    state().setIssue(u"Could not send."_s);
    EXPECT_EQ(state().visibleIssue(), u"Could not send."_s);
}

TEST_F(TessikOfficeViewTest, TasksKeepTheirStoredOrderForEqualDatesAndPendingCountsReviewAndApproval)
{
    const Date early = Date::fromUnixSeconds(1767225600);
    const Date late = Date::fromUnixSeconds(1767225700);
    QList<TessikTask> stored;
    const QStringList statuses{u"running"_s,  u"awaitingReview"_s, u"approval"_s, u"done"_s,    u"failed"_s,
                               u"refused"_s,  u"stopped"_s,        u"dismissed"_s, u"uncertain"_s, u"sending"_s};
    for (const QString& status : statuses) {
        TessikTask task;
        task.status = status;
        task.prompt = status;
        task.created = status == u"running" ? late : early;
        stored.append(task);
    }
    editOffice([&](Office& o) { o.tessikTasks = stored; });
    open();
    QStringList order;
    for (const TessikTask& task : state().tasks())
        order.append(task.prompt);
    QStringList expected = statuses.mid(1);
    expected.append(u"running"_s);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(state().pendingCount(), 2);
}

TEST_F(TessikOfficeViewTest, TheHeaderShowsTheNameTheStatusTheBusySignAndTheBrowserLink)
{
    open();
    ASSERT_TRUE(refreshed(1));
    EXPECT_EQ(view->titleLabel()->text(), u"Quillon"_s);
    EXPECT_EQ(TessikOfficeView::monogram().size(), 2);

    const struct {
        const char* name;
        std::function<void()> change;
        QString status;
    } statusCases[] = {
        {"signed in", [] {}, u"Tessik \u00B7 Signed in"_s},
        {"the store's text, also while signed in", [&] { tessik::officeStatus(*store).status.set({{quillon, u"Signed in \u00B7 Robin"_s}}); },
         u"Signed in \u00B7 Robin"_s},
        {"signed out", [&] { editOffice([](Office& o) { o.tessik->connected = false; }); },
         u"Tessik \u00B7 Set up connection"_s},
        {"no connection", [&] { editOffice([](Office& o) { o.tessik.reset(); }); }, u"Tessik \u00B7 Set up connection"_s},
    };
    for (const auto& c : statusCases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(view->statusLabel()->text(), c.status);
        tessik::officeStatus(*store).status.set({});
        editOffice([&](Office& o) { o.tessik = connection(); });
    }

    // Each case that signed out ended by signing in again, which refreshes at once (and cancels
    // the refresh of the loop before); the last loop's refresh is over once it sleeps.
    ASSERT_TRUE(sleeping(1));
    ASSERT_TRUE(test::waitUntil([&] { return !state().syncingWorkspace() && tessik::officeStatus(*store).busy().isEmpty(); }));
    EXPECT_FALSE(view->busyIndicator()->isVisibleTo(view.get()));
    tessik::officeStatus(*store).busy.set({quillon});
    EXPECT_TRUE(view->busyIndicator()->isVisibleTo(view.get()));
    EXPECT_EQ(view->busyIndicator()->accessibleName(), u"Connecting to Tessik"_s);
    tessik::officeStatus(*store).busy.set({});

    const struct {
        const char* name;
        void (*edit)(Office&) = nullptr;
        bool shown;
    } browserCases[] = {
        {"signed in", [](Office&) {}, true},
        {"a saved connection that is signed out", [](Office& o) { o.tessik->connected = false; }, true},
        {"no connection", [](Office& o) { o.tessik.reset(); }, false},
        {"an address the rule rejects", [](Office& o) { o.tessik->endpoint = u"http://tessik.example.test"_s; }, false},
    };
    for (const auto& c : browserCases) {
        SCOPED_TRACE(c.name);
        editOffice(c.edit);
        EXPECT_EQ(view->browserButton()->isVisibleTo(view.get()), c.shown);
        editOffice([&](Office& o) { o.tessik = connection(); });
    }
    EXPECT_EQ(view->browserButton()->toolTip(), u"Open Tessik in your browser"_s);
    view->browserButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), CloudOfficeAPI::endpoint(server.address()));
}

TEST_F(TessikOfficeViewTest, NavigationSwapsThePageAndKeepsOnlyThePagesOwnState)
{
    open();
    ASSERT_TRUE(refreshed(1));
    EXPECT_EQ(view->shownPage()->objectName(), u"tessikOfficeFloorPage"_s);
    ASSERT_NE(view->floor(), nullptr);
    ASSERT_NE(view->composer(), nullptr);
    EXPECT_TRUE(view->composer()->isVisibleTo(view.get())) << "connected: the composer stands under the floor";
    EXPECT_EQ(view->floor()->inputs().office, quillonOffice());

    OfficeSegmentedControl* navigation = view->navigation();
    EXPECT_EQ(navigation->objectName(), u"tessikOfficeNavigation"_s);
    QStringList titles;
    for (const OfficeSelectOption& option : navigation->options())
        titles.append(option.title);
    EXPECT_EQ(titles, (QStringList{u"Office"_s, u"Tasks & projects"_s, u"Conversation"_s, u"Connection"_s}));

    state().setDraft(u"Count the ships."_s);
    state().setEndpoint(u"https://typed.example.test"_s);
    const QUuid task = QUuid::createUuid();
    state().setOpen(task, false);

    const struct {
        qsizetype segment;
        Page page;
        QString name;
    } pages[] = {
        {1, Page::workspace, u"tessikWorkspacePage"_s},
        {2, Page::conversation, u"tessikConversationPage"_s},
        {3, Page::connection, u"tessikConnectionPage"_s},
        {0, Page::office, u"tessikOfficeFloorPage"_s},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name.toStdString());
        QTest::mouseClick(navigation->segment(p.segment), Qt::LeftButton);
        EXPECT_EQ(state().page(), p.page);
        EXPECT_EQ(view->shownPage()->objectName(), p.name);
        EXPECT_EQ(navigation->selection().toInt(), int(p.page));
        EXPECT_EQ(state().draft(), u"Count the ships."_s);
        EXPECT_EQ(state().endpoint(), u"https://typed.example.test"_s);
        EXPECT_TRUE(state().collapsed().contains(task));
    }
    EXPECT_EQ(view->connection(), nullptr);
    state().setPage(Page::connection);
    EXPECT_NE(qobject_cast<QScrollArea*>(view->shownPage()), nullptr) << "the connection page scrolls";
    EXPECT_NE(view->connection(), nullptr);

    // The tasks and projects page starts again from its defaults.
    state().setPage(Page::workspace);
    view->workspace()->setSearch(u"harbour"_s);
    view->workspace()->setActiveOnly(true);
    state().setPage(Page::office);
    state().setPage(Page::workspace);
    EXPECT_EQ(view->workspace()->search(), QString());
    EXPECT_FALSE(view->workspace()->activeOnly());
    EXPECT_EQ(view->workspace()->projectID(), std::nullopt);

    // Signed out, the floor has no composer.
    state().setPage(Page::office);
    editOffice([](Office& o) { o.tessik->connected = false; });
    EXPECT_FALSE(view->composer()->isVisibleTo(view.get()));
}

TEST_F(TessikOfficeViewTest, TheFloorsActionsOpenPagesAndCards)
{
    open();
    ASSERT_TRUE(refreshed(1));
    // The floor asks from inside its own handler: it outlives that handler, and goes after it.
    const QPointer<TessikOfficeFloor> floor = view->floor();
    bool floorAliveAfterward = false;
    QObject::connect(floor, &TessikOfficeFloor::connectRequested, floor, [&] { floorAliveAfterward = !floor.isNull(); });
    Q_EMIT floor->connectRequested();
    EXPECT_EQ(state().page(), Page::connection);
    EXPECT_TRUE(floorAliveAfterward);
    EXPECT_FALSE(floor->isVisibleTo(view.get()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(floor.isNull());

    // Without a task: the conversation, with the cards as they were.
    state().setPage(Page::office);
    const QUuid closed = QUuid::createUuid();
    state().setOpen(closed, false);
    Q_EMIT view->floor()->conversationRequested(std::nullopt);
    EXPECT_EQ(state().page(), Page::conversation);
    EXPECT_TRUE(state().expanded().isEmpty());
    EXPECT_EQ(state().collapsed(), QSet<QUuid>{closed});

    // With a task: its card opens.
    state().setPage(Page::office);
    Q_EMIT view->floor()->conversationRequested(closed);
    EXPECT_EQ(state().page(), Page::conversation);
    EXPECT_EQ(state().expanded(), QSet<QUuid>{closed});
    EXPECT_TRUE(state().collapsed().isEmpty());
}

TEST_F(TessikOfficeViewTest, AConversationOpensInTheBrowserOnlyForAUsableAddressAndId)
{
    open();
    ASSERT_TRUE(refreshed(1));
    const QString address = CloudOfficeAPI::endpoint(server.address()).toString();
    const struct {
        const char* name;
        void (*edit)(Office&) = nullptr;
        QString id;
        std::optional<QString> opens;
    } cases[] = {
        {"an id of letters, digits, _ and -", [](Office&) {}, u"conversation_1-A"_s,
         (address.endsWith(u'/') ? address : address + u'/') + u"web-ui/s/conversation_1-A"_s},
        {"an id of 200 bytes", [](Office&) {}, QString(200, u'a'),
         (address.endsWith(u'/') ? address : address + u'/') + u"web-ui/s/"_s + QString(200, u'a')},
        {"an id with a slash", [](Office&) {}, u"a/b"_s, std::nullopt},
        {"an id of 201 bytes", [](Office&) {}, QString(201, u'a'), std::nullopt},
        {"an empty id", [](Office&) {}, QString(), std::nullopt},
        {"no connection", [](Office& o) { o.tessik.reset(); }, u"conversation-1"_s, std::nullopt},
        {"a rejected address", [](Office& o) { o.tessik->endpoint = u"ftp://tessik.example.test"_s; },
         u"conversation-1"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        editOffice(c.edit);
        Q_EMIT view->floor()->openSessionRequested(c.id);
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.front().toString(), *c.opens);
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
        editOffice([&](Office& o) { o.tessik = connection(); });
    }
}

// The office's server and its conversations open in the browser; where none takes a page, the
// owner reads so over the window, with the page's address.
TEST_F(TessikOfficeViewTest, APageThatNoBrowserTookIsNamedToTheOwner)
{
    open();
    ASSERT_TRUE(refreshed(1));
    const QString server = CloudOfficeAPI::endpoint(this->server.address()).toString();
    const QString conversation = (server.endsWith(u'/') ? server : server + u'/') + u"web-ui/s/conversation-1"_s;
    const test::ScriptedBrowser browser(test::ScriptedBrowser::notOpened());
    const struct {
        const char* what;
        std::function<void()> open;
        QString address;
    } cases[] = {
        {"the office's server", [&] { view->browserButton()->click(); }, server},
        {"a conversation", [&] { Q_EMIT view->floor()->openSessionRequested(u"conversation-1"_s); }, conversation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (box = view->findChild<QMessageBox*>(u"linkNotOpened"_s)); }));
        EXPECT_EQ(box->informativeText(), u"Its address is %1."_s.arg(QUrl(c.address).toDisplayString()));
        delete box;
        ASSERT_FALSE(browser.links.isEmpty());
        EXPECT_EQ(browser.links.last().toString(), c.address);
    }
}

TEST_F(TessikOfficeViewTest, FurnishOpensTheRoomDesignerWhichSavesToTheOffice)
{
    open();
    ASSERT_TRUE(refreshed(1));
    QTest::mouseClick(view->furnishButton(), Qt::LeftButton);
    OfficeFurnishingSheet* sheet = view->furnishingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->officeName(), u"Quillon"_s);
    EXPECT_EQ(sheet->initial(),
              OfficeFurnishing::defaultFor(officeStyle::resolved(std::nullopt, u"Quillon"_s, QString())).normalized());

    // The office is gone from the store: the save fails inside the sheet, which stays open.
    const Office saved = quillonOffice();
    store->editState([&](OfficeState& s) { s.offices.removeIf([&](const Office& o) { return o.id == quillon; }); });
    sheet->apply();
    EXPECT_EQ(sheet->saveIssue().has_value(), true);
    EXPECT_TRUE(sheet->saveIssue()->contains(u"This office is no longer available."_s));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(view->titleLabel()->text(), u"Quillon"_s) << "the page keeps the office it was given";

    store->editState([&](OfficeState& s) { s.offices.append(saved); });
    sheet->apply();
    ASSERT_TRUE(test::waitUntil([&] { return view->furnishingSheet() == nullptr; }));
    EXPECT_TRUE(quillonOffice().furnishing.has_value());
}

} // namespace
} // namespace lnh
