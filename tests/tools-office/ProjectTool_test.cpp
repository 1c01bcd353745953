// lnh_projects: every agent lists and reads the projects it may read; only the home office's
// Managing Director creates, changes, archives and restores them, against the revision it read.

#include "tools-office/PortfolioToolsFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString projectUnavailable = u"This project is not available to this agent."_s;
const QString directorOnly = u"Only the Managing Director can manage Projects."_s;
const QString staleProject =
    u"The record changed or expectedRevision is missing. Get the current record and retry with its revision."_s;

class ProjectToolTest : public test::PortfolioToolsTest {
protected:
    QStringList listedNames(const QJsonObject& reply)
    {
        QStringList names;
        for (const QJsonValue& project : reply[u"projects"_s].toArray())
            names.append(project[u"name"_s].toString());
        return names;
    }
    QJsonObject list(const QJsonObject& input = {}) { return payload(asDirector(u"lnh_projects"_s, u"list"_s, input)); }
};

TEST_F(ProjectToolTest, ListFiltersByArchiveStatusAndOriginNewestFirst)
{
    test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Local"_s;
        p.updatedAt = Date{100};
    });
    test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Gateway"_s;
        p.remoteOfficeID = gateway;
        p.status = ProjectStatus::active;
        p.updatedAt = Date{300};
    });
    test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Tessik"_s;
        p.remoteOfficeID = tessik;
        p.updatedAt = Date{200};
    });
    test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Shelved"_s;
        p.archived = true;
        p.updatedAt = Date{400};
    });
    test::addProjectTo(*store, annex, [&](OfficeProject& p) { p.name = u"Annex"_s; });

    const struct {
        const char* name;
        QJsonObject input;
        QStringList names;
    } cases[] = {
        {"every origin when remoteOfficeID is omitted", {}, {u"Gateway"_s, u"Tessik"_s, u"Local"_s}},
        {"only local projects for null", {{u"remoteOfficeID"_s, QJsonValue()}}, {u"Local"_s}},
        {"only that office's for its id", {{u"remoteOfficeID"_s, idText(tessik)}}, {u"Tessik"_s}},
        {"archived ones too", {{u"includeArchived"_s, true}}, {u"Shelved"_s, u"Gateway"_s, u"Tessik"_s, u"Local"_s}},
        {"by status", {{u"status"_s, u"active"_s}}, {u"Gateway"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = list(c.input);
        EXPECT_EQ(listedNames(reply), c.names);
        EXPECT_EQ(reply[u"total"_s].toInt(), c.names.size());
    }
}

TEST_F(ProjectToolTest, AWorkerListsAndReadsOnlyTheProjectsItMayRead)
{
    const QUuid owned = test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Owned"_s;
        p.ownerAgentID = worker;
    });
    const QUuid assigned = test::addProjectTo(*store, office, [&](OfficeProject& p) { p.name = u"Assigned"_s; });
    const QUuid other = test::addProjectTo(*store, office, [&](OfficeProject& p) { p.name = u"Other"_s; });
    const QUuid elsewhere = test::addProjectTo(*store, annex, [&](OfficeProject& p) { p.name = u"Elsewhere"_s; });
    store->editState([&](OfficeState& s) { s.job(workerJob)->projectID = assigned; });

    QStringList names = listedNames(payload(asWorker(u"lnh_projects"_s, u"list"_s)));
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Assigned"_s, u"Owned"_s}));
    for (const QUuid& readable : {owned, assigned})
        EXPECT_EQ(failure(asWorker(u"lnh_projects"_s, u"get"_s, {{u"id"_s, idText(readable)}})), QString());
    // A project the agent may not read answers exactly like one that does not exist.
    for (const QUuid& hidden : {other, elsewhere, newID()})
        EXPECT_EQ(failure(asWorker(u"lnh_projects"_s, u"get"_s, {{u"id"_s, idText(hidden)}})), projectUnavailable);
    EXPECT_EQ(failure(asWorker(u"lnh_projects"_s, u"get"_s)), u"Provide a valid id UUID."_s);
    EXPECT_EQ(failure(asDirector(u"lnh_projects"_s, u"get"_s, {{u"id"_s, idText(elsewhere)}})), projectUnavailable);
}

TEST_F(ProjectToolTest, OnlyTheManagingDirectorManagesProjects)
{
    const QUuid project = test::addProjectTo(*store, office, [&](OfficeProject& p) { p.ownerAgentID = worker; });
    const QJsonObject update{{u"id"_s, idText(project)}, {u"expectedRevision"_s, 1}};
    const struct {
        const char* operation;
        QJsonObject input;
    } cases[] = {
        {"save", {{u"name"_s, u"Mine"_s}, {u"goal"_s, u"Take over"_s}}},
        {"save", update},
        {"archive", update},
        {"restore", update},
        {"delete", update},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(failure(asWorker(u"lnh_projects"_s, QString::fromLatin1(c.operation), c.input)), directorOnly);
    }
    EXPECT_EQ(failure(asDirector(u"lnh_projects"_s, u"delete"_s, update)), u"Unknown Projects operation."_s);
    EXPECT_EQ(storedProject(project).revision, 1);
}

