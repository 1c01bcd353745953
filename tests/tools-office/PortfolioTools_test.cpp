// What lnh_projects and lnh_results share: their definitions, the check that the calling run is
// still live, the argument keys, the readers of values with their messages, paging and the reply.

#include "tools-office/PortfolioToolsFixture.h"
#include "tools/ManagedTools.h"
#include "support/Tasks.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString runEnded = u"This agent run is no longer active in its office."_s;

class PortfolioToolsFrameTest : public test::PortfolioToolsTest {};

// The keys of a schema's input properties, sorted.
QStringList inputKeysOf(const QJsonObject& definition)
{
    return definition[u"inputSchema"_s][u"properties"_s][u"input"_s][u"properties"_s].toObject().keys();
}

TEST_F(PortfolioToolsFrameTest, TheTwoDefinitionsAreClosedSchemasOfTheirOperations)
{
    const QList<QJsonObject>& definitions = PortfolioTools::definitions();
    ASSERT_EQ(definitions.size(), 2);
    EXPECT_NO_THROW(ManagedTools::definitions(definitions));
    EXPECT_EQ(definitions[0][u"name"_s], u"lnh_projects"_s);
    EXPECT_EQ(definitions[1][u"name"_s], u"lnh_results"_s);
    EXPECT_TRUE(definitions[0][u"description"_s].toString().startsWith(u"Read and manage the app's Projects. "_s));
    EXPECT_TRUE(definitions[1][u"description"_s].toString().endsWith(u"Feedback never enqueues work."_s));

    for (const QJsonObject& definition : definitions) {
        SCOPED_TRACE(definition[u"name"_s].toString().toStdString());
        const QJsonObject schema = definition[u"inputSchema"_s].toObject();
        EXPECT_EQ(schema[u"required"_s].toArray(), QJsonArray{u"operation"_s});
        EXPECT_EQ(schema[u"additionalProperties"_s], false);
        EXPECT_EQ(schema[u"properties"_s].toObject().keys(), (QStringList{u"input"_s, u"operation"_s}));
        EXPECT_EQ(schema[u"properties"_s][u"input"_s][u"additionalProperties"_s], false);
        EXPECT_EQ(schema[u"properties"_s][u"input"_s][u"properties"_s][u"limit"_s].toObject(),
                  (QJsonObject{{u"type"_s, u"integer"_s}, {u"minimum"_s, 1}, {u"maximum"_s, 100}}));
        EXPECT_EQ(schema[u"properties"_s][u"input"_s][u"properties"_s][u"offset"_s].toObject(),
                  (QJsonObject{{u"type"_s, u"integer"_s}, {u"minimum"_s, 0}, {u"maximum"_s, 10000}}));
    }
    EXPECT_EQ(definitions[0][u"inputSchema"_s][u"properties"_s][u"operation"_s][u"enum"_s].toArray(),
              (QJsonArray{u"list"_s, u"get"_s, u"save"_s, u"archive"_s, u"restore"_s}));
    EXPECT_EQ(definitions[1][u"inputSchema"_s][u"properties"_s][u"operation"_s][u"enum"_s].toArray(),
              (QJsonArray{u"list"_s, u"get"_s, u"save"_s, u"comment"_s, u"review"_s, u"archive"_s, u"restore"_s,
                          u"tasks"_s, u"import_task"_s}));
    EXPECT_EQ(inputKeysOf(definitions[0]),
              (QStringList{u"dueDate"_s, u"expectedRevision"_s, u"folder"_s, u"goal"_s, u"id"_s, u"includeArchived"_s,
                           u"limit"_s, u"linkedOfficeIDs"_s, u"name"_s, u"nextStep"_s, u"offset"_s, u"ownerAgentID"_s,
                           u"priority"_s, u"remoteOfficeID"_s, u"status"_s}));
    EXPECT_EQ(inputKeysOf(definitions[1]),
              (QStringList{u"attachments"_s, u"body"_s, u"bodyOffset"_s, u"commentsOffset"_s, u"expectedRevision"_s,
                           u"feedback"_s, u"id"_s, u"includeArchived"_s, u"limit"_s, u"offset"_s, u"projectID"_s,
                           u"remoteOfficeID"_s, u"sourceJobID"_s, u"status"_s, u"summary"_s, u"text"_s, u"title"_s,
                           u"version"_s}));
    const QJsonObject attachments = definitions[1][u"inputSchema"_s][u"properties"_s][u"input"_s][u"properties"_s]
                                                   [u"attachments"_s].toObject();
    EXPECT_EQ(attachments[u"maxItems"_s].toInt(), 20);
    EXPECT_EQ(attachments[u"items"_s][u"required"_s].toArray(), QJsonArray{u"location"_s});
    EXPECT_EQ(attachments[u"items"_s][u"additionalProperties"_s], false);
}

