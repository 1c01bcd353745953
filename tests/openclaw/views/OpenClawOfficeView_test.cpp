#include "base/FunctionRef.h"
#include "model/Job.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/views/OpenClawOfficeView.h"

#include "fixtures/openclaw/StandInGateway.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/views/OpenClawConnectionForm.h"
#include "openclaw/views/RemoteOfficeFloorView.h"
#include "platform/InMemoryKeychain.h"
#include "store/StoreFixture.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lnh {
using test::StandInGateway;
using test::kGenerousWaitMs;
using test::waitUntil;
using namespace Qt::StringLiterals;

namespace {

using Scene = StandInGateway::Scene;

RemoteMessage remoteMessage(const QString& role, const QString& text, FunctionRef<void(RemoteMessage&)> edit = {})
{
    RemoteMessage made;
    made.role = role;
    made.text = text;
    if (edit)
        edit(made);
    return made;
}

RemoteRunCorrelation recordedRun()
{
    return RemoteRunCorrelation{.gateway = u"http://127.0.0.1:1"_s, .agent = u"Main"_s, .conversationID = QUuid::createUuid(),
                                .sessionKey = u"session"_s, .runID = u"run-1"_s, .startedAt = Date::now()};
}

// A store with one OpenClaw office on the stand-in gateway, another local office whose jobs may be
// handed to it, and the page of the OpenClaw office.
class OpenClawOfficeViewTest : public ::testing::Test {
protected:
    OpenClawOfficeViewTest()
    {
        Keychain::setShared(keychain);
        gateway.play(StandInGateway::agentList(R"({"data":[{"id":"openclaw/Main"}]})"));
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s);
        store->hooks.schedule = [] {};
        Office local;
        local.name = u"Studio"_s;
        local.driver = Office::localDriver;
        localID = local.id;
        Office office;
        office.name = u"Harbour"_s;
        office.driver = u"openclaw"_s;
        officeID = office.id;
        store->editState([&](OfficeState& state) {
            state.offices.append(local);
            state.offices.append(office);
        });
        test::awaited(store->saveNow());
        whenChanged(openclaw::officeStatus(*store), store.get(), {OpenClawOfficeStatus::Property::status}, [this] {
            if (openclaw::officeStatus(*store).status().value(officeID) == openclaw::checkingStatus())
                ++checksStarted;
        });

    }
    ~OpenClawOfficeViewTest() override
    {
        view.reset();
        Keychain::setShared(nullptr);
    }

