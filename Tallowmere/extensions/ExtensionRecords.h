#pragma once

// The value records of the extension database: installed skills, MCP servers and REST
// connections, the catalogue's candidates and the audit trail. Their JSON form is the whole
// content of `extensions.json`; only the extension centre changes them.

#include "base/Failure.h"
#include "model/Date.h"
#include "model/Desk.h"
#include "model/Json.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

namespace lnh {

LNH_ENUM(ManagedExtensionKind, skill, mcp, rest)

LNH_ENUM(ExtensionStatus, installing, approvalRequired, configurationRequired, installed, ready, failed, disabled)

// How requests of a REST connection or HTTP MCP server authenticate.
LNH_ENUM(ExtensionAuth, none, bearer, header, oauth)

// The sign-in state of an OAuth connection; derived, never stored.
LNH_ENUM(ExtensionSignInState, notSignedIn, signedIn, connected, signInRequired)

// `stdio`: a child process speaking newline-delimited JSON-RPC; `http`: a Streamable HTTP endpoint.
LNH_ENUM(MCPTransport, stdio, http)

// How an MCP server is started or reached.
struct MCPConfiguration {
    using Transport = MCPTransport;

    Transport transport = Transport::http;
    QString command;
    QList<QString> arguments;
    QMap<QString, QString> environment;
    // Names of environment variables whose values come from stored secrets.
    QList<QString> secretEnvironment;
    QString url;

    bool operator==(const MCPConfiguration&) const = default;
};
LNH_RECORD(MCPConfiguration, transport, command, arguments, environment, secretEnvironment, url)

// Endpoint, authentication and write policy of a REST connection or HTTP MCP server. The
// initialisers are the values every new entry starts with; a reader fills in none of them.
struct ExtensionConnection {
    QString url;
    ExtensionAuth auth = ExtensionAuth::none;
    QString headerName = QStringLiteral("Authorization");
    QString secretName = QStringLiteral("credential");
    QString testPath = QStringLiteral("/");
    bool allowMutations = false;
    QString oauthClientID; // empty: automatic client registration
    QList<QString> oauthScopes;
    std::optional<QString> oauthAuthorizationURL;
    std::optional<QString> oauthTokenURL;
    std::optional<QString> oauthClientSecretName;
    std::optional<QString> oauthClientAuthentication; // "client_secret_basic" or "client_secret_post"

    bool operator==(const ExtensionConnection&) const = default;
};
LNH_RECORD(ExtensionConnection, url, auth, headerName, secretName, testPath, allowMutations, oauthClientID, oauthScopes,
           oauthAuthorizationURL, oauthTokenURL, oauthClientSecretName, oauthClientAuthentication)

// One tool reported by an MCP server; identified by its name.
struct ExtensionTool {
    QString name;
    QString description;
    QString inputSchema; // the tool's input JSON Schema as JSON text
    bool readOnly = false;

    bool operator==(const ExtensionTool&) const = default;

    // The tool as agents see it: name, description and the schema object, or {"type": "object"}
    // when the stored schema text is not a JSON object.
    QJsonObject json() const;
};
LNH_RECORD(ExtensionTool, name, description, inputSchema, readOnly)

// One installed skill, MCP server or REST connection of one office.
struct ManagedExtension {
    QString id = newID().toString(QUuid::WithoutBraces); // lower-case UUID text, kept as received
    QUuid officeID;
    std::optional<QString> catalogID;
    ManagedExtensionKind kind = ManagedExtensionKind::skill;
    QString name;
    QString summary;
    QString source;
    QString version;
    std::optional<QString> updateSource;
    std::optional<QString> directory;
    std::optional<MCPConfiguration> mcp;
    ExtensionConnection connection;
    ExtensionStatus status = ExtensionStatus::installing;
    bool approved = false;
    bool enabled = false;
    QList<QUuid> grants;
    // Secret name → reference of the stored secret ("extension:<id>:<name>"); never the secret.
    QMap<QString, QString> secretReferences;
    std::optional<bool> authenticationRequired;
    QList<ExtensionTool> tools;
    std::optional<QList<QString>> readOnlyTools;
    Date created = Date::now();
    std::optional<Date> testedAt;
    QString testMessage;
    std::optional<QString> requestedBy;
    // Raised by every change of settings, credentials, sign-in, read-only marks or the installed
    // skill; operations that wait compare it before they apply their result.
    qint64 revision = 1;
    // An agent's request that waits until the entry is ready.
    std::optional<QUuid> waitingJobID;
    std::optional<QUuid> waitingAgentID;
    std::optional<QList<QUuid>> requestedGrants;
    std::optional<QList<QString>> waitingTools;

