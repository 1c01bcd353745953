#pragma once

// What one run carries between the store and an engine. None of these is stored.

#include "base/Cancellation.h"
#include "model/AccountRecords.h"
#include "model/Desk.h"
#include "model/MacRecords.h"
#include "model/ModelCatalogue.h"
#include "model/RunFailure.h"
#include "model/RunRecords.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <variant>

namespace lnh {

// What an engine needs of a routing run (the managing director's, or an office liaison's): the
// director builds it from what the desk sees of its office, and engines ask it for the prompt (in
// one text, or in the pieces that a Codex thread and turn take apart) and for the format its
// answer must follow.
class RoutingBrief {
public:
    virtual ~RoutingBrief() = default;
    // Instructions, office data and the message under its label, in one prompt.
    virtual QString prompt(const QString& message) const = 0;
    // The instruction text of the routing desk.
    virtual QString routingInstructions() const = 0;
    // The line that introduces the routing data.
    virtual QString routingSnapshotLabel() const = 0;
    // The message under its label.
    virtual QString messagePrompt(const QString& message) const = 0;
    // The office's standing configuration, for a thread's instructions.
    virtual QString routingConfigurationSnapshot() const = 0;
    // What changes from turn to turn, for the turn's prompt.
    virtual QString routingTurnSnapshot() const = 0;
    // The turn's data reduced to a summary of the team, when the rest is read on demand.
    virtual QString routingBootstrapTeam() const = 0;
    // The plan schema, with the required continuity note when `withContinuity`.
    virtual QJsonObject replySchema(bool withContinuity) const = 0;
};

// Describes an engine or an account profile.
struct EngineInfo {
    QString id;
    QString label;
    QString symbol;     // name of the provider's icon
    QString executable; // name of the provider's command-line tool
    QString login;      // how to sign in
    QUrl setupURL;
    std::optional<QString> providerID; // the family; `id` serves when absent
    bool operator==(const EngineInfo&) const = default;

    const QString& family() const { return providerID ? *providerID : id; }
    // Whether this is an API-key account: its family is "api-" followed by an APIProvider raw
    // value. Defined with APIProvider (engines-acp-api), which owns that list.
    bool isAPI() const;
};

// A decision shown to the owner while a run waits.
struct Approval {
    QUuid id = newID();
    QString title;
    QString detail;
    std::optional<MacPermissionApproval> macPermission;
    bool operator==(const Approval&) const = default;
};

// A question an agent asks the owner.
struct AgentInputRequest {
    QUuid id = newID();
    QString question;
    QString detail;
    QList<QString> options; // up to four
    bool operator==(const AgentInputRequest&) const = default;

    // The answer choices cleaned for the owner: each trimmed, at most four, none empty, longer
    // than 120 characters or equal to another (letter case counts).
    static Expected<QList<QString>> validatedOptions(const QList<QString>& options);
};

// What an engine reports during a run, in order.
struct EngineEvent {
    struct Session { QString id; bool operator==(const Session&) const = default; };
    struct Turn { QString id; bool operator==(const Turn&) const = default; };
    struct Plan { RunPlan plan; bool operator==(const Plan&) const = default; };
    struct FileChanges { QList<RunFileChange> changes; bool operator==(const FileChanges&) const = default; };
    struct Diff { QString text; bool operator==(const Diff&) const = default; };
    struct ProtocolStatus {
        QString version;
        std::optional<QString> issue;
        bool operator==(const ProtocolStatus&) const = default;
    };
    struct Activity { QString text; bool operator==(const Activity&) const = default; };
    struct Text { QString text; bool operator==(const Text&) const = default; };
    struct ApprovalRequest { Approval approval; bool operator==(const ApprovalRequest&) const = default; };
    struct ApprovalEnded { QUuid id; bool operator==(const ApprovalEnded&) const = default; };
    struct InputRequest { AgentInputRequest request; bool operator==(const InputRequest&) const = default; };
    struct InputEnded { QUuid id; bool operator==(const InputEnded&) const = default; };
    struct Limit { QString text; bool operator==(const Limit&) const = default; };
    struct Usage { AccountUsage usage; bool operator==(const Usage&) const = default; };
    struct Tokens { RunTokenUsage tokens; bool operator==(const Tokens&) const = default; };
    struct Tool { RunToolEvent event; bool operator==(const Tool&) const = default; };

    using Payload = std::variant<Session, Turn, Plan, FileChanges, Diff, ProtocolStatus, Activity, Text, ApprovalRequest,
                                 ApprovalEnded, InputRequest, InputEnded, Limit, Usage, Tokens, Tool>;
    Payload payload;