    void connect(const QString& address)
    {
        store->editState([&](OfficeState& state) {
            state.office(officeID)->openClaw = OpenClawConnection{.gateway = address, .agent = u"Main"_s};
        });
    }
    void connect() { connect(gateway.address()); }
    void setMessages(const QList<RemoteMessage>& messages)
    {
        store->editState([&](OfficeState& state) { state.office(officeID)->remoteMessages = messages; });
    }
    QList<RemoteMessage> messages() const
    {
        return store->state().office(officeID)->remoteMessages.value_or(QList<RemoteMessage>{});
    }
    OpenClawOfficeView& open(bool editing = false)
    {
        view = std::make_unique<OpenClawOfficeView>(*store, *store->state().office(officeID), editing);
        view->resize(1100, 800);
        view->show();
        return *view;
    }
    // Opens the page and waits for its own check of the gateway to end.
    OpenClawOfficeView& openChecked()
    {
        open();
        EXPECT_TRUE(waitUntil([&] { return openclaw::officeStatus(*store).status().value(officeID) == openclaw::connectedStatus(u"Main"_s); },
                              kGenerousWaitMs));
        return *view;
    }
    // The messages that reached the gateway, apart from its checks.
    qsizetype chats() const
    {
        return std::ranges::count_if(gateway.received(),
                                     [](const StandInGateway::Received& r) { return r.target.endsWith("/chat/completions"); });
    }
    template <typename T = QWidget> T* child(const QString& name) const { return view->findChild<T*>(name); }
    bool shown(const QString& name) const
    {
        QWidget* widget = child(name);
        return widget && widget->isVisibleTo(view.get());
    }
    void click(const QString& name) const { child<QAbstractButton>(name)->click(); }
    QString status() const { return child<SpacedLabel>(u"statusLine"_s)->text(); }
    bool formShown() const { return shown(u"connectionScroll"_s); }
    bool floorShown() const { return view->floor() && view->floor()->isVisibleTo(view.get()); }
    bool conversationShown() const { return shown(u"conversation"_s); }
    static QString plain(const QLabel* label) { return label->property("plain").toString(); }
    void blockWrites()
    {
        test::blockWrites(*store);
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    StandInGateway gateway;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    QUuid localID;
    int checksStarted = 0;
    std::unique_ptr<OpenClawOfficeView> view;
};

TEST_F(OpenClawOfficeViewTest, AnOfficeWithoutConnectionShowsOnlyTheFormAndChecksNothing)
{
    open();
    EXPECT_TRUE(formShown());
    EXPECT_FALSE(shown(u"sectionBar"_s));
    EXPECT_FALSE(shown(u"headerButtons"_s));
    EXPECT_FALSE(floorShown());
    EXPECT_FALSE(conversationShown());
    EXPECT_EQ(status(), u"OpenClaw \u00b7 Set up connection"_s);
    EXPECT_EQ(checksStarted, 0);
    EXPECT_FALSE(openclaw::officeStatus(*store).status().contains(officeID));
}

TEST_F(OpenClawOfficeViewTest, TheConnectionButtonTogglesTheFormAndReturnsToTheOpenSection)
{
    connect();
    open();
    EXPECT_FALSE(formShown());
    EXPECT_TRUE(shown(u"sectionBar"_s));
    EXPECT_EQ(view->section(), u"Office"_s);
    EXPECT_TRUE(floorShown());

    click(u"conversationSection"_s);
    EXPECT_TRUE(conversationShown());
    EXPECT_EQ(view->floor(), nullptr) << "the floor reads the remote team only while it is shown";

    click(u"connection"_s);
    EXPECT_TRUE(formShown());
    EXPECT_FALSE(shown(u"sectionBar"_s));
    EXPECT_FALSE(conversationShown());
    click(u"connection"_s);
    EXPECT_FALSE(formShown());
    EXPECT_TRUE(conversationShown()) << "the section that was open comes back";

    // The floor's own buttons open the form and the conversation.
    click(u"officeSection"_s);
    ASSERT_TRUE(floorShown());
    Q_EMIT view->floor()->configureRequested();
    EXPECT_TRUE(formShown());
    view->setEditing(false);
    ASSERT_TRUE(floorShown());
    Q_EMIT view->floor()->conversationRequested();
    EXPECT_TRUE(conversationShown());

    // A connection that leaves the document brings the form back.
    store->editState([&](OfficeState& state) { state.office(officeID)->openClaw.reset(); });
    EXPECT_TRUE(formShown());
    EXPECT_FALSE(view->editing());
    EXPECT_FALSE(shown(u"sectionBar"_s));
}

TEST_F(OpenClawOfficeViewTest, APageOpenedForTheConnectionLeavesTheFormForTheFloor)
{
    connect();
    view = std::make_unique<OpenClawOfficeView>(*store, *store->state().office(officeID), true);
    view->setSection(u"Conversation"_s);
    view->show();
    EXPECT_TRUE(formShown());
    EXPECT_FALSE(shown(u"sectionBar"_s));

    view->connectionForm()->findChild<QAbstractButton*>(u"openOffice"_s)->click();
    EXPECT_FALSE(view->editing());
    EXPECT_EQ(view->section(), u"Office"_s);
    EXPECT_TRUE(floorShown());
    EXPECT_TRUE(shown(u"sectionBar"_s));
}

TEST_F(OpenClawOfficeViewTest, SavingAFirstConnectionLeavesTheFormByItself)
{
    open();
    auto* form = view->connectionForm();
    form->findChild<QLineEdit*>(u"gateway"_s)->setText(gateway.address());
    form->findChild<QCheckBox*>(u"useToken"_s)->setChecked(false);
    form->saveAndCheck();
    ASSERT_TRUE(waitUntil([&] { return store->state().office(officeID)->openClaw.has_value(); }, kGenerousWaitMs));
    EXPECT_FALSE(formShown());
    EXPECT_TRUE(floorShown());
    ASSERT_TRUE(waitUntil([&] { return !form->checking(); }, kGenerousWaitMs));
}

TEST_F(OpenClawOfficeViewTest, TheStatusLinePrefersThePendingCheckThenTheBusyStateThenTheStoresText)
{
    const QString pending = u"Checking the original result \u00b7 No task is being resent"_s;
    const QString busy = u"Office working \u00b7 Receiving result"_s;
    const QString reported = u"Gateway access denied. Check the token and permissions."_s;
    const struct {
        const char* name;
        bool connected, busy, pending;
        std::optional<QString> status;
        QString shown;
    } cases[] = {
        {"pending over everything", true, true, true, reported, pending},
        {"busy over the store's text", true, true, false, reported, busy},
        {"the store's text over the fallback", true, false, false, reported, reported},
        {"the store's text without connection", false, false, false, reported, reported},
        {"not connected", false, false, false, std::nullopt, u"OpenClaw \u00b7 Set up connection"_s},
        {"connected", true, false, false, std::nullopt, u"OpenClaw \u00b7 Connection saved"_s},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) {
            Office& office = *state.office(officeID);
            // An address nobody checks: the page's own check must not change the status under test.
            office.openClaw = c.connected ? std::optional(OpenClawConnection{.gateway = u"http://127.0.0.1:9"_s,
                                                                              .agent = u"Main"_s})
                                          : std::nullopt;
            office.remoteMessages = QList<RemoteMessage>{
                remoteMessage(u"assistant"_s, u"Partial"_s, [&](RemoteMessage& m) { m.recoveryPending = c.pending; })};
        });
        openclaw::officeStatus(*store).busy.edit([&](QSet<QUuid>& set) {
            set.remove(officeID);
            if (c.busy)
                set.insert(officeID);
        });
        openclaw::officeStatus(*store).status.edit([&](QMap<QUuid, QString>& map) {
            map.remove(officeID);
            if (c.status)
                map.insert(officeID, *c.status);
        });
        EXPECT_EQ(status(), c.shown);
    }
}

