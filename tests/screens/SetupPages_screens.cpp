#include "engines/FakeEngine.h"
#include "accounts/AccountStatus.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupBlocks.h"
#include "lifecycle/views/SetupDirectorPage.h"
#include "lifecycle/views/SetupOfficePage.h"
#include "lifecycle/views/SetupReadyPage.h"
#include "lifecycle/views/SetupWorkspacePage.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

AvailableModel setupModel(const QString& id, const QString& name, const QString& description, const QStringList& efforts)
{
    AvailableModel entry{id, name, description};
    for (const QString& effort : efforts)
        entry.efforts.append({effort, QString()});
    return entry;
}

// The gallery's office with a signed-in Codex account that lists models, and a draft of its setup
// as the owner reaches the later pages.
class SetupPagesScreen : public ::testing::Test {
protected:
    SetupPagesScreen()
    {
        store = screens::galleryOffice(dir.path());
        screens::pinDeskIDs(*store, {});
        auto codex = std::make_shared<test::FakeEngine>();
        codex->descriptor.id = u"codex"_s;
        codex->descriptor.label = u"Codex"_s;
        codex->descriptor.providerID = u"codex"_s;
        auto claude = std::make_shared<test::FakeEngine>();
        claude->descriptor.id = u"claude"_s;
        claude->descriptor.label = u"Claude Code"_s;
        claude->descriptor.providerID = u"claude"_s;
        store->registry.engines = {codex, claude};
        accounts::status(*store).login.set({{u"codex"_s, AccountStatus::LoginBadge::signedIn},
                          {u"claude"_s, AccountStatus::LoginBadge::signedOut}});
        accounts::status(*store).modelCatalogs.set({{u"codex"_s,
                                   {setupModel(u"gpt-5"_s, u"GPT-5"_s, u"The most capable model for long, careful work."_s,
                                          {u"low"_s, u"medium"_s, u"high"_s}),
                                    setupModel(u"gpt-5-mini"_s, u"GPT-5 mini"_s, {}, {u"low"_s, u"medium"_s})}}});
        CompanySetupDraft setup = lifecycle::companySetupDraft(*store, store->state().offices.first().id);
        setup.company = u"Quillon Labs"_s;
        setup.owner = u"Sam"_s;
        setup.leadName = u"Morgan"_s;
        setup.provider = u"codex"_s;
        setup.model.clear();
        setup.reasoningEffort.reset();
        draft.setDraft(setup);
    }

    // The page on the sheet's surface, at the sheet's width.
    void save(QWidget* page, const QString& name, int height)
    {
        QWidget sheet;
        screens::paintDark(sheet, QColor(232, 230, 224));
        OfficeColors::fillBackground(&sheet, OfficeColors::panel());
        auto* column = new QVBoxLayout(&sheet);
        column->setContentsMargins(30, 30, 30, 30);
        page->setParent(&sheet);
        column->addWidget(page);
        sheet.resize(720, height);
        sheet.show();
        screens::save(sheet, name);
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    CompanySetupDraftModel draft;
};

TEST_F(SetupPagesScreen, Workspace)
{
    draft.edit([](CompanySetupDraft& setup) { setup.folder.reset(); });
    save(new SetupWorkspacePage(*store, draft, [] {}), u"setup-workspace"_s, 720);

    // A long folder and the purpose unfolded.
    draft.edit([](CompanySetupDraft& setup) {
        setup.folder = u"/home/sam/Documents/Clients/Quillon Labs/2026/Launch planning and research"_s;
        setup.explainSimply = false;
        setup.purpose = u"Coordinate my private projects and keep priorities clear."_s;
    });
    auto* page = new SetupWorkspacePage(*store, draft, [] {});
    page->purposeSection()->setExpanded(true);
    save(page, u"setup-workspace-folder-and-purpose"_s, 880);
}

TEST_F(SetupPagesScreen, Office)
{
    draft.edit([](CompanySetupDraft& setup) { setup.officeStyle = OfficeStyle::garden; });
    save(new SetupOfficePage(*store, draft, [] {}), u"setup-office"_s, 560);
}

TEST_F(SetupPagesScreen, Director)
{
    save(new SetupDirectorPage(*store, draft, [] {}), u"setup-director"_s, 620);

    // An explicit model, and the leadership rules unfolded.
    draft.edit([](CompanySetupDraft& setup) {
        setup.model = u"gpt-5-mini"_s;
        setup.workerAccess = Access::edit;
        setup.workers = 6;
    });
    auto* page = new SetupDirectorPage(*store, draft, [] {});
    page->leadershipSection()->setExpanded(true);
    save(page, u"setup-director-leadership"_s, 1240);
}

TEST_F(SetupPagesScreen, Ready)
{
    draft.edit([](CompanySetupDraft& setup) {
        setup.officeStyle = OfficeStyle::automatic;
        setup.folder = u"/home/sam/Projects/Quillon"_s;
        setup.firstAssignment = u"Draft a launch plan for the spring release."_s;
    });
    save(new SetupReadyPage(*store, draft, [] {}), u"setup-ready"_s, 620);
}

} // namespace
} // namespace lnh
