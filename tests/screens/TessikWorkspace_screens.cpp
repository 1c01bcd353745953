#include "screens/Screens.h"
#include "tessik/views/TessikWorkspaceView.h"
#include "viewblocks/kit/DarkPalette.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// 1 March 2026, 09:30 UTC: the moment the screens are drawn at.
const Date drawn = Date::fromUnixSeconds(1772357400);

TessikWorkspaceSession conversation(const QString& id, const QString& title, const QString& scope)
{
    TessikWorkspaceSession s;
    s.id = id;
    s.title = title;
    s.scopeID = scope;
    return s;
}

// Ines's Tessik account at Harbour: three personas, two projects and the conversations of a
// working morning, read 20 seconds before the screen is drawn.
Office harbourTessik()
{
    TessikConnection connection;
    connection.endpoint = u"https://tessik.harbour.example"_s;
    connection.credentialID = u"cred-harbour"_s;
    connection.principal = u"ines@harbour.example"_s;
    connection.displayName = u"Ines"_s;
    connection.organization = u"Harbour"_s;
    connection.workspaceID = u"ws-harbour"_s;
    connection.connected = true;

    TessikWorkspaceSnapshot snapshot;
    snapshot.binding = TessikWorkspaceBinding::of(connection);
    snapshot.fetchedAt = drawn.addingSeconds(-20);
    snapshot.personas = {{u"editor"_s, u"Editor"_s, QString(), u"model-large"_s, std::nullopt},
                         {u"analyst"_s, u"Analyst"_s, QString(), u"model-medium"_s, std::nullopt},
                         {u"scout"_s, u"Scout"_s, QString(), std::nullopt, std::nullopt}};

    TessikWorkspaceSession launch = conversation(u"launch"_s, u"Spring launch newsletter"_s, u"project:launch"_s);
    launch.personaID = u"editor"_s;
    launch.model = u"model-large"_s;
    launch.objective = u"Draft the spring newsletter and line up the three feature stories."_s;
    launch.purpose = u"Newsletter for the spring launch"_s;
    launch.working = true;
    launch.updatedAt = drawn.addingSeconds(-95);
    TessikWorkspaceSession photos = conversation(u"photos"_s, u"Pick the cover photos"_s, u"sub:photos"_s);
    photos.parentID = u"launch"_s;
    photos.personaID = u"scout"_s;
    photos.model = u"model-small"_s;
    photos.objective = u"Shortlist six cover photos from the studio archive."_s;
    photos.awaitingInput = true;
    photos.working = true;
    photos.updatedAt = drawn.addingSeconds(-240);
    TessikWorkspaceSession pricing = conversation(u"pricing"_s, u"Competitor pricing review"_s, u"project:market"_s);
    pricing.personaID = u"analyst"_s;
    pricing.model = u"model-medium"_s;
    pricing.objective = u"Compare our plans with the three nearest competitors."_s;
    pricing.purpose = u"Compare our plans with the three nearest competitors."_s;
    pricing.failed = true;
    pricing.updatedAt = drawn.addingSeconds(-7200);
    TessikWorkspaceSession notes = conversation(u"notes"_s, u"Meeting notes"_s, u"personal"_s);
    snapshot.sessions = {launch, photos, pricing, notes};
    snapshot.projects = {{u"launch"_s, u"project:launch"_s, u"Spring launch"_s, 14, drawn.addingSeconds(-95)},
                         {u"market"_s, u"project:market"_s, u"Market research"_s, 3, drawn.addingSeconds(-7200)},
                         {u"hiring"_s, u"project:hiring"_s, u"Hiring"_s, 0, std::nullopt}};
    snapshot.notices = {u"Projects: Tessik listed more projects than could be read."_s};
    snapshot.personasAvailable = true;
    snapshot.sessionsAvailable = true;
    snapshot.projectsAvailable = true;
    connection.workspace = snapshot;

    Office office;
    office.name = u"Harbour Tessik"_s;
    office.driver = u"tessik"_s;
    office.tessik = connection;
    return office;
}

class TessikWorkspaceScreens : public ::testing::Test {
protected:
    TessikWorkspaceScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    ~TessikWorkspaceScreens() override { QLocale::setDefault(previousLocale); }

    void render(TessikWorkspaceView& view, const QString& name)
    {
        view.setPalette(office::darkPalette(view.palette()));
        view.resize(1000, 1250);
        view.show();
        screens::settle();
        screens::save(view, name);
    }

    QLocale previousLocale;
};

TEST_F(TessikWorkspaceScreens, TasksAndProjects)
{
    TessikWorkspaceView view;
    view.setInputs(harbourTessik(), false, drawn);
    render(view, u"tessik-workspace"_s);
}

TEST_F(TessikWorkspaceScreens, TasksOfOneProjectWorkingOnly)
{
    TessikWorkspaceView view;
    view.setInputs(harbourTessik(), false, drawn);
    view.setProjectID(u"launch"_s);
    view.setActiveOnly(true);
    render(view, u"tessik-workspace-filtered"_s);
}

TEST_F(TessikWorkspaceScreens, LastKnownWhileRefreshing)
{
    Office office = harbourTessik();
    office.tessik->workspaceIssue = u"Tessik rejected this request (HTTP 503). Check your access in Tessik. No "
                                    u"permissions were changed."_s;
    TessikWorkspaceView view;
    view.setInputs(office, true, drawn.addingSeconds(600));
    render(view, u"tessik-workspace-last-known"_s);
}

TEST_F(TessikWorkspaceScreens, Unavailable)
{
    Office office = harbourTessik();
    office.tessik->workspace.reset();
    office.tessik->connected = false;
    TessikWorkspaceView view;
    view.setInputs(office, false, drawn);
    render(view, u"tessik-workspace-unavailable"_s);
}

} // namespace
} // namespace lnh