TEST_F(OpenClawOfficeViewTest, SendingNeedsAShortNonBlankDraftAndAFreeOfficeThatCanBeSaved)
{
    const QString combining = u"e\u0301"_s; // one character of two code units
    const struct {
        const char* name;
        QString draft;
        bool busy, pending, saveIssue;
        bool canSend;
    } cases[] = {
        {"a short message", u"Plan the launch"_s, false, false, false, true},
        {"exactly the longest", QString(openclaw::maximumMessageCharacters, u'x'), false, false, false, true},
        {"one character longer", QString(openclaw::maximumMessageCharacters + 1, u'x'), false, false, false, false},
        {"the longest counted in characters", combining.repeated(openclaw::maximumMessageCharacters), false, false,
         false, true},
        {"spaces and line breaks only", u"  \n\t \n "_s, false, false, false, false},
        {"empty", QString(), false, false, false, false},
        {"a reply being received", u"Plan"_s, true, false, false, false},
        {"a result check pending", u"Plan"_s, false, true, false, false},
        {"the document cannot be saved", u"Plan"_s, false, false, true, false},
    };
    connect();
    openChecked();
    view->setSection(u"Conversation"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setMessages({remoteMessage(u"assistant"_s, u"Hello"_s, [&](RemoteMessage& m) { m.recoveryPending = c.pending; })});
        openclaw::officeStatus(*store).busy.edit([&](QSet<QUuid>& set) {
            set.remove(officeID);
            if (c.busy)
                set.insert(officeID);
        });
        store->saveIssue.set(c.saveIssue ? std::optional(u"The office could not be saved."_s) : std::nullopt);
        view->setDraft(c.draft);
        EXPECT_EQ(view->canSend(), c.canSend);
        EXPECT_EQ(child<QPushButton>(u"send"_s)->isEnabled(), c.canSend);
        EXPECT_EQ(view->composer()->canSend(), c.canSend);
        // What cannot be sent stays in the composer and reaches nobody.
        if (!c.canSend) {
            click(u"send"_s);
            EXPECT_EQ(view->draft(), c.draft);
        }
    }
    EXPECT_EQ(chats(), 0);
}

