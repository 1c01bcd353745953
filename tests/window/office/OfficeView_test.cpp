#include "window/office/OfficeView.h"

#include "accounts/AccountStatus.h"
#include "accounts/views/APIAccountSettings.h"
#include "base/FunctionRef.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/CompanySetup.h"
#include "mac/views/MacPermissionSettings.h"
#include "openclaw/views/OpenClawOfficeView.h"
#include "platform/BootTimer.h"
#include "runtime/views/GuardrailSettingsView.h"
#include "store/OfficeOperations.h"
#include "store/StoreFixture.h"
#include "support/Documents.h"
#include "support/EventLoop.h"
#include "support/FloorClicks.h"
#include "support/FloorWalks.h"
#include "support/ManualClock.h"
#include "tessik/views/TessikOfficeView.h"
#include "support/Tasks.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "viewblocks/state/OfficeConversationItem.h"
#include "window/office/NewDeskSheet.h"
#include "window/office/NewOfficeSheet.h"
#include "window/office/OfficeTopBar.h"
#include "window/pages/DeskView.h"
#include "window/pages/OfficePages.h"
#include "window/workroom/MessageComposer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::settle;

// The window's content over the fixture's office: the director, Dana and whatever a case adds.
class OfficeViewTest : public test::StoreTest {
protected:
    OfficeViewTest()
    {
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) {
            state.onboardingRequired.reset();
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = u"Harbour & Quill"_s;
            state.preferences = preferences;
        });
        view = std::make_unique<OfficeView>(*store);
        view->resize(1280, 800);
        view->show();
        settle();
    }

    OfficeWindowState& state() { return view->state(); }
    FloorPage* floor() const { return qobject_cast<FloorPage*>(view->page()); }
    AgentPage* agentPage() const { return qobject_cast<AgentPage*>(view->page()); }

    void show(FunctionRef<void(OfficeWindowState&)> edit)
    {
        edit(state());
        view->changed();
        settle();
    }

    QUuid addOffice(const QString& driver)
    {
        Office added;
        added.name = u"Remote"_s;
        added.driver = driver;
        store->editState([&](OfficeState& document) { document.offices.append(added); });
        return added.id;
    }

    test::ManualClock clock;
    std::unique_ptr<OfficeView> view;
};

TEST_F(OfficeViewTest, TheFrameShowsTheSidebarTheFloorAndTheSaveWarning)
{
    EXPECT_TRUE(view->pageRoute().shows(OfficePage::Kind::floor)) << "a new window opens on the floor of the first office";
    EXPECT_EQ(view->leftColumn()->width(), 256);

    show([](OfficeWindowState& s) { s.compactRail = true; });
    EXPECT_EQ(view->leftColumn()->width(), 60);

    auto* warning = view->findChild<QWidget*>(u"saveWarning"_s);
    EXPECT_FALSE(warning->isVisible());
    store->saveIssue.set(u"The office could not be saved."_s);
    settle();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->findChildren<QLabel*>().last()->text().contains(u"could not be saved"_s));
    store->saveIssue.set(std::nullopt);
    settle();
    EXPECT_FALSE(warning->isVisible());
}

