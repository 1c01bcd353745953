// lnh_results: agents list, read and publish versioned results of the projects they may read,
// with file and link attachments checked against the run's folders; the Managing Director reviews
// them, browses the office's completed tasks and imports one as a result.

#include "base/FunctionRef.h"
#include "tools-office/PortfolioToolsFixture.h"
#include "workspaces/ResultAssets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString resultProjectUnavailable = u"This project is not available to this agent."_s;
const QString resultUnavailable = u"This result is not available to this agent."_s;
const QString staleResult =
    u"The record changed or expectedRevision is missing. Get the current record and retry with its revision."_s;
const QString outside =
    u"This file reference is outside the current run's permitted folders. A project's folder does not grant access."_s;
const QString notALink = u"Use an absolute permitted file path or a public HTTPS URL without credentials."_s;

// The attachments of one reference to the location.
QJsonArray oneReference(const QString& location)
{
    return QJsonArray{QJsonObject{{u"location"_s, location}}};
}

class ResultToolTest : public test::PortfolioToolsTest {
protected:
    ResultToolTest()
    {
        project = test::addProjectTo(*store, office);
        // Dana works on a task of the project, so she may read and contribute to it.
        store->editState([&](OfficeState& s) { s.job(workerJob)->projectID = project; });
    }

    // A file with some text, made with its folders; returns its path.
    QString makeFile(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("evidence");
        return path;
    }

    QJsonObject newResult(const QJsonObject& extra = {})
    {
        QJsonObject input{{u"projectID"_s, idText(project)},
                          {u"title"_s, u"Survey"_s},
                          {u"summary"_s, u"Short"_s},
                          {u"body"_s, u"Long"_s}};
        for (auto key = extra.begin(); key != extra.end(); ++key)
            input.insert(key.key(), key.value());
        return asWorker(u"lnh_results"_s, u"save"_s, input);
    }
    // The id of the result a successful save answered.
    static QUuid savedID(const QJsonObject& result) { return *uuidValue(payload(result)[u"result"_s][u"id"_s]); }

    QStringList listedTitles(const QJsonObject& reply)
    {
        QStringList titles;
        for (const QJsonValue& result : reply[u"results"_s].toArray())
            titles.append(result[u"title"_s].toString());
        return titles;
    }

    QUuid project;
};

