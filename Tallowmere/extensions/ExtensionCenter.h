#pragma once

// The extension centre: the one owner of the extension database of the application (the skills,
// MCP servers and REST connections of every office, in `Extensions/extensions.json`). Every change
// goes through its single write road, appends an audit event and rewrites the file whole. The
// store makes it on first use from the factory the application installs and keeps it for the rest
// of its life; everything runs on the main thread.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"
#include "platform/LinkOpener.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lnh {

class ExtensionCatalogAccess;
class ExtensionRuntime;

// What `addConnection` made or found.
struct ExtensionAddition {
    QString id;
    bool reused = false; // an enabled connection of the office to the same address was answered
    bool operator==(const ExtensionAddition&) const = default;
};

// Who switches an entry on or off: an agent cannot undo the owner's switch.
enum class ExtensionSwitcher { owner, agent };

class ExtensionCenter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ExtensionCenter() override = default;

    // The owner's actor text.
    static inline const QString owner = QStringLiteral("You");

    // ---- What the screens and tools read ------------------------------------------------------
    // The whole database as last written (or as loaded).
    virtual const ExtensionState& state() const = 0;
    // Ids of entries or candidates with an operation in progress.
    virtual const QSet<QString>& busy() const = 0;
    // A catalogue search runs.
    virtual bool searching() const = 0;
    // The problem to show the owner; cleared by every successful write.
    virtual const std::optional<QString>& issue() const = 0;
    // The first entry with this id, of any office.
    virtual std::optional<ManagedExtension> item(const QString& id) const = 0;
    // The `Extensions` folder that holds `extensions.json` and the installed skills.
    virtual QString root() const = 0;

    // ---- Installation, approval and configuration ---------------------------------------------
    // Searches the catalogue (the query cut to 200 characters) and, while it is the latest search,
    // replaces the stored candidates with the result. Answers this search's own result or failure,
    // whatever a later search did meanwhile; a failure is the caller's to show, and only a failed
    // write of the candidates sets `issue`.
    virtual QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString query,
                                                                             std::optional<ManagedExtensionKind> kind) = 0;
    // The candidate of a source address, stored among the candidates (replacing one of its id).
    virtual QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString source) = 0;
    // Installs a candidate into an office and answers the entry's id; an enabled entry of the office
    // made from the same candidate (or a connection of the hosted research preset) is answered
    // instead. Throws Cancelled when `cancel` is cancelled before the write.
    virtual QCoro::Task<ExtensionExpected<QString>> install(ExtensionCandidate candidate, QUuid officeID,
                                                            QString requestedBy, CancellationToken cancel = {}) = 0;
    // A REST connection of the office to `url`, waiting for approval; an enabled one to the same
    // address is reused.
    virtual ExtensionExpected<ExtensionAddition> addConnection(const QString& name, const QString& url,
                                                               const QUuid& officeID, const QString& requestedBy) = 0;
    // An MCP server configured by hand, waiting for approval; never reused.
    virtual ExtensionExpected<QString> addMCP(const QString& name, const MCPConfiguration& configuration,
                                              const ExtensionConnection& connection, const QUuid& officeID,
                                              const QString& requestedBy) = 0;
    // The owner's decision: allowing validates first and switches the entry on; declining switches
    // it off and drops its grants.
    virtual ExtensionExpected<void> approve(const QString& id, bool allow) = 0;
    // Replaces the settings; a real change needs a new approval and drops grants, tools, marks and,
    // when the endpoint, launch or sign-in changed, the stored credentials.
    virtual ExtensionExpected<void> configure(const QString& id, const std::optional<MCPConfiguration>& mcp,
                                              const ExtensionConnection& connection, const QString& actor) = 0;
    // Keeps a secret that the settings ask for in the keychain and its reference on the entry.
    virtual QCoro::Task<ExtensionExpected<void>> saveSecret(QString id, QString name, QString value) = 0;

    // ---- Checks, sign-in, grants and removal ---------------------------------------------------
    // The connection check; reports through the entry and `issue`.
    virtual QCoro::Task<void> test(QString id, QString folder, QString actor, CancellationToken cancel = {}) = 0;
    // The browser sign-in of an OAuth connection; true when it was recorded.
    virtual QCoro::Task<bool> signIn(QString id) = 0;
    // The entry's sign-in page while that sign-in waits for the browser's return: its address for
    // the owner to open in a browser by hand, and whether no browser took it.
    virtual std::optional<platform::SignInPage> signInPage(const QString& id) const = 0;
    // Grants (`enabled` true) or revokes an agent's access to an entry, recording the event
    // "Granted to <name>" or "Revoked from <name>" by `actor`. Refuses an entry that is gone, an
    // agent of another office, an archived agent or an office liaison, and, when granting, an
    // entry that is not usable; a refusal changes nothing.
    virtual ExtensionExpected<void> grant(const QString& id, const Desk& desk, bool enabled, const QString& actor) = 0;
    // Grants every pair in one write, or none of them when any entry is not usable for its agent.
    virtual ExtensionExpected<void> grantBatch(const QList<std::pair<QString, Desk>>& pairs, const QString& actor) = 0;
    // The owner's mark that a checked tool may be called without write access.
    virtual ExtensionExpected<void> setReadOnlyTool(const QString& id, const QString& tool, bool trusted) = 0;
    // Switches an entry on or off. An agent that switches on an entry that is off sends it back to
    // the owner's approval.
    virtual ExtensionExpected<void> setEnabled(const QString& id, bool enabled, const QString& actor,
                                               ExtensionSwitcher by = ExtensionSwitcher::owner) = 0;
    // Removes an entry from its office; its skill folder and keychain items stay.
    virtual ExtensionExpected<void> remove(const QString& id, const QString& actor) = 0;
    // Re-installs a skill from its update source when that reports another version.
    virtual QCoro::Task<ExtensionExpected<void>> update(QString id, QString actor) = 0;
    // Records that the calling task waits until the entry is ready, and whom to grant it then.
    virtual ExtensionExpected<void> awaitSetup(const QString& id, const ExtensionAgentContext& context,
                                               const std::optional<QUuid>& requestedAgent,
                                               const std::optional<QString>& requestedTool) = 0;
    // Clears the waiting request of an entry (waiting job and agent, requested grants and tools)
    // and records "Continued requesting agent" by `actor`. Changes nothing when it fails.
    virtual ExtensionExpected<void> acknowledgeReady(const QString& id, const QString& actor) = 0;
    // Stops the running client of every entry; the database is not written.
    virtual void shutdown() = 0;

    // ---- Use by agents ---------------------------------------------------------------------------
    // A copy of the entry when the calling agent may use it: an entry of its office that is
    // switched on, approved, ready and granted to it. The director needs a grant too.
    virtual ExtensionExpected<ManagedExtension> authorized(const QString& id,
                                                           const ExtensionAgentContext& context) const = 0;
    // Calls one checked tool of an MCP entry and answers the server's result object. A tool the
    // owner marked read-only runs at once; any other needs a writing agent, a connection with write
    // actions and the owner's approval of this call, and is refused when the entry changed while
    // the owner decided. Throws Cancelled when `cancel` is cancelled before the call is sent.
    virtual QCoro::Task<ExtensionExpected<QJsonObject>> useTool(QString id, QString tool, QJsonObject arguments,
                                                                ExtensionAgentContext context,
                                                                CancellationToken cancel = {}) = 0;
    // Sends one request of a REST entry; GET and HEAD are free, the other methods need what a
    // writing tool call needs. Answers {"status", "data" or "text"}. Throws Cancelled as `useTool`.
    virtual QCoro::Task<ExtensionExpected<QJsonObject>> requestAPI(QString id, QString path, QString method,
                                                                   std::optional<QJsonObject> body,
                                                                   ExtensionAgentContext context,
                                                                   CancellationToken cancel = {}) = 0;
    // After a service refused the credentials of `entry`: unless the entry changed since, marks it
    // for a new sign-in ("Sign-in required" by `actor`) and stops its client. Other failures, and
    // entries that changed, are left alone.
    virtual void recordAuthenticationFailure(const ExtensionFailure& failure, const ManagedExtension& entry,
                                             const QString& actor) = 0;

    // ---- The agent tools -------------------------------------------------------------------------
    // lnh_capabilities, lnh_skill_read, lnh_mcp_call and lnh_integration_request, in this order;
    // built on every call.
    static QList<QJsonObject> agentTools();
    // The block a run's instructions carry for these tools (beginning with a line feed), ending
    // with the bounded catalogue of the office's entries that the agent may see: a director every
    // entry of its office, any other agent those granted to it.
    virtual QString instructions(const ExtensionAgentContext& context) const = 0;
    // One call of one of the four tools, answered as a tool result; every failure, cancellation
    // included, is a result with "isError" true.
    virtual QCoro::Task<QJsonObject> handle(QString name, QJsonObject arguments, ExtensionAgentContext context,
                                            CancellationToken cancel = {}) = 0;
    // The catalogue JSON of `entries` as `agentID` sees it, at most 6,000 bytes: entries are listed
    // in order until the next would pass the bound; ids over 256 characters are never listed; what
    // is not listed is counted in "additionalEntries".
    static QString promptCatalog(const QList<ManagedExtension>& entries, const QUuid& agentID);

    // ---- The capability tool of agents ---------------------------------------------------------
    // Carries out one operation of the agents' capability tool for the calling run: the role
    // templates, listing, searching and inspecting for any agent; preparing, adding, configuring,
    // granting, checking, switching, updating and removing for the office's director only. Answers
    // the tool result: `result(...)` of the operation's payload, or an error result carrying the
    // refusal; never fails.
    virtual QCoro::Task<QJsonObject> manage(QString operation, QJsonObject input, ExtensionAgentContext context) = 0;
    // An entry as agents see it, never with a secret value; `tools` only when asked.
    virtual QJsonObject summary(const ManagedExtension& entry, bool includeTools) const = 0;

    // Called after a write that may have made an entry usable (a passed connection check, a
    // changed read-only mark), so that tasks waiting for it resume. The store installs it; the
    // handler may call `grant` and `acknowledgeReady` of this same centre.
    std::function<void()> onReady;
    // The role-template lookup of the capability tool's `templates` operation: the agent's input
    // in, the filtered list or one template's brief out, or the refusal. Installed from above;
    // unset, the operation answers that templates are not available.
    std::function<std::expected<QJsonObject, QString>(const QJsonObject&)> templates;

    // ---- Rules and helpers that need no centre -------------------------------------------------
    // A secret or environment variable name: 1 to 100 characters, each a letter, mark or digit or
    // one of "_", "-", ".".
    static bool validKey(const QString& text);
    // The static check of an entry's settings; the first rule that fails.
    static ExtensionExpected<void> validateConfiguration(const ManagedExtension& entry);

    // The status as agents read it: "Ready", "Approval needed", "Setup required" and so on.
    static QString statusLabel(ExtensionStatus status);

    // JSON text with sorted keys, no spaces and "/" unescaped; "{}" for what cannot be written.
    static QString jsonText(const QJsonValue& value);
    // The successful text tool result that carries `jsonText(value)`.
    static QJsonObject result(const QJsonValue& value);
    // The named text argument: a non-empty text of at most 4,096 characters.
    static ExtensionExpected<QString> required(const QString& name, const QJsonObject& arguments);
    // The arguments as the owner sees them in an approval: credential-like top-level values
    // hidden, "/" escaped, at most 3,000 characters.
    static QString safeArguments(const QJsonObject& arguments);

Q_SIGNALS:
    // The database, `busy`, `searching` or `issue` changed.
    void changed();
};

namespace extensions {

// The centre over the `Extensions` folder `root`, finding extensions through `catalog` and
// running them through `runtime`. Loading problems show in `issue`; they never fail here.
std::unique_ptr<ExtensionCenter> makeExtensionCenter(const QString& root, std::shared_ptr<ExtensionCatalogAccess> catalog,
                                                     std::shared_ptr<ExtensionRuntime> runtime);

} // namespace extensions

} // namespace lnh
