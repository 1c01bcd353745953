#include "window/pages/DeskView.h"

#include "continuity/views/ContextInspector.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/WorkroomSearchField.h"
#include "viewblocks/panels/AgentLabelViews.h"
#include "viewblocks/panels/DeskSettings.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/panels/OfficeActivityList.h"
#include "window/workroom/JobConversationList.h"
#include "window/workroom/JobConversationModel.h"
#include "window/workroom/JobConversationRow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::settle;

class DeskViewTest : public test::StoreTest {
protected:
    // The page's inputs for a desk of the document, as the window gathers them.
    DeskViewInputs inputsFor(const QUuid& deskID)
    {
        DeskViewInputs inputs;
        inputs.desk = *store->desk(deskID);
        inputs.provider = inputs.desk.provider;
        inputs.status = u"Idle"_s;
        inputs.color = QColor(52, 199, 89);
        for (const Job& job : store->state().jobs)
            if (job.deskID == deskID)
                inputs.tasks.append(job.id);
        for (const OfficeActivity& entry : store->state().activity.value_or(QList<OfficeActivity>{}))
            if (entry.jobID && store->job(*entry.jobID) && store->job(*entry.jobID)->deskID == deskID)
                inputs.events.append(entry);
        inputs.open = [this](const Job& job) { opened << job.id; };
        return inputs;
    }

    void showDesk(const QUuid& deskID) { view.setInputs(inputsFor(deskID)); }

    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* found = view.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) const { return child(name)->isVisibleTo(&view); }
    QString text(const QString& name) const { return child<QLabel>(name)->text(); }

    WorkroomSearchField* searchField() const { return child<WorkroomSearchField>(u"conversationSearch"_s); }
    void search(const QString& text) const { searchField()->setText(text); }

    DeskView view{*store};
    QList<QUuid> opened;
};

TEST_F(DeskViewTest, AnAgentWithoutTasksShowsTheEmptyStateOfItsKind)
{
    const struct {
        const char* name;
        QUuid desk;
        QString title;
    } cases[] = {
        {"the managing director", director, u"What should your office do?"_s},
        {"another agent", worker, u"No messages yet"_s},
    };
    for (const auto& c : cases) {
        showDesk(c.desk);
        EXPECT_TRUE(shown(u"emptyConversation"_s)) << c.name;
        EXPECT_FALSE(shown(u"conversationSearch"_s)) << c.name;
        EXPECT_FALSE(shown(u"conversation"_s)) << c.name;
        EXPECT_EQ(text(u"emptyConversationTitle"_s), c.title) << c.name;
        EXPECT_EQ(text(u"emptyConversationDescription"_s),
                  u"Send a message, attach a document or give your agent an assignment."_s);
    }

    addJob(JobStatus::done);
    showDesk(worker);
    EXPECT_FALSE(shown(u"emptyConversation"_s));
    EXPECT_TRUE(shown(u"conversationSearch"_s));
    EXPECT_EQ(searchField()->lineEdit()->placeholderText(), u"Search this conversation"_s);
    EXPECT_EQ(view.shownRows().size(), 1);
}

TEST_F(DeskViewTest, TheSearchFiltersTheRowsAndShowsWhenNothingMatches)
{
    const QUuid offers = addJob(JobStatus::done, [](Job& job) { job.title = u"Compare offers"_s; });
    const QUuid berlin = addJob(JobStatus::done, [](Job& job) {
        job.title = u"Book a room"_s;
        job.targetOfficeID = newID();
        job.targetOfficeName = u"Berlin office"_s;
    });
    const QUuid answered = addJob(JobStatus::done, [](Job& job) { job.text = u"The quarterly numbers"_s; });
    showDesk(worker);

    const struct {
        QString query;
        QList<QUuid> rows;
    } cases[] = {
        {u"   "_s, {offers, berlin, answered}},
        {u"OFFERS"_s, {offers}},
        {u"berlin"_s, {berlin}},  // the other office's name
        {u"dana"_s, {offers, answered}}, // the agent's own name
        {u"quarterly"_s, {answered}},
        {u""_s, {offers, berlin, answered}},
    };
    for (const auto& c : cases) {
        search(c.query);
        EXPECT_EQ(view.shownRows(), c.rows) << c.query.toStdString();
        EXPECT_FALSE(shown(u"noResults"_s)) << c.query.toStdString();
    }

    search(u"zebra"_s);
    EXPECT_TRUE(view.shownRows().isEmpty());
    EXPECT_TRUE(shown(u"noResults"_s));
    EXPECT_FALSE(shown(u"conversation"_s));
    EXPECT_TRUE(shown(u"conversationSearch"_s)) << "the field stays so the owner can change the search";
    EXPECT_EQ(text(u"noResultsTitle"_s), u"No Results for “zebra”"_s);

    // The search stays across updates of the page.
    showDesk(worker);
    EXPECT_EQ(searchField()->text(), u"zebra"_s);
    EXPECT_TRUE(shown(u"noResults"_s));

    // The field's clear button brings every row back.
    searchField()->clearButton()->click();
    EXPECT_EQ(view.shownRows(), (QList<QUuid>{offers, berlin, answered}));
    EXPECT_FALSE(shown(u"noResults"_s));
}