TEST_F(ResultToolTest, ANewResultRecordsTheRunsJobAndAgent)
{
    const QJsonObject reply = payload(newResult());
    EXPECT_EQ(reply[u"note"_s],
              u"Saved in Results. Referenced files were not read or verified; existing permissions are unchanged."_s);
    const QJsonObject summary = reply[u"result"_s].toObject();
    EXPECT_EQ(summary.keys().size(), 15);
    EXPECT_EQ(summary[u"status"_s], u"inReview"_s);
    EXPECT_EQ(summary[u"version"_s].toInt(), 1);
    EXPECT_EQ(summary[u"revision"_s].toInt(), 1);
    EXPECT_EQ(summary[u"summary"_s], u"Short"_s);
    EXPECT_EQ(summary[u"sourceJobID"_s], idText(workerJob));
    EXPECT_EQ(summary[u"sourceTaskCreatedAt"_s], job(workerJob).created.toDateTime().toUTC().toString(Qt::ISODate));
    EXPECT_EQ(summary[u"remoteOfficeID"_s], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(summary[u"origin"_s][u"kind"_s], u"local"_s);
    const ProjectResult& stored = storedResult(*uuidValue(summary[u"id"_s]));
    EXPECT_EQ(stored.versions[0].authorAgentID, worker);
    EXPECT_EQ(stored.versions[0].sourceJobID, workerJob);
}

TEST_F(ResultToolTest, ASaveIsRefusedWithTheFirstProblemOfItsInput)
{
    const QUuid existing = addResult(project, {u"First"_s}, {}, worker);
    const QUuid elsewhere = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Other"_s; });
    const QUuid hidden = addResult(elsewhere, {u"Hidden"_s});
    const QString id = idText(existing);
    const QString projectID = idText(project);
    const struct {
        const char* name;
        QJsonObject input;
        QString failure;
    } cases[] = {
        {"a new result without a summary",
         {{u"projectID"_s, projectID}, {u"title"_s, u"T"_s}, {u"body"_s, u"B"_s}}, u"Provide summary as text."_s},
        {"a new result without a title", {{u"projectID"_s, projectID}, {u"summary"_s, u"S"_s}}, u"Provide title as text."_s},
        {"a new result with expectedRevision",
         {{u"projectID"_s, projectID}, {u"title"_s, u"T"_s}, {u"expectedRevision"_s, 0}},
         u"Do not supply expectedRevision for a new result."_s},
        {"a source task of its own",
         {{u"projectID"_s, projectID}, {u"id"_s, id}, {u"expectedRevision"_s, 1}, {u"sourceJobID"_s, idText(directorJob)}},
         u"Use import_task to preserve a historical task. Other operations cannot supply sourceJobID."_s},
        {"no project", {{u"title"_s, u"T"_s}}, u"Provide a valid projectID UUID."_s},
        {"a project the agent may not read", {{u"projectID"_s, idText(elsewhere)}, {u"title"_s, u"T"_s}}, resultProjectUnavailable},
        {"a result that does not exist", {{u"projectID"_s, projectID}, {u"id"_s, idText(newID())}}, resultUnavailable},
        {"a result of a project the agent may not read",
         {{u"projectID"_s, projectID}, {u"id"_s, idText(hidden)}, {u"expectedRevision"_s, 1}}, resultProjectUnavailable},
        {"a stale revision", {{u"projectID"_s, projectID}, {u"id"_s, id}, {u"expectedRevision"_s, 0}}, staleResult},
        {"no revision", {{u"projectID"_s, projectID}, {u"id"_s, id}}, staleResult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"save"_s, c.input)), c.failure);
    }
    EXPECT_EQ(store->state().results->size(), 2);
    EXPECT_EQ(storedResult(existing).versions.size(), 1);

    // The director may read both projects, but a result stays in its own.
    EXPECT_EQ(failure(asDirector(u"lnh_results"_s, u"save"_s,
                                 {{u"projectID"_s, idText(elsewhere)}, {u"id"_s, id}, {u"expectedRevision"_s, 1}})),
              u"A result cannot be moved to another project."_s);
    // The store's own rule on who may revise passes its message on.
    const QUuid colleagues = addResult(project, {u"Theirs"_s}, {}, colleague);
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"save"_s,
                               {{u"projectID"_s, projectID}, {u"id"_s, idText(colleagues)}, {u"expectedRevision"_s, 1},
                                {u"summary"_s, u"Mine now"_s}})),
              u"Only the author, an assigned revision agent or the Managing Director can revise this result."_s);
}

TEST_F(ResultToolTest, ANewVersionRepeatsWhatItDoesNotChange)
{
    const QString report = makeFile(folder + u"/report.md"_s);
    const QUuid id = savedID(newResult({{u"attachments"_s, oneReference(report)}}));
    const auto revise = [&](const QJsonObject& changes) {
        QJsonObject input{{u"projectID"_s, idText(project)},
                          {u"id"_s, idText(id)},
                          {u"expectedRevision"_s, storedResult(id).revision}};
        for (auto key = changes.begin(); key != changes.end(); ++key)
            input.insert(key.key(), key.value());
        return asWorker(u"lnh_results"_s, u"save"_s, input);
    };

    ASSERT_EQ(failure(revise({{u"body"_s, u"Longer"_s}})), QString());
    const ResultVersion& second = storedResult(id).versions.last();
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.summary, u"Short"_s);
    EXPECT_EQ(second.body, u"Longer"_s);
    EXPECT_EQ(second.attachments, storedResult(id).versions.first().attachments);
    EXPECT_EQ(storedResult(id).title, u"Survey"_s);

    // An empty list publishes a version without attachments.
    ASSERT_EQ(failure(revise({{u"attachments"_s, QJsonArray{}}, {u"title"_s, u"Survey, revised"_s}})), QString());
    EXPECT_TRUE(storedResult(id).versions.last().attachments.isEmpty());
    EXPECT_EQ(storedResult(id).title, u"Survey, revised"_s);
    EXPECT_EQ(storedResult(id).revision, 3);
}

