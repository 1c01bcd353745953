#include "openclaw/RemoteOfficeReader.h"

#include "openclaw/FakeSSH.h"

#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::openclaw {
namespace {

const QString couldNotRead =
    QStringLiteral("Could not read the team. Check the SSH profile, computer connection and remote OpenClaw CLI.");
const QString invalidSnapshot = QStringLiteral("The gateway returned an invalid team snapshot.");
const QString tooLarge = QStringLiteral("The team snapshot is too large.");

QJsonObject agentJSON(const QString& id)
{
    return {{"id", id}, {"name", QString("Name " + id)}, {"role", "Role"}, {"model", "model-a"},
            {"activeSessions", 1}, {"observedSessions", 2}, {"unknownSessions", 0}, {"lastActive", 1700000000.5}};
}

QByteArray payload(const QJsonArray& agents, bool complete = true)
{
    return QJsonDocument(QJsonObject{{"agents", agents}, {"complete", complete}}).toJson(QJsonDocument::Compact);
}

// A payload of exactly `bytes` bytes, padded with a member the reader ignores.
QByteArray payloadOfSize(qsizetype bytes)
{
    const QByteArray head = R"({"agents":[],"complete":true,"padding":")";
    return head + QByteArray(bytes - head.size() - 2, 'x') + "\"}";
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

TEST(RemoteOfficeSnapshot, OutputThatBreaksALimitIsRefusedWhole)
{
    const auto many = [](int count) {
        QJsonArray agents;
        for (int i = 0; i < count; ++i)
            agents.append(agentJSON(QStringLiteral("agent-%1").arg(i)));
        return agents;
    };
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject agent = agentJSON(QStringLiteral("a"));
        agent[QLatin1String(key)] = value;
        return QJsonArray{agent};
    };
    const struct {
        const char* name;
        QJsonArray agents;
        bool valid;
    } cases[] = {
        {"no agents", {}, true},
        {"1,000 agents", many(1000), true},
        {"1,001 agents", many(1001), false},
        {"two agents with one id", {agentJSON("a"), agentJSON("b"), agentJSON("a")}, false},
        {"id of 100", with("id", QString(100, u'i')), true},
        {"id of 101", with("id", QString(101, u'i')), false},
        {"empty id", with("id", ""), false},
        {"name of 160", with("name", QString(160, u'n')), true},
        {"name of 161", with("name", QString(161, u'n')), false},
        {"name of 160 characters outside the BMP", with("name", QString::fromUcs4(std::u32string(160, U'\U0001F600').data(), 160)), true},
        {"name of 161 characters outside the BMP", with("name", QString::fromUcs4(std::u32string(161, U'\U0001F600').data(), 161)), false},
        {"role of 600", with("role", QString(600, u'r')), true},
        {"role of 601", with("role", QString(601, u'r')), false},
        {"model of 200", with("model", QString(200, u'm')), true},
        {"model of 201", with("model", QString(201, u'm')), false},
        {"negative active", with("activeSessions", -1), false},
        {"fewer observed than active", with("observedSessions", 0), false},
        {"negative unknown", with("unknownSessions", -1), false},
        {"no last activity", with("lastActive", QJsonValue::Null), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.valid) {
            const RemoteOfficeSnapshot snapshot = RemoteOfficeSnapshot::decode(payload(c.agents, false), Date{42});
            EXPECT_EQ(snapshot.agents.size(), c.agents.size());
            EXPECT_FALSE(snapshot.complete);
            EXPECT_EQ(snapshot.fetchedAt, Date{42});
        } else {
            try {
                RemoteOfficeSnapshot::decode(payload(c.agents), Date{42});
                ADD_FAILURE() << "accepted";
            } catch (const RunFailure& error) {
                EXPECT_EQ(error, RunFailure::execution(invalidSnapshot));
            }
        }
    }
}

TEST(RemoteOfficeSnapshot, OutputThatIsNotTheProgramsRecordFailsWithTheDecodersError)
{
    const RemoteOfficeSnapshot read = RemoteOfficeSnapshot::decode(
        R"({"agents":[{"id":"a","name":"A","role":"","model":"","activeSessions":0,"observedSessions":0,"unknownSessions":0}],"complete":true,"extra":1})",
        Date{7});
    ASSERT_EQ(read.agents.size(), 1);
    EXPECT_EQ(read.agents[0].lastActive, std::nullopt);
    EXPECT_TRUE(read.complete);

    for (const QByteArray& output : {QByteArray(), QByteArray("not json"), QByteArray(R"({"agents":[]})"),
                                    QByteArray(R"({"complete":true})"), QByteArray(R"({"agents":{},"complete":true})"),
                                    QByteArray(R"({"agents":[{"id":"a"}],"complete":true})")}) {
        SCOPED_TRACE(output.toStdString());
        EXPECT_THROW(RemoteOfficeSnapshot::decode(output, Date{7}), json::DecodeError);
    }
}