TEST_F(DeskViewTest, RowsAreKeptPerTaskWhileAnswersStreamIn)
{
    const QUuid first = addJob(JobStatus::done, [](Job& job) { job.text = u"Done."_s; });
    const QUuid second = addJob(JobStatus::running, [](Job& job) { job.text = u"Reading"_s; });
    store->editState([&](OfficeState& state) {
        OfficeActivity entry;
        entry.officeID = office;
        entry.jobID = second;
        state.activity = QList<OfficeActivity>{entry};
    });
    showDesk(worker);
    JobConversationRow* streaming = view.row(second);
    ASSERT_NE(streaming, nullptr);
    streaming->findChild<QAbstractButton*>(u"timelineToggle"_s)->click();
    ASSERT_TRUE(streaming->showTimeline());
    JobConversationRow* finished = view.row(first);

    for (const QString& text : {u"Reading the"_s, u"Reading the offers"_s}) {
        store->editState([&](OfficeState& state) { state.job(second)->text = text; });
        showDesk(worker);
        EXPECT_EQ(view.row(second), streaming);
        EXPECT_EQ(view.row(first), finished);
        EXPECT_EQ(streaming->findChild<JobMarkdownView*>(u"answerText"_s)->text(), text);
        EXPECT_TRUE(streaming->showTimeline());
    }

    // A task that goes leaves the others' rows as they are.
    const QPointer<JobConversationRow> gone = finished;
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& job) { return job.id == first; }); });
    showDesk(worker);
    EXPECT_EQ(view.shownRows(), QList<QUuid>{second});
    EXPECT_EQ(view.row(second), streaming);
    EXPECT_EQ(view.row(first), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(DeskViewTest, AStreamedPieceChangesTheOneRowOfItsTask)
{
    QList<QUuid> ids;
    for (int at = 0; at < 50; ++at)
        ids.append(addJob(JobStatus::done, [](Job& job) { job.text = u"Done."_s; }));
    const QUuid running = addJob(JobStatus::running, [](Job& job) { job.text = u"Reading"_s; });
    view.resize(640, 520);
    view.show();
    showDesk(worker);
    settle();
    JobConversationRow* row = view.row(running);
    ASSERT_NE(row, nullptr);
    QSignalSpy changes(view.conversation()->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(view.conversation()->model(), &QAbstractItemModel::modelReset);

    store->editState([&](OfficeState& state) { state.job(running)->text = u"Reading the offers"_s; });
    ASSERT_TRUE(view.refreshLive({running, newID()}));
    settle();
    EXPECT_EQ(resets.size(), 0);
    // Of the tasks named, one of no row changes nothing.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 50);
    EXPECT_EQ(changes.first().at(1).toModelIndex().row(), 50);
    EXPECT_EQ(view.row(running), row);
    EXPECT_EQ(row->findChild<JobMarkdownView*>(u"answerText"_s)->text(), u"Reading the offers"_s);

    search(u"offers"_s);
    EXPECT_FALSE(view.refreshLive({running})) << "a search may find other tasks after the change";
}

TEST_F(DeskViewTest, ARowsOpenCallsThePagesOpen)
{
    const QUuid id = addJob(JobStatus::running);
    showDesk(worker);
    view.row(id)->findChild<QAbstractButton*>(u"status"_s)->click();
    EXPECT_EQ(opened, QList<QUuid>{id});
}

TEST_F(DeskViewTest, ARoutingEntryOpensItsTaskWhileTheTaskExists)
{
    const QUuid kept = addJob(JobStatus::done);
    const QUuid removed = addJob(JobStatus::done);
    QList<OfficeActivity> entries;
    for (const QUuid& id : {kept, removed}) {
        OfficeActivity entry;
        entry.officeID = office;
        entry.jobID = id;
        entry.title = u"Result"_s;
        entries.append(entry);
    }
    store->editState([&](OfficeState& state) { state.activity = entries; });
    DeskViewInputs inputs = inputsFor(worker);
    ASSERT_EQ(inputs.events.size(), 2);
    view.setInputs(inputs);
    view.setTab(DeskView::Detail::routing);
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& job) { return job.id == removed; }); });

    for (const OfficeActivity& entry : entries)
        view.routing()->row(entry.id)->findChild<QAbstractButton*>(u"openTask"_s)->click();
    EXPECT_EQ(opened, QList<QUuid>{kept});
}