TEST_F(ResultToolTest, AttachmentsAreFilesOfThePermittedFoldersOrPublicHttpsAddresses)
{
    const QString canonicalRun = QFileInfo(folder).canonicalFilePath();
    const QString report = makeFile(folder + u"/docs/report.md"_s);
    const QString secret = makeFile(dir.path() + u"/private/secret.md"_s);
    QFile::link(dir.path() + u"/private"_s, folder + u"/private-link"_s);
    QFile::link(folder, dir.path() + u"/run-link"_s);
    const QString invalid = u"Invalid attachment location."_s;
    const QString notReferences = u"attachments must be an array of at most 20 references."_s;
    QJsonArray twentyOne;
    for (int i = 0; i < 21; ++i)
        twentyOne.append(oneReference(u"https://example.com/"_s + QString::number(i)).first());

    const struct {
        const char* name;
        QJsonValue attachments;
        QString failure;
        QString stored; // the first attachment's location when accepted
    } cases[] = {
        {"a file of the run's folder", oneReference(report), {},
         canonicalRun + u"/docs/report.md"_s},
        {"a path with . and ..",
         oneReference(folder + u"/docs/./../docs/report.md"_s), {},
         canonicalRun + u"/docs/report.md"_s},
        {"a path through a link into the folder",
         oneReference(dir.path() + u"/run-link/docs/report.md"_s), {},
         canonicalRun + u"/docs/report.md"_s},
        {"a path whose link leaves the folder",
         oneReference(folder + u"/private-link/secret.md"_s), outside, {}},
        {"a path that climbs out", oneReference(folder + u"/../private/secret.md"_s),
         outside, {}},
        {"a file outside", oneReference(secret), outside, {}},
        {"an https address", oneReference(u"https://example.com/report"_s), {},
         u"https://example.com/report"_s},
        {"an http address", oneReference(u"http://example.com/report"_s), notALink, {}},
        {"an https address with a user", oneReference(u"https://me@example.com/"_s),
         notALink, {}},
        {"an https address with a password", oneReference(u"https://:pw@example.com/"_s),
         notALink, {}},
        {"an https address without a host", oneReference(u"https:///report"_s), notALink,
         {}},
        {"a relative path", oneReference(u"docs/report.md"_s), notALink, {}},
        {"a location with NUL", oneReference(folder + QChar(0)), invalid, {}},
        {"a location over 4,096 bytes", oneReference(u'/' + QString(4096, u'a')), invalid,
         {}},
        {"a location of 4,096 bytes", oneReference(u"https://e.com/"_s + QString(4082, u'a')),
         {}, u"https://e.com/"_s + QString(4082, u'a')},
        {"no location", QJsonArray{QJsonObject{{u"title"_s, u"Report"_s}}}, u"Provide location as text."_s, {}},
        {"an unknown key", QJsonArray{QJsonObject{{u"location"_s, report}, {u"path"_s, report}}},
         u"Unknown field(s): path"_s, {}},
        {"a reference that is no object", QJsonArray{report}, notReferences, {}},
        {"an object instead of a list", QJsonObject{{u"location"_s, report}}, notReferences, {}},
        {"21 references", twentyOne, notReferences, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject result = newResult({{u"attachments"_s, c.attachments}});
        ASSERT_EQ(failure(result), c.failure);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(storedResult(savedID(result)).versions[0].attachments[0].location, c.stored);
        }
    }
}

TEST_F(ResultToolTest, AnAttachmentKeepsItsTitleAndIDOrGetsNewOnes)
{
    const QUuid given = newID();
    const QUuid id = savedID(newResult(
        {{u"attachments"_s,
          QJsonArray{QJsonObject{{u"location"_s, u"https://example.com/a"_s}, {u"title"_s, u"Floor plan"_s}, {u"id"_s, idText(given)}},
                     QJsonObject{{u"location"_s, u"https://example.com/b"_s}, {u"title"_s, QJsonValue()}}}}}));
    const QList<ResultAttachment>& attachments = storedResult(id).versions[0].attachments;
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0].id, given);
    EXPECT_EQ(attachments[0].title, u"Floor plan"_s);
    EXPECT_EQ(attachments[1].title, QString());
    EXPECT_FALSE(attachments[1].id.isNull());
}

TEST_F(ResultToolTest, PermittedFoldersComeFromTheOfficeAndARootFolderAdmitsEveryPath)
{
    const QString library = makeFile(dir.path() + u"/library/notes.md"_s);
    const QString shared = makeFile(dir.path() + u"/shared/plan.md"_s);
    const auto attach = [&](const QString& path) {
        return failure(newResult({{u"attachments"_s, oneReference(path)}}));
    };
    EXPECT_EQ(attach(library), outside);
    EXPECT_EQ(attach(shared), outside);
    store->editState([&](OfficeState& s) {
        s.office(office)->projectLibraryFolders = QList<QString>{dir.path() + u"/library"_s};
        s.office(office)->macAccess = MacAccessPolicy{MacAccessMode::folders, {dir.path() + u"/shared"_s}};
    });
    EXPECT_EQ(attach(library), QString());
    EXPECT_EQ(attach(shared), QString());
    EXPECT_EQ(attach(u"/etc/hostname"_s), outside);
    store->editState([&](OfficeState& s) { s.office(office)->macAccess = MacAccessPolicy{MacAccessMode::folders, {u"/"_s}}; });
    EXPECT_EQ(attach(u"/etc/hostname"_s), QString());
}

