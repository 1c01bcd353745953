// The company setup's frame: when the owner may go on from each page, the navigation, the draft
// kept in the document as it changes (and found again after a restart), applying, and a sheet that
// the owner cannot send away.

#include "base/FunctionRef.h"
#include "accounts/AccountStatus.h"
#include "lifecycle/views/WelcomeView.h"

#include "accounts/AccountLoginFlow.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupReadyPage.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::model;
using test::ProviderEngine;
using test::ProviderScript;

QString characters(qsizetype count)
{
    return QString(count, u'x');
}

// A store with two tool accounts: Codex, which lists one model, and Claude Code, which lists none.
class SetupStore {
public:
    SetupStore() { open(); }

    // (Re)opens the store on the same state file, as after a restart.
    void open()
    {
        store.reset();
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s, EngineRegistry());
        store->hooks.schedule = [] {};
        addEngine(u"codex"_s, u"Codex"_s, codex, true);
        addEngine(u"claude"_s, u"Claude Code"_s, claude, false);
        codex->catalogue = {model(u"gpt-5"_s, true)};
        office = store->state().offices.first().id;
        // Both tools are found, so that their checks run.
        store->editState([](OfficeState& document) {
            document.executableOverrides.insert(u"codex"_s, u"/usr/bin/true"_s);
            document.executableOverrides.insert(u"claude"_s, u"/usr/bin/true"_s);
        });
    }

    // The accounts' badges, and what their checks will answer from now on.
    void signIn(bool codexIn, bool claudeIn)
    {
        codex->signedIn = codexIn;
        claude->signedIn = claudeIn;
        QMap<QString, AccountStatus::LoginBadge> badges;
        badges.insert(u"codex"_s, codexIn ? AccountStatus::LoginBadge::signedIn : AccountStatus::LoginBadge::signedOut);
        badges.insert(u"claude"_s, claudeIn ? AccountStatus::LoginBadge::signedIn : AccountStatus::LoginBadge::signedOut);
        accounts::status(*store).login.set(badges);
        QMap<QString, QList<AvailableModel>> catalogues;
        if (codexIn && !codex->catalogue.isEmpty())
            catalogues.insert(u"codex"_s, codex->catalogue);
        accounts::status(*store).modelCatalogs.set(catalogues);
    }

    // A draft that every page lets through: a company, a personal director's name on Codex.
    CompanySetupDraft draft(qint64 step) const
    {
        CompanySetupDraft draft = lifecycle::companySetupDraft(*store);
        draft.step = step;
        draft.company = u"Harbour & Quill"_s;
        draft.leadName = u"Morgan"_s;
        draft.provider = u"codex"_s;
        draft.model.clear();
        return draft;
    }

    QTemporaryDir dir;
    std::shared_ptr<ProviderScript> codex = std::make_shared<ProviderScript>();
    std::shared_ptr<ProviderScript> claude = std::make_shared<ProviderScript>();
    std::unique_ptr<OfficeStore> store;
    QUuid office;

private:
    void addEngine(const QString& id, const QString& label, const std::shared_ptr<ProviderScript>& script, bool catalogue)
    {
        EngineInfo info;
        info.id = id;
        info.label = label;
        store->registry.engines.append(std::make_shared<ProviderEngine>(info, script, catalogue));
    }
};

struct AdvanceCase {
    const char* name;
    qint64 step;
    std::function<void(SetupStore&, CompanySetupDraft&)> arrange;
    bool advances;
};

