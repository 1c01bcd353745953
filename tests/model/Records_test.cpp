#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/PortfolioFacts.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {

namespace {

QJsonObject fixtureObject(const QString& name)
{
    return json::parseObject(test::readFixture(QStringLiteral("model/") + name));
}

template <class R>
void expectRoundTrip(const QString& fixture)
{
    const QJsonObject original = fixtureObject(fixture);
    const R record = json::decodeRecord<R>(original);
    const QJsonObject encoded = json::encodeRecord(record);
    EXPECT_EQ(encoded.keys(), original.keys()) << fixture.toStdString();
    EXPECT_EQ(json::serialize(encoded).toStdString(), json::serialize(original).toStdString()) << fixture.toStdString();
    EXPECT_EQ(json::decodeRecord<R>(encoded), record) << fixture.toStdString();
}

} // namespace

TEST(Records, RequiredKeysOnlyRecordsRoundTripToExactlyTheirKeys)
{
    expectRoundTrip<Office>(QStringLiteral("office-minimal.json"));
    expectRoundTrip<Desk>(QStringLiteral("desk-minimal.json"));
    expectRoundTrip<Job>(QStringLiteral("job-minimal.json"));
    expectRoundTrip<OfficeActivity>(QStringLiteral("activity-minimal.json"));
    expectRoundTrip<OfficeState>(QStringLiteral("document-minimal.json"));

    const Job job = json::decodeRecord<Job>(fixtureObject(QStringLiteral("job-minimal.json")));
    EXPECT_FALSE(job.parentID || job.completedAt || job.priority || job.runSteps || job.workHistory);
}

TEST(Records, EveryFieldOfAFullDocumentSurvivesALoadAndSave)
{
    expectRoundTrip<OfficeState>(QStringLiteral("document-full.json"));
    // What the app writes reads back to the same document and is written again byte for byte.
    const auto state = decodeDocument<OfficeState>(test::readFixture(QStringLiteral("model/document-full.json")));
    ASSERT_TRUE(state) << state.error().text().toStdString();
    const QByteArray written = encodeDocument(*state);
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_FALSE(written.contains("\":null"));
    EXPECT_EQ(encodeDocument(*decodeDocument<OfficeState>(written)).toStdString(), written.toStdString());
}

TEST(Records, MissingRequiredKeysAndUnknownValuesRejectTheRecord)
{
    struct Case {
        const char* fixture;
        const char* key;
        QJsonValue value; // undefined removes the key
        const char* error;
    };
    const Case cases[] = {
        {"office-minimal.json", "paused", QJsonValue::Undefined, "paused: required key is missing"},
        {"office-minimal.json", "workerAccess", "admin", "workerAccess: unknown value \"admin\""},
        {"desk-minimal.json", "department", "Research", "department: unknown value \"Research\""},
        {"desk-minimal.json", "kind", "director", "kind: unknown value \"director\""},
        {"job-minimal.json", "attempts", QJsonValue::Undefined, "attempts: required key is missing"},
        {"job-minimal.json", "priority", "highest", "priority: unknown value \"highest\""},
        {"job-minimal.json", "workKind", "sales", "workKind: unknown value \"sales\""},
        {"job-minimal.json", "created", "yesterday", "created: expected a number"},
        {"activity-minimal.json", "kind", "note", "kind: unknown value \"note\""},
    };
    for (const Case& c : cases) {
        QJsonObject object = fixtureObject(QLatin1StringView(c.fixture));
        if (c.value.isUndefined())
            object.remove(QLatin1StringView(c.key));
        else
            object.insert(QLatin1StringView(c.key), c.value);
        std::string error = "decoded";
        const QString fixture = QLatin1StringView(c.fixture);
        try {
            if (fixture.startsWith(u"office"))
                json::decodeRecord<Office>(object);
            else if (fixture.startsWith(u"desk"))
                json::decodeRecord<Desk>(object);
            else if (fixture.startsWith(u"job"))
                json::decodeRecord<Job>(object);
            else
                json::decodeRecord<OfficeActivity>(object);
        } catch (const json::DecodeError& e) {
            error = e.text().toStdString();
        }
        EXPECT_EQ(error, c.error) << c.fixture << " " << c.key;
    }
}

