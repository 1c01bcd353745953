// The built application as a resident host on a private state folder, ended by SIGTERM: what it
// leaves on disk of a document that the owner edits while it runs, of one that holds a member
// twice, and of one with members this build does not know.

#include "HostTestSupport.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

// The host, kept to the test's folder: its own home and data, and buses that do not exist.
class Host {
public:
    // `inChild` runs in the host's process before the program starts, as a session's own limits would.
    explicit Host(const RuntimeEnvironment& environment, std::function<void()> inChild = {}) : paths_(environment.paths())
    {
        if (inChild)
            process_.setChildProcessModifier(inChild);
        startOfficeHost(process_, environment);
        EXPECT_TRUE(process_.waitForStarted(60000)) << process_.errorString().toStdString();
    }

    ~Host()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(60000);
        }
    }

    // Once the host says it is past starting, its store has loaded the document and written it.
    bool ready()
    {
        return waitUntil(
            [&] {
                if (process_.state() == QProcess::NotRunning)
                    return true;
                const auto status = RuntimeHostControl::request(u"status"_s, paths_);
                return status && status->phase != RuntimeHostPhase::starting;
            },
            120000)
            && process_.state() == QProcess::Running;
    }

    // Asks the host to end as a termination signal does, and waits until it has.
    void quit()
    {
        ASSERT_EQ(::kill(pid_t(process_.processId()), SIGTERM), 0);
        // Generous: the shutdown itself waits at most ten seconds for running work.
        ASSERT_TRUE(waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 60000))
            << "the host did not end after SIGTERM\n" << output().toStdString();
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit) << output().toStdString();
        EXPECT_EQ(process_.exitCode(), 0) << output().toStdString();
    }

    QString output() { return QString::fromUtf8(output_ += process_.readAll()); }
    bool running() const { return process_.state() == QProcess::Running; }
    // How the host ended, once it has: "signal N" or "exit N".
    std::string ending() const
    {
        return (process_.exitStatus() == QProcess::CrashExit ? "signal " : "exit ") + std::to_string(process_.exitCode());
    }

private:
    RuntimeHostPaths paths_;
    QProcess process_;
    QByteArray output_;
};

QByteArray readFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts `bytes` in place as an editor saves: a new file renamed over the old one.
void saveAsEditor(const QString& file, const QByteArray& bytes, mode_t mode)
{
    const QString edit = file + u"~edit"_s;
    ASSERT_TRUE(test::writeFile(edit, bytes, mode));
    ASSERT_EQ(::rename(QFile::encodeName(edit).constData(), QFile::encodeName(file).constData()), 0);
}

// Every file beside the state file whose name continues it ("office.json.external-...").
QStringList besides(const QString& file)
{
    const QFileInfo info(file);
    QStringList found;
    for (const QString& entry : info.absoluteDir().entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.startsWith(info.fileName() + u'.'))
            found.append(info.absoluteDir().filePath(entry));
    }
    return found;
}

const QRegularExpression stamped(uR"(\.(external|before)-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ$)"_s);

TEST(StateFileHost, AnEditMadeWhileTheHostRunsIsKeptBesideTheFile)
{
    RuntimeEnvironment environment;
    const QString file = environment.stateFile();
    Host host(environment);
    ASSERT_TRUE(host.ready()) << host.output().toStdString();
    // A new office opens its company setup, which keeps its draft in the document at once; the
    // edit follows that write, as an owner's would.
    ASSERT_TRUE(waitUntil([&] {
        const auto document = decodeDocument<OfficeState>(readFile(file));
        return document && document->setupDraft;
    }, 60000)) << host.output().toStdString();

    auto written = decodeDocument<OfficeState>(readFile(file));
    ASSERT_TRUE(written);
    OfficeState edited = *written;
    edited.offices.first().name = u"Edited while the app ran"_s;
    const QByteArray editedBytes = encodeDocument(edited);
    saveAsEditor(file, editedBytes, 0600);

    host.quit();
    const QStringList copies = besides(file);
    ASSERT_EQ(copies.size(), 1) << copies.join(u'\n').toStdString();
    EXPECT_TRUE(copies.first().contains(u".external-"_s) && stamped.match(copies.first()).hasMatch())
        << copies.first().toStdString();
    EXPECT_EQ(readFile(copies.first()), editedBytes);
    EXPECT_EQ(test::modeOf(copies.first()), 0600u);

    // The host's own document is in place, with the same mode, and tells the owner where the edit went.
    EXPECT_EQ(test::modeOf(file), 0600u);
    const auto saved = decodeDocument<OfficeState>(readFile(file));
    ASSERT_TRUE(saved) << saved.error().text().toStdString();
    EXPECT_EQ(saved->offices.first().name, written->offices.first().name);
    ASSERT_TRUE(saved->activity && !saved->activity->isEmpty());
    EXPECT_TRUE(saved->activity->last().detail.contains(copies.first())) << saved->activity->last().detail.toStdString();
    EXPECT_TRUE(host.output().contains(copies.first())) << host.output().toStdString();
}

