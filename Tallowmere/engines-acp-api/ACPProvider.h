#pragma once

// The engine for the agent tools that speak the Agent Client Protocol (Gemini, Antigravity, Grok
// Build), one per account: what happens before a session (the child in the account's private
// home, the protocol handshake and its sign-in), and the readers of what a session announces. An
// ACP agent announces its models and reasoning levels only inside a session: the result of
// `session/new` lists them as configuration options or in a separate model list.

#include "base/Cancellation.h"
#include "engines/AgentEngine.h"
#include "model/AccountRecords.h"
#include "model/ModelCatalogue.h"

#include <QJsonObject>
#include <QList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace lnh {

class ACPConnection;
class ACPFailure;

class ACPProvider final : public AgentEngine {
public:
    explicit ACPProvider(QString family, std::optional<AccountProfile> profile = std::nullopt)
        : family(std::move(family)), profile(std::move(profile))
    {
    }

    QString family; // "gemini", "antigravity" or "grok"
    std::optional<AccountProfile> profile; // none for the family's default engine

    // ---- The engine ----------------------------------------------------------------------------
    EngineInfo info() const override;
    QString toolName() const override;
    QStringList excludedEnvironment() const override;
    // The family's variables for the account home.
    QMap<QString, QString> environmentOverrides() const override;
    QStringList startupArguments() const override { return {}; }
    // One task: a session of the tool with the run's managed tools, the desk's own model and
    // thinking level, the prompt, and the agent's updates as the run's events until the prompt
    // returns. Throws RunFailure, Cancelled, or the connection's failures unchanged.
    QCoro::Task<void> execute(EngineRequest request, std::shared_ptr<EngineRun> run) const override;
    // Whether the account is signed in without an access issue.
    QCoro::Task<bool> checkLogin(QString executable) const override;
    // The models a session of the account announces; for Antigravity each one confirmed in turn,
    // with the reasoning levels it offers. Empty for a restored Antigravity account.
    QCoro::Task<QList<AvailableModel>> availableModels(QString executable) const override;

    static constexpr std::chrono::milliseconds optionLimit = std::chrono::seconds(25);
    static constexpr std::chrono::milliseconds promptLimit = std::chrono::seconds(3600);
    // How long a stopped agent has to wind its session down before its process is closed.
    static constexpr std::chrono::milliseconds cancelGrace = std::chrono::seconds(2);

    // ---- The agent's requests during a run -----------------------------------------------------
    // Answers one request of the agent: the result object, or a thrown ACPFailure (or any other
    // failure, which the connection sends as -32000). `cancellation` is the connection's own for
    // this request; an approval waiting for the owner is withdrawn when it is cancelled.
    static QCoro::Task<QJsonObject> clientRequest(QString method, QJsonObject params, EngineRequest task,
                                                  std::shared_ptr<EngineRun> run, QString brokerName,
                                                  CancellationToken cancellation = {});
    // Whether a permission request's tool call is a call of one of the run's own managed tools
    // through the run's broker, in Gemini's or Grok's form.
    static bool isManagedBrokerPermission(const QJsonObject& toolCall, const EngineRequest& task,
                                          const QString& brokerName);
    // The key under which Grok Build sends its tool metadata.
    static const QString grokToolMetaKey;

    static constexpr std::chrono::milliseconds handshakeLimit = std::chrono::seconds(25);
    static constexpr std::chrono::milliseconds browserSignInLimit = std::chrono::seconds(300);

    // The folder the account keeps its sign-in under.
    QString accountHome() const;
    // Starts the tool as an ACP agent on its standard streams, in `folder` (the account home when
    // none), with the account's own environment; `login` marks an interactive sign-in, and a
    // `browser` program stands in for the desktop's browser (see ACPFamily::environment). Throws
    // RunFailure (blocked) for a restored Antigravity account, before anything is made, and the
    // file-system or launch error otherwise. The caller owns the connection and closes it.
    std::shared_ptr<ACPConnection> connection(const QString& executable, const std::optional<QString>& folder,
                                              bool login, const QString& browser = {}) const;
    // The protocol handshake every user of a connection runs first: `initialize`, the checks of
    // the protocol and (for Antigravity) of the tool's version, and the family's authentication;
    // `allowBrowser` lets it sign in through the browser. Returns the `initialize` result; the
    // failures of the connection pass unchanged.
    QCoro::Task<QJsonObject> prepare(std::shared_ptr<ACPConnection> connection, bool allowBrowser) const;

    // ---- Sign-in and identity ----------------------------------------------------------------
    static constexpr std::chrono::milliseconds antigravitySessionLimit = std::chrono::seconds(60);

    // Whether the account is signed in, read by starting the tool in the account home and
    // running the handshake (and, but for Gemini, a session) without a browser. A restored
    // Antigravity account reads as disconnected without starting anything.
    QCoro::Task<AccountIdentity> inspectAuthentication(QString executable) const;
    // The same over a new connection that the caller closes.
    QCoro::Task<AccountIdentity> authenticationIdentity(std::shared_ptr<ACPConnection> connection,
                                                        bool allowBrowser) const;
    // Whether the agent's failure means the account is not signed in.
    static bool requiresAuthentication(const ACPFailure& failure);
    // A Gemini account Google refuses (a consumer plan, a missing cloud project): signed in, with
    // the issue and its help page.
    static std::optional<AccountIdentity> geminiAccessIssue(const ACPFailure& failure);
    // Removes the Gemini sign-in kept in the account home: both credential files and the chosen
    // sign-in kind of its settings, every other setting kept. Nothing for other families. Throws
    // the file or decoding error.
    void clearAuthentication() const;
    // Asks the agent to sign out; an agent without that capability is refused (blocked).
    QCoro::Task<void> signOut(QString executable) const;
    // The first option of `configOptions` whose category is "model" or whose id is "model".
    static std::optional<QJsonObject> modelOption(const QJsonObject& session);
    // The first option whose category is "thought_level", "thinking_level" or "reasoning_effort",
    // or whose id is "thinking_level" or "reasoning_effort".
    static std::optional<QJsonObject> effortOption(const QJsonObject& session);
    // The option's value entries, a group's items in its place (one level); none without an option.
    static QList<QJsonObject> optionValues(const std::optional<QJsonObject>& option);
    // The models the session announces, in order, without reasoning levels: each id once, none
    // that begins with "auto" or names an orchestrator, the current one marked default.
    static QList<AvailableModel> models(const QJsonObject& session);
    // The reasoning levels an option-change answer offers for the model it confirms: each value
    // entry with a text value, named by its name or its value, and the option's current value as
    // the default.
    static std::pair<QList<AvailableModel::Effort>, std::optional<QString>> probedEfforts(const QJsonObject& answer);
};

namespace engines {
// Installs the ACP engine kind in the engine registry: the primary engines of "antigravity",
// "gemini" and "grok" and the engine of every account profile of those families. Called once at
// start-up.
void registerACPEngine();
} // namespace engines

} // namespace lnh
