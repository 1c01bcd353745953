// Provider project discovery on a fake home folder, the rule of which folders may be granted, the
// roots an office's grants make usable, and saving an office's access to one source.

#include "model/Job.h"
#include "store/StoreFixture.h"
#include "workspaces/Folders.h"
#include "workspaces/ProviderProjects.h"

#include "support/Files.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString traversal = u"Choose an absolute project folder without parent-path traversal."_s;
const QString notIndividual = u"Select an individual project, not a home, system or provider configuration folder."_s;
const QString profileFolder =
    u"Provider profiles contain sign-ins and conversations. Only an individual Git worktree can be selected here."_s;
const QString unavailable = u"This project folder is unavailable or contains provider account storage."_s;
const QString noneFound = u"No available project locations found. You can select a project folder manually."_s;

QString madeFolder(const QString& path)
{
    EXPECT_TRUE(QDir().mkpath(path)) << qPrintable(path);
    return path;
}

// A folder with a Git entry, as a worktree has.
QString madeWorktree(const QString& path)
{
    madeFolder(path + u"/.git"_s);
    return path;
}

void writeObject(const QString& path, const QJsonObject& object)
{
    test::writeFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonArray pathList(const QList<QString>& paths)
{
    QJsonArray list;
    for (const QString& path : paths)
        list.append(path);
    return list;
}

QList<QString> resolvedPaths(const ProviderProjectScan& scan)
{
    QList<QString> paths;
    for (const ProviderProjectCandidate& candidate : scan.candidates)
        paths.append(candidate.resolvedPath);
    return paths;
}

qsizetype unreadableNotes(const ProviderProjectScan& scan)
{
    return std::ranges::count_if(scan.notes, [](const QString& note) { return note.startsWith(u"Could not read"_s); });
}

// A home folder of its own and, beside it, the folders that may be granted.
class ProviderDiscoveryTest : public ::testing::Test {
protected:
    ProviderDiscoveryTest()
    {
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        home = madeFolder(root + u"/home"_s);
        projects = madeFolder(root + u"/projects"_s);
        discovery.home = home;
        discovery.accountStorage = {home + u"/.local/share/Tallowmere/accounts"_s};
    }

    QString project(const QString& name) { return madeFolder(projects + u'/' + name); }
    std::expected<QString, ProviderProjectFailure> validated(const QString& path) const
    {
        return discovery.validatedPath(path);
    }

    QTemporaryDir dir;
    QString home;
    QString projects;
    ProviderProjectDiscovery discovery;
};

TEST_F(ProviderDiscoveryTest, WithoutStateFilesAScanFindsNothingAndSaysSo)
{
    for (const ProviderProjectSource source : {ProviderProjectSource::codex, ProviderProjectSource::claude})
        EXPECT_EQ(discovery.scan(source), (ProviderProjectScan{{}, {noneFound}}));
}

// The state file at its size limit is read whole; one byte more and it is not read at all. Of
// 405 saved roots, 400 are shown and the rest are neither checked nor counted as left out.
TEST_F(ProviderDiscoveryTest, AStateFileOfEightMebibytesIsReadAndItsRootsStopAtFourHundred)
{
    QList<QString> roots;
    for (int i = 0; i < 405; ++i)
        roots.append(project(u"p%1"_s.arg(i, 3, 10, QChar(u'0'))));
    const QString file = home + u"/.codex/.codex-global-state.json"_s;
    QByteArray state = QJsonDocument(QJsonObject{{u"electron-saved-workspace-roots"_s, pathList(roots)}}).toJson();
    state.append(QByteArray(discovery.maximumMetadataBytes - state.size(), ' '));
    ASSERT_EQ(state.size(), 8'388'608);
    test::writeFile(file, state);

    const ProviderProjectScan full = discovery.scan(ProviderProjectSource::codex);
    ASSERT_EQ(full.candidates.size(), 400);
    EXPECT_EQ(resolvedPaths(full), roots.first(400));
    EXPECT_EQ(full.candidates.first(), (ProviderProjectCandidate{ProviderProjectSource::codex, roots.first(), roots.first(),
                                                                  u"p000"_s, u"Saved Codex workspace"_s}));
    EXPECT_EQ(full.notes, (QList<QString>{u"Showing up to 400 project locations. Add another folder manually if needed."_s}));

    test::writeFile(file, state + ' ');
    EXPECT_EQ(discovery.scan(ProviderProjectSource::codex).notes,
              (QList<QString>{u"Could not read project metadata from .codex-global-state.json. Existing access is unchanged."_s,
                              noneFound}));
}

TEST_F(ProviderDiscoveryTest, AStateFileThatIsNoObjectGivesTheSameNoteAsAnUnreadableOne)
{
    const QString expected = u"Could not read project metadata from .claude.json. Existing access is unchanged."_s;
    const QString file = home + u"/.claude.json"_s;
    for (const QByteArray& contents : {QByteArray("[\"/srv\"]"), QByteArray("{\"projects\": "), QByteArray("")}) {
        test::writeFile(file, contents);
        EXPECT_EQ(discovery.scan(ProviderProjectSource::claude).notes, (QList<QString>{expected, noneFound}))
            << contents.constData();
    }
    QFile::remove(file);
    madeFolder(file);
    EXPECT_EQ(discovery.scan(ProviderProjectSource::claude).notes, (QList<QString>{expected, noneFound}));
}

TEST_F(ProviderDiscoveryTest, UnreadableProjectIndexesGiveAtMostFourNotes)
{
    for (int i = 0; i < 5; ++i)
        test::writeFile(home + u"/.claude/projects/p%1/sessions-index.json"_s.arg(i), "not json");
    const ProviderProjectScan scan = discovery.scan(ProviderProjectSource::claude);
    EXPECT_EQ(unreadableNotes(scan), 4);
    EXPECT_EQ(scan.notes.first(), u"Could not read project metadata from sessions-index.json. Existing access is unchanged."_s);
    EXPECT_EQ(scan.notes.last(), noneFound);
}

// Every record the Codex state names, its worktrees folder one and two levels deep, each admitted
// once under the first record that named it.
TEST_F(ProviderDiscoveryTest, ACodexScanReadsItsRecordsAndWorktrees)
{
    const QString saved = project(u"saved"_s);
    const QString owned = project(u"owned"_s);
    const QString linked = project(u"linked"_s);
    const QString atom = project(u"atom"_s);
    ASSERT_TRUE(QFile::link(saved, projects + u"/saved-link"_s));
    const QString direct = madeWorktree(home + u"/.codex/worktrees/direct"_s);
    const QString nested = madeWorktree(home + u"/.codex/worktrees/group/nested"_s);
    madeFolder(home + u"/.codex/worktrees/group/no-git"_s);
    madeWorktree(home + u"/.codex/worktrees/.hidden"_s);
    writeObject(home + u"/.codex/.codex-global-state.json"_s,
                {{u"electron-active-workspace-roots"_s, pathList({saved})},
                 {u"electron-owner-value:active-workspace-roots:42"_s, pathList({owned, projects + u"/saved-link"_s})},
                 {u"electron-saved-workspace-roots"_s, QJsonArray{saved, 7}}, // holds a number: counts as absent
                 {u"local-projects"_s,
                  QJsonObject{{u"a"_s, QJsonObject{{u"name"_s, u"  Linked site  "_s}, {u"rootPaths"_s, pathList({linked})}}},
                              {u"b"_s, QJsonObject{{u"name"_s, u"Again"_s}, {u"rootPaths"_s, pathList({owned})}}}}},
                 {u"electron-persisted-atom-state"_s,
                  QJsonObject{{u"active-workspace-roots"_s, pathList({atom, u"~/elsewhere"_s, projects + u"/../x"_s})}}}});

    const ProviderProjectScan scan = discovery.scan(ProviderProjectSource::codex);
    const auto candidate = [](const QString& path, const QString& name, const QString& detail) {
        return ProviderProjectCandidate{ProviderProjectSource::codex, path, path, name, detail};
    };
    EXPECT_EQ(scan.candidates,
              (QList<ProviderProjectCandidate>{candidate(atom, u"atom"_s, u"Saved Codex workspace"_s),
                                               candidate(direct, u"direct"_s, u"Codex worktree"_s),
                                               candidate(linked, u"Linked site"_s, u"Codex project link"_s),
                                               candidate(nested, u"nested"_s, u"Codex worktree"_s),
                                               candidate(owned, u"owned"_s, u"Saved Codex workspace"_s),
                                               candidate(saved, u"saved"_s, u"Saved Codex workspace"_s)}));
    EXPECT_EQ(scan.notes, (QList<QString>{u"2 unavailable or non-project locations were left out."_s}));
}

TEST_F(ProviderDiscoveryTest, ACodexProjectNameIsTrimmedCutOrTakenFromItsFolder)
{
    const QString blank = project(u"blank-name"_s);
    const QString longName = project(u"long-name"_s);
    writeObject(home + u"/.codex/.codex-global-state.json"_s,
                {{u"local-projects"_s,
                  QJsonArray{QJsonObject{{u"name"_s, u"   "_s}, {u"rootPaths"_s, pathList({blank})}},
                             QJsonObject{{u"name"_s, QString(200, u'x')}, {u"rootPaths"_s, pathList({longName})}}}}});
    const ProviderProjectScan scan = discovery.scan(ProviderProjectSource::codex);
    ASSERT_EQ(scan.candidates.size(), 2);
    EXPECT_EQ(scan.candidates[0].name, u"blank-name"_s);
    EXPECT_EQ(scan.candidates[1].name, QString(180, u'x'));
}

// Links, indexes and the worktrees inside the projects found; the path keeps the form the tool
// recorded, cleaned, and names that differ only in case are ordered by their folders.
TEST_F(ProviderDiscoveryTest, AClaudeScanReadsLinksIndexesAndTheProjectsWorktrees)
{
    const QString upper = project(u"b/Site"_s);
    const QString lower = project(u"a/site"_s);
    const QString indexed = project(u"indexed"_s);
    const QString entry = project(u"entry"_s);
    const QString worktree = madeWorktree(upper + u"/.claude/worktrees/fix"_s);
    madeFolder(upper + u"/.claude/worktrees/plain"_s);
    writeObject(home + u"/.claude.json"_s,
                {{u"projects"_s, QJsonObject{{upper + u"/"_s, QJsonObject{}}, {projects + u"/./a//site"_s, 1}}}});
    writeObject(home + u"/.claude/projects/one/sessions-index.json"_s,
                {{u"originalPath"_s, indexed},
                 {u"entries"_s, QJsonArray{QJsonObject{{u"projectPath"_s, entry}}, QJsonObject{{u"projectPath"_s, lower}}}}});

    const ProviderProjectScan scan = discovery.scan(ProviderProjectSource::claude);
    const auto candidate = [](const QString& path, const QString& resolved, const QString& detail) {
        return ProviderProjectCandidate{ProviderProjectSource::claude, path, resolved, QFileInfo(resolved).fileName(), detail};
    };
    EXPECT_EQ(scan.candidates,
              (QList<ProviderProjectCandidate>{candidate(entry, entry, u"Claude Code project index"_s),
                                               candidate(worktree, worktree, u"Claude Code worktree"_s),
                                               candidate(indexed, indexed, u"Claude Code project index"_s),
                                               candidate(lower, lower, u"Claude Code project link"_s),
                                               candidate(upper, upper, u"Claude Code project link"_s)}));
    EXPECT_TRUE(scan.notes.isEmpty());
}

TEST_F(ProviderDiscoveryTest, OnlyIndividualProjectFoldersMayBeGranted)
{
    const QString storage = discovery.accountStorage.first();
    madeFolder(storage + u"/codex-1"_s);
    const QString accountHome = madeFolder(projects + u"/restored-account"_s);
    discovery.accountStorage.append(accountHome);
    const QString codexWorktree = madeWorktree(home + u"/.codex/worktrees/task"_s);
    madeFolder(home + u"/.codex/sessions"_s);
    madeFolder(home + u"/.config"_s);
    const QString plain = project(u"plain"_s);
    test::writeFile(projects + u"/file.txt"_s, "x");
    ASSERT_TRUE(QFile::link(plain, projects + u"/plain-link"_s));

    struct Case {
        QString path;
        std::optional<QString> message; // none when it may be granted
        QString resolved = {};
    };
    const QList<Case> cases{
        {u"relative/path"_s, traversal},
        {u"~/project"_s, traversal},
        {plain + u"/../plain"_s, traversal},
        {plain + u"\nother"_s, traversal},
        {u"/"_s, notIndividual},
        {u"/home"_s, notIndividual},
        {u"/root"_s, notIndividual},
        {u"/usr"_s, notIndividual},
        {u"/etc"_s, notIndividual},
        {home, notIndividual},
        {home + u"/"_s, notIndividual},
        {home + u"/.config"_s, notIndividual},
        {home + u"/.local"_s, notIndividual},
        {home + u"/.codex"_s, notIndividual},
        {QFileInfo(home).path(), notIndividual}, // holds the configuration folders
        {plain + u"/.GIT"_s, notIndividual},
        {home + u"/.codex/sessions"_s, profileFolder},
        {home + u"/.codex/worktrees"_s, profileFolder},
        {home + u"/.CODEX/worktrees/task"_s, profileFolder}, // no such folder: case matters on disk
        {codexWorktree, std::nullopt, codexWorktree},
        {home + u"/.local/share"_s, unavailable}, // holds the account storage
        {storage + u"/codex-1"_s, unavailable},
        {accountHome, unavailable},
        {accountHome + u"/inner"_s, unavailable},
        {projects + u"/missing"_s, unavailable},
        {projects + u"/file.txt"_s, unavailable},
        {plain, std::nullopt, plain},
        {projects + u"//plain-link/"_s, std::nullopt, plain},
    };
    madeFolder(home + u"/.local/share"_s);
    madeFolder(accountHome + u"/inner"_s);
    for (const Case& c : cases) {
        const std::expected<QString, ProviderProjectFailure> result = validated(c.path);
        if (c.message) {
            ASSERT_FALSE(result) << qPrintable(c.path) << " -> " << qPrintable(result.value_or(QString()));
            EXPECT_EQ(result.error().message, *c.message) << qPrintable(c.path);
        } else {
            ASSERT_TRUE(result) << qPrintable(c.path) << ": " << qPrintable(result.error().message);
            EXPECT_EQ(*result, c.resolved) << qPrintable(c.path);
        }
    }
}

// Usable grants only, each once and sorted: disabled sources and folders that moved or now
// resolve elsewhere drop out silently and come back when they resolve as granted again.
TEST_F(ProviderDiscoveryTest, RootsCountOnlyGrantsThatStillResolveAsGranted)
{
    const QString a = project(u"a"_s);
    const QString b = project(u"b"_s);
    const QString c = project(u"c"_s);
    const QString link = projects + u"/link"_s;
    ASSERT_TRUE(QFile::link(a, link));
    const QList<ProviderProjectSourceAccess> access{
        {ProviderProjectSource::codex, true, {{link, a, Access::review}, {b, b, Access::edit}, {home, home, Access::edit}}},
        {ProviderProjectSource::claude, false, {{c, c, Access::edit}}},
        {ProviderProjectSource::claude, true, {{b, b, Access::review}, {a, a, Access::edit}}},
    };
    EXPECT_EQ(discovery.roots(access, Access::review), (QList<QString>{a, b}));
    EXPECT_EQ(discovery.roots(access, Access::edit), (QList<QString>{a, b}));
    EXPECT_TRUE(discovery.roots(std::nullopt, Access::review).isEmpty());

    // The link now points elsewhere: the read-only grant through it drops out.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(c, link));
    const QList<ProviderProjectSourceAccess> linkOnly{{ProviderProjectSource::codex, true, {{link, a, Access::review}}}};
    EXPECT_TRUE(discovery.roots(linkOnly, Access::review).isEmpty());
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(a, link));
    EXPECT_EQ(discovery.roots(linkOnly, Access::review), (QList<QString>{a}));
    EXPECT_TRUE(discovery.roots(linkOnly, Access::edit).isEmpty());
}

