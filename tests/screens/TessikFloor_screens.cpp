#include "screens/Screens.h"
#include "support/ManualClock.h"
#include "tessik/views/TessikFloorCases.h"
#include "tessik/views/TessikOfficeFloor.h"
#include "tessik/views/TessikWorkspaceFreshness.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using namespace test::tessikfloor;

// The floor of the Tessik office "Quillon": two personas at work, one idle, two subagents and two
// handoffs waiting for review, with an agent's card open; the same office once its workspace is
// no longer live; and the freshness block in each of its forms.
class TessikFloorScreens : public ::testing::Test {
protected:
    Office quillon() const
    {
        Office office = test::tessikfloor::office();
        // A fixed office id keeps the seats, and with them the figures, the same on every run.
        office.id = QUuid(u"{6c6e6820-7465-7373-696b-2d666c6f6f72}"_s);
        TessikWorkspaceSnapshot snapshot = workspace(office, clock.date().addingSeconds(-12));
        TessikWorkspacePersona ines = persona(u"p-ines"_s, u"Ines Okafor"_s, u"Writes the weekly research briefs"_s);
        TessikWorkspacePersona theo = persona(u"p-theo"_s, u"Theo Marsh"_s, u"Designs launch pages and campaigns"_s,
                                              u"tessik-design-2"_s);
        TessikWorkspacePersona kwame = persona(u"p-kwame"_s, u"Kwame Asante"_s, u"Reviews contracts"_s, std::nullopt);
        kwame.modelIssue = u"The persona's default model is not available to this account."_s;
        snapshot.personas = {ines, theo, kwame};

        TessikWorkspaceSession brief =
            session(u"s-brief"_s, u"Weekly market brief"_s, u"p-ines"_s, std::nullopt, {.working = true});
        brief.purpose = u"Drafting the weekly market brief for the board"_s;
        TessikWorkspaceSession sources = session(u"s-sources"_s, u"Source list"_s, u"p-ines"_s);
        TessikWorkspaceSession launch =
            session(u"s-launch"_s, u"Spring launch page"_s, u"p-theo"_s, std::nullopt, {.awaitingInput = true});
        launch.objective = u"Choose the hero image for the spring launch"_s;
        launch.model = u"tessik-design-2"_s;
        TessikWorkspaceSession numbers =
            session(u"s-numbers"_s, u"Collect the quarter's numbers"_s, u"p-ines"_s, u"s-brief"_s, {.working = true});
        numbers.objective = u"Gather revenue and churn for Q1"_s;
        TessikWorkspaceSession copy = session(u"s-copy"_s, u"Headline variants"_s, u"p-theo"_s, u"s-launch"_s);
        snapshot.sessions = {brief, launch, numbers, copy, sources};
        office.tessik->workspace = snapshot;
        office.tessikTasks = QList<TessikTask>{
            task(office, u"awaitingReview"_s, clock.date().addingSeconds(-300), u"Summarise the supplier contracts"_s),
            task(office, u"approval"_s, clock.date().addingSeconds(-900), u"Publish the spring launch page"_s),
        };
        return office;
    }

    // The floor on the page's background, as the office page hosts it.
    void shoot(const Office& office, const std::optional<QString>& issue, std::optional<int> open, const QString& name)
    {
        QWidget page;
        page.setPalette(office::darkPalette(page.palette()));
        page.setAutoFillBackground(true);
        OfficeColors::fillBackground(&page, OfficeColors::desk());
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* floor = new TessikOfficeFloor(&page);
        column->addWidget(floor);
        floor->setInputs({office, issue, false, true, false});
        page.resize(1180, 780);
        page.show();
        screens::settle();
        if (open)
            floor->toggle(floor->agents().at(*open).desk.id);
        screens::save(page, name);
    }

    test::ManualClock clock{Date{800'000'000}};
};

TEST_F(TessikFloorScreens, LiveFloorWithACard)
{
    shoot(quillon(), std::nullopt, 1, u"tessik-floor-live"_s);
}

TEST_F(TessikFloorScreens, LastKnownFloor)
{
    Office office = quillon();
    office.tessik->workspace->fetchedAt = clock.date().addingSeconds(-600);
    office.tessik->workspace->notices = {u"Project contexts could not be read."_s};
    office.tessik->workspaceIssue = u"Tessik rejected this request (HTTP 503). Check your access in Tessik. No "
                                    u"permissions were changed."_s;
    shoot(office, std::nullopt, 0, u"tessik-floor-last-known"_s);
}

TEST_F(TessikFloorScreens, SignedOutFloor)
{
    Office office = quillon();
    office.tessik->connected = false;
    shoot(office, std::nullopt, std::nullopt, u"tessik-floor-signed-out"_s);
}

TEST_F(TessikFloorScreens, EmptyWorkspace)
{
    Office office = quillon();
    office.tessik->workspace->personas.clear();
    office.tessik->workspace->sessions.clear();
    office.tessikTasks = QList<TessikTask>{};
    shoot(office, std::nullopt, std::nullopt, u"tessik-floor-empty"_s);
}

TEST_F(TessikFloorScreens, FreshnessLines)
{
    QWidget page;
    page.setPalette(office::darkPalette(page.palette()));
    page.setAutoFillBackground(true);
    OfficeColors::fillBackground(&page, OfficeColors::desk());
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(27, 20, 27, 20);
    column->setSpacing(14);
    const Office office = quillon();
    const auto add = [&](const QString& title, const std::optional<TessikConnection>& connection) {
        column->addWidget(kit::textLabel({}, title, OfficeFonts::system(10, QFont::DemiBold), OfficeColors::mint(),
                                         &page));
        auto* block = new TessikWorkspaceFreshness(&page);
        block->setConnection(connection, clock.date());
        column->addWidget(block);
        return block;
    };

    add(u"Current"_s, office.tessik);
    TessikConnection notes = *office.tessik;
    notes.workspace->notices = {u"Project contexts could not be read."_s,
                                u"Only the newest 2,000 conversations were read."_s};
    add(u"Current, notes open"_s, notes)->notesToggle()->click();
    TessikConnection stale = notes;
    stale.workspace->fetchedAt = clock.date().addingSeconds(-95);
    stale.workspaceIssue = u"Tessik could not be reached. Check the address and your network."_s;
    add(u"Last known, with the last refresh's problem"_s, stale);
    TessikConnection failed = *office.tessik;
    failed.workspace.reset();
    failed.workspaceIssue = u"Your Tessik session has expired. Sign in again in this office’s Connection settings."_s;
    add(u"Nothing read, a problem"_s, failed);
    add(u"No connection"_s, std::nullopt);
    column->addStretch(1);
    page.resize(720, 460);
    page.show();
    screens::save(page, u"tessik-freshness"_s);
}

} // namespace
} // namespace lnh