TEST_F(OfficeViewTest, ThePageAreaFollowsTheOfficeAndThePage)
{
    const QUuid remote = addOffice(u"openclaw"_s);
    using Kind = OfficePage::Kind;
    using Area = office::PageRoute::Area;
    const struct {
        const char* name;
        std::optional<QUuid> office;
        OfficePage page;
        std::optional<Kind> kind; // none: the remote office's own view
        std::optional<QUuid> owner; // checked when set
    } cases[] = {
        {"a local floor", office, OfficePage{}, Kind::floor, {}},
        {"a local agent", office, OfficePage::agent(worker), Kind::agent, worker},
        {"the task board", office, OfficePage{Kind::board}, Kind::board, {}},
        {"the overview", office, OfficePage{Kind::overview}, Kind::overview, {}},
        {"the inbox", office, OfficePage{Kind::inbox}, Kind::inbox, {}},
        {"projects", office, OfficePage{Kind::projects}, Kind::projects, office},
        {"results", office, OfficePage{Kind::results}, Kind::results, office},
        {"memory", office, OfficePage{Kind::memory}, Kind::memory, {}},
        {"capabilities", office, OfficePage{Kind::capabilities}, Kind::capabilities, {}},
        {"integrations", office, OfficePage{Kind::integrations}, Kind::integrations, {}},
        {"automations", office, OfficePage{Kind::automations}, Kind::automations, {}},
        {"a local settings page", office, OfficePage{Kind::settings}, Kind::settings, {}},
        {"a remote floor", remote, OfficePage{}, std::nullopt, remote},
        {"a remote office's board is its own", remote, OfficePage{Kind::board}, std::nullopt, {}},
        {"a remote office's settings are local", remote, OfficePage{Kind::settings}, Kind::settings, {}},
        {"a remote office's results", remote, OfficePage{Kind::results}, Kind::results, remote},
        {"a remote office's capabilities", remote, OfficePage{Kind::capabilities}, Kind::capabilities, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show([&](OfficeWindowState& s) {
            s.selectedOffice = c.office;
            s.page = c.page;
        });
        const office::PageRoute shown = view->pageRoute();
        EXPECT_EQ(shown.area, c.kind ? Area::page : Area::remoteOffice);
        if (c.kind) {
            EXPECT_EQ(shown.page, *c.kind);
        }
        if (c.owner) {
            EXPECT_EQ(shown.owner, *c.owner);
        }
        // What is not built yet says so in one neutral line, naming no work of ours.
        for (const QLabel* later : view->page()->findChildren<QLabel*>(u"laterPlaceholder"_s)) {
            EXPECT_TRUE(later->text().endsWith(u" is not available yet."_s)) << later->text().toStdString();
            EXPECT_FALSE(later->text().contains(u"issue"_s, Qt::CaseInsensitive)) << later->text().toStdString();
        }
    }
    show([&](OfficeWindowState& s) {
        s.selectedOffice = office;
        s.page = OfficePage{Kind::memory};
    });
    const auto* memory = qobject_cast<FeatureViewPage*>(view->page());
    ASSERT_NE(memory, nullptr);
    const auto* center = qobject_cast<KnowledgeCenterView*>(memory->view());
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->office().id, office);

    // The projects page of another office is a new page, so its own state starts afresh.
    show([&](OfficeWindowState& s) {
        s.selectedOffice = office;
        s.showPage(OfficePage{Kind::projects});
    });
    const QPointer<QWidget> before = view->page();
    show([&](OfficeWindowState& s) { s.selectedOffice = remote; });
    EXPECT_TRUE(before.isNull());

    store->editState([](OfficeState& document) { document.offices.clear(); });
    settle();
    EXPECT_EQ(view->pageRoute().area, office::PageRoute::Area::none);
}

TEST_F(OfficeViewTest, AnOpenClawOfficeHasItsOwnPageWhichOpensOnTheFormOnceWhenAskedTo)
{
    const QUuid gateway = addOffice(u"openclaw"_s);
    const QUuid server = addOffice(u"tessik"_s);
    const auto openClawPage = [&] { return view->page()->findChild<OpenClawOfficeView*>(); };

    show([&](OfficeWindowState& s) { s.showOffice(gateway, true); });
    ASSERT_NE(openClawPage(), nullptr);
    EXPECT_TRUE(openClawPage()->editing()) << "the window asked for its connection form";
    EXPECT_FALSE(state().connectionOffice) << "the request is used up";

    // The form is a state of the same page: the page stays while its office does.
    const QPointer<OpenClawOfficeView> first = openClawPage();
    show([&](OfficeWindowState& s) { s.page = OfficePage{OfficePage::Kind::board}; });
    EXPECT_EQ(openClawPage(), first.data());

    // Going to another office and back opens the ordinary page.
    show([&](OfficeWindowState& s) { s.showOffice(office, false); });
    EXPECT_TRUE(first.isNull());
    show([&](OfficeWindowState& s) { s.showOffice(gateway, false); });
    ASSERT_NE(openClawPage(), nullptr);
    EXPECT_FALSE(openClawPage()->editing());

    // A Tessik office has its own page too, and uses up a request for itself.
    show([&](OfficeWindowState& s) { s.showOffice(server, true); });
    EXPECT_EQ(view->pageRoute().area, office::PageRoute::Area::remoteOffice);
    EXPECT_EQ(openClawPage(), nullptr);
    EXPECT_NE(view->page()->findChild<TessikOfficeView*>(), nullptr);
    EXPECT_FALSE(state().connectionOffice);
}

TEST_F(OfficeViewTest, ProjectsAndResultsOfOnlyRemoteOfficesSayALocalDirectorIsNeeded)
{
    const QUuid remote = addOffice(u"tessik"_s);
    const QString notice = u"Set up a local Managing Director to coordinate this office's project records."_s;
    const auto shownNotice = [&] {
        auto* label = view->page()->findChild<QLabel*>(u"notice"_s);
        return label && label->isVisibleTo(view->page()) ? label->text() : QString();
    };
    show([&](OfficeWindowState& s) {
        s.selectedOffice = remote;
        s.page = OfficePage{OfficePage::Kind::projects};
    });
    EXPECT_EQ(shownNotice(), QString()) << "a local office keeps the records";

    store->editState([&](OfficeState& document) {
        document.offices.removeIf([&](const Office& o) { return o.id == office; });
    });
    for (const auto kind : {OfficePage::Kind::projects, OfficePage::Kind::results}) {
        show([&](OfficeWindowState& s) { s.page = OfficePage{kind}; });
        EXPECT_EQ(shownNotice(), notice);
    }
}

