#include "openclaw/views/RemoteOfficeFloorView.h"

#include "base/Async.h"
#include "base/FunctionRef.h"
#include "model/JsonStream.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lnh;
using namespace lnh::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the SSH reader: every read waits until the test answers it. A read that honours
// cancellation ends as the real one does, with Cancelled; one that does not keeps waiting for its
// answer, like a read whose process takes its time to stop.
struct FakeTeamReader {
    struct Read {
        QString profile;
        CancellationToken cancellation;
        Completion<RemoteOfficeSnapshot> answer;
        CancellationRegistration registration;
    };

    bool honoursCancellation = true;
    std::vector<std::shared_ptr<Read>> reads;

    static QCoro::Task<RemoteOfficeSnapshot> await(std::shared_ptr<Read> read)
    {
        co_return co_await read->answer;
    }

    RemoteOfficeFloorView::Fetch fetch()
    {
        return [this](QString profile, CancellationToken cancellation) {
            auto read = std::make_shared<Read>();
            read->profile = profile;
            read->cancellation = cancellation;
            if (honoursCancellation)
                read->registration = cancellation.onCancel([answer = read->answer] { answer.fail(Cancelled()); });
            reads.push_back(read);
            return await(read);
        };
    }
};

RemoteOfficeAgent agent(const QString& id, const QString& name, const QString& role = {}, qint64 active = 0,
                        qint64 observed = 0, qint64 unknown = 0, const QString& model = {})
{
    return RemoteOfficeAgent{.id = id, .name = name, .role = role, .model = model, .activeSessions = active,
                             .observedSessions = std::max(observed, active), .unknownSessions = unknown};
}

class RemoteOfficeFloorViewTest : public ::testing::Test {
protected:
    RemoteOfficeFloorViewTest()
    {
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s);
        Office office;
        office.name = u"Harbour"_s;
        office.driver = u"openclaw"_s;
        office.openClaw = OpenClawConnection{.gateway = u"http://127.0.0.1:18789"_s, .agent = u"main"_s,
                                             .sshProfile = u"gateway-host"_s};
        officeID = office.id;
        store->editState([&](OfficeState& state) { state.offices.append(office); });
    }
    ~RemoteOfficeFloorViewTest() override { view.reset(); }

    const Office& office() const { return *store->state().office(officeID); }
    void editOffice(FunctionRef<void(Office&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(officeID)); });
    }

    RemoteOfficeFloorView& open()
    {
        view = std::make_unique<RemoteOfficeFloorView>(*store, office(), reader.fetch());
        view->resize(1100, 700);
        view->show();
        return *view;
    }

    RemoteOfficeSnapshot team(QList<RemoteOfficeAgent> agents, bool complete = true) const
    {
        return RemoteOfficeSnapshot{std::move(agents), complete, clock.date()};
    }
    // The usual team: the lead and two others.
    RemoteOfficeSnapshot usual() const
    {
        return team({agent(u"writer"_s, u"Wren"_s, u"Drafts the copy"_s, 1), agent(u"main"_s, u"Zed"_s, u"Leads"_s),
                     agent(u"critic"_s, u"Ash"_s, u"Reviews"_s)});
    }

    std::shared_ptr<FakeTeamReader::Read> latest() const { return reader.reads.back(); }
    // Answers the latest read and waits until the view has taken the answer in.
    void answer(const RemoteOfficeSnapshot& snapshot) { settle([&] { latest()->answer.complete(snapshot); }); }
    template <class E>
    void fail(E error)
    {
        settle([&] { latest()->answer.fail(std::move(error)); });
    }
    void settle(FunctionRef<void()> deliver)
    {
        deliver();
        ASSERT_TRUE(waitUntil([&] { return !view->loading(); }, kGenerousWaitMs));
    }
    // The next pass, 30 seconds after the last one ended.
    void nextPass()
    {
        ASSERT_EQ(timers.fire(RemoteOfficeFloorView::refreshInterval), 1);
    }
    void tick() { ASSERT_EQ(timers.fire(RemoteOfficeFloorView::tickInterval), 1); }

    Desk desk(const QString& agentID) const
    {
        for (const Desk& member : view->team())
            if (view->metadata(member) && view->metadata(member)->id == agentID)
                return member;
        ADD_FAILURE() << "no desk for " << agentID.toStdString();
        return {};
    }
    QStringList names(const QList<Desk>& desks) const
    {
        QStringList list;
        for (const Desk& member : desks)
            list.append(member.name);
        return list;
    }
    QString contentName() const { return view->content()->objectName(); }
    bool shown(QWidget* widget) const { return widget->isVisibleTo(view.get()); }
    QStringList rows() const
    {
        QStringList list;
        QAbstractItemModel* model = view->teamList()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            list.append(model->index(row, 0).data().toString());
        return list;
    }

    ManualClock clock;
    ManualBootTimers timers;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    FakeTeamReader reader;
    std::unique_ptr<RemoteOfficeFloorView> view;
};

