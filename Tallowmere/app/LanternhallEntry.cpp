#include "app/LanternhallEntry.h"

#include "app/Logging.h"
#include "app/RuntimeHostSession.h"
#include "platform/ExecutablePath.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace lnh {

namespace {

constexpr int launcherAttempts = 100;
constexpr auto launcherInterval = std::chrono::milliseconds(100);

void writeAll(int fd, QByteArrayView bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, std::size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += count;
    }
}

void writeLine(int fd, const QString& text)
{
    QByteArray line = text.toUtf8();
    line.append('\n');
    writeAll(fd, line);
}

// The write that would pass the file size limit returns EFBIG once this has run.
extern "C" void onFileSizeLimit(int) {}

// Every connection, file and pipe of the office holds a descriptor, and the soft limit that a
// session hands down (often 1,024) lies far below what the system allows the process. At its
// limit the office could neither take a connection nor tell whose one is.
void raiseOpenFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur == files.rlim_max)
            return;
        files.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &files) == 0)
            return;
    }
    qCWarning(lcApp, "The open-file limit could not be raised (%s)", std::strerror(errno));
}

} // namespace

namespace entry {

Role chooseRole(const QList<QByteArray>& arguments, bool installedApplication)
{
    if (arguments.contains(QByteArray(runtimeStatusSwitch)))
        return Role::statusQuery;
    if (installedApplication && !arguments.contains(QByteArray(officeHostSwitch)))
        return Role::launcher;
    return Role::host;
}

bool isInstalledApplication(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    if (executablePath.isEmpty() || executable.fileName() != QLatin1StringView("Lanternhall"))
        return false;
    const QString bin = executable.path();
    if (QFileInfo(bin).fileName() != QLatin1StringView("bin"))
        return false;
    return QFileInfo(QDir::cleanPath(bin + QStringLiteral("/../share/applications/lanternhall.desktop"))).isFile();
}

QString stateFile()
{
    if (qEnvironmentVariableIsSet("TALLOWMERE_STATE"))
        return QDir::current().absoluteFilePath(qEnvironmentVariable("TALLOWMERE_STATE"));
    return OfficeStore::defaultFile();
}

RuntimeHostPaths runtimePaths()
{
    return RuntimeHostPaths(stateFile(), RuntimeHostPaths::defaultTemporaryRoot());
}

int runStatusQuery(const RuntimeHostPaths& paths)
{
    const auto snapshot = RuntimeHostControl::request(QStringLiteral("status"), paths);
    if (!snapshot) {
        writeLine(STDERR_FILENO, snapshot.error().localizedDescription());
        return 1;
    }
    QByteArray line = snapshot->toJson();
    line.append('\n');
    writeAll(STDOUT_FILENO, line);
    return 0;
}

int runLauncher(const RuntimeHostPaths& paths, const QString& executable,
                const std::function<void(const QString&, const QString&)>& showAlert,
                const std::function<void(std::chrono::milliseconds)>& pause, const QString& command)
{
    // Any reply means a host runs and has been asked to show itself, whatever its phase.
    if (RuntimeHostControl::request(command, paths))
        return 0;

    QString failure;
    QProcess child;
    child.setProgram(executable);
    child.setArguments({QString::fromLatin1(officeHostSwitch)});
    child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    // Detached: the host outlives the launcher and is never waited for.
    if (!child.startDetached()) {
        failure = child.errorString();
    } else {
        for (int attempt = 0; attempt < launcherAttempts; ++attempt) {
            const auto reply = RuntimeHostControl::request(command, paths);
            if (reply && reply->phase != RuntimeHostPhase::starting)
                return 0;
            if (pause)
                pause(launcherInterval);
            else
                std::this_thread::sleep_for(launcherInterval);
        }
        failure = platform::localizedDescription(RuntimeHostError::unavailable);
    }
    if (showAlert)
        showAlert(QString::fromLatin1(unavailableAlertTitle), failure + QLatin1StringView(unavailableAlertSuffix));
    return 1;
}

int runHost(const RuntimeHostPaths& paths, int argc, char** argv,
            const std::function<int(int& argc, char** argv)>& runApplication, const QString& command)
{
    auto session = RuntimeHostSession::create(paths);
    if (!session) {
        if (session.error() == RuntimeHostError::alreadyRunning) {
            // A second start (from a shell, say) brings the running office forward instead of
            // running another office on the same file.
            (void)RuntimeHostControl::request(command, paths);
            return 0;
        }
        writeLine(STDERR_FILENO, platform::localizedDescription(session.error()));
        return 1;
    }
    RuntimeHostSession::setCurrent(session->get());
    if (command == u"capture")
        (*session)->requestCapture();
    return runApplication ? runApplication(argc, argv) : 0;
}

} // namespace entry

int app::runEntry(int argc, char** argv, const EntryHooks& hooks)
{
    // A peer that vanishes mid-reply must give a write error, not end the process. Children
    // started through QProcess get the default action back.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // So must a file that would grow past the size limit of the session: the write fails with
    // EFBIG, which a save reports while the document stays as it was. Caught rather than ignored,
    // so that every program this one starts has the default action again.
    struct sigaction noted{};
    noted.sa_handler = onFileSizeLimit;
    ::sigemptyset(&noted.sa_mask);
    noted.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &noted, nullptr);
    raiseOpenFileLimit();

    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const QString executable = platform::runningExecutablePath();
    const RuntimeHostPaths paths = entry::runtimePaths();

    const QString command = arguments.contains(QByteArray(entry::captureSwitch)) ? QStringLiteral("capture")
                                                                                 : QStringLiteral("show");
    switch (entry::chooseRole(arguments, entry::isInstalledApplication(executable))) {
    case entry::Role::statusQuery:
        return entry::runStatusQuery(paths);
    case entry::Role::launcher:
        return entry::runLauncher(paths, executable, hooks.showAlert, {}, command);
    case entry::Role::host:
        return entry::runHost(paths, argc, argv, hooks.runApplication, command);
    }
    return 0;
}

} // namespace lnh