TEST_F(OfficeViewTest, TheSettingsPageShowsTheCardOfTheChosenSection)
{
    const auto shown = [&] {
        QStringList cards;
        if (view->page()->findChild<GuardrailSettingsView*>())
            cards.append(u"guardrails"_s);
        if (view->page()->findChild<APIAccountSettings*>())
            cards.append(u"api accounts"_s);
        return cards;
    };
    const struct {
        SettingsSection section;
        QStringList cards;
    } steps[] = {
        {SettingsSection::general, {}},
        {SettingsSection::accounts, {u"api accounts"_s}},
        {SettingsSection::autonomy, {u"guardrails"_s}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(int(step.section));
        show([&](OfficeWindowState& s) { s.openSettings(step.section); });
        ASSERT_TRUE(view->pageRoute().shows(OfficePage::Kind::settings));
        EXPECT_EQ(shown(), step.cards);
    }
}

TEST_F(OfficeViewTest, AChangedRecipientTakesTheDraftAndTheFloorSelectionAlong)
{
    show([&](OfficeWindowState& s) {
        s.floorSelection = director;
        s.draft = u"for the director"_s;
    });
    show([&](OfficeWindowState& s) { s.recipient = worker; });
    EXPECT_EQ(state().floorSelection, worker);
    EXPECT_EQ(state().draft, QString());
    EXPECT_EQ(state().drafts.value(director), u"for the director"_s);

    show([&](OfficeWindowState& s) { s.page = OfficePage::agent(director); });
    EXPECT_EQ(state().draft, u"for the director"_s) << "the agent page addresses the director again";
    EXPECT_EQ(state().floorSelection, worker) << "off the floor the selection stays";
}

TEST_F(OfficeViewTest, TheCompanySetupIsOfferedOnlyWhileItCouldFinish)
{
    EXPECT_EQ(view->sheet(), nullptr);
    store->editState([](OfficeState& document) { document.onboardingRequired = true; });
    settle();
    ASSERT_NE(view->sheet(), nullptr);
    EXPECT_EQ(view->sheet()->objectName(), u"companySetup"_s);
    // The owner cannot send the setup away: Escape and the close button leave it standing.
    QTest::keyClick(view->sheet(), Qt::Key_Escape);
    EXPECT_FALSE(view->sheet()->close());
    settle();
    ASSERT_NE(view->sheet(), nullptr);
    EXPECT_TRUE(view->sheet()->isVisible());
    view->sheet()->done(QDialog::Rejected); // ends only as the sheet itself ends it
    settle();

    // A document that could not be read blocks every write, so a setup could never be saved.
    QTemporaryDir unreadable;
    const QString path = unreadable.path() + u"/office.json"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not an office");
    file.close();
    OfficeStore blocked(path);
    blocked.hooks.schedule = [] {};
    ASSERT_FALSE(blocked.diskReadable());
    ASSERT_TRUE(lifecycle::needsWelcome(blocked)) << "the fresh office it starts from has no company yet";
    // A window made before it is shown opens its sheet once it is shown.
    store->editState([](OfficeState& document) { document.onboardingRequired = true; });
    OfficeView hidden(*store);
    ASSERT_NE(hidden.sheet(), nullptr);
    EXPECT_FALSE(hidden.sheet()->isVisible());
    hidden.show();
    settle();
    EXPECT_TRUE(hidden.sheet()->isVisible());

    OfficeView blockedView(blocked);
    blockedView.show();
    settle();
    EXPECT_EQ(blockedView.sheet(), nullptr);
    EXPECT_TRUE(blockedView.findChild<QWidget*>(u"saveWarning"_s)->isVisible());
}

// An office that opens without a task while a copy beside its saved data holds the owner's
// tasks is not set up afresh over them: the window offers the copy first, and either answer ends
// the offer.
TEST_F(OfficeViewTest, AnOfficeFoundInACopyIsOfferedBeforeTheSetup)
{
    OfficeState kept = store->state();
    for (int i = 0; i < 3; ++i)
        test::addJobTo(kept, director, office);
    struct Case {
        const char* answer;
        const char* button;
        qsizetype tasks;
        bool setup;
    };
    for (const Case& c : {Case{"restore", "restoreOfficeCopy", 3, false}, Case{"keep", "keepOfficeAsIs", 0, true}}) {
        SCOPED_TRACE(c.answer);
        QTemporaryDir folder;
        const QString path = folder.path() + u"/office.json"_s;
        QFile copy(path + u".external-2026-01-05T09-00-00Z"_s);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(encodeDocument(kept));
        copy.close();
        OfficeStore lost(path);
        lost.hooks.schedule = [] {};
        ASSERT_TRUE(lifecycle::needsWelcome(lost));
        OfficeView window(lost);
        window.resize(1280, 820);
        // The copy is read beside the start; until that has ended, no setup is offered either.
        if (lost.lookingForOfficeCopy())
            EXPECT_EQ(window.sheet(), nullptr) << "the setup opens before the copy is known";
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return !lost.lookingForOfficeCopy(); }, test::kGenerousWaitMs));
        settle();
        EXPECT_EQ(window.sheet(), nullptr) << "the setup covers the offer";
        auto* offer = window.findChild<QWidget*>(u"officeCopyOffer"_s);
        ASSERT_NE(offer, nullptr);
        ASSERT_TRUE(offer->isVisible());
        const QString text = offer->findChild<QLabel*>(u"officeCopyText"_s)->text();
        EXPECT_TRUE(text.contains(copy.fileName()) && text.contains(u"3 tasks"_s)) << text.toStdString();

        QTest::mouseClick(offer->findChild<QAbstractButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        // A restore reads the copy and saves it before the offer ends.
        ASSERT_TRUE(test::waitUntil([&] { return !lost.officeCopy(); }, test::kGenerousWaitMs));
        settle();
        EXPECT_FALSE(offer->isVisible());
        EXPECT_EQ(lost.state().jobs.size(), c.tasks);
        EXPECT_EQ(window.sheet() != nullptr, c.setup);
        EXPECT_TRUE(copy.exists());
    }
}