TEST(Records, ATaskWorkspaceIsReadStrictly)
{
    const QJsonObject stored = json::parseObject(
        R"({"id":"00000000-0000-4000-8000-000000001300","jobID":"00000000-0000-4000-8000-000000000101",)"
        R"("projectID":"00000000-0000-4000-8000-000000000700","originalPath":"\/work\/app",)"
        R"("path":"\/state\/ProjectWorkspaces\/00000000-0000-4000-8000-000000000101",)"
        R"("branch":"lnh\/00000000-0000-4000-8000-000000000101","baseCommit":"5d41402a","state":"active",)"
        R"("createdAt":787000003.25})");
    const TaskWorkspace workspace = json::decodeRecord<TaskWorkspace>(stored);
    EXPECT_EQ(workspace.state, TaskWorkspaceState::active);
    EXPECT_FALSE(workspace.integratedCommit || workspace.testNote);
    EXPECT_EQ(json::encodeRecord(workspace), stored);

    struct Case {
        const char* key;
        QJsonValue value; // undefined removes the key
        const char* error;
    };
    for (const Case& c : {Case{"createdAt", QJsonValue::Undefined, "createdAt: required key is missing"},
                          Case{"baseCommit", QJsonValue::Undefined, "baseCommit: required key is missing"},
                          Case{"state", "archived", "state: unknown value \"archived\""}}) {
        QJsonObject object = stored;
        if (c.value.isUndefined())
            object.remove(QLatin1StringView(c.key));
        else
            object.insert(QLatin1StringView(c.key), c.value);
        std::string error = "decoded";
        try {
            json::decodeRecord<TaskWorkspace>(object);
        } catch (const json::DecodeError& e) {
            error = e.text().toStdString();
        }
        EXPECT_EQ(error, c.error);
    }
}

TEST(Records, NullOptionalsReadAsAbsent)
{
    QJsonObject object = fixtureObject(QStringLiteral("office-minimal.json"));
    object.insert(QStringLiteral("hiringEnabled"), QJsonValue::Null);
    const Office office = json::decodeRecord<Office>(object);
    EXPECT_FALSE(office.hiringEnabled);
    EXPECT_EQ(json::encodeRecord(office).keys(), (QStringList{"driver", "id", "name", "paused"}));
}

TEST(Records, OfficeLimitsAreReadClamped)
{
    const std::pair<std::optional<qint64>, qint64> rounds[] = {{std::nullopt, 3}, {0, 1}, {-4, 1}, {5, 5}, {20, 8}};
    for (const auto& [limit, expected] : rounds) {
        Office office;
        office.coordinationLimit = limit;
        EXPECT_EQ(office.maxRounds(), expected);
    }
    const std::pair<std::optional<qint64>, qint64> workers[] = {{std::nullopt, 3}, {0, 1}, {9, 6}, {4, 4}};
    for (const auto& [limit, expected] : workers) {
        Office office;
        office.workerLimit = limit;
        EXPECT_EQ(office.effectiveWorkerLimit(), expected);
    }
}

TEST(Records, RoutingDesksAndLiaisons)
{
    struct Case {
        std::optional<DeskKind> kind;
        std::optional<QList<QUuid>> targets;
        bool canRoute;
        bool liaison;
    };
    const QList<QUuid> one{newID()};
    const Case cases[] = {
        {DeskKind::coordinator, QList<QUuid>{}, true, false},
        {DeskKind::coordinator, one, true, false},
        {std::nullopt, one, true, true},
        {DeskKind::temporary, one, true, true},
        {DeskKind::temporary, std::nullopt, false, false},
        {std::nullopt, QList<QUuid>{}, false, false},
    };
    for (const Case& c : cases) {
        Desk desk;
        desk.kind = c.kind;
        desk.officeTargets = c.targets;
        EXPECT_EQ(desk.canRoute(), c.canRoute);
        EXPECT_EQ(desk.isOfficeLiaison(), c.liaison);
    }
}

TEST(Records, HomeDepartmentFromDepartmentNameOrRole)
{
    struct Case {
        std::optional<Department> department;
        const char* name;
        const char* role;
        Department expected;
    };
    const Case cases[] = {
        {Department::design, "Research Rae", "Backend developer", Department::design},
        {std::nullopt, "Robin", "Writes code and does code review", Department::quality},
        {std::nullopt, "QA", "", Department::quality},
        {std::nullopt, "qa", "", Department::quality},
        {std::nullopt, "Aqaba", "Keeps the books", Department::operations},
        {std::nullopt, "Forschung und Entwicklung", "", Department::research},
        {std::nullopt, "Sam", "Content writer", Department::design},
        {std::nullopt, "Barcode Bo", "", Department::engineering},
        {std::nullopt, "Jo", "Qualitätssicherung", Department::quality},
        {std::nullopt, "Designer Dee", "Backend engineer", Department::design},
    };
    for (const Case& c : cases) {
        Desk desk;
        desk.department = c.department;
        desk.name = QString::fromUtf8(c.name);
        desk.role = QString::fromUtf8(c.role);
        EXPECT_EQ(desk.homeDepartment(), c.expected) << c.name << " / " << c.role;
    }
}

