#include "model/TessikWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TessikWorkspaceBinding binding()
{
    return {u"https://tessik.example.com"_s, u"cred-1"_s, u"ines@example.com"_s, u"Harbour"_s, u"ws-1"_s};
}

TessikWorkspaceSession session(QString id, QString scope, std::optional<QString> parent = std::nullopt)
{
    TessikWorkspaceSession s;
    s.id = id;
    s.title = u"Conversation "_s + id;
    s.scopeID = std::move(scope);
    s.parentID = std::move(parent);
    return s;
}

// A snapshot with every optional field set somewhere.
TessikWorkspaceSnapshot fullSnapshot()
{
    TessikWorkspaceSnapshot snapshot;
    snapshot.binding = binding();
    snapshot.fetchedAt = Date{788918400.25};
    snapshot.personas = {{u"writer"_s, u"Writer"_s, u"Drafts the letters."_s, u"model-large"_s, std::nullopt},
                         {u"checker"_s, u"Checker"_s, QString(), std::nullopt, u"Model: not available."_s}};
    TessikWorkspaceSession top = session(u"s1"_s, u"project:p1"_s);
    top.personaID = u"writer"_s;
    top.model = u"model-large"_s;
    top.objective = u"Answer every letter."_s;
    top.purpose = u"Mail"_s;
    top.working = true;
    top.awaitingInput = true;
    top.failed = true;
    top.subagents = 2000;
    top.updatedAt = Date{788918000.5};
    snapshot.sessions = {top, session(u"c1"_s, u"sub:1"_s, u"s1"_s)};
    snapshot.projects = {{u"p1"_s, u"project:p1"_s, u"Letters"_s, 12, Date{788917000}},
                         {u"p2"_s, u"project:p2"_s, u"Archive"_s, 0, std::nullopt}};
    snapshot.notices = {u"Projects: Tessik is not available."_s};
    snapshot.personasAvailable = true;
    snapshot.sessionsAvailable = true;
    snapshot.projectsAvailable = true;
    snapshot.sessionsComplete = true;
    return snapshot;
}

