#include "tessik/views/TessikWorkspaceView.h"

#include "support/Printers.h"

#include "tessik/views/TessikOfficeScene.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::tessik_workspace_view_test {
namespace {

const Date fetched{788918400};
const Date fresh = fetched.addingSeconds(10);
const Date stale = fetched.addingSeconds(TessikWorkspaceSnapshot::freshSeconds + 1);

TessikWorkspaceSession session(const QString& id, const QString& title, const QString& scope)
{
    TessikWorkspaceSession s;
    s.id = id;
    s.title = title;
    s.scopeID = scope;
    return s;
}

// A connected office whose snapshot holds two projects: "Letters" with a conversation and its
// subagent, "Archive" with one failed conversation; and one idle conversation outside every project.
Office workspaceOffice()
{
    TessikConnection connection;
    connection.endpoint = u"https://tessik.example.com"_s;
    connection.credentialID = u"cred-1"_s;
    connection.principal = u"ines@example.com"_s;
    connection.displayName = u"Ines"_s;
    connection.organization = u"Harbour"_s;
    connection.workspaceID = u"ws-1"_s;
    connection.connected = true;

    TessikWorkspaceSnapshot snapshot;
    snapshot.binding = TessikWorkspaceBinding::of(connection);
    snapshot.fetchedAt = fetched;
    snapshot.personas = {{u"writer"_s, u"Writer"_s, QString(), std::nullopt, std::nullopt}};

    TessikWorkspaceSession draft = session(u"s1"_s, u"Draft replies"_s, u"project:p1"_s);
    draft.personaID = u"writer"_s;
    draft.model = u"Model-Large"_s;
    draft.objective = u"Answer every letter"_s;
    draft.purpose = u"Mail"_s;
    draft.working = true;
    draft.updatedAt = fetched.addingSeconds(-60);
    TessikWorkspaceSession check = session(u"c1"_s, u"Check spelling"_s, u"sub:c1"_s);
    check.parentID = u"s1"_s;
    check.working = true;
    check.awaitingInput = true;
    TessikWorkspaceSession tidy = session(u"s2"_s, u"Archive old files"_s, u"project:p2"_s);
    tidy.objective = u"Tidy the shelves"_s;
    tidy.purpose = u"Tidy the shelves"_s;
    tidy.failed = true;
    tidy.model = u"model-small"_s;
    TessikWorkspaceSession chat = session(u"s3"_s, u"Loose chat"_s, u"personal"_s);
    snapshot.sessions = {draft, check, tidy, chat};
    snapshot.projects = {{u"p1"_s, u"project:p1"_s, u"Letters"_s, 12, fetched.addingSeconds(-3600)},
                         {u"p2"_s, u"project:p2"_s, u"Archive"_s, 1, std::nullopt}};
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

QStringList ids(const QList<TessikWorkspaceSession>& sessions)
{
    QStringList out;
    for (const TessikWorkspaceSession& s : sessions)
        out.append(s.id);
    return out;
}

QStringList cardIDs(const TessikWorkspaceView& view)
{
    QStringList out;
    for (const TessikTaskCard* card : view.taskCards())
        out.append(card->sessionID());
    return out;
}

TessikTaskCard* card(const TessikWorkspaceView& view, const QString& id)
{
    for (TessikTaskCard* c : view.taskCards())
        if (c->sessionID() == id)
            return c;
    return nullptr;
}

TessikProjectCard* projectCard(const TessikWorkspaceView& view, const QString& id)
{
    for (TessikProjectCard* c : view.projectCards())
        if (c->projectID() == id)
            return c;
    return nullptr;
}

// The cards shown agree with the list and its count.
void expectList(const TessikWorkspaceView& view, const QStringList& expected)
{
    EXPECT_EQ(ids(view.visible()), expected);
    EXPECT_EQ(cardIDs(view), expected);
    EXPECT_EQ(view.countLabel()->text(), QString::number(expected.size()));
    EXPECT_EQ(view.emptyLabel()->isHidden(), !expected.isEmpty());
}

TEST(TessikWorkspaceView, SearchLooksAtTitlePurposeOrObjectiveAndModelAsTyped)
{
    TessikWorkspaceView view;
    view.setInputs(workspaceOffice(), false, fresh);
    const QStringList all{u"s1"_s, u"c1"_s, u"s2"_s, u"s3"_s};
    const struct {
        QString search;
        QStringList found;
    } cases[] = {
        {QString(), all},
        // The model in another letter case.
        {u"model-large"_s, {u"s1"_s}},
        {u"MODEL-SMALL"_s, {u"s2"_s}},
        // s1 has a purpose, so its objective is not searched.
        {u"Answer every"_s, {}},
        {u"mail"_s, {u"s1"_s}},
        // A purpose equal to the objective is still found.
        {u"shelves"_s, {u"s2"_s}},
        // Without purpose or objective the title stands in.
        {u"spelling"_s, {u"c1"_s}},
        // Blanks are not trimmed: one blank is in every joined text.
        {u" "_s, all},
        {u"  "_s, {}},
        {u"Loose chat "_s, {u"s3"_s}},
        {u"nothing like it"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        view.searchField()->setText(c.search);
        Q_EMIT view.searchField()->textEdited(c.search);
        EXPECT_EQ(view.search(), c.search);
        expectList(view, c.found);
        if (c.found.isEmpty()) {
            EXPECT_EQ(view.emptyLabel()->text(), u"No matching conversations."_s);
        }
    }
}

TEST(TessikWorkspaceView, WorkingSwitchKeepsOnlyWorkingOrWaitingConversations)
{
    TessikWorkspaceView view;
    view.setInputs(workspaceOffice(), false, fresh);
    view.activeSwitch()->click();
    EXPECT_TRUE(view.activeOnly());
    // The failed s2 and the idle s3 go.
    expectList(view, {u"s1"_s, u"c1"_s});

    // With a search and a project filter all three apply.
    view.setSearch(u"check"_s);
    expectList(view, {u"c1"_s});
    view.setSearch(QString());
    view.setProjectID(u"p2"_s);
    expectList(view, {});

    view.activeSwitch()->click();
    EXPECT_FALSE(view.activeOnly());
    expectList(view, {u"s2"_s});
}

TEST(TessikWorkspaceView, ProjectCardChoosesAndClearsTheFilter)
{
    TessikWorkspaceView view;
    view.setInputs(workspaceOffice(), false, fresh);
    ASSERT_EQ(view.projectCards().size(), 2);
    EXPECT_TRUE(view.allProjectsButton()->isHidden());

    projectCard(view, u"p1"_s)->click();
    EXPECT_EQ(view.projectID(), u"p1"_s);
    // The subagent belongs to its parent's project.
    expectList(view, {u"s1"_s, u"c1"_s});
    EXPECT_TRUE(projectCard(view, u"p1"_s)->isSelected());
    EXPECT_FALSE(projectCard(view, u"p2"_s)->isSelected());
    EXPECT_FALSE(view.allProjectsButton()->isHidden());

    // Clicking the chosen card again clears the filter.
    projectCard(view, u"p1"_s)->click();
    EXPECT_EQ(view.projectID(), std::nullopt);
    expectList(view, {u"s1"_s, u"c1"_s, u"s2"_s, u"s3"_s});
    EXPECT_TRUE(view.allProjectsButton()->isHidden());

    projectCard(view, u"p2"_s)->click();
    expectList(view, {u"s2"_s});
    view.allProjectsButton()->click();
    EXPECT_EQ(view.projectID(), std::nullopt);
    expectList(view, {u"s1"_s, u"c1"_s, u"s2"_s, u"s3"_s});
    EXPECT_FALSE(projectCard(view, u"p2"_s)->isSelected());
}

TEST(TessikWorkspaceView, FilterReturnsToAllWhenTheProjectsChangeWithoutIt)
{
    const Office office = workspaceOffice();
    Office withoutArchive = office;
    withoutArchive.tessik->workspace->projects.removeLast();
    Office renamedArchive = office;
    renamedArchive.tessik->workspace->projects.last().name = u"Old archive"_s;
    Office reordered = office;
    std::swap(reordered.tessik->workspace->projects[0], reordered.tessik->workspace->projects[1]);
    Office noSnapshot = office;
    noSnapshot.tessik->workspace.reset();

    const struct {
        const char* what;
        const Office& next;
        std::optional<QString> filter;
    } cases[] = {
        {"the chosen project is dropped", withoutArchive, std::nullopt},
        {"the ids stay the same", renamedArchive, u"p2"_s},
        {"the ids change but keep the chosen one", reordered, u"p2"_s},
        {"the snapshot goes", noSnapshot, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TessikWorkspaceView view;
        view.setInputs(office, false, fresh);
        view.setProjectID(u"p2"_s);
        view.setInputs(c.next, false, fresh);
        EXPECT_EQ(view.projectID(), c.filter);
        EXPECT_EQ(view.allProjectsButton()->isHidden(), !c.filter.has_value());
    }

    // A filter naming a project the snapshot does not hold shows every conversation, and the first
    // drawing leaves it alone.
    TessikWorkspaceView view;
    view.setProjectID(u"gone"_s);
    view.setInputs(office, false, fresh);
    EXPECT_EQ(view.projectID(), u"gone"_s);
    expectList(view, {u"s1"_s, u"c1"_s, u"s2"_s, u"s3"_s});
}

TEST(TessikWorkspaceView, MissingOrForeignOrUnavailableDataSaysSo)
{
    const QString projectsUnavailable =
        u"Tessik project information is unavailable. See the connection and data availability notes."_s;
    const QString tasksUnavailable = u"Task information is not available yet. Refresh or check the connection."_s;
    const QString noProjects = u"Tessik returned no projects for this account."_s;

    const Office office = workspaceOffice();
    Office noConnection = office;
    noConnection.tessik.reset();
    Office otherWorkspace = office;
    otherWorkspace.tessik->workspaceID = u"ws-2"_s;
    Office otherCredential = office;
    otherCredential.tessik->credentialID = u"cred-2"_s;
    Office noWorkspaceID = office;
    noWorkspaceID.tessik->workspaceID.reset();
    Office sessionsUnavailable = office;
    sessionsUnavailable.tessik->workspace->sessions.clear();
    sessionsUnavailable.tessik->workspace->sessionsAvailable = false;
    Office projectsUnavailableOffice = office;
    projectsUnavailableOffice.tessik->workspace->projects.clear();
    projectsUnavailableOffice.tessik->workspace->projectsAvailable = false;
    Office emptyProjects = office;
    emptyProjects.tessik->workspace->projects.clear();

    const struct {
        const char* what;
        const Office& office;
        QString projectsNote; // empty: no note
        int projectCards;
        int taskCards;
        QString empty; // empty: the list is not empty
    } cases[] = {
        {"no connection", noConnection, projectsUnavailable, 0, 0, tasksUnavailable},
        {"another workspace", otherWorkspace, projectsUnavailable, 0, 0, tasksUnavailable},
        {"another credential", otherCredential, projectsUnavailable, 0, 0, tasksUnavailable},
        {"a workspace id only on the snapshot", noWorkspaceID, projectsUnavailable, 0, 0, tasksUnavailable},
        {"sessions unavailable", sessionsUnavailable, QString(), 2, 0, tasksUnavailable},
        {"projects unavailable", projectsUnavailableOffice, projectsUnavailable, 0, 4, QString()},
        {"no projects", emptyProjects, noProjects, 0, 4, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TessikWorkspaceView view;
        view.setInputs(c.office, false, fresh);
        EXPECT_EQ(view.projectsNote()->isHidden(), c.projectsNote.isEmpty());
        if (!c.projectsNote.isEmpty()) {
            EXPECT_EQ(view.projectsNote()->text(), c.projectsNote);
        }
        EXPECT_EQ(view.projectCards().size(), c.projectCards);
        EXPECT_EQ(view.taskCards().size(), c.taskCards);
        EXPECT_EQ(view.countLabel()->text(), QString::number(c.taskCards));
        EXPECT_EQ(view.emptyLabel()->isHidden(), c.empty.isEmpty());
        if (!c.empty.isEmpty()) {
            EXPECT_EQ(view.emptyLabel()->text(), c.empty);
        }
    }

    // With sessions unavailable the project cards cannot tell current activity.
    TessikWorkspaceView view;
    view.setInputs(sessionsUnavailable, false, fresh);
    EXPECT_EQ(projectCard(view, u"p1"_s)->activityLabel()->text(), u"Current activity unavailable"_s);
}

TEST(TessikWorkspaceView, StatusesAreLiveOnlyWhileTheSnapshotIsCurrent)
{
    Office notConnected = workspaceOffice();
    notConnected.tessik->connected = false;
    Office withIssue = workspaceOffice();
    withIssue.tessik->workspaceIssue = u"Tessik returned an error."_s;

    const struct {
        const char* what;
        const Office office;
        Date now;
        bool current;
    } cases[] = {
        {"fresh", workspaceOffice(), fresh, true},
        {"older than the currency rule", workspaceOffice(), stale, false},
        {"signed out", notConnected, fresh, false},
        {"last refresh failed", withIssue, fresh, false},
    };
    const struct {
        QString id;
        QString word;
    } words[] = {{u"s1"_s, u"Working"_s}, {u"c1"_s, u"Needs input"_s}, {u"s2"_s, u"Failed"_s}, {u"s3"_s, u"Idle"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TessikWorkspaceView view;
        view.setInputs(c.office, false, c.now);
        for (const auto& w : words) {
            SCOPED_TRACE(w.id.toStdString());
            const QLabel* status = card(view, w.id)->statusLabel();
            EXPECT_EQ(status->text(), c.current ? w.word : u"Last known · "_s + w.word);
            EXPECT_EQ(status->palette().color(QPalette::WindowText),
                      c.current ? TessikOfficeScene::color(w.word) : OfficeColors::muted());
        }
        EXPECT_EQ(projectCard(view, u"p1"_s)->activityLabel()->text(),
                  c.current ? u"Loaded: 2 working · 1 need input"_s : u"Current activity unavailable"_s);
    }
}

TEST(TessikWorkspaceView, TaskCardsShowKindPersonaProjectAndOptionalRows)
{
    TessikWorkspaceView view;
    view.setInputs(workspaceOffice(), false, fresh);

    const TessikTaskCard* draft = card(view, u"s1"_s);
    EXPECT_EQ(draft->symbolLabel()->accessibleName(), u"bubble.left.and.bubble.right"_s);
    EXPECT_EQ(draft->titleLabel()->text(), u"Draft replies"_s);
    EXPECT_EQ(draft->metaLabel()->text(), u"Writer · Letters · Conversation"_s);
    EXPECT_EQ(draft->objectiveLabel()->text(), u"Answer every letter"_s);
    EXPECT_FALSE(draft->objectiveLabel()->isHidden());
    EXPECT_EQ(draft->purposeLabel()->text(), u"Mail"_s);
    EXPECT_FALSE(draft->purposeLabel()->isHidden());
    EXPECT_EQ(draft->modelLabel()->text(), u"Model-Large"_s);
    EXPECT_FALSE(draft->dateLabel()->isHidden());
    EXPECT_EQ(draft->dateLabel()->text(), tessikWorkspace::dateText(fetched.addingSeconds(-60)));

    // A subagent takes its parent's project; it has no persona, model, goal or date.
    const TessikTaskCard* check = card(view, u"c1"_s);
    EXPECT_EQ(check->symbolLabel()->accessibleName(), u"person.2"_s);
    EXPECT_EQ(check->metaLabel()->text(), u"Letters · Subagent"_s);
    EXPECT_TRUE(check->objectiveLabel()->isHidden());
    EXPECT_TRUE(check->purposeLabel()->isHidden());
    EXPECT_EQ(check->modelLabel()->text(), u"Session model not reported"_s);
    EXPECT_TRUE(check->dateLabel()->isHidden());

    // A purpose equal to the objective is shown once.
    const TessikTaskCard* tidy = card(view, u"s2"_s);
    EXPECT_FALSE(tidy->objectiveLabel()->isHidden());
    EXPECT_TRUE(tidy->purposeLabel()->isHidden());

    EXPECT_EQ(card(view, u"s3"_s)->metaLabel()->text(), u"Conversation"_s);

    QSignalSpy opened(&view, &TessikWorkspaceView::openSessionRequested);
    check->openButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first().toString(), u"c1"_s);
}

TEST(TessikWorkspaceView, ProjectCardsCountServerAndLoadedConversations)
{
    TessikWorkspaceView view;
    view.setInputs(workspaceOffice(), false, fresh);
    const TessikProjectCard* letters = projectCard(view, u"p1"_s);
    EXPECT_EQ(letters->nameLabel()->text(), u"Letters"_s);
    EXPECT_EQ(letters->countsLabel()->text(), u"12 Tessik conversations · 2 loaded"_s);
    EXPECT_FALSE(letters->latestLabel()->isHidden());
    EXPECT_EQ(letters->latestLabel()->text(),
              u"Latest activity "_s + tessikWorkspace::dateText(fetched.addingSeconds(-3600)));

    const TessikProjectCard* archive = projectCard(view, u"p2"_s);
    EXPECT_EQ(archive->activityLabel()->text(), u"Loaded: 0 working · 0 need input"_s);
    EXPECT_EQ(archive->countsLabel()->text(), u"1 Tessik conversations · 1 loaded"_s);
    EXPECT_TRUE(archive->latestLabel()->isHidden());
}

TEST(TessikWorkspaceView, RefreshButtonFollowsConnectionAndSyncing)
{
    Office signedOut = workspaceOffice();
    signedOut.tessik->connected = false;
    Office noConnection = workspaceOffice();
    noConnection.tessik.reset();
    const struct {
        const char* what;
        const Office office;
        bool syncing;
        QString text;
        bool enabled;
    } cases[] = {
        {"idle", workspaceOffice(), false, u"Refresh"_s, true},
        {"syncing", workspaceOffice(), true, u"Refreshing…"_s, false},
        {"signed out", signedOut, false, u"Refresh"_s, false},
        {"no connection", noConnection, false, u"Refresh"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TessikWorkspaceView view;
        view.setInputs(c.office, c.syncing, fresh);
        EXPECT_EQ(view.refreshButton()->text(), c.text);
        EXPECT_EQ(view.refreshButton()->isEnabled(), c.enabled);
        QSignalSpy asked(&view, &TessikWorkspaceView::refreshRequested);
        view.refreshButton()->click();
        EXPECT_EQ(asked.size(), c.enabled ? 1 : 0);
    }
}

// Dates carry the day, the short month, the year and the time of day on this computer's clock.
TEST(TessikWorkspaceView, DatesShowDayMonthYearAndTime)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const Date date = Date::fromUnixSeconds(1772357400); // 1 March 2026, 09:30 UTC
    const QDateTime local = date.toDateTime().toLocalTime();
    const QString text = tessikWorkspace::dateText(date);
    QLocale::setDefault(previous);
    EXPECT_TRUE(text.contains(QString::number(local.date().day()))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLocale(QLocale::English, QLocale::UnitedKingdom).monthName(local.date().month(),
                                                                                         QLocale::ShortFormat)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(local.date().year()))) << text.toStdString();
    EXPECT_TRUE(text.contains(local.time().toString(u"HH:mm"_s))) << text.toStdString();
}

// Membership found in one walk agrees with `sessionsFor` of every project, through chains of
// parents, cycles, missing parents, repeated ids and projects that share a scope.
TEST(TessikWorkspaceMembership, AgreesWithSessionsForEveryProject)
{
    TessikWorkspaceSnapshot snapshot;
    auto add = [&](const QString& id, const QString& scope, std::optional<QString> parent, bool working = false,
                   bool waiting = false) {
        TessikWorkspaceSession s = session(id, id, scope);
        s.parentID = std::move(parent);
        s.working = working;
        s.awaitingInput = waiting;
        snapshot.sessions.append(s);
    };
    add(u"a"_s, u"A"_s, std::nullopt, true);
    add(u"a1"_s, u"x"_s, u"a"_s, false, true);
    add(u"a11"_s, u"B"_s, u"a1"_s, true, true); // in B itself and in A through its ancestors
    add(u"orphan"_s, u"y"_s, u"missing"_s);
    add(u"loop1"_s, u"z"_s, u"loop2"_s);
    add(u"loop2"_s, u"z"_s, u"loop1"_s);
    add(u"b"_s, u"B"_s, std::nullopt);
    add(u"a"_s, u"C"_s, std::nullopt, true); // a repeated id: children reach the first one
    add(u"c1"_s, u"w"_s, u"a"_s);
    snapshot.projects = {{u"pA"_s, u"A"_s, u"A"_s, 0, std::nullopt},
                         {u"pB"_s, u"B"_s, u"B"_s, 0, std::nullopt},
                         {u"pC"_s, u"C"_s, u"C"_s, 0, std::nullopt},
                         {u"pB2"_s, u"B"_s, u"B again"_s, 0, std::nullopt},
                         {u"pNone"_s, u"nothing"_s, u"None"_s, 0, std::nullopt}};

    const tessikWorkspace::Membership membership(snapshot);
    for (qsizetype p = 0; p < snapshot.projects.size(); ++p) {
        SCOPED_TRACE(snapshot.projects[p].id.toStdString());
        const QList<TessikWorkspaceSession> sessions = snapshot.sessionsFor(snapshot.projects[p]);
        const tessikWorkspace::Membership::Counts counts = membership.counts(p);
        EXPECT_EQ(counts.loaded, sessions.size());
        EXPECT_EQ(counts.working, std::ranges::count_if(sessions, &TessikWorkspaceSession::working));
        EXPECT_EQ(counts.awaitingInput, std::ranges::count_if(sessions, &TessikWorkspaceSession::awaitingInput));
    }
    for (const TessikWorkspaceSession& s : snapshot.sessions) {
        SCOPED_TRACE(s.id.toStdString());
        std::optional<qsizetype> first;
        for (qsizetype p = 0; p < snapshot.projects.size() && !first; ++p)
        {
            const QList<TessikWorkspaceSession> members = snapshot.sessionsFor(snapshot.projects[p]);
            if (std::ranges::find(members, s.id, &TessikWorkspaceSession::id) != members.cend())
                first = p;
        }
        EXPECT_EQ(membership.projectOf(s.id), first);
    }
}

// A long list makes cards only for the rows handed out, and hands out more as the owner scrolls to
// the end; the count always tells the whole list.
TEST(TessikWorkspaceView, LongListsMakeCardsAsTheOwnerScrolls)
{
    Office office = workspaceOffice();
    TessikWorkspaceSnapshot& snapshot = *office.tessik->workspace;
    snapshot.sessions.clear();
    snapshot.projects.clear();
    for (int i = 0; i < 80; ++i) {
        snapshot.sessions.append(session(u"s%1"_s.arg(i), u"Conversation %1"_s.arg(i), u"project:p%1"_s.arg(i)));
        snapshot.projects.append({u"p%1"_s.arg(i), u"project:p%1"_s.arg(i), u"Project %1"_s.arg(i), 1, std::nullopt});
    }

    TessikWorkspaceView view;
    view.resize(900, 700);
    view.setInputs(office, false, fresh);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.countLabel()->text(), u"80"_s);
    const qsizetype firstTasks = view.taskCards().size();
    const qsizetype firstProjects = view.projectCards().size();
    EXPECT_GT(firstTasks, 0);
    EXPECT_LT(firstTasks, 80);
    EXPECT_GT(firstProjects, 0);
    EXPECT_LT(firstProjects, 80);

    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    for (int step = 0; step < 400 && (view.taskCards().size() < 80 || view.projectCards().size() < 80); ++step) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(view.taskCards().size(), 80);
    EXPECT_EQ(view.projectCards().size(), 80);
    EXPECT_EQ(cardIDs(view).last(), u"s79"_s);

    // A redraw of the same workspace keeps the cards handed out.
    view.setInputs(office, false, fresh);
    EXPECT_EQ(view.taskCards().size(), 80);
}

} // namespace
} // namespace lnh::tessik_workspace_view_test