// The application shows its window, then raises and activates it; a setup sheet that opened while
// the window was being shown must still end up in front of it.
TEST_F(OfficeViewTest, TheCompanySetupStaysInFrontOfTheWindowThatIsRaisedAsItShows)
{
    store->editState([](OfficeState& document) { document.onboardingRequired = true; });
    OfficeView window(*store);
    window.resize(1280, 820);
    ASSERT_NE(window.sheet(), nullptr);
    window.show();
    window.raise();
    window.activateWindow();
    settle();
    ASSERT_TRUE(window.sheet()->isVisible());
    EXPECT_EQ(window.sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window.sheet()->parentWidget()->window(), &window);
    EXPECT_EQ(QApplication::activeWindow(), window.sheet()) << "the window came in front of its setup";
}

TEST_F(OfficeViewTest, ATaskSheetOpensForTheModalAndClosingItClearsIt)
{
    const QUuid job = addJob();
    show([&](OfficeWindowState& s) { s.modal = OfficeModal{OfficeModal::Kind::job, *store->job(job)}; });
    ASSERT_NE(view->sheet(), nullptr);
    view->sheet()->reject();
    settle();
    EXPECT_FALSE(state().modal);
    EXPECT_EQ(view->sheet(), nullptr);
}

TEST_F(OfficeViewTest, ClickingACharacterOpensItsWorkstationAndAddressesIt)
{
    ASSERT_NE(floor(), nullptr);
    EXPECT_FALSE(floor()->findChild<QWidget*>(u"workstation"_s)->isVisible());

    ASSERT_TRUE(test::clickAgent(*floor()->floor(), worker));
    settle();
    EXPECT_EQ(state().floorSelection, worker);
    EXPECT_EQ(state().recipient, worker);
    EXPECT_TRUE(floor()->findChild<QWidget*>(u"workstation"_s)->isVisible());

    ASSERT_TRUE(test::clickAgent(*floor()->floor(), director));
    settle();
    EXPECT_EQ(state().floorSelection, director);
    EXPECT_FALSE(state().recipient) << "the director is the composer's own default";

    floor()->findChild<QToolButton*>(u"openAgentView"_s)->click();
    settle();
    EXPECT_EQ(state().page, OfficePage::agent(director));
    EXPECT_EQ(state().floorSelection, director) << "the workstation is open again back on the floor";

    show([](OfficeWindowState& s) { s.page = OfficePage{}; });
    floor()->findChild<QToolButton*>(u"closeWorkstation"_s)->click();
    settle();
    EXPECT_FALSE(state().floorSelection);

    show([&](OfficeWindowState& s) { s.floorSelection = worker; });
    store->editState([&](OfficeState& document) { document.desk(worker)->archived = true; });
    settle();
    EXPECT_FALSE(floor()->findChild<QWidget*>(u"workstation"_s)->isVisible()) << "an archived agent has no workstation";
}

TEST_F(OfficeViewTest, TheDirectorsLatestTaskLine)
{
    QPushButton* line = floor()->latestTask();
    EXPECT_FALSE(line->isVisible()) << "a director without tasks";
    test::addJobTo(*store, director, office, JobStatus::done, [](Job& job) { job.text = u"Planned."_s; });
    test::addJobTo(*store, director, office, JobStatus::stopped, [](Job& job) {
        job.title = u"The last one"_s;
        job.activity.clear();
    });
    settle();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->findChildren<QLabel*>().at(1)->text(), u"The last one"_s) << "no answer and no activity: the title";
    line->click();
    settle();
    EXPECT_EQ(state().page, OfficePage::agent(director));
}

