#include "HostTestSupport.h"

#include "support/Tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace lnh::test {

RuntimeEnvironment::RuntimeEnvironment()
{
    EXPECT_TRUE(dir.isValid());
    EXPECT_EQ(::mkdir(QFile::encodeName(root()).constData(), 0700), 0);
    runtimeDir_ = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", QFile::encodeName(root()));
    state_ = std::make_unique<ScopedEnvironment>("TALLOWMERE_STATE", QFile::encodeName(stateFile()));
}

namespace {

int redirect(int target, int& saved)
{
    std::FILE* file = std::tmpfile();
    if (!file)
        return -1;
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    saved = ::dup(target);
    ::dup2(fd, target);
    return fd;
}

QByteArray collect(int fd)
{
    QByteArray bytes;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, count);
    ::close(fd);
    return bytes;
}

QString socatAddress(const QString& socketPath)
{
    return QStringLiteral("UNIX-CONNECT:") + socketPath;
}

} // namespace

CapturedOutput::CapturedOutput()
{
    std::fflush(stdout);
    std::fflush(stderr);
    outFile_ = redirect(STDOUT_FILENO, savedOut_);
    errFile_ = redirect(STDERR_FILENO, savedErr_);
}

CapturedOutput::~CapturedOutput()
{
    finish();
}

void CapturedOutput::finish()
{
    if (savedOut_ < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut_, STDOUT_FILENO);
    ::dup2(savedErr_, STDERR_FILENO);
    ::close(savedOut_);
    ::close(savedErr_);
    savedOut_ = savedErr_ = -1;
    out_ = collect(outFile_);
    err_ = collect(errFile_);
}

QByteArray CapturedOutput::out()
{
    finish();
    return out_;
}

QByteArray CapturedOutput::err()
{
    finish();
    return err_;
}

void startOfficeHost(QProcess& host, const RuntimeEnvironment& environment)
{
    const QString home = environment.dir.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    const QString noBus = QStringLiteral("unix:path=") + environment.dir.path() + QStringLiteral("/no-bus");
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    variables.insert(QStringLiteral("HOME"), home);
    variables.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    variables.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    variables.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
    variables.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    host.setProcessEnvironment(variables);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(LNH_LANTERNHALL_EXECUTABLE), {QStringLiteral("--office-host")});
}

QByteArray socatExchange(const QString& socketPath, const QByteArray& input)
{
    QProcess socat;
    // After its input ends socat half-closes the connection and waits for the reply until the
    // server closes it, which the server does after a reply and after a request it refuses. Its
    // own bound only ends a failing test: a short one would let a busy machine lose the reply.
    socat.start(QStringLiteral("socat"), {QStringLiteral("-t"), QString::number(kGenerousWaitMs / 1000),
                                          QStringLiteral("-"), socatAddress(socketPath)});
    if (!socat.waitForStarted(kGenerousWaitMs)) {
        ADD_FAILURE() << "socat did not start: " << socat.errorString().toStdString();
        return {};
    }
    socat.write(input);
    socat.closeWriteChannel();
    if (!socat.waitForFinished(2 * kGenerousWaitMs)) {
        ADD_FAILURE() << "socat did not finish";
        socat.kill();
        socat.waitForFinished();
    }
    return socat.readAllStandardOutput();
}

std::unique_ptr<QProcess> startSilentSocat(const QString& socketPath)
{
    auto socat = std::make_unique<QProcess>();
    // Noticed messages (-d -d) on its standard error include the one that says it has connected.
    socat->start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("-"),
                                           socatAddress(socketPath)});
    EXPECT_TRUE(socat->waitForStarted(20000)) << socat->errorString().toStdString();
    QByteArray messages;
    QElapsedTimer waited;
    waited.start();
    socat->setReadChannel(QProcess::StandardError);
    while (!messages.contains("successfully connected") && socat->state() == QProcess::Running && waited.elapsed() < 60000) {
        socat->waitForReadyRead(100);
        messages += socat->readAllStandardError();
    }
    socat->setReadChannel(QProcess::StandardOutput);
    EXPECT_TRUE(messages.contains("successfully connected")) << messages.toStdString();
    return socat;
}

std::unique_ptr<QProcess> startHelper(const QByteArray& role, const QStringList& arguments,
                                      const QProcessEnvironment& extra)
{
    auto helper = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LNH_APP_TEST_HELPER"), QString::fromLatin1(role));
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    helper->setProcessEnvironment(environment);
    helper->setProcessChannelMode(QProcess::SeparateChannels);
    helper->start(QCoreApplication::applicationFilePath(), arguments);
    EXPECT_TRUE(helper->waitForStarted(kGenerousWaitMs)) << helper->errorString().toStdString();
    return helper;
}

QStringList helperReports(QProcess& helper)
{
    // Reading consumes, so the lines so far and an unfinished last line are kept on the process.
    QStringList seen = helper.property("reports").toStringList();
    QByteArray buffer = helper.property("unfinished").toByteArray() + helper.readAllStandardOutput();
    for (qsizetype end; (end = buffer.indexOf('\n')) >= 0;) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (line.startsWith("helper: "))
            seen.append(QString::fromUtf8(line.mid(8)));
    }
    helper.setProperty("reports", seen);
    helper.setProperty("unfinished", buffer);
    return seen;
}

bool eventually(FunctionRef<bool()> check)
{
    QElapsedTimer waited;
    waited.start();
    while (!check()) {
        if (waited.elapsed() > 5 * kGenerousWaitMs)
            return false;
        QThread::msleep(250);
    }
    return true;
}

Ran run(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.closeWriteChannel();
    Ran ran;
    if (!process.waitForFinished(kGenerousWaitMs)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    return ran;
}

} // namespace lnh::test