// ---- Grants of an office -----------------------------------------------------------------------

class ProviderGrantsTest : public test::StoreTest {
protected:
    ProviderGrantsTest() { folders = QFileInfo(foldersDir.path()).canonicalFilePath(); }

    ProviderProjectFolderGrant grant(const QString& name, Access access = Access::review)
    {
        const QString path = madeFolder(folders + u'/' + name);
        return {path, path, access};
    }
    Expected<void> save(const ProviderProjectSourceAccess& access, std::optional<QUuid> officeID = std::nullopt)
    {
        return test::awaited(workspaces::setProviderProjectAccess(*store, access, officeID.value_or(office)));
    }
    std::optional<QList<ProviderProjectSourceAccess>> stored() const
    {
        return store->state().office(office)->providerProjectAccess;
    }
    static QString messageOf(const Expected<void>& result)
    {
        return result ? u"saved"_s : result.error().message();
    }

    QTemporaryDir foldersDir;
    QString folders;
};

TEST_F(ProviderGrantsTest, ASaveReplacesTheSourcesEntryAndPutsItLast)
{
    const ProviderProjectSourceAccess codex{ProviderProjectSource::codex, true, {grant(u"a"_s), grant(u"b"_s, Access::edit)}};
    const ProviderProjectSourceAccess claude{ProviderProjectSource::claude, true, {grant(u"a"_s)}};
    store->editState([&](OfficeState& state) {
        state.office(office)->providerProjectAccess =
            QList<ProviderProjectSourceAccess>{{ProviderProjectSource::codex, false, {}}, claude,
                                               {ProviderProjectSource::codex, true, {}}};
    });
    ASSERT_TRUE(save(codex));
    EXPECT_EQ(stored(), (QList<ProviderProjectSourceAccess>{claude, codex}));
    // It is on disk, not only in memory.
    EXPECT_EQ(test::written(*store).office(office)->providerProjectAccess, stored());
    EXPECT_EQ(workspaces::providerProjectRoots(*store, *store->state().office(office), Access::edit),
              (QList<QString>{folders + u"/b"_s}));
}