TEST_F(OfficeViewTest, PutAwayCardsComeBackAndTheNextTakesThePlace)
{
    for (const QString& question : {u"First?"_s, u"Second?"_s})
        addJob(JobStatus::blocked, [&](Job& job) { job.question = question; });
    settle();
    ASSERT_NE(floor()->card(), nullptr);
    EXPECT_FALSE(floor()->showMessages()->isVisible());
    const QString first = floor()->card()->state().item().id();
    EXPECT_EQ(state().conversationItems().size(), 2);

    state().dismissedConversations.insert(first);
    view->changed();
    settle();
    ASSERT_NE(floor()->card(), nullptr);
    EXPECT_NE(floor()->card()->state().item().id(), first);
    EXPECT_TRUE(floor()->showMessages()->isVisible());

    floor()->showMessages()->click();
    settle();
    EXPECT_TRUE(state().dismissedConversations.isEmpty());
    EXPECT_EQ(floor()->card()->state().item().id(), first);
}

// The update card floats beside its agent, who wanders off once her task is done. The owner's
// press on one of its controls and the release after she walked on are one click: the task opens
// at the first click, the folded card opens under the pointer, and the card does not move between.
TEST_F(OfficeViewTest, TheUpdateCardTakesTheFirstClickWhileItsAgentWalks)
{
    ManualBootTimers timers; // the card folds only when a case says
    view->resize(1600, 1100);
    QCursor::setPos(-100, -100); // off the window, not where an earlier test left it
    const QUuid reported = addJob(JobStatus::done, [&](Job& job) {
        job.title = u"Summarise the survey"_s;
        job.text = u"Five points from 41 answers."_s;
        job.completedAt = clock.date();
    });
    settle();
    const QString id = OfficeConversationItem::reportID(reported);

    const struct {
        const char* name;
        const char* control;
        bool folded;
    } cases[] = {
        {"View result opens the task", "viewResult", false},
        {"Open task opens the task", "openTask", false},
        {"the folded card opens", "compact", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show([&](OfficeWindowState& state) {
            state.modal.reset();
            if (c.folded)
                state.compactConversations.insert(id);
            else
                state.compactConversations.remove(id);
        });
        // The pointer comes back into the window from the sheet that closed, as the window system
        // tells, at its corner.
        const QPoint corner(view->width() - 3, view->height() - 3);
        QEnterEvent enter(corner, corner, view->mapToGlobal(corner));
        QApplication::sendEvent(view->windowHandle(), &enter);
        FloorView* floorView = floor()->floor();
        ASSERT_TRUE(test::untilWalking(clock, *floorView));
        // Still fresh enough to be offered.
        store->editState([&](OfficeState& document) { document.job(reported)->completedAt = clock.date(); });
        settle();
        OfficeConversationCard* card = floor()->card();
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->state().item().id(), id);
        auto* control = card->findChild<QAbstractButton*>(QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible());

        const QPoint centre = control->rect().center();
        const QPoint pressed = control->mapTo(view.get(), centre);
        const QRect under(control->mapTo(view.get(), QPoint(0, 0)), control->size());
        QTest::mouseMove(control, centre);
        QTest::mousePress(control, Qt::LeftButton, {}, centre);
        const QRectF held = floorView->cardRect();
        // She walks on until a card that followed her would have left the pointer.
        const QPointF from = test::besideAgent(*floorView);
        bool left = false;
        for (double walked = 0; walked < 120 && !left; walked += 0.25) {
            test::walkOn(clock, *floorView, 0.25);
            left = !under.translated((test::besideAgent(*floorView) - from).toPoint()).contains(pressed);
        }
        ASSERT_TRUE(left);
        EXPECT_EQ(floorView->cardRect(), held) << "the card stays under the pressed pointer";
        // Where the pointer was pressed, wherever the control stands now.
        QTest::mouseRelease(control, Qt::LeftButton, {}, control->mapFrom(view.get(), pressed));
        settle();

        if (c.folded) {
            EXPECT_FALSE(state().compactConversations.contains(id));
            ASSERT_NE(floor()->card(), nullptr);
            EXPECT_TRUE(floor()->card()->findChild<QWidget*>(u"expanded"_s)->isVisible());
            EXPECT_TRUE(floorView->cardRect().contains(floorView->stage()->viewport()->mapFrom(view.get(), pressed)))
                << "the open card is under the pointer";
        } else {
            const std::optional<OfficeModal>& modal = state().modal;
            EXPECT_TRUE(modal && modal->kind == OfficeModal::Kind::job && modal->job && modal->job->id == reported)
                << "the task opens at the first click";
            EXPECT_NE(view->sheet(), nullptr) << "its inspector shows";
        }
    }
}

