#pragma once

// The programs through which agents reach the apps on this computer. The app's own helper,
// LNHAppControl, is what the lnh_mac tool runs; it is installed beside the application and found
// from the application's own path, never by searching. Peekaboo is an outside tool that an agent
// without the lnh_mac tool may have installed and run from its own terminal; it is looked for in
// the usual folders. Nothing is kept: every call looks at the file system again.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace lnh::MacAutomationTools {

// The app-control helper installed with the running application, when it is there and safe to run.
std::optional<QString> appControl();
// The same beside the given program: its folder's ../libexec/lanternhall, then its own folder.
std::optional<QString> appControl(const QString& runningExecutable);

// The folders Peekaboo is looked for in, in order: /opt/homebrew/bin, /usr/local/bin,
// `home`/.local/bin, then each entry of `path`; only absolute ones, duplicates kept.
QStringList peekabooFolders(const QString& home, const std::optional<QString>& path);
// The first executable file named "peekaboo" in `folders`.
std::optional<QString> peekaboo(const QStringList& folders);
// Peekaboo as found for this user and this application's PATH.
std::optional<QString> peekaboo();

// The first output line of `peekaboo --version` that names the tool, at most 160 characters;
// nothing without Peekaboo, when it cannot start, fails or does not answer within 3 seconds (it
// is stopped then).
QCoro::Task<std::optional<QString>> peekabooVersion();
QCoro::Task<std::optional<QString>> peekabooVersion(QString executable);

// What an agent that automates the computer through its own terminal is told about Peekaboo.
QString peekabooInstructions();
QString peekabooInstructions(const std::optional<QString>& executable);

} // namespace lnh::MacAutomationTools
