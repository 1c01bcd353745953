#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/office/OfficeView.h"
#include "window/pages/WorkroomDashboard.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The overview of an office with decisions waiting, work under way, records on this computer and
// at a remote office (one of them stale) and recent results, at 10:30 on 14 December 2026.
class WorkroomDashboardScreens : public test::StoreTest {
protected:
    WorkroomDashboardScreens()
        : clock(Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC))),
          previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
    }
    ~WorkroomDashboardScreens() override { QLocale::setDefault(previousLocale); }

    QUuid project(const QString& name, ProjectStatus status, double daysAgo, const QString& nextStep = {},
                  const std::optional<QUuid>& remote = {})
    {
        return test::addProjectTo(*store, office, [&](OfficeProject& p) {
            p.name = name;
            p.status = status;
            p.updatedAt = clock.date().addingSeconds(-daysAgo * 86'400);
            p.nextStep = nextStep;
            p.remoteOfficeID = remote;
        });
    }

    test::ManualClock clock;
    QLocale previousLocale;
};

TEST_F(WorkroomDashboardScreens, Overview)
{
    Office remote;
    remote.name = u"Harbour Studio"_s;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& state) { state.offices.append(remote); });

    addJob(JobStatus::blocked, [](Job& job) {
        job.title = u"Plan the launch"_s;
        job.question = u"Which launch date should the plan use?"_s;
    });
    addJob(JobStatus::failed, [](Job& job) {
        job.title = u"Export the order list"_s;
        job.activity = u"The export folder is not writable."_s;
        job.created = job.created.addingSeconds(-600);
    });
    addJob(JobStatus::running, [](Job& job) {
        job.title = u"Check the price list"_s;
        job.activity = u"Reading prices-2026.csv"_s;
    });

    const QUuid atlas = project(u"Spring campaign"_s, ProjectStatus::active, 1, u"Confirm the launch date"_s);
    project(u"Shop redesign"_s, ProjectStatus::completed, 12);
    project(u"Supplier review"_s, ProjectStatus::blocked, 9, u"Wait for the new contract"_s);
    project(u"Newsletter"_s, ProjectStatus::active, 3, {}, remote.id);

    store->editState([&](OfficeState& state) {
        QList<ProjectResult> results;
        const auto add = [&](const QString& title, ResultStatus status, double secondsAgo) {
            ProjectResult result;
            result.projectID = atlas;
            result.title = title;
            result.status = status;
            result.updatedAt = clock.date().addingSeconds(-secondsAgo);
            results.append(result);
        };
        add(u"Launch plan"_s, ResultStatus::inReview, 2 * 3600 + 5 * 60);
        add(u"Press release draft"_s, ResultStatus::draft, 3 * 86'400 + 4 * 3600);
        state.results = results;
    });

    OfficeView view(*store);
    WorkroomDashboard page(view.pageContext());
    screens::paintDark(page, OfficeColors::muted());
    QPalette surface = page.palette();
    surface.setColor(QPalette::Window, OfficeColors::desk());
    page.setPalette(surface);
    page.setAutoFillBackground(true);
    page.resize(980, 1240);
    page.show();
    screens::settle();
    screens::save(page, u"workroom-overview"_s);
}

} // namespace
} // namespace lnh
