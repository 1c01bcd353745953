#include "cloud/CloudRecords.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::cloud_records_test {
namespace {

QJsonObject object(QByteArrayView text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toByteArray().constData();
    return document.object();
}

// One record of each kind as the team server sends it, every key set.
const QByteArray member = R"({"id":"member-ines","name":"Ines","role":"admin","revoked":0})";
const QByteArray office =
    R"({"id":"office-berlin","name":"Berlin studio","purpose":"Quarterly numbers","paused":false,"providers":["openai","anthropic"]})";
const QByteArray agent = R"({"id":"agent-ada","office_id":"office-berlin","name":"Ada","role":"Checks the figures",)"
                         R"("provider":"openai","model":"gpt-5","access":"edit","director":1})";
const QByteArray task = R"({"id":"task-7","office_id":"office-berlin","agent_id":"agent-ada","member_id":"member-ines",)"
                        R"("prompt":"Sum Q3.","status":"done","output":"42","error":"","created":1767225600.25,"updated":1767225700})";
const QByteArray mail = R"({"id":"mail-3","sender_id":"member-omar","target_id":"member-ines","prompt":"Check the route.",)"
                        R"("state":"pending","response":"","created":1767225600.5})";
const QByteArray snapshot = R"({"teamName":"Harbour","member":)" + member + R"(,"members":[)" + member
                            + R"(,{"id":"member-omar","name":"Omar","role":"viewer","revoked":1}],"offices":[)" + office
                            + R"(],"agents":[)" + agent + R"(],"tasks":[)" + task + R"(],"mail":[)" + mail + "]}";

QByteArray replacing(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    EXPECT_TRUE(text.contains(from)) << from.constData();
    return text.replace(from, to);
}

// A record kind of the decode table: its reader and writer over JSON text.
struct Kind {
    const char* name;
    QByteArray sample;
    // Reads the object and writes the record back, or the reader's error.
    std::expected<QByteArray, json::DecodeError> (*roundTrip)(const QJsonObject&) = nullptr;
    QStringList optionalKeys;
};

template <class T>
Kind kind(const char* name, QByteArray sample, QStringList optionalKeys = {})
{
    return {name, std::move(sample),
            [](const QJsonObject& o) -> std::expected<QByteArray, json::DecodeError> {
                const CloudDecoded<T> read = T::fromJson(o);
                if (!read)
                    return std::unexpected(read.error());
                return read->toJson();
            },
            std::move(optionalKeys)};
}

const QList<Kind>& kinds()
{
    static const QList<Kind> all = {
        kind<CloudTeamMember>("member", member),
        kind<CloudOfficeSummary>("office", office, {u"providers"_s}),
        kind<CloudAgentSummary>("agent", agent),
        kind<CloudTaskSummary>("task", task),
        kind<CloudTeamMail>("mail", mail),
        kind<CloudTeamSnapshot>("snapshot", snapshot),
        kind<CloudDeviceSignInCode>("device code", R"({"code":"K7Q-2MX","expiresAt":1767229200})"),
        kind<CloudOfficeReplies::Login>("login", R"({"token":"session-secret","snapshot":)" + snapshot + "}"),
        kind<CloudOfficeReplies::Invite>("invite", R"({"code":"INV-93"})"),
        kind<CloudOfficeReplies::Models>("models", R"({"models":["gpt-5","o3"]})"),
        kind<CloudOfficeReplies::Uploaded>("uploaded", R"({"path":"notes\/plan.md","bytes":1024})"),
        kind<CloudOfficeReplies::File>("file", R"({"content":"# Plan\n"})"),
        kind<CloudOfficeReplies::Files>("files", R"({"files":["notes\/plan.md","a.txt"]})"),
    };
    return all;
}

TEST(CloudRecords, EveryRecordWritesBackWhatItReadWithTheSameKeys)
{
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const auto written = k.roundTrip(object(k.sample));
        ASSERT_TRUE(written) << written.error().what();
        EXPECT_EQ(object(*written), object(k.sample));
    }
}

TEST(CloudRecords, AMissingOrNullRequiredKeyFailsTheRecordAndNamesTheKey)
{
    for (const Kind& k : kinds()) {
        const QJsonObject whole = object(k.sample);
        for (const QString& key : whole.keys()) {
            if (k.optionalKeys.contains(key))
                continue;
            SCOPED_TRACE(std::string(k.name) + " without " + key.toStdString());
            QJsonObject without = whole;
            without.remove(key);
            const auto missing = k.roundTrip(without);
            ASSERT_FALSE(missing);
            EXPECT_EQ(missing.error().path(), key);
            EXPECT_EQ(missing.error().message(), u"required key is missing"_s);

            QJsonObject nulled = whole;
            nulled[key] = QJsonValue::Null;
            const auto null = k.roundTrip(nulled);
            ASSERT_FALSE(null);
            EXPECT_EQ(null.error().path(), key);
            EXPECT_EQ(null.error().message(), u"required value is null"_s);
        }
    }
}

// Values of the wrong JSON type, anywhere in a record, and where the error says they are.
TEST(CloudRecords, AValueOfTheWrongTypeFailsTheWholeReply)
{
    const struct {
        const char* kind;
        QByteArray text;
        QString path;
    } cases[] = {
        {"member", R"({"id":"m","name":"N","role":"member","revoked":true})", u"revoked"_s},
        {"member", R"({"id":"m","name":"N","role":"member","revoked":false})", u"revoked"_s},
        {"member", R"({"id":"m","name":"N","role":"member","revoked":0.5})", u"revoked"_s},
        {"member", R"({"id":"m","name":"N","role":"member","revoked":"0"})", u"revoked"_s},
        {"member", R"({"id":"m","name":"N","role":"member","revoked":1e300})", u"revoked"_s},
        {"member", R"({"id":7,"name":"N","role":"member","revoked":0})", u"id"_s},
        {"office", R"({"id":"o","name":"N","purpose":"","paused":0})", u"paused"_s},
        {"office", R"({"id":"o","name":"N","purpose":"","paused":"false"})", u"paused"_s},
        {"office", R"({"id":"o","name":"N","purpose":"","paused":false,"providers":"openai"})", u"providers"_s},
        {"office", R"({"id":"o","name":"N","purpose":"","paused":false,"providers":["openai",null]})", u"providers[1]"_s},
        {"agent", replacing(agent, R"("director":1)", R"("director":true)"), u"director"_s},
        {"agent", replacing(agent, R"("office_id")", R"("officeID")"), u"office_id"_s},
        {"task", replacing(task, R"("updated":1767225700)", R"("updated":"1767225700")"), u"updated"_s},
        {"task", replacing(task, R"("updated":1767225700)", R"("updated":true)"), u"updated"_s},
        {"task", replacing(task, R"("agent_id")", R"("agentID")"), u"agent_id"_s},
        {"mail", replacing(mail, R"("sender_id")", R"("senderID")"), u"sender_id"_s},
        {"mail", replacing(mail, R"("response":"")", R"("response":[])"), u"response"_s},
        {"snapshot", replacing(snapshot, R"(,"updated":1767225700)", ""), u"tasks[0].updated"_s},
        {"snapshot", replacing(snapshot, R"("role":"viewer","revoked":1)", R"("role":"viewer","revoked":true)"),
         u"members[1].revoked"_s},
        {"snapshot", replacing(snapshot, R"("mail":[)" + mail + "]", R"("mail":{})"), u"mail"_s},
        {"snapshot", replacing(snapshot, R"("member":)" + member, R"("member":[])"), u"member"_s},
        {"snapshot", replacing(snapshot, R"("offices":[)", R"("offices":[7,)"), u"offices[0]"_s},
        {"login", R"({"token":"t","snapshot":)" + replacing(snapshot, R"(,"mail":[)" + mail + "]", "") + "}",
         u"snapshot.mail"_s},
        {"login", R"({"token":null,"snapshot":)" + snapshot + "}", u"token"_s},
        {"models", R"({"models":["gpt-5",3]})", u"models[1]"_s},
        {"uploaded", R"({"path":"a","bytes":true})", u"bytes"_s},
        {"uploaded", R"({"path":"a","bytes":10.5})", u"bytes"_s},
        {"device code", R"({"code":"c","expiresAt":"never"})", u"expiresAt"_s},
        {"files", R"({"files":"a.txt"})", u"files"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto k = std::find_if(kinds().begin(), kinds().end(), [&](const Kind& entry) { return entry.name == std::string(c.kind); });
        ASSERT_NE(k, kinds().end());
        const auto read = k->roundTrip(object(c.text));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().path(), c.path);
    }
}

TEST(CloudRecords, FlagsAndTimesReadAsTheServerSentThem)
{
    const auto memberWith = [](const char* revoked) {
        return CloudTeamMember::fromJson(object(QByteArray(R"({"id":"m","name":"N","role":"member","revoked":)" + QByteArray(revoked) + "}")));
    };
    EXPECT_FALSE(memberWith("0")->isRevoked());
    EXPECT_TRUE(memberWith("1")->isRevoked());
    EXPECT_TRUE(memberWith("-3")->isRevoked()) << "any value but 0";
    EXPECT_EQ(memberWith("2.0")->revoked, 2) << "an integral number written with a fraction is still an integer";
    EXPECT_EQ(memberWith("9007199254740993")->revoked, 9007199254740993LL) << "kept exactly beyond 2^53";

    const auto agentWith = [](const char* access, const char* director) {
        return *CloudAgentSummary::fromJson(object(replacing(replacing(agent, R"("access":"edit")", R"("access":")" + QByteArray(access) + "\""),
                                                             R"("director":1)", R"("director":)" + QByteArray(director))));
    };
    EXPECT_TRUE(agentWith("edit", "1").isDirector());
    EXPECT_TRUE(agentWith("edit", "1").canEdit());
    EXPECT_FALSE(agentWith("Edit", "2").isDirector()) << "only 1 is the director";
    EXPECT_FALSE(agentWith("Edit", "0").canEdit());
    EXPECT_EQ(agentWith(" edit ", "0").access, u" edit "_s) << "texts are taken as sent";