TEST_F(RemoteOfficeFloorViewTest, AnOfficeWithoutProfileShowsTheSetUpPanelAndNeverReads)
{
    struct Case {
        const char* name;
        void (*edit)(Office&) = nullptr;
    };
    const Case cases[] = {
        {"no connection", [](Office& office) { office.openClaw.reset(); }},
        {"no profile", [](Office& office) { office.openClaw->sshProfile.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editOffice(c.edit);
        open();
        EXPECT_TRUE(reader.reads.empty());
        EXPECT_EQ(contentName(), u"setUpPanel"_s);
        EXPECT_EQ(view->headerLabel()->text(), u"Connect the live team"_s);
        EXPECT_FALSE(view->refreshButton()->isEnabled());
        QSignalSpy configure(view.get(), &RemoteOfficeFloorView::configureRequested);
        view->findChild<OfficePrimaryButton*>(u"setUpLiveTeam"_s)->click();
        EXPECT_EQ(configure.size(), 1);
        // Refresh cannot start a read either.
        view->refreshNow();
        EXPECT_TRUE(reader.reads.empty());
    }
}

TEST_F(RemoteOfficeFloorViewTest, TheFirstReadShowsLoadingThenTheLiveTeam)
{
    open();
    ASSERT_EQ(reader.reads.size(), 1u);
    EXPECT_EQ(latest()->profile, u"gateway-host"_s);
    EXPECT_TRUE(view->loading());
    EXPECT_EQ(contentName(), u"loadingPanel"_s);
    EXPECT_EQ(view->headerLabel()->text(), u"Loading team …"_s);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_TRUE(view->findChild<QWidget*>(u"teamSpinner"_s)->isVisibleTo(view.get()));

    clock.set(Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9))));
    answer(usual());
    EXPECT_EQ(contentName(), u"teamFloor"_s);
    EXPECT_TRUE(view->healthy());
    EXPECT_EQ(view->headerLabel()->text(), u"Live team · 3 agents"_s);
    EXPECT_EQ(view->updatedText(), u"Updated 17:05:09"_s);
    EXPECT_FALSE(shown(view->issueLabel()));
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    EXPECT_FALSE(view->findChild<QWidget*>(u"teamSpinner"_s)->isVisibleTo(view.get()));
    // The lead is picked for the inspector, without counting as the owner's pick.
    EXPECT_EQ(view->selected(), desk(u"main"_s).id);
    EXPECT_EQ(view->selectionRevision(), 0u);
    EXPECT_TRUE(shown(view->inspector()));
    EXPECT_EQ(view->floor()->inputs().interactionHint, u"Click a character to inspect"_s);
    EXPECT_TRUE(view->floor()->inputs().animated);
    EXPECT_TRUE(view->floor()->inputs().activityAvailable);
    EXPECT_EQ(view->floor()->inputs().agents.size(), 3);
    // The next pass waits 30 seconds from the end of this one; the ticker runs meanwhile.
    EXPECT_EQ(timers.armed(), (QList<std::chrono::milliseconds>{5s, 30s}));
}

