// The client against a real OpenClaw gateway: the npm package that `./dev` installs among the test
// peers, with the Node it needs beside it. The gateway runs offline on a loopback port with two
// agents, its model a stand-in on loopback too; a guard loaded into it
// refuses every name lookup and connection that would leave the machine. Skipped, with the reason,
// when the peer is not installed.

#include "openclaw/OpenClawClient.h"
#include "openclaw/RemoteDelegation.h"
#include "openclaw/RemoteOfficeReader.h"
#include "openclaw/RemoteRunIdentity.h"
#include "openclaw/RemoteRunRecovery.h"
#include "platform/InMemoryKeychain.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"

#include "fixtures/openclaw/StandInGateway.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <csignal>
#include <sys/prctl.h>

namespace lnh::openclaw::gateway_peer {
namespace {

using namespace Qt::StringLiterals;

const QString gatewayToken = u"peer-gateway-token-5c81d2"_s;
const QString accessDenied = u"Gateway access denied. Check the token and permissions."_s;

// `text` as a JSON string, quotes included.
QString jsonText(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

// The model's streamed answer in two pieces, as an OpenAI-compatible server sends it.
test::StandInGateway::Scene modelAnswer(const QString& first, const QString& second)
{
    const auto piece = [](const QJsonObject& delta, const QJsonValue& finish = QJsonValue::Null) -> QByteArray {
        const QJsonObject choice{{u"index"_s, 0}, {u"delta"_s, delta}, {u"finish_reason"_s, finish}};
        const QJsonObject chunk{{u"id"_s, u"stand-in-1"_s},
                                {u"object"_s, u"chat.completion.chunk"_s},
                                {u"model"_s, u"stand-in"_s},
                                {u"choices"_s, QJsonArray{choice}}};
        return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact);
    };
    return test::StandInGateway::stream({piece({{u"role"_s, u"assistant"_s}, {u"content"_s, first}}),
                                         piece({{u"content"_s, second}}), piece({}, u"stop"_s), "data: [DONE]"},
                                        "\n\n");
}

// The gateway process, started in a folder of its own that holds its home, configuration, state
// and log.
class OpenClawGateway {
public:
    ~OpenClawGateway()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(test::kGenerousWaitMs)) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }

    // Empty once the gateway is ready, else why it is not.
    QString start(const QString& modelAddress)
    {
        const QString node = test::installedPeer(u"openclaw-node/node_modules/.bin/node"_s);
        const QString program = test::installedPeer(u"openclaw/node_modules/openclaw/openclaw.mjs"_s);
        if (!QFileInfo(node).isExecutable() || !QFileInfo::exists(program))
            return u"the OpenClaw gateway and its Node are not installed under "_s + test::testPeersFolder()
                + u" (./dev test installs them)"_s;
        if (!folder_.isValid())
            return u"no temporary folder for the gateway"_s;
        const QString root = folder_.path();
        for (const char* sub : {"home", "state", "work", "tmp"})
            QDir(root).mkdir(QString::fromLatin1(sub));

        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return u"no free loopback port"_s;
        port_ = probe.serverPort();
        probe.close();

        // Offline: no update check, statistics, local announcements or model catalog refresh; the
        // chat endpoint on; the one model provider the stand-in.
        const QString config = uR"({
            "update": {"checkOnStart": false},
            "telemetry": {"enabled": false},
            "discovery": {"mdns": {"mode": "off"}},
            "logging": {"file": %1},
            "gateway": {"mode": "local", "bind": "loopback", "port": %2,
                        "auth": {"mode": "token", "token": %3},
                        "http": {"endpoints": {"chatCompletions": {"enabled": true}}}},
            "models": {"mode": "replace", "catalogRefresh": {"enabled": false},
                       "providers": {"standin": {"api": "openai-completions", "baseUrl": %4, "apiKey": "stand-in-key",
                                                "models": [{"id": "stand-in", "name": "Stand-in"}]}}},
            "agents": {"ownership": "explicit",
                       "defaults": {"model": {"primary": "standin/stand-in"}, "workspace": %5, "skipBootstrap": true},
                       "entries": {"lead": {"name": "Lead"}, "scout": {"name": "Scout"}}}
        })"_s.arg(jsonText(root + u"/gateway.log"_s), QString::number(port_), jsonText(gatewayToken),
                 jsonText(modelAddress + u"v1"_s), jsonText(root + u"/work"_s));
        QFile file(root + u"/openclaw.json"_s);
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return u"could not write the gateway's configuration"_s;
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys())
            if (name.startsWith(u"XDG_"_s) || name.startsWith(u"OPENCLAW_"_s) || name.startsWith(u"NODE_"_s))
                environment.remove(name);
        environment.insert(u"HOME"_s, root + u"/home"_s);
        environment.insert(u"TMPDIR"_s, root + u"/tmp"_s);
        environment.insert(u"OPENCLAW_CONFIG_PATH"_s, file.fileName());
        environment.insert(u"OPENCLAW_STATE_DIR"_s, root + u"/state"_s);
        environment.insert(u"DO_NOT_TRACK"_s, u"1"_s);
        environment.insert(u"NODE_OPTIONS"_s,
                           u"--require "_s + test::fixturePath(u"openclaw/loopback-only.cjs"_s));
        // Whatever the gateway starts with `node` gets its own Node, not the system's older one.
        environment.insert(u"PATH"_s, QFileInfo(node).absolutePath() + u':' + environment.value(u"PATH"_s));
        environment_ = environment;
        // The `openclaw` tool as the remote programs find it on their search path: the same
        // installation, talking to this gateway through the same configuration.
        QDir(root).mkdir(u"bin"_s);
        QFile tool(root + u"/bin/openclaw"_s);
        if (!tool.open(QIODevice::WriteOnly)
            || tool.write("#!/bin/sh\nexec '" + node.toUtf8() + "' '" + program.toUtf8() + "' \"$@\"\n") < 0
            || !tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return u"could not write the openclaw tool's wrapper"_s;
        tool.close();
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(root);
        // A test program that dies leaves no gateway behind.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(node, {program, u"--no-color"_s, u"gateway"_s, u"run"_s});

        // The gateway says it is ready once its endpoints answer.
        QByteArray said;
        const bool ready = test::waitUntil(
            [&] {
                said += process_.readAllStandardOutput();
                return said.contains("[gateway] ready") || process_.state() == QProcess::NotRunning;
            },
            test::kGenerousWaitMs * 3);
        if (!ready || !said.contains("[gateway] ready"))
            return u"the gateway did not start: "_s + QString::fromUtf8(said.right(2000))
                + QString::fromUtf8(process_.readAllStandardError().right(2000));
        return {};
    }

    QString address() const { return u"http://127.0.0.1:%1"_s.arg(port_); }

    // Runs `program` as the SSH client's remote side does (`python3 -`, the program on standard
    // input) on this gateway's host; its standard output, or nothing when it failed.
    //
    // The programs give each call of the `openclaw` tool some seconds, plenty on the owner's host.
    // A busy test machine starts that Node tool many times more slowly, so here the programs get
    // minutes: the verdict must not hang on the tool answering within the owner's limits.
    std::optional<QByteArray> runRemoteProgram(QString program) const
    {
        static const QRegularExpression limits(
            uR"((?<=^LOOKUP_SECONDS = |^DEADLINE = time\.monotonic\(\) \+ )\d+$)"_s,
            QRegularExpression::MultilineOption);
        if (!program.contains(limits)) {
            ADD_FAILURE() << "the program no longer names its time limits as this test expects";
            return std::nullopt;
        }
        program.replace(limits, u"600"_s);
        // The host's search path picks the Python, as the remote side's shell does; a `python3`
        // earlier on this process's own path (a version manager's, which takes a second to pick
        // its interpreter) is not the host's.
        const QStringList path{folder_.path() + u"/bin"_s, u"/usr/bin"_s, u"/bin"_s};
        const QString python3 = QStandardPaths::findExecutable(u"python3"_s, path);
        if (python3.isEmpty()) {
            ADD_FAILURE() << "no python3 on the host's search path";
            return std::nullopt;
        }
        QProcessEnvironment environment = environment_;
        environment.insert(u"PATH"_s, path.join(u':'));
        QProcess python;
        python.setProcessEnvironment(environment);
        python.start(python3, {u"-"_s});
        python.write((program + u'\n').toUtf8());
        python.closeWriteChannel();
        if (!python.waitForFinished(test::kGenerousWaitMs * 10) || python.exitStatus() != QProcess::NormalExit
            || python.exitCode() != 0) {
            ADD_FAILURE() << python.readAllStandardError().toStdString();
            return std::nullopt;
        }
        return python.readAllStandardOutput();
    }

