#include "automations/views/EventAutomationView.h"
#include "base/FunctionRef.h"

#include "automations/EventRuleStore.h"
#include "automations/views/AutomationsView.h"
#include "automations/views/EventRuleEditor.h"
#include "model/PortfolioRecords.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/RelativeDate.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "window/inspector/JobInspector.h"

#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTimeZone>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The section over a real store holding the fixture's office: the director "Orchestrator" and
// Dana, and a standing clock for the arrivals' relative dates.
class EventAutomationViewTest : public test::StoreTest {
protected:
    EventAutomationViewTest()
    {
        store->hooks.schedule = [] {};
        // The window's task sheet, as the window installs it.
        JobInspector::install();
    }

    ~EventAutomationViewTest() override
    {
        section.reset();
        test::settle();
    }

    const Office& theOffice() const { return store->state().offices.first(); }

    EventAutomationView& show()
    {
        section = std::make_unique<EventAutomationView>(theOffice(), *store);
        section->setClock([this] { return now; });
        section->resize(900, 900);
        section->show();
        return *section;
    }

    OfficeEventRule rule(const QString& title, FunctionRef<void(OfficeEventRule&)> edit = {}) const
    {
        OfficeEventRule made;
        made.officeID = office;
        made.agentID = worker;
        made.title = title;
        made.kind = OfficeEventKind::taskCompleted;
        made.prompt = u"Review the finished task."_s;
        made.enabled = true;
        made.cooldownMinutes = 30;
        made.dailyLimit = 5;
        if (edit)
            edit(made);
        return made;
    }

    void storeRules(const QList<OfficeEventRule>& rules)
    {
        store->editState([&](OfficeState& state) {
            state.eventRules = state.eventRules.value_or(QList<OfficeEventRule>{}) + rules;
        });
    }

    void storeReceipt(const QUuid& ruleID, const QString& title, const QUuid& jobID, double secondsAgo = 60)
    {
        OfficeEventReceipt receipt;
        receipt.id = ruleID.toString(QUuid::WithoutBraces).toUpper() + u":"_s + title;
        receipt.ruleID = ruleID;
        receipt.occurredAt = now.addingSeconds(-secondsAgo - 1);
        receipt.receivedAt = now.addingSeconds(-secondsAgo);
        receipt.title = title;
        receipt.jobID = jobID;
        store->editState([&](OfficeState& state) {
            state.eventReceipts = state.eventReceipts.value_or(QList<OfficeEventReceipt>{}) << receipt;
        });
    }

    void editDesk(const QUuid& id, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks) {
                if (desk.id == id)
                    edit(desk);
            }
        });
    }

    template <typename T = QWidget>
    QList<T*> all(const QString& name) const
    {
        QList<T*> found;
        for (T* child : section->findChildren<T*>(name)) {
            if (child->isVisibleTo(section.get()))
                found.append(child);
        }
        return found;
    }

    template <typename T = QWidget>
    T* one(const QString& name, QWidget* within = nullptr) const
    {
        const QList<T*> found = within ? within->findChildren<T*>(name) : all<T>(name);
        return found.size() == 1 ? found.first() : nullptr;
    }

    QString text(const QString& name, QWidget* within = nullptr) const
    {
        if (auto* label = one<QLabel>(name, within))
            return label->text();
        if (auto* spaced = one<SpacedLabel>(name, within))
            return spaced->text();
        return u"<missing>"_s;
    }

    QStringList arrivalTitles() const
    {
        QStringList titles;
        for (QWidget* arrival : all(u"arrival"_s))
            titles.append(text(u"arrivalTitle"_s, arrival));
        return titles;
    }

    Date now = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc()));
    std::unique_ptr<EventAutomationView> section;
};

TEST_F(EventAutomationViewTest, AnOfficeWithoutRulesShowsTheEmptyState)
{
    EventAutomationView& view = show();
    EXPECT_EQ(text(u"eventTitle"_s), u"When something changes"_s);
    EXPECT_EQ(text(u"eventSubtitle"_s),
              u"Give your team a next step when a result arrives, a project changes or a deadline approaches."_s);
    ASSERT_NE(one(u"eventEmptyState"_s), nullptr);
    EXPECT_EQ(text(u"emptyTitle"_s), u"A useful follow-up, at the right time"_s);
    EXPECT_EQ(text(u"emptyDetail"_s), u"Ask Orchestrator to prepare an event rule, or create one here. You choose the trigger, "
                                      u"the recipient and how often it can run."_s);
    EXPECT_TRUE(view.newButton()->isEnabled());
    EXPECT_TRUE(all(u"eventRuleRow"_s).isEmpty());
    EXPECT_TRUE(all(u"arrivals"_s).isEmpty());
    EXPECT_TRUE(all(u"issueLine"_s).isEmpty());
}