TEST(WelcomeViewAdvance, EachPageLetsTheOwnerOnOnlyWhenItsPartIsComplete)
{
    const auto signedOut = [](SetupStore& s, CompanySetupDraft&) { s.signIn(false, false); };
    const auto claudeOnly = [](SetupStore& s, CompanySetupDraft& d) {
        s.signIn(false, true);
        d.provider = u"claude"_s;
    };
    const auto edit = [](std::function<void(CompanySetupDraft&)> change) {
        return [change](SetupStore&, CompanySetupDraft& d) { change(d); };
    };
    const auto signedOutWithModel = [](SetupStore& s, CompanySetupDraft& d) {
        s.signIn(false, true);
        d.model = u"gpt-5"_s;
    };
    const auto claudeSignedOut = [](SetupStore& s, CompanySetupDraft& d) {
        s.signIn(true, false);
        d.provider = u"claude"_s;
    };
    const auto noCatalogue = [](SetupStore& s, CompanySetupDraft&) {
        s.codex->catalogue.clear();
        s.signIn(true, false);
    };
    const QString emoji = u"👩‍💻"_s; // one character of five code units
    const QList<AdvanceCase> cases{
        {"accounts: nothing signed in", 0, signedOut, false},
        {"accounts: one account signed in", 0, claudeOnly, true},
        {"accounts: a badge still checking",
         0,
         [](SetupStore& s, CompanySetupDraft&) {
             s.signIn(false, false);
             accounts::status(*s.store).login.set({{u"codex"_s, AccountStatus::LoginBadge::checking}});
         },
         false},
        {"workspace: a blank company", 1, edit([](CompanySetupDraft& d) { d.company = u" \n\t "_s; }), false},
        {"workspace: company at 60", 1, edit([](CompanySetupDraft& d) { d.company = characters(60); }), true},
        {"workspace: company at 61", 1, edit([](CompanySetupDraft& d) { d.company = characters(61); }), false},
        {"workspace: 60 characters of many code units",
         1,
         edit([&](CompanySetupDraft& d) { d.company = emoji.repeated(60); }),
         true},
        {"workspace: owner at 80", 1, edit([](CompanySetupDraft& d) { d.owner = characters(80); }), true},
        {"workspace: owner at 81", 1, edit([](CompanySetupDraft& d) { d.owner = characters(81); }), false},
        {"workspace: purpose at 2000", 1, edit([](CompanySetupDraft& d) { d.purpose = characters(2000); }), true},
        {"workspace: purpose at 2001", 1, edit([](CompanySetupDraft& d) { d.purpose = characters(2001); }), false},
        {"workspace: no account needed", 1, signedOut, true},
        {"office: always", 2, signedOut, true},
        {"director: complete", 3, {}, true},
        {"director: a job title for a name", 3, edit([](CompanySetupDraft& d) { d.leadName = u"Orchestrator"_s; }), false},
        {"director: no name", 3, edit([](CompanySetupDraft& d) { d.leadName.clear(); }), false},
        // A model named outright, so that only the account's sign-in holds the owner back.
        {"director: account signed out", 3, signedOutWithModel, false},
        {"director: Claude signed out, the tool's default", 3, claudeSignedOut, false},
        {"director: brief at 6000", 3, edit([](CompanySetupDraft& d) { d.mandate = characters(6000); }), true},
        {"director: brief at 6001", 3, edit([](CompanySetupDraft& d) { d.mandate = characters(6001); }), false},
        {"director: model at 150", 3, edit([](CompanySetupDraft& d) { d.model = characters(150); }), true},
        {"director: model at 151", 3, edit([](CompanySetupDraft& d) { d.model = characters(151); }), false},
        {"director: a listing account with no catalogue and no model", 3, noCatalogue, false},
        {"director: Claude's empty model, the tool's default", 3, claudeOnly, true},
        {"ready: complete", 4, {}, true},
        {"ready: a draft the store would refuse", 4, edit([](CompanySetupDraft& d) { d.rounds = 9; }), false},
        {"ready: first assignment at 8000", 4, edit([](CompanySetupDraft& d) { d.firstAssignment = characters(8000); }),
         true},
        {"ready: first assignment at 8001", 4, edit([](CompanySetupDraft& d) { d.firstAssignment = characters(8001); }),
         false},
        {"ready: account signed out", 4, signedOutWithModel, false},
        {"ready: Claude signed out, the tool's default", 4, claudeSignedOut, false},
        {"ready: Claude's empty model", 4, claudeOnly, true},
        {"ready: a listing account with no catalogue and no model", 4, noCatalogue, false},
        {"ready: work queued",
         4,
         [](SetupStore& s, CompanySetupDraft&) {
             test::addJobTo(*s.store, s.store->state().desks.first().id, s.office);
         },
         false},
        {"ready: a step past the pages reads as the last one", 7,
         edit([](CompanySetupDraft& d) { d.leadName = u"Orchestrator"_s; }), false},
        {"ready: a step past the pages, complete", 7, {}, true},
    };
    for (const AdvanceCase& c : cases) {
        SetupStore setup;
        setup.signIn(true, true);
        CompanySetupDraft draft = setup.draft(c.step);
        if (c.arrange)
            c.arrange(setup, draft);
        EXPECT_EQ(WelcomeView::canAdvance(*setup.store, draft), c.advances) << c.name;
    }
}