TEST_F(OfficeViewTest, AReportPutAwayStaysAwayAfterARestart)
{
    // The window of a running application, which keeps its lifecycle preferences beside the
    // state file.
    const auto start = [this] {
        store->hooks.schedule = [] {};
        lifecycle::install(*store, {dir.path() + u"/autostart"_s, QString()});
        view = std::make_unique<OfficeView>(*store);
        view->resize(1280, 800);
        view->show();
        settle();
    };
    const auto restart = [&] {
        ASSERT_TRUE(test::awaited(store->saveNow()));
        view.reset();
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s);
        start();
    };
    view.reset();
    start();
    const QUuid reported = addJob(JobStatus::done, [&](Job& job) {
        job.text = u"The survey is summarised."_s;
        job.completedAt = clock.date();
    });
    settle();
    ASSERT_NE(floor()->card(), nullptr);
    ASSERT_EQ(floor()->card()->state().item().id(), OfficeConversationItem::reportID(reported));

    floor()->card()->findChild<QAbstractButton*>(u"later"_s)->click();
    settle();
    EXPECT_EQ(floor()->card(), nullptr);
    restart();
    EXPECT_EQ(floor()->card(), nullptr) << "the report was read before the restart";
    EXPECT_TRUE(floor()->showMessages()->isVisible());

    // Brought back, it is offered again, also after the next restart.
    floor()->showMessages()->click();
    settle();
    ASSERT_NE(floor()->card(), nullptr);
    restart();
    ASSERT_NE(floor()->card(), nullptr);
    EXPECT_EQ(floor()->card()->state().item().id(), OfficeConversationItem::reportID(reported));

    // Once the floor no longer offers it, nothing of it is kept.
    floor()->card()->findChild<QAbstractButton*>(u"later"_s)->click();
    settle();
    ASSERT_TRUE(lifecycle::controller(*store)->preferences().readReports.has_value());
    clock.advance(OfficeConversationItem::reportSeconds);
    view->changed();
    settle();
    EXPECT_FALSE(lifecycle::controller(*store)->preferences().readReports.has_value());
}

TEST_F(OfficeViewTest, AgentPages)
{
    show([&](OfficeWindowState& s) { s.page = OfficePage::agent(newID()); });
    ASSERT_NE(agentPage(), nullptr);
    EXPECT_FALSE(agentPage()->desk()->isVisibleTo(agentPage())) << "a desk that is gone shows nothing";
    EXPECT_FALSE(agentPage()->composer()->isVisibleTo(agentPage())) << "not even the composer";

    // A director's own page lists the whole office's activity; its workstation only its own tasks'.
    const QUuid own = test::addJobTo(*store, director, office);
    const QUuid other = addJob();
    store->editState([&](OfficeState& document) {
        QList<OfficeActivity> feed;
        for (const std::optional<QUuid>& job : {std::optional(own), std::optional(other), std::optional<QUuid>()}) {
            OfficeActivity entry;
            entry.officeID = office;
            entry.jobID = job;
            feed.append(entry);
        }
        document.activity = feed;
    });
    const Desk lead = *store->desk(director);
    EXPECT_EQ(office::deskInputs(view->pageContext(), lead, true).events.size(), 3);
    EXPECT_EQ(office::deskInputs(view->pageContext(), lead, false).events.size(), 1);
    EXPECT_EQ(office::deskInputs(view->pageContext(), *store->desk(worker), false).events.size(), 1);
    EXPECT_EQ(office::deskInputs(view->pageContext(), lead, false).provider, lead.provider) << "no engine: the account's own name";
}

// The Configuration tab has a save button of its own and needs the page's height: the composer
// steps aside while it is shown and comes back with the other tabs.
TEST_F(OfficeViewTest, TheComposerStepsAsideForTheConfiguration)
{
    show([&](OfficeWindowState& s) { s.page = OfficePage::agent(worker); });
    ASSERT_NE(agentPage(), nullptr);
    DeskView* desk = agentPage()->desk();
    QSignalSpy tabs(desk, &DeskView::tabChanged);
    EXPECT_TRUE(agentPage()->composer()->isVisibleTo(agentPage()));

    desk->setTab(DeskView::Detail::settings);
    EXPECT_FALSE(agentPage()->composer()->isVisibleTo(agentPage()));
    view->changed();
    settle();
    EXPECT_FALSE(agentPage()->composer()->isVisibleTo(agentPage())) << "a refresh keeps it aside";

    desk->setTab(DeskView::Detail::settings);
    desk->setTab(DeskView::Detail::routing);
    EXPECT_TRUE(agentPage()->composer()->isVisibleTo(agentPage()));
    EXPECT_EQ(tabs.size(), 2) << "choosing the tab shown is no change";
}

} // namespace
} // namespace lnh

namespace lnh {
namespace {

// The new office and new agent sheets of the window, and what their actions do to it.
TEST_F(OfficeViewTest, TheNewOfficeAndNewAgentSheetsChangeTheWindow)
{
    show([](OfficeWindowState& s) { s.modal = OfficeModal{OfficeModal::Kind::newOffice}; });
    auto* officeSheet = qobject_cast<NewOfficeSheet*>(view->sheet());
    ASSERT_NE(officeSheet, nullptr);
    officeSheet->nameField()->setText(u"Workshop"_s);
    officeSheet->create();
    settle();
    EXPECT_FALSE(state().modal);
    ASSERT_TRUE(state().selectedOffice);
    const Office* added = store->state().office(*state().selectedOffice);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->name, u"Workshop"_s);
    EXPECT_EQ(state().page, OfficePage{});

