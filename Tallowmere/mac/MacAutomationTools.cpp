#include "mac/MacAutomationTools.h"

#include "engines/ChildWatch.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "model/EngineTypes.h"
#include "model/Text.h"
#include "platform/ExecutablePath.h"
#include "tools/RunToolConfiguration.h"

#include <QDir>
#include <QFileInfo>

namespace lnh {

namespace {

const QString kAppControlName = QStringLiteral("LNHAppControl");

// How long `peekaboo --version` may take before it is stopped.
constexpr std::chrono::milliseconds kVersionLimit = std::chrono::seconds(3);

} // namespace

std::optional<QString> MacAutomationTools::appControl(const QString& runningExecutable)
{
    if (runningExecutable.isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(runningExecutable).path();
    for (const QString& candidate : {QString(folder + QStringLiteral("/../libexec/lanternhall/") + kAppControlName),
                                     QString(folder + u'/' + kAppControlName)}) {
        const QString clean = QDir::cleanPath(candidate);
        if (RunToolConfiguration::isSafeExecutable(clean))
            return clean;
    }
    return std::nullopt;
}

std::optional<QString> MacAutomationTools::appControl()
{
    return appControl(platform::runningExecutablePath());
}

QStringList MacAutomationTools::peekabooFolders(const QString& home, const std::optional<QString>& path)
{
    QStringList folders{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                        home + QStringLiteral("/.local/bin")};
    if (path)
        folders += path->split(u':', Qt::SkipEmptyParts);
    folders.removeIf([](const QString& folder) { return !folder.startsWith(u'/'); });
    return folders;
}

std::optional<QString> MacAutomationTools::peekaboo(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QString candidate = folder + QStringLiteral("/peekaboo");
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> MacAutomationTools::peekaboo()
{
    const QByteArray path = qgetenv("PATH");
    return peekaboo(peekabooFolders(QDir::homePath(), qEnvironmentVariableIsSet("PATH")
                                                          ? std::optional<QString>(QString::fromLocal8Bit(path))
                                                          : std::nullopt));
}

QCoro::Task<std::optional<QString>> MacAutomationTools::peekabooVersion()
{
    const std::optional<QString> executable = peekaboo();
    if (!executable)
        co_return std::nullopt;
    co_return co_await peekabooVersion(*executable);
}

QCoro::Task<std::optional<QString>> MacAutomationTools::peekabooVersion(QString executable)
{
    std::shared_ptr<ProcessTransport> transport;
    try {
        transport = ProcessTransport::start(executable, {QStringLiteral("--version")}, QDir::tempPath(),
                                            Executables::environment(executable, {}), QStringLiteral("Peekaboo"));
    } catch (const RunFailure&) {
        co_return std::nullopt;
    }
    transport->closeInput();
    // Stops the child after the limit, and on every way out below.
    const ChildWatch watch(transport, kVersionLimit);

    std::optional<QString> version;
    try {
        while (const auto event = co_await transport->next()) {
            switch (event->kind) {
            case LineTransport::Event::Kind::line:
                if (!version && event->text.startsWith(QLatin1StringView("Peekaboo ")))
                    version = text::prefixCharacters(event->text, 160);
                break;
            case LineTransport::Event::Kind::diagnostic:
                break;
            case LineTransport::Event::Kind::exit:
                co_return event->status == 0 ? version : std::nullopt;
            }
        }
    } catch (const RunFailure&) {
    }
    co_return std::nullopt;
}

QString MacAutomationTools::peekabooInstructions(const std::optional<QString>& executable)
{
    if (!executable)
        return QStringLiteral("Peekaboo is not installed on this computer. Use the available AppleScript/Shortcuts "
                              "tools; do not claim that visual UI automation is ready.");
    return QStringLiteral("Peekaboo is installed at ") + *executable
        + QStringLiteral(
               ". Use its direct CLI commands through your terminal tool for real screen observation and UI actions; "
               "do not invoke `peekaboo agent` or `--analyze`, which use a separate AI provider. Your existing "
               "Codex/Claude subscription does the reasoning.\n"
               "First read the installed CLI's --help and the needed subcommand's --help. Check `peekaboo permissions "
               "status --all-sources --json` and `peekaboo bridge status --json` when determining readiness. A "
               "detected executable is not proof of granted permissions. A local Peekaboo Bridge host may own the "
               "permissions; the host app's permission flags alone are not sufficient. Use only the local computer "
               "the user requested, and confirm the target host before acting.\n"
               "Observe the target app/window with `peekaboo see --app <target> --json` to get fresh accessibility "
               "element IDs and screenshot paths. Use the current observation to ground click, type, press, scroll, "
               "menu and window commands. Keep actions pinned to the exact intended app/window using the supported "
               "selectors; verify the resulting state. Read screenshots only with image/file tools actually "
               "available in your runtime. Do not guess element IDs or coordinates, use stale snapshots, or interact "
               "with unrelated windows.\n"
               "If Accessibility, Screen Recording or input permission is missing, explain the specific "
               "host/permission needed and leave it to the user to grant in the system. Never change security "
               "settings or approve authentication dialogs yourself.");
}

QString MacAutomationTools::peekabooInstructions()
{
    return peekabooInstructions(peekaboo());
}

// Declared with the run's request, which cannot look at what is installed itself.
QString terminalAutomationInstructions()
{
    return MacAutomationTools::peekabooInstructions();
}

} // namespace lnh