TEST_F(ResultToolTest, APreservedCopyThePreviousVersionNamedMayStay)
{
    const QString assets = workspaces::resultAssetStorageRoot(*store);
    const QString copy = makeFile(assets + u"/ab12/report.md"_s);
    const QString restored = makeFile(QFileInfo(assets).path() + u"/RestoredAssets/cd34/plan.md"_s);
    const QString unnamed = makeFile(assets + u"/ef56/other.md"_s);
    const QUuid id = addResult(project, {u"First"_s}, [&](ProjectResult& r) {
        r.versions[0].attachments = {ResultAttachment{newID(), u"Report"_s, copy},
                                     ResultAttachment{newID(), u"Plan"_s, restored}};
    }, worker);
    const auto revise = [&](const QStringList& locations) {
        QJsonArray references;
        for (const QString& location : locations)
            references.append(QJsonObject{{u"location"_s, location}});
        return failure(asWorker(u"lnh_results"_s, u"save"_s,
                                {{u"projectID"_s, idText(project)},
                                 {u"id"_s, idText(id)},
                                 {u"expectedRevision"_s, storedResult(id).revision},
                                 {u"summary"_s, QString(u"Again "_s + QString::number(storedResult(id).revision))},
                                 {u"attachments"_s, references}}));
    };
    EXPECT_EQ(revise({copy, restored}), QString());
    EXPECT_EQ(revise({unnamed}), outside);
    // The copies stay listable while each version names them.
    EXPECT_EQ(revise({copy}), QString());
    EXPECT_EQ(revise({restored}), outside);
}

TEST_F(ResultToolTest, SymbolicLinksAreFollowedFortyTimesAtMost)
{
    makeFile(folder + u"/target.md"_s);
    // link0 -> link1 -> ... -> link40 -> target.md: a path through link0 follows 41 links.
    for (int i = 0; i <= 40; ++i) {
        const QString next = i == 40 ? u"target.md"_s : u"link%1"_s.arg(i + 1);
        ASSERT_TRUE(QFile::link(next, folder + u"/link%1"_s.arg(i)));
    }
    const auto attach = [&](const QString& name) {
        return failure(newResult({{u"attachments"_s, oneReference(folder + u'/' + name)}}));
    };
    EXPECT_EQ(attach(u"link1"_s), QString());
    EXPECT_EQ(attach(u"link0"_s), u"The file reference contains a symbolic-link loop."_s);
    ASSERT_TRUE(QFile::link(u"loop"_s, folder + u"/loop"_s));
    EXPECT_EQ(attach(u"loop/file.md"_s), u"The file reference contains a symbolic-link loop."_s);
}

TEST_F(ResultToolTest, ARunWithoutAnAbsoluteFolderCannotAttachFiles)
{
    folder = u"relative/run"_s;
    EXPECT_EQ(failure(newResult({{u"attachments"_s, QJsonArray{}}})), u"A permitted folder must be an absolute path."_s);
    EXPECT_EQ(failure(newResult()), QString());
}

