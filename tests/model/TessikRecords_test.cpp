// The Tessik records as the office document keeps them: strict reading, writing back exactly what
// was read, equality and the identity test, the failure's sentences and the trim rule.

#include "model/Office.h"
#include "model/TessikRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::tessik_records_test {
namespace {

QJsonObject parsed(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A stored task with every required key and no optional one.
QJsonObject requiredTask()
{
    return parsed(R"({"id":"00000000-0000-4000-8000-000000000001","prompt":"Compare suppliers","output":"",
        "status":"awaitingReview","error":"","requestID":"suppliers","created":787000000.5,"pendingApprovals":[],
        "endpoint":"https://tessik.example.test","credentialID":"00000000-0000-4000-8000-000000000009",
        "principal":"robin","organization":"quillon","threadRef":"lnh-thread","approvedByUser":false})");
}

QJsonObject requiredConnection()
{
    return parsed(R"({"endpoint":"https://tessik.example.test","credentialID":"00000000-0000-4000-8000-000000000009",
        "principal":"robin","displayName":"Robin","organization":"quillon","connected":true,
        "conversationID":"00000000-0000-4000-8000-000000000002","allowedLocalOfficeIDs":[]})");
}

const QJsonObject approval{{"requestID", "req-1"}, {"summary", "Send the mail"}, {"reason", ""},
                           {"command", "security-screen"}, {"kind", "input"}};

template <class T>
std::optional<QString> readFailure(const QJsonObject& object)
{
    try {
        fromJson<T>(object);
        return std::nullopt;
    } catch (const json::DecodeError& error) {
        return error.text();
    }
}

TEST(TessikRecords, ATaskWithoutItsOptionalKeysReadsThemUnsetAndWritesThemBackLeftOut)
{
    const QJsonObject stored = requiredTask();
    const TessikTask task = fromJson<TessikTask>(stored);
    EXPECT_FALSE(task.runID || task.sourceJobID || task.reportJobID || task.reportWithoutRemoteOutput
                 || task.approvalRequestID || task.approvalDecision || task.approvalSendKey);
    EXPECT_EQ(task.id, QUuid(u"00000000-0000-4000-8000-000000000001"_s));
    EXPECT_EQ(task.created.seconds, 787000000.5);
    EXPECT_EQ(toJson(task).toObject(), stored);

    const QJsonObject connection = requiredConnection();
    const TessikConnection read = fromJson<TessikConnection>(connection);
    EXPECT_FALSE(read.workspace || read.workspaceID || read.workspaceIssue);
    EXPECT_EQ(toJson(read).toObject(), connection);
}

TEST(TessikRecords, EveryFieldSurvivesAWriteAndARead)
{
    TessikTask task;
    task.prompt = u"Compare suppliers"_s;
    task.output = u"Three suppliers."_s;
    task.status = u"approval"_s;
    task.error = u"Waiting"_s;
    task.runID = u"run-9"_s;
    task.sourceJobID = newID();
    task.requestID = u"suppliers"_s;
    task.created = Date{787000006.25};
    task.pendingApprovals = {fromJson<TessikApproval>(approval)};
    task.endpoint = u"https://tessik.example.test"_s;
    task.credentialID = u"cred"_s;
    task.principal = u"robin"_s;
    task.organization = u"quillon"_s;
    task.threadRef = u"lnh-thread"_s;
    task.reportJobID = newID();
    task.reportWithoutRemoteOutput = false;
    task.approvedByUser = true;
    task.approvalRequestID = u"req-1"_s;
    task.approvalDecision = false;
    task.approvalSendKey = u"lnh-approval-1"_s;
    const QJsonObject written = toJson(task).toObject();
    EXPECT_EQ(written.size(), 21);
    EXPECT_EQ(fromJson<TessikTask>(written), task);

    TessikConnection connection;
    connection.endpoint = u"https://tessik.example.test"_s;
    connection.workspaceID = u"ws-1"_s;
    connection.connected = true;
    connection.allowedLocalOfficeIDs = {newID(), newID()};
    TessikWorkspaceSnapshot snapshot;
    snapshot.binding = TessikWorkspaceBinding::of(connection);
    snapshot.fetchedAt = Date{787000060.5};
    snapshot.notices = {u"Projects: Tessik is not available."_s};
    snapshot.personasAvailable = true;
    connection.workspace = snapshot;
    connection.workspaceIssue = u"Sessions could not be read."_s;
    const QJsonObject writtenConnection = toJson(connection).toObject();
    EXPECT_EQ(writtenConnection.size(), 11);
    EXPECT_EQ(fromJson<TessikConnection>(writtenConnection), connection);
}

