// A newcomer's first start, end to end through the office window: no office document yet, a
// private home, the provider's tool found on PATH and signed in. The office window opens under the
// company setup, the owner walks its pages and opens the office, and the managing director's first
// job and a message typed next are answered on the director's page; a request the director hands to
// a colleague she hires is answered by her and reported back. With the stand-in tools, and once with
// the real Claude Code tool offline.

#include "accounts/Providers.h"
#include "accounts/AccountStatus.h"
#include "accounts/views/AccountCard.h"
#include "accounts/views/AccountsSettings.h"
#include "app/LanternhallEntry.h"
#include "app/views/AppDelegate.h"
#include "app/views/OfficeApplication.h"
#include "app/views/OfficeMenuBar.h"
#include "engines/ClaudeEngine.h"
#include "engines/ClaudeRealTool.h"
#include "engines/ClaudeTestSupport.h"
#include "engines/CodexEngine.h"
#include "engines/CodexProtocol.h"
#include "engines/CodexTestSupport.h"
#include "engines/ScriptedCodex.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/SetupAccountsPage.h"
#include "lifecycle/views/SetupDirectorPage.h"
#include "lifecycle/views/SetupWorkspacePage.h"
#include "lifecycle/views/WelcomeView.h"
#include "platform/BootTimer.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "window/office/OfficeView.h"
#include "window/pages/DeskView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/settings/SettingsView.h"
#include "window/workroom/JobConversationRow.h"
#include "window/workroom/MessageComposer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

constexpr int kRoadWait = test::kGenerousWaitMs;
constexpr int kRealToolWait = test::kRealToolWaitMs;

// The stand-in's run answering the director with the plan `reply`.
QJsonArray directorAnswers(const QJsonObject& reply)
{
    return test::answering(test::compactJson(reply));
}

// The owner's first message, and the director's plan for it: a researcher hired on the Claude Code
// account with no model named, as the plan's format allows for an account that lists none, and the
// brief assigned to her.
const QString kFirstMessage = u"find out the history of paper lanterns and give me a short brief"_s;
const QString kBrief = u"Paper lanterns came from China in the first centuries of our era and spread along the trade routes."_s;

QJsonObject hiringPlan()
{
    QJsonObject hiring = test::directorPlan(u"Iris will research it and I will report back."_s);
    const QJsonObject hire{{u"key"_s, u"iris"_s},
                           {u"name"_s, u"Iris"_s},
                           {u"provider"_s, u"claude"_s},
                           {u"role"_s, u"Researches history and writes short, sourced briefs."_s},
                           {u"access"_s, u"review"_s},
                           {u"temporary"_s, false},
                           {u"department"_s, u"research"_s},
                           {u"officeTargets"_s, QJsonArray()},
                           {u"capabilities"_s, QJsonArray()},
                           {u"model"_s, u""_s},
                           {u"reasoningEffort"_s, u""_s},
                           {u"modelReason"_s, u""_s}};
    const QJsonObject assignment{{u"key"_s, u"brief"_s},
                                 {u"target"_s, u"hire:iris"_s},
                                 {u"title"_s, u"Paper lantern brief"_s},
                                 {u"prompt"_s, u"Find out the history of paper lanterns and write a short brief."_s},
                                 {u"after"_s, u""_s},
                                 {u"projectID"_s, QJsonValue()},
                                 {u"resultID"_s, QJsonValue()},
                                 {u"workKind"_s, u"research"_s},
                                 {u"staffingReason"_s, u"A researcher suits a history brief."_s}};
    hiring.insert(u"hires"_s, QJsonArray{hire});
    hiring.insert(u"assignments"_s, QJsonArray{assignment});
    return hiring;
}

const QString kReport = u"Iris's brief is ready: paper lanterns came from China and spread along the trade routes."_s;

bool writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(object).toJson()) > 0;
}

