#pragma once

// The engine that runs agents through the Claude Code command-line tool (`claude`) on the owner's
// own subscription: one without a profile, which uses the tool's own configuration folder, and one
// per connected "claude" account, which points the tool at the account's private home folder.
//
// A run talks stream-json with the tool over its standard input and output: an initialize control
// request, one user message, then the tool's messages until its result, with the tool's permission
// prompts answered through the tool's control protocol.

#include "engines/AgentEngine.h"
#include "model/AccountRecords.h"

#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lnh {

// What a run takes from its request besides the desk, the folders and the tool: the values that
// decide the tool's command line and its user message.
struct ClaudeRunInputs {
    Access access = Access::review; // the access the run executes with
    QString tools;                  // built-in tools of the tool, comma-separated; may be empty
    QStringList folders;            // further folders the tool may reach, in any order
    QString prompt;                 // the user message
    // The reply schema of a managing-director run; absent for every other run. Such a run shows
    // no streamed text: its answer is the tool's structured output.
    std::optional<QJsonObject> replySchema;

    bool operator==(const ClaudeRunInputs&) const = default;

    // The inputs of a run of `request`; a routing run gets the plan schema (without the
    // continuity note, which Claude runs never carry).
    static ClaudeRunInputs from(const EngineRequest& request);
};

class ClaudeEngine final : public AgentEngine {
public:
    // How long the tool has to accept the initialize request; counted on boot time, which goes on
    // while the computer sleeps.
    static constexpr std::chrono::milliseconds initializationLimit = std::chrono::seconds(25);

    // The MCP configuration of a run that has no managed tools: no servers at all.
    static inline const QString emptyMCPConfiguration = QStringLiteral(R"({"mcpServers":{}})");

    // The default engine without a profile; otherwise the engine of that account. Only
    // `initializationTime` differs in tests.
    explicit ClaudeEngine(const std::optional<AccountProfile>& profile = std::nullopt,
                          std::chrono::milliseconds initializationTime = initializationLimit);

    EngineInfo info() const override { return info_; }
    QString toolName() const override { return QStringLiteral("Claude Code"); }
    QStringList excludedEnvironment() const override { return excludedEnvironment_; }
    QMap<QString, QString> environmentOverrides() const override { return environmentOverrides_; }
    QStringList startupArguments() const override { return {}; }

    // One stream-json run with ClaudeRunInputs::from(request).
    QCoro::Task<void> execute(EngineRequest request, std::shared_ptr<EngineRun> run) const override;
    // The same run with the inputs given (tests shape them). Fails with RunFailure (blocked or execution), Cancelled,
    // or the start or write failure of the transport (std::system_error) unchanged.
    QCoro::Task<void> execute(EngineRequest request, ClaudeRunInputs inputs, std::shared_ptr<EngineRun> run) const;
    // What execute does once the tool runs: the stream-json protocol of one run over `transport`,
    // which the caller has started and the run stops when it ends. Tests drive it over an
    // in-process transport. Fails like execute.
    QCoro::Task<void> executeOver(EngineRequest request, ClaudeRunInputs inputs, std::shared_ptr<EngineRun> run,
                                  std::shared_ptr<LineTransport> transport) const;

    // Whether `claude auth status` reports a subscription sign-in. Fails only when the tool cannot
    // be started or its output ends without an exit status.
    QCoro::Task<bool> checkLogin(QString executable) const override;
    // The tool lists no models: its agents use the tool's default model unless one is named.
    bool offersModelCatalogue() const override { return false; }
    // Always empty: the tool offers no model list, and the desk's model text goes to it unchanged.
    QCoro::Task<QList<AvailableModel>> availableModels(QString executable) const override;

    // Whether a finished `claude auth status` means a subscription sign-in: exit status 0, a JSON
    // object whose "loggedIn" is true, and no "authMethod" naming an API key or a console sign-in.
    static bool isSubscriptionSignIn(const LoginStatus& status);

    // The tool's whole command line for a run; `mcpConfiguration` is the path of the run's MCP
    // configuration file or emptyMCPConfiguration.
    static QStringList arguments(const EngineRequest& request, const ClaudeRunInputs& inputs,
                                 const QString& mcpConfiguration);

private:
    EngineInfo info_;
    QStringList excludedEnvironment_;
    QMap<QString, QString> environmentOverrides_;
    std::chrono::milliseconds initializationTime_;
};

namespace engines {

// Installs the Claude engine kind in the engine registry: the primary engine of the "claude"
// family and the engine of every "claude" account profile. Called once at start-up.
void registerClaudeEngine();

} // namespace engines

} // namespace lnh