TEST(TessikRecords, AStoredRecordOfTheWrongShapeCannotBeRead)
{
    const auto with = [](QJsonObject object, const char* key, const QJsonValue& value) {
        if (value.isUndefined())
            object.remove(QLatin1StringView(key));
        else
            object.insert(QLatin1StringView(key), value);
        return object;
    };
    const QJsonValue missing = QJsonValue::Undefined;
    const QJsonValue null = QJsonValue::Null;
    struct Case {
        const char* name;
        QJsonObject task;
        const char* error; // nothing: it reads
    };
    const Case tasks[] = {
        {"without approvedByUser", with(requiredTask(), "approvedByUser", missing), "approvedByUser: required key is missing"},
        {"without threadRef", with(requiredTask(), "threadRef", missing), "threadRef: required key is missing"},
        {"a status that is a number", with(requiredTask(), "status", 3), "status: expected a string"},
        {"a flag written as text", with(requiredTask(), "approvedByUser", "true"), "approvedByUser: expected a boolean"},
        {"a required text that is null", with(requiredTask(), "prompt", null), "prompt: expected a string"},
        {"an optional text that is null", with(requiredTask(), "runID", null), "runID: expected a string"},
        {"an optional UUID that is not one", with(requiredTask(), "sourceJobID", "job-1"), "sourceJobID: invalid UUID \"job-1\""},
        {"approvals that are no list", with(requiredTask(), "pendingApprovals", QJsonObject()), "pendingApprovals: expected an array"},
        {"a date as text", with(requiredTask(), "created", "2026-12-16"), "created: expected a number"},
        {"the latest date", with(requiredTask(), "created", 8.64e15), nullptr},
        {"the earliest date", with(requiredTask(), "created", -8.64e15), nullptr},
        {"a date past the latest", with(requiredTask(), "created", 8.64e15 + 1), "created: date out of range"},
        {"a date before the earliest", with(requiredTask(), "created", -8.64e15 - 1), "created: date out of range"},
        {"an approval keyed as on the wire",
         with(requiredTask(), "pendingApprovals",
              QJsonArray{with(with(approval, "requestID", missing), "requestId", "req-1")}),
         "pendingApprovals[0].requestID: required key is missing"},
        {"an approval whose kind is null", with(requiredTask(), "pendingApprovals", QJsonArray{with(approval, "kind", null)}),
         "pendingApprovals[0].kind: expected a string"},
        {"an unknown key", with(requiredTask(), "later", QJsonArray{1, 2}), nullptr},
    };
    for (const Case& c : tasks) {
        const std::optional<QString> failure = readFailure<TessikTask>(c.task);
        if (c.error)
            EXPECT_EQ(failure.value_or(u"(read)"_s), QString::fromUtf8(c.error)) << c.name;
        else
            EXPECT_EQ(failure, std::nullopt) << c.name;
    }

    const Case connections[] = {
        {"without allowedLocalOfficeIDs", with(requiredConnection(), "allowedLocalOfficeIDs", missing),
         "allowedLocalOfficeIDs: required key is missing"},
        {"without conversationID", with(requiredConnection(), "conversationID", missing),
         "conversationID: required key is missing"},
        {"a workspace that is a list", with(requiredConnection(), "workspace", QJsonArray()), "workspace: expected an object"},
        {"a workspace that is null", with(requiredConnection(), "workspace", null), "workspace: expected an object"},
        {"a workspaceID that is a number", with(requiredConnection(), "workspaceID", 7), "workspaceID: expected a string"},
        {"an allowed office that is no UUID", with(requiredConnection(), "allowedLocalOfficeIDs", QJsonArray{"studio"}),
         "allowedLocalOfficeIDs[0]: invalid UUID \"studio\""},
        {"connected written as 1", with(requiredConnection(), "connected", 1), "connected: expected a boolean"},
    };
    for (const Case& c : connections)
        EXPECT_EQ(readFailure<TessikConnection>(c.task).value_or(u"(read)"_s), QString::fromUtf8(c.error)) << c.name;
}