TEST_F(DeskViewTest, TheConversationOpensAtItsEndAndFollowsNewTasksOnlyWithoutSearch)
{
    const auto addLongTask = [this] {
        addJob(JobStatus::done, [](Job& job) { job.text = u"A long answer line.\n"_s.repeated(12); });
    };
    for (int i = 0; i < 6; ++i)
        addLongTask();
    view.resize(640, 520);
    view.show();
    showDesk(worker);
    settle();
    QScrollBar* bar = child<QAbstractScrollArea>(u"conversation"_s)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the conversation is taller than the page";
    EXPECT_EQ(bar->value(), bar->maximum()) << "it opens at the newest task";

    // An update without a new task keeps the owner's position.
    bar->setValue(0);
    showDesk(worker);
    settle();
    EXPECT_EQ(bar->value(), 0);

    addLongTask();
    showDesk(worker);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum()) << "a new task scrolls to it";

    bar->setValue(0);
    search(u"answer"_s);
    addLongTask();
    showDesk(worker);
    settle();
    EXPECT_EQ(bar->value(), 0) << "while a search is entered the position stays";
}

TEST_F(DeskViewTest, TheStatusRowOffersWhatTheAgentAllows)
{
    // Asleep: idle for longer than the office's rest time.
    store->editState([&](OfficeState& state) { state.desk(worker)->lastActiveAt = store->launchedAt; });
    runtime::status(*store).date.set(store->launchedAt.addingSeconds(3 * 3600));
    showDesk(worker);
    EXPECT_TRUE(shown(u"wakeButton"_s));
    auto* pause = child<OfficeQuietButton>(u"pauseButton"_s);
    EXPECT_TRUE(shown(u"pauseButton"_s));
    EXPECT_EQ(pause->symbol(), u"pause"_s) << "an absent paused flag counts as not paused";
    EXPECT_EQ(pause->toolTip(), u"Pause new deliveries"_s);

    child<OfficeQuietButton>(u"wakeButton"_s)->click();
    showDesk(worker);
    EXPECT_FALSE(shown(u"wakeButton"_s)) << "awake now";

    pause->click();
    EXPECT_EQ(store->desk(worker)->paused, true);
    showDesk(worker);
    EXPECT_EQ(pause->symbol(), u"play.fill"_s);
    EXPECT_EQ(pause->toolTip(), u"Resume delivery"_s);
    pause->click();
    EXPECT_EQ(store->desk(worker)->paused, false);

    store->editState([&](OfficeState& state) { state.desk(worker)->archived = true; });
    runtime::status(*store).date.set(store->launchedAt.addingSeconds(9 * 3600));
    showDesk(worker);
    EXPECT_FALSE(shown(u"wakeButton"_s));
    EXPECT_FALSE(shown(u"pauseButton"_s));
    EXPECT_TRUE(shown(u"contextButton"_s));
}