TEST_F(ProjectToolTest, ListNamesTheOwnersAndOfficesTheAgentMayChoose)
{
    const QStringList library{dir.path()};
    store->editState([&](OfficeState& s) { s.office(office)->projectLibraryFolders = library; });
    const auto ids = [](const QJsonArray& entries) {
        QStringList found;
        for (const QJsonValue& entry : entries)
            found.append(entry[u"id"_s].toString());
        return found;
    };

    const QJsonObject directors = list();
    EXPECT_EQ(ids(directors[u"owners"_s].toArray()), (QStringList{idText(director), idText(worker), idText(colleague)}));
    QStringList everyOffice;
    for (const Office& o : store->state().offices)
        everyOffice.append(idText(o.id));
    EXPECT_EQ(ids(directors[u"offices"_s].toArray()), everyOffice);
    EXPECT_EQ(directors[u"offices"_s][0].toObject(),
              (QJsonObject{{u"id"_s, idText(office)},
                           {u"name"_s, store->state().office(office)->name},
                           {u"local"_s, true},
                           {u"driver"_s, u"local"_s}}));
    EXPECT_EQ(directors[u"libraryFolders"_s].toArray(), QJsonArray::fromStringList(library));
    EXPECT_EQ(directors[u"providerProjectEditFolders"_s].toArray(), QJsonArray());
    EXPECT_TRUE(directors[u"note"_s].toString().startsWith(u"remoteOfficeID identifies origin;"_s));

    const QJsonObject workers = payload(asWorker(u"lnh_projects"_s, u"list"_s));
    EXPECT_EQ(workers[u"owners"_s].toArray(),
              (QJsonArray{QJsonObject{{u"id"_s, idText(worker)}, {u"name"_s, u"Dana"_s}, {u"role"_s, u"Research"_s}}}));
    EXPECT_EQ(ids(workers[u"offices"_s].toArray()), QStringList{idText(office)});
}

TEST_F(ProjectToolTest, TheDirectorCreatesAProjectFromItsNameAndGoal)
{
    const QJsonObject created = payload(asDirector(
        u"lnh_projects"_s, u"save"_s,
        {{u"name"_s, u"  Atlas  "_s}, {u"goal"_s, u"Ship it"_s}, {u"priority"_s, u"high"_s},
         {u"linkedOfficeIDs"_s, QJsonArray{idText(annex)}}, {u"dueDate"_s, u"2026-06-01T12:00:00Z"_s}}))[u"project"_s]
                                    .toObject();
    const QUuid id = *uuidValue(created[u"id"_s]);
    const OfficeProject& stored = storedProject(id);
    EXPECT_EQ(stored.officeID, office);
    EXPECT_EQ(stored.name, u"Atlas"_s);
    EXPECT_EQ(stored.status, ProjectStatus::planned);
    EXPECT_EQ(stored.priority, ProjectPriority::high);
    EXPECT_EQ(stored.linkedOfficeIDs, QList<QUuid>{annex});
    EXPECT_EQ(stored.revision, 1);
    EXPECT_EQ(stored.lastMutationJobID, directorJob);
    EXPECT_EQ(created[u"revision"_s].toInt(), 1);
    EXPECT_EQ(created[u"dueDate"_s], u"2026-06-01T12:00:00Z"_s);
    EXPECT_EQ(created[u"origin"_s][u"label"_s], u"Local"_s);
}