    const CloudTaskSummary read = *CloudTaskSummary::fromJson(object(task));
    EXPECT_EQ(read.created, 1767225600.25) << "a fraction of a second is kept";
    EXPECT_EQ(read.updated, 1767225700.0);
    EXPECT_TRUE(read.isFinal());

    const auto mailRead = CloudTeamMail::fromJson(
        object(replacing(mail, R"("state":"pending")", R"("state":"revoked")")));
    ASSERT_TRUE(mailRead);
    EXPECT_EQ(mailRead->state, u"revoked"_s);
    EXPECT_TRUE(mailRead->response.isEmpty());

    EXPECT_EQ(CloudDeviceSignInCode::fromJson(object(R"({"code":"K","expiresAt":0})"))->expiresAt, 0.0);
}

TEST(CloudRecords, AnOfficeWithoutProvidersReadsAndWritesWithoutThem)
{
    for (const QByteArray& text : {QByteArray(R"({"id":"o","name":"N","purpose":"P","paused":true})"),
                                  QByteArray(R"({"id":"o","name":"N","purpose":"P","paused":true,"providers":null})")}) {
        SCOPED_TRACE(text.constData());
        const auto read = CloudOfficeSummary::fromJson(object(text));
        ASSERT_TRUE(read) << read.error().what();
        EXPECT_EQ(read->providers, std::nullopt);
        EXPECT_TRUE(read->paused);
        EXPECT_EQ(read->toJson(), R"({"id":"o","name":"N","purpose":"P","paused":true})");
    }
    const auto empty = CloudOfficeSummary::fromJson(object(R"({"id":"o","name":"N","purpose":"P","paused":false,"providers":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->providers, QStringList()) << "an empty list is a list, not an unset one";
    EXPECT_NE(*empty, (CloudOfficeSummary{.id = u"o"_s, .name = u"N"_s, .purpose = u"P"_s}));
}

TEST(CloudRecords, KeysAreWrittenInFieldOrderWithTheWireNames)
{
    EXPECT_EQ(CloudAgentSummary::fromJson(object(agent))->toJson(), agent);
    EXPECT_EQ(CloudTaskSummary::fromJson(object(task))->toJson(), task);
    EXPECT_EQ(CloudTeamMail::fromJson(object(mail))->toJson(), mail);
    EXPECT_EQ(CloudTeamSnapshot::fromJson(object(snapshot))->toJson(), snapshot);
}

TEST(CloudRecords, UnknownKeysAreIgnoredAtEveryDepth)
{
    QByteArray extended = snapshot;
    extended.replace(R"({"teamName")", R"({"plan":{"seats":5},"teamName")");
    extended.replace(R"("role":"viewer")", R"("role":"viewer","email":"omar@example.com")");
    extended.replace(R"("status":"done")", R"("status":"done","cost":null)");
    const auto read = CloudTeamSnapshot::fromJson(object(extended));
    ASSERT_TRUE(read) << read.error().what();
    EXPECT_EQ(*read, *CloudTeamSnapshot::fromJson(object(snapshot)));
}

TEST(CloudRecords, TheSnapshotKeepsTheServersOrder)
{
    const CloudTeamSnapshot read = *CloudTeamSnapshot::fromJson(object(snapshot));
    EXPECT_EQ(read.teamName, u"Harbour"_s);
    EXPECT_EQ(read.member.id, u"member-ines"_s);
    ASSERT_EQ(read.members.size(), 2);
    EXPECT_EQ(read.members[0].id, u"member-ines"_s);
    EXPECT_EQ(read.members[1].id, u"member-omar"_s);
    EXPECT_TRUE(read.members[1].isRevoked());
    EXPECT_EQ(read.offices[0].providers, QStringList({u"openai"_s, u"anthropic"_s}));
    EXPECT_EQ(read.agents[0].officeID, u"office-berlin"_s);
    EXPECT_EQ(read.tasks[0].memberID, u"member-ines"_s);
    EXPECT_EQ(read.mail[0].senderID, u"member-omar"_s);
    EXPECT_EQ(read.mail[0].targetID, u"member-ines"_s);

    CloudTeamSnapshot swapped = read;
    swapped.members.swapItemsAt(0, 1);
    EXPECT_NE(swapped, read) << "lists compare in order";
}

TEST(CloudRecords, AnAcknowledgementIsAnObjectOfBooleans)
{
    const struct {
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"{}", true},
        {R"({"ok":true})", true},
        {R"({"ok":false,"revoked":true})", true},
        {R"({"ok":"yes"})", false},
        {R"({"ok":1})", false},
        {R"({"ok":true,"member":{}})", false},
        {R"({"ok":null})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(cloud::decodeReply<CloudOfficeReplies::Acknowledgement>(c.text).has_value(), c.accepted);
    }
    EXPECT_FALSE(cloud::decodeReply<CloudOfficeReplies::Acknowledgement>("[]"));
}

TEST(CloudRecords, AReplyBodyMustBeOneJSONObject)
{
    const auto read = cloud::decodeReply<CloudTeamSnapshot>(snapshot);
    ASSERT_TRUE(read) << read.error().what();
    EXPECT_EQ(read->teamName, u"Harbour"_s);

    for (const QByteArray& body : {QByteArray(), QByteArray("<html>Bad gateway</html>"), QByteArray("[]"),
                                   QByteArray("\"state\""), snapshot.left(snapshot.size() - 1), QByteArray(snapshot + "{}")}) {
        SCOPED_TRACE(body.constData());
        EXPECT_FALSE(cloud::decodeReply<CloudTeamSnapshot>(body));
    }
}

// ---- The saved connection ------------------------------------------------------------------------

QByteArray handoff()
{
    TeamOfficeDispatch dispatch;
    dispatch.id = u"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D:figures"_s;
    dispatch.endpoint = u"https://team.example/"_s;
    dispatch.memberID = u"member-me"_s;
    dispatch.localOfficeID = QUuid(u"5F0E1D2C-3B4A-4958-8776-655443322110"_s);
    dispatch.localJobID = QUuid(u"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D"_s);
    dispatch.recipientID = u"member-ines"_s;
    dispatch.recipientName = u"Ines"_s;
    dispatch.prompt = u"Check the figures."_s;
    dispatch.state = u"submitting"_s;
    return encodeJson(dispatch);
}

const QByteArray localOffice = "5F0E1D2C-3B4A-4958-8776-655443322110";
const QByteArray savedFile = R"({"credentialID":"7C1E2D3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F","endpoint":"https:\/\/team.example\/",)"
                             R"("memberName":"Mara","boundMemberID":"member-me","connected":true,)"
                             R"("allowedOffices":{")" + localOffice + R"(":["office-berlin"]},)"
                             R"("deliveredMail":{"mail-3":"9D8C7B6A-5F4E-4D3C-B2A1-0F9E8D7C6B5A"},)"
                             R"("automaticSenders":{")" + localOffice + R"(":["member-omar"]},)"
                             R"("allowedTeamRecipients":{")" + localOffice + R"(":["member-ines"]},)"
                             R"("outgoingTeam":[)" + handoff() + R"(],)"
                             R"("furnishing":{"office-berlin":)" + encodeJson(defaults(OfficeRoomTemplate::conservatory)) + "}}";

bool isFresh(const CloudOfficePreferences& preferences)
{
    static const QRegularExpression credential(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    return credential.match(preferences.credentialID).hasMatch() && preferences.endpoint.isEmpty()
        && preferences.memberName.isEmpty() && !preferences.boundMemberID && !preferences.connected
        && preferences.allowedOffices.isEmpty() && preferences.deliveredMail.isEmpty()
        && preferences.automaticSenders.isEmpty() && !preferences.allowedTeamRecipients && !preferences.outgoingTeam
        && !preferences.furnishing;
}

TEST(CloudOfficePreferences, ANewRecordIsSignedOutWithItsOwnCredential)
{
    const CloudOfficePreferences first;
    const CloudOfficePreferences second;
    EXPECT_TRUE(isFresh(first)) << first.toJson().constData();
    EXPECT_NE(first.credentialID, second.credentialID);
    EXPECT_EQ(first.toJson(), R"({"credentialID":")" + first.credentialID.toLatin1()
                                  + R"(","endpoint":"","memberName":"","connected":false,"allowedOffices":{},)"
                                    R"("deliveredMail":{},"automaticSenders":{}})");
}

TEST(CloudOfficePreferences, ASavedFileReadsWholeAndWritesBackUnchanged)
{
    const CloudOfficePreferencesReading reading = CloudOfficePreferencesReading::fromBytes(savedFile);
    ASSERT_EQ(reading.outcome, CloudOfficePreferencesReading::Outcome::read) << reading.problem.toStdString();
    const CloudOfficePreferences& read = reading.preferences;
    EXPECT_EQ(read.credentialID, u"7C1E2D3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F"_s);
    EXPECT_EQ(read.endpoint, u"https://team.example/"_s);
    EXPECT_EQ(read.boundMemberID, u"member-me"_s);
    EXPECT_TRUE(read.connected);
    EXPECT_EQ(read.allowedOffices.value(QString::fromLatin1(localOffice)), QStringList{u"office-berlin"_s});
    ASSERT_TRUE(read.outgoingTeam);
    ASSERT_EQ(read.outgoingTeam->size(), 1);
    EXPECT_EQ(read.outgoingTeam->first().recipientName, u"Ines"_s);
    ASSERT_TRUE(read.furnishing);
    EXPECT_EQ(read.furnishing->value(u"office-berlin"_s), defaults(OfficeRoomTemplate::conservatory));
    EXPECT_EQ(read.toJson(), savedFile);
    EXPECT_TRUE(reading.problem.isEmpty());
}

TEST(CloudOfficePreferences, AbsentOrNullOptionalKeysReadAsUnsetAndStayOut)
{
    QJsonObject file = object(savedFile);
    for (const QString& key : {u"allowedTeamRecipients"_s, u"outgoingTeam"_s, u"furnishing"_s})
        file.remove(key);
    file[u"boundMemberID"_s] = QJsonValue::Null;
    file[u"lastSeen"_s] = u"yesterday"_s;

    const auto read = CloudOfficePreferences::fromJson(file);
    ASSERT_TRUE(read) << read.error().what();
    EXPECT_EQ(read->boundMemberID, std::nullopt);
    EXPECT_EQ(read->allowedTeamRecipients, std::nullopt);
    EXPECT_EQ(read->outgoingTeam, std::nullopt);
    EXPECT_EQ(read->furnishing, std::nullopt);
    const QJsonObject written = object(read->toJson());
    EXPECT_EQ(written.keys(), QStringList({u"allowedOffices"_s, u"automaticSenders"_s, u"connected"_s,
                                           u"credentialID"_s, u"deliveredMail"_s, u"endpoint"_s, u"memberName"_s}));
}

// A file that breaks a rule is not half read: the reader starts from a new record and says the
// file could not be decoded, so that what the owner saved in it can be kept aside.
TEST(CloudOfficePreferences, AFileThatBreaksARuleReadsAsNewAndUndecodable)
{
    QList<std::pair<std::string, QByteArray>> cases;
    const QJsonObject whole = object(savedFile);
    for (const QString& key : {u"credentialID"_s, u"endpoint"_s, u"memberName"_s, u"connected"_s, u"allowedOffices"_s,
                              u"deliveredMail"_s, u"automaticSenders"_s}) {
        QJsonObject without = whole;
        without.remove(key);
        cases.emplace_back("without " + key.toStdString(), QJsonDocument(without).toJson());
        QJsonObject nulled = whole;
        nulled[key] = QJsonValue::Null;
        cases.emplace_back("null " + key.toStdString(), QJsonDocument(nulled).toJson());
    }
    const auto replaced = [&](const char* what, const QByteArray& from, const QByteArray& to) {
        EXPECT_TRUE(savedFile.contains(from)) << from.constData();
        cases.emplace_back(what, replacing(savedFile, from, to));
    };
    replaced("connected as text", R"("connected":true)", R"("connected":"true")");
    replaced("a grant that is no list", R"(["office-berlin"])", R"("office-berlin")");
    replaced("a delivered job that is no text", R"("9D8C7B6A-5F4E-4D3C-B2A1-0F9E8D7C6B5A")", "7");
    replaced("a recipient list with a number", R"(["member-ines"])", R"(["member-ines",4])");
    replaced("a handoff without its receipt", R"({"id":"0A6B3C4D-1E2F-4A5B-8C9D-0E1F2A3B4C5D:figures",)", "{");
    replaced("a furnishing whose decor is no map", R"("decor":{)", R"("decor":"many","x":{)");
    replaced("outgoing handoffs as an object", R"("outgoingTeam":[)" + handoff() + "]", R"("outgoingTeam":{})");
    cases.emplace_back("no JSON", "{\"credentialID\":");
    cases.emplace_back("an empty file", "");
    cases.emplace_back("a list", QByteArray("[" + savedFile + "]"));

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const CloudOfficePreferencesReading reading = CloudOfficePreferencesReading::fromBytes(bytes);
        EXPECT_EQ(reading.outcome, CloudOfficePreferencesReading::Outcome::undecodable);
        EXPECT_FALSE(reading.problem.isEmpty());
        EXPECT_TRUE(isFresh(reading.preferences)) << reading.preferences.toJson().constData();
        EXPECT_NE(reading.preferences.credentialID, u"7C1E2D3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F"_s);
    }
}