    // A hire the store refuses (no such account) leaves the sheet open and the page as it was.
    show([](OfficeWindowState& s) { s.modal = OfficeModal{OfficeModal::Kind::newDesk}; });
    auto* deskSheet = qobject_cast<NewDeskSheet*>(view->sheet());
    ASSERT_NE(deskSheet, nullptr);
    deskSheet->nameField()->setText(u"Ada"_s);
    deskSheet->hire();
    settle();
    EXPECT_EQ(view->sheet(), deskSheet);
    EXPECT_TRUE(state().modal);
    EXPECT_EQ(state().page, OfficePage{});
    deskSheet->reject();
    settle();

    // A hire on a registered account opens the new agent's page.
    addCodexAgent();
    show([](OfficeWindowState& s) { s.modal = OfficeModal{OfficeModal::Kind::newDesk}; });
    deskSheet = qobject_cast<NewDeskSheet*>(view->sheet());
    ASSERT_NE(deskSheet, nullptr);
    ASSERT_EQ(deskSheet->provider(), u"codex-work"_s);
    deskSheet->nameField()->setText(u"Ada"_s);
    deskSheet->hire();
    settle();
    EXPECT_FALSE(state().modal);
    ASSERT_EQ(state().page.kind, OfficePage::Kind::agent);
    EXPECT_EQ(store->desk(state().page.agentID)->name, u"Ada"_s);
}

// The new agent sheet starts on an account that can run the hire: the director's when it is
// signed in, else the first signed-in one, else the first whose tool is there.
TEST_F(OfficeViewTest, TheNewAgentSheetStartsOnASignedInAccount)
{
    for (const QString& id : {u"codex"_s, u"claude"_s, u"gemini"_s})
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(
            EngineInfo{.id = id, .label = id}, std::make_shared<test::ProviderScript>()));
    using Badge = AccountStatus::LoginBadge;
    struct Case {
        const char* name;
        QString directorAccount;
        QMap<QString, Badge> login;
        QString chosen;
    };
    const QList<Case> cases{
        {"the director's account signed in", u"claude"_s,
         {{u"codex"_s, Badge::signedIn}, {u"claude"_s, Badge::signedIn}}, u"claude"_s},
        {"the director's signed out, another signed in", u"codex"_s,
         {{u"codex"_s, Badge::signedOut}, {u"claude"_s, Badge::checking}, {u"gemini"_s, Badge::signedIn}}, u"gemini"_s},
        {"the director's tool missing, another signed in", u"claude"_s,
         {{u"codex"_s, Badge::signedIn}, {u"claude"_s, Badge::missing}}, u"codex"_s},
        {"the director on an account no longer offered", u"retired"_s,
         {{u"retired"_s, Badge::signedIn}, {u"codex"_s, Badge::signedOut}, {u"claude"_s, Badge::signedIn}}, u"claude"_s},
        {"none signed in, the first account's tool missing", u"codex"_s,
         {{u"codex"_s, Badge::missing}, {u"claude"_s, Badge::signedOut}, {u"gemini"_s, Badge::checkFailed}}, u"claude"_s},
        {"none signed in, no account checked yet", u"claude"_s, {}, u"codex"_s},
        {"every tool missing", u"claude"_s,
         {{u"codex"_s, Badge::missing}, {u"claude"_s, Badge::missing}, {u"gemini"_s, Badge::missing}}, u"codex"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.desk(director)->provider = c.directorAccount; });
        accounts::status(*store).login.set(c.login);
        show([](OfficeWindowState& s) { s.modal = OfficeModal{OfficeModal::Kind::newDesk}; });
        auto* sheet = qobject_cast<NewDeskSheet*>(view->sheet());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->provider(), c.chosen);
        EXPECT_EQ(sheet->accountSelect()->selection(), QVariant(c.chosen));
        sheet->reject();
        settle();
        ASSERT_EQ(view->sheet(), nullptr);
    }
}

// What is not built yet answers a press with one line saying so; no such control does nothing.
TEST_F(OfficeViewTest, ControlsOfWhatIsNotBuiltSayItIsNotAvailableYet)
{
    // The line of the sheet that a press opened over the window; closes the sheet.
    const auto laterLine = [this] {
        QString line;
        for (QDialog* later : view->findChildren<QDialog*>(u"laterSheet"_s)) {
            if (!later->isVisible())
                continue;
            EXPECT_TRUE(line.isEmpty()) << "one sheet";
            line = later->findChild<QLabel*>(u"laterPlaceholder"_s)->text();
            later->reject();
        }
        return line;
    };
    const auto showAgentPage = [&] { show([&](OfficeWindowState& s) { s.page = OfficePage::agent(worker); }); };
    struct Case {
        const char* control;
        std::function<void()> prepare;
        std::function<void()> press;
        std::function<QString()> shownLine;
        QString line;
    };
    const QList<Case> cases{
        {"the composer's quick capture", showAgentPage,
         [&] {
             MessageComposer* shown = nullptr;
             for (MessageComposer* composer : view->findChildren<MessageComposer*>())
                 if (composer->isVisible())
                     shown = composer;
             ASSERT_NE(shown, nullptr);
             QTest::mouseClick(shown->captureButton(), Qt::LeftButton);
             settle();
         },
         laterLine, u"Quick capture is not available yet."_s},
    };
    const qsizetype offices = store->state().offices.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        c.prepare();
        const OfficePage page = state().page;
        c.press();
        EXPECT_EQ(c.shownLine(), c.line);
        settle();
        EXPECT_EQ(state().page, page) << "the window stays where it was";
    }
    EXPECT_EQ(store->state().offices.size(), offices);
}