TEST_F(RemoteOfficeFloorViewTest, AReadWithoutTheConfiguredLeadIsDropped)
{
    const QString missingLead = u"The configured office lead is missing from this SSH host. Check the profile."_s;
    const RemoteOfficeSnapshot leaderless = team({agent(u"writer"_s, u"Wren"_s)});

    SCOPED_TRACE("without an earlier team");
    open();
    answer(leaderless);
    EXPECT_FALSE(view->snapshot());
    EXPECT_EQ(contentName(), u"unavailablePanel"_s);
    EXPECT_EQ(view->headerLabel()->text(), u"Connect the live team"_s);
    EXPECT_EQ(view->issueLabel()->text(), missingLead);
    EXPECT_TRUE(shown(view->issueLabel()));

    SCOPED_TRACE("after a good read");
    nextPass();
    answer(usual());
    EXPECT_FALSE(view->issue());
    nextPass();
    answer(leaderless);
    ASSERT_TRUE(view->snapshot());
    EXPECT_EQ(view->snapshot()->agents.size(), 3);
    EXPECT_EQ(view->issue(), missingLead);
    EXPECT_EQ(view->headerLabel()->text(), u"Last known team · Status unavailable"_s);
}

TEST_F(RemoteOfficeFloorViewTest, AFailedReadKeepsTheLastKnownTeamUntilTheNextGoodOne)
{
    open();
    answer(usual());
    nextPass();
    fail(RunFailure::execution(u"The team snapshot is too large."_s));

    EXPECT_EQ(view->issue(), u"The team snapshot is too large."_s);
    EXPECT_EQ(view->issueLabel()->text(), u"The team snapshot is too large."_s);
    EXPECT_EQ(contentName(), u"teamFloor"_s);
    EXPECT_FALSE(view->healthy());
    EXPECT_EQ(view->headerLabel()->text(), u"Last known team · Status unavailable"_s);
    for (const Desk& member : view->team())
        EXPECT_EQ(view->status(member), u"Unavailable"_s) << member.name.toStdString();
    EXPECT_FALSE(view->floor()->inputs().animated);
    EXPECT_FALSE(view->floor()->inputs().activityAvailable);
    EXPECT_EQ(view->floor()->inputs().status(desk(u"writer"_s)), u"Unavailable"_s);

    // The loop goes on, 30 seconds after the failed pass.
    nextPass();
    answer(usual());
    EXPECT_FALSE(view->issue());
    EXPECT_FALSE(shown(view->issueLabel()));
    EXPECT_TRUE(view->healthy());
    EXPECT_EQ(view->status(desk(u"writer"_s)), u"Working"_s);
}

TEST_F(RemoteOfficeFloorViewTest, ReadErrorsReachTheOwnerAsSentences)
{
    const QString unreadable =
        u"Could not read the team. Check the SSH profile, computer connection and remote OpenClaw CLI."_s;
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString issue;
    };
    const Case cases[] = {
        {"the reader's own failure", std::make_exception_ptr(RunFailure::execution(unreadable)), unreadable},
        {"a profile the reader refuses",
         std::make_exception_ptr(RunFailure::blocked(
             u"Enter an existing SSH profile name, using letters, numbers, dots, hyphens or underscores."_s)),
         u"Enter an existing SSH profile name, using letters, numbers, dots, hyphens or underscores."_s},
        {"output that is no team", std::make_exception_ptr(json::DecodeError(u"expected an object"_s, u"agents"_s)),
         u"The gateway returned an invalid team snapshot."_s},
        {"a system error", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::broken_pipe))),
         unreadable},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle([&] { latest()->answer.fail(c.error); });
        EXPECT_EQ(view->issue(), c.issue);
        EXPECT_EQ(contentName(), u"unavailablePanel"_s);
        nextPass();
    }
}

