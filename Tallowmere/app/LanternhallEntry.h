#pragma once

// The process entry. Before any interface exists it decides which of three roles this process
// plays for the office of its state file:
//   - the status query (`--runtime-status`): print the resident host's snapshot and exit;
//   - the launcher (the installed application started without `--office-host`): ask the host to
//     show its window, starting a host first when none answers;
//   - the resident host (`--office-host`, or any other start, such as one from the build tree):
//     take the lease, open the control socket and run the application.
// Only the host touches the office document; the other two talk to it only through the socket.

#include "app/RuntimeHostControl.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace lnh {

// What the entry needs from the interface layer, which the core cannot include.
struct EntryHooks {
    // Runs the application of the resident host and returns when it ends.
    // RuntimeHostSession::current() is set when it is called. `argc` outlives the call, as
    // QApplication requires.
    std::function<int(int& argc, char** argv)> runApplication;
    // Shows the launcher's modal alert and returns once it is dismissed. No application object
    // exists when it is called.
    std::function<void(const QString& message, const QString& informativeText)> showAlert;
};

namespace app {

// Raises the process's open-file limit to what the system allows it, then plays the role this
// process is started for and returns its exit status: 0 when the role did its work (a host that
// found another host and forwarded "show" included), 1 when it could not (no status, no host
// reached or started, a host that could not start), and for a host that ran, the application's
// own status.
int runEntry(int argc, char** argv, const EntryHooks& hooks);

} // namespace app

namespace entry {

enum class Role { statusQuery, launcher, host };

inline constexpr char runtimeStatusSwitch[] = "--runtime-status";
inline constexpr char officeHostSwitch[] = "--office-host";
// Opens the quick capture panel of the running office (starting it when none runs) instead of
// its window.
inline constexpr char captureSwitch[] = "--capture";

// Switches count as whole, case-sensitive arguments anywhere in the list, the program's own
// path included; the status query wins over everything.
Role chooseRole(const QList<QByteArray>& arguments, bool installedApplication);

// The running executable (its real path) is the installed application when it is
// <prefix>/bin/Lanternhall and <prefix>/share/applications/lanternhall.desktop is a file, as
// `cmake --install` lays them out. Names are compared exactly.
bool isInstalledApplication(const QString& executablePath);

// `TALLOWMERE_STATE` when it is set (even to nothing), taken as a path relative to the current
// folder; otherwise the store's default file.
QString stateFile();
// The runtime directory of that state file under the default temporary root.
RuntimeHostPaths runtimePaths();

// Prints the host's snapshot as one line of JSON on standard output and returns 0, or one error
// line on standard error and returns 1.
int runStatusQuery(const RuntimeHostPaths& paths);

// Asks a running host to show its window; when none answers, starts `executable` with
// `--office-host` (same environment and folder, standard streams on the null device) and polls
// "show" up to 100 times 0.1 seconds apart until the host has left "starting". Returns 0 once a
// host answered; a failure ends in the alert and returns 1. A started child is left running
// whatever happens. `pause` waits between two attempts (a real sleep when unset; tests count the
// waits instead of sitting through them).
int runLauncher(const RuntimeHostPaths& paths, const QString& executable,
                const std::function<void(const QString&, const QString&)>& showAlert,
                const std::function<void(std::chrono::milliseconds)>& pause = {},
                const QString& command = QStringLiteral("show"));

// Becomes the host and returns the application's status. When another host holds the lease it
// forwards "show" to it instead and returns 0; any other failure is one line on standard error
// and returns 1.
int runHost(const RuntimeHostPaths& paths, int argc, char** argv,
            const std::function<int(int& argc, char** argv)>& runApplication,
            const QString& command = QStringLiteral("show"));

inline constexpr char unavailableAlertTitle[] = "Office runtime unavailable";
inline constexpr char unavailableAlertSuffix[] = " No task was automatically sent again.";

} // namespace entry

} // namespace lnh