TEST_F(EventAutomationViewTest, OnlyAnActiveCoordinatorCountsAsTheDirector)
{
    const struct {
        const char* name;
        void (*edit)(Desk&) = nullptr;
    } cases[] = {
        {"paused", [](Desk& desk) { desk.paused = true; }},
        {"archived", [](Desk& desk) { desk.archived = true; }},
        {"no longer a coordinator", [](Desk& desk) { desk.kind.reset(); }},
    };
    const Desk original = *store->desk(director);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editDesk(director, c.edit);
        EventAutomationView& view = show();
        EXPECT_FALSE(view.director());
        EXPECT_FALSE(view.newButton()->isEnabled());
        EXPECT_EQ(text(u"emptyDetail"_s), u"Resume or set up your Managing Director to create an event rule."_s);
        view.makeDraft();
        EXPECT_FALSE(view.draft());
        EXPECT_EQ(view.editor(), nullptr);
        editDesk(director, [&](Desk& desk) { desk = original; });
    }
}

TEST_F(EventAutomationViewTest, ALaterActiveCoordinatorReceivesANewRule)
{
    editDesk(director, [](Desk& desk) { desk.paused = true; });
    Desk second = OfficeState::coordinator(office);
    second.name = u"Morgan"_s;
    store->editState([&](OfficeState& state) { state.desks.append(second); });
    EventAutomationView& view = show();
    ASSERT_TRUE(view.newButton()->isEnabled());

    view.newButton()->click();
    ASSERT_TRUE(view.draft());
    const OfficeEventRule& draft = *view.draft();
    EXPECT_EQ(draft.agentID, second.id);
    EXPECT_EQ(draft.officeID, office);
    EXPECT_EQ(draft.kind, OfficeEventKind::resultPublished);
    EXPECT_EQ(draft.projectID, std::nullopt);
    EXPECT_EQ(draft.cooldownMinutes, 15);
    EXPECT_EQ(draft.dailyLimit, 10);
    EXPECT_FALSE(draft.enabled);
    EXPECT_TRUE(draft.title.isEmpty());
    EXPECT_TRUE(draft.prompt.isEmpty());
    EXPECT_EQ(draft.lastFiredAt, std::nullopt);
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.editor()->rule(), draft);

    // Closing the editor without saving stores nothing.
    view.editor()->cancelButton()->click();
    test::settle();
    EXPECT_FALSE(view.draft());
    EXPECT_EQ(view.editor(), nullptr);
    EXPECT_TRUE(view.rules().isEmpty());
    EXPECT_TRUE(all(u"eventRuleRow"_s).isEmpty());
}

TEST_F(EventAutomationViewTest, ARowShowsScopeRecipientLimitsAndLastFiring)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Market"_s;
        p.archived = true;
    });
    const Date fired = now.addingSeconds(-3600);
    storeRules({rule(u"Review"_s, [&](OfficeEventRule& r) {
                    r.projectID = project;
                    r.lastFiredAt = fired;
                }),
                rule(u"Gone project"_s, [](OfficeEventRule& r) {
                    r.projectID = newID();
                    r.agentID = newID();
                    r.enabled = false;
                    r.kind = OfficeEventKind::deadlineApproaching;
                    r.cooldownMinutes = 1440;
                    r.dailyLimit = 1;
                })});
    show();
    const QList<QWidget*> rows = all(u"eventRuleRow"_s);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(all(u"eventEmptyState"_s).size(), 0);

    EXPECT_EQ(text(u"ruleTitle"_s, rows[0]), u"Review"_s);
    EXPECT_EQ(text(u"ruleRoute"_s, rows[0]), label(OfficeEventKind::taskCompleted) + u" → Dana"_s);
    EXPECT_EQ(text(u"ruleScope"_s, rows[0]), u"Market"_s); // archived, still named
    EXPECT_EQ(text(u"ruleLimits"_s, rows[0]), u"At most 5/day · 30 min apart"_s);
    EXPECT_EQ(text(u"ruleLastFired"_s, rows[0]),
              u"Last fired "_s + kit::abbreviatedDate(fired) + u" at "_s + kit::timeOfDay(QLocale(), fired));
    auto* state = one<QLabel>(u"stateSymbol"_s, rows[0]);
    EXPECT_EQ(state->property("symbolName").toString(), u"bolt.circle.fill"_s);
    EXPECT_EQ(state->property("symbolColour").value<QColor>(), OfficeColors::mint());
    EXPECT_EQ(one<OfficeQuietButton>(u"toggleRule"_s, rows[0])->text(), u"Pause"_s);
    auto* pencil = one<OfficeQuietButton>(u"editRule"_s, rows[0]);
    EXPECT_EQ(pencil->accessibleName(), u"Edit Review"_s);
    EXPECT_EQ(pencil->toolTip(), u"Edit event rule"_s);

    EXPECT_EQ(text(u"ruleRoute"_s, rows[1]), label(OfficeEventKind::deadlineApproaching) + u" → Unavailable agent"_s);
    EXPECT_EQ(text(u"ruleScope"_s, rows[1]), u"All projects in this office"_s);
    EXPECT_EQ(text(u"ruleLimits"_s, rows[1]), u"At most 1/day · 1440 min apart"_s);
    EXPECT_EQ(one<QLabel>(u"ruleLastFired"_s, rows[1]), nullptr);
    state = one<QLabel>(u"stateSymbol"_s, rows[1]);
    EXPECT_EQ(state->property("symbolName").toString(), u"pause.circle"_s);
    EXPECT_EQ(state->property("symbolColour").value<QColor>(), OfficeColors::muted());
    EXPECT_EQ(one<OfficeQuietButton>(u"toggleRule"_s, rows[1])->text(), u"Enable"_s);
}

