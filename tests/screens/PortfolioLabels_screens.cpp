#include "screens/Screens.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The small views of the projects and results pages side by side, over the gallery's office with
// an OpenClaw office led by Ada and a Tessik office beside it.
TEST(PortfolioLabelsScreens, SmallViews)
{
    QTemporaryDir dir;
    const std::unique_ptr<OfficeStore> store = screens::galleryOffice(dir.path());
    const QUuid home = store->state().offices.first().id;
    Office gateway;
    gateway.name = u"Gateway"_s;
    gateway.driver = u"openclaw"_s;
    gateway.openClaw = OpenClawConnection{};
    gateway.openClaw->leadName = u"Ada"_s;
    Office tessik;
    tessik.name = u"Company Tessik"_s;
    tessik.driver = u"tessik"_s;
    tessik.tessik = TessikConnection{};
    store->editState([&](OfficeState& state) { state.offices << gateway << tessik; });

    QWidget sheet;
    screens::paintDark(sheet, OfficeColors::muted());
    sheet.resize(760, 760);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* origins = new QGridLayout;
    origins->setHorizontalSpacing(16);
    origins->setVerticalSpacing(10);
    origins->addWidget(new PortfolioSourceLabel(std::nullopt, *store, home, false), 0, 0, Qt::AlignLeft);
    origins->addWidget(new PortfolioSourceLabel(gateway.id, *store, home, false), 0, 1, Qt::AlignLeft);
    origins->addWidget(new PortfolioSourceLabel(newID(), *store, home, false), 0, 2, Qt::AlignLeft);
    origins->addWidget(new PortfolioSourceLabel(std::nullopt, *store, home, true), 1, 0, Qt::AlignLeft);
    origins->addWidget(new PortfolioSourceLabel(gateway.id, *store, home, true), 1, 1, Qt::AlignLeft);
    origins->addWidget(new PortfolioSourceLabel(tessik.id, *store, home, true), 1, 2, Qt::AlignLeft);
    column->addLayout(origins);

    auto* tags = new QHBoxLayout;
    tags->setSpacing(8);
    for (ProjectStatus status : {ProjectStatus::planned, ProjectStatus::active, ProjectStatus::blocked, ProjectStatus::completed})
        tags->addWidget(new PortfolioStatusTag(PortfolioStatusLook::of(status)));
    for (ResultStatus status :
         {ResultStatus::draft, ResultStatus::inReview, ResultStatus::changesRequested, ResultStatus::approved})
        tags->addWidget(new PortfolioStatusTag(PortfolioStatusLook::of(status)));
    tags->addStretch(1);
    column->addLayout(tags);

    auto* facts = new QWidget;
    auto* factRow = new QHBoxLayout(facts);
    factRow->setContentsMargins(0, 0, 0, 0);
    factRow->setSpacing(24);
    factRow->addWidget(new PortfolioFact(u"Owner"_s, u"Dana"_s, u"person.2"_s));
    factRow->addWidget(new PortfolioFact(u"Folder"_s, u"/home/owner/Projects/spring-range/catalogue"_s, u"folder"_s));
    factRow->addWidget(new PortfolioFact(u"Due"_s, u"14 May 2026"_s, u"calendar.badge.clock"_s));
    column->addWidget(new PortfolioSection(u"Project facts"_s, std::nullopt, facts));
    auto* comments = new QLabel(u"No comments yet."_s);
    OfficeColors::setTextColour(comments, OfficeColors::muted());
    column->addWidget(new PortfolioSection(u"Comments"_s, 0, comments));
    column->addWidget(new PortfolioIssue(u"This result changed. Review its latest version first."_s));
    column->addWidget(new PortfolioEmptyState(u"folder"_s, u"Choose a project"_s,
                                              u"Pick a project from the list to see its goal, its results and the "
                                              "tasks the office ran for it."_s,
                                              u"New project"_s, {}),
                      1);
    sheet.show();
    screens::save(sheet, u"portfolio-small-views"_s);
}

} // namespace
} // namespace lnh