    bool operator==(const ManagedExtension&) const = default;

    // Switched on, approved and checked: every use and every grant requires it.
    bool isUsable() const;
    // Nothing unless the connection signs in with OAuth.
    std::optional<ExtensionSignInState> signInState() const;
    // The command line of a stdio server, else the address it is reached at, else its source.
    QString commandDescription() const;
};
LNH_RECORD(ManagedExtension, id, officeID, catalogID, kind, name, summary, source, version, updateSource, directory, mcp,
           connection, status, approved, enabled, grants, secretReferences, authenticationRequired, tools,
           readOnlyTools, created, testedAt, testMessage, requestedBy, revision, waitingJobID, waitingAgentID,
           requestedGrants, waitingTools)

// Something the catalogue found, or an inspected source, that can be installed; identified by `id`.
struct ExtensionCandidate {
    QString id; // stable for the same source
    ManagedExtensionKind kind = ManagedExtensionKind::skill;
    QString name;
    QString summary;
    QString source;
    QString version;
    QString publisher;
    std::optional<MCPConfiguration> mcp;
    QList<QString> requiredInputs;
    std::optional<QString> repository; // "owner/repository"
    std::optional<QString> skillPath;
    bool supportsAutomaticSetup = false;
    QString setupNote;
    std::optional<QString> updateSource;
    // Set only on the candidate a verified skill installation answers: the installed folder lies
    // under the listed folder of one of the catalogue's skill collections, and its commit is on
    // that repository's default branch. The hosting service also serves commits of forks under
    // the original repository's name, so the repository name alone proves nothing. Never stored.
    bool listedCollection = false;

    bool operator==(const ExtensionCandidate&) const = default;
};
LNH_RECORD(ExtensionCandidate, id, kind, name, summary, source, version, publisher, mcp, requiredInputs, repository,
           skillPath, supportsAutomaticSetup, setupNote, updateSource)

// One line of the audit trail.
struct ExtensionEvent {
    QUuid id = newID();
    QUuid officeID;
    std::optional<QString> extensionID;
    Date date = Date::now();
    QString actor; // "You" for the owner, else the agent's name or the caller's requester
    QString action;
    QString detail;

    bool operator==(const ExtensionEvent&) const = default;
};
LNH_RECORD(ExtensionEvent, id, officeID, extensionID, date, actor, action, detail)

// The extension database of the app, all offices together: the content of `extensions.json`.
struct ExtensionState {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QList<ManagedExtension> items;  // in insertion order
    QList<ExtensionEvent> events;   // oldest first
    QList<ExtensionCandidate> candidates;

    bool operator==(const ExtensionState&) const = default;
};
LNH_RECORD(ExtensionState, version, items, events, candidates)

// The error of every extension operation. The owner sees the carried sentence whatever the case.
class ExtensionFailure : public Failure {
public:
    enum class Kind {
        invalid,        // the request or the entry's state is refused
        unavailable,    // the action cannot be carried out now
        authentication, // a service refused the credentials
    };

    static ExtensionFailure invalid(QString message) { return {Kind::invalid, std::move(message)}; }
    static ExtensionFailure unavailable(QString message) { return {Kind::unavailable, std::move(message)}; }
    static ExtensionFailure authentication(QString message) { return {Kind::authentication, std::move(message)}; }

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    QString localizedDescription() const override { return message_; }

    bool operator==(const ExtensionFailure& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    ExtensionFailure(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    QString message_;
};

template <class T>
using ExtensionExpected = std::expected<T, ExtensionFailure>;

// What the extension tools know of the run that calls them. The office runtime builds it for
// every tool call; it is never stored.
struct ExtensionAgentContext {
    QUuid officeID;
    QUuid agentID;   // the calling agent's desk
    QString agentName; // the actor of the events it causes
    bool isDirector = false;
    bool canWrite = false; // the run may change things
    QString folder;        // the run's working folder
    QUuid jobID;
    QList<Desk> availableAgents; // the office's agents that the tools may name
    // Asks the owner with a title and a message on the main thread; true when the owner approved.
    // Absent when nothing can be approved during this run.
    std::function<QCoro::Task<bool>(QString title, QString message)> requestApproval;
};

} // namespace lnh