TEST(WelcomeViewAdvance, NoPageLetsTheOwnerOnOnceTheDraftsOfficeIsGoneOrRemote)
{
    for (qint64 step = 0; step < WelcomeView::pageCount; ++step) {
        SetupStore setup;
        setup.signIn(true, true);
        CompanySetupDraft draft = setup.draft(step);
        ASSERT_TRUE(WelcomeView::canAdvance(*setup.store, draft)) << step;
        setup.store->editState([&](OfficeState& document) { document.offices.first().driver = u"openclaw"_s; });
        EXPECT_FALSE(WelcomeView::canAdvance(*setup.store, draft)) << "remote, step " << step;
        draft.officeID = newID();
        EXPECT_FALSE(WelcomeView::canAdvance(*setup.store, draft)) << "gone, step " << step;
    }
}

TEST(WelcomeViewLayout, TheSheetFitsTheScreensVisibleArea)
{
    EXPECT_EQ(WelcomeView::sheetSize(QRect(0, 0, 1920, 1080)), QSize(900, 690));
    EXPECT_EQ(WelcomeView::sheetSize(QRect(0, 30, 1024, 738)), QSize(900, 650));
    EXPECT_EQ(WelcomeView::sheetSize(QRect(0, 0, 800, 600)), QSize(736, 512));
    EXPECT_EQ(WelcomeView::sheetSize(std::nullopt), QSize(900, 690));
}

// The sheet over the store, shown as the office window shows it.
class WelcomeViewTest : public ::testing::Test {
protected:
    WelcomeViewTest() { setup.signIn(true, true); }

    // Opens the sheet and lets it fetch its draft; the accounts' checks settle before it is used.
    void open(bool allowsCancel = false)
    {
        view = std::make_unique<WelcomeView>(*setup.store, allowsCancel, std::nullopt,
                                             [this](const CompanySetupCompletion& c) { completions.append(c); });
        view->show();
        ASSERT_TRUE(test::waitUntil([&] { return view->loaded(); }));
        settleChecks();
    }

    void settleChecks()
    {
        ASSERT_TRUE(test::waitUntil([&] {
            return setup.codex->loginChecks == setup.codex->loginAnswers
                && setup.claude->loginChecks == setup.claude->loginAnswers
                && !accounts::status(*setup.store).login().values().contains(AccountStatus::LoginBadge::checking);
        }));
        test::settle();
    }

    void edit(FunctionRef<void(CompanySetupDraft&)> change)
    {
        CompanySetupDraft draft = view->draft();
        change(draft);
        view->draftModel().setDraft(draft);
        test::settle();
    }

    std::optional<CompanySetupDraft> saved() const { return setup.store->state().setupDraft; }

    // Jumps to the last page with a company and a director, as `change` completes the draft.
    void toTheReadyPage(FunctionRef<void(CompanySetupDraft&)> change = {})
    {
        edit([&](CompanySetupDraft& d) {
            d.company = u"Harbour & Quill"_s;
            d.leadName = u"Morgan"_s;
            d.step = 4;
            if (change)
                change(d);
        });
    }

    SetupStore setup;
    std::unique_ptr<WelcomeView> view;
    QList<CompanySetupCompletion> completions;
};

TEST_F(WelcomeViewTest, OpeningPreparesThenShowsTheAccountsAndKeepsTheDraftAtOnce)
{
    view = std::make_unique<WelcomeView>(*setup.store, false, std::nullopt, nullptr);
    view->show();
    EXPECT_TRUE(view->preparingLabel()->isVisible());
    EXPECT_EQ(view->preparingLabel()->text(), u"Preparing your office…"_s);
    EXPECT_FALSE(saved());
    ASSERT_TRUE(test::waitUntil([&] { return view->loaded(); }));
    settleChecks();
    EXPECT_FALSE(view->preparingLabel()->isVisible());
    EXPECT_EQ(view->draft().step, 0);
    EXPECT_EQ(view->findChild<QLabel*>(u"setupHeading"_s)->text(), u"Connect your accounts."_s);
    ASSERT_TRUE(saved()) << "the draft is in the document before the owner changes anything";
    EXPECT_EQ(*saved(), view->draft());
    EXPECT_GT(setup.codex->loginChecks, 0) << "opening checks the accounts again";
}