private:
    QTemporaryDir folder_;
    QProcessEnvironment environment_;
    QProcess process_;
    quint16 port_ = 0;
};

class OpenClawGatewayPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        model = std::make_unique<test::StandInGateway>();
        gateway = std::make_unique<OpenClawGateway>();
        skipReason = gateway->start(model->address());
    }

    static void TearDownTestSuite()
    {
        gateway.reset();
        model.reset();
    }

    void SetUp() override
    {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
    }

    static OpenClawConnection connection(const QString& agent)
    {
        return OpenClawConnection{.gateway = gateway->address(), .agent = agent};
    }

    static inline std::unique_ptr<test::StandInGateway> model;
    static inline std::unique_ptr<OpenClawGateway> gateway;
    static inline QString skipReason;
};

TEST_F(OpenClawGatewayPeer, ProbeListsTheGatewaysAgents)
{
    const auto result = test::finish(OpenClawClient().probe(connection(u"lead"_s), gatewayToken));
    ASSERT_TRUE(result.value) << (result.thrown<RunFailure>() ? result.thrown<RunFailure>()->message().toStdString()
                                                              : std::string("no agent list"));
    EXPECT_TRUE(result.value->contains(u"openclaw/lead"_s)) << result.value->join(u' ').toStdString();
    EXPECT_TRUE(result.value->contains(u"openclaw/scout"_s)) << result.value->join(u' ').toStdString();
    // Only the gateway's own endpoint answered: listing agents asks the model nothing.
    EXPECT_TRUE(model->received().isEmpty());
}

TEST_F(OpenClawGatewayPeer, RefusesAWrongOrMissingToken)
{
    const struct {
        const char* name;
        std::optional<QString> token;
    } cases[] = {
        {"wrong token", u"not-the-gateway-token"_s},
        {"no token", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = test::finish(OpenClawClient().probe(connection(u"lead"_s), c.token));
        ASSERT_TRUE(result.done);
        EXPECT_FALSE(result.value);
        ASSERT_TRUE(result.thrown<RunFailure>().has_value());
        EXPECT_EQ(*result.thrown<RunFailure>(), RunFailure::execution(accessDenied));
    }
}

TEST_F(OpenClawGatewayPeer, StreamsAReplyAfterItsRunIdentityAndTheRemoteProgramsReadItBack)
{
    model->play([](const test::StandInGateway::Received&) { return modelAnswer(u"Found "_s, u"three leads."_s); });

    QStringList events;
    std::optional<RemoteRunCorrelation> run;
    const auto result = test::finish(OpenClawClient().send(
        u"Look for leads."_s, connection(u"scout"_s), gatewayToken,
        [&events, &run](RemoteRunCorrelation correlation) -> QCoro::Task<> {
            events.append(u"run:"_s + correlation.runID);
            run = correlation;
            co_return;
        },
        [&events](QString text) -> QCoro::Task<> {
            events.append(u"text:"_s + text);
            co_return;
        }));
    ASSERT_TRUE(result.value) << (result.thrown<RunFailure>() ? result.thrown<RunFailure>()->message().toStdString()
                                                              : std::string("the send did not end"));

    ASSERT_GE(events.size(), 2) << events.join(u' ').toStdString();
    EXPECT_TRUE(events[0].startsWith(u"run:"_s)) << events.join(u' ').toStdString();
    QString text;
    for (const QString& event : events.sliced(1)) {
        EXPECT_TRUE(event.startsWith(u"text:"_s)) << "one run identity, before the text";
        text += event.sliced(5);
    }
    EXPECT_EQ(text, u"Found three leads."_s);
    // The message reached the model once.
    qsizetype asked = 0;
    for (const test::StandInGateway::Received& request : model->received())
        asked += request.body.contains("Look for leads.") ? 1 : 0;
    EXPECT_EQ(asked, 1);

    // The recovery program finds the run's final reply by its identity, without asking the model
    // again.
    ASSERT_TRUE(run.has_value());
    const qsizetype modelRequests = model->received().size();
    // The gateway finishes writing the run's transcript on its own after the reply: on a busy
    // machine the program can first find it partial, so it looks again until the run has ended.
    std::optional<RemoteRecoveryResult> found;
    test::waitUntil(
        [&] {
            const std::optional<QByteArray> recovered = gateway->runRemoteProgram(RemoteRunRecovery::script(*run));
            found = recovered ? std::optional(RemoteRunRecovery::decode(*recovered, *run)) : std::nullopt;
            return !found || (found->kind != RemoteRecoveryResult::Kind::incomplete
                              && found->kind != RemoteRecoveryResult::Kind::pending);
        },
        test::kGenerousWaitMs * 5);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, RemoteRecoveryResult::completed(u"Found three leads."_s));
    EXPECT_EQ(model->received().size(), modelRequests);

    // The team program lists both agents, the one that answered with its session.
    QFile team(u":/openclaw/remote_team.py"_s);
    ASSERT_TRUE(team.open(QIODevice::ReadOnly));
    const std::optional<QByteArray> listed = gateway->runRemoteProgram(QString::fromUtf8(team.readAll()));
    ASSERT_TRUE(listed.has_value());
    const RemoteOfficeSnapshot snapshot = RemoteOfficeSnapshot::decode(*listed, Date::now());
    ASSERT_EQ(snapshot.agents.size(), 2) << listed->toStdString();
    EXPECT_EQ(snapshot.agents[0].id, u"lead"_s);
    EXPECT_EQ(snapshot.agents[0].observedSessions, 0);
    EXPECT_EQ(snapshot.agents[1].id, u"scout"_s);
    EXPECT_EQ(snapshot.agents[1].name, u"Scout"_s);
    EXPECT_EQ(snapshot.agents[1].model, u"standin/stand-in"_s);
    EXPECT_EQ(snapshot.agents[1].observedSessions, 1);
    EXPECT_EQ(snapshot.agents[1].activeSessions, 0);
    EXPECT_TRUE(snapshot.agents[1].lastActive.has_value());
    EXPECT_TRUE(snapshot.complete);
}