TEST(TessikRecords, AnOfficeWithABrokenTaskMakesTheDocumentUnreadable)
{
    Office office;
    office.driver = u"tessik"_s;
    office.tessik = TessikConnection{};
    office.tessikTasks = QList<TessikTask>{TessikTask{}};
    QJsonObject stored = toJson(office).toObject();
    EXPECT_EQ(fromJson<Office>(stored), office);

    QJsonArray tasks = stored.value("tessikTasks").toArray();
    QJsonObject task = tasks.at(0).toObject();
    task.remove("threadRef");
    tasks.replace(0, task);
    stored.insert("tessikTasks", tasks);
    EXPECT_EQ(readFailure<Office>(stored), u"tessikTasks[0].threadRef: required key is missing"_s);
}

TEST(TessikRecords, ATaskBelongsToTheAccountOfItsFourAccountFields)
{
    TessikConnection connection;
    connection.endpoint = u"https://tessik.example.test"_s;
    connection.principal = u"robin"_s;
    connection.organization = u"quillon"_s;
    connection.displayName = u"Robin"_s;
    TessikTask task;
    task.endpoint = connection.endpoint;
    task.credentialID = connection.credentialID;
    task.principal = connection.principal;
    task.organization = connection.organization;

    TessikConnection renamed = connection;
    renamed.displayName = u"Robin K."_s;
    renamed.connected = true;
    renamed.workspaceID = u"ws-2"_s;
    EXPECT_NE(renamed, connection);
    EXPECT_TRUE(task.matchesIdentity(connection));
    EXPECT_TRUE(task.matchesIdentity(renamed));

    const auto changed = [&](auto edit) {
        TessikConnection other = connection;
        edit(other);
        return task.matchesIdentity(other);
    };
    EXPECT_FALSE(changed([](TessikConnection& c) { c.endpoint = u"https://Tessik.example.test"_s; }));
    EXPECT_FALSE(changed([](TessikConnection& c) { c.credentialID = json::uuidText(newID()); }));
    EXPECT_FALSE(changed([](TessikConnection& c) { c.principal = u"Robin"_s; }));
    EXPECT_FALSE(changed([](TessikConnection& c) { c.organization = u"quillon2"_s; }));
}

TEST(TessikRecords, CanonicallyEquivalentTextsAreTheSameText)
{
    TessikConnection composed;
    composed.displayName = u"Ren\u00e9e"_s;
    TessikConnection decomposed = composed;
    decomposed.displayName = u"Rene\u0301e"_s;
    EXPECT_EQ(composed, decomposed);
    decomposed.displayName = u"RENE\u0301E"_s;
    EXPECT_NE(composed, decomposed);

    TessikTask task;
    task.principal = u"cafe\u0301"_s;
    TessikConnection account;
    account.principal = u"caf\u00e9"_s;
    task.credentialID = account.credentialID;
    EXPECT_TRUE(task.matchesIdentity(account));
}

TEST(TessikRecords, AFailureDescribesItselfInTheOwnersWords)
{
    const struct {
        TessikFailure failure;
        QString description;
    } cases[] = {
        {TessikFailure::invalid(u"Invalid Tessik request path."_s), u"Invalid Tessik request path."_s},
        {TessikFailure::http(403),
         u"Tessik rejected this request (HTTP 403). Check your access in Tessik. No permissions were changed."_s},
        {TessikFailure::http(-1),
         u"Tessik rejected this request (HTTP -1). Check your access in Tessik. No permissions were changed."_s},
        {TessikFailure::signedOut(),
         u"Your Tessik session has expired. Sign in again in this office\u2019s Connection settings."_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure.errorDescription(), c.description);
        EXPECT_EQ(QString::fromUtf8(c.failure.what()), c.description);
    }
}

TEST(TessikRecords, TrimmingRemovesSeparatorsAndLineBreaksAtBothEndsOnly)
{
    const struct {
        const char* name;
        QString text;
        QString trimmed;
    } cases[] = {
        {"spaces, tabs and line breaks", u" \t\r\nplan\n\u000b\u000c"_s, u"plan"_s},
        {"no-break and ideographic spaces", u"\u00a0\u3000plan\u2003"_s, u"plan"_s},
        {"line and paragraph separators, next line", u"\u2028\u0085plan\u2029"_s, u"plan"_s},
        {"inner blanks stay", u"  a \n b  "_s, u"a \n b"_s},
        // Invisible, but formatting characters, not separators: part of the text.
        {"zero-width space and byte-order mark", u"\u200bplan\ufeff"_s, u"\u200bplan\ufeff"_s},
        {"only blanks", u" \u2028\t"_s, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tessik::trimmed(c.text), c.trimmed) << c.name;
}

} // namespace
} // namespace lnh::tessik_records_test