TEST_F(ProviderGrantsTest, RefusalsLeaveTheDocumentAsItWas)
{
    Office remote;
    remote.name = u"Harbour"_s;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& state) { state.offices.append(remote); });

    QList<ProviderProjectFolderGrant> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.append(grant(u"f%1"_s.arg(i)));
    QList<ProviderProjectFolderGrant> sixtyOne = sixty;
    sixtyOne.append(grant(u"f60"_s));
    const ProviderProjectFolderGrant real = grant(u"real"_s);
    ASSERT_TRUE(QFile::link(real.path, folders + u"/real-link"_s));
    const ProviderProjectFolderGrant viaLink{folders + u"/real-link"_s, real.path, Access::edit};
    const ProviderProjectFolderGrant moved{real.path, folders + u"/elsewhere"_s, Access::review};
    const ProviderProjectFolderGrant home{QDir::homePath(), workspaces::canonicalPath(QDir::homePath()), Access::review};

    const QString distinct = u"Select up to 60 distinct project folders per source."_s;
    const QString changed = u"A selected project folder is unavailable or its link changed. Refresh and select it again."_s;
    struct Case {
        const char* what;
        ProviderProjectSourceAccess access;
        std::optional<QUuid> officeID;
        QString message;
    };
    const QList<Case> cases{
        {"a remote office", {ProviderProjectSource::codex, true, {}}, remote.id, u"Choose a local office for project access."_s},
        {"no such office", {ProviderProjectSource::codex, true, {}}, QUuid::createUuid(), u"Choose a local office for project access."_s},
        {"61 folders", {ProviderProjectSource::codex, true, sixtyOne}, std::nullopt, distinct},
        {"one folder by two paths", {ProviderProjectSource::claude, true, {real, viaLink}}, std::nullopt, distinct},
        {"a link that changed", {ProviderProjectSource::codex, true, {moved}}, std::nullopt, changed},
        {"the home folder", {ProviderProjectSource::codex, true, {home}}, std::nullopt, changed},
    };
    const OfficeState before = store->state();
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf(save(c.access, c.officeID)), c.message) << c.what;
        EXPECT_EQ(store->state(), before) << c.what;
    }
    EXPECT_EQ(messageOf(save({ProviderProjectSource::codex, true, sixty})), u"saved"_s);
    EXPECT_EQ(stored()->first().folders.size(), 60);
}