// A computer of its own: private home and XDG folders, no state file named by the environment, and
// a folder of tools put first on PATH.
class CompanySetupRoad : public ::testing::Test {
protected:
    CompanySetupRoad()
        : realClaude(test::installedClaude()), // found before the home moves
          home("HOME", (root.path() + u"/home"_s).toUtf8()),
          data("XDG_DATA_HOME", (root.path() + u"/home/.local/share"_s).toUtf8()),
          config("XDG_CONFIG_HOME", (root.path() + u"/home/.config"_s).toUtf8()),
          cache("XDG_CACHE_HOME", (root.path() + u"/home/.cache"_s).toUtf8()),
          stateHome("XDG_STATE_HOME", (root.path() + u"/home/.local/state"_s).toUtf8()),
          noState("TALLOWMERE_STATE", std::nullopt),
          path("PATH", (root.path() + u"/bin:"_s).toUtf8() + qgetenv("PATH")),
          fakeClaudeHome("LNH_FAKE_CLAUDE_HOME", (root.path() + u"/fake-claude"_s).toUtf8())
    {
        QDir().mkpath(root.path() + u"/home"_s);
        QDir().mkpath(root.path() + u"/bin"_s);
        QDir().mkpath(root.path() + u"/fake-claude"_s);
        engines::registerClaudeEngine();
        engines::registerCodexEngine();
    }

    ~CompanySetupRoad() override
    {
        quit();
        EngineRegistry::setFactory(EngineRegistry::Kind::claude, {});
        EngineRegistry::setFactory(EngineRegistry::Kind::codex, {});
    }

    // Puts a tool on PATH under its own name.
    void install(const QString& name, const QString& executable)
    {
        ASSERT_TRUE(QFile::link(executable, root.path() + u"/bin/"_s + name));
    }

    // The Claude Code stand-in, signed in, answering every run with `reply`.
    void scriptClaude(const QJsonObject& reply)
    {
        ASSERT_TRUE(writeJson(root.path() + u"/fake-claude/scenario.json"_s,
                              QJsonObject{{u"run"_s, directorAnswers(reply)},
                                          {u"auth"_s, QJsonObject{{u"stdout"_s, uR"({"loggedIn": true, "authMethod": "claude.ai"})"_s},
                                                                  {u"exit"_s, 0}}}}));
    }

    // Starts the office as `./dev run` does, on the state file it finds by itself: the store
    // that runs its tasks and the office window over it. (The application's office tools need
    // their bridge program beside the running executable, which a test program does not have;
    // the director's runs here do without them.)
    void start()
    {
        const QString file = entry::stateFile();
        ASSERT_TRUE(file.startsWith(root.path())) << file.toStdString();
        office = std::make_unique<OfficeStore>(file);
        runtime::installRuntime(*office);
        delegate = std::make_unique<AppDelegate>();
        window = std::make_unique<OfficeWindow>(*office, *delegate);
        window->show();
        test::settle();
    }

    // Quits: the window and the store go away, as when the application ends.
    void quit()
    {
        window.reset();
        delegate.reset();
        office.reset();
    }

    OfficeStore& store() const { return *office; }
    OfficeView* view() const { return window->view(); }
    WelcomeView* setup() const { return qobject_cast<WelcomeView*>(view()->sheet()); }

    // Waits for the sheet's draft and for `account` to be signed in.
    void awaitSetup(const QString& account)
    {
        ASSERT_NE(setup(), nullptr) << "the window opens under the company setup";
        ASSERT_TRUE(test::waitUntil([&] { return setup() && setup()->loaded(); }, kRoadWait));
        ASSERT_TRUE(test::waitUntil([&] { return WelcomeView::signedIn(store(), account); }, kRoadWait))
            << "the account's check did not sign it in";
        test::settle();
    }

