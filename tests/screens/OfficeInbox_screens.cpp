#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficeInbox.h"
#include "viewblocks/panels/OfficeConversationCard.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The inbox of an office with a question, an approval, a failed task and a notice, in the
// British English locale the window sets, on the page's surface.
class OfficeInboxScreens : public test::StoreTest {
protected:
    OfficeInboxScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        screens::pinDeskIDs(*store, {&director, &worker});
    }
    ~OfficeInboxScreens() override { QLocale::setDefault(previousLocale); }

    void render(const QString& name, bool activity)
    {
        OfficeView view(*store);
        OfficeInbox inbox(view.pageContext());
        screens::paintDark(inbox, OfficeColors::muted());
        QPalette surface = inbox.palette();
        surface.setColor(QPalette::Window, OfficeColors::desk());
        inbox.setPalette(surface);
        inbox.setAutoFillBackground(true);
        inbox.resize(900, 900);
        inbox.setShowsActivity(activity);
        inbox.show();
        screens::settle();
        screens::save(inbox, name);
    }

    QLocale previousLocale;
};

TEST_F(OfficeInboxScreens, Inbox)
{
    addJob(JobStatus::done, [](Job& job) {
        job.title = u"Choose the launch palette"_s;
        job.question = u"Should the launch page use the warm or the cool palette?"_s;
    });
    addJob(JobStatus::approval, [](Job& job) { job.title = u"Publish the pricing page"_s; });
    addJob(JobStatus::failed, [](Job& job) {
        job.title = u"Import last quarter's invoices"_s;
        job.activity = u"The export folder could not be read."_s;
    });
    store->editState([&](OfficeState& state) {
        OfficeActivity notice;
        notice.officeID = office;
        notice.kind = OfficeActivityKind::attention;
        notice.title = u"Budget reached"_s;
        notice.detail = u"Dana's runs paused at the monthly limit."_s;
        OfficeActivity hire;
        hire.officeID = office;
        hire.kind = OfficeActivityKind::hire;
        hire.title = u"Agent added"_s;
        hire.detail = u"Dana joined Research."_s;
        hire.read = true;
        state.activity = QList<OfficeActivity>{hire, notice};
    });
    render(u"inbox-decisions"_s, false);
    render(u"inbox-activity"_s, true);
}

TEST_F(OfficeInboxScreens, InboxCaughtUp)
{
    render(u"inbox-caught-up"_s, false);
}

} // namespace
} // namespace lnh