TEST(CloudOfficePreferences, ReadingAFileTellsMissingFromUnreadableFromUndecodable)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"cloud-office.json"_s);
    using Outcome = CloudOfficePreferencesReading::Outcome;

    const CloudOfficePreferencesReading missing = CloudOfficePreferencesReading::fromFile(path);
    EXPECT_EQ(missing.outcome, Outcome::missing);
    EXPECT_TRUE(isFresh(missing.preferences));

    test::writeFile(path, savedFile);
    const CloudOfficePreferencesReading read = CloudOfficePreferencesReading::fromFile(path);
    EXPECT_EQ(read.outcome, Outcome::read);
    EXPECT_TRUE(read.preferences.connected);

    test::writeFile(path, replacing(savedFile, R"("automaticSenders":{")" + localOffice + R"(":["member-omar"]},)", ""));
    const CloudOfficePreferencesReading undecodable = CloudOfficePreferencesReading::fromFile(path);
    EXPECT_EQ(undecodable.outcome, Outcome::undecodable);
    EXPECT_TRUE(undecodable.problem.contains(u"automaticSenders"_s)) << undecodable.problem.toStdString();
    EXPECT_TRUE(isFresh(undecodable.preferences));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_FALSE(kept.readAll().isEmpty()) << "reading leaves the file as it is";

    const QString folderInstead = folder.filePath(u"taken"_s);
    ASSERT_TRUE(QDir().mkpath(folderInstead));
    const CloudOfficePreferencesReading unreadable = CloudOfficePreferencesReading::fromFile(folderInstead);
    EXPECT_EQ(unreadable.outcome, Outcome::unreadable);
    EXPECT_TRUE(isFresh(unreadable.preferences));
}