TEST(RemoteOfficeAgent, EveryReadGivesTheSameDeskAndOnlyTheLeadCoordinates)
{
    Office office;
    office.id = QUuid(QStringLiteral("0F8E2A44-1B7C-4D2E-9A3F-6C5B4D3E2F1A"));
    office.driver = QStringLiteral("openclaw");
    office.openClaw = OpenClawConnection{};
    office.openClaw->agent = QStringLiteral("main");
    office.openClaw->leadName = QStringLiteral("Ada");

    RemoteOfficeAgent lead{QStringLiteral("main"), QStringLiteral("Main"), QStringLiteral("Leads"),
                           QStringLiteral("model-a"), 1, 1, 0, 5.0};
    RemoteOfficeAgent helper{QStringLiteral("helper"), QStringLiteral("Helper"), QStringLiteral("Writes"),
                             QStringLiteral("model-b"), 0, 0, 0, std::nullopt};

    const Desk leadDesk = lead.desk(office);
    const QByteArray digest = QCryptographicHash::hash("0F8E2A44-1B7C-4D2E-9A3F-6C5B4D3E2F1A:main",
                                                       QCryptographicHash::Sha256);
    EXPECT_EQ(leadDesk.id, QUuid::fromRfc4122(digest.left(16)));
    EXPECT_EQ(lead.desk(office).id, leadDesk.id);
    EXPECT_NE(helper.desk(office).id, leadDesk.id);
    EXPECT_EQ(leadDesk.name, QStringLiteral("Ada"));
    EXPECT_EQ(leadDesk.kind, DeskKind::coordinator);

    Desk expectedHelper;
    expectedHelper.id = helper.desk(office).id;
    expectedHelper.officeID = office.id;
    expectedHelper.name = QStringLiteral("Helper");
    expectedHelper.provider = QStringLiteral("openclaw");
    expectedHelper.model = QStringLiteral("model-b");
    expectedHelper.role = QStringLiteral("Writes");
    expectedHelper.access = Access::review;
    EXPECT_EQ(helper.desk(office), expectedHelper);

    office.openClaw->leadName = QString();
    EXPECT_EQ(lead.desk(office).name, QStringLiteral("Main"));
    office.openClaw->leadName.reset();
    EXPECT_EQ(lead.desk(office).name, QStringLiteral("Main"));
    office.openClaw->agent = QStringLiteral("Main"); // the lead is the agent of exactly that id
    EXPECT_EQ(lead.desk(office).kind, std::nullopt);
}

// The reader against a stand-in SSH client that records what it was given and answers as told.
class RemoteOfficeReaderFetch : public test::FakeSSHTest {
protected:
    test::ManualClock clock;
    RemoteOfficeReader reader{fakeSSH()};
};

TEST_F(RemoteOfficeReaderFetch, SendsTheFixedProgramToTheExactCommandLineAndReadsItsLine)
{
    write(QStringLiteral("output"), payload({agentJSON("main"), agentJSON("helper")}, false) + "\n");
    write(QStringLiteral("diagnostic"), "Warning: banner on standard error\n");

    const auto result = test::finish(reader.fetch(QStringLiteral("  build-host.lan_1\n")));
    ASSERT_TRUE(result.value) << (result.error ? "failed" : "unfinished");

    EXPECT_EQ(QString::fromUtf8(read(QStringLiteral("arguments"))).split(u'\n'),
              QStringList({"-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ConnectTimeout=8",
                           "-o", "ServerAliveInterval=10", "-o", "ServerAliveCountMax=2", "build-host.lan_1",
                           "python3 -", ""}));
    const QByteArray program = read(QStringLiteral("program"));
    EXPECT_EQ(program, RemoteOfficeReader::program().toUtf8());
    EXPECT_TRUE(program.endsWith('\n'));
    EXPECT_TRUE(program.contains("agents.list") && program.contains("sessions.list"));

    EXPECT_EQ(result.value->agents.size(), 2);
    EXPECT_EQ(result.value->agents[1].id, QStringLiteral("helper"));
    EXPECT_EQ(result.value->agents[1].lastActive, 1700000000.5);
    EXPECT_FALSE(result.value->complete);
    EXPECT_EQ(result.value->fetchedAt, clock.date());
    EXPECT_TRUE(processGone(startedChild()));
}