QJsonObject objectOf(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

template <class T>
QJsonObject written(const T& record)
{
    return objectOf(encodeJson(record));
}

TEST(TessikWorkspaceRecords, RoundTripKeepsEveryField)
{
    TessikWorkspaceSnapshot unavailable;
    unavailable.binding = binding();
    unavailable.binding.workspaceID.reset();
    unavailable.fetchedAt = Date{788918400};
    unavailable.notices = {u"Agents: one."_s, u"Projects: two."_s, u"Tasks: three."_s};

    for (const TessikWorkspaceSnapshot& snapshot : {fullSnapshot(), unavailable}) {
        const QByteArray text = encodeJson(snapshot);
        const auto read = decodeJson<TessikWorkspaceSnapshot>(text);
        ASSERT_TRUE(read.has_value()) << read.error().text().toStdString();
        EXPECT_EQ(*read, snapshot);
        EXPECT_EQ(encodeJson(*read), text);
    }

    // The unavailable sections are written as empty arrays, not left out.
    const QJsonObject object = written(unavailable);
    for (const char* key : {"personas", "sessions", "projects"})
        EXPECT_EQ(object.value(QLatin1StringView(key)), QJsonValue(QJsonArray())) << key;
    for (const char* key : {"personasAvailable", "sessionsAvailable", "projectsAvailable", "sessionsComplete"})
        EXPECT_EQ(object.value(QLatin1StringView(key)), QJsonValue(false)) << key;
}

TEST(TessikWorkspaceRecords, KeysAreTheFieldNames)
{
    const TessikWorkspaceSnapshot snapshot = fullSnapshot();
    const QJsonObject object = written(snapshot);
    EXPECT_EQ(object.keys(),
              (QStringList{u"binding"_s, u"fetchedAt"_s, u"notices"_s, u"personas"_s, u"personasAvailable"_s,
                           u"projects"_s, u"projectsAvailable"_s, u"sessions"_s, u"sessionsAvailable"_s,
                           u"sessionsComplete"_s}));
    EXPECT_EQ(object.value(u"binding").toObject().keys(),
              (QStringList{u"credentialID"_s, u"endpoint"_s, u"organization"_s, u"principal"_s, u"workspaceID"_s}));
    EXPECT_EQ(object.value(u"sessions").toArray().at(0).toObject().keys(),
              (QStringList{u"awaitingInput"_s, u"failed"_s, u"id"_s, u"model"_s, u"objective"_s, u"personaID"_s,
                           u"purpose"_s, u"scopeID"_s, u"subagents"_s, u"title"_s, u"updatedAt"_s, u"working"_s}));
    // Dates are the document's seconds since 2001.
    EXPECT_EQ(object.value(u"fetchedAt").toDouble(), 788918400.25);
    EXPECT_EQ(object.value(u"projects").toArray().at(0).toObject().value(u"sessionCount"), QJsonValue(12));
}

// One record kind of the decode table: a complete stored object and how it is read back.
struct StoredKind {
    const char* name;
    QJsonObject sample;
    // Each required key with a value of the wrong JSON type.
    QList<std::pair<QString, QJsonValue>> required;
    QStringList optional;
    // Reads the object and writes it back; an error text when it does not read.
    std::function<std::expected<QJsonObject, QString>(const QJsonObject&)> roundTrip;
};

template <class T>
std::function<std::expected<QJsonObject, QString>(const QJsonObject&)> roundTripOf()
{
    return [](const QJsonObject& object) -> std::expected<QJsonObject, QString> {
        const auto read = decodeJson<T>(json::serialize(object));
        if (!read)
            return std::unexpected(read.error().text());
        return written(*read);
    };
}

QList<StoredKind> storedKinds()
{
    const TessikWorkspaceSnapshot snapshot = fullSnapshot();
    const QJsonObject whole = written(snapshot);
    const QJsonObject persona = written(snapshot.personas[0]);
    QJsonObject personaBoth = persona;
    personaBoth.insert(u"modelIssue", u"Unknown."_s);
    return {
        {"binding", written(snapshot.binding),
         {{u"endpoint"_s, 1}, {u"credentialID"_s, true}, {u"principal"_s, QJsonArray()}, {u"organization"_s, 2}},
         {u"workspaceID"_s}, roundTripOf<TessikWorkspaceBinding>()},
        {"persona", personaBoth, {{u"id"_s, 7}, {u"name"_s, false}, {u"description"_s, QJsonObject()}},
         {u"model"_s, u"modelIssue"_s}, roundTripOf<TessikWorkspacePersona>()},
        {"session", written(snapshot.sessions[0]),
         {{u"id"_s, 1},
          {u"title"_s, 2},
          {u"scopeID"_s, false},
          {u"working"_s, u"true"_s},
          {u"awaitingInput"_s, 1},
          {u"failed"_s, u"false"_s},
          {u"subagents"_s, 2.5}},
         {u"personaID"_s, u"model"_s, u"objective"_s, u"purpose"_s, u"updatedAt"_s},
         roundTripOf<TessikWorkspaceSession>()},
        {"subagent session", written(snapshot.sessions[1]), {{u"subagents"_s, u"3"_s}}, {u"parentID"_s},
         roundTripOf<TessikWorkspaceSession>()},
        {"project", written(snapshot.projects[0]),
         {{u"id"_s, 1}, {u"scopeID"_s, 2}, {u"name"_s, 3}, {u"sessionCount"_s, 1.5}}, {u"updatedAt"_s},
         roundTripOf<TessikWorkspaceProject>()},
        {"snapshot", whole,
         {{u"binding"_s, u"ws-1"_s},
          {u"fetchedAt"_s, u"2026-01-01"_s},
          {u"personas"_s, QJsonObject()},
          {u"sessions"_s, u"none"_s},
          {u"projects"_s, 0},
          {u"notices"_s, QJsonArray{1}},
          {u"personasAvailable"_s, 1},
          {u"sessionsAvailable"_s, u"yes"_s},
          {u"projectsAvailable"_s, QJsonArray()},
          {u"sessionsComplete"_s, 0}},
         {},
         roundTripOf<TessikWorkspaceSnapshot>()},
    };
}

TEST(TessikWorkspaceRecords, StoredRecordsAreReadStrictly)
{
    for (const StoredKind& kind : storedKinds()) {
        SCOPED_TRACE(kind.name);
        const auto same = kind.roundTrip(kind.sample);
        ASSERT_TRUE(same.has_value()) << same.error().toStdString();
        EXPECT_EQ(*same, kind.sample);

        QJsonObject extra = kind.sample;
        extra.insert(u"addedLater", 1);
        EXPECT_EQ(kind.roundTrip(extra).value_or(QJsonObject()), kind.sample) << "unknown keys are ignored";

        for (const auto& [key, wrong] : kind.required) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_TRUE(kind.sample.contains(key));
            QJsonObject missing = kind.sample;
            missing.remove(key);
            EXPECT_FALSE(kind.roundTrip(missing).has_value()) << "missing";
            QJsonObject null = kind.sample;
            null.insert(key, QJsonValue::Null);
            EXPECT_FALSE(kind.roundTrip(null).has_value()) << "null";
            QJsonObject mistyped = kind.sample;
            mistyped.insert(key, wrong);
            const auto read = kind.roundTrip(mistyped);
            EXPECT_FALSE(read.has_value()) << "wrong type";
            if (!read) {
                EXPECT_TRUE(read.error().startsWith(key)) << read.error().toStdString();
            }
        }
        for (const QString& key : kind.optional) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_TRUE(kind.sample.contains(key));
            QJsonObject expected = kind.sample;
            expected.remove(key);
            QJsonObject null = kind.sample;
            null.insert(key, QJsonValue::Null);
            // Null reads as unset, and an unset key is left out when written back.
            EXPECT_EQ(kind.roundTrip(expected).value_or(QJsonObject()), expected);
            EXPECT_EQ(kind.roundTrip(null).value_or(QJsonObject()), expected);
        }
    }
}