TEST_F(EventAutomationViewTest, RulesOfTheOfficeKeepTheirStoredOrder)
{
    OfficeEventRule foreign = rule(u"Elsewhere"_s);
    foreign.officeID = newID();
    storeRules({rule(u"Second"_s, [&](OfficeEventRule& r) { r.createdAt = now; }), foreign,
                rule(u"First"_s, [&](OfficeEventRule& r) { r.createdAt = now.addingSeconds(-86400); })});
    EventAutomationView& view = show();
    QStringList titles;
    for (QWidget* row : all(u"eventRuleRow"_s))
        titles.append(text(u"ruleTitle"_s, row));
    EXPECT_EQ(titles, (QStringList{u"Second"_s, u"First"_s}));
    EXPECT_EQ(view.rules().size(), 2);
}

TEST_F(EventAutomationViewTest, ARefusedPauseOrEnableShowsTheStoresMessageAndChangesNothing)
{
    editDesk(worker, [](Desk& desk) { desk.archived = true; });
    const OfficeEventRule enabled = rule(u"Enabled"_s);
    const OfficeEventRule paused = rule(u"Paused"_s, [](OfficeEventRule& r) { r.enabled = false; });
    storeRules({enabled, paused});
    EventAutomationView& view = show();
    for (const OfficeEventRule& shown : {paused, enabled}) {
        SCOPED_TRACE(shown.title.toStdString());
        OfficeEventRule flipped = shown;
        flipped.enabled = !shown.enabled;
        // What the store says to this very save; it refuses an archived recipient.
        const Expected<void> expected = test::awaited(automations::saveEventRule(*store, flipped));
        ASSERT_FALSE(expected);

        QWidget* row = all(u"eventRuleRow"_s).at(shown.title == u"Enabled"_s ? 0 : 1);
        one<OfficeQuietButton>(u"toggleRule"_s, row)->click();
        test::settle();
        EXPECT_EQ(view.issue(), expected.error().message());
        ASSERT_NE(one(u"issueLine"_s), nullptr);
        EXPECT_EQ(text(u"issue"_s), expected.error().message());
        EXPECT_TRUE(one<QLabel>(u"issue"_s)->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(view.rules(), (QList<OfficeEventRule>{enabled, paused}));
    // Opening the editor leaves the message.
    view.edit(enabled);
    EXPECT_TRUE(view.issue());
    view.editor()->reject();
    test::settle();

    // The next pause that succeeds takes the message away.
    editDesk(worker, [](Desk& desk) { desk.archived = false; });
    one<OfficeQuietButton>(u"toggleRule"_s, all(u"eventRuleRow"_s).at(0))->click();
    test::settleSaves(*store); // the message goes once the pause is written
    EXPECT_FALSE(view.issue());
    EXPECT_TRUE(all(u"issueLine"_s).isEmpty());
    EXPECT_FALSE(view.rules().at(0).enabled);
}

TEST_F(EventAutomationViewTest, PausingAndEnablingStoreTheRuleAndRedrawItsRow)
{
    ASSERT_TRUE(test::awaited(automations::saveEventRule(*store, rule(u"Review"_s))));
    EventAutomationView& view = show();
    const struct {
        bool enabledAfter;
        QString symbol;
        QColor colour;
        QString button;
    } steps[] = {
        {false, u"pause.circle"_s, OfficeColors::muted(), u"Enable"_s},
        {true, u"bolt.circle.fill"_s, OfficeColors::mint(), u"Pause"_s},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button.toStdString());
        one<OfficeQuietButton>(u"toggleRule"_s)->click();
        test::settle();
        ASSERT_EQ(view.rules().size(), 1);
        EXPECT_EQ(view.rules().first().enabled, step.enabledAfter);
        auto* state = one<QLabel>(u"stateSymbol"_s);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->property("symbolName").toString(), step.symbol);
        EXPECT_EQ(state->property("symbolColour").value<QColor>(), step.colour);
        EXPECT_EQ(one<OfficeQuietButton>(u"toggleRule"_s)->text(), step.button);
        EXPECT_FALSE(view.issue());
    }
}