    // Types into a field of the shown page, as the owner does.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        field->setFocus();
        QTest::keyClicks(field, text);
        test::settle();
    }

    // Presses the sheet's primary button and expects to arrive on `step`.
    void pressPrimary(qint64 step)
    {
        OfficePrimaryButton* primary = setup()->primaryButton();
        ASSERT_TRUE(primary->isEnabled()) << "on step " << setup()->draft().step << ": "
                                          << setup()->shownStatus().toStdString();
        QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
        test::settle();
        if (step < WelcomeView::pageCount) {
            ASSERT_EQ(setup()->draft().step, step);
        }
    }

    // Walks from the accounts page to the director's page, naming the company and the director.
    void walkToDirector()
    {
        ASSERT_EQ(setup()->draft().step, 0);
        ASSERT_NO_FATAL_FAILURE(pressPrimary(1));
        auto* workspace = qobject_cast<SetupWorkspacePage*>(setup()->page());
        ASSERT_NE(workspace, nullptr);
        ASSERT_NO_FATAL_FAILURE(type(workspace->companyField(), u"Harbour & Quill"_s));
        ASSERT_NO_FATAL_FAILURE(pressPrimary(2));
        ASSERT_NO_FATAL_FAILURE(pressPrimary(3));
        auto* director = qobject_cast<SetupDirectorPage*>(setup()->page());
        ASSERT_NE(director, nullptr);
        ASSERT_NO_FATAL_FAILURE(type(director->nameField(), u"Morgan"_s));
        ASSERT_EQ(setup()->draft().leadName, u"Morgan"_s);
    }

    // The director's page, open after the setup.
    AgentPage* directorPage(const QUuid& director) const
    {
        auto* page = qobject_cast<AgentPage*>(view()->page());
        return page && view()->state().page == OfficePage::agent(director) ? page : nullptr;
    }

    bool ended(const QUuid& id) const { return test::jobEnded(store(), id); }

    // What the task's row on a desk page shows as its answer.
    static QString shownAnswer(const DeskView* desk, const QUuid& jobID)
    {
        const JobConversationRow* row = desk ? desk->row(jobID) : nullptr;
        if (!row || !row->findChild<QWidget*>(u"answer"_s)->isVisibleTo(row))
            return {};
        return row->findChild<JobMarkdownView*>(u"answerText"_s)->text();
    }

    // Who the task's row on a desk page names as the author of its instructions.
    static QString shownAuthor(const DeskView* desk, const QUuid& jobID)
    {
        const JobConversationRow* row = desk ? desk->row(jobID) : nullptr;
        return row ? row->findChild<QLabel*>(u"author"_s)->text() : QString();
    }

    // Types `text` into the director's composer and presses Return; returns the task it queued.
    QUuid write(MessageComposer* composer, const QString& text)
    {
        QSet<QUuid> before;
        for (const Job& job : store().state().jobs)
            before.insert(job.id);
        QTest::keyClicks(composer->field(), text);
        QTest::keyClick(composer->field(), Qt::Key_Return);
        test::settle();
        for (const Job& job : store().state().jobs)
            if (!before.contains(job.id))
                return job.id;
        return {};
    }

    // Opens the office from the ready page; returns the setup's completion as the store kept it.
    void openOffice(QUuid& director, QUuid& opening)
    {
        ASSERT_NO_FATAL_FAILURE(pressPrimary(4));
        EXPECT_EQ(setup()->primaryButton()->text(), u"Open office"_s);
        ASSERT_NO_FATAL_FAILURE(pressPrimary(WelcomeView::pageCount));
        ASSERT_TRUE(test::waitUntil([&] { return view()->sheet() == nullptr; }, kRoadWait)) << "the sheet closes";
        EXPECT_FALSE(lifecycle::needsWelcome(store()));
        const Desk* lead = lifecycle::coordinator(store(), store().state().offices.first().id);
        ASSERT_NE(lead, nullptr);
        director = lead->id;
        for (const Job& job : store().state().jobs)
            if (job.deskID == director)
                opening = job.id;
        ASSERT_FALSE(opening.isNull()) << "the director's opening job was queued";
        test::settleSaves(store());
        ASSERT_NE(directorPage(director), nullptr) << "the window shows the director";
    }

    // The owner's first message on the director's page, through the director's plan, the hired
    // researcher's answer and the director's report, each ending done; `wait` bounds each.
    void firstMessageRoad(const QUuid& director, int wait)
    {
        const QUuid asked = write(directorPage(director)->composer(), kFirstMessage);
        ASSERT_FALSE(asked.isNull());
        ASSERT_TRUE(test::waitUntil([&] { return ended(asked); }, wait));
        ASSERT_EQ(store().job(asked)->status, JobStatus::done) << store().job(asked)->activity.toStdString();

        const Desk* iris = nullptr;
        for (const Desk& desk : store().state().desks)
            if (desk.name == u"Iris"_s)
                iris = &desk;
        ASSERT_NE(iris, nullptr) << "the plan hired the researcher";
        EXPECT_EQ(iris->provider, u"claude"_s);
        EXPECT_EQ(iris->model, QString()) << "the tool's own default model";
        EXPECT_EQ(accounts::agentModelLabel(store(), *iris), u"Provider default"_s);
        const QUuid irisID = iris->id;

        QUuid brief;
        for (const Job& job : store().state().jobs)
            if (job.deskID == irisID && job.parentID == asked)
                brief = job.id;
        ASSERT_FALSE(brief.isNull()) << "the brief was assigned to her";
        ASSERT_TRUE(test::waitUntil([&] { return ended(brief); }, wait));
        ASSERT_EQ(store().job(brief)->status, JobStatus::done) << store().job(brief)->activity.toStdString();
        EXPECT_EQ(store().job(brief)->text.trimmed(), kBrief);

        QUuid report;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const Job& job : store().state().jobs)
                    if (job.deskID == director && job.parentID == asked && job.reportRound)
                        report = job.id;
                return !report.isNull() && ended(report);
            },
            wait))
            << "the director reports";
        ASSERT_EQ(store().job(report)->status, JobStatus::done) << store().job(report)->activity.toStdString();
        EXPECT_EQ(store().job(report)->text, kReport);
        test::settle();
        ASSERT_NE(directorPage(director), nullptr);
        EXPECT_EQ(shownAnswer(directorPage(director)->desk(), asked), u"Iris will research it and I will report back."_s);
    }

    QTemporaryDir root;
    const QString realClaude;
    test::ScopedEnvironment home;
    test::ScopedEnvironment data;
    test::ScopedEnvironment config;
    test::ScopedEnvironment cache;
    test::ScopedEnvironment stateHome;
    test::ScopedEnvironment noState;
    test::ScopedEnvironment path;
    test::ScopedEnvironment fakeClaudeHome;
    // No time limit ends a tool on the clock; the road's generous waits bound it instead.
    ManualBootTimers timers;
    std::unique_ptr<OfficeStore> office;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<OfficeWindow> window;
};

