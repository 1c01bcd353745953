#pragma once

// The program through which agents reach the apps on this computer: the app's own helper,
// LNHAppControl, which the lnh_mac tool runs and which an agent without that tool may run from
// its own terminal. It is installed beside the application and found from the application's own
// path, never by searching. Nothing is kept: every call looks at the file system again.

#include <QString>

#include <optional>

namespace lnh::MacAutomationTools {

// The app control helper installed with the running application, when it is there and safe to run.
std::optional<QString> appControl();
// The same beside the given program: its folder's ../libexec/lanternhall, then its own folder.
std::optional<QString> appControl(const QString& runningExecutable);

// What an agent that automates the computer through its own terminal is told about the helper.
QString appControlInstructions();
QString appControlInstructions(const std::optional<QString>& executable);

} // namespace lnh::MacAutomationTools
