#include "app/views/AppDelegate.h"
#include "app/views/OfficeApplication.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/WelcomeView.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "window/office/OfficeView.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A newcomer's office before its setup: no company yet, Codex and Claude Code found on the
// computer, signed in as a screen asks.
class CompanySetupSheetScreens : public ::testing::Test {
protected:
    CompanySetupSheetScreens()
    {
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s, EngineRegistry());
        store->hooks.schedule = [] {};
        screens::pinDeskIDs(*store, {});
        for (const auto& [id, label, script, catalogue] :
             {std::tuple{u"codex"_s, u"Codex"_s, codex, true}, std::tuple{u"claude"_s, u"Claude Code"_s, claude, false}}) {
            EngineInfo info;
            info.id = id;
            info.label = label;
            info.symbol = id == u"codex"_s ? u"chevron.left.forwardslash.chevron.right"_s : u"sparkle"_s;
            store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, script, catalogue));
        }
        store->editState([](OfficeState& document) {
            document.executableOverrides.insert(u"codex"_s, u"/usr/bin/true"_s);
            document.executableOverrides.insert(u"claude"_s, u"/usr/bin/true"_s);
        });
        codex->signedIn = false;
        claude->signedIn = false;
    }

    // The sheet as the office window opens it, once it has its draft and the accounts are checked.
    std::unique_ptr<WelcomeView> openSetup()
    {
        auto sheet = std::make_unique<WelcomeView>(*store, false, std::nullopt, nullptr);
        sheet->show();
        EXPECT_TRUE(test::waitUntil([&] { return sheet->loaded(); }));
        EXPECT_TRUE(test::waitUntil([&] {
            return codex->loginChecks == codex->loginAnswers && claude->loginChecks == claude->loginAnswers;
        }));
        screens::settle();
        return sheet;
    }

    static void edit(WelcomeView& sheet, const std::function<void(CompanySetupDraft&)>& change)
    {
        sheet.draftModel().edit(change);
        screens::settle();
    }

    test::ManualClock clock{Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC))};
    QTemporaryDir dir;
    std::shared_ptr<test::ProviderScript> codex = std::make_shared<test::ProviderScript>();
    std::shared_ptr<test::ProviderScript> claude = std::make_shared<test::ProviderScript>();
    std::unique_ptr<OfficeStore> store;
};

TEST_F(CompanySetupSheetScreens, EveryStepOfTheSheet)
{
    std::unique_ptr<WelcomeView> signedOut = openSetup();
    screens::save(*signedOut, u"company-setup-accounts-signed-out"_s);
    signedOut.reset();

    claude->signedIn = true;
    std::unique_ptr<WelcomeView> sheet = openSetup();
    screens::save(*sheet, u"company-setup-accounts"_s);

    sheet->advance();
    edit(*sheet, [](CompanySetupDraft& d) {
        d.company = u"Harbour & Quill"_s;
        d.owner = u"Ada"_s;
    });
    screens::save(*sheet, u"company-setup-workspace"_s);
    sheet->advance();
    screens::settle();
    screens::save(*sheet, u"company-setup-office"_s);
    sheet->advance();
    edit(*sheet, [](CompanySetupDraft& d) { d.leadName = u"Morgan"_s; });
    screens::save(*sheet, u"company-setup-director"_s);
    sheet->advance();
    edit(*sheet, [](CompanySetupDraft& d) { d.firstAssignment = u"Plan the harbour survey for next week."_s; });
    screens::save(*sheet, u"company-setup-ready"_s);

    // Applying fails while work is queued: the reason stands in the footer.
    Job queued;
    queued.officeID = store->state().offices.first().id;
    queued.deskID = store->state().desks.first().id;
    queued.title = u"Earlier task"_s;
    store->editState([&](OfficeState& document) { document.jobs.append(queued); });
    screens::settle();
    screens::save(*sheet, u"company-setup-ready-busy"_s);
}

TEST_F(CompanySetupSheetScreens, TheOfficeAfterOpenOfficeWithTheDirectorsAnswer)
{
    claude->signedIn = true;
    AppDelegate delegate;
    OfficeWindow window(*store, delegate);
    window.move(0, 0);
    window.resize(OfficeWindow::defaultWidth, OfficeWindow::defaultHeight);
    window.show();
    auto* sheet = qobject_cast<WelcomeView*>(window.view()->sheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->loaded() && claude->loginChecks == claude->loginAnswers; }));
    screens::settle();
    sheet->advance();
    edit(*sheet, [](CompanySetupDraft& d) { d.company = u"Harbour & Quill"_s; });
    sheet->advance();
    sheet->advance();
    edit(*sheet, [](CompanySetupDraft& d) { d.leadName = u"Morgan"_s; });
    sheet->advance();
    screens::settle();
    sheet->advance();
    ASSERT_TRUE(test::waitUntil([&] { return window.view()->sheet() == nullptr; }));

    // The director's opening job, answered.
    store->editState([](OfficeState& document) {
        for (Job& job : document.jobs) {
            job.status = JobStatus::done;
            job.completedAt = Date::now();
            job.text = u"Welcome aboard. I will start with a short survey of the harbour and report back "
                       u"with a plan for the first week."_s;
        }
    });
    screens::settle();
    screens::save(window, u"company-setup-office-opened"_s);
}

} // namespace
} // namespace lnh