TEST(TessikWorkspaceRecords, WrongTypeDeepInsideFailsTheSnapshot)
{
    QJsonObject object = written(fullSnapshot());
    QJsonArray sessions = object.value(u"sessions").toArray();
    QJsonObject child = sessions[1].toObject();
    child.remove(u"subagents");
    sessions[1] = child;
    object.insert(u"sessions", sessions);
    const auto read = decodeJson<TessikWorkspaceSnapshot>(json::serialize(object));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().path(), u"sessions[1].subagents"_s);
}

// Any record with a connection's fields, so that the currency rule is seen to ignore the display
// name and to read the other fields by name.
struct Connection {
    QString endpoint = u"https://tessik.example.com"_s;
    QString credentialID = u"cred-1"_s;
    QString principal = u"ines@example.com"_s;
    QString displayName = u"Ines"_s;
    QString organization = u"Harbour"_s;
    std::optional<QString> workspaceID = u"ws-1"_s;
    bool connected = true;
    std::optional<QString> workspaceIssue;
};

TEST(TessikWorkspaceRecords, CurrentOnlyForTheSameAccountConnectedAndFresh)
{
    TessikWorkspaceSnapshot snapshot = fullSnapshot();
    const Date fetched = snapshot.fetchedAt;
    struct Case {
        const char* name;
        void (*change)(Connection&) = nullptr;
        double secondsLater;
        bool current;
    };
    const QList<Case> cases = {
        {"right after the fetch", [](Connection&) {}, 0, true},
        {"89.9 seconds later", [](Connection&) {}, 89.9, true},
        {"90 seconds later", [](Connection&) {}, 90, false},
        {"fetched after now", [](Connection&) {}, -3600, true},
        {"another display name", [](Connection& c) { c.displayName = u"Ines R."_s; }, 10, true},
        {"signed out", [](Connection& c) { c.connected = false; }, 0, false},
        {"a workspace problem", [](Connection& c) { c.workspaceIssue = u"Tessik is not reachable."_s; }, 0, false},
        {"an empty workspace problem", [](Connection& c) { c.workspaceIssue = QString(); }, 0, false},
        {"no workspace on the connection", [](Connection& c) { c.workspaceID.reset(); }, 0, false},
        {"another workspace", [](Connection& c) { c.workspaceID = u"ws-2"_s; }, 0, false},
        {"another server", [](Connection& c) { c.endpoint = u"https://tessik.example.com/"_s; }, 0, false},
        {"another credential", [](Connection& c) { c.credentialID = u"cred-2"_s; }, 0, false},
        {"another account", [](Connection& c) { c.principal = u"omar@example.com"_s; }, 0, false},
        {"another organization", [](Connection& c) { c.organization = QString(); }, 0, false},
    };
    for (const Case& c : cases) {
        Connection connection;
        c.change(connection);
        EXPECT_EQ(snapshot.isCurrent(connection, fetched.addingSeconds(c.secondsLater)), c.current) << c.name;
    }

    // A snapshot read without a workspace is current only for a connection without one.
    snapshot.binding.workspaceID.reset();
    Connection without;
    without.workspaceID.reset();
    EXPECT_TRUE(snapshot.isCurrent(without, fetched));
    EXPECT_FALSE(snapshot.isCurrent(Connection{}, fetched));
}