// "Connect a cloud office" in the sidebar opens the settings at the Team & cloud section.
TEST_F(OfficeViewTest, ConnectACloudOfficeOpensTheTeamAndCloudSettings)
{
    QAbstractButton* connectCloud = nullptr;
    for (QAbstractButton* control : view->findChildren<QAbstractButton*>(u"connectCloudOffice"_s))
        if (control->isVisible())
            connectCloud = control;
    ASSERT_NE(connectCloud, nullptr);
    QTest::mouseClick(connectCloud, Qt::LeftButton);
    settle();
    EXPECT_EQ(state().page, OfficePage{OfficePage::Kind::settings});
    EXPECT_EQ(state().settingsSection, SettingsSection::cloud);
    EXPECT_TRUE(view->findChildren<QDialog*>(u"laterSheet"_s).isEmpty()) << "no sheet says it is not available";
    // Without a cloud office centre the section says it is not there yet.
    bool placeholder = false;
    for (QLabel* line : view->findChildren<QLabel*>(u"laterPlaceholder"_s))
        placeholder |= line->isVisible() && line->text() == u"The team and cloud section is not available yet."_s;
    EXPECT_TRUE(placeholder);
}

// An agent's "Computer permissions", on its page and at its workstation, opens the computer and
// files settings on that agent's saved app permissions.
TEST_F(OfficeViewTest, ComputerPermissionsOpenTheAgentsSavedAppPermissions)
{
    const QList<std::pair<const char*, std::function<void(OfficeWindowState&)>>> places{
        {"the agent's page", [&](OfficeWindowState& s) { s.page = OfficePage::agent(worker); }},
        {"the floor's workstation",
         [&](OfficeWindowState& s) {
             s.page = OfficePage{};
             s.floorSelection = worker;
             s.recipient = worker;
         }},
    };
    for (const auto& [place, prepare] : places) {
        SCOPED_TRACE(place);
        show(prepare);
        QAbstractButton* button = nullptr;
        for (QAbstractButton* control : view->findChildren<QAbstractButton*>(u"macPermissionsButton"_s))
            if (control->isVisible())
                button = control;
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_EQ(state().page, OfficePage{OfficePage::Kind::settings});
        EXPECT_EQ(state().settingsSection, SettingsSection::macAccess);
        MacPermissionSettings* card = nullptr;
        for (MacPermissionSettings* shown : view->findChildren<MacPermissionSettings*>())
            if (shown->isVisible())
                card = shown;
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->agent().has_value());
        EXPECT_EQ(card->agent()->id, worker);
    }
}

TEST_F(OfficeViewTest, FurnishOpensTheRoomDesignerAndTheFloorTakesTheSavedRoom)
{
    ASSERT_NE(floor(), nullptr);
    FloorView* floorView = floor()->floor();
    EXPECT_EQ(floorView->inputs().furnishing, OfficeFurnishing::defaultFor(floorView->plan().style))
        << "an office without a stored room shows its style's";

    floorView->findChild<QAbstractButton*>(u"furnish"_s)->click();
    settle();
    auto* designer = qobject_cast<OfficeFurnishingSheet*>(view->sheet());
    ASSERT_NE(designer, nullptr);
    EXPECT_EQ(designer->initial(), floorView->inputs().furnishing);
    EXPECT_EQ(designer->officeName(), state().office()->name);

    // Applying stores the room with the office and closes the designer.
    const OfficeFurnishing initial = designer->initial();
    designer->apply();
    test::settleSaves(*store); // the designer closes once the room is written
    EXPECT_FALSE(state().modal);
    EXPECT_EQ(view->sheet(), nullptr);
    ASSERT_TRUE(store->state().office(office)->furnishing);
    EXPECT_EQ(*store->state().office(office)->furnishing, initial);

    OfficeFurnishing chosen = defaults(OfficeRoomTemplate::conservatory);
    chosen.decor.clear(); // the floor reads it normalized: every item, missing ones at 0
    ASSERT_TRUE(test::awaited(store::setOfficeFurnishing(*store, chosen, office)));
    settle();
    EXPECT_EQ(floor()->floor()->inputs().furnishing, chosen.normalized());
    EXPECT_EQ(floor()->floor()->findChild<QLabel*>(u"floorTitle"_s)->text(), u"The conservatory"_s);
}

} // namespace
} // namespace lnh