TEST_F(DeskViewTest, ComputerPermissionsAreOfferedOnlyWhenTheWindowCanOpenThem)
{
    showDesk(worker);
    EXPECT_FALSE(shown(u"macPermissionsButton"_s));

    int openedPermissions = 0;
    DeskViewInputs inputs = inputsFor(worker);
    inputs.openMacPermissions = [&] { ++openedPermissions; };
    view.setInputs(inputs);
    auto* button = child<OfficeQuietButton>(u"macPermissionsButton"_s);
    EXPECT_TRUE(shown(u"macPermissionsButton"_s));
    EXPECT_EQ(button->text(), u"Computer permissions"_s);
    EXPECT_EQ(button->symbol(), u"cursorarrow.click"_s);
    EXPECT_EQ(button->toolTip(), u"Manage saved computer permissions for Dana"_s);
    button->click();
    EXPECT_EQ(openedPermissions, 1);
}

TEST_F(DeskViewTest, TheIdentityNamesTheModelWithTheAccountsSymbol)
{
    showDesk(worker);
    EXPECT_EQ(text(u"agentName"_s), u"Dana"_s);
    auto* figure = child<AgentGlyph>(u"agentGlyph"_s);
    EXPECT_EQ(figure->desk().id, worker);
    EXPECT_EQ(figure->size(), QSize(42 + 2 * 8, 42 + 2 * 8)) << "the figure on its padded plate";
    auto* model = view.findChild<AgentModelLabel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->symbol(), u"cpu"_s) << "no engine serves the account";
    EXPECT_EQ(model->account(), u"claude"_s);

    EngineInfo info;
    info.id = u"codex-work"_s;
    info.label = u"Work"_s;
    info.symbol = u"bolt.fill"_s;
    info.providerID = u"codex"_s;
    store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
    Desk cody;
    cody.officeID = office;
    cody.name = u"Cody"_s;
    cody.provider = info.id;
    store->editState([&](OfficeState& state) { state.desks.append(cody); });
    DeskViewInputs inputs = inputsFor(cody.id);
    inputs.provider = u"Work"_s;
    view.setInputs(inputs);
    EXPECT_EQ(model->symbol(), u"bolt.fill"_s);
    EXPECT_EQ(model->account(), u"Work"_s);
    EXPECT_EQ(text(u"agentName"_s), u"Cody"_s);
    EXPECT_EQ(figure->desk().id, cody.id);
}

TEST_F(DeskViewTest, BusyWhileAnyTaskIsQueuedRunningOrWaitingForApproval)
{
    const struct {
        QList<JobStatus> statuses;
        bool busy;
    } cases[] = {
        {{}, false},
        {{JobStatus::queued}, true},
        {{JobStatus::running}, true},
        {{JobStatus::approval}, true},
        {{JobStatus::done, JobStatus::blocked, JobStatus::failed, JobStatus::stopped}, false},
        {{JobStatus::done, JobStatus::failed, JobStatus::approval}, true},
    };
    for (const auto& c : cases) {
        QList<Job> tasks;
        for (const JobStatus status : c.statuses) {
            Job job;
            job.status = status;
            tasks.append(job);
        }
        EXPECT_EQ(DeskView::isBusy(tasks), c.busy) << c.statuses.size();
    }

    addJob(JobStatus::approval);
    showDesk(worker);
    EXPECT_TRUE(view.busy());
}

TEST_F(DeskViewTest, TheTabsKeepTheirChoiceAndShowTheirContent)
{
    EXPECT_EQ(view.tab(), DeskView::Detail::messages);
    const QUuid id = addJob(JobStatus::done);
    showDesk(worker);

    view.setTab(DeskView::Detail::routing);
    EXPECT_TRUE(shown(u"routing"_s));
    EXPECT_TRUE(shown(u"noActivity"_s));
    EXPECT_EQ(text(u"noActivityTitle"_s), u"No activity"_s);
    EXPECT_FALSE(shown(u"routingList"_s));

    store->editState([&](OfficeState& state) {
        OfficeActivity entry;
        entry.officeID = office;
        entry.jobID = id;
        state.activity = QList<OfficeActivity>{entry};
    });
    showDesk(worker);
    EXPECT_EQ(view.tab(), DeskView::Detail::routing) << "an update keeps the tab";
    EXPECT_FALSE(shown(u"noActivity"_s));
    EXPECT_TRUE(shown(u"routingList"_s));
    EXPECT_EQ(view.routing()->shownRows().size(), 1);

    view.setTab(DeskView::Detail::settings);
    EXPECT_TRUE(shown(u"deskSettings"_s));
    EXPECT_FALSE(shown(u"messages"_s));

    QStringList titles;
    for (const DeskView::Detail detail : {DeskView::Detail::messages, DeskView::Detail::routing, DeskView::Detail::settings})
        titles << DeskView::title(detail);
    EXPECT_EQ(titles, (QStringList{u"Messages"_s, u"Routing"_s, u"Configuration"_s}));
}