TEST(TessikWorkspaceRecords, ProjectSessionsFollowParentsWithinTheSnapshot)
{
    const TessikWorkspaceProject project{u"p1"_s, u"project:p1"_s, u"Letters"_s, 4, std::nullopt};
    TessikWorkspaceSnapshot snapshot;
    snapshot.sessions = {
        session(u"grandchild"_s, u"sub:2"_s, u"child"_s), // listed before its ancestors
        session(u"top"_s, u"project:p1"_s),
        session(u"child"_s, u"sub:1"_s, u"top"_s),        // own scope, parent in the project
        session(u"loopA"_s, u"q"_s, u"loopB"_s),          // a cycle matching no project
        session(u"loopB"_s, u"q"_s, u"loopA"_s),
        session(u"orphan"_s, u"z"_s, u"gone"_s),          // parent missing from the snapshot
        session(u"orphanInScope"_s, u"project:p1"_s, u"gone"_s),
        session(u"dup"_s, u"project:p1"_s),
        session(u"dup"_s, u"elsewhere"_s),                // same id: only the first one is a parent
        session(u"dupChild"_s, u"sub:3"_s, u"dup"_s),
        session(u"other"_s, u"project:p2"_s),
        session(u"otherChild"_s, u"project:p1-x"_s, u"other"_s),
        session(u"loopIntoProject"_s, u"q"_s, u"loopC"_s), // reaches the project through a cycle's member
        session(u"loopC"_s, u"project:p1"_s, u"loopIntoProject"_s),
    };
    QStringList ids;
    for (const TessikWorkspaceSession& s : snapshot.sessionsFor(project))
        ids.append(s.id + u'/' + s.scopeID);
    EXPECT_EQ(ids, (QStringList{u"grandchild/sub:2"_s, u"top/project:p1"_s, u"child/sub:1"_s,
                                u"orphanInScope/project:p1"_s, u"dup/project:p1"_s, u"dupChild/sub:3"_s,
                                u"loopIntoProject/q"_s, u"loopC/project:p1"_s}));

    const TessikWorkspaceProject none{u"p9"_s, u"q"_s, u"Only the cycle's scope"_s, 0, std::nullopt};
    ids.clear();
    for (const TessikWorkspaceSession& s : snapshot.sessionsFor(none))
        ids.append(s.id);
    // loopC runs in the first project's scope, but its parent runs in this one.
    EXPECT_EQ(ids, (QStringList{u"loopA"_s, u"loopB"_s, u"loopIntoProject"_s, u"loopC"_s}));
    EXPECT_TRUE(snapshot.sessionsFor({u"p3"_s, u"nowhere"_s, u"Empty"_s, 0, std::nullopt}).isEmpty());
}

} // namespace
} // namespace lnh