TEST_F(ResultToolTest, ListShowsTheResultsOfReadableProjectsByOrigin)
{
    const QUuid hiddenProject = test::addProjectTo(*store, office);
    const QUuid shelvedProject = test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.archived = true;
        p.ownerAgentID = worker;
    });
    store->editState([&](OfficeState& s) { s.job(directorJob)->targetOfficeID = tessik; });
    const auto titled = [&](const QString& title, double updated, const std::function<void(ProjectResult&)>& more = {}) {
        return [=](ProjectResult& r) {
            r.title = title;
            r.updatedAt = Date{updated};
            if (more)
                more(r);
        };
    };
    addResult(project, {u"a"_s}, titled(u"Local"_s, 10));
    addResult(project, {u"a"_s}, titled(u"From the gateway"_s, 30, [&](ProjectResult& r) {
        r.versions[0].remoteOfficeID = gateway;
    }));
    addResult(project, {u"a"_s}, titled(u"From a Tessik task"_s, 20, [&](ProjectResult& r) {
        r.versions[0].sourceJobID = directorJob;
        r.status = ResultStatus::approved;
    }));
    addResult(project, {u"a"_s}, titled(u"Archived"_s, 40, [](ProjectResult& r) { r.archived = true; }));
    addResult(hiddenProject, {u"a"_s}, titled(u"Hidden"_s, 50));
    addResult(shelvedProject, {u"a"_s}, titled(u"In a shelved project"_s, 60));

    const struct {
        const char* name;
        QJsonObject input;
        QStringList titles;
    } cases[] = {
        {"every origin", {}, {u"From the gateway"_s, u"From a Tessik task"_s, u"Local"_s}},
        {"local only", {{u"remoteOfficeID"_s, QJsonValue()}}, {u"Local"_s}},
        {"the gateway's", {{u"remoteOfficeID"_s, idText(gateway)}}, {u"From the gateway"_s}},
        {"the Tessik office's, through the source task", {{u"remoteOfficeID"_s, idText(tessik)}},
         {u"From a Tessik task"_s}},
        {"approved ones", {{u"status"_s, u"approved"_s}}, {u"From a Tessik task"_s}},
        {"archived ones too", {{u"includeArchived"_s, true}},
         {u"In a shelved project"_s, u"Archived"_s, u"From the gateway"_s, u"From a Tessik task"_s, u"Local"_s}},
        {"of one project", {{u"projectID"_s, idText(project)}, {u"limit"_s, 1}}, {u"From the gateway"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = payload(asWorker(u"lnh_results"_s, u"list"_s, c.input));
        // Dana may read only her task's project; the others' results are left out without a word.
        EXPECT_EQ(listedTitles(reply), c.titles);
    }
    EXPECT_EQ(payload(asWorker(u"lnh_results"_s, u"list"_s, {{u"limit"_s, 1}}))[u"nextOffset"_s].toInt(), 1);
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"list"_s, {{u"projectID"_s, idText(hiddenProject)}})),
              resultProjectUnavailable);
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"list"_s, {{u"sourceJobID"_s, idText(workerJob)}})),
              u"Use import_task to preserve a historical task. Other operations cannot supply sourceJobID."_s);
}

TEST_F(ResultToolTest, GetReadsOneVersionAndAPageOfComments)
{
    const QUuid id = addResult(project, {u"First"_s, u"Second"_s}, [&](ProjectResult& r) {
        r.versions[1].remoteOfficeID = gateway;
        r.versions[1].authorAgentID = worker;
        for (int i = 0; i < 120; ++i)
            r.comments.append(ResultComment{newID(), u"Comment %1"_s.arg(i), Date{double(i)}, std::nullopt});
    });
    const auto get = [&](const QJsonObject& more = {}) {
        QJsonObject input{{u"id"_s, idText(id)}};
        for (auto key = more.begin(); key != more.end(); ++key)
            input.insert(key.key(), key.value());
        return asWorker(u"lnh_results"_s, u"get"_s, input);
    };

    const QJsonObject latest = payload(get());
    EXPECT_EQ(latest.keys(), (QStringList{u"commentCount"_s, u"comments"_s, u"content"_s, u"nextCommentsOffset"_s,
                                          u"result"_s, u"versions"_s}));
    EXPECT_EQ(latest[u"content"_s][u"number"_s].toInt(), 2);
    EXPECT_EQ(latest[u"content"_s][u"body"_s], u"Second in full"_s);
    EXPECT_EQ(latest[u"content"_s][u"origin"_s][u"kind"_s], u"openclaw"_s);
    EXPECT_EQ(latest[u"content"_s][u"authorAgentID"_s], idText(worker));
    EXPECT_EQ(latest[u"comments"_s].toArray().size(), 50);
    EXPECT_EQ(latest[u"comments"_s][0].toObject(),
              (QJsonObject{{u"id"_s, idText(storedResult(id).comments[0].id)},
                           {u"text"_s, u"Comment 0"_s},
                           {u"createdAt"_s, u"2001-01-01T00:00:00Z"_s}}));
    EXPECT_EQ(latest[u"nextCommentsOffset"_s].toInt(), 50);
    EXPECT_EQ(latest[u"commentCount"_s].toInt(), 120);
    const QJsonArray versions = latest[u"versions"_s].toArray();
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0][u"authorAgentID"_s], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(versions[0][u"origin"_s][u"kind"_s], u"local"_s);
    EXPECT_EQ(versions[1][u"origin"_s][u"kind"_s], u"openclaw"_s);

    const QJsonObject tail = payload(get({{u"commentsOffset"_s, 100}, {u"version"_s, 1}}));
    EXPECT_EQ(tail[u"comments"_s].toArray().size(), 20);
    EXPECT_EQ(tail[u"nextCommentsOffset"_s], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(tail[u"content"_s][u"summary"_s], u"First"_s);

    EXPECT_EQ(failure(get({{u"version"_s, 3}})), u"That result version does not exist."_s);
    EXPECT_EQ(failure(get({{u"version"_s, 0}})), u"version must be an integer between 1 and 100000."_s);
    EXPECT_EQ(failure(get({{u"version"_s, 100001}})), u"version must be an integer between 1 and 100000."_s);
    EXPECT_EQ(failure(get({{u"commentsOffset"_s, 10001}})), u"commentsOffset must be an integer between 0 and 10000."_s);
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"get"_s, {{u"id"_s, idText(newID())}})), resultUnavailable);
    const QUuid hidden = addResult(test::addProjectTo(*store, office), {u"Hidden"_s});
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"get"_s, {{u"id"_s, idText(hidden)}})), resultProjectUnavailable);
}