TEST_F(CompanySetupRoad, AClaudeOwnerOpensTheOfficeAndTheDirectorAnswers)
{
    ASSERT_NO_FATAL_FAILURE(install(u"claude"_s, test::FakeClaude::executable()));
    ASSERT_NO_FATAL_FAILURE(scriptClaude(test::directorPlan(u"Welcome aboard. I will start with the harbour survey."_s)));
    ASSERT_FALSE(QFile::exists(entry::stateFile()));
    ASSERT_NO_FATAL_FAILURE(start());

    // The sheet stands over the window, preparing first, and cannot be sent away.
    ASSERT_NE(setup(), nullptr);
    EXPECT_TRUE(setup()->isVisible());
    EXPECT_EQ(setup()->windowModality(), Qt::WindowModal);
    ASSERT_NO_FATAL_FAILURE(awaitSetup(u"claude"_s));
    EXPECT_EQ(setup()->findChild<QLabel*>(u"setupHeading"_s)->text(), u"Connect your accounts."_s);
    auto* accounts = qobject_cast<SetupAccountsPage*>(setup()->page());
    ASSERT_NE(accounts, nullptr);
    ASSERT_NE(accounts->block(u"claude"_s), nullptr);
    EXPECT_EQ(accounts->block(u"claude"_s)->card()->statusLabel()->text(), u"Subscription connected"_s);
    QTest::keyClick(setup(), Qt::Key_Escape);
    EXPECT_FALSE(setup()->close());
    test::settle();
    ASSERT_NE(setup(), nullptr);
    EXPECT_TRUE(setup()->isVisible());

    ASSERT_NO_FATAL_FAILURE(walkToDirector());
    EXPECT_EQ(setup()->draft().provider, u"claude"_s) << "the signed-in account leads";
    QUuid director;
    QUuid opening;
    ASSERT_NO_FATAL_FAILURE(openOffice(director, opening));
    EXPECT_EQ(store().desk(director)->name, u"Morgan"_s);
    EXPECT_EQ(store().desk(director)->provider, u"claude"_s);
    EXPECT_EQ(store().desk(director)->model, QString()) << "Claude Code lists no models: the tool's default";
    EXPECT_EQ(store().state().preferences->companyName, u"Harbour & Quill"_s);

    ASSERT_TRUE(test::waitUntil([&] { return ended(opening); }, kRoadWait));
    EXPECT_EQ(store().job(opening)->status, JobStatus::done) << store().job(opening)->activity.toStdString();
    EXPECT_EQ(store().job(opening)->text, u"Welcome aboard. I will start with the harbour survey."_s);
    test::settle();
    ASSERT_NE(directorPage(director), nullptr);
    EXPECT_EQ(shownAnswer(directorPage(director)->desk(), opening),
              u"Welcome aboard. I will start with the harbour survey."_s);
    EXPECT_EQ(shownAuthor(directorPage(director)->desk(), opening), u"Assigned by the office"_s)
        << "the office, not the owner, gives the opening instruction";

    // The owner's next message is answered as well.
    ASSERT_NO_FATAL_FAILURE(scriptClaude(test::directorPlan(u"The survey starts Monday."_s)));
    const QUuid asked = write(directorPage(director)->composer(), u"When do we start?"_s);
    ASSERT_FALSE(asked.isNull());
    EXPECT_EQ(store().job(asked)->deskID, director);
    ASSERT_TRUE(test::waitUntil([&] { return ended(asked); }, kRoadWait));
    EXPECT_EQ(store().job(asked)->status, JobStatus::done) << store().job(asked)->activity.toStdString();
    test::settle();
    ASSERT_NE(directorPage(director), nullptr);
    EXPECT_EQ(shownAnswer(directorPage(director)->desk(), asked), u"The survey starts Monday."_s);
    EXPECT_EQ(shownAuthor(directorPage(director)->desk(), asked), u"You"_s);
}