TEST(CloudOfficePreferences, SigningInAgainKeepsTheGrantsOnlyForTheSameMemberAtTheSameAddress)
{
    const CloudOfficePreferences old = *CloudOfficePreferences::decode(savedFile);
    CloudOfficePreferences unbound = old;
    unbound.boundMemberID.reset();
    const CloudTeamMember me{.id = u"member-me"_s, .name = u"Mara K."_s, .role = u"owner"_s};
    const CloudTeamMember other{.id = u"member-ines"_s, .name = u"Ines"_s, .role = u"admin"_s};

    const struct {
        const char* what;
        const CloudOfficePreferences& from;
        QString endpoint;
        CloudTeamMember member;
        bool keepsGrants;
    } cases[] = {
        {"same member, same address", old, u"https://team.example/"_s, me, true},
        {"an address without the final slash", old, u"https://team.example"_s, me, false},
        {"another member", old, u"https://team.example/"_s, other, false},
        {"an old record bound to nobody", unbound, u"https://team.example/"_s, me, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CloudOfficePreferences next = c.from.reconnected(c.endpoint, c.member);
        EXPECT_NE(next.credentialID, c.from.credentialID);
        EXPECT_EQ(next.credentialID.size(), 36);
        EXPECT_EQ(next.endpoint, c.endpoint);
        EXPECT_EQ(next.memberName, c.member.name);
        EXPECT_EQ(next.boundMemberID, c.member.id);
        EXPECT_TRUE(next.connected);
        EXPECT_EQ(next.outgoingTeam, c.from.outgoingTeam) << "outgoing handoffs always stay";
        if (c.keepsGrants) {
            EXPECT_EQ(next.allowedOffices, c.from.allowedOffices);
            EXPECT_EQ(next.deliveredMail, c.from.deliveredMail);
            EXPECT_EQ(next.automaticSenders, c.from.automaticSenders);
            EXPECT_EQ(next.allowedTeamRecipients, c.from.allowedTeamRecipients);
            EXPECT_EQ(next.furnishing, c.from.furnishing);
        } else {
            EXPECT_TRUE(next.allowedOffices.isEmpty());
            EXPECT_TRUE(next.deliveredMail.isEmpty());
            EXPECT_TRUE(next.automaticSenders.isEmpty());
            EXPECT_EQ(next.allowedTeamRecipients, std::nullopt);
            EXPECT_EQ(next.furnishing, std::nullopt);
        }
    }
}

// ---- Publishing ------------------------------------------------------------------------------------

TEST(CloudRecords, OnlyAChangedValueIsPublished)
{
    std::optional<QString> issue;
    EXPECT_FALSE(cloud::publish(issue, std::optional<QString>())) << "absent to absent";
    EXPECT_TRUE(cloud::publish(issue, std::optional<QString>(QString()))) << "absent to an empty text";
    EXPECT_EQ(issue, QString());
    EXPECT_FALSE(cloud::publish(issue, std::optional<QString>(QString())));
    EXPECT_TRUE(cloud::publish(issue, std::optional<QString>()));

    const CloudTeamSnapshot read = *CloudTeamSnapshot::fromJson(object(snapshot));
    std::optional<CloudTeamSnapshot> stored = read;
    EXPECT_FALSE(cloud::publish(stored, std::optional<CloudTeamSnapshot>(*CloudTeamSnapshot::fromJson(object(snapshot)))))
        << "the same team state read again";
    CloudTeamSnapshot later = read;
    later.tasks.first().updated += 0.5;
    EXPECT_TRUE(cloud::publish(stored, std::optional<CloudTeamSnapshot>(later)));
    EXPECT_EQ(stored, later);

    CloudOfficePreferences preferences = *CloudOfficePreferences::decode(savedFile);
    CloudOfficePreferences same = preferences;
    EXPECT_FALSE(cloud::publish(preferences, same));
    same.automaticSenders[QString::fromLatin1(localOffice)].append(u"member-zoe"_s);
    EXPECT_TRUE(cloud::publish(preferences, same));
}

} // namespace
} // namespace lnh::cloud_records_test