TEST_F(OpenClawOfficeViewTest, SendingEmptiesTheDraftOnlyOnceTheStoreHasTheMessage)
{
    connect();
    openChecked();
    view->setSection(u"Conversation"_s);
    gateway.play(StandInGateway::stream({StandInGateway::chunk(u"run-1"_s, u"On it"_s), "data: [DONE]"}));

    // A document that cannot be written: the store refuses the message and the owner keeps it.
    blockWrites();
    QTest::keyClicks(view->composer(), u"Plan the launch"_s);
    click(u"send"_s);
    test::settleSaves(*store); // the refusal comes once the write has failed
    EXPECT_EQ(view->draft(), u"Plan the launch"_s);
    EXPECT_EQ(view->composer()->toPlainText(), u"Plan the launch"_s);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(store->saveIssue());
    EXPECT_FALSE(child<QPushButton>(u"send"_s)->isEnabled());

    // Once the document can be written again the same text goes, once, and the composer empties.
    QDir(store->file()).removeRecursively();
    store->saveIssue.set(std::nullopt);
    ASSERT_TRUE(child<QPushButton>(u"send"_s)->isEnabled());
    QTest::keyClick(view->composer(), Qt::Key_Return);
    EXPECT_EQ(view->draft(), QString());
    EXPECT_EQ(view->composer()->toPlainText(), QString());
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages().first().text, u"Plan the launch"_s);
    ASSERT_TRUE(waitUntil([&] { return !openclaw::officeStatus(*store).busy().contains(officeID); }, kGenerousWaitMs));
    EXPECT_EQ(messages().last().text, u"On it"_s);
    EXPECT_EQ(chats(), 1);
}

TEST_F(OpenClawOfficeViewTest, TheHeaderOffersStopCheckingBeforeCheckingInterruptedReplies)
{
    const auto failedWithRun = remoteMessage(u"assistant"_s, u"Cut short"_s, [](RemoteMessage& m) {
        m.failed = true;
        m.remoteRun = recordedRun();
    });
    const auto failedWithoutRun = remoteMessage(u"assistant"_s, u"Refused"_s, [](RemoteMessage& m) { m.failed = true; });
    const auto checking = remoteMessage(u"assistant"_s, u"Lost"_s, [](RemoteMessage& m) {
        m.failed = true;
        m.remoteRun = recordedRun();
        m.recoveryPending = true;
    });
    const struct {
        const char* name;
        QList<RemoteMessage> messages;
        bool stopChecking, checkInterrupted;
        bool blocked;
    } cases[] = {
        {"a pending check and a failed reply", {failedWithRun, checking}, true, false, true},
        {"a failed reply with a recorded run", {failedWithRun}, false, true, false},
        {"a failed reply without run", {failedWithoutRun}, false, false, false},
        {"no failure", {remoteMessage(u"user"_s, u"Hi"_s)}, false, false, false},
    };
    connect();
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setMessages(c.messages);
        EXPECT_EQ(shown(u"stopChecking"_s), c.stopChecking);
        EXPECT_EQ(shown(u"checkInterruptedReplies"_s), c.checkInterrupted);
        EXPECT_TRUE(child<QPushButton>(u"stopChecking"_s)->isEnabled());
        EXPECT_EQ(child<QPushButton>(u"connection"_s)->isEnabled(), !c.blocked);
        EXPECT_EQ(child<QPushButton>(u"newConversation"_s)->isEnabled(), !c.blocked);
    }
    // A reply being received blocks the same buttons.
    setMessages({failedWithRun});
    openclaw::officeStatus(*store).busy.edit([&](QSet<QUuid>& set) { set.insert(officeID); });
    EXPECT_FALSE(child<QPushButton>(u"checkInterruptedReplies"_s)->isEnabled());
    EXPECT_FALSE(child<QPushButton>(u"connection"_s)->isEnabled());
}