TEST_F(RemoteOfficeFloorViewTest, StatusFollowsTheSessionCountsAndCompleteness)
{
    struct Case {
        const char* name;
        qint64 active, unknown;
        bool complete;
        QString status;
        QColor colour;
    };
    const Case cases[] = {
        {"working on a complete list", 1, 0, true, u"Working"_s, OfficeColors::mint()},
        {"working on an incomplete list", 2, 3, false, u"Working"_s, OfficeColors::mint()},
        {"idle", 0, 0, true, u"Idle"_s, OfficeColors::green()},
        {"no active session, list incomplete", 0, 0, false, u"Unknown"_s, OfficeColors::muted()},
        {"no active session, a session of unknown state", 0, 1, true, u"Unknown"_s, OfficeColors::muted()},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(team({agent(u"main"_s, u"Lead"_s, {}, c.active, c.active + c.unknown + 1, c.unknown)}, c.complete));
        const Desk lead = desk(u"main"_s);
        EXPECT_EQ(view->status(lead), c.status);
        EXPECT_EQ(view->statusColour(lead), c.colour);
        EXPECT_EQ(view->teamList()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), c.status);
        EXPECT_EQ(view->floor()->inputs().activityAvailable, c.complete);
        view->refreshNow();
    }
    // A desk whose agent the snapshot does not hold.
    Desk stranger;
    stranger.name = u"Stranger"_s;
    EXPECT_EQ(view->status(stranger), u"Unknown"_s);
    EXPECT_EQ(view->activity(stranger), QString());
    EXPECT_EQ(view->statusColour(stranger), OfficeColors::muted());
}

TEST_F(RemoteOfficeFloorViewTest, TheSnapshotGoesStaleAtSeventyFiveSeconds)
{
    open();
    answer(usual());
    const Desk writer = desk(u"writer"_s);

    clock.advance(74.0);
    tick();
    EXPECT_TRUE(view->healthy());
    EXPECT_EQ(view->status(writer), u"Working"_s);
    EXPECT_EQ(view->headerLabel()->text(), u"Live team · 3 agents"_s);

    // By the clock the snapshot is old before the ticker has caught up.
    clock.advance(1.0);
    EXPECT_TRUE(view->healthy());
    EXPECT_EQ(view->status(writer), u"Unavailable"_s);

    tick();
    EXPECT_FALSE(view->healthy());
    EXPECT_EQ(view->headerLabel()->text(), u"Last known team · Status unavailable"_s);
    EXPECT_FALSE(view->floor()->inputs().animated);
    EXPECT_FALSE(view->floor()->inputs().activityAvailable);
}

TEST_F(RemoteOfficeFloorViewTest, TheFloorFollowsTheOwnersPreferences)
{
    open();
    answer(usual());
    struct Case {
        const char* name;
        bool animate, showActivity;
    };
    const Case cases[] = {
        {"both on", true, true},
        {"still floor", false, true},
        {"no work activity", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) {
            OfficePreferences preferences;
            preferences.animateOffice = c.animate;
            preferences.showWorkActivity = c.showActivity;
            state.preferences = preferences;
        });
        EXPECT_EQ(view->floor()->inputs().animated, c.animate);
        EXPECT_EQ(view->floor()->inputs().showWorkActivity, c.showActivity);
    }
}

TEST_F(RemoteOfficeFloorViewTest, TheLeadComesFirstAndNamesSortByTheirNumbers)
{
    open();
    answer(team({agent(u"a10"_s, u"Agent 10"_s), agent(u"b2"_s, u"agent 2"_s), agent(u"zz"_s, u"Zoë"_s),
                 agent(u"c2"_s, u"Agent 2"_s), agent(u"main"_s, u"Zulu"_s), agent(u"a1"_s, u"Agent 1"_s)}));
    // Equal names under the comparison keep the snapshot's order.
    EXPECT_EQ(names(view->team()), (QStringList{u"Zulu"_s, u"Agent 1"_s, u"agent 2"_s, u"Agent 2"_s, u"Agent 10"_s, u"Zoë"_s}));
    EXPECT_EQ(rows(), names(view->team()));
    EXPECT_EQ(names(view->floor()->inputs().agents), names(view->team()));
}

