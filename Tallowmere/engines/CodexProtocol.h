#pragma once

// Which app-server methods the installed Codex tool offers. Before a Codex run starts its
// app-server, it asks `CodexProtocolContract::inspect` once; the answer decides whether the run
// may use the tool's experimental methods. The check runs the tool in a throw-away private
// profile, reads its version line and the JSON schemas it generates for its own protocol, and
// never fails: a tool that cannot be verified is simply used with the basic protocol only.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lnh {

struct CodexProtocolCapabilities {
    // The tool's whole "codex-cli ..." version line, or "Unknown".
    QString version;
    // Every app-server method that the tool's schemas declare; empty whenever `issue` is set.
    QSet<QString> supportedMethods;
    // Absent when the protocol was verified; otherwise a sentence for the owner.
    std::optional<QString> issue;

    bool operator==(const CodexProtocolCapabilities&) const = default;
    // Whether the protocol was verified and declares `method`.
    bool supports(const QString& method) const { return !issue && supportedMethods.contains(method); }
};

namespace CodexProtocolContract {

inline const QString unknownVersion = QStringLiteral("Unknown");
inline const QString verificationIssue =
    QStringLiteral("The installed Codex protocol could not be verified. Experimental controls are unavailable; "
                   "existing task execution remains unchanged.");
inline const QString changedIssue = QStringLiteral("Codex changed during the compatibility check. Try again.");

// How long one run of the tool may take before it is stopped.
inline constexpr std::chrono::milliseconds commandLimit = std::chrono::seconds(12);
// Standard output of one run of the tool stays below this many UTF-8 bytes.
inline constexpr qsizetype maxOutputBytes = 32768;
// A schema file holds at most this many bytes.
inline constexpr qint64 maxSchemaBytes = 16'000'000;
// A result with an issue is reused for this long; a verified one until the tool file changes.
inline constexpr std::chrono::seconds issueReuse = std::chrono::seconds(30);
// At this many cached results, the next one stored empties the cache first.
inline constexpr qsizetype maxCacheEntries = 25;

// The capabilities of the tool at `executable` (a path). Runs on the main thread; concurrent calls
// for one tool file share one check. Never throws, not even when the awaiting task is cancelled:
// the check runs on its own and the caller gets its result.
QCoro::Task<CodexProtocolCapabilities> inspect(QString executable);

// Identifies one installed tool file: the cleaned path, the path with links resolved, and that
// file's modification time and size. Replacing, updating or re-linking the tool changes it.
QString cacheKey(const QString& executable);

// The method names that the schema value `value` declares: every "properties"."method" object's
// "const" text and the texts of its "enum", down to 100 levels of nesting.
QSet<QString> methods(const QJsonValue& value);
// Whether `name` can be a method name: 1 to 160 of the characters a-z A-Z 0-9 / _ -.
bool validMethod(const QString& name);

// For tests: forget every cached and pending check, and restore the clock.
void resetForTesting();
// For tests: the clock that dates cached results (by default the system's UTC time).
void setClockForTesting(std::function<QDateTime()> now);

} // namespace CodexProtocolContract

} // namespace lnh