TEST_F(ResultToolTest, TheSummaryCutsTheLatestVersionsSummary)
{
    const QUuid id = addResult(project, {QString(2500, u'x')}, [](ProjectResult& r) {
        r.versions[0].attachments = {ResultAttachment{newID(), {}, u"https://example.com/"_s}};
    });
    const QJsonObject summary = payload(asWorker(u"lnh_results"_s, u"get"_s, {{u"id"_s, idText(id)}}))[u"result"_s]
                                    .toObject();
    EXPECT_EQ(summary[u"summary"_s].toString().size(), 2000);
    EXPECT_EQ(summary[u"attachmentCount"_s].toInt(), 1);
    EXPECT_EQ(summary[u"sourceTaskCreatedAt"_s], QJsonValue(QJsonValue::Null));
}

TEST_F(ResultToolTest, CommentsAndReviewsGoThroughTheStore)
{
    const QUuid id = addResult(project, {u"First"_s}, {}, worker);
    const QJsonObject commented =
        payload(asWorker(u"lnh_results"_s, u"comment"_s, {{u"id"_s, idText(id)}, {u"text"_s, u"Looks right"_s}}));
    EXPECT_EQ(commented[u"result"_s][u"commentCount"_s].toInt(), 1);
    EXPECT_EQ(storedResult(id).comments[0].authorAgentID, worker);
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"comment"_s, {{u"id"_s, idText(id)}})), u"Provide text as text."_s);

    const qint64 revision = storedResult(id).revision;
    const auto review = [&](const QJsonObject& more, const QUuid& desk, const QUuid& job) {
        QJsonObject input{{u"id"_s, idText(id)}, {u"expectedRevision"_s, revision}};
        for (auto key = more.begin(); key != more.end(); ++key)
            input.insert(key.key(), key.value());
        return failure(call(u"lnh_results"_s, {{u"operation"_s, u"review"_s}, {u"input"_s, input}}, desk, job));
    };
    const QString choose = u"Choose inReview, changesRequested or approved."_s;
    EXPECT_EQ(review({{u"status"_s, u"draft"_s}, {u"feedback"_s, u"x"_s}}, director, directorJob), choose);
    EXPECT_EQ(review({{u"feedback"_s, u"x"_s}}, director, directorJob), choose);
    EXPECT_EQ(review({{u"status"_s, u"approved"_s}}, director, directorJob), u"Provide feedback as text."_s);
    EXPECT_EQ(review({{u"status"_s, u"approved"_s}, {u"feedback"_s, u"Good"_s}, {u"expectedRevision"_s, 0}}, director,
                     directorJob),
              staleResult);
    EXPECT_EQ(review({{u"status"_s, u"approved"_s}, {u"feedback"_s, u"Mine"_s}}, worker, workerJob),
              u"Ask the Managing Director to manage projects and reviews."_s);
    EXPECT_EQ(storedResult(id).revision, revision);

    const QJsonObject reviewed = payload(asDirector(
        u"lnh_results"_s, u"review"_s,
        {{u"id"_s, idText(id)}, {u"expectedRevision"_s, revision}, {u"status"_s, u"approved"_s}, {u"feedback"_s, u"Good"_s}}));
    EXPECT_EQ(reviewed[u"result"_s][u"status"_s], u"approved"_s);
    EXPECT_EQ(reviewed[u"note"_s],
              u"Review feedback saved. No new task was started; delegate revision work through the usual office flow."_s);
    EXPECT_EQ(storedResult(id).comments.last().text, u"Good"_s);

    // The director never approves a version of its own.
    const QUuid own = addResult(project, {u"Mine"_s}, {}, director);
    EXPECT_EQ(failure(asDirector(u"lnh_results"_s, u"review"_s,
                                 {{u"id"_s, idText(own)}, {u"expectedRevision"_s, 1}, {u"status"_s, u"approved"_s},
                                  {u"feedback"_s, u""_s}})),
              u"An agent cannot approve its own result. Ask the user to review it."_s);
}