TEST_F(PortfolioToolsFrameTest, OnlyALiveRunOfALocalOfficeIsAnswered)
{
    const QUuid queued = taskOf(worker, JobStatus::queued);
    const QUuid waiting = taskOf(worker, JobStatus::approval);
    const QUuid finished = taskOf(worker, JobStatus::done);
    const QUuid stopped = taskOf(worker, JobStatus::stopped);
    const struct {
        const char* name;
        std::function<void(OfficeState&)> change;
        QUuid job;
        bool answered;
    } cases[] = {
        {"a running job", {}, workerJob, true},
        {"a job awaiting approval", {}, waiting, true},
        {"a job queued again", {}, queued, false},
        {"a finished job", {}, finished, false},
        {"a stopped job", {}, stopped, false},
        {"a job that does not exist", {}, newID(), false},
        {"another agent's job", {}, directorJob, false},
        {"an archived desk", [&](OfficeState& s) { s.desk(worker)->archived = true; }, workerJob, false},
        {"a desk moved to another local office", [&](OfficeState& s) { s.desk(worker)->officeID = annex; }, workerJob,
         false},
        {"a job moved to another office", [&](OfficeState& s) { s.job(workerJob)->officeID = annex; }, workerJob, false},
        {"an office that is no longer local", [&](OfficeState& s) { s.office(office)->driver = u"openclaw"_s; },
         workerJob, false},
    };
    const Desk asTheRunKnowsIt = *store->desk(worker);
    const OfficeState before = store->state();
    const QJsonObject list{{u"operation"_s, u"list"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setState(before);
        if (c.change)
            store->editState(c.change);
        for (const QString& tool : {u"lnh_projects"_s, u"lnh_results"_s})
            EXPECT_EQ(failure(test::awaited(PortfolioTools::handle(tool, list, *store, asTheRunKnowsIt, c.job, folder))),
                      c.answered ? QString() : runEnded);
    }

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(failure(test::awaited(PortfolioTools::handle(u"lnh_projects"_s, list, *store, asTheRunKnowsIt, workerJob, folder,
                                             cancelled))),
              u"The work was cancelled."_s);
}

TEST_F(PortfolioToolsFrameTest, ArgumentsAreCheckedKeyByKeyBeforeTheOperation)
{
    const struct {
        const char* name;
        QString tool;
        QJsonObject arguments;
        QString failure; // empty: answered
    } cases[] = {
        {"no input", u"lnh_projects"_s, {{u"operation"_s, u"list"_s}}, {}},
        {"an unknown tool", u"lnh_portfolio"_s, {{u"operation"_s, u"list"_s}}, u"Unknown portfolio tool."_s},
        {"an extra top-level key", u"lnh_projects"_s, {{u"operation"_s, u"list"_s}, {u"foo"_s, 1}},
         u"Unknown field(s): foo"_s},
        {"input that is a list", u"lnh_projects"_s, {{u"operation"_s, u"list"_s}, {u"input"_s, QJsonArray{}}},
         u"input must be an object."_s},
        {"input that is null", u"lnh_results"_s, {{u"operation"_s, u"list"_s}, {u"input"_s, QJsonValue()}},
         u"input must be an object."_s},
        {"no operation", u"lnh_projects"_s, {{u"input"_s, QJsonObject{}}}, u"Provide operation as text."_s},
        {"an operation that is no text", u"lnh_results"_s, {{u"operation"_s, 3}}, u"Provide operation as text."_s},
        {"two unknown input keys, named in order", u"lnh_projects"_s,
         {{u"operation"_s, u"list"_s}, {u"input"_s, QJsonObject{{u"zeta"_s, 1}, {u"alpha"_s, 2}}}},
         u"Unknown field(s): alpha, zeta"_s},
        {"a key of the other tool", u"lnh_projects"_s,
         {{u"operation"_s, u"list"_s}, {u"input"_s, QJsonObject{{u"projectID"_s, idText(newID())}}}},
         u"Unknown field(s): projectID"_s},
        {"an unknown key before an unknown operation", u"lnh_results"_s,
         {{u"operation"_s, u"dance"_s}, {u"input"_s, QJsonObject{{u"tempo"_s, 1}}}}, u"Unknown field(s): tempo"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(call(c.tool, c.arguments, worker, workerJob)), c.failure);
    }
}

// What a list call answers for one value of a key: "" for accepted, else the message.
struct ValueCase {
    const char* name;
    const char* key;
    QJsonValue value;
    QString failure;
};

TEST_F(PortfolioToolsFrameTest, ValuesAreReadStrictlyWithTheKeysMessage)
{
    const QString limitMessage = u"limit must be an integer between 1 and 100."_s;
    const QString offsetMessage = u"offset must be an integer between 0 and 10000."_s;
    const ValueCase cases[] = {
        {"limit 1", "limit", 1, {}},
        {"limit 100", "limit", 100, {}},
        {"limit 5.0", "limit", 5.0, {}},
        {"limit 0", "limit", 0, limitMessage},
        {"limit 101", "limit", 101, limitMessage},
        {"limit 2.5", "limit", 2.5, limitMessage},
        {"limit true", "limit", true, limitMessage},
        {"limit as text", "limit", u"5"_s, limitMessage},
        {"limit null", "limit", QJsonValue(), limitMessage},
        {"offset 10000", "offset", 10000, {}},
        {"offset 10001", "offset", 10001, offsetMessage},
        {"offset -1", "offset", -1, offsetMessage},
        {"includeArchived 1", "includeArchived", 1, u"includeArchived must be true or false."_s},
        {"includeArchived false", "includeArchived", false, {}},
        {"status archived", "status", u"archived"_s, u"Unknown status."_s},
        {"status as a number", "status", 1, u"Provide status as text."_s},
        {"remoteOfficeID null", "remoteOfficeID", QJsonValue(), {}},
        {"remoteOfficeID lower case", "remoteOfficeID", idText(gateway).toLower(), {}},
        {"remoteOfficeID in braces", "remoteOfficeID", QString(u'{' + idText(gateway) + u'}'),
         u"Provide a valid remoteOfficeID UUID."_s},
        {"remoteOfficeID as a number", "remoteOfficeID", 7, u"Provide remoteOfficeID as text."_s},
        {"remoteOfficeID nil", "remoteOfficeID", u"00000000-0000-0000-0000-000000000000"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(asWorker(u"lnh_projects"_s, u"list"_s, {{QString::fromLatin1(c.key), c.value}})), c.failure);
    }
}

TEST_F(PortfolioToolsFrameTest, ExpectedRevisionIsReadExactlyUpToTheLargest64BitInteger)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) { p.revision = 9223372036854775807; });
    // The arguments as an agent's client writes them, read from JSON text as the broker does.
    const auto restore = [&](const QString& revision) {
        const QByteArray text = (u"{\"operation\":\"restore\",\"input\":{\"id\":\""_s + idText(project)
                                 + u"\",\"expectedRevision\":"_s + revision + u"}}"_s)
                                    .toUtf8();
        return call(u"lnh_projects"_s, QJsonDocument::fromJson(text).object(), director, directorJob);
    };
    const QString stale =
        u"The record changed or expectedRevision is missing. Get the current record and retry with its revision."_s;
    const QString outOfRange = u"expectedRevision must be an integer between 0 and 9223372036854775807."_s;
    // Through a double, each of these would read as the stored revision.
    EXPECT_EQ(failure(restore(u"9223372036854775806"_s)), stale);
    EXPECT_EQ(failure(restore(u"9223372036854775000"_s)), stale);
    EXPECT_EQ(failure(restore(u"9223372036854775808"_s)), outOfRange);
    EXPECT_EQ(failure(restore(u"-1"_s)), outOfRange);
    EXPECT_EQ(failure(restore(u"1.5"_s)), outOfRange);
    EXPECT_EQ(failure(restore(u"null"_s)), outOfRange);

    // The project is not archived, so restoring it changes nothing and answers it as it is.
    const QJsonObject result = restore(u"9223372036854775807"_s);
    ASSERT_EQ(failure(result), QString());
    EXPECT_TRUE(test::resultText(result).contains(u"\"revision\":9223372036854775807"_s)) << test::resultText(result).toStdString();
    EXPECT_EQ(storedProject(project).revision, 9223372036854775807);
}

