#pragma once

// The engine that runs agents through the Codex command-line tool (`codex`): one for the office's
// primary Codex account, which lives in the app's own private Codex home, and one per connected
// "codex" account, each in its account's home. Every start of the tool is pointed at that home
// through CODEX_HOME and CODEX_SQLITE_HOME, so that it never reads or writes the owner's own
// Codex profile, and no inherited API key can sign it in some other way.

#include "base/Cancellation.h"
#include "engines/AgentEngine.h"
#include "engines/CodexProtocol.h"
#include "model/AccountRecords.h"

#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lnh {

class CodexRun;
class ManagedToolSession;

// The two watchdog durations of a run: how long the tool has to acknowledge start-up, and how long
// a compaction of the earlier context may take before the assignment.
struct CodexStartupTimeouts {
    std::chrono::milliseconds startup = std::chrono::seconds(25);
    std::chrono::milliseconds compaction = std::chrono::seconds(120);
    bool operator==(const CodexStartupTimeouts&) const = default;
};

// The small fixed ids of the engine's own requests to the app-server. Requests that wait through
// EngineRun take ids from EngineRun's own counter, which starts far above these.
namespace CodexRequestID {
inline constexpr qint64 initialize = 1;
inline constexpr qint64 thread = 2;    // "thread/start" or "thread/resume"
inline constexpr qint64 modelList = 2; // every page of "model/list"
inline constexpr qint64 turnStart = 3;
inline constexpr qint64 turnInterrupt = 4;
inline constexpr qint64 compact = 5;
inline constexpr qint64 firstAttachment = 8000; // "thread/attachment/add", one per resource reference
} // namespace CodexRequestID

// What a run takes from its request besides the desk, the folders, the tools and the references:
// the values of its thread and turn requests.
struct CodexRunInputs {
    Access access = Access::review;  // the access the run executes with
    QJsonObject sandboxPolicy;       // the turn's "sandboxPolicy"
    QList<QJsonObject> input;        // the turn's input items: the prompt text, then local images
    QString developerInstructions;   // the thread's "developerInstructions"
    // The reply schema of a managing-director run; absent for every other run. Such a run shows
    // no streamed text: its answer is reported once, when its turn has completed.
    std::optional<QJsonObject> replySchema;

    bool operator==(const CodexRunInputs&) const = default;

    // The inputs of a run of `request`. A routing run gets the plan schema, with the continuity
    // note when its context is read on demand; the turn replaces it with `continuitySchema` when
    // the request carries an instruction override.
    static CodexRunInputs from(const EngineRequest& request);
    // The schema that a request's continuity override asks the answer to follow.
    static QJsonObject continuitySchema();
};

class CodexEngine final : public AgentEngine {
public:
    // Between "turn/interrupt" and the stop of the tool, on boot time.
    static constexpr std::chrono::milliseconds interruptGrace = std::chrono::seconds(8);
    // Background terminal listings request pages of this size while fewer than
    // maxListedProcesses entries have been collected.
    static constexpr qsizetype processPageSize = 100;
    static constexpr qsizetype maxListedProcesses = 1000;
    // At most this many resource references are attached to a run's thread.
    static constexpr qsizetype maxResourceReferences = 20;
    // At most this many managed tool calls of a run are worked on at once.
    static constexpr qsizetype maxRunningToolCalls = 16;

    // How long one model discovery may take before the app-server is stopped.
    static constexpr std::chrono::milliseconds discoveryLimit = std::chrono::seconds(15);
    // At most this many further pages follow the first one in a model discovery.
    static constexpr qsizetype maxDiscoveryCursors = 19;

    // The primary engine without a profile; otherwise the engine of that "codex" account. Only
    // `discoveryTime` and `interruptGraceTime` differ in tests.
    explicit CodexEngine(const std::optional<AccountProfile>& profile = std::nullopt,
                         CodexStartupTimeouts timeouts = {}, std::chrono::milliseconds discoveryTime = discoveryLimit,
                         std::chrono::milliseconds interruptGraceTime = interruptGrace);

    // The private Codex home of the office's primary account: accounts/codex-primary in the app's
    // data folder ($XDG_DATA_HOME/Tallowmere, by default ~/.local/share/Tallowmere). The engine
    // never creates it: loading the default state file prepares it, and so does every sign-in,
    // whichever state file the office uses.
    static QString primaryHome();

