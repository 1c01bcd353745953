#include "base/FunctionRef.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/pages/DeskView.h"
#include "viewblocks/state/AgentStatus.h"
#include "window/workroom/JobConversationRow.h"

#include <QAbstractButton>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The agent page of the fixture's office in the British English locale the window sets, on the
// workstation panel's surface, where the instruction bubbles stand out from the page.
class DeskViewScreens : public test::StoreTest {
protected:
    DeskViewScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        screens::pinDeskIDs(*store, {&director, &worker});
    }
    ~DeskViewScreens() override { QLocale::setDefault(previousLocale); }

    static Date at(int hour, int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(hour, minute)));
    }

    // `prepare` may click in the page before it is saved.
    void render(const QUuid& deskID, const QString& name, FunctionRef<void(DeskView&)> prepare = {})
    {
        DeskViewInputs inputs;
        inputs.desk = *store->desk(deskID);
        const QList<Job>& jobs = store->state().jobs;
        inputs.provider = inputs.desk.provider;
        inputs.status = office::agentStatus(*store, jobs, inputs.desk);
        inputs.color = office::agentColor(*store, jobs, inputs.desk);
        for (const Job& job : jobs)
            if (job.deskID == deskID)
                inputs.tasks.append(job.id);
        for (const OfficeActivity& entry : store->state().activity.value_or(QList<OfficeActivity>{}))
            if (entry.jobID && store->job(*entry.jobID) && store->job(*entry.jobID)->deskID == deskID)
                inputs.events.append(entry);
        inputs.open = [](const Job&) {};
        inputs.openMacPermissions = [] {};

        DeskView view(*store);
        screens::paintDark(view, OfficeColors::muted());
        QPalette surface = view.palette();
        surface.setColor(QPalette::Window, OfficeColors::rail());
        view.setPalette(surface);
        view.resize(720, 1180);
        view.setInputs(inputs);
        view.show();
        if (prepare)
            prepare(view);
        screens::settle();
        screens::save(view, name);
    }

    QLocale previousLocale;
};

// Dana with a finished answer, a routed assignment whose long instructions are folded, and a task
// at work whose activity entries can be opened.
TEST_F(DeskViewScreens, AgentWithTasks)
{
    addJob(JobStatus::done, [](Job& job) {
        job.created = at(9, 12);
        job.title = u"Summarise the supplier offers"_s;
        job.prompt = u"Summarise the three supplier offers and recommend one."_s;
        job.text = u"Offer B is the best value: 12% below A, the same delivery time, and the only one with a "
                   u"two-year warranty.\n\nOffer C is cheapest but ships in eight weeks."_s;
        job.attachments = QList<JobAttachment>{{newID(), u"/tmp/offers.pdf"_s, u"offers.pdf"_s, u"file"_s}};
    });
    const QUuid routed = addJob(JobStatus::done, [](Job& job) {
        job.created = at(10, 40);
        job.routed = true;
        job.title = u"Prepare the launch checklist for the spring campaign"_s;
        job.prompt = u"The managing director assigns you the launch checklist. "_s.repeated(14);
        job.text = u"The checklist is in the project folder, 24 items in four groups."_s;
    });
    const QUuid running = addJob(JobStatus::running, [](Job& job) {
        job.created = at(11, 5);
        job.title = u"Check the price list"_s;
        job.prompt = u"Check the new price list against last year's."_s;
        job.activity = u"Reading pricing-2025.xlsx"_s;
    });
    store->editState([&](OfficeState& state) {
        OfficeActivity entry;
        entry.officeID = office;
        entry.jobID = running;
        entry.kind = OfficeActivity::Kind::management;
        entry.title = u"Started"_s;
        entry.date = at(11, 6);
        state.activity = QList<OfficeActivity>{entry};
    });
    render(worker, u"desk-page"_s, [&](DeskView& view) {
        view.row(routed)->findChild<QAbstractButton*>(u"instructionsDisclosure"_s)->click();
        view.row(running)->findChild<QAbstractButton*>(u"timelineToggle"_s)->click();
    });
}

// The managing director before its first task.
TEST_F(DeskViewScreens, DirectorWithoutTasks)
{
    render(director, u"desk-page-empty"_s);
}

} // namespace
} // namespace lnh
