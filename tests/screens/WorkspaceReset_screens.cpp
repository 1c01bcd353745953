#include "lifecycle/views/WorkspaceResetView.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The "Company & backups" card as the General settings hold it, on the page's panel colour, and
// its confirmation sheet.
class WorkspaceResetScreens : public ::testing::Test {
protected:
    WorkspaceResetScreens() : store(screens::galleryOffice(dir.path()))
    {
        auto* column = screens::settingsPage(page);
        card = new WorkspaceResetView(*store, store->state().offices.first(), &page);
        column->addWidget(card);
        column->addStretch(1);
        page.resize(840, 190);
        page.show();
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QWidget page;
    WorkspaceResetView* card = nullptr;
};

TEST_F(WorkspaceResetScreens, Card)
{
    screens::save(page, u"workspace-reset-card"_s);
}

// The company sheet with the confirmation typed, then a local office's sheet after a reset that
// the store refused.
TEST_F(WorkspaceResetScreens, ConfirmationSheets)
{
    card->openSheet({});
    card->sheet()->findChild<QLineEdit*>(u"resetConfirmation"_s)->setText(u"RESET"_s);
    screens::save(*card->sheet(), u"workspace-reset-company-sheet"_s);

    Office other = OfficeState::initial(u"Other"_s).offices.first();
    Job queued;
    queued.officeID = other.id;
    queued.deskID = store->state().desks.first().id;
    queued.title = u"Waiting"_s;
    store->editState([&](OfficeState& state) {
        state.offices.append(other);
        state.jobs.append(queued);
    });
    card->openSheet({store->state().offices.first()});
    card->sheet()->findChild<QLineEdit*>(u"resetConfirmation"_s)->setText(u"RESET"_s);
    card->sheet()->findChild<OfficeButtonSurface*>(u"confirmReset"_s)->click();
    screens::save(*card->sheet(), u"workspace-reset-office-sheet-refused"_s);
    screens::save(page, u"workspace-reset-card-issue"_s);
}

} // namespace
} // namespace lnh
