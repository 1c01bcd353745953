#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "window/inspector/JobInspectorHeading.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLocale>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The inspector's heading of a task that was delegated to an OpenClaw office and stopped after its
// automatic result checks gave up: "Check remote result" before "Retry", on the inspector's surface
// at the sheet's width.
class RemoteTaskActionsScreens : public test::StoreTest {
protected:
    RemoteTaskActionsScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        store->hooks.schedule = [] {};
        screens::pinDeskIDs(*store, {&worker, &director});
    }
    ~RemoteTaskActionsScreens() override { QLocale::setDefault(previousLocale); }

    QLocale previousLocale;
};

TEST_F(RemoteTaskActionsScreens, StoppedDelegatedTask)
{
    const QUuid id = addJob(JobStatus::stopped, [&](Job& job) {
        job.deskID = director;
        job.created = Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(10, 5)));
        job.title = u"Count the boats at the harbour pier"_s;
        job.targetOfficeID = newID();
        job.targetOfficeName = u"Harbour"_s;
        job.remoteRun = RemoteRunCorrelation{.gateway = u"http://127.0.0.1:18789/"_s, .agent = u"main"_s,
                                             .runID = u"run-7f3a"_s};
        job.activity = u"The remote task is still running. Automatic checks have stopped. Use Check remote result "
                       u"to try again."_s;
    });

    QWidget sheet;
    QPalette surface = sheet.palette();
    surface.setColor(QPalette::Window, OfficeColors::panel());
    surface.setColor(QPalette::WindowText, QColor(232, 230, 223));
    sheet.setPalette(surface);
    sheet.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new JobInspectorHeading(*store, *store->job(id), [] {}, {}, &sheet);
    layout->addWidget(heading);
    layout->addStretch(1);
    sheet.resize(760, 240);
    sheet.show();
    screens::settle();
    sheet.resize(760, heading->sizeHint().height());
    screens::save(sheet, u"inspector-heading-remote-stopped"_s);
}

} // namespace
} // namespace lnh