TEST_F(OpenClawOfficeViewTest, TheLatestTwentyAssignmentsAreListedLatestFirstWithTheirStatus)
{
    const struct {
        JobStatus status;
        QString word;
        QString symbol;
        QColor colour;
        bool stop;
    } looks[] = {
        {JobStatus::queued, u"Queued"_s, u"clock"_s, OfficeColors::muted(), true},
        {JobStatus::running, u"Working"_s, u"bolt.fill"_s, OfficeColors::teal(), true},
        {JobStatus::approval, u"Approval required"_s, u"hand.raised"_s, OfficeColors::orange(), true},
        {JobStatus::done, u"Done"_s, u"checkmark.circle.fill"_s, OfficeColors::green(), false},
        {JobStatus::blocked, u"Blocked"_s, u"pause.circle"_s, OfficeColors::orange(), false},
        {JobStatus::failed, u"Failed"_s, u"exclamationmark.circle"_s, OfficeColors::red(), false},
        {JobStatus::stopped, u"Interrupted"_s, u"stop.circle"_s, OfficeColors::muted(), false},
    };
    constexpr int count = 25;
    store->editState([&](OfficeState& state) {
        for (int i = 0; i < count; ++i) {
            Job job;
            job.officeID = localID;
            job.title = u"Assignment %1"_s.arg(i);
            job.prompt = u"Do part %1"_s.arg(i);
            job.status = looks[i % std::size(looks)].status;
            job.targetOfficeID = officeID;
            state.jobs.append(job);
            // A job of the office itself, not handed to it, is not listed.
            Job own;
            own.officeID = localID;
            own.title = u"Own %1"_s.arg(i);
            state.jobs.append(own);
        }
    });
    connect();
    open();
    view->setSection(u"Conversation"_s);
    ASSERT_TRUE(shown(u"assignments"_s));
    // The rows in the order the list holds them.
    QLayout* list = child(u"assignments"_s)->layout()->itemAt(1)->layout();
    QList<QWidget*> rows;
    for (int i = 0; i < list->count(); ++i) {
        if (QWidget* row = list->itemAt(i)->widget())
            rows.append(row);
    }
    ASSERT_EQ(rows.size(), 20);
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->findChild<SpacedLabel*>(u"title"_s)->text(), u"Assignment %1"_s.arg(count - 1 - i));

    for (QWidget* row : rows) {
        const QString title = row->findChild<SpacedLabel*>(u"title"_s)->text();
        const int index = title.section(u' ', 1).toInt();
        const auto& look = looks[index % std::size(looks)];
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(row->findChild<QLabel*>(u"statusWord"_s)->text(), look.word);
        EXPECT_EQ(row->findChild<QLabel*>(u"statusWord"_s)->palette().color(QPalette::WindowText), look.colour);
        auto* content = row->findChild<QWidget*>(u"assignmentContent"_s);
        EXPECT_FALSE(content->isVisibleTo(row)) << "collapsed at first";
        row->findChild<QAbstractButton*>(u"assignmentToggle"_s)->click();
        EXPECT_TRUE(content->isVisibleTo(row));
        EXPECT_EQ(plain(row->findChild<QLabel*>(u"prompt"_s)), u"Do part %1"_s.arg(index));
        EXPECT_EQ(row->findChild<QWidget*>(u"stopReceiving"_s)->isVisibleTo(row), look.stop);
    }
}

TEST_F(OpenClawOfficeViewTest, StopReceivingStopsThatJob)
{
    Job job;
    job.officeID = localID;
    job.title = u"Survey"_s;
    job.targetOfficeID = officeID;
    store->editState([&](OfficeState& state) { state.jobs.append(job); });
    connect();
    open();
    view->setSection(u"Conversation"_s);
    QWidget* row = child(u"assignment"_s);
    row->findChild<QAbstractButton*>(u"assignmentToggle"_s)->click();
    row->findChild<QAbstractButton*>(u"stopReceiving"_s)->click();
    EXPECT_NE(store->state().job(job.id)->status, JobStatus::queued);
    EXPECT_FALSE(row->findChild<QWidget*>(u"stopReceiving"_s)->isVisibleTo(row));
}