TEST_F(EventAutomationViewTest, EditOpensTheEditorOnTheStoredRule)
{
    const OfficeEventRule stored = rule(u"Review"_s);
    storeRules({stored});
    EventAutomationView& view = show();
    one<OfficeQuietButton>(u"editRule"_s)->click();
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.draft(), stored);
    EXPECT_EQ(view.editor()->rule(), stored);
    EXPECT_EQ(view.editor()->windowModality(), Qt::WindowModal);
    // Escape dismisses the sheet through the section.
    view.editor()->reject();
    test::settle();
    EXPECT_FALSE(view.draft());
    EXPECT_EQ(view.editor(), nullptr);
}

TEST_F(EventAutomationViewTest, ArrivalsShowTheLastFifteenOfTheOfficesRulesNewestFirst)
{
    const OfficeEventRule kept = rule(u"Review"_s);
    OfficeEventRule foreign = rule(u"Elsewhere"_s);
    foreign.officeID = newID();
    storeRules({kept, foreign});
    const QUuid job = addJob(JobStatus::done);
    for (int n = 1; n <= 20; ++n) {
        storeReceipt(kept.id, u"Event %1"_s.arg(n), job, 3600.0 * (21 - n));
        if (n == 10) {
            storeReceipt(foreign.id, u"Foreign"_s, job);
            storeReceipt(newID(), u"Removed rule"_s, job);
        }
    }
    EventAutomationView& view = show();
    QStringList expected;
    for (int n = 20; n >= 6; --n)
        expected.append(u"Event %1"_s.arg(n));
    EXPECT_EQ(arrivalTitles(), expected);
    EXPECT_EQ(view.receipts().size(), 15);
    EXPECT_EQ(text(u"arrivalsTitle"_s), u"Recent arrivals"_s);
    EXPECT_EQ(text(u"arrivalsHint"_s), u"Open an arrival to review its task"_s);
    EXPECT_EQ(all(u"arrivalDivider"_s).size(), 14);

    // Each names its rule and how long ago it arrived.
    QWidget* newest = all(u"arrival"_s).first();
    EXPECT_EQ(text(u"arrivalRule"_s, newest), u"Review"_s);
    EXPECT_EQ(text(u"arrivalWhen"_s, newest), workroom::relativeDate(now.addingSeconds(-3600), now));
}

TEST_F(EventAutomationViewTest, ASingleArrivalHasNoDividerAndAnUnknownRuleReadsAsEventRule)
{
    const OfficeEventRule kept = rule(u"Review"_s);
    storeRules({kept});
    storeReceipt(kept.id, u"Only"_s, addJob());
    show();
    EXPECT_EQ(arrivalTitles(), QStringList{u"Only"_s});
    EXPECT_TRUE(all(u"arrivalDivider"_s).isEmpty());
}