TEST_F(PortfolioToolsFrameTest, DatesNeedATimeZone)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QString message = u"dueDate must be an ISO8601 date including its time zone."_s;
    const struct {
        const char* name;
        QJsonValue value;
        QString failure;
        std::optional<QString> stored; // as the reply writes it
    } cases[] = {
        {"a zone offset", u"2026-05-01T12:00:00+02:00"_s, {}, u"2026-05-01T10:00:00Z"_s},
        {"fractional seconds in UTC", u"2026-05-01T10:00:00.250Z"_s, {}, u"2026-05-01T10:00:00Z"_s},
        {"null clears it", QJsonValue(), {}, std::nullopt},
        {"a bare date", u"2026-05-01"_s, message, {}},
        {"a date-time without a zone", u"2026-05-01T10:00:00"_s, message, {}},
        {"no seconds", u"2026-05-01T10:00Z"_s, message, {}},
        {"a day that does not exist", u"2026-02-30T10:00:00Z"_s, message, {}},
        {"a number", 1777629600, u"Provide dueDate as text."_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 revision = storedProject(project).revision;
        const QJsonObject result = asDirector(u"lnh_projects"_s, u"save"_s,
                                              {{u"id"_s, idText(project)}, {u"expectedRevision"_s, revision},
                                               {u"dueDate"_s, c.value}});
        ASSERT_EQ(failure(result), c.failure);
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(storedProject(project).revision, revision);
            continue;
        }
        const QJsonValue written = payload(result)[u"project"_s][u"dueDate"_s];
        EXPECT_EQ(written, c.stored ? QJsonValue(*c.stored) : QJsonValue(QJsonValue::Undefined));
    }
}