TEST_F(WelcomeViewTest, TheAccountsPageWaitsForASignedInAccount)
{
    setup.signIn(false, false);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(view->shownStatus(), u"Connect an account to continue."_s);
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_EQ(view->primaryButton()->objectName(), u"setupContinue"_s);
    EXPECT_FALSE(view->backButton()->isVisible());
    view->advance();
    EXPECT_EQ(view->draft().step, 0);

    setup.signIn(false, true);
    test::settle();
    EXPECT_EQ(view->shownStatus(), u"Your draft stays on this computer."_s);
    EXPECT_TRUE(view->primaryButton()->isEnabled());
}

TEST_F(WelcomeViewTest, ASignInUnderWayHoldsThePrimaryButton)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(view->primaryButton()->isEnabled());
    AccountLoginFlow flow;
    flow.setPhase(AccountLoginFlow::Phase::waiting);
    accounts::status(*setup.store).loginFlows.set({{u"claude"_s, QPointer<AccountLoginFlow>(&flow)}});
    test::settle();
    EXPECT_EQ(view->shownStatus(), u"Finish signing in to continue."_s);
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    view->advance();
    EXPECT_EQ(view->draft().step, 0);

    flow.setPhase(AccountLoginFlow::Phase::succeeded);
    accounts::status(*setup.store).loginFlows.set({{u"claude"_s, QPointer<AccountLoginFlow>(&flow)}});
    test::settle();
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    accounts::status(*setup.store).loginFlows.set({});
}

TEST_F(WelcomeViewTest, ContinuingFromTheAccountsPageLeadsWithASignedInAccount)
{
    // The draft names Codex, signed out: the first signed-in account takes over, with its model
    // and effort chosen afresh.
    setup.signIn(false, true);
    ASSERT_NO_FATAL_FAILURE(open());
    edit([](CompanySetupDraft& d) {
        d.provider = u"codex"_s;
        d.model = u"gpt-5"_s;
        d.reasoningEffort = u"high"_s;
    });
    view->advance();
    test::settle();
    EXPECT_EQ(view->draft().step, 1);
    EXPECT_EQ(view->draft().provider, u"claude"_s);
    EXPECT_EQ(view->draft().model, QString());
    EXPECT_EQ(view->draft().reasoningEffort, std::nullopt);
    EXPECT_EQ(saved()->step, 1) << "each page is kept as it is reached";

    // A signed-in account stays with its model.
    view->move(-1);
    edit([](CompanySetupDraft& d) {
        d.model = u"claude-pinned"_s;
        d.reasoningEffort = u"low"_s;
    });
    view->advance();
    EXPECT_EQ(view->draft().provider, u"claude"_s);
    EXPECT_EQ(view->draft().model, u"claude-pinned"_s);
    EXPECT_EQ(view->draft().reasoningEffort, u"low"_s);
}

TEST_F(WelcomeViewTest, ChipsGoBackButNeverForward)
{
    ASSERT_NO_FATAL_FAILURE(open());
    edit([](CompanySetupDraft& d) {
        d.company = u"Harbour & Quill"_s;
        d.step = 3;
    });
    EXPECT_TRUE(view->chip(1)->isEnabled());
    EXPECT_TRUE(view->chip(3)->isEnabled());
    EXPECT_FALSE(view->chip(4)->isEnabled());
    EXPECT_EQ(view->chip(2)->accessibleName(), u"Office, step 3 of 5"_s);

    view->chip(3)->click();
    EXPECT_EQ(view->draft().step, 3) << "the current page's chip changes nothing";
    view->chooseStep(4);
    EXPECT_EQ(view->draft().step, 3);

    edit([](CompanySetupDraft& d) { d.leadName = u"Morgan"_s; });
    view->chip(1)->click();
    test::settle();
    EXPECT_EQ(view->draft().step, 1);
    EXPECT_EQ(view->findChild<QLabel*>(u"setupHeading"_s)->text(), u"Give your office a home."_s);
    EXPECT_EQ(saved()->step, 1);
    EXPECT_EQ(saved()->leadName, u"Morgan"_s);
}