TEST_F(OpenClawOfficeViewTest, MessagesShowTheirSenderTimeAndTextAndTheListFollowsTheReply)
{
    store->editState([](OfficeState& state) {
        OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
        preferences.displayName = u"Nora"_s;
        state.preferences = preferences;
    });
    const Date afternoon = Date::fromDateTime(QDateTime(QDate(2026, 5, 4), QTime(14, 5)));
    QList<RemoteMessage> conversation;
    for (int i = 0; i < 12; ++i) {
        conversation.append(remoteMessage(u"user"_s, u"Question %1\nwith a second line"_s.arg(i),
                                    [&](RemoteMessage& m) { m.date = afternoon; }));
        conversation.append(remoteMessage(u"assistant"_s, u"Answer %1"_s.arg(i), [&](RemoteMessage& m) {
            m.date = afternoon;
            m.failed = i == 0;
        }));
    }
    const auto waiting = remoteMessage(u"assistant"_s, QString(), [](RemoteMessage& m) { m.pending = true; });
    conversation.append(waiting);
    setMessages(conversation);
    connect();
    open();
    view->setSection(u"Conversation"_s);
    EXPECT_FALSE(shown(u"introduction"_s));
    EXPECT_FALSE(shown(u"assignments"_s));

    const auto rowOf = [&](const QString& text) -> QWidget* {
        for (QWidget* row : child(u"messageList"_s)->findChildren<QWidget*>(u"message"_s)) {
            if (plain(row->findChild<QLabel*>(u"text"_s)) == text)
                return row;
        }
        return nullptr;
    };
    QWidget* question = rowOf(u"Question 0\nwith a second line"_s);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel*>(u"sender"_s)->text(), u"Nora"_s);
    EXPECT_EQ(question->findChild<QLabel*>(u"time"_s)->text(), u"14:05"_s);
    EXPECT_EQ(question->findChild<QLabel*>(u"text"_s)->property("colour").value<QColor>(), QColor(Qt::white));
    QWidget* failed = rowOf(u"Answer 0"_s);
    EXPECT_EQ(failed->findChild<QLabel*>(u"sender"_s)->text(), u"Harbour"_s);
    EXPECT_EQ(failed->findChild<QLabel*>(u"text"_s)->property("colour").value<QColor>(), OfficeColors::orange());
    EXPECT_FALSE(failed->findChild<QWidget*>(u"progress"_s)->isVisibleTo(failed));

    QWidget* pendingRow = rowOf(u"Working \u2026"_s);
    ASSERT_NE(pendingRow, nullptr);
    EXPECT_TRUE(pendingRow->findChild<QWidget*>(u"progress"_s)->isVisibleTo(pendingRow));

    // The reply streams in: its text replaces the stand-in and the list stays at the bottom.
    QScrollBar* bar = child<QScrollArea>(u"messages"_s)->verticalScrollBar();
    for (const QString& text : {u"The plan"_s, u"The plan is ready.\nStep one\nStep two\nStep three\nStep four"_s}) {
        conversation.last().text = text;
        setMessages(conversation);
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
        EXPECT_EQ(plain(pendingRow->findChild<QLabel*>(u"text"_s)), text);
    }
}

TEST_F(OpenClawOfficeViewTest, OpeningAnAssignmentKeepsTheListWhereItIs)
{
    Job job;
    job.officeID = localID;
    job.title = u"Survey"_s;
    job.prompt = u"Read the survey.\nList who answered late.\nSay why, where they gave a reason."_s;
    job.text = u"Three answered late.\nAlder asked for two more days.\nThe others gave no reason."_s;
    job.activity = u"Result received"_s;
    job.status = JobStatus::done;
    job.targetOfficeID = officeID;
    store->editState([&](OfficeState& state) { state.jobs.append(job); });
    QList<RemoteMessage> conversation;
    for (int i = 0; i < 20; ++i)
        conversation.append(remoteMessage(i % 2 ? u"assistant"_s : u"user"_s, u"Message %1"_s.arg(i)));
    setMessages(conversation);
    connect(u"http://127.0.0.1:9"_s);
    open();
    view->setSection(u"Conversation"_s);
    QScrollBar* bar = child<QScrollArea>(u"messages"_s)->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    const int bottom = bar->value();

    child(u"assignment"_s)->findChild<QAbstractButton*>(u"assignmentToggle"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > bottom; }));
    EXPECT_EQ(bar->value(), bottom);
}