TEST_F(RemoteOfficeFloorViewTest, TheLeadsNameComesFromTheConnection)
{
    struct Case {
        const char* name;
        std::optional<QString> leadName;
        QString shown;
    };
    const Case cases[] = {
        {"no lead name", std::nullopt, u"Zed"_s},
        {"an empty lead name", u""_s, u"Zed"_s},
        {"a lead name", u"Ines"_s, u"Ines"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editOffice([&](Office& office) { office.openClaw->leadName = c.leadName; });
        reader.reads.clear();
        open();
        answer(usual());
        EXPECT_EQ(view->team().first().name, c.shown);
        EXPECT_TRUE(view->team().first().isCoordinator());
    }
}

TEST_F(RemoteOfficeFloorViewTest, RowsAndInspectorDescribeTheAgent)
{
    open();
    answer(team({agent(u"main"_s, u"Zed"_s, u"Leads the team"_s, 0, 2),
                 agent(u"helper-7"_s, u"Helper"_s, {}, 1, 4, 0, u"gpt-5.2"_s)}));
    QAbstractItemModel* model = view->teamList()->model();
    ASSERT_EQ(model->rowCount(), 2);
    const int subtitle = Qt::UserRole + 2;
    EXPECT_EQ(model->index(0, 0).data(subtitle).toString(), u"Office lead"_s);
    EXPECT_EQ(model->index(1, 0).data(subtitle).toString(), u"helper-7"_s);

    const Desk helper = desk(u"helper-7"_s);
    EXPECT_EQ(view->activity(helper), u"1 active sessions"_s);
    view->pick(helper);
    EXPECT_EQ(view->findChild<QLabel*>(u"inspectorName"_s)->text(), u"Helper"_s);
    EXPECT_EQ(view->findChild<QLabel*>(u"inspectorStatus"_s)->text(), u"Working"_s);
    EXPECT_EQ(view->findChild<SpacedLabel*>(u"inspectorRole"_s)->text(), u"helper-7"_s);
    EXPECT_EQ(view->findChild<QLabel*>(u"inspectorModel"_s)->text(), u"gpt-5.2"_s);
    EXPECT_TRUE(shown(view->findChild<QLabel*>(u"inspectorModel"_s)));
    EXPECT_EQ(view->findChild<QLabel*>(u"inspectorSessions"_s)->text(), u"1 active · 4 observed sessions"_s);

    view->pick(desk(u"main"_s));
    EXPECT_FALSE(shown(view->findChild<QLabel*>(u"inspectorModel"_s)));
    EXPECT_EQ(view->findChild<QLabel*>(u"inspectorSessions"_s)->text(), u"0 active · 2 observed sessions"_s);

    // "Talk to office lead" asks for the conversation, whichever agent is inspected.
    QSignalSpy conversation(view.get(), &RemoteOfficeFloorView::conversationRequested);
    view->pick(helper);
    view->findChild<OfficeQuietButton*>(u"talkToOfficeLead"_s)->click();
    EXPECT_EQ(conversation.size(), 1);
}

TEST_F(RemoteOfficeFloorViewTest, PicksCountAndAReadHoldsTheSelectionToTheTeam)
{
    open();
    answer(usual());
    const Desk critic = desk(u"critic"_s);
    view->pick(critic);
    view->pick(critic);
    EXPECT_EQ(view->selectionRevision(), 2u);
    EXPECT_EQ(view->floor()->inputs().selectionRevision, 2u);
    EXPECT_EQ(view->floor()->inputs().selected, critic.id);

    // A press on a row picks its desk like a click on the character.
    const QModelIndex writerRow = view->teamList()->model()->index(2, 0);
    ASSERT_EQ(writerRow.data().toString(), u"Wren"_s);
    Q_EMIT view->teamList()->clicked(writerRow);
    EXPECT_EQ(view->selected(), desk(u"writer"_s).id);
    EXPECT_EQ(view->selectionRevision(), 3u);
    view->floor()->inputs().open(critic);
    EXPECT_EQ(view->selected(), critic.id);
    EXPECT_EQ(view->selectionRevision(), 4u);

    // The inspected agent stays while it is on the team; the desk id is the same on every read.
    nextPass();
    answer(usual());
    EXPECT_EQ(view->selected(), critic.id);
    EXPECT_EQ(view->selectionRevision(), 4u);

    // Gone from the team: the lead takes its place, still without counting.
    nextPass();
    answer(team({agent(u"writer"_s, u"Wren"_s), agent(u"main"_s, u"Zed"_s)}));
    EXPECT_EQ(view->selected(), desk(u"main"_s).id);
    EXPECT_EQ(view->selectionRevision(), 4u);
}

TEST_F(RemoteOfficeFloorViewTest, SearchFiltersTheListButNotTheInspector)
{
    open();
    answer(usual());
    struct Case {
        QString search;
        QStringList rows;
    };
    const Case cases[] = {
        {u""_s, {u"Zed"_s, u"Ash"_s, u"Wren"_s}},
        {u"REVIEW"_s, {u"Ash"_s}},       // the role only
        {u"wr"_s, {u"Wren"_s}},          // the name
        {u" wren"_s, {}},                // spaces are not trimmed
        {u"nobody"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        view->searchField()->setText(c.search);
        EXPECT_EQ(view->search(), c.search);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(names(view->visible()), c.rows);
        // The floor shows the whole team.
        EXPECT_EQ(view->floor()->inputs().agents.size(), 3);
    }
    view->pick(desk(u"critic"_s));
    view->searchField()->setText(u"Wren"_s);
    EXPECT_EQ(rows(), QStringList{u"Wren"_s});
    EXPECT_TRUE(shown(view->inspector()));
    EXPECT_EQ(view->findChild<QLabel*>(u"inspectorName"_s)->text(), u"Ash"_s);
}

TEST_F(RemoteOfficeFloorViewTest, RefreshStartsAReadAtOnceAndDropsTheOneInFlight)
{
    reader.honoursCancellation = false;
    open();
    answer(usual());
    ASSERT_EQ(reader.reads.size(), 1u);

    // During the wait.
    view->refreshButton()->click();
    ASSERT_EQ(reader.reads.size(), 2u);
    EXPECT_TRUE(view->loading());
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_TRUE(timers.armed().contains(5s));
    EXPECT_FALSE(timers.armed().contains(30s));

    // While a read is in flight: that read is dropped, whatever it brings, even when it ends last.
    view->refreshNow();
    ASSERT_EQ(reader.reads.size(), 3u);
    EXPECT_TRUE(reader.reads[1]->cancellation.isCancelled());
    latest()->answer.complete(team({agent(u"main"_s, u"Zed"_s)}));
    ASSERT_TRUE(waitUntil([&] { return view->snapshot()->agents.size() == 1; }, kGenerousWaitMs));
    EXPECT_TRUE(view->loading());
    settle([&] { reader.reads[1]->answer.fail(RunFailure::execution(u"Dropped."_s)); });
    EXPECT_EQ(view->snapshot()->agents.size(), 1);
    EXPECT_FALSE(view->issue());
    EXPECT_TRUE(view->refreshButton()->isEnabled());
}

TEST_F(RemoteOfficeFloorViewTest, AChangedProfileRestartsTheLoopAndDropsTheReadInFlight)
{
    reader.honoursCancellation = false;
    open();
    answer(usual());
    nextPass();
    ASSERT_EQ(reader.reads.size(), 2u);

    editOffice([](Office& office) { office.openClaw->sshProfile = u"other-host"_s; });
    ASSERT_EQ(reader.reads.size(), 3u);
    EXPECT_TRUE(reader.reads[1]->cancellation.isCancelled());
    EXPECT_EQ(latest()->profile, u"other-host"_s);

    // The old read's answer arrives after the new one: nothing of it is applied.
    latest()->answer.complete(team({agent(u"main"_s, u"New"_s)}));
    ASSERT_TRUE(waitUntil([&] { return names(view->team()) == QStringList{u"New"_s}; }, kGenerousWaitMs));
    settle([&] { reader.reads[1]->answer.complete(team({agent(u"main"_s, u"Old"_s), agent(u"x"_s, u"X"_s)})); });
    EXPECT_EQ(names(view->team()), QStringList{u"New"_s});
    EXPECT_FALSE(view->issue());
    // The next pass keeps the new profile.
    nextPass();
    EXPECT_EQ(latest()->profile, u"other-host"_s);

    // Another change to the office that leaves the profile alone starts nothing.
    const std::size_t before = reader.reads.size();
    editOffice([](Office& office) { office.name = u"Harbour East"_s; });
    EXPECT_EQ(reader.reads.size(), before);
    EXPECT_EQ(view->floor()->inputs().name, u"Harbour East"_s);
}

TEST_F(RemoteOfficeFloorViewTest, RemovingTheProfileShowsTheSetUpPanelAndEndsTheLoop)
{
    open();
    answer(usual());
    editOffice([](Office& office) { office.openClaw->sshProfile.reset(); });
    EXPECT_EQ(contentName(), u"setUpPanel"_s);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_FALSE(timers.armed().contains(30s));
    EXPECT_EQ(reader.reads.size(), 1u);
    // The header goes on describing the team still held.
    EXPECT_EQ(view->headerLabel()->text(), u"Live team · 3 agents"_s);

    // A view built anew starts without the team and reads again.
    editOffice([](Office& office) { office.openClaw->sshProfile = u"gateway-host"_s; });
    open();
    EXPECT_FALSE(view->snapshot());
    EXPECT_EQ(contentName(), u"loadingPanel"_s);
    EXPECT_EQ(view->findChild<QLabel*>(u"loadingPanelTitle"_s)->text(), u"Reading the team"_s);
}

TEST_F(RemoteOfficeFloorViewTest, HidingOrClosingTheViewCancelsBothTasks)
{
    open();
    ASSERT_EQ(reader.reads.size(), 1u);
    view->hide();
    EXPECT_TRUE(reader.reads[0]->cancellation.isCancelled());
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }, kGenerousWaitMs));
    EXPECT_FALSE(view->issue());
    EXPECT_TRUE(timers.armed().isEmpty());

    view->show();
    ASSERT_EQ(reader.reads.size(), 2u);
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{5s});

    // A read that ends after the view has gone finds nothing to change.
    reader.honoursCancellation = false;
    view->refreshNow();
    const std::shared_ptr<FakeTeamReader::Read> late = latest();
    view.reset();
    EXPECT_TRUE(late->cancellation.isCancelled());
    late->answer.complete(usual());
    // The read has ended once its frame let go of the fake's record.
    ASSERT_TRUE(waitUntil([&] { return late.use_count() == 2; }, kGenerousWaitMs));
    EXPECT_TRUE(timers.armed().isEmpty());
}

TEST_F(RemoteOfficeFloorViewTest, TheRoomDesignerSavesTheFurnishingOfThisOfficeOnly)
{
    open();
    answer(usual());
    // Without a furnishing of its own the office shows its style's default.
    const OfficeFurnishing initial = view->furnishing();
    EXPECT_EQ(view->floor()->inputs().furnishing, initial);

    view->floor()->inputs().furnish();
    EXPECT_TRUE(view->showroom());
    OfficeFurnishingSheet* sheet = view->furnishingSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->officeName(), u"Harbour"_s);
    EXPECT_EQ(sheet->initial(), initial);

    sheet->choose(initial.roomTemplate == OfficeRoomTemplate::loft ? OfficeRoomTemplate::library : OfficeRoomTemplate::loft);
    const OfficeFurnishing chosen = sheet->draft().normalized();
    sheet->apply();
    ASSERT_TRUE(waitUntil([&] { return !view->showroom(); }, kGenerousWaitMs));
    ASSERT_TRUE(office().furnishing);
    EXPECT_EQ(*office().furnishing, chosen);
    EXPECT_EQ(view->furnishing(), chosen);
    EXPECT_EQ(view->floor()->inputs().furnishing, chosen);
}

} // namespace