TEST_F(RemoteOfficeReaderFetch, EachEndingOfTheClientHasItsOwnFailure)
{
    const struct {
        const char* name;
        QByteArray output;
        QByteArray diagnostic;
        int status;
        std::optional<QString> failure; // none: the decoder's error
        bool succeeds = false;
    } cases[] = {
        {"unknown host key", {}, "Host key verification failed.\n", 255, couldNotRead},
        {"remote program failed", {}, {}, 1, couldNotRead},
        {"failed after some output", payload({}) + "\n", {}, 1, couldNotRead},
        {"no output", {}, {}, 0, std::nullopt},
        {"not JSON", "Welcome to the gateway host\n", {}, 0, std::nullopt},
        {"limit broken", payload({agentJSON("a"), agentJSON("a")}) + "\n", {}, 0, invalidSnapshot},
        {"lines joined without separator", "{\"agents\":[],\n\"complete\":true}\n", {}, 0, std::nullopt, true},
        {"exactly the largest output", payloadOfSize(RemoteOfficeReader::maxOutputBytes), {}, 0, std::nullopt, true},
        {"one byte more", payloadOfSize(RemoteOfficeReader::maxOutputBytes + 1) + "\n", {}, 0, tooLarge},
        {"too large over lines", QByteArray(800'000, 'x') + "\n" + QByteArray(800'000, 'y') + "\n", {}, 0, tooLarge},
        {"a line longer than the transport holds", QByteArray(ProcessTransport::maxLineBytes + 1, 'x'), {}, 0, tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("output"), c.output);
        write(QStringLiteral("diagnostic"), c.diagnostic);
        write(QStringLiteral("status"), QByteArray::number(c.status));
        const auto result = test::finish(reader.fetch(QStringLiteral("gateway-host")));
        ASSERT_TRUE(result.done);
        if (c.succeeds) {
            EXPECT_TRUE(result.value.has_value());
            continue;
        }
        ASSERT_TRUE(result.error);
        if (c.failure)
            EXPECT_EQ(result.thrown<RunFailure>(), RunFailure::execution(*c.failure));
        else
            EXPECT_TRUE(result.thrown<json::DecodeError>().has_value());
    }
}

TEST_F(RemoteOfficeReaderFetch, AnOversizedAnswerStopsAClientThatGoesOnRunning)
{
    write(QStringLiteral("output"), QByteArray(RemoteOfficeReader::maxOutputBytes + 1, 'x') + "\n");
    write(QStringLiteral("hang"), {});
    const auto result = test::finish(reader.fetch(QStringLiteral("gateway-host")));
    EXPECT_EQ(result.thrown<RunFailure>(), RunFailure::execution(tooLarge));
    const qint64 child = startedChild();
    EXPECT_TRUE(test::waitUntil([&] { return processGone(child); }, test::kGenerousWaitMs));
}

TEST_F(RemoteOfficeReaderFetch, AHangingConnectionEndsWhenTheWatchdogRunsOut)
{
    write(QStringLiteral("hang"), {});
    const auto result = test::begin(reader.fetch(QStringLiteral("gateway-host")));
    const qint64 child = startedChild();
    ASSERT_TRUE(timers.armed().contains(RemoteOfficeReader::watchdog));
    EXPECT_FALSE(result->done);

    EXPECT_EQ(timers.fire(RemoteOfficeReader::watchdog), 1);
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_EQ(result->thrown<RunFailure>(), RunFailure::execution(couldNotRead));
    EXPECT_TRUE(processGone(child));
}

TEST_F(RemoteOfficeReaderFetch, TheCallersCancellationStopsTheClient)
{
    write(QStringLiteral("hang"), {});
    CancellationToken cancellation;
    const auto result = test::begin(reader.fetch(QStringLiteral("gateway-host"), cancellation));
    const qint64 child = startedChild();
    cancellation.cancel();
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_TRUE(result->thrown<Cancelled>().has_value());
    EXPECT_TRUE(test::waitUntil([&] { return processGone(child); }, test::kGenerousWaitMs));
}

TEST_F(RemoteOfficeReaderFetch, NothingStartsForABadProfileOrAMissingClient)
{
    const auto refused = test::finish(reader.fetch(QStringLiteral("-oProxyCommand=touch")));
    EXPECT_EQ(refused.thrown<RunFailure>(),
              RunFailure::blocked(QStringLiteral(
                  "Enter an existing SSH profile name, using letters, numbers, dots, hyphens or underscores.")));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("arguments"))));

    const RemoteOfficeReader missing(folder.filePath(QStringLiteral("no-ssh-here")));
    const auto result = test::finish(missing.fetch(QStringLiteral("gateway-host")));
    EXPECT_TRUE(result.thrown<ProcessStartFailure>().has_value());
}

// The program that the reader sends, run by Python against a stand-in OpenClaw tool.
TEST(RemoteTeamProgram, CountsTheTeamWithTheStandInTool)
{
    QTemporaryDir folder;
    QFile program(folder.filePath(QStringLiteral("remote_team.py")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write(RemoteOfficeReader::program().toUtf8());
    program.close();

    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LNH_REMOTE_TEAM_PROGRAM"), program.fileName());
    python.setProcessEnvironment(environment);
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"), {test::fixturePath(QStringLiteral("openclaw-ssh/remote_team_test.py"))});
    ASSERT_TRUE(python.waitForStarted(-1));
    ASSERT_TRUE(python.waitForFinished(-1));
    EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
}

} // namespace
} // namespace lnh::openclaw