TEST_F(ResultToolTest, ArchiveAndRestoreNeedTheDirectorAndTheCurrentRevision)
{
    const QUuid id = addResult(project, {u"First"_s});
    const auto flip = [&](const QString& operation, qint64 revision, const QUuid& desk, const QUuid& job) {
        return call(u"lnh_results"_s,
                    {{u"operation"_s, operation}, {u"input"_s, QJsonObject{{u"id"_s, idText(id)}, {u"expectedRevision"_s, revision}}}},
                    desk, job);
    };
    EXPECT_EQ(failure(flip(u"archive"_s, 1, worker, workerJob)), u"Ask the Managing Director to manage projects and reviews."_s);
    EXPECT_EQ(failure(flip(u"archive"_s, 0, director, directorJob)), staleResult);
    // Restoring a result that is not archived answers it unchanged.
    EXPECT_EQ(payload(flip(u"restore"_s, 1, director, directorJob))[u"result"_s][u"revision"_s].toInt(), 1);
    clock.advance(60);
    const QJsonObject archived = payload(flip(u"archive"_s, 1, director, directorJob))[u"result"_s].toObject();
    EXPECT_EQ(archived[u"archived"_s], true);
    EXPECT_EQ(archived[u"revision"_s].toInt(), 2);
    EXPECT_EQ(storedResult(id).updatedAt, clock.date());
    EXPECT_TRUE(storedResult(id).archived);
}

TEST_F(ResultToolTest, AnUnknownOperationNeedsAReadableResultFirst)
{
    const QUuid id = addResult(project, {u"First"_s});
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"publish"_s, {{u"id"_s, idText(id)}})), u"Unknown Results operation."_s);
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"publish"_s)), u"Provide a valid id UUID."_s);
}

TEST_F(ResultToolTest, TheDirectorBrowsesTheOfficesCompletedTasksNewestFirst)
{
    const Date moment{5000};
    QList<QUuid> tied{newID(), newID()};
    std::ranges::sort(tied, [](const QUuid& a, const QUuid& b) { return json::uuidText(a) < json::uuidText(b); });
    const auto done = [&](const QString& title, Date created, FunctionRef<void(Job&)> more = {}) {
        return taskOf(worker, JobStatus::done, [&](Job& j) {
            j.title = title;
            j.created = created;
            if (more)
                more(j);
        });
    };
    done(u"Oldest"_s, Date{1000});
    // Two created at the same moment, added in reverse order of their ids.
    done(u"Tied second"_s, moment, [&](Job& j) { j.id = tied[1]; });
    done(u"Tied first"_s, moment, [&](Job& j) { j.id = tied[0]; });
    done(u"Delegated"_s, Date{6000}, [&](Job& j) { j.targetOfficeID = tessik; });
    taskOf(annexDirector, JobStatus::done);
    taskOf(worker, JobStatus::failed);

    const auto titles = [&](const QJsonObject& input) {
        QStringList found;
        for (const QJsonValue& task : payload(asDirector(u"lnh_results"_s, u"tasks"_s, input))[u"tasks"_s].toArray())
            found.append(task[u"title"_s].toString());
        return found;
    };
    EXPECT_EQ(titles({}), (QStringList{u"Delegated"_s, u"Tied first"_s, u"Tied second"_s, u"Oldest"_s}));
    EXPECT_EQ(titles({{u"remoteOfficeID"_s, QJsonValue()}}), (QStringList{u"Tied first"_s, u"Tied second"_s, u"Oldest"_s}));
    EXPECT_EQ(titles({{u"remoteOfficeID"_s, idText(tessik)}}), QStringList{u"Delegated"_s});
    const QJsonObject page = payload(asDirector(u"lnh_results"_s, u"tasks"_s, {{u"limit"_s, 1}}));
    EXPECT_EQ(page[u"total"_s].toInt(), 4);
    EXPECT_EQ(page[u"nextOffset"_s].toInt(), 1);
    const QJsonObject record = page[u"tasks"_s][0].toObject();
    EXPECT_EQ(record.keys().size(), 12);
    EXPECT_EQ(record[u"authorName"_s], u"Dana"_s);
    EXPECT_EQ(record[u"origin"_s][u"kind"_s], u"tessik"_s);
    EXPECT_EQ(record[u"savedResultIDs"_s].toArray(), QJsonArray());

    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"tasks"_s)),
              u"Only the Managing Director can browse completed office tasks."_s);
    EXPECT_EQ(failure(asDirector(u"lnh_results"_s, u"tasks"_s, {{u"projectID"_s, idText(project)}})),
              u"Unknown field(s): projectID"_s);
}