TEST_F(ProviderGrantsTest, OpenWorkOfTheOfficeBlocksAChange)
{
    const struct {
        JobStatus status;
        bool blocks;
    } cases[] = {{JobStatus::queued, true},  {JobStatus::running, true}, {JobStatus::approval, true},
                 {JobStatus::done, false},   {JobStatus::failed, false}, {JobStatus::blocked, false},
                 {JobStatus::stopped, false}};
    bool enabled = false;
    for (const auto& c : cases) {
        const QUuid job = addJob(c.status);
        enabled = !enabled;
        EXPECT_EQ(messageOf(save({ProviderProjectSource::codex, enabled, {}})),
                  c.blocks ? u"Finish or stop this office\u2019s queued and running tasks before changing project access."_s
                           : u"saved"_s)
            << qPrintable(QString(rawValue(c.status)));
        store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == job; }); });
    }
}

// A stored folder that can no longer be used does not stand in the way of other changes; only
// the folders a save adds or changes are checked.
TEST_F(ProviderGrantsTest, OnlyNewOrChangedFoldersAreChecked)
{
    const ProviderProjectFolderGrant gone = grant(u"gone"_s);
    ASSERT_TRUE(save({ProviderProjectSource::codex, true, {gone}}));
    ASSERT_TRUE(QDir(gone.path).removeRecursively());

    const ProviderProjectFolderGrant added = grant(u"added"_s);
    EXPECT_TRUE(save({ProviderProjectSource::codex, true, {gone, added}}));
    EXPECT_EQ(stored()->first().folders, (QList<ProviderProjectFolderGrant>{gone, added}));
    // Changing the gone folder's access is a change, and it is checked.
    ProviderProjectFolderGrant editing = gone;
    editing.access = Access::edit;
    EXPECT_FALSE(save({ProviderProjectSource::codex, true, {editing, added}}));
}