TEST(StateFileHost, ADocumentThatHoldsAMemberTwiceIsLeftByteForByte)
{
    RuntimeEnvironment environment;
    const QString file = environment.stateFile();
    QByteArray document = readFixture(u"model/document-minimal.json"_s);
    document.insert(document.lastIndexOf('}'), R"(,"jobs":[])");
    saveAsEditor(file, document, 0640);

    Host host(environment);
    ASSERT_TRUE(host.ready()) << host.output().toStdString();
    host.quit();

    EXPECT_EQ(readFile(file), document);
    EXPECT_EQ(test::modeOf(file), 0640u);
    EXPECT_TRUE(besides(file).isEmpty()) << besides(file).join(u'\n').toStdString();
    const QString output = host.output();
    EXPECT_EQ(output.count(u"jobs: duplicate key"_s), 1) << output.toStdString();
}

TEST(StateFileHost, ADocumentWithMembersThisBuildDoesNotKnowIsCopiedBeforeItIsRewritten)
{
    RuntimeEnvironment environment;
    const QString file = environment.stateFile();
    QByteArray document = readFixture(u"model/document-minimal.json"_s);
    document.replace(R"("title":"Plan")", R"("title":"Plan","estimate":{"hours":3})");
    document.insert(document.lastIndexOf('}'), R"(,"floorPlan":{"rooms":["north","south"]})");
    saveAsEditor(file, document, 0640);

    Host host(environment);
    ASSERT_TRUE(host.ready()) << host.output().toStdString();
    host.quit();

    const QStringList copies = besides(file);
    ASSERT_EQ(copies.size(), 1) << copies.join(u'\n').toStdString();
    EXPECT_TRUE(copies.first().contains(u".before-"_s) && stamped.match(copies.first()).hasMatch())
        << copies.first().toStdString();
    EXPECT_EQ(readFile(copies.first()), document);
    EXPECT_EQ(test::modeOf(copies.first()), 0640u);

    // The document itself follows this build's rules: the unknown members are gone from it.
    const QByteArray rewritten = readFile(file);
    EXPECT_FALSE(rewritten.contains("estimate")) << rewritten.toStdString();
    EXPECT_FALSE(rewritten.contains("floorPlan")) << rewritten.toStdString();
    const auto saved = decodeDocument<OfficeState>(rewritten);
    ASSERT_TRUE(saved) << saved.error().text().toStdString();
    ASSERT_EQ(saved->jobs.size(), 1);
    EXPECT_EQ(saved->jobs.first().title, u"Plan"_s);
}

// Under a limit on the size of the files it writes, smaller than the document, the host goes on:
// its save fails with the system's word for it and says so, the document stays as it was, and the
// temporary file of the failed write is gone.
TEST(StateFileHost, ASaveBeyondTheFileSizeLimitFailsWithoutEndingTheHost)
{
    RuntimeEnvironment environment;
    const QString file = environment.stateFile();
    QByteArray document = readFixture(u"model/document-minimal.json"_s);
    // Paused, so that its task waits; with no company name, which the start fills in and saves.
    document.replace(R"("paused":false)", R"("paused":true)");
    constexpr rlim_t limit = 64 * 1024;
    document.replace(R"("text":"")", QByteArray(R"("text":")" + QByteArray(4 * limit, 'x') + '"'));
    saveAsEditor(file, document, 0600);

    Host host(environment, [] {
        const rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            ::_exit(90);
    });
    const auto refused = [&] {
        return host.output().contains(u"Could not write "_s) && host.output().contains(qt_error_string(EFBIG));
    };
    ASSERT_TRUE(waitUntil([&] { return refused() || !host.running(); }, 120000)) << host.output().toStdString();
    ASSERT_TRUE(host.running()) << host.ending() << "\n" << host.output().toStdString();
    EXPECT_TRUE(refused()) << host.output().toStdString();

    EXPECT_EQ(readFile(file), document);
    // The runtime's tick tries the write again every few seconds, and a try under way has its
    // temporary file for a moment: what must hold is that each one goes again.
    QStringList left;
    EXPECT_TRUE(waitUntil([&] {
        left = besides(file);
        return left.filter(u".lnh-tmp-"_s).isEmpty();
    }, kGenerousWaitMs)) << left.join(u'\n').toStdString();
}

} // namespace
} // namespace lnh::test