// After the setup the owner signs a Claude Code subscription in again from the settings, which the
// tray menu opens: the tool prints its link, the owner pastes the code, the card says so, and the
// director is moved onto the account. Signing out asks first.
TEST_F(CompanySetupRoad, AfterTheSetupTheOwnerSignsInFromTheSettingsAndAssignsTheAccount)
{
    ASSERT_NO_FATAL_FAILURE(install(u"claude"_s, test::FakeClaude::executable()));
    const QString code = u"p4sted#c0de"_s;
    ASSERT_TRUE(writeJson(
        root.path() + u"/fake-claude/scenario.json"_s,
        QJsonObject{{u"auth"_s, QJsonObject{{u"stdout"_s, uR"({"loggedIn": false})"_s}, {u"exit"_s, 0}}},
                    {u"login"_s, QJsonArray{test::line(u"Opening browser to sign in…"_s),
                                            test::line(u"https://claude.ai/oauth/authorize?code=true&state=s"_s),
                                            test::line(u"Paste code here if prompted > "_s),
                                            QJsonObject{{u"expect"_s, u"code"_s}, {u"code"_s, code}},
                                            QJsonObject{{u"signIn"_s, true}}, test::exitWith(0)}},
                    {u"authAfterLogin"_s, QJsonObject{{u"stdout"_s, uR"({"loggedIn": true, "authMethod": "claude.ai", "email": "owner@example.com"})"_s},
                                                       {u"exit"_s, 0}}}}));
    {
        // A company whose setup is behind it.
        OfficeStore before(entry::stateFile());
        before.editState([](OfficeState& document) { document.onboardingRequired.reset(); });
        ASSERT_TRUE(test::awaited(before.saveNow()));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(setup(), nullptr);

    OfficeMenuBar tray(store());
    QAction* settingsCommand = nullptr;
    for (QAction* action : tray.menu()->actions())
        if (action->text() == u"Settings …"_s)
            settingsCommand = action;
    ASSERT_NE(settingsCommand, nullptr);
    settingsCommand->trigger();
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(OfficeMenuBar::settingsDelayMs)), 1);
    ASSERT_TRUE(test::waitUntil([&] { return view()->state().page.kind == OfficePage::Kind::settings; }, kRoadWait));
    test::settle();
    auto* page = qobject_cast<SettingsPage*>(view()->page());
    ASSERT_NE(page, nullptr);
    SettingsView* settings = page->settings();
    EXPECT_EQ(view()->state().settingsSection, SettingsSection::general);

    auto* accountsButton = settings->findChild<QAbstractButton*>(u"section-accounts"_s);
    ASSERT_NE(accountsButton, nullptr);
    accountsButton->click();
    test::settle();
    auto* accounts = settings->findChild<AccountsSettings*>();
    ASSERT_NE(accounts, nullptr);
    AccountCard* card = accounts->card(u"claude"_s);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return card->signButton() == AccountCard::SignButton::signIn && card->signInButton()->isEnabled(); },
                                kRoadWait))
        << card->statusLabel()->text().toStdString();
    EXPECT_EQ(card->statusLabel()->text(), u"Sign-in required"_s);

    card->signInButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return card->flowLink()->isVisibleTo(card); }, kRoadWait));
    EXPECT_TRUE(card->flowLink()->text().contains(u"https://claude.ai/oauth/authorize"_s));
    EXPECT_FALSE(accounts->addMenu()->isEnabled());
    ASSERT_TRUE(card->codeRow()->isVisibleTo(card));
    QTest::keyClicks(card->codeField(), code);
    card->submitButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return card->statusLabel()->text() == u"Subscription connected"_s; }, kRoadWait));
    EXPECT_EQ(card->profileLabel()->text(), u"owner@example.com"_s);
    EXPECT_TRUE(accounts->addMenu()->isEnabled());

    // The director, on Codex until now, moves onto the account.
    const QUuid director = store().state().desks.first().id;
    ASSERT_EQ(accounts->rows().size(), 1);
    OfficeSelect* select = accounts->rows().first()->select();
    ASSERT_TRUE(select->isEnabled());
    Q_EMIT select->chosen(u"claude"_s);
    test::settle();
    EXPECT_EQ(store().desk(director)->provider, u"claude"_s);
    EXPECT_EQ(accounts->rows().first()->select()->selection().toString(), u"claude"_s);
    EXPECT_EQ(card->countLabel()->text(), u"1 Agent"_s);

    // "Sign out" only asks; keeping the account changes nothing.
    ASSERT_EQ(card->signButton(), AccountCard::SignButton::signOut);
    card->signOutButton()->click();
    test::settle();
    ASSERT_NE(settings->signOutAlert(), nullptr);
    EXPECT_EQ(settings->signOutAlert()->text(), u"Sign out of this account?"_s);
    settings->signOutAlert()->reject();
    test::settle();
    EXPECT_EQ(accounts::status(store()).login().value(u"claude"_s), AccountStatus::LoginBadge::signedIn);
}