TEST_F(ProviderGrantsTest, AChangeEndsTheOfficesProviderConversations)
{
    const QUuid cody = addCodexAgent(); // has a provider session
    Office other;
    other.name = u"Annex"_s;
    other.driver = Office::localDriver;
    Desk stranger;
    stranger.officeID = other.id;
    stranger.name = u"Sam"_s;
    stranger.sessionID = u"theirs"_s;
    const auto session = [](const QUuid& agent) {
        return ProjectSession{agent, QUuid::createUuid(), u"/srv/app"_s, u"thread"_s};
    };
    const QList<ProjectSession> sessions{session(cody), session(stranger.id), session(worker)};
    const ProviderProjectSourceAccess off{ProviderProjectSource::codex, false, {grant(u"kept"_s)}};
    store->editState([&](OfficeState& state) {
        state.offices.append(other);
        state.desks.append(stranger);
        state.desk(director)->needsSessionRecap = false;
        state.projectSessions = sessions;
        state.office(office)->providerProjectAccess = QList<ProviderProjectSourceAccess>{off};
    });
    ASSERT_FALSE(store->desk(worker)->sessionID);
    const OfficeState before = store->state();

    // Saving what is stored already is no change: every session stays.
    ASSERT_TRUE(save(off));
    EXPECT_EQ(store->state(), before);

    // The same folders with the source switched on are a change.
    ASSERT_TRUE(save({ProviderProjectSource::codex, true, off.folders}));
    EXPECT_FALSE(store->desk(cody)->sessionID);
    EXPECT_EQ(store->desk(cody)->needsSessionRecap, true);
    EXPECT_EQ(store->desk(director)->needsSessionRecap, false);
    EXPECT_EQ(store->desk(worker)->needsSessionRecap, before.desk(worker)->needsSessionRecap);
    EXPECT_EQ(store->desk(stranger.id)->sessionID, u"theirs"_s);
    EXPECT_EQ(store->state().projectSessions, (QList<ProjectSession>{sessions[1]}));
}

