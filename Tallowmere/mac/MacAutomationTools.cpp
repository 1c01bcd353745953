#include "mac/MacAutomationTools.h"

#include "model/EngineTypes.h"
#include "platform/ExecutablePath.h"
#include "tools/RunToolConfiguration.h"

#include <QDir>
#include <QFileInfo>

namespace lnh {

namespace {

const QString kAppControlName = QStringLiteral("LNHAppControl");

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

QString MacAutomationTools::appControlInstructions(const std::optional<QString>& executable)
{
    if (!executable)
        return QStringLiteral("The app control helper is not installed on this computer. Do not claim that visual UI "
                              "automation is ready, and do not try to control apps another way.");
    const QString helper = *executable;
    return QStringLiteral("The app control helper is installed at ") + helper
        + QStringLiteral(
               ". Run its commands directly through your terminal tool for real window observation, window captures "
               "and UI actions on this computer's X11 desktop; each command prints one JSON object. Apps are named by "
               "their desktop entry id (for example org.gnome.TextEditor) and windows by the numbers it reports.\n"
               "Check `")
        + helper
        + QStringLiteral(
               " permissions status --json` when determining readiness: it reports the session type and whether the "
               "accessibility bus, screen capture and input are available. A detected executable is not proof that "
               "they are. Use only this computer and the app the user requested.\n"
               "List the app's windows with `window list --app <app id> --json`, then observe one with `see --app "
               "<app id> --window-id <window> --json` to get fresh accessibility element IDs and a snapshot ID; add "
               "`--mode window --format png --path <file>` to capture the window's image. Ground `click --on "
               "<element>`, `scroll --on <element> --direction <up|down|left|right> --amount <1-20>`, `type --text "
               "<text>` and `press --key <chord>` in the current observation, passing the same --app, --window-id "
               "and --snapshot. Keep actions on that exact app and window; verify the resulting state by observing "
               "again. Read captures only with image/file tools actually available in your runtime. Do not guess "
               "element IDs or coordinates, use stale snapshots, or interact with unrelated windows.\n"
               "If the accessibility bus, screen capture or input is not available, or the session runs on Wayland, "
               "explain the specific precondition that is missing and leave it to the user to change. Never change "
               "security settings or approve authentication dialogs yourself.");
}

QString MacAutomationTools::appControlInstructions()
{
    return appControlInstructions(appControl());
}

// Declared with the run's request, which cannot look at what is installed itself.
QString terminalAutomationInstructions()
{
    return MacAutomationTools::appControlInstructions();
}

} // namespace lnh