    bool operator==(const EngineEvent&) const = default;
    template <class T>
    const T* as() const { return std::get_if<T>(&payload); }
};

// Runs one managed tool on the main thread: tool name and arguments in, tool result out. `cancel`
// is cancelled when the caller gives up on the call (the agent cancelled it, or its run ended); a
// tool that waits, such as a question to the owner, stops waiting then.
using ManagedToolCall =
    std::function<QCoro::Task<QJsonObject>(QString name, QJsonObject arguments, CancellationToken cancel)>;

// The instructions of a continuity checkpoint turn: an extra turn, not a new assignment, that
// reviews only the conversation so far and answers with one JSON object whose only key is
// "continuity", holding the agent's note.
const QString& continuityCheckpointInstructions();

// The instructions for a run that may automate the computer but has no lnh_mac tool: how to do it
// through the agent's own terminal. Looked up afresh on every call. Defined with the computer's
// automation tools (mac), which know what is installed.
QString terminalAutomationInstructions();

// Everything one run receives; built per run, never stored.
struct EngineRequest {
    Desk desk;
    QString folder;
    QString prompt;
    QString executable;
    QUuid jobID;
    std::optional<QString> reviewContext;
    // Present exactly for runs of a desk that can route: its prompt is then the director's prompt.
    std::shared_ptr<const RoutingBrief> routing;
    std::optional<QString> officeMemory;
    std::optional<QString> responseStyle;
    MacAccessPolicy macAccess;
    QList<QString> providerProjectReadFolders;
    QList<QString> providerProjectWriteFolders;
    std::optional<TaskModelSelection> modelSelection;
    std::optional<QString> priorConversationContext;
    QList<QJsonObject> managedTools; // each with name, description and inputSchema
    ManagedToolCall managedToolCall;  // empty when the run has no tool handler
    // The bridge program through which a command-line tool reaches the managed tools; unset: the
    // one installed beside the application.
    std::optional<QString> bridgeExecutable;
    QString managedInstructions;
    QMap<QString, QString> deferredToolInstructions;
    QSet<QString> deferredToolNames;
    bool usesDeferredContext = false;
    // The short instructions of a run that reads its tools and office context on demand; set with
    // `usesDeferredContext`.
    QString deferredCodexInstructions;
    QString retrievedKnowledge;
    std::optional<QString> codexInstructionOverride;
    QList<JobAttachment> attachments;
    bool compactBeforeRun = false;
    bool contextCheckpointOnly = false;
    QList<RunResourceReference> resourceReferences;

    // The access the run executes with: the desk's, or edit for a coordinator outside project mode.
    Access executionAccess() const { return macAccess.executionAccess(desk); }
    // The folders the run may write: none in review; otherwise the run's folder (its links
    // resolved), the policy's further folders and the project write folders, each once, sorted.
    QList<QString> writableFolders() const;
    // Whether the run may automate computer apps: it edits in an office in automation mode.
    bool canAutomateMac() const;
    // Whether the run is offered the lnh_mac tool, directly or on demand.
    bool hasManagedMacTool() const;
    // The sandbox of a Codex turn: writing in the writable folders, or reading only; never the
    // network.
    QJsonObject codexSandboxPolicy() const;
    // The built-in tools of a Claude Code run, comma-separated; none for a checkpoint, and none for
    // a director that only routes in a project-only office.
    QString claudeTools() const;
    // The block that tells the agent what it may touch on this computer in this run: mode, access,
    // folders and what it may do with files and apps. Built afresh on every read.
    QString capabilityPrompt() const;
    // Standing instructions of a worker run.
    QString instructions() const;
    // The whole prompt of a run in one text.
    QString fullPrompt() const;
    // The attached files as a prompt block; empty without attachments.
    QString attachmentPrompt() const;
    // The message the agent's tool receives for the run: the checkpoint instructions, an empty line
    // and the task's own prompt for a checkpoint run; otherwise the full prompt, the capability
    // block, the managed-tool instructions and the retrieved knowledge.
    QString executionPrompt() const;
    // What a Codex thread is told when it starts or resumes: the override of a checkpoint, the
    // short instructions of on-demand context, or the role or routing rules with the office's
    // configuration, the capability block, the managed-tool instructions and the response style.
    QString codexDeveloperInstructions() const;
    // The text that opens each Codex turn: the checkpoint's own prompt, or the prior context,
    // the routing data of the turn, the task, the review's Git state, the retrieved knowledge
    // (unless read on demand) and the attached files.
    QString codexTurnPrompt() const;
    // The format the answer of a routing run must follow: the managing director's plan schema,
    // with the required continuity note when `withContinuity`. Nothing for every other run, whose
    // answer is free text. Every engine asks this, so that no caller can forget the schema.
    std::optional<QJsonObject> replySchema(bool withContinuity = false) const;
};

} // namespace lnh