TEST_F(ProjectToolTest, ASaveIsRefusedWithTheFirstProblemOfItsInput)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QString id = idText(project);
    const QString notUUIDs = u"linkedOfficeIDs must contain office UUIDs."_s;
    QJsonArray fiftyOne;
    for (int i = 0; i < 51; ++i)
        fiftyOne.append(idText(newID()));
    const struct {
        const char* name;
        QJsonObject input;
        QString failure;
    } cases[] = {
        {"creation without a goal", {{u"name"_s, u"Atlas"_s}}, u"Provide goal as text."_s},
        {"creation with expectedRevision 0", {{u"name"_s, u"Atlas"_s}, {u"goal"_s, u"Ship"_s}, {u"expectedRevision"_s, 0}},
         u"Do not supply expectedRevision when creating a project."_s},
        {"an update without expectedRevision", {{u"id"_s, id}, {u"name"_s, u"Renamed"_s}}, staleProject},
        {"a stale revision before a bad field", {{u"id"_s, id}, {u"expectedRevision"_s, 0}, {u"status"_s, u"gone"_s}},
         staleProject},
        {"an unknown status", {{u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"status"_s, u"archived"_s}},
         u"Unknown status."_s},
        {"51 linked offices", {{u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"linkedOfficeIDs"_s, fiftyOne}}, notUUIDs},
        {"a number among the linked offices",
         {{u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"linkedOfficeIDs"_s, QJsonArray{idText(annex), 4}}}, notUUIDs},
        {"linked offices that are no list", {{u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"linkedOfficeIDs"_s, idText(annex)}},
         notUUIDs},
        {"a linked office that is no UUID",
         {{u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"linkedOfficeIDs"_s, QJsonArray{u"annex"_s}}},
         u"Choose an office UUID from list."_s},
        {"a folder on a remote project",
         {{u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"remoteOfficeID"_s, idText(gateway)}, {u"folder"_s, u"/srv/atlas"_s}},
         u"Remote projects cannot have a local folder. Manage their files through the connected office."_s},
        {"a project the director may not read", {{u"id"_s, idText(newID())}, {u"expectedRevision"_s, 1}}, projectUnavailable},
        {"an owner from another office", {{u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"ownerAgentID"_s, idText(annexDirector)}},
         u"Choose an agent from this project's home office."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(asDirector(u"lnh_projects"_s, u"save"_s, c.input)), c.failure);
    }
    EXPECT_EQ(storedProject(project).revision, 1);
    EXPECT_EQ(store->state().projects->size(), 1);
}

TEST_F(ProjectToolTest, AnUpdateChangesOnlyTheSuppliedFieldsAndNullClears)
{
    const QUuid project = test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.ownerAgentID = worker;
        p.folder = u"/srv/atlas"_s;
        p.nextStep = u"Draft the outline"_s;
    });
    const QJsonObject saved = payload(asDirector(u"lnh_projects"_s, u"save"_s,
                                                 {{u"id"_s, idText(project)},
                                                  {u"expectedRevision"_s, 1},
                                                  {u"status"_s, u"active"_s},
                                                  {u"ownerAgentID"_s, QJsonValue()},
                                                  {u"folder"_s, QJsonValue()}}))[u"project"_s]
                                  .toObject();
    const OfficeProject& stored = storedProject(project);
    EXPECT_EQ(stored.status, ProjectStatus::active);
    EXPECT_EQ(stored.ownerAgentID, std::nullopt);
    EXPECT_EQ(stored.folder, std::nullopt);
    EXPECT_EQ(stored.name, u"Atlas"_s);
    EXPECT_EQ(stored.nextStep, u"Draft the outline"_s);
    EXPECT_EQ(stored.revision, 2);
    EXPECT_FALSE(saved.contains(u"ownerAgentID"_s));
    EXPECT_EQ(saved[u"revision"_s].toInt(), 2);

    // Another editor read revision 1 too: its change is refused, nothing of it is kept.
    EXPECT_EQ(failure(asDirector(u"lnh_projects"_s, u"save"_s,
                                 {{u"id"_s, idText(project)}, {u"expectedRevision"_s, 1}, {u"name"_s, u"Late"_s}})),
              staleProject);
    EXPECT_EQ(storedProject(project).name, u"Atlas"_s);
}

TEST_F(ProjectToolTest, ArchiveAndRestoreChangeTheRevisionOnlyWhenTheFlagChanges)
{
    const QUuid project = test::addProjectTo(*store, office);
    const auto flip = [&](const QString& operation, qint64 revision) {
        return asDirector(u"lnh_projects"_s, operation, {{u"id"_s, idText(project)}, {u"expectedRevision"_s, revision}});
    };
    EXPECT_EQ(failure(flip(u"archive"_s, 0)), staleProject);
    EXPECT_EQ(payload(flip(u"archive"_s, 1))[u"project"_s][u"archived"_s], true);
    EXPECT_EQ(storedProject(project).revision, 2);
    // Archiving it again answers it as it is.
    const QJsonObject again = payload(flip(u"archive"_s, 2))[u"project"_s].toObject();
    EXPECT_EQ(again[u"revision"_s].toInt(), 2);
    EXPECT_EQ(storedProject(project).revision, 2);
    EXPECT_EQ(payload(flip(u"restore"_s, 2))[u"project"_s][u"archived"_s], false);
    EXPECT_EQ(storedProject(project).revision, 3);
    EXPECT_EQ(failure(asDirector(u"lnh_projects"_s, u"archive"_s, {{u"expectedRevision"_s, 3}})),
              u"Provide a valid id UUID."_s);
}

TEST_F(ProjectToolTest, AFailedWriteIsReportedAndTheProjectStaysAsItWas)
{
    const QUuid project = test::addProjectTo(*store, office);
    breakTheStateFile();
    const QString message = failure(asDirector(u"lnh_projects"_s, u"archive"_s,
                                               {{u"id"_s, idText(project)}, {u"expectedRevision"_s, 1}}));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(storedProject(project).archived);
}

} // namespace
} // namespace lnh
