#include "screens/Screens.h"
#include "portfolio/views/PortfolioProjectDetail.h"
#include "portfolio/views/PortfolioResultDetail.h"
#include "store/OfficeStore.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Date portfolioDate(int day, int hour, int minute)
{
    return Date::fromDateTime(QDateTime(QDate(2026, 5, day), QTime(hour, minute), Qt::UTC));
}

// The project "Spring catalogue" of the gallery's office "Studio" (tests/fixtures/ui/office.json),
// with its folder, the office "Lab" and the gateway "Harbour" connected, four tasks and two results;
// the result "Supplier price review" has three versions, files and links, its source task and a
// discussion.
class PortfolioDetailScreens : public ::testing::Test {
protected:
    PortfolioDetailScreens()
    {
        store = screens::galleryOffice(dir.path());
        Office harbour;
        harbour.name = u"Harbour"_s;
        harbour.driver = u"openclaw"_s;
        harbour.openClaw = OpenClawConnection{u"https://gateway.example"_s, u"Ines"_s};
        store->editState([&](OfficeState& state) { state.offices.append(harbour); });

        project.officeID = studio;
        project.name = u"Spring catalogue"_s;
        project.goal = u"Publish the spring range with checked prices, new photography and supplier terms agreed "
                       u"before the first of June."_s;
        project.status = ProjectStatus::active;
        project.priority = ProjectPriority::high;
        project.ownerAgentID = desk(u"Dana"_s);
        project.linkedOfficeIDs = {lab, harbour.id};
        project.folder = u"/home/owner/Projects/spring-catalogue"_s;
        project.nextStep = u"Confirm the last two supplier quotes and send the layout to print."_s;
        project.dueDate = portfolioDate(29, 12, 0);
        project.revision = 4;
        project.createdAt = portfolioDate(2, 9, 0);
        project.updatedAt = portfolioDate(14, 9, 40);

        survey = addTask(u"Collect the suppliers' spring prices"_s, u"Dana"_s, JobStatus::done, portfolioDate(12, 9, 5));
        addTask(u"Retouch the product photographs"_s, u"Theo"_s, JobStatus::running, portfolioDate(14, 8, 30));
        addTask(u"Plan the catalogue with the team"_s, u"Mira"_s, JobStatus::done, portfolioDate(10, 16, 0));
        addTask(u"Check the print proofs"_s, u"Iris"_s, JobStatus::queued, portfolioDate(14, 9, 10));

        result.projectID = project.id;
        result.title = u"Supplier price review"_s;
        result.status = ResultStatus::inReview;
        result.revision = 6;
        result.sourceJobID = survey;
        result.createdAt = portfolioDate(12, 11, 0);
        result.updatedAt = portfolioDate(14, 9, 30);
        result.versions = {
            version(1, u"First pass over the twelve suppliers."_s, portfolioDate(12, 11, 0)),
            version(2, u"Prices checked against the February list."_s, portfolioDate(13, 15, 20)),
            version(3, u"All twelve suppliers answered; two raised their prices by more than 5%."_s, portfolioDate(14, 9, 30)),
        };
        result.versions.last().body =
            u"# Summary\nTen suppliers keep their **February prices**. Two raise them:\n"
            u"- Northwind Paper: *+7%* from June\n- Atlas Inks: +6%, `quote 2026-114`\n\n"
            u"Details are in [the shared sheet](https://sheets.example.com/spring-prices)."_s;
        result.versions.last().attachments = {
            ResultAttachment{newID(), u"Supplier price sheet"_s, u"https://sheets.example.com/spring-prices"_s},
            ResultAttachment{newID(), {}, u"/home/owner/Projects/spring-catalogue/quotes/northwind-2026-06.pdf"_s},
        };
        result.comments = {
            ResultComment{newID(), u"Please ask Northwind whether the rise can wait until July."_s, portfolioDate(13, 16, 2),
                          std::nullopt},
            ResultComment{newID(), u"Asked; they will confirm by Friday. The sheet now marks both rises."_s,
                          portfolioDate(14, 9, 31), desk(u"Dana"_s)},
        };
        ProjectResult photos;
        photos.projectID = project.id;
        photos.title = u"Photography shortlist"_s;
        photos.status = ResultStatus::approved;
        photos.revision = 3;
        photos.updatedAt = portfolioDate(11, 17, 0);
        photos.versions = {version(1, u"Forty images picked for the cover and the range pages."_s, portfolioDate(11, 17, 0))};
        store->editState([&](OfficeState& state) {
            state.projects = QList<OfficeProject>{project};
            state.results = QList<ProjectResult>{result, photos};
        });
    }

    QUuid desk(const QString& name) const
    {
        for (const Desk& desk : store->state().desks)
            if (desk.name == name)
                return desk.id;
        return {};
    }

    QUuid addTask(const QString& title, const QString& agent, JobStatus status, Date created)
    {
        Job job;
        job.deskID = desk(agent);
        job.officeID = studio;
        job.title = title;
        job.prompt = title;
        job.status = status;
        job.created = created;
        job.projectID = project.id;
        store->editState([&](OfficeState& state) { state.jobs.append(job); });
        return job.id;
    }

    ResultVersion version(qint64 number, const QString& summary, Date created) const
    {
        ResultVersion made;
        made.number = number;
        made.summary = summary;
        made.createdAt = created;
        made.authorAgentID = desk(u"Dana"_s);
        made.sourceJobID = survey;
        return made;
    }

    template <class Detail>
    void present(Detail& detail, int height)
    {
        detail.setPalette(office::darkPalette(detail.palette()));
        screens::paintDark(detail, OfficeColors::muted());
        detail.resize(880, height);
        detail.show();
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    const QUuid lab{u"9FBF9A9E-7255-4927-95E7-DC8E742E324A"_s};
    test::ManualClock clock{portfolioDate(14, 10, 0)};
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    OfficeProject project;
    ProjectResult result;
    QUuid survey;
};

TEST_F(PortfolioDetailScreens, Project)
{
    PortfolioProjectDetail detail(*store, {});
    detail.setProject(project, *store->desk(desk(u"Mira"_s)));
    present(detail, 1380);
    screens::save(detail, u"portfolio-project-detail"_s);
}

// Archived, without a director, in a pane too narrow for the actions side by side.
TEST_F(PortfolioDetailScreens, ArchivedProjectNarrow)
{
    project.archived = true;
    project.folder.reset();
    store->editState([&](OfficeState& state) { state.projects = QList<OfficeProject>{project}; });
    PortfolioProjectDetail detail(*store, {});
    detail.setProject(project, std::nullopt);
    present(detail, 900);
    detail.resize(400, 900);
    screens::save(detail, u"portfolio-project-detail-archived-narrow"_s);
}

TEST_F(PortfolioDetailScreens, Result)
{
    PortfolioResultDetail detail(*store, PortfolioResultDetailActions{.back = [] {}});
    detail.setResult(result, u"Mira"_s);
    present(detail, 1640);
    screens::save(detail, u"portfolio-result-detail"_s);
    // An earlier version, with the note that review actions apply to the latest.
    detail.selectVersion(1);
    screens::save(detail, u"portfolio-result-detail-earlier"_s);
}

} // namespace
} // namespace lnh