TEST_F(PortfolioToolsFrameTest, ListsArePagedFromOffsetWithAtMostLimitRecords)
{
    for (int i = 0; i < 45; ++i)
        test::addProjectTo(*store, office, [&](OfficeProject& p) {
            p.name = u"Project %1"_s.arg(i);
            p.updatedAt = Date{double(1000 + i)};
        });
    const struct {
        const char* name;
        QJsonObject input;
        qsizetype count;
        QJsonValue nextOffset;
        QString first;
    } cases[] = {
        {"no paging", {}, 40, 40, u"Project 44"_s},
        {"the last page", {{u"offset"_s, 40}}, 5, QJsonValue(), u"Project 4"_s},
        {"beyond the end", {{u"offset"_s, 50}}, 0, QJsonValue(), {}},
        {"a page of ten", {{u"offset"_s, 10}, {u"limit"_s, 10}}, 10, 20, u"Project 34"_s},
        {"a page that ends at the end", {{u"offset"_s, 35}, {u"limit"_s, 10}}, 10, QJsonValue(), u"Project 9"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = payload(asDirector(u"lnh_projects"_s, u"list"_s, c.input));
        const QJsonArray projects = reply[u"projects"_s].toArray();
        EXPECT_EQ(projects.size(), c.count);
        EXPECT_EQ(reply[u"total"_s].toInt(), 45);
        EXPECT_EQ(reply[u"nextOffset"_s], c.nextOffset);
        if (!c.first.isEmpty()) {
            EXPECT_EQ(projects.first()[u"name"_s], c.first);
        }
    }
}

TEST_F(PortfolioToolsFrameTest, RepliesAreCompactSortedJsonWithIsoDatesAndUpperCaseIDs)
{
    const QUuid project = test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.updatedAt = Date::fromDateTime(QDateTime::fromString(u"2026-03-01T09:30:00.750Z"_s, Qt::ISODateWithMs));
        p.ownerAgentID = worker;
    });
    const QJsonObject result = asDirector(u"lnh_projects"_s, u"get"_s, {{u"id"_s, idText(project).toLower()}});
    const QString text = test::resultText(result);
    EXPECT_EQ(result[u"content"_s].toArray().size(), 1);
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_EQ(text.toUtf8(), ManagedTools::compact(payload(result)));
    // Keys in ascending order at every level.
    EXPECT_TRUE(text.startsWith(u"{\"project\":{\"archived\":false,\"createdAt\":"_s)) << text.toStdString();
    const QJsonObject record = payload(result)[u"project"_s].toObject();
    EXPECT_EQ(record[u"updatedAt"_s], u"2026-03-01T09:30:00Z"_s);
    EXPECT_EQ(record[u"id"_s], idText(project));
    EXPECT_EQ(record[u"ownerAgentID"_s], idText(worker));
    // Unset optional fields are left out; the origin is always named.
    EXPECT_FALSE(record.contains(u"folder"_s));
    EXPECT_FALSE(record.contains(u"dueDate"_s));
    EXPECT_EQ(record[u"remoteOfficeID"_s], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(record[u"origin"_s].toObject(),
              (QJsonObject{{u"kind"_s, u"local"_s}, {u"label"_s, u"Local"_s}, {u"remoteOfficeID"_s, QJsonValue()}}));
    EXPECT_EQ(payload(result)[u"resultCount"_s].toInt(), 0);
}