TEST_F(WelcomeViewTest, BackAndContinueWalkThePagesWithTheirWords)
{
    ASSERT_NO_FATAL_FAILURE(open());
    struct Page {
        QString heading;
        QString primary;
        int minimumWidth;
    };
    const QList<Page> pages{
        {u"Connect your accounts."_s, u"Continue"_s, 91},
        {u"Give your office a home."_s, u"Continue"_s, 91},
        {u"Choose your surroundings."_s, u"Continue"_s, 91},
        {u"Meet your managing director."_s, u"Continue"_s, 91},
        {u"Your office is ready."_s, u"Open office"_s, 125},
    };
    edit([](CompanySetupDraft& d) {
        d.company = u"Harbour & Quill"_s;
        d.leadName = u"Morgan"_s;
    });
    for (qint64 step = 0; step < pages.size(); ++step) {
        ASSERT_EQ(view->draft().step, step);
        EXPECT_EQ(view->findChild<QLabel*>(u"setupHeading"_s)->text(), pages[step].heading);
        EXPECT_EQ(view->primaryButton()->text(), pages[step].primary);
        EXPECT_EQ(view->primaryButton()->minimumWidth(), pages[step].minimumWidth);
        EXPECT_EQ(view->backButton()->isVisible(), step > 0);
        EXPECT_FALSE(view->saveForLaterButton()->isVisible());
        if (step + 1 < pages.size())
            view->primaryButton()->click();
        test::settle();
    }
    EXPECT_EQ(view->primaryButton()->objectName(), u"setupOpenOffice"_s);
    EXPECT_EQ(view->shownStatus(), u"You can adjust these settings later."_s);
    EXPECT_EQ(view->findChild<QLabel*>(u"setupTagline"_s)->text(), u"Make room for your team"_s);
    EXPECT_EQ(view->findChild<SpacedLabel*>(u"setupSentence"_s)->text(),
              u"One director to start. The rest of the team joins when the work calls for it."_s);
    view->backButton()->click();
    test::settle();
    EXPECT_EQ(view->draft().step, 3);
}

TEST_F(WelcomeViewTest, AStepPastThePagesShowsTheLastPageAndComesBack)
{
    ASSERT_NO_FATAL_FAILURE(open());
    edit([](CompanySetupDraft& d) { d.step = 9; });
    EXPECT_EQ(view->findChild<QLabel*>(u"setupHeading"_s)->text(), u"Your office is ready."_s);
    EXPECT_NE(qobject_cast<SetupReadyPage*>(view->page()), nullptr);
    view->move(-1);
    EXPECT_EQ(view->draft().step, 4) << "back within the pages";
    view->move(-9);
    EXPECT_EQ(view->draft().step, 0);
}

TEST_F(WelcomeViewTest, OpenOfficeAppliesTheSetupOnceAndHandsOnTheCompletion)
{
    ASSERT_NO_FATAL_FAILURE(open());
    toTheReadyPage([](CompanySetupDraft& d) { d.provider = u"claude"_s; });
    ASSERT_TRUE(view->primaryButton()->isEnabled());
    QSignalSpy accepted(view.get(), &QDialog::accepted);
    view->primaryButton()->click();
    test::settleSaves(*setup.store); // the office opens once the setup is written
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(view->applied());
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_FALSE(lifecycle::needsWelcome(*setup.store));
    const Desk* director = setup.store->desk(completions.first().directorID);
    ASSERT_NE(director, nullptr);
    EXPECT_EQ(director->name, u"Morgan"_s);
    EXPECT_EQ(director->provider, u"claude"_s);
    EXPECT_EQ(director->model, QString()) << "Claude Code runs its own default";

    // Nothing is kept any more once applied.
    const OfficeState after = setup.store->state();
    edit([](CompanySetupDraft& d) { d.company = u"Later"_s; });
    EXPECT_EQ(setup.store->state().setupDraft, after.setupDraft);
}

TEST_F(WelcomeViewTest, AFailedApplyShowsWhyUntilTheNextEdit)
{
    ASSERT_NO_FATAL_FAILURE(open());
    toTheReadyPage([](CompanySetupDraft& d) { d.folder = u"/nonexistent/folder/for/the/office"_s; });
    const CompanySetupDraft before = view->draft();
    const Expected<CompanySetupCompletion> refused = test::awaited(lifecycle::finishCompanySetup(*setup.store, before));
    ASSERT_FALSE(refused) << "the store refuses a folder that is not there";
    view->advance();
    test::settle();
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_FALSE(view->applied());
    EXPECT_EQ(view->draft(), before);
    EXPECT_EQ(view->shownIssue(), refused.error().localizedDescription());
    EXPECT_TRUE(view->findChild<QWidget*>(u"setupIssue"_s)->isVisible());

    edit([](CompanySetupDraft& d) { d.folder.reset(); });
    EXPECT_EQ(view->shownIssue(), QString());
    EXPECT_FALSE(view->findChild<QWidget*>(u"setupIssue"_s)->isVisible());
}

