#include "tessik/views/TessikOfficeScene.h"

#include "tessik/views/TessikFloorCases.h"
#include "viewblocks/kit/OfficeColors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::test::tessikscene {
namespace {

using namespace tessikfloor;
using Scene = TessikOfficeScene;

const Date now = Date::fromUnixSeconds(1'790'000'000);

Date minutesAgo(double minutes)
{
    return now.addingSeconds(-60 * minutes);
}

// ---- The office's summary ---------------------------------------------------------------------

struct TaskSpec {
    QString status;
    double minutesAgo;
    QString prompt = {};
};

struct SummaryCase {
    const char* name;
    QList<TaskSpec> tasks;
    bool paused;
    QString status;
    QString activity;
    // Position in `tasks` of the task that decided, or -1 for none.
    int decided;
};

TEST(TessikOfficeSceneSummary, TheFirstTaskByPriorityThenNewestDecides)
{
    const QList<SummaryCase> cases{
        {"no task", {}, false, u"Idle"_s, u"Ready for your next request."_s, -1},
        {"no task, paused", {}, true, u"Paused"_s, u"New requests are paused in LNH."_s, -1},
        {"approval", {{u"approval"_s, 1}}, false, u"Approval required"_s, u"Task in approval"_s, 0},
        {"running", {{u"running"_s, 1}}, false, u"Working"_s, u"Task in running"_s, 0},
        {"sending", {{u"sending"_s, 1}}, false, u"Sending"_s, u"Task in sending"_s, 0},
        {"awaiting review", {{u"awaitingReview"_s, 1}}, false, u"Ready for review"_s,
         u"Prepared handoff · Not sent to Tessik"_s, 0},
        {"done", {{u"done"_s, 1}}, false, u"Done"_s, u"Task in done"_s, 0},
        {"failed", {{u"failed"_s, 1}}, false, u"Needs attention"_s, u"Task in failed"_s, 0},
        {"refused", {{u"refused"_s, 1}}, false, u"Needs attention"_s, u"Task in refused"_s, 0},
        {"stopped", {{u"stopped"_s, 1}}, false, u"Stopped"_s, u"Task in stopped"_s, 0},
        {"dismissed", {{u"dismissed"_s, 1}}, true, u"Idle"_s, u"Task in dismissed"_s, 0},
        {"uncertain", {{u"uncertain"_s, 1}}, false, u"Check delivery"_s, u"Task in uncertain"_s, 0},
        {"status words are compared exactly", {{u"Running"_s, 1}}, false, u"Check delivery"_s, u"Task in Running"_s, 0},
        {"an uncertain older task before a newer finished one", {{u"done"_s, 1}, {u"uncertain"_s, 30}}, false,
         u"Check delivery"_s, u"Task in uncertain"_s, 1},
        {"the later of two running tasks, its prompt trimmed",
         {{u"running"_s, 30, u"older run"_s}, {u"running"_s, 2, u"\n  newer run \t\n"_s}}, false, u"Working"_s,
         u"newer run"_s, 1},
        {"an older approval before a newer review", {{u"awaitingReview"_s, 1}, {u"approval"_s, 60}}, false,
         u"Approval required"_s, u"Task in approval"_s, 1},
        {"sending and running share a priority", {{u"running"_s, 10}, {u"sending"_s, 5}}, false, u"Sending"_s,
         u"Task in sending"_s, 1},
        {"equal in both keys keeps the stored order",
         {{u"running"_s, 5, u"first stored"_s}, {u"running"_s, 5, u"second stored"_s}}, false, u"Working"_s,
         u"first stored"_s, 0},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Office office = tessikfloor::office();
        office.paused = c.paused;
        for (const TaskSpec& spec : c.tasks)
            office.tessikTasks->append(task(office, spec.status, minutesAgo(spec.minutesAgo), spec.prompt));
        const Scene::Snapshot summary = Scene::snapshot(office, std::nullopt);
        EXPECT_TRUE(summary.available);
        EXPECT_EQ(summary.status, c.status);
        EXPECT_EQ(summary.activity, c.activity);
        if (c.decided < 0)
            EXPECT_FALSE(summary.task.has_value());
        else
            EXPECT_EQ(summary.task, office.tessikTasks->at(c.decided));
    }
}

TEST(TessikOfficeSceneSummary, CountsOnlyTheConnectedAccountsTasks)
{
    Office office = tessikfloor::office();
    for (const char* status : {"approval", "awaitingReview", "running", "sending", "done", "failed", "uncertain"})
        office.tessikTasks->append(task(office, QString::fromLatin1(status), minutesAgo(5)));
    Scene::Snapshot summary = Scene::snapshot(office, std::nullopt);
    EXPECT_EQ(summary.reviewCount, 2);
    EXPECT_EQ(summary.runningCount, 2);
    EXPECT_EQ(summary.completedCount, 1);

    // The same tasks made for another credential, principal, organization or server count nowhere
    // and decide nothing; a different display name or workspace does not make another account.
    const QList<std::function<void(TessikTask&)>> foreign{
        [](TessikTask& t) { t.credentialID = u"credential-2"_s; },
        [](TessikTask& t) { t.principal = u"sam@example.test"_s; },
        [](TessikTask& t) { t.organization = u"other"_s; },
        [](TessikTask& t) { t.endpoint = u"https://other.example.test"_s; },
    };
    for (qsizetype which = 0; which < foreign.size(); ++which) {
        SCOPED_TRACE(which);
        for (const bool paused : {false, true}) {
            Office other = office;
            other.paused = paused;
            for (TessikTask& t : *other.tessikTasks)
                foreign[which](t);
            summary = Scene::snapshot(other, std::nullopt);
            EXPECT_TRUE(summary.available);
            EXPECT_EQ(summary.reviewCount + summary.runningCount + summary.completedCount, 0);
            EXPECT_FALSE(summary.task.has_value());
            EXPECT_EQ(summary.status, paused ? u"Paused"_s : u"Idle"_s);
        }
    }
    Office renamed = office;
    renamed.tessik->displayName = u"Someone else"_s;
    renamed.tessik->workspaceID = u"ws-other"_s;
    EXPECT_EQ(Scene::snapshot(renamed, std::nullopt).reviewCount, 2);
}

TEST(TessikOfficeSceneSummary, WithoutLiveActivityNothingCountsAsRunning)
{
    Office office = tessikfloor::office();
    for (const char* status : {"awaitingReview", "running", "done", "done"})
        office.tessikTasks->append(task(office, QString::fromLatin1(status), minutesAgo(5)));

    Office signedOut = office;
    signedOut.tessik->connected = false;
    Scene::Snapshot summary = Scene::snapshot(signedOut, std::nullopt);
    EXPECT_FALSE(summary.available);
    EXPECT_EQ(summary.status, u"Sign-in required"_s);
    EXPECT_EQ(summary.activity, u"Sign in to see current Tessik activity. Saved conversations are still available."_s);
    EXPECT_FALSE(summary.task.has_value());
    EXPECT_EQ(summary.reviewCount, 1);
    EXPECT_EQ(summary.runningCount, 0);
    EXPECT_EQ(summary.completedCount, 2);

    // Any problem text, an empty one too, makes a connected office's activity unavailable.
    for (const QString& issue : {u"Tessik is down."_s, QString()}) {
        summary = Scene::snapshot(office, issue);
        EXPECT_FALSE(summary.available);
        EXPECT_EQ(summary.status, u"Unavailable"_s);
        EXPECT_EQ(summary.activity, u"Live Tessik activity is unavailable. Check the connection before continuing."_s);
        EXPECT_FALSE(summary.task.has_value());
        EXPECT_EQ(summary.reviewCount, 1);
        EXPECT_EQ(summary.runningCount, 0);
        EXPECT_EQ(summary.completedCount, 2);
    }
}

TEST(TessikOfficeSceneSummary, AnOfficeThatIsNotOnTessikIsNotConnected)
{
    Office local = tessikfloor::office();
    local.tessikTasks->append(task(local, u"awaitingReview"_s, minutesAgo(1)));
    local.tessik->workspace = workspace(local, now);
    local.tessik->workspace->personas.append(persona(u"p1"_s, u"Ada"_s));
    local.driver = u"local"_s;
    Office unconnected = tessikfloor::office();
    unconnected.tessik.reset();

    for (const Office& office : {local, unconnected}) {
        const Scene::Snapshot summary = Scene::snapshot(office, std::nullopt);
        EXPECT_EQ(summary, (Scene::Snapshot{false, u"Not connected"_s,
                                            u"Connect your Tessik workspace to see its agents and projects."_s,
                                            std::nullopt, 0, 0, 0}));
        EXPECT_TRUE(Scene::agents(office, now).isEmpty());
    }
}

// ---- The agents -------------------------------------------------------------------------------

Office withWorkspace(const QList<TessikWorkspacePersona>& personas, const QList<TessikWorkspaceSession>& sessions,
                     Date fetchedAt = now)
{
    Office office = tessikfloor::office();
    TessikWorkspaceSnapshot snapshot = workspace(office, fetchedAt);
    snapshot.personas = personas;
    snapshot.sessions = sessions;
    office.tessik->workspace = snapshot;
    return office;
}

TEST(TessikOfficeSceneAgents, PersonasFirstThenEverySubagentInStoredOrder)
{
    const Office office = withWorkspace(
        {persona(u"p1"_s, u"Ada"_s), persona(u"p2"_s, u"Brook"_s)},
        {session(u"s1"_s, u"Child of a stranger"_s, u"p9"_s, u"top-9"_s),
         session(u"top-1"_s, u"Ada's conversation"_s, u"p1"_s),
         session(u"s2"_s, u"Child of Ada"_s, u"p1"_s, u"top-1"_s),
         session(u"loose"_s, u"No persona"_s, std::nullopt)});
    const QList<Scene::Agent> agents = Scene::agents(office, now);
    QStringList seen;
    for (const Scene::Agent& agent : agents)
        seen.append(agent.kind + u':' + agent.remoteID);
    EXPECT_EQ(seen, (QStringList{u"Persona:p1"_s, u"Persona:p2"_s, u"Subagent:s1"_s, u"Subagent:s2"_s}));
    EXPECT_EQ(agents[0].sessions, QStringList{u"top-1"_s});
    EXPECT_TRUE(agents[1].sessions.isEmpty());
    EXPECT_EQ(agents[2].sessions, QStringList{u"s1"_s});
}

TEST(TessikOfficeSceneAgents, TheMostUrgentConversationLeadsAPersona)
{
    TessikWorkspaceSession working = session(u"c-work"_s, u"Working title"_s, u"p1"_s, std::nullopt, {.working = true});
    working.purpose = u"Working purpose"_s;
    TessikWorkspaceSession awaiting =
        session(u"c-wait"_s, u"Waiting title"_s, u"p1"_s, std::nullopt, {.awaitingInput = true});
    awaiting.objective = u"Waiting objective"_s;
    TessikWorkspaceSession failed = session(u"c-fail"_s, u"Failed title"_s, u"p1"_s, std::nullopt, {.failed = true});
    const Office office = withWorkspace({persona(u"p1"_s, u"Ada"_s, u"Writes briefs"_s)}, {working, awaiting, failed});

    const Scene::Agent agent = Scene::agents(office, now).value(0);
    EXPECT_EQ(agent.status, u"Needs input"_s);
    EXPECT_EQ(agent.activity, u"Waiting objective"_s);
    // The sort picks the lead; the list keeps the stored order.
    EXPECT_EQ(agent.sessions, (QStringList{u"c-work"_s, u"c-wait"_s, u"c-fail"_s}));

    struct Lead {
        const char* name;
        QList<TessikWorkspaceSession> sessions;
        QString status;
        QString activity;
    };
    TessikWorkspaceSession idle = session(u"c-idle"_s, u"Idle title"_s, u"p1"_s);
    TessikWorkspaceSession secondWorking = working;
    secondWorking.id = u"c-work-2"_s;
    secondWorking.purpose = u"Second working purpose"_s;
    const QList<Lead> leads{
        {"working before failed", {failed, working}, u"Working"_s, u"Working purpose"_s},
        {"failed before idle", {idle, failed}, u"Failed"_s, u"Failed title"_s},
        {"idle only", {idle}, u"Idle"_s, u"Idle title"_s},
        {"equal ranks: first stored", {working, secondWorking}, u"Working"_s, u"Working purpose"_s},
        {"none", {}, u"Idle"_s, u"No active conversation reported."_s},
    };
    for (const Lead& lead : leads) {
        SCOPED_TRACE(lead.name);
        const Scene::Agent led = Scene::agents(withWorkspace({persona(u"p1"_s, u"Ada"_s)}, lead.sessions), now).value(0);
        EXPECT_EQ(led.status, lead.status);
        EXPECT_EQ(led.activity, lead.activity);
    }
}

TEST(TessikOfficeSceneAgents, StatusesAreUnknownUnlessTheWorkspaceIsCurrent)
{
    const QList<TessikWorkspaceSession> sessions{
        session(u"top"_s, u"Top"_s, u"p1"_s, std::nullopt, {.working = true}),
        session(u"sub"_s, u"Sub"_s, u"p1"_s, u"top"_s, {.failed = true}),
    };
    struct Case {
        const char* name;
        void (*change)(Office&) = nullptr;
        QString persona;
        QString subagent;
    };
    const QList<Case> cases{
        {"current", [](Office&) {}, u"Working"_s, u"Failed"_s},
        {"read 89.9 seconds ago", [](Office& o) { o.tessik->workspace->fetchedAt = now.addingSeconds(-89.9); },
         u"Working"_s, u"Failed"_s},
        {"read 90 seconds ago", [](Office& o) { o.tessik->workspace->fetchedAt = now.addingSeconds(-90); },
         u"Unknown"_s, u"Unknown"_s},
        {"signed out", [](Office& o) { o.tessik->connected = false; }, u"Unknown"_s, u"Unknown"_s},
        {"a refresh problem", [](Office& o) { o.tessik->workspaceIssue = QString(); }, u"Unknown"_s, u"Unknown"_s},
        // Only a persona's status depends on whether the conversations could be read.
        {"conversations unread", [](Office& o) { o.tessik->workspace->sessionsAvailable = false; }, u"Unknown"_s,
         u"Failed"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Office office = withWorkspace({persona(u"p1"_s, u"Ada"_s)}, sessions);
        c.change(office);
        const QList<Scene::Agent> agents = Scene::agents(office, now);
        ASSERT_EQ(agents.size(), 2);
        EXPECT_EQ(agents[0].status, c.persona);
        EXPECT_EQ(agents[1].status, c.subagent);
        // What an agent works on is shown whatever its freshness.
        EXPECT_EQ(agents[0].activity, u"Top"_s);
        EXPECT_EQ(agents[1].activity, u"Sub"_s);
    }

    // Without conversations a current persona is idle, a stale one unknown.
    Office empty = withWorkspace({persona(u"p1"_s, u"Ada"_s)}, {});
    EXPECT_EQ(Scene::agents(empty, now).value(0).status, u"Idle"_s);
    EXPECT_EQ(Scene::agents(empty, now.addingSeconds(90)).value(0).status, u"Unknown"_s);
    empty.tessik->workspace->sessionsAvailable = false;
    EXPECT_EQ(Scene::agents(empty, now).value(0).status, u"Unknown"_s);
}

TEST(TessikOfficeSceneAgents, TheDesksAreReadOnlySeatsOfTheAgents)
{
    TessikWorkspacePersona modelless = persona(u"p2"_s, u"Brook"_s, u"Plans launches"_s, std::nullopt);
    modelless.modelIssue = u"The persona's model is not available."_s;
    TessikWorkspaceSession sub = session(u"sub"_s, u"Research digest"_s, u"p1"_s, u"top"_s);
    sub.model.reset();
    const Office office = withWorkspace({persona(u"p1"_s, u"Ada"_s, u"Writes briefs"_s), modelless}, {sub});
    const QList<Scene::Agent> agents = Scene::agents(office, now);
    ASSERT_EQ(agents.size(), 3);

    for (const Scene::Agent& agent : agents) {
        SCOPED_TRACE(agent.remoteID.toStdString());
        // Everything a stored desk may carry beyond its seat stays unset.
        Desk bare;
        bare.id = agent.desk.id;
        bare.officeID = office.id;
        bare.name = agent.desk.name;
        bare.provider = u"tessik"_s;
        bare.model = agent.desk.model;
        bare.role = agent.desk.role;
        bare.access = Access::review;
        EXPECT_EQ(agent.desk, bare);
    }
    EXPECT_EQ(agents[0].desk.name, u"Ada"_s);
    EXPECT_EQ(agents[0].desk.model, u"tessik-large"_s);
    EXPECT_EQ(agents[0].desk.role, u"Writes briefs"_s);
    EXPECT_EQ(agents[0].modelSource, u"Tessik default model"_s);
    EXPECT_FALSE(agents[0].modelIssue.has_value());
    EXPECT_EQ(agents[1].desk.model, u"Not reported by Tessik"_s);
    EXPECT_EQ(agents[1].modelSource, u"Tessik default model"_s);
    EXPECT_EQ(agents[1].modelIssue, modelless.modelIssue);
    EXPECT_EQ(agents[2].desk.name, u"Research digest"_s);
    EXPECT_EQ(agents[2].desk.model, u"Not reported by Tessik"_s);
    EXPECT_EQ(agents[2].modelSource, u"Tessik session model"_s);
}

TEST(TessikOfficeSceneAgents, ASubagentsRolePrefersItsGoalAndItsActivityItsPurpose)
{
    struct Case {
        std::optional<QString> objective;
        std::optional<QString> purpose;
        QString role;
        QString activity;
    };
    const QList<Case> cases{
        {u"Goal"_s, u"Purpose"_s, u"Goal"_s, u"Purpose"_s},
        {u"Goal"_s, std::nullopt, u"Goal"_s, u"Goal"_s},
        {std::nullopt, u"Purpose"_s, u"Purpose"_s, u"Purpose"_s},
        {std::nullopt, std::nullopt, u"Subagent created in Tessik"_s, u"Digest title"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.objective.value_or(u"-"_s) + u'/' + c.purpose.value_or(u"-"_s)).toStdString());
        TessikWorkspaceSession sub = session(u"sub"_s, u"Digest title"_s, u"p1"_s, u"top"_s);
        sub.objective = c.objective;
        sub.purpose = c.purpose;
        const Scene::Agent agent = Scene::agents(withWorkspace({}, {sub}), now).value(0);
        EXPECT_EQ(agent.desk.role, c.role);
        EXPECT_EQ(agent.activity, c.activity);
        EXPECT_FALSE(agent.modelIssue.has_value());
    }
}

TEST(TessikOfficeSceneAgents, AWorkspaceOfAnotherAccountShowsNoAgents)
{
    const QList<std::function<void(TessikWorkspaceBinding&)>> others{
        [](TessikWorkspaceBinding& b) { b.endpoint = u"https://other.example.test"_s; },
        [](TessikWorkspaceBinding& b) { b.credentialID = u"credential-2"_s; },
        [](TessikWorkspaceBinding& b) { b.principal = u"sam@example.test"_s; },
        [](TessikWorkspaceBinding& b) { b.organization = u"other"_s; },
        [](TessikWorkspaceBinding& b) { b.workspaceID = u"ws-other"_s; },
        [](TessikWorkspaceBinding& b) { b.workspaceID.reset(); },
    };
    for (qsizetype which = 0; which < others.size(); ++which) {
        SCOPED_TRACE(which);
        Office office = withWorkspace({persona(u"p1"_s, u"Ada"_s)}, {});
        others[which](office.tessik->workspace->binding);
        EXPECT_TRUE(Scene::agents(office, now).isEmpty());
    }

    // Without a workspace on either side the binding still matches.
    Office unnamed = withWorkspace({persona(u"p1"_s, u"Ada"_s)}, {});
    unnamed.tessik->workspaceID.reset();
    unnamed.tessik->workspace->binding.workspaceID.reset();
    EXPECT_EQ(Scene::agents(unnamed, now).size(), 1);
    // A display name plays no part.
    unnamed.tessik->displayName = u"Someone"_s;
    EXPECT_EQ(Scene::agents(unnamed, now).size(), 1);
}

QList<QUuid> seats(const Office& office)
{
    QList<QUuid> ids;
    for (const Scene::Agent& agent : Scene::agents(office, now))
        ids.append(agent.desk.id);
    return ids;
}

TEST(TessikOfficeSceneAgents, SeatsStayWithTheAgentAcrossRefreshes)
{
    const Office office = withWorkspace({persona(u"p1"_s, u"Ada"_s), persona(u"p2"_s, u"Brook"_s)},
                                        {session(u"p1"_s, u"Same id as a persona"_s, u"p2"_s, u"top"_s)});
    const QList<QUuid> first = seats(office);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(QSet<QUuid>(first.cbegin(), first.cend()).size(), 3) << "a persona and a subagent never share a seat";
    EXPECT_EQ(seats(office), first);

    // A later read with other texts, statuses and order keeps every agent's seat.
    Office refreshed = office;
    TessikWorkspaceSnapshot& snapshot = *refreshed.tessik->workspace;
    snapshot.fetchedAt = now.addingSeconds(30);
    std::swap(snapshot.personas[0], snapshot.personas[1]);
    snapshot.personas[0].name = u"Brook, renamed"_s;
    snapshot.sessions[0].working = true;
    EXPECT_EQ(seats(refreshed), (QList<QUuid>{first[1], first[0], first[2]}));

    // A new sign-in that only changes the credential keeps the seats once the workspace follows.
    Office resigned = office;
    resigned.tessik->credentialID = u"credential-2"_s;
    resigned.tessik->workspace->binding.credentialID = u"credential-2"_s;
    EXPECT_EQ(seats(resigned), first);

    // Another office reading the same account seats the same agents elsewhere; so does another
    // account or workspace.
    Office other = office;
    other.id = QUuid::createUuid();
    const QList<std::function<void(Office&)>> elsewhere{
        [&](Office& o) { o.id = other.id; },
        [](Office& o) { o.tessik->principal = u"sam@example.test"_s; },
        [](Office& o) { o.tessik->organization = u"other"_s; },
        [](Office& o) { o.tessik->endpoint = u"https://other.example.test"_s; },
        [](Office& o) { o.tessik->workspaceID.reset(); },
    };
    for (qsizetype which = 0; which < elsewhere.size(); ++which) {
        SCOPED_TRACE(which);
        Office moved = office;
        elsewhere[which](moved);
        moved.tessik->workspace->binding = TessikWorkspaceBinding::of(*moved.tessik);
        const QList<QUuid> movedSeats = seats(moved);
        ASSERT_EQ(movedSeats.size(), 3);
        for (qsizetype i = 0; i < 3; ++i)
            EXPECT_NE(movedSeats[i], first[i]);
    }
}

TEST(TessikOfficeSceneColours, EveryStatusLabelHasItsColour)
{
    const QList<std::pair<QString, QColor>> cases{
        {u"Working"_s, OfficeColors::mint()},           {u"Sending"_s, OfficeColors::mint()},
        {u"Done"_s, OfficeColors::green()},             {u"Idle"_s, OfficeColors::green()},
        {u"Approval required"_s, OfficeColors::orange()}, {u"Ready for review"_s, OfficeColors::orange()},
        {u"Needs attention"_s, OfficeColors::orange()}, {u"Check delivery"_s, OfficeColors::orange()},
        {u"Needs input"_s, OfficeColors::orange()},     {u"Failed"_s, OfficeColors::orange()},
        {u"Not connected"_s, OfficeColors::muted()},    {u"Sign-in required"_s, OfficeColors::muted()},
        {u"Unavailable"_s, OfficeColors::muted()},      {u"Paused"_s, OfficeColors::muted()},
        {u"Stopped"_s, OfficeColors::muted()},          {u"Unknown"_s, OfficeColors::muted()},
        {u"working"_s, OfficeColors::muted()},          {QString(), OfficeColors::muted()},
    };
    for (const auto& [label, colour] : cases)
        EXPECT_EQ(Scene::color(label), colour) << label.toStdString();
}

} // namespace
} // namespace lnh::test::tessikscene