TEST_F(EventAutomationViewTest, AnArrivalShowsTheStateOfItsTask)
{
    const struct {
        std::optional<JobStatus> status;
        QString symbol;
        QColor colour;
        QString text;
    } cases[] = {
        {std::nullopt, u"archivebox"_s, OfficeColors::muted(), u"Archived"_s},
        {JobStatus::queued, u"clock"_s, OfficeColors::muted(), u"Queued"_s},
        {JobStatus::running, u"bolt.fill"_s, OfficeColors::teal(), u"Working"_s},
        {JobStatus::approval, u"hand.raised"_s, OfficeColors::orange(), u"Approval required"_s},
        {JobStatus::done, u"checkmark.circle.fill"_s, OfficeColors::green(), u"Done"_s},
        {JobStatus::blocked, u"pause.circle"_s, OfficeColors::orange(), u"Blocked"_s},
        {JobStatus::failed, u"exclamationmark.circle"_s, OfficeColors::red(), u"Failed"_s},
        {JobStatus::stopped, u"stop.circle"_s, OfficeColors::muted(), u"Interrupted"_s},
    };
    const OfficeEventRule kept = rule(u"Review"_s);
    storeRules({kept});
    for (const auto& c : cases) {
        const QUuid job = c.status ? addJob(*c.status) : newID();
        storeReceipt(kept.id, c.text, job);
    }
    show();
    const QList<QWidget*> arrivals = all(u"arrival"_s);
    ASSERT_EQ(arrivals.size(), qsizetype(std::size(cases)));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.text.toStdString());
        // Newest first: the last case stored is the first shown.
        auto* arrival = static_cast<QAbstractButton*>(arrivals.at(qsizetype(std::size(cases) - 1 - index)));
        EXPECT_EQ(text(u"arrivalTitle"_s, arrival), c.text);
        EXPECT_EQ(text(u"arrivalStatus"_s, arrival), c.text);
        auto* mark = one<QLabel>(u"arrivalSymbol"_s, arrival);
        EXPECT_EQ(mark->property("symbolName").toString(), c.symbol);
        EXPECT_EQ(mark->property("symbolColour").value<QColor>(), c.colour);
        // A task that is gone cannot be opened.
        EXPECT_EQ(arrival->isEnabled(), c.status.has_value());
    }
}

TEST_F(EventAutomationViewTest, AnArrivalOpensTheInspectorOnItsTask)
{
    const OfficeEventRule kept = rule(u"Review"_s);
    storeRules({kept});
    const QUuid job = addJob(JobStatus::done, [](Job& j) { j.title = u"Finished task"_s; });
    storeReceipt(kept.id, u"Arrival"_s, job);
    EventAutomationView& view = show();

    auto* arrival = one<QAbstractButton>(u"arrival"_s);
    ASSERT_NE(arrival, nullptr);
    arrival->click();
    ASSERT_NE(view.inspector(), nullptr);
    ASSERT_TRUE(view.selectedJob());
    EXPECT_EQ(view.selectedJob()->id, job);
    EXPECT_EQ(qobject_cast<JobInspector*>(view.inspector())->job().id, job);
    EXPECT_EQ(view.inspector()->windowModality(), Qt::WindowModal);
    // The editor does not open over the inspector.
    view.edit(kept);
    EXPECT_EQ(view.editor(), nullptr);

    // The task leaves the document while the sheet is open: the sheet stays until dismissed.
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == job; }); });
    ASSERT_NE(view.inspector(), nullptr);
    EXPECT_EQ(all(u"arrival"_s).first()->isEnabled(), false);
    view.inspector()->reject();
    test::settle();
    EXPECT_EQ(view.inspector(), nullptr);
    EXPECT_FALSE(view.selectedJob());
}

TEST_F(EventAutomationViewTest, ThePageHoldsTheSectionAndKeepsItsStateWhileRedrawing)
{
    const OfficeEventRule stored = rule(u"Review"_s);
    storeRules({stored});
    Office shown = theOffice();
    auto page = std::make_unique<AutomationsView>(shown, store->state().desks, QList<OfficeAutomation>{}, AutomationSave{},
                                                  AutomationRemove{}, store.get());
    page->show();
    auto* held = page->findChild<EventAutomationView*>();
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->parentWidget(), nullptr);
    EXPECT_EQ(held->parentWidget()->objectName(), u"eventRules"_s);
    held->edit(stored);
    ASSERT_TRUE(held->draft());

    // The same office drawn again keeps the open editor; another office starts afresh.
    shown.name = u"Renamed"_s;
    page->setInputs(shown, store->state().desks, {});
    QCoreApplication::processEvents();
    test::settle();
    QList<EventAutomationView*> sections = page->findChildren<EventAutomationView*>();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.first(), held);
    EXPECT_TRUE(held->isVisibleTo(page.get()));
    EXPECT_EQ(held->draft(), stored);

    Office other = shown;
    other.id = newID();
    page->setInputs(other, store->state().desks, {});
    test::settle();
    sections = page->findChildren<EventAutomationView*>();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.first()->office().id, other.id);
    EXPECT_FALSE(sections.first()->draft());
    page.reset();
    test::settle();
}

} // namespace
} // namespace lnh