// Only a Claude Code subscription, and no model named anywhere: the director's hire runs on the
// tool's default, so the owner's first message is answered.
TEST_F(CompanySetupRoad, AClaudeOwnersFirstMessageIsAnsweredThroughAHire)
{
    ASSERT_NO_FATAL_FAILURE(install(u"claude"_s, test::FakeClaude::executable()));
    ASSERT_TRUE(writeJson(root.path() + u"/fake-claude/scenario.json"_s,
                          QJsonObject{{u"runs"_s, QJsonArray{directorAnswers(test::directorPlan(u"Welcome aboard."_s)),
                                                             directorAnswers(hiringPlan()), test::answering(kBrief),
                                                             directorAnswers(test::directorPlan(kReport))}},
                                      {u"auth"_s, QJsonObject{{u"stdout"_s, uR"({"loggedIn": true, "authMethod": "claude.ai"})"_s},
                                                              {u"exit"_s, 0}}}}));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(awaitSetup(u"claude"_s));
    ASSERT_NO_FATAL_FAILURE(walkToDirector());
    QUuid director;
    QUuid opening;
    ASSERT_NO_FATAL_FAILURE(openOffice(director, opening));
    ASSERT_TRUE(test::waitUntil([&] { return ended(opening); }, kRoadWait));
    ASSERT_EQ(store().job(opening)->status, JobStatus::done) << store().job(opening)->activity.toStdString();

    ASSERT_NO_FATAL_FAILURE(firstMessageRoad(director, kRoadWait));
    // No run named a model: the tool picked its own.
    QFile invocations(root.path() + u"/fake-claude/invocations.jsonl"_s);
    ASSERT_TRUE(invocations.open(QIODevice::ReadOnly));
    int runs = 0;
    for (const QByteArray& line : invocations.readAll().split('\n')) {
        const QJsonArray arguments = QJsonDocument::fromJson(line).object().value(u"args"_s).toArray();
        if (arguments.contains(u"--input-format"_s)) {
            ++runs;
            EXPECT_FALSE(arguments.contains(u"--model"_s)) << line.toStdString();
        }
    }
    EXPECT_EQ(runs, 4);
}

