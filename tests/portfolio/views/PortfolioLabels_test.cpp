#include "portfolio/views/PortfolioLabels.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The document's own local office is "Studio"; beside it stand a second local office, OpenClaw
// offices with and without a usable lead's name, and a Tessik office.
class PortfolioLabelsTest : public test::StoreTest {
protected:
    PortfolioLabelsTest()
    {
        store->editState([&](OfficeState& state) {
            state.offices.first().name = u"Studio"_s;
            addOffice(state, secondLocal, u"Annex"_s, u"local"_s);
            addOffice(state, gateway, u"Gateway"_s, u"openclaw"_s, [](Office& office) {
                office.openClaw = OpenClawConnection{};
                office.openClaw->leadName = u"  Ada \n"_s;
            });
            addOffice(state, blankLead, u"Harbour"_s, u"openclaw"_s, [](Office& office) {
                office.openClaw = OpenClawConnection{};
                office.openClaw->leadName = u"   "_s;
            });
            // A lead's name without the connection it belongs to is not read.
            addOffice(state, unconnected, u"Loft"_s, u"openclaw"_s);
            addOffice(state, tessik, u"Tessik HQ"_s, u"tessik"_s, [](Office& office) { office.tessik = TessikConnection{}; });
        });
    }

    static void addOffice(OfficeState& state, QUuid& id, const QString& name, const QString& driver,
                          FunctionRef<void(Office&)> edit = {})
    {
        Office office;
        office.name = name;
        office.driver = driver;
        if (edit)
            edit(office);
        id = office.id;
        state.offices.append(office);
    }

    QUuid secondLocal;
    QUuid gateway;
    QUuid blankLead;
    QUuid unconnected;
    QUuid tessik;
    const QUuid removed = newID();
};