TEST_F(WelcomeViewTest, BusyWorkHoldsTheLastPage)
{
    ASSERT_NO_FATAL_FAILURE(open());
    toTheReadyPage();
    test::addJobTo(*setup.store, setup.store->state().desks.first().id, setup.office);
    test::settle();
    EXPECT_EQ(view->shownStatus(), u"Finish current tasks before applying setup."_s);
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    view->advance();
    EXPECT_TRUE(completions.isEmpty());
}

TEST_F(WelcomeViewTest, QuittingOnTheDirectorPageAndOpeningAgainReturnsThere)
{
    ASSERT_NO_FATAL_FAILURE(open());
    edit([](CompanySetupDraft& d) { d.company = u"Harbour & Quill"_s; });
    view->advance();
    view->advance();
    view->advance();
    edit([](CompanySetupDraft& d) { d.leadName = u"Morgan"_s; });
    ASSERT_EQ(view->draft().step, 3);
    view.reset();

    setup.open();
    setup.signIn(true, true);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(view->draft().step, 3);
    EXPECT_EQ(view->draft().company, u"Harbour & Quill"_s);
    EXPECT_EQ(view->draft().leadName, u"Morgan"_s);
    EXPECT_EQ(view->findChild<QLabel*>(u"setupHeading"_s)->text(), u"Meet your managing director."_s);
}

// The setup's frame offers no close button, Escape does nothing, and a close the window manager
// asks for all the same is refused with a line that says how the setup ends: for a first setup by
// opening the office, for a review by saving it for later.
TEST_F(WelcomeViewTest, TheOwnerCannotSendTheSetupAway)
{
    const struct {
        const char* name;
        bool review;
        QString refusal;
    } cases[] = {
        {"a first setup", false, u"Your office opens once the setup is done."_s},
        {"a review", true, u"Choose “Save for later” to close the setup and keep your changes."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(c.review));
        const Qt::WindowFlags flags = view->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_EQ(view->windowType(), Qt::Dialog);

        QSignalSpy finished(view.get(), &QDialog::finished);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        test::settle();
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->shownIssue(), QString()) << "Escape says nothing";

        EXPECT_FALSE(view->close());
        test::settle();
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_EQ(view->shownIssue(), c.refusal);
        auto* line = view->findChild<QWidget*>(u"setupIssue"_s);
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisible());

        // The line goes with the owner's next edit, as every line of the footer does.
        edit([&](CompanySetupDraft& d) { d.company = QString::fromUtf8(c.name); });
        EXPECT_EQ(view->shownIssue(), QString());
    }

    // Quitting the application closes every window; the sheet must not hold the quit up.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(WelcomeViewTest, SaveForLaterKeepsTheDraftAndClosesTheReview)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    ASSERT_TRUE(view->saveForLaterButton()->isVisible());
    edit([](CompanySetupDraft& d) { d.company = u"Harbour & Quill"_s; });
    QSignalSpy rejected(view.get(), &QDialog::rejected);
    view->saveForLaterButton()->click();
    test::settleSaves(*setup.store);
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_EQ(saved()->company, u"Harbour & Quill"_s);
    EXPECT_TRUE(completions.isEmpty());
}

TEST_F(WelcomeViewTest, AReviewOfASetUpCompanySpeaksOfChanges)
{
    setup.store->editState([](OfficeState& document) { test::markCompanySetUp(document); });
    ASSERT_NO_FATAL_FAILURE(open(true));
    EXPECT_EQ(view->findChild<QLabel*>(u"setupTagline"_s)->text(), u"Your office setup"_s);
    toTheReadyPage();
    EXPECT_EQ(view->primaryButton()->text(), u"Save & open office"_s);
    EXPECT_EQ(view->findChild<SpacedLabel*>(u"setupSentence"_s)->text(),
              u"Review the changes before returning to your team."_s);
}

TEST_F(WelcomeViewTest, AReviewOfAnOfficeRemovedMeanwhileSavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    const std::optional<CompanySetupDraft> kept = saved();
    setup.store->editState([](OfficeState& document) { document.offices.first().driver = u"tessik"_s; });
    test::settle();
    EXPECT_EQ(view->shownIssue(),
              u"This local office is no longer available. Close setup and choose an existing office."_s);
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    edit([](CompanySetupDraft& d) { d.company = u"Unsaved"_s; });
    EXPECT_EQ(saved(), kept) << "no automatic save without the office";

    QSignalSpy rejected(view.get(), &QDialog::rejected);
    view->saveForLater();
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_EQ(saved(), kept);
}

} // namespace
} // namespace lnh
