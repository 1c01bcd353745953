#pragma once

// What the office can use besides its extensions: the application's own tools that every run is
// offered, and the command-line tools found on this computer (each engine's tool, and the runtimes
// that MCP servers are commonly started with), with their paths and versions, which the
// capability inventory and the integrations page show.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

namespace lnh {

class OfficeStore;

struct LocalTool {
    QString name;       // as the owner knows it ("Claude Code", "node")
    QString executable; // the file name searched for
    std::optional<QString> path;
    std::optional<QString> version; // the first line the tool prints for --version

    bool operator==(const LocalTool&) const = default;
};

namespace capabilities {

// The longest a tool may take to print its version.
inline constexpr std::chrono::milliseconds versionLimit = std::chrono::seconds(3);

// The application's own tools, in the order a run is offered them.
QList<QString> builtInTools();

// Each command-line engine's tool where the office runs it (the owner's chosen file, else the
// search of Executables::find), then node, npx and uvx by that search; paths only, no versions.
QList<LocalTool> localTools(const OfficeStore& store);

// The first non-empty line that `path --version` prints, cut to 160 characters; nothing when the
// tool cannot start, fails, prints nothing or takes longer than `limit` (on the monotonic clock).
// The tool runs in the temporary folder; reading it never blocks the caller's thread.
QCoro::Task<std::optional<QString>> versionLine(QString path, std::chrono::milliseconds limit = versionLimit);

// localTools with the version of every tool found, read one after another.
QCoro::Task<QList<LocalTool>> inventory(QPointer<OfficeStore> store);

} // namespace capabilities

} // namespace lnh