TEST_F(DeskViewTest, TheConfigurationFormBelongsToTheAgentShown)
{
    showDesk(worker);
    DeskSettings* form = view.settings();
    ASSERT_TRUE(form);
    form->nameField()->setText(u"Dana R."_s);

    addJob(JobStatus::queued);
    showDesk(worker);
    EXPECT_EQ(view.settings(), form) << "the same agent keeps its form";
    EXPECT_EQ(form->name(), u"Dana R."_s);
    EXPECT_TRUE(form->busy());

    showDesk(director);
    ASSERT_TRUE(view.settings());
    EXPECT_NE(view.settings(), form);
    EXPECT_EQ(view.settings()->name(), store->desk(director)->name);
    showDesk(worker);
    EXPECT_EQ(view.settings()->name(), u"Dana"_s) << "selecting another agent dropped the edits";
}

// The Routing and Configuration tabs take the page's inputs only once shown: what they show then
// is the agent of the latest inputs, the form keeps its edits across updates of the same agent, and
// what a tab makes on being shown appears with it.
TEST_F(DeskViewTest, ATabShownLateShowsTheLatestInputsAndKeepsItsEdits)
{
    const QUuid id = addJob(JobStatus::done);
    view.resize(640, 520);
    view.show();
    showDesk(worker);
    OfficeActivity entry;
    entry.officeID = office;
    entry.jobID = id;
    entry.title = u"Result"_s;
    store->editState([&](OfficeState& state) {
        state.activity = QList<OfficeActivity>{entry};
        state.desk(worker)->name = u"Dana K."_s;
    });
    showDesk(worker);

    view.setTab(DeskView::Detail::routing);
    EXPECT_EQ(view.routing()->shownRows().size(), 1);
    ASSERT_TRUE(view.routing()->row(entry.id));
    EXPECT_TRUE(view.routing()->row(entry.id)->isVisible());
    EXPECT_FALSE(shown(u"noActivity"_s));

    view.setTab(DeskView::Detail::settings);
    DeskSettings* form = view.settings();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->name(), u"Dana K."_s);
    form->nameField()->setText(u"Dana R."_s);

    // An update of the same agent keeps the form and its edit, on its tab or behind another.
    for (const DeskView::Detail tab : {DeskView::Detail::settings, DeskView::Detail::messages}) {
        view.setTab(tab);
        showDesk(worker);
        view.setTab(DeskView::Detail::settings);
        EXPECT_EQ(view.settings(), form);
        EXPECT_EQ(form->name(), u"Dana R."_s);
    }

    // Another agent, while the tab is shown, gets a fresh form at once.
    showDesk(director);
    ASSERT_TRUE(view.settings());
    EXPECT_NE(view.settings(), form);
    EXPECT_EQ(view.settings()->name(), store->desk(director)->name);
    settle();
    EXPECT_TRUE(view.settings()->isVisible());
}

TEST_F(DeskViewTest, ContextAndMemoryOpensASheetThatCloses)
{
    view.show();
    showDesk(worker);
    auto* context = child<OfficeQuietButton>(u"contextButton"_s);
    EXPECT_EQ(context->toolTip(), u"Context & memory"_s);
    EXPECT_EQ(context->symbol(), u"brain.head.profile"_s);
    context->click();
    EXPECT_TRUE(view.contextShown());
    auto* sheet = child<ContextInspector>(u"contextSheet"_s);
    EXPECT_TRUE(sheet->projectPicker()->isVisibleTo(sheet)) << "the agent without a task";
    EXPECT_EQ(sheet->findChild<QLabel*>(u"contextSubtitle"_s)->text().section(u" · "_s, 0, 0), u"Dana"_s);
    sheet->findChild<QAbstractButton*>(u"contextDone"_s)->click();
    EXPECT_FALSE(view.contextShown());
}

} // namespace
} // namespace lnh