    EngineInfo info() const override { return info_; }
    QString toolName() const override { return QStringLiteral("Codex"); }
    // OPENAI_API_KEY, CODEX_API_KEY, CODEX_HOME and CODEX_SQLITE_HOME, in this order.
    QStringList excludedEnvironment() const override { return excludedEnvironment_; }
    // CODEX_HOME and CODEX_SQLITE_HOME, both the profile home.
    QMap<QString, QString> environmentOverrides() const override { return environmentOverrides_; }
    // "-c" and the sqlite_home setting for the profile home.
    QStringList startupArguments() const override;

    // The profile home: the profile's own home when it has one, else primaryHome().
    QString home() const { return home_; }
    const CodexStartupTimeouts& timeouts() const { return timeouts_; }

    // The "-c" switches that every run passes before "app-server": skill instructions, apps,
    // plug-ins, plug-in recommendations, tool suggestions, agents and both multi-agent modes off.
    static const QStringList& runtimeContextArguments();
    // "sqlite_home=" followed by `home` as a quoted string that the tool's configuration syntax
    // reads back unchanged: JSON string escapes, slashes as they are.
    static QString sqliteHomeSetting(const QString& home);

    // One run through the app-server with CodexRunInputs::from(request).
    QCoro::Task<void> execute(EngineRequest request, std::shared_ptr<EngineRun> run) const override;
    // The same run with the inputs given (tests shape them): initialize, the desk's thread started or resumed, an
    // optional compaction, then one turn, until it ends. Fails with RunFailure (blocked or
    // execution), Cancelled, or the start or write failure of the transport (std::system_error).
    QCoro::Task<void> execute(EngineRequest request, CodexRunInputs inputs, std::shared_ptr<EngineRun> run) const;
    // What execute does once the protocol check is done and the app-server runs: the run over
    // `transport`, which the caller has started and the run stops when it ends, with the
    // capabilities given. Reports no protocol status. Tests drive it over an in-process transport.
    // Fails like execute.
    QCoro::Task<void> executeOver(EngineRequest request, CodexRunInputs inputs, std::shared_ptr<EngineRun> run,
                                  std::shared_ptr<LineTransport> transport,
                                  CodexProtocolCapabilities capabilities) const;

    // The short text of a rate-limit snapshot: "Short-term 12 % · Reset 3 Mar 2026, 14:05 /
    // Long-term 40 %"; empty when neither window has a used percentage.
    static QString rateLimit(const QJsonObject& rateLimits);

    // Whether `codex login status` reports a ChatGPT sign-in. Fails only when the tool cannot be
    // started or its output ends without an exit status.
    QCoro::Task<bool> checkLogin(QString executable) const override;
    // Whether a finished `codex login status` means a ChatGPT sign-in: exit status 0 and the phrase
    // "Logged in using ChatGPT", in any case, in its standard output or error. Any other sign-in,
    // such as an API key, is not one.
    static bool isChatGPTSignIn(const LoginStatus& status);

    // The account's models as the app-server lists them through "model/list", hidden ones left out,
    // each id once at its first position. The app-server runs with plug-ins off: listing models
    // needs nothing from outside, and the tool would otherwise go out to sync its plug-ins. Fails with RunFailure (execution), the transport's start
    // or write failure (std::system_error), or Cancelled.
    QCoro::Task<QList<AvailableModel>> availableModels(QString executable) const override;
    // The same discovery, stopped at once, failing with Cancelled, when `cancellation` is cancelled.
    QCoro::Task<QList<AvailableModel>> availableModels(QString executable, CancellationToken cancellation) const;

private:
    // The run over a started transport. Not inside a co_await: g++ 12 mishandles an aggregate
    // temporary in a co_await operand.
    std::shared_ptr<CodexRun> makeRun(EngineRequest request, CodexRunInputs inputs, std::shared_ptr<EngineRun> run,
                                      std::shared_ptr<LineTransport> transport,
                                      std::shared_ptr<ManagedToolSession> toolSession,
                                      CodexProtocolCapabilities capabilities) const;

    EngineInfo info_;
    QString home_;
    QStringList excludedEnvironment_;
    QMap<QString, QString> environmentOverrides_;
    CodexStartupTimeouts timeouts_;
    std::chrono::milliseconds discoveryTime_;
    std::chrono::milliseconds interruptGraceTime_;
};

namespace engines {

// Installs the Codex engine kind in the engine registry: the primary engine of the "codex" family
// and the engine of every "codex" account profile. Called once at start-up.
void registerCodexEngine();

} // namespace engines

} // namespace lnh