TEST_F(PortfolioToolsFrameTest, ARemoteRecordsOriginNamesItsOfficeKindAndName)
{
    store->editState([&](OfficeState& s) { s.office(gateway)->name = u"Studio"_s; });
    const QUuid gone = newID();
    const struct {
        const char* name;
        QUuid remote;
        QJsonObject origin;
    } cases[] = {
        {"an OpenClaw office", gateway,
         {{u"kind"_s, u"openclaw"_s}, {u"label"_s, u"OpenClaw · Studio"_s}, {u"officeName"_s, u"Studio"_s}}},
        {"a Tessik office", tessik,
         {{u"kind"_s, u"tessik"_s}, {u"label"_s, u"Tessik · tessik"_s}, {u"officeName"_s, u"tessik"_s}}},
        {"an office that is gone", gone,
         {{u"kind"_s, u"remote"_s},
          {u"label"_s, u"Remote · Office unavailable"_s},
          {u"officeName"_s, u"Office unavailable"_s}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid project = test::addProjectTo(*store, office, [&](OfficeProject& p) { p.remoteOfficeID = c.remote; });
        const QJsonObject record = payload(asDirector(u"lnh_projects"_s, u"get"_s, {{u"id"_s, idText(project)}}))
                                       [u"project"_s].toObject();
        QJsonObject expected = c.origin;
        expected.insert(u"remoteOfficeID"_s, idText(c.remote));
        EXPECT_EQ(record[u"origin"_s].toObject(), expected);
        EXPECT_EQ(record[u"remoteOfficeID"_s], idText(c.remote));
    }
}

TEST_F(PortfolioToolsFrameTest, AReplyOfTheToolSessionsSizeIsRefusedAndOneByteLessPasses)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QUuid result = addResult(project, {u"Draft"_s});
    const auto setBody = [&](qsizetype length) {
        store->editState([&](OfficeState& s) {
            for (ProjectResult& stored : *s.results)
                if (stored.id == result)
                    stored.versions[0].body = QString(length, u'x');
        });
    };
    const auto get = [&] { return asWorker(u"lnh_results"_s, u"get"_s, {{u"id"_s, idText(result)}}); };
    store->editState([&](OfficeState& s) { s.job(workerJob)->projectID = project; });
    setBody(0);
    const qsizetype emptySize = test::resultText(get()).toUtf8().size();
    const qsizetype largest = 1047552 - 1;
    setBody(largest - emptySize);
    ASSERT_EQ(test::resultText(get()).toUtf8().size(), largest);
    EXPECT_EQ(failure(get()), QString());
    setBody(largest - emptySize + 1);
    EXPECT_EQ(failure(get()),
              u"This portfolio response is too large. Use a smaller list limit or request an individual result "
              "version."_s);
}

} // namespace
} // namespace lnh