TEST_F(CompanySetupRoad, ACodexOwnersDirectorLeadsWithTheRecommendedModel)
{
    ASSERT_NO_FATAL_FAILURE(install(u"codex"_s, test::FakeCodex::executable()));
    CodexProtocolContract::resetForTesting();
    // The roads' signed-in stand-in, with its one-model catalogue, as the computer's own Codex.
    test::ScriptedCodex codex;
    codex.scriptRuns({});
    ASSERT_TRUE(QDir().mkpath(CodexEngine::primaryHome()));
    ASSERT_TRUE(QFile::copy(codex.home() + u"/scenario.json"_s, CodexEngine::primaryHome() + u"/scenario.json"_s));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(awaitSetup(u"codex"_s));
    ASSERT_TRUE(test::waitUntil([&] { return accounts::directorModelRecommendation(store(), u"codex"_s).has_value(); },
                                kRoadWait))
        << "the catalogue was read";
    const QString recommended = accounts::directorModelRecommendation(store(), u"codex"_s)->model.id;
    ASSERT_FALSE(recommended.isEmpty());

    ASSERT_NO_FATAL_FAILURE(walkToDirector());
    EXPECT_EQ(setup()->draft().provider, u"codex"_s);
    EXPECT_EQ(setup()->draft().model, QString()) << "nothing chosen: the recommendation applies";
    QUuid director;
    QUuid opening;
    ASSERT_NO_FATAL_FAILURE(openOffice(director, opening));
    EXPECT_EQ(store().desk(director)->provider, u"codex"_s);
    EXPECT_EQ(store().desk(director)->model, recommended);
}