TEST_F(OpenClawOfficeViewTest, ANewConversationAsksFirstThenOpensTheEmptiedConversation)
{
    connect();
    setMessages({remoteMessage(u"user"_s, u"Hello"_s), remoteMessage(u"assistant"_s, u"Hi"_s)});
    open();
    ASSERT_EQ(view->section(), u"Office"_s);

    click(u"newConversation"_s);
    ASSERT_NE(view->newConversationAlert(), nullptr);
    EXPECT_EQ(view->newConversationAlert()->informativeText(),
              u"The current conversation will be hidden here. Its session remains available in OpenClaw."_s);
    view->newConversationAlert()->findChild<QAbstractButton*>(u"cancelNewConversation"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return view->newConversationAlert() == nullptr; }));
    EXPECT_EQ(messages().size(), 2);
    EXPECT_EQ(view->section(), u"Office"_s);

    click(u"newConversation"_s);
    ASSERT_NE(view->newConversationAlert(), nullptr);
    view->newConversationAlert()->findChild<QAbstractButton*>(u"confirmNewConversation"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return view->newConversationAlert() == nullptr; }));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(view->section(), u"Conversation"_s);
    EXPECT_TRUE(shown(u"introduction"_s));
    EXPECT_EQ(child<QLabel>(u"introductionTitle"_s)->text(), u"Work directly with Harbour"_s);
    EXPECT_EQ(child<SpacedLabel>(u"introductionText"_s)->text(),
              u"Messages go to the \u201cMain\u201d agent on this instance. Its tools and permissions are managed in "
              u"OpenClaw."_s);
    EXPECT_FALSE(shown(u"messageList"_s));
}

TEST_F(OpenClawOfficeViewTest, AnOfficeRemovedWhileShownKeepsItsPageFromTheValueItWasBuiltWith)
{
    connect(u"http://127.0.0.1:9"_s);
    setMessages({remoteMessage(u"user"_s, u"Hello"_s)});
    open();
    view->setSection(u"Conversation"_s);
    store->editState([&](OfficeState& state) { state.offices.removeIf([&](const Office& o) { return o.id == officeID; }); });
    EXPECT_EQ(child<QLabel>(u"officeName"_s)->text(), u"Harbour"_s);
    EXPECT_TRUE(shown(u"sectionBar"_s)) << "still connected as it was built";
    EXPECT_TRUE(conversationShown());
    EXPECT_EQ(child(u"messageList"_s)->findChildren<QWidget*>(u"message"_s).size(), 1);
    // Nothing can be sent to an office that is gone; the draft stays.
    view->setDraft(u"Still there?"_s);
    click(u"send"_s);
    EXPECT_EQ(view->draft(), u"Still there?"_s);
}

TEST_F(OpenClawOfficeViewTest, TheGatewayIsCheckedOncePerAddressWhileThePageIsInView)
{
    connect();
    open();
    EXPECT_EQ(checksStarted, 1);
    ASSERT_TRUE(waitUntil([&] { return openclaw::officeStatus(*store).status().value(officeID) == openclaw::connectedStatus(u"Main"_s); },
                          kGenerousWaitMs));
    EXPECT_EQ(gateway.received().size(), 1);
    EXPECT_EQ(gateway.received().first().target, "/v1/models");

    // Other changes of the office, and of the page, ask nothing more.
    setMessages({remoteMessage(u"user"_s, u"Hello"_s)});
    view->setSection(u"Conversation"_s);
    view->setEditing(true);
    EXPECT_EQ(checksStarted, 1);

    // Another address is checked at once, once.
    StandInGateway other;
    other.play(StandInGateway::agentList(R"({"data":[{"id":"openclaw/Main"}]})"));
    connect(other.address());
    EXPECT_EQ(checksStarted, 2);
    ASSERT_TRUE(waitUntil([&] { return openclaw::officeStatus(*store).status().value(officeID) == openclaw::connectedStatus(u"Main"_s); },
                          kGenerousWaitMs));
    EXPECT_EQ(other.received().size(), 1);

    // Coming into view again checks again.
    view->hide();
    view->show();
    EXPECT_EQ(checksStarted, 3);
    ASSERT_TRUE(waitUntil([&] { return other.received().size() == 2; }, kGenerousWaitMs));
    EXPECT_EQ(gateway.received().size(), 1);
}

} // namespace

} // namespace lnh
