#include "window/pages/OfficePageTable.h"
#include "portfolio/views/PortfolioPage.h"

#include "portfolio/views/PortfolioWorkspace.h"
#include "store/StoreFixture.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = OfficePage::Kind;

// The Projects and Results pages of the window over an office "Studio" with its director, a
// second local office "Annex" after it and an OpenClaw office "Gateway".
class PortfolioPageTest : public test::StoreTest {
protected:
    PortfolioPageTest()
    {
        store->hooks.schedule = [] {};
        store->editState([&](OfficeState& document) {
            document.onboardingRequired.reset();
            document.offices.first().name = u"Studio"_s;
            Office annex;
            annex.name = u"Annex"_s;
            annex.driver = Office::localDriver;
            annexID = annex.id;
            Office gateway;
            gateway.name = u"Gateway"_s;
            gateway.driver = u"openclaw"_s;
            gateway.openClaw = OpenClawConnection{};
            gatewayID = gateway.id;
            document.offices << annex << gateway;
        });
    }

    PortfolioPage* show(const QUuid& shown, Kind kind)
    {
        state.selectedOffice = shown;
        state.page = OfficePage{kind};
        made.reset(office::makePage(context, state.page, office::pageRoute(state)));
        return qobject_cast<PortfolioPage*>(made.get());
    }

    OfficeWindowState state{*store};
    QWidget window;
    OfficePageContext context{*store, state, &window};
    std::unique_ptr<OfficePageView> made;
    QUuid annexID;
    QUuid gatewayID;
};

TEST_F(PortfolioPageTest, ThePageShowsTheRecordsOfTheLocalOfficeNarrowedToARemoteOne)
{
    const struct {
        const char* name;
        QUuid shown;
        Kind kind;
        QUuid officeID;
        std::optional<QUuid> viewed;
        PortfolioWorkspaceMode mode;
    } cases[] = {
        {"a local office's projects", office, Kind::projects, office, std::nullopt, PortfolioWorkspaceMode::projects},
        {"the second local office's results", annexID, Kind::results, annexID, std::nullopt,
         PortfolioWorkspaceMode::results},
        {"a remote office goes with the first local one", gatewayID, Kind::results, office, gatewayID,
         PortfolioWorkspaceMode::results},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortfolioPage* page = show(c.shown, c.kind);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->workspace(), nullptr);
        EXPECT_TRUE(page->notice()->isHidden());
        EXPECT_EQ(page->workspace()->model().officeID(), c.officeID);
        EXPECT_EQ(page->workspace()->model().viewedRemoteOfficeID(), c.viewed);
        EXPECT_EQ(page->workspace()->model().mode(), c.mode);
    }
}

TEST_F(PortfolioPageTest, WithoutALocalOfficeANoticeStandsInItsPlace)
{
    store->editState([](OfficeState& document) {
        document.offices.removeIf([](const Office& office) { return office.isLocal(); });
    });
    for (const Kind kind : {Kind::projects, Kind::results}) {
        PortfolioPage* page = show(gatewayID, kind);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->workspace(), nullptr);
        EXPECT_FALSE(page->notice()->isHidden());
        EXPECT_EQ(static_cast<QLabel*>(page->notice())->text(),
                  u"Set up a local Managing Director to coordinate this office's project records."_s);
    }
}

TEST_F(PortfolioPageTest, ATaskOpensInTheInspectorAndTheDirectorGetsTheDraftInTheLocalOffice)
{
    PortfolioPage* page = show(gatewayID, Kind::projects);
    ASSERT_NE(page->workspace(), nullptr);
    const QUuid task = addJob();
    page->workspace()->model().openJob(*store->job(task));
    ASSERT_TRUE(state.modal);
    EXPECT_EQ(state.modal->kind, OfficeModal::Kind::job);
    EXPECT_EQ(state.modal->job->id, task);

    state.modal.reset();
    page->workspace()->model().planWithDirector();
    EXPECT_EQ(state.selectedOffice, office);
    EXPECT_EQ(state.page, OfficePage::agent(director));
    EXPECT_TRUE(state.drafts.value(director).startsWith(u"Current workspace: Gateway. "_s));
    EXPECT_TRUE(state.composerFocused);
}

// A task's streamed text shows nowhere on the Results page, which leaves such a change alone; a
// result published after it still shows.
TEST_F(PortfolioPageTest, AStreamedPieceOfATaskIsLeftAloneAndALaterResultStillShows)
{
    const QUuid running = addJob(JobStatus::running);
    const QUuid project = test::addProjectTo(*store, office);
    PortfolioPage* page = show(office, Kind::results);
    ASSERT_NE(page->workspace(), nullptr);
    EXPECT_TRUE(page->refreshLive({running}));
    store->editTaskStampingCompletion(running, [](Job& job) { job.text = u"A streamed piece"_s; });
    EXPECT_TRUE(page->workspace()->resultRows().isEmpty());

    ProjectResult result;
    result.projectID = project;
    result.title = u"Launch plan"_s;
    store->editState([&](OfficeState& document) { document.results = QList<ProjectResult>{result}; });
    ASSERT_EQ(page->workspace()->resultRows().size(), 1);
}

// The first local office can change under a remote office's page: the list starts over.
TEST_F(PortfolioPageTest, AnotherLocalOfficeUnderARemoteOfficesPageStartsTheListOver)
{
    PortfolioPage* page = show(gatewayID, Kind::projects);
    PortfolioWorkspace* workspace = page->workspace();
    workspace->model().setQuery(u"atlas"_s);
    store->editState([&](OfficeState& document) {
        document.offices.removeIf([&](const Office& candidate) { return candidate.id == office; });
    });
    page->refresh();
    EXPECT_EQ(page->workspace(), workspace);
    EXPECT_EQ(workspace->model().officeID(), annexID);
    EXPECT_TRUE(workspace->model().state().query.isEmpty());
}

} // namespace
} // namespace lnh
