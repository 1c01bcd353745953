#include "screens/Screens.h"
#include "accounts/AccountStatus.h"
#include "store/StoreFixture.h"
#include "window/inspector/JobInspectorHeading.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLocale>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The inspector's heading for a task at work and a finished one, in the British English locale the
// window sets, on the inspector's surface at the sheet's width.
class JobInspectorHeadingScreens : public test::StoreTest {
protected:
    JobInspectorHeadingScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        store->hooks.schedule = [] {};
        codex = addCodexAgent();
        screens::pinDeskIDs(*store, {&worker, &codex, &director});
    }
    ~JobInspectorHeadingScreens() override { QLocale::setDefault(previousLocale); }

    static Date at(int hour, int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(hour, minute)));
    }

    void render(const QUuid& jobID, const QString& name, int width, std::function<void()> handoff = {})
    {
        QWidget sheet;
        QPalette surface = sheet.palette();
        surface.setColor(QPalette::Window, OfficeColors::panel());
        surface.setColor(QPalette::WindowText, QColor(232, 230, 223));
        sheet.setPalette(surface);
        sheet.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* heading = new JobInspectorHeading(*store, *store->job(jobID), [] {}, std::move(handoff), &sheet);
        layout->addWidget(heading);
        layout->addStretch(1);
        sheet.resize(width, 240);
        sheet.show();
        screens::settle();
        sheet.resize(width, heading->sizeHint().height());
        screens::save(sheet, name);
    }

    QUuid codex;
    QLocale previousLocale;
};

// Cody works on a pinned model while its provider reports a limit: "Adjust" and "Stop", beside the
// labels at the sheet's usual width and under them at its narrowest.
TEST_F(JobInspectorHeadingScreens, RunningTask)
{
    const QUuid id = addJob(JobStatus::running, [&](Job& job) {
        job.deskID = codex;
        job.created = at(9, 12);
        job.title = u"Migrate the invoice export to the new ledger format"_s;
        job.modelSelection = TaskModelSelection{u"gpt-5-codex"_s, u"high"_s, u"Long refactoring"_s};
    });
    accounts::status(*store).limits.set({{u"codex-work"_s, u"Weekly limit at 82 %. Resets on Monday 19 May at 09:00; new work waits until then."_s}});
    render(id, u"inspector-heading-running"_s, 760);
    render(id, u"inspector-heading-running-narrow"_s, 520);
}

// Dana's finished research, which may be handed to another agent.
TEST_F(JobInspectorHeadingScreens, DoneTask)
{
    const QUuid id = addJob(JobStatus::done, [&](Job& job) {
        job.created = at(14, 40);
        job.title = u"Compare the three courier offers for the spring deliveries and recommend one with the reasons "
                    u"that matter for our small parcels"_s;
    });
    render(id, u"inspector-heading-done"_s, 760, [] {});
}

} // namespace
} // namespace lnh
