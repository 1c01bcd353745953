#include "model/OfficeState.h"
#include "model/PortfolioRecords.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QJsonObject fullDocument()
{
    return json::parseObject(test::readFixture(u"model/document-full.json"_s));
}

// The first project and result of the full document: every field of each record is set there.
QJsonObject storedProject()
{
    return fullDocument().value(u"projects"_s).toArray().first().toObject();
}

QJsonObject storedResult()
{
    return fullDocument().value(u"results"_s).toArray().first().toObject();
}

// Where reading the document stops, or "read" when it is readable.
QString readingOf(const QJsonObject& document)
{
    const auto state = decodeDocument<OfficeState>(json::serialize(document));
    return state ? u"read"_s : state.error().text();
}

TEST(PortfolioRecords, OnlyOptionalFieldsMayBeAbsentAndNothingIsDefaulted)
{
    const auto replacingProject = [](const QString& key, const QJsonValue& value) {
        QJsonObject document = fullDocument();
        QJsonArray projects = document.value(u"projects"_s).toArray();
        QJsonObject project = projects[0].toObject();
        if (value.isUndefined())
            project.remove(key);
        else
            project.insert(key, value);
        projects[0] = project;
        document.insert(u"projects"_s, projects);
        return document;
    };
    const auto replacingInResult = [](const QStringList& path, const QJsonValue& value) {
        QJsonObject document = fullDocument();
        QJsonArray results = document.value(u"results"_s).toArray();
        QJsonObject result = results[0].toObject();
        if (path.size() == 1) {
            if (value.isUndefined())
                result.remove(path[0]);
            else
                result.insert(path[0], value);
        } else {
            // "versions", index, key, or "versions", index, "attachments", index, key.
            QJsonArray versions = result.value(path[0]).toArray();
            QJsonObject version = versions[path[1].toInt()].toObject();
            if (path.size() == 3) {
                if (value.isUndefined())
                    version.remove(path[2]);
                else
                    version.insert(path[2], value);
            } else {
                QJsonArray files = version.value(path[2]).toArray();
                QJsonObject file = files[path[3].toInt()].toObject();
                if (value.isUndefined())
                    file.remove(path[4]);
                else
                    file.insert(path[4], value);
                files[path[3].toInt()] = file;
                version.insert(path[2], files);
            }
            versions[path[1].toInt()] = version;
            result.insert(path[0], versions);
        }
        results[0] = result;
        document.insert(u"results"_s, results);
        return document;
    };
    const QJsonValue missing = QJsonValue::Undefined;
    const struct {
        const char* name;
        QJsonObject document;
        QString reading;
    } cases[] = {
        {"a project without its next step", replacingProject(u"nextStep"_s, missing),
         u"projects[0].nextStep: required key is missing"_s},
        {"a project without linked offices", replacingProject(u"linkedOfficeIDs"_s, missing),
         u"projects[0].linkedOfficeIDs: required key is missing"_s},
        {"a project with a null goal", replacingProject(u"goal"_s, QJsonValue::Null),
         u"projects[0].goal: required value is null"_s},
        {"a project with an unknown status", replacingProject(u"status"_s, u"paused"_s),
         u"projects[0].status: unknown value \"paused\""_s},
        {"a project with an unknown priority", replacingProject(u"priority"_s, u"critical"_s),
         u"projects[0].priority: unknown value \"critical\""_s},
        {"a project with a textual revision", replacingProject(u"revision"_s, u"3"_s),
         u"projects[0].revision: expected an integer"_s},
        {"a project archived as text", replacingProject(u"archived"_s, u"yes"_s),
         u"projects[0].archived: expected a boolean"_s},
        {"a project without its optional fields",
         [&] {
             QJsonObject document = replacingProject(u"lastMutationJobID"_s, missing);
             for (const QString& key : {u"dueDate"_s, u"folder"_s, u"ownerAgentID"_s, u"remoteOfficeID"_s}) {
                 QJsonArray projects = document.value(u"projects"_s).toArray();
                 QJsonObject project = projects[0].toObject();
                 project.remove(key);
                 projects[0] = project;
                 document.insert(u"projects"_s, projects);
             }
             return document;
         }(),
         u"read"_s},
        {"a project with a null optional", replacingProject(u"dueDate"_s, QJsonValue::Null), u"read"_s},
        {"a result without comments", replacingInResult({u"comments"_s}, missing),
         u"results[0].comments: required key is missing"_s},
        {"a result with an unknown status", replacingInResult({u"status"_s}, u"rejected"_s),
         u"results[0].status: unknown value \"rejected\""_s},
        {"a version without its number", replacingInResult({u"versions"_s, u"1"_s, u"number"_s}, missing),
         u"results[0].versions[1].number: required key is missing"_s},
        {"a version without attachments", replacingInResult({u"versions"_s, u"0"_s, u"attachments"_s}, missing),
         u"results[0].versions[0].attachments: required key is missing"_s},
        {"an attachment without a title",
         replacingInResult({u"versions"_s, u"0"_s, u"attachments"_s, u"0"_s, u"title"_s}, missing),
         u"results[0].versions[0].attachments[0].title: required key is missing"_s},
        {"an attachment with a numeric location",
         replacingInResult({u"versions"_s, u"0"_s, u"attachments"_s, u"1"_s, u"location"_s}, 7),
         u"results[0].versions[0].attachments[1].location: expected a string"_s},
        {"a result with a malformed id", replacingInResult({u"id"_s}, u"not-an-id"_s), u"results[0].id: "_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reading = readingOf(c.document);
        if (c.reading.endsWith(u": "_s))
            EXPECT_TRUE(reading.startsWith(c.reading)) << reading.toStdString();
        else
            EXPECT_EQ(reading, c.reading);
    }
}

TEST(PortfolioRecords, RecordsAreWrittenWithTheirKeysInDeclarationOrderAndNoUnsetOptionals)
{
    const OfficeProject project = json::decodeRecord<OfficeProject>(storedProject());
    EXPECT_EQ(project.status, ProjectStatus::active);
    EXPECT_EQ(project.priority, ProjectPriority::high);
    EXPECT_EQ(project.revision, 3);
    EXPECT_EQ(project.dueDate, Date{787100000.5});

    OfficeProject bare = project;
    bare.ownerAgentID.reset();
    bare.folder.reset();
    bare.remoteOfficeID.reset();
    bare.dueDate.reset();
    bare.lastMutationJobID.reset();
    const QByteArray written = encodeJson(bare);
    EXPECT_FALSE(written.contains("null"));
    EXPECT_TRUE(written.startsWith(R"({"id":)")) << written.toStdString();
    EXPECT_LT(written.indexOf("\"goal\""), written.indexOf("\"status\""));
    EXPECT_LT(written.indexOf("\"nextStep\""), written.indexOf("\"archived\""));
    EXPECT_EQ(json::decodeRecord<OfficeProject>(json::encodeRecord(bare)), bare);

    const ProjectResult result = json::decodeRecord<ProjectResult>(storedResult());
    EXPECT_EQ(result.status, ResultStatus::changesRequested);
    ASSERT_EQ(result.versions.size(), 2);
    EXPECT_EQ(result.latestVersion()->number, 2);
    EXPECT_EQ(result.comments.last().authorAgentID, QUuid(u"00000000-0000-4000-8000-000000000012"_s));
    EXPECT_EQ(json::encodeRecord(result), storedResult());
}

TEST(PortfolioRecords, EnumerationsListTheirCasesInOrder)
{
    EXPECT_EQ(allCases<ProjectStatus>(), (std::array{ProjectStatus::planned, ProjectStatus::active,
                                                     ProjectStatus::blocked, ProjectStatus::completed}));
    EXPECT_EQ(allCases<ProjectPriority>(), (std::array{ProjectPriority::low, ProjectPriority::normal,
                                                       ProjectPriority::high, ProjectPriority::urgent}));
    EXPECT_EQ(allCases<ResultStatus>(), (std::array{ResultStatus::draft, ResultStatus::inReview,
                                                    ResultStatus::changesRequested, ResultStatus::approved}));
    EXPECT_EQ(rawValue(PortfolioSourceScope::openClaw), "openclaw"_L1);
    EXPECT_EQ(enumFromRaw<PortfolioSourceScope>(u"tessik"), PortfolioSourceScope::tessik);
    EXPECT_EQ(enumFromRaw<PortfolioSourceScope>(u"openClaw"), std::nullopt);
}

TEST(PortfolioRecords, AnAttachmentIsListedUnderItsTitleHostOrFileName)
{
    const struct {
        QString title;
        QString location;
        QString label;
    } cases[] = {
        {u"Report"_s, u"/home/owner/report.md"_s, u"Report"_s},
        {u" "_s, u"/home/owner/report.md"_s, u" "_s},
        {{}, u"/home/owner/report.md"_s, u"report.md"_s},
        {{}, u"/home/owner/drafts/"_s, u"drafts"_s},
        {{}, u"https://example.test/list?page=2"_s, u"example.test"_s},
        {{}, u"HTTP://Example.test/a"_s, u"example.test"_s},
        {{}, u"https:no-host"_s, u"https:no-host"_s},
        {{}, u"ftp://example.test/dir/file.txt"_s, u"file.txt"_s},
        {{}, u"notes.txt"_s, u"notes.txt"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ((ResultAttachment{newID(), c.title, c.location}.label()), c.label) << c.location.toStdString();
}

TEST(PortfolioRecords, TheSourceOfARecordComesFromItsRemoteOffice)
{
    Office local;
    local.driver = Office::localDriver;
    Office gateway;
    gateway.driver = u"openclaw"_s;
    Office tessik;
    tessik.driver = u"tessik"_s;
    const QList<Office> offices{local, gateway, tessik};
    const QUuid vanished = newID();
    using Scope = PortfolioSourceScope;
    const struct {
        const char* name;
        std::optional<QUuid> remote;
        Scope source;
    } sources[] = {
        {"no remote office", std::nullopt, Scope::local},
        {"an OpenClaw office", gateway.id, Scope::openClaw},
        {"a Tessik office", tessik.id, Scope::tessik},
        {"an office that is gone", vanished, Scope::openClaw},
        {"a local office named as remote", local.id, Scope::openClaw},
    };
    for (const auto& c : sources)
        EXPECT_EQ(portfolioSource::source(c.remote, offices), c.source) << c.name;
    EXPECT_EQ(portfolioSource::source(tessik.id, {}), Scope::openClaw) << "an empty office list";

    const struct {
        const char* name;
        Scope scope;
        std::optional<QUuid> remote;
        std::optional<QUuid> filter;
        bool included;
    } inclusions[] = {
        {"a local record under the local scope, whatever the filter", Scope::local, std::nullopt, gateway.id, true},
        {"a local record under the OpenClaw scope", Scope::openClaw, std::nullopt, std::nullopt, false},
        {"a local record under the Tessik scope", Scope::tessik, std::nullopt, std::nullopt, false},
        {"an OpenClaw record without a filter", Scope::openClaw, gateway.id, std::nullopt, true},
        {"an OpenClaw record filtered to its office", Scope::openClaw, gateway.id, gateway.id, true},
        {"an OpenClaw record filtered to another office", Scope::openClaw, gateway.id, vanished, false},
        {"a Tessik record under the OpenClaw scope", Scope::openClaw, tessik.id, std::nullopt, false},
        {"a Tessik record under its scope", Scope::tessik, tessik.id, tessik.id, true},
    };
    for (const auto& c : inclusions)
        EXPECT_EQ(portfolioSource::includes(c.scope, c.remote, c.filter, offices), c.included) << c.name;
}

TEST(PortfolioRecords, OnlyRemoteOfficesWithTheirSavedConnectionMayBeReferenced)
{
    const struct {
        const char* name;
        QString driver;
        bool openClaw;
        bool tessik;
        bool referable;
    } cases[] = {
        {"an OpenClaw office with its connection", u"openclaw"_s, true, false, true},
        {"an OpenClaw office without one", u"openclaw"_s, false, true, false},
        {"a Tessik office with its connection", u"tessik"_s, false, true, true},
        {"a Tessik office without one", u"tessik"_s, true, false, false},
        {"a local office", u"local"_s, true, true, false},
    };
    for (const auto& c : cases) {
        Office office;
        office.driver = c.driver;
        if (c.openClaw)
            office.openClaw = OpenClawConnection{};
        if (c.tessik)
            office.tessik = TessikConnection{};
        EXPECT_EQ(portfolioSource::canReference(office), c.referable) << c.name;
    }
}

} // namespace
} // namespace lnh