TEST(Records, JobStatusFlagsAndLabels)
{
    for (JobStatus status : allCases<JobStatus>()) {
        EXPECT_EQ(isActive(status), status == JobStatus::running || status == JobStatus::approval);
        EXPECT_EQ(canRetry(status),
                  status == JobStatus::blocked || status == JobStatus::failed || status == JobStatus::stopped);
    }
    struct Case {
        JobStatus status;
        std::optional<QString> question;
        std::optional<Date> answeredAt;
        const char* label;
    };
    const Case cases[] = {
        {JobStatus::queued, std::nullopt, std::nullopt, "Queued"},
        {JobStatus::running, std::nullopt, std::nullopt, "Working"},
        {JobStatus::approval, QStringLiteral("Which?"), std::nullopt, "Answer needed"},
        {JobStatus::approval, QStringLiteral("Which?"), Date::now(), "Approval required"},
        {JobStatus::approval, QString(), std::nullopt, "Approval required"},
        {JobStatus::approval, std::nullopt, std::nullopt, "Approval required"},
        {JobStatus::done, std::nullopt, std::nullopt, "Done"},
        {JobStatus::blocked, std::nullopt, std::nullopt, "Blocked"},
        {JobStatus::failed, std::nullopt, std::nullopt, "Failed"},
        {JobStatus::stopped, std::nullopt, std::nullopt, "Interrupted"},
    };
    for (const Case& c : cases) {
        Job job;
        job.status = c.status;
        job.question = c.question;
        job.questionAnsweredAt = c.answeredAt;
        EXPECT_EQ(job.statusLabel(), QLatin1StringView(c.label));
    }
}

TEST(Records, AProjectOrOfficeWithABlankFolderHasNoFolder)
{
    const struct {
        const char* name;
        std::optional<QString> stored;
        std::optional<QString> folder;
    } cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"spaces only", QStringLiteral(" \t "), std::nullopt},
        {"a real path", QStringLiteral("/srv/app"), QStringLiteral("/srv/app")},
    };
    for (const auto& c : cases) {
        OfficeProject project;
        project.folder = c.stored;
        EXPECT_EQ(project.folderPath(), c.folder) << c.name;

        Office office;
        office.folder = c.stored;
        EXPECT_EQ(office.projectFolder(), c.folder) << c.name;
    }
}

TEST(Records, JobsDifferingOnlyInCompletionAreNotEqual)
{
    Job a;
    Job b = a;
    EXPECT_EQ(a, b);
    b.completedAt = Date::now();
    EXPECT_NE(a, b);
}

TEST(Records, BeginRuntimeTurnKeepsTheFinishedTurnInHistory)
{
    Job job;
    job.beginRuntimeTurn(QStringLiteral("t1"));
    EXPECT_FALSE(job.workHistory); // no earlier turn
    job.livePlan = RunPlan{std::nullopt, {{0, QStringLiteral("Read"), QStringLiteral("completed")}}};
    job.turnDiff = QStringLiteral("diff");

    job.beginRuntimeTurn(QStringLiteral("t1"));
    EXPECT_TRUE(job.livePlan); // same turn: nothing changes

    const RunPlan plan = *job.livePlan;
    job.beginRuntimeTurn(QStringLiteral("t2"));
    ASSERT_TRUE(job.workHistory);
    ASSERT_EQ(job.workHistory->size(), 1);
    EXPECT_EQ(job.workHistory->first(), (RunWorkSnapshot{QStringLiteral("t1"), plan, std::nullopt, QStringLiteral("diff")}));
    EXPECT_FALSE(job.livePlan || job.fileChanges || job.turnDiff);
    EXPECT_EQ(job.runtimeTurnID, QStringLiteral("t2"));

    job.beginRuntimeTurn(QStringLiteral("t3")); // t2 did nothing: no empty snapshot
    EXPECT_EQ(job.workHistory->size(), 1);
}

TEST(Records, AnAttachmentIsAPictureByItsKindElseByItsExtension)
{
    const struct {
        const char* path;
        std::optional<QString> kind;
        bool image;
    } cases[] = {
        {"/a/0-shot.dat", QStringLiteral("image"), true},
        {"/a/0-shot.dat", QStringLiteral("image/png"), true},
        {"/a/0-shot.dat", QStringLiteral("imagery"), false},
        {"/a/0-shot.dat", QStringLiteral("file"), false},
        {"/a/0-photo.PNG", QStringLiteral("file"), true},
        {"/a/0-scan.bmp", QStringLiteral("file"), true},
        {"/a/0-scan.heic", std::nullopt, true},
        {"/a/0-scan.TIFF", std::nullopt, true},
        {"/a/0-a.jpg", std::nullopt, true},
        {"/a/0-a.jpeg", std::nullopt, true},
        {"/a/0-a.gif", std::nullopt, true},
        {"/a/0-a.webp", std::nullopt, true},
        {"/a/0-a.png.zip", std::nullopt, false},
        {"/a/0-paper.pdf", std::nullopt, false},
        {"/a.png/0-notes", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.kind.value_or(QStringLiteral("-")).toStdString());
        JobAttachment attachment;
        attachment.path = QString::fromUtf8(c.path);
        attachment.kind = c.kind;
        EXPECT_EQ(attachment.isImage(), c.image);
    }
}

} // namespace lnh