TEST_F(PortfolioLabelsTest, OfficesAreNamedWithTheirKindAndLead)
{
    const struct {
        QUuid office;
        QString title;
        QString sourceTitle;
    } cases[] = {
        {gateway, u"Gateway · Ada"_s, u"OpenClaw · Gateway · Ada"_s},
        {blankLead, u"Harbour"_s, u"OpenClaw · Harbour"_s},
        {unconnected, u"Loft"_s, u"OpenClaw · Loft"_s},
        {tessik, u"Tessik HQ"_s, u"Tessik · Tessik HQ"_s},
        {secondLocal, u"Annex"_s, u"OpenClaw · Annex"_s},
        {removed, u"Office unavailable"_s, u"Remote · Office unavailable"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(PortfolioSourceLabel::title(c.office, *store), c.title);
        EXPECT_EQ(PortfolioSourceLabel::sourceTitle(c.office, *store), c.sourceTitle);
    }
}

TEST_F(PortfolioLabelsTest, TheLocalTitleFallsBackToTheFirstLocalOfficeThenThisComputer)
{
    EXPECT_EQ(PortfolioSourceLabel::localTitle(secondLocal, *store), u"Local · Annex"_s);
    EXPECT_EQ(PortfolioSourceLabel::localTitle(gateway, *store), u"Local · Studio"_s);
    EXPECT_EQ(PortfolioSourceLabel::localTitle(removed, *store), u"Local · Studio"_s);
    EXPECT_EQ(PortfolioSourceLabel::localTitle(std::nullopt, *store), u"Local · Studio"_s);
    store->editState([](OfficeState& state) {
        state.offices.removeIf([](const Office& office) { return office.isLocal(); });
    });
    EXPECT_EQ(PortfolioSourceLabel::localTitle(std::nullopt, *store), u"Local · This computer"_s);
}

TEST_F(PortfolioLabelsTest, TheOriginLabelFollowsTheStoreAndShowsRemoteRecordsInSteelBlue)
{
    PortfolioSourceLabel local(std::nullopt, *store, office, false);
    PortfolioSourceLabel remote(gateway, *store, office, true);
    PortfolioSourceLabel gone(removed, *store, office, true);
    EXPECT_EQ(local.text(), u"Local · Studio"_s);
    EXPECT_EQ(local.symbol(), u"desktopcomputer"_s);
    EXPECT_EQ(local.colour(), OfficeColors::muted());
    EXPECT_EQ(remote.symbol(), u"network"_s);
    EXPECT_EQ(remote.colour(), QColor(154, 184, 203));
    EXPECT_EQ(gone.text(), u"Remote · Office unavailable"_s);
    EXPECT_EQ(gone.symbol(), u"network"_s);

    store->editState([&](OfficeState& state) { state.office(gateway)->name = u"Gate"_s; });
    EXPECT_EQ(remote.text(), u"OpenClaw · Gate · Ada"_s);
}

TEST_F(PortfolioLabelsTest, OnlyTheFullOriginLabelHasPaddingAndABackground)
{
    // What each form draws over black between its symbol and its text.
    const auto backgroundOf = [](QWidget& label) {
        label.resize(label.sizeHint());
        label.layout()->activate();
        QPixmap canvas(label.size());
        canvas.fill(Qt::black);
        label.render(&canvas, {}, {}, QWidget::DrawChildren);
        const QRect symbol = label.findChild<QLabel*>(u"symbol"_s)->geometry();
        return canvas.toImage().pixelColor(symbol.right() + 2, symbol.center().y());
    };
    PortfolioSourceLabel full(std::nullopt, *store, office, false);
    PortfolioSourceLabel compact(std::nullopt, *store, office, true);
    EXPECT_EQ(full.layout()->contentsMargins(), QMargins(9, 6, 9, 6));
    EXPECT_EQ(compact.layout()->contentsMargins(), QMargins());
    EXPECT_GT(backgroundOf(full).lightness(), 0);
    EXPECT_EQ(backgroundOf(compact), QColor(Qt::black));
}

TEST(PortfolioStatusLook, EachStatusHasItsTitleAndColour)
{
    const struct {
        PortfolioStatusLook look;
        QString title;
        QColor colour;
    } cases[] = {
        {PortfolioStatusLook::of(ProjectStatus::planned), u"Planned"_s, OfficeColors::muted()},
        {PortfolioStatusLook::of(ProjectStatus::active), u"Active"_s, OfficeColors::mint()},
        {PortfolioStatusLook::of(ProjectStatus::blocked), u"Blocked"_s, OfficeColors::orange()},
        {PortfolioStatusLook::of(ProjectStatus::completed), u"Completed"_s, QColor(136, 198, 165)},
        {PortfolioStatusLook::of(ResultStatus::draft), u"Draft"_s, OfficeColors::muted()},
        {PortfolioStatusLook::of(ResultStatus::inReview), u"In review"_s, OfficeColors::mint()},
        {PortfolioStatusLook::of(ResultStatus::changesRequested), u"Changes requested"_s, OfficeColors::orange()},
        {PortfolioStatusLook::of(ResultStatus::approved), u"Approved"_s, QColor(136, 198, 165)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(c.look.title, c.title);
        EXPECT_EQ(c.look.colour, c.colour);
    }
}

TEST(PortfolioSmallViews, SectionCountsFactsEmptyStateAndIssueShowWhatTheyAreGiven)
{
    PortfolioSection plain(u"Versions"_s, std::nullopt, new QWidget);
    PortfolioSection counted(u"Comments"_s, 0, new QWidget);
    EXPECT_EQ(plain.countText(), QString());
    EXPECT_EQ(counted.countText(), u"0"_s);
    counted.setCount(12);
    EXPECT_EQ(counted.countText(), u"12"_s);
    EXPECT_EQ(counted.content()->parentWidget(), &counted);

    PortfolioFact fact(u"Owner"_s, u"Dana"_s, u"person.2"_s);
    EXPECT_EQ(fact.title(), u"Owner"_s);
    EXPECT_EQ(fact.value(), u"Dana"_s);

    int asked = 0;
    PortfolioEmptyState empty(u"folder"_s, u"Choose a project"_s, u"Its details show here."_s, u"New project"_s,
                              [&] { ++asked; });
    EXPECT_EQ(empty.title(), u"Choose a project"_s);
    EXPECT_EQ(empty.detail(), u"Its details show here."_s);
    empty.button()->click();
    EXPECT_EQ(asked, 1);

    PortfolioIssue issue(u"This result changed. Review its latest version first."_s);
    EXPECT_EQ(issue.message(), u"This result changed. Review its latest version first."_s);
}

} // namespace
} // namespace lnh