// The account storage of the state file in use and every saved account's own home count, not only
// the app's default data folder.
TEST_F(ProviderGrantsTest, TheStandardDiscoveryKeepsEveryAccountStorageOut)
{
    const QString beside = madeFolder(store->folder() + u"/accounts/codex-1"_s);
    const QString restored = madeFolder(folders + u"/restored-home"_s);
    store->editState([&](OfficeState& state) {
        state.accounts = QList<AccountProfile>{{u"claude-2"_s, u"claude"_s, u"Claude Code · Account 2"_s, restored, {}},
                                               {u"api-openai-1"_s, u"api-openai"_s, u"OpenAI"_s, {}, u"key"_s}}; });
    const ProviderProjectDiscovery discovery = ProviderProjectDiscovery::standard(*store);
    EXPECT_EQ(discovery.home, QDir::homePath());
    EXPECT_EQ(discovery.maximumMetadataBytes, 8'388'608);
    EXPECT_EQ(discovery.maximumCandidates, 400);
    for (const QString& refused : QList<QString>{beside, store->folder(), restored, restored + u"/sub"_s}) {
        madeFolder(refused);
        ASSERT_FALSE(discovery.validatedPath(refused)) << qPrintable(refused);
        EXPECT_EQ(discovery.validatedPath(refused).error().message, unavailable);
    }
    EXPECT_EQ(messageOf(save({ProviderProjectSource::claude, true, {{restored, restored, Access::edit}}})),
              u"A selected project folder is unavailable or its link changed. Refresh and select it again."_s);
}

} // namespace
} // namespace lnh