TEST_F(CompanySetupRoad, QuittingOnTheDirectorPageAndStartingAgainReturnsThere)
{
    ASSERT_NO_FATAL_FAILURE(install(u"claude"_s, test::FakeClaude::executable()));
    ASSERT_NO_FATAL_FAILURE(scriptClaude(test::directorPlan(u"Hello."_s)));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(awaitSetup(u"claude"_s));
    ASSERT_NO_FATAL_FAILURE(walkToDirector());
    ASSERT_EQ(setup()->draft().step, 3);
    quit();
    ASSERT_TRUE(QFile::exists(entry::stateFile()));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(awaitSetup(u"claude"_s));
    EXPECT_EQ(setup()->draft().step, 3);
    EXPECT_EQ(setup()->findChild<QLabel*>(u"setupHeading"_s)->text(), u"Meet your managing director."_s);
    EXPECT_EQ(setup()->draft().company, u"Harbour & Quill"_s);
    EXPECT_EQ(setup()->draft().leadName, u"Morgan"_s);
    EXPECT_EQ(setup()->draft().provider, u"claude"_s);
}

TEST_F(CompanySetupRoad, TheRealClaudeCodeToolCarriesTheRoad)
{
    if (const auto reason = test::claudeUnavailable())
        GTEST_SKIP() << reason->toStdString();
    ASSERT_NO_FATAL_FAILURE(install(u"claude"_s, realClaude));
    ASSERT_TRUE(test::prepareClaudeHome(root.path() + u"/home/.claude"_s));
    test::ClaudeModelServer server;
    QString reason;
    ASSERT_TRUE(server.start(root.path() + u"/server"_s,
                             QJsonObject{{u"structured"_s,
                                          QJsonArray{QJsonArray{test::toolUseBlock(
                                                         u"StructuredOutput"_s, test::directorPlan(u"Start with the harbour survey."_s))},
                                                     QJsonArray{test::toolUseBlock(
                                                         u"StructuredOutput"_s, test::directorPlan(u"Monday, then."_s))},
                                                     QJsonArray{test::toolUseBlock(u"StructuredOutput"_s, hiringPlan())},
                                                     QJsonArray{test::toolUseBlock(u"StructuredOutput"_s, test::directorPlan(kReport))}}},
                                         {u"first"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, kBrief}}}}},
                             reason))
        << reason.toStdString();
    const auto route = server.route();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(setup(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return setup() && setup()->loaded(); }, kRoadWait));
    ASSERT_TRUE(test::waitUntil([&] { return WelcomeView::signedIn(store(), u"claude"_s); }, kRealToolWait))
        << "the real tool did not report the sign-in";
    test::settle();
    ASSERT_NO_FATAL_FAILURE(walkToDirector());
    QUuid director;
    QUuid opening;
    ASSERT_NO_FATAL_FAILURE(openOffice(director, opening));
    EXPECT_EQ(store().desk(director)->model, QString());

    ASSERT_TRUE(test::waitUntil([&] { return ended(opening); }, kRealToolWait));
    ASSERT_EQ(store().job(opening)->status, JobStatus::done) << store().job(opening)->activity.toStdString();
    EXPECT_EQ(store().job(opening)->text, u"Start with the harbour survey."_s);
    test::settle();
    ASSERT_NE(directorPage(director), nullptr);
    EXPECT_EQ(shownAnswer(directorPage(director)->desk(), opening), u"Start with the harbour survey."_s);

    const QUuid asked = write(directorPage(director)->composer(), u"When do we start?"_s);
    ASSERT_FALSE(asked.isNull());
    ASSERT_TRUE(test::waitUntil([&] { return ended(asked); }, kRealToolWait));
    EXPECT_EQ(store().job(asked)->status, JobStatus::done) << store().job(asked)->activity.toStdString();
    EXPECT_EQ(store().job(asked)->text, u"Monday, then."_s);

    // The owner's first real request goes through a hire without a model named.
    ASSERT_NO_FATAL_FAILURE(firstMessageRoad(director, kRealToolWait));
}

} // namespace
} // namespace lnh