// A job that the local director hands to the office is sent once through the real gateway, in a
// session of its own, and the model's answer becomes the job's result with the run identity kept.
TEST_F(OpenClawGatewayPeer, DelegatesAJobOnceAndItsReplyBecomesTheJobsResult)
{
    model->play([](const test::StandInGateway::Received&) { return modelAnswer(u"Twelve boats, "_s, u"two under repair."_s); });
    const auto keychain = std::make_shared<InMemoryKeychain>();
    Keychain::setShared(keychain);
    const auto restoreKeychain = qScopeGuard([] { Keychain::setShared(nullptr); });
    ASSERT_TRUE(test::finish(GatewaySecret::save(gatewayToken, u"CRED-PEER"_s)).value.has_value());

    QTemporaryDir dir;
    OfficeStore store(dir.path() + u"/office.json"_s);
    runtime::installRuntime(store);
    Office harbour;
    harbour.name = u"Harbour"_s;
    harbour.driver = u"openclaw"_s;
    OpenClawConnection office = connection(u"scout"_s);
    office.credentialID = u"CRED-PEER"_s;
    harbour.openClaw = office;
    Job job;
    job.deskID = store.state().desks.first().id;
    job.officeID = store.state().offices.first().id;
    job.title = u"Survey the harbour"_s;
    job.prompt = u"Count the boats at the pier."_s;
    job.status = JobStatus::queued;
    job.targetOfficeID = harbour.id;
    job.targetOfficeName = harbour.name;
    OpenClawConnection target = office;
    target.conversationID = job.id;
    job.targetConnection = target;
    store.editState([&](OfficeState& state) {
        state.offices.append(harbour);
        state.jobs.append(job);
    });
    test::awaited(store.saveNow());
    const qsizetype modelRequests = model->received().size();

    runtime::runServices(store).startDelegation(*store.job(job.id));
    ASSERT_TRUE(test::waitUntil([&] { return !runtime::liveRuns(store).delegatedRuns.contains(job.id); },
                                test::kGenerousWaitMs));

    const Job& done = *store.job(job.id);
    EXPECT_EQ(done.status, JobStatus::done) << done.activity.toStdString();
    EXPECT_EQ(done.text, u"Twelve boats, two under repair."_s);
    EXPECT_EQ(done.activity, u"Harbour returned its result."_s);
    ASSERT_TRUE(done.remoteRun.has_value());
    EXPECT_TRUE(matches(*done.remoteRun, target));
    qsizetype asked = 0;
    for (const test::StandInGateway::Received& request : model->received().sliced(modelRequests))
        asked += request.body.contains("Count the boats at the pier.") ? 1 : 0;
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace lnh::openclaw::gateway_peer