TEST_F(ResultToolTest, ATasksBodyIsReadInPagesOfCharacters)
{
    // Each character is two UTF-16 units: a letter and its combining accent.
    QString text;
    for (int i = 0; i < 30000; ++i)
        text += u"e\u0301"_s;
    const QUuid task = taskOf(worker, JobStatus::done, [&](Job& j) { j.text = text; });
    const auto read = [&](const QJsonObject& more) {
        QJsonObject input{{u"id"_s, idText(task)}};
        for (auto key = more.begin(); key != more.end(); ++key)
            input.insert(key.key(), key.value());
        return asDirector(u"lnh_results"_s, u"tasks"_s, input);
    };
    const QJsonObject first = payload(read({}));
    EXPECT_EQ(first[u"body"_s].toString().size(), 48000);
    EXPECT_EQ(first[u"bodyLength"_s].toInt(), 30000);
    EXPECT_EQ(first[u"nextBodyOffset"_s].toInt(), 24000);
    EXPECT_EQ(first[u"task"_s][u"bodyLength"_s].toInt(), 30000);
    const QJsonObject last = payload(read({{u"bodyOffset"_s, 24000}}));
    EXPECT_EQ(last[u"body"_s].toString().size(), 12000);
    EXPECT_EQ(last[u"nextBodyOffset"_s], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(failure(read({{u"bodyOffset"_s, 160001}})), u"bodyOffset must be an integer between 0 and 160000."_s);
    EXPECT_EQ(failure(asDirector(u"lnh_results"_s, u"tasks"_s, {{u"id"_s, idText(workerJob)}})),
              u"This completed task is not available in your office."_s);
}

TEST_F(ResultToolTest, TheDirectorImportsACompletedTaskOnce)
{
    const QUuid task = taskOf(worker, JobStatus::done, [](Job& j) {
        j.title = u"Market scan"_s;
        j.text = u"Three competitors."_s;
    });
    const QJsonObject input{{u"projectID"_s, idText(project)}, {u"sourceJobID"_s, idText(task)}};
    const QJsonObject imported = payload(asDirector(u"lnh_results"_s, u"import_task"_s, input));
    EXPECT_EQ(imported[u"note"_s], u"Original task content and source preserved. This is historical evidence, not a "
                                   "freshly verified project status."_s);
    const QUuid id = *uuidValue(imported[u"result"_s][u"id"_s]);
    EXPECT_EQ(storedResult(id).versions[0].authorAgentID, worker);
    EXPECT_EQ(storedResult(id).versions[0].body, u"Three competitors."_s);
    EXPECT_EQ(payload(asDirector(u"lnh_results"_s, u"import_task"_s, input))[u"result"_s][u"id"_s], idText(id));
    EXPECT_EQ(store->state().results->size(), 1);
    const QJsonObject detail = payload(asDirector(u"lnh_results"_s, u"tasks"_s, {{u"id"_s, idText(task)}}));
    EXPECT_EQ(detail[u"task"_s][u"savedResultIDs"_s].toArray(), QJsonArray{idText(id)});

    // The key check comes before the director check.
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"import_task"_s, {{u"id"_s, idText(task)}})),
              u"Unknown field(s): id"_s);
    EXPECT_EQ(failure(asWorker(u"lnh_results"_s, u"import_task"_s, input)),
              u"Only the Managing Director can import historical tasks."_s);
    EXPECT_EQ(failure(asDirector(u"lnh_results"_s, u"import_task"_s, {{u"projectID"_s, idText(project)}})),
              u"Provide a valid sourceJobID UUID."_s);
}

} // namespace
} // namespace lnh
