// The "Company & backups" card: which buttons it offers, the typed confirmation, and what a reset
// or a restore that fails or succeeds leaves behind.

#include "lifecycle/views/WorkspaceResetView.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"

#include "accounts/AccountLoginFlow.h"
#include "lifecycle/Backups.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <deque>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

class WorkspaceReset : public test::StoreTest {
protected:
    WorkspaceReset() { store->hooks.schedule = [] {}; }

    std::unique_ptr<WorkspaceResetView> card(std::optional<Office> shown)
    {
        auto made = std::make_unique<WorkspaceResetView>(*store, std::move(shown));
        made->resize(760, 200);
        made->show();
        return made;
    }

    static OfficeButtonSurface* button(QWidget& parent, const QString& name)
    {
        return parent.findChild<OfficeButtonSurface*>(name);
    }

    static void type(WorkspaceResetSheet& sheet, const QString& text)
    {
        sheet.findChild<QLineEdit*>(u"resetConfirmation"_s)->setText(text);
    }

    void signingIn(bool on)
    {
        if (!on) {
            accounts::status(*store).loginFlows.set({});
            return;
        }
        auto* flow = new AccountLoginFlow(store.get());
        flow->setPhase(AccountLoginFlow::Phase::waiting);
        accounts::status(*store).loginFlows.set({{u"claude"_s, flow}});
    }
};

} // namespace

TEST_F(WorkspaceReset, OnlyALocalOfficeCanBeSetUpFromScratch)
{
    Office remote = store->state().offices.first();
    remote.driver = u"openclaw"_s;
    const std::pair<std::optional<Office>, bool> cases[] = {
        {store->state().offices.first(), true}, {remote, false}, {std::nullopt, false}};
    for (const auto& [shown, offered] : cases) {
        const auto view = card(shown);
        EXPECT_EQ(button(*view, u"resetOffice"_s)->isVisible(), offered);
        EXPECT_TRUE(button(*view, u"resetCompany"_s)->isVisible());
        EXPECT_TRUE(button(*view, u"restoreStoreBackup"_s)->isVisible());
        EXPECT_TRUE(button(*view, u"openBackupsFolder"_s)->isVisible());
    }

    const auto view = card(store->state().offices.first());
    signingIn(true);
    EXPECT_FALSE(button(*view, u"resetCompany"_s)->isEnabled());
    EXPECT_FALSE(button(*view, u"restoreStoreBackup"_s)->isEnabled());
    EXPECT_TRUE(button(*view, u"openBackupsFolder"_s)->isEnabled());
    QString opened;
    store->hooks.revealFolder = [&](const QString& path) { opened = path; };
    button(*view, u"openBackupsFolder"_s)->click();
    EXPECT_EQ(opened, dir.path() + u"/Backups"_s);
}

TEST_F(WorkspaceReset, OnlyRESETTypedExactlyAndNoWorkEnableTheReset)
{
    const auto view = card(store->state().offices.first());
    view->openSheet({});
    WorkspaceResetSheet* sheet = view->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel*>(u"resetTitle"_s)->text(), u"Reset Your company?"_s);
    OfficeButtonSurface* reset = button(*sheet, u"confirmReset"_s);
    const std::pair<QString, bool> cases[] = {
        {u""_s, false}, {u"reset"_s, false}, {u"RESET "_s, false}, {u" RESET"_s, false}, {u"RESET"_s, true}};
    for (const auto& [typed, enabled] : cases) {
        type(*sheet, typed);
        EXPECT_EQ(reset->isEnabled(), enabled) << typed.toStdString();
    }
    signingIn(true); // work that starts while the sheet is open
    EXPECT_FALSE(reset->isEnabled());
    signingIn(false);
    EXPECT_TRUE(reset->isEnabled());

    button(*sheet, u"cancel"_s)->click();
    test::settle();
    EXPECT_FALSE(view->sheet());
    test::setUpCompany(*store);
    view->openSheet({});
    EXPECT_EQ(view->sheet()->findChild<QLabel*>(u"resetTitle"_s)->text(), u"Reset Harbour & Quill?"_s);
    EXPECT_FALSE(button(*view->sheet(), u"confirmReset"_s)->isEnabled()); // every opening starts empty
}

TEST_F(WorkspaceReset, AFailedResetKeepsTheSheetAndTheCompany)
{
    // Another office's queued task keeps this office from being set up again.
    Office other = OfficeState::initial(u"Other"_s).offices.first();
    store->editState([&](OfficeState& state) { state.offices.append(other); });
    test::addJobTo(*store, worker, other.id, JobStatus::queued);
    const OfficeState before = store->state();
    const auto view = card(store->state().offices.first());
    button(*view, u"resetOffice"_s)->click();
    WorkspaceResetSheet* sheet = view->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel*>(u"resetTitle"_s)->text(), u"Start %1 from scratch?"_s.arg(before.offices.first().name));
    type(*sheet, u"RESET"_s);
    button(*sheet, u"confirmReset"_s)->click();
    test::settle();
    ASSERT_EQ(view->sheet(), sheet);
    const QString failure = u"Finish or stop queued tasks in other offices before starting setup."_s;
    EXPECT_EQ(view->issue(), failure);
    EXPECT_EQ(sheet->findChild<QLabel*>(u"resetSheetIssue"_s)->text(), failure);
    EXPECT_TRUE(sheet->findChild<QLabel*>(u"resetSheetIssue"_s)->isVisibleTo(sheet));
    EXPECT_EQ(store->state(), before);
}

TEST_F(WorkspaceReset, AResetClosesTheSheetAfterTheBackup)
{
    addJob(JobStatus::done);
    const auto view = card(store->state().offices.first());
    button(*view, u"resetCompany"_s)->click();
    type(*view->sheet(), u"RESET"_s);
    button(*view->sheet(), u"confirmReset"_s)->click();
    test::settleSaves(*store); // the sheet closes once the reset company is written
    EXPECT_FALSE(view->sheet());
    EXPECT_FALSE(view->issue());
    EXPECT_TRUE(store->state().jobs.isEmpty());
    EXPECT_EQ(QDir(dir.path() + u"/Backups"_s).entryList(QDir::Files).size(), 1);
}

TEST_F(WorkspaceReset, RestoringAStoreBackup)
{
    const auto backup = lifecycle::backupWorkspace(*store);
    ASSERT_TRUE(backup);
    store->editState([](OfficeState& state) { state.offices.first().name = u"Renamed"_s; });
    const auto view = card(store->state().offices.first());
    std::deque<std::optional<QString>> answers{std::nullopt, dir.path() + u"/missing.json"_s, *backup};
    QString startedIn;
    view->setChooseFile([&](QWidget*, const QString& folder) {
        startedIn = folder;
        auto next = answers.front();
        answers.pop_front();
        return next;
    });

    button(*view, u"restoreStoreBackup"_s)->click(); // cancelled: nothing happens
    EXPECT_EQ(startedIn, dir.path() + u"/Backups"_s);
    EXPECT_FALSE(view->issue());
    EXPECT_EQ(store->state().offices.first().name, u"Renamed"_s);

    button(*view, u"restoreStoreBackup"_s)->click();
    ASSERT_TRUE(view->issue());
    EXPECT_TRUE(view->findChild<QLabel*>(u"workspaceResetIssue"_s)->isVisible());

    button(*view, u"restoreStoreBackup"_s)->click();
    test::settleSaves(*store); // the restored document is written before the view says so
    EXPECT_FALSE(view->issue());
    EXPECT_NE(store->state().offices.first().name, u"Renamed"_s);
    EXPECT_TRUE(store->state().offices.first().paused);
}

} // namespace lnh
