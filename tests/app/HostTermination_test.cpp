// The built application as a resident host, ended by SIGTERM while an agent's run hangs in the
// scripted stand-in for Claude Code: nobody is there to answer the quit question, so the host stops
// the work, writes the document and ends well, leaving no child behind.

#include "HostTestSupport.h"
#include "engines/FakeToolHome.h"
#include "model/Job.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

// The stand-in tool's home, with a run that opens and then never ends until it is stopped.
class HangingClaude : public FakeToolHome {
public:
    HangingClaude()
    {
        const auto expectLine = [](const QString& what) { return QJsonObject{{u"expect"_s, what}}; };
        const QJsonObject initialized{
            {u"send"_s, QJsonObject{{u"type"_s, u"control_response"_s},
                                    {u"response"_s, QJsonObject{{u"subtype"_s, u"success"_s},
                                                                {u"request_id"_s, u"$INIT_ID"_s},
                                                                {u"response"_s, QJsonObject{}}}}}}};
        writeScenario(QJsonObject{
            {u"run"_s, QJsonArray{expectLine(u"initialize"_s), initialized, expectLine(u"user"_s),
                                  QJsonObject{{u"hang"_s, true}}}},
            {u"auth"_s, QJsonObject{{u"stdout"_s, uR"({"loggedIn": true, "authMethod": "claude.ai"})"_s},
                                    {u"exit"_s, 0}}}});
    }

    AccountProfile profile() const { return profileFor(u"claude-7"_s, u"claude"_s, u"Work"_s); }

    // Whether the run has been given its task: the host then counts the job as running.
    bool givenTheTask() const
    {
        for (const QJsonObject& line : received()) {
            if (line.value(u"type"_s) == u"user"_s)
                return true;
        }
        return false;
    }
};

// A process seen in /proc, told apart from a later one with the same id by its start time.
struct SeenProcess {
    pid_t pid = 0;
    QByteArray startTime;
    QByteArray commandLine;
};

// The fields of /proc/<pid>/stat after the command name (state, parent, ...); empty when gone.
QList<QByteArray> statFields(pid_t pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>{} : text.mid(end + 2).split(' ');
}

constexpr int stateField = 0;
constexpr int parentField = 1;
constexpr int startTimeField = 19;

// Every process below `root`, children of children included.
QList<SeenProcess> descendants(pid_t root)
{
    QMultiMap<pid_t, SeenProcess> byParent;
    for (const QString& name : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        const QList<QByteArray> fields = number ? statFields(pid) : QList<QByteArray>{};
        if (fields.size() <= startTimeField)
            continue;
        QFile commandLine(u"/proc/%1/cmdline"_s.arg(pid));
        (void)commandLine.open(QIODevice::ReadOnly);
        byParent.insert(pid_t(fields[parentField].toInt()),
                        SeenProcess{pid, fields[startTimeField], commandLine.readAll().replace('\0', ' ')});
    }
    QList<SeenProcess> found;
    QList<pid_t> parents{root};
    while (!parents.isEmpty()) {
        for (const SeenProcess& child : byParent.values(parents.takeFirst())) {
            found.append(child);
            parents.append(child.pid);
        }
    }
    return found;
}

// Whether the process still runs; an ended one waiting to be reaped counts as gone.
bool stillRuns(const SeenProcess& process)
{
    const QList<QByteArray> fields = statFields(process.pid);
    return fields.size() > startTimeField && fields[startTimeField] == process.startTime
        && fields[stateField] != "Z";
}

// Leaves nothing of a failed run behind.
void killAll(const QList<SeenProcess>& processes)
{
    for (const SeenProcess& process : processes) {
        if (stillRuns(process))
            ::kill(process.pid, SIGKILL);
    }
}

QString jobStatus(const QJsonDocument& document, const QUuid& id)
{
    for (const QJsonValue& job : document.object().value(u"jobs"_s).toArray()) {
        if (QUuid::fromString(job.toObject().value(u"id"_s).toString()) == id)
            return job.toObject().value(u"status"_s).toString();
    }
    return u"missing"_s;
}

TEST(HostTermination, SigtermStopsTheRunningWorkWritesTheDocumentAndEndsTheHost)
{
    RuntimeEnvironment environment;
    HangingClaude claude;

    // An office whose agent works on the stand-in's account, with a task waiting for it.
    QUuid jobID;
    {
        OfficeStore store(environment.stateFile());
        const AccountProfile account = claude.profile();
        Desk agent;
        agent.officeID = store.state().offices.first().id;
        agent.name = u"Dana"_s;
        agent.role = u"Research"_s;
        agent.provider = account.id;
        agent.access = Access::edit;
        Job job;
        job.deskID = agent.id;
        job.officeID = agent.officeID;
        job.title = u"Endless"_s;
        job.prompt = u"Keep going."_s;
        job.status = JobStatus::queued;
        jobID = job.id;
        store.editState([&](OfficeState& state) {
            QList<AccountProfile> accounts = state.accounts.value_or(QList<AccountProfile>{});
            accounts.append(account);
            state.accounts = accounts;
            state.executableOverrides.insert(account.id, fixturePath(u"claude/claude"_s));
            state.desks.append(agent);
            state.jobs.append(job);
        });
        ASSERT_TRUE(test::awaited(store.saveNow()));
    }

    QProcess host;
    startOfficeHost(host, environment);
    ASSERT_TRUE(host.waitForStarted(60000)) << host.errorString().toStdString();
    QByteArray output;
    const auto said = [&] { return (output += host.readAll()).toStdString(); };
    const pid_t hostID = pid_t(host.processId());

    const bool running = waitUntil(
        [&] { return claude.givenTheTask() || host.state() == QProcess::NotRunning; }, 120000);
    if (!running || host.state() == QProcess::NotRunning) {
        const QList<SeenProcess> children = descendants(hostID);
        host.kill();
        host.waitForFinished(60000);
        killAll(children);
        FAIL() << "the task never reached the stand-in tool\n" << said();
    }
    const QList<SeenProcess> children = descendants(hostID);
    const auto standIn = std::find_if(children.begin(), children.end(), [](const SeenProcess& process) {
        return process.commandLine.contains("fixtures/claude/claude");
    });
    EXPECT_NE(standIn, children.end()) << "the stand-in is not the host's child";

    ASSERT_EQ(::kill(hostID, SIGTERM), 0);
    // Generous: the shutdown itself waits at most ten seconds for running work.
    const bool ended = waitUntil([&] { return host.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        host.kill();
        host.waitForFinished(60000);
        killAll(children);
    }
    ASSERT_TRUE(ended) << "the host did not end after SIGTERM\n" << said();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << said();
    EXPECT_EQ(host.exitCode(), 0) << said();

    QFile saved(environment.stateFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(saved.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(jobStatus(document, jobID), u"stopped"_s);

    // A child may take a moment to go once its parent has; it must go all the same.
    const auto left = [&] {
        QStringList alive;
        for (const SeenProcess& process : children) {
            if (stillRuns(process))
                alive.append(u"%1 %2"_s.arg(process.pid).arg(QString::fromLocal8Bit(process.commandLine)));
        }
        return alive;
    };
    EXPECT_TRUE(waitUntil([&] { return left().isEmpty(); }, 30000)) << left().join(u'\n').toStdString();
    killAll(children);
}

} // namespace
} // namespace lnh::test
