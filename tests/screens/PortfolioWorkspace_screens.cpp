#include "screens/Screens.h"
#include "portfolio/views/PortfolioWorkspace.h"
#include "store/OfficeStore.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"

#include <QAbstractButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The Projects and Results pages of the gallery's office "Studio" (tests/fixtures/ui/office.json):
// the spring catalogue and the shop tools with their results, beside two projects of the
// connected gateway "Harbour gateway" led by Ines and one of the Tessik office "Company Tessik";
// the second office "Lab" has none.
class PortfolioScreens : public ::testing::Test {
protected:
    PortfolioScreens()
    {
        store = screens::galleryOffice(dir.path());
        const Office harbour = screens::harbourGateway();
        Office tessik;
        tessik.id = QUuid(u"2E7A9C41-6B3D-4F85-A0C2-8D1E5B7F3A96"_s);
        tessik.name = u"Company Tessik"_s;
        tessik.driver = u"tessik"_s;
        tessik.tessik = TessikConnection{};
        store->editState([&](OfficeState& state) {
            state.offices << harbour << tessik;
            const auto remoteProject = [&](const QString& name, const QString& goal, ProjectStatus status,
                                           const QUuid& remote, double updated) {
                OfficeProject project;
                project.officeID = studio;
                project.name = name;
                project.goal = goal;
                project.status = status;
                project.remoteOfficeID = remote;
                project.revision = 1;
                project.createdAt = Date{updated - 86400};
                project.updatedAt = Date{updated};
                state.projects->append(project);
                return project.id;
            };
            const QUuid charts = remoteProject(u"Harbour charts"_s, u"Chart the new moorings for the season."_s,
                                               ProjectStatus::active, harbour.id, 818925000);
            remoteProject(u"Dockside survey"_s, u"Survey the dockside stores before the spring."_s,
                          ProjectStatus::blocked, harbour.id, 818880000);
            remoteProject(u"Tessik onboarding"_s, u"Bring the Tessik office's projects into view."_s,
                          ProjectStatus::planned, tessik.id, 818870000);
            ResultVersion version;
            version.number = 1;
            version.summary = u"Moorings of the north quay."_s;
            version.createdAt = Date{818926000};
            version.remoteOfficeID = harbour.id;
            ProjectResult result;
            result.projectID = charts;
            result.title = u"North quay chart"_s;
            result.status = ResultStatus::inReview;
            result.revision = 1;
            result.versions = {version};
            result.createdAt = version.createdAt;
            result.updatedAt = version.createdAt;
            state.results->append(result);
        });
    }

    PortfolioWorkspace& open(PortfolioWorkspaceMode mode, const QUuid& officeID, int width = 1100)
    {
        workspace = std::make_unique<PortfolioWorkspace>(*store, officeID, mode, std::nullopt, [](const Job&) {},
                                                         [](const QString&) {});
        workspace->setPalette(office::darkPalette(workspace->palette()));
        workspace->resize(width, 780);
        workspace->show();
        screens::settle();
        return *workspace;
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    const QUuid lab{u"9FBF9A9E-7255-4927-95E7-DC8E742E324A"_s};
    const QUuid springCatalogue{u"6E2A9B41-3C7D-4F15-8B02-9D4E1A7C5F36"_s};
    test::ManualClock clock{Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC))};
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<PortfolioWorkspace> workspace;
};

TEST_F(PortfolioScreens, ProjectsWideAndNarrow)
{
    PortfolioWorkspace& wide = open(PortfolioWorkspaceMode::projects, studio);
    screens::save(wide, u"portfolio-projects-nothing-chosen"_s);
    wide.model().selectProject(springCatalogue);
    wide.refresh();
    screens::save(wide, u"portfolio-projects"_s);

    PortfolioWorkspace& narrow = open(PortfolioWorkspaceMode::projects, studio, 700);
    screens::save(narrow, u"portfolio-projects-narrow"_s);
    narrow.model().selectProject(springCatalogue);
    narrow.refresh();
    screens::save(narrow, u"portfolio-projects-narrow-detail"_s);
}

TEST_F(PortfolioScreens, ProjectsOfTheOpenClawOffices)
{
    PortfolioWorkspace& page = open(PortfolioWorkspaceMode::projects, studio);
    page.scopeControl()->segment(1)->click();
    screens::save(page, u"portfolio-projects-openclaw"_s);
}

TEST_F(PortfolioScreens, ProjectsOfAnOfficeWithoutAny)
{
    screens::save(open(PortfolioWorkspaceMode::projects, lab), u"portfolio-projects-empty"_s);
}

TEST_F(PortfolioScreens, Results)
{
    PortfolioWorkspace& page = open(PortfolioWorkspaceMode::results, studio);
    screens::save(page, u"portfolio-results-nothing-chosen"_s);
    for (const ProjectResult& result : page.model().visibleResults())
        if (result.title == u"Spring catalogue draft"_s)
            page.model().selectResult(result);
    page.refresh();
    screens::save(page, u"portfolio-results"_s);
}

} // namespace
} // namespace lnh
