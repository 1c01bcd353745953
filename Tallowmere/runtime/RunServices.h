#pragma once

// What the office runtime uses of the subsystems around it that install their work when they
// start: projects and task workspaces, knowledge, conversation continuity, director
// reports, extensions, remote offices, guardrails, desktop feedback and the owners of the app's
// own agent tools. Each service is a function that its subsystem sets; an unset service gives the
// neutral answer written beside it, so the road of a message works with whatever is installed.

#include "model/Access.h"
#include "model/Date.h"
#include "model/Desk.h"
#include "model/EngineTypes.h"
#include "model/Office.h"
#include "model/PortfolioFacts.h"
#include "model/RunFailure.h"
#include "model/RunRecords.h"
#include "store/OfficeStore.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

struct Job;

class AgentEngine;
class EngineRun;
class OfficeStore;

// One call of an app tool, as its owner receives it.
struct ToolCallContext {
    OfficeStore* store = nullptr;
    Desk desk; // the store's current copy of the calling agent's desk
    QUuid jobID;
    std::shared_ptr<EngineRun> run;
    QString folder; // the run's working folder at the time of the call
    Access effectiveAccess = Access::review;
    // Cancelled when the agent gives up on the call or its run ends.
    CancellationToken cancel;
    // Asks the owner through the run; true when allowed.
    std::function<QCoro::Task<bool>(QString title, QString detail)> approval;
};

// Answers one app tool call: tool name and arguments in, tool result out. Never throws.
using ToolOwner = std::function<QCoro::Task<QJsonObject>(QString name, QJsonObject arguments, ToolCallContext context)>;

// One installed app tool: its definition (name, description, inputSchema) and its owner.
struct AppTool {
    QJsonObject definition;
    ToolOwner handle;
};

struct RunServices : LiveState {
    // The runtime's own services: guardrails, quota holds, the usage ledger, reports, conversation
    // continuity, extension requests, the Git review of a reviewing run; and the store's
    // scheduling pass and the owner's stop, where nothing else was installed. Tests replace single
    // ones with their own. Defined in RuntimeInstallation.cpp, beside the steps it wires.
    explicit RunServices(OfficeStore& store);

    // ---- Requests -----------------------------------------------------------------------------
    // The project context text appended to a task's prompt. Unset: empty.
    std::function<QString(const Job& job)> projectContext;
    // The retrieved-knowledge text of a run. Unset: empty.
    std::function<QString(const QUuid& officeID, const QUuid& agentID, const std::optional<QUuid>& projectID,
                          const QString& query, const QUuid& jobID)>
        knowledgeContext;
    // A bounded read-only Git review of a folder. Unset: nothing.
    std::function<QCoro::Task<std::optional<QString>>(QString folder)> gitReviewContext;
    // The extension instructions of an agent (begins with a line feed). Unset: empty.
    std::function<QString(const Desk& desk, bool canWrite)> extensionInstructions;

    // ---- Projects and task workspaces ----------------------------------------------------------
    // The folder of a project that a job may use with the given access. Unset: every project job
    // is refused, since nothing can check its folder.
    std::function<Expected<QString>(const OfficeProject& project, const Office& office, Access access)> validatedFolder;
    // Creates (or finds again) the isolated Git worktree of an editing task; returns the record to
    // store on the job. Throws a RunFailure when it cannot.
    std::function<QCoro::Task<TaskWorkspace>(QUuid jobID, OfficeProject project, Office office)> prepareWorkspace;
    // Checks and reads a task workspace; throws a RunFailure when it cannot.
    std::function<QCoro::Task<void>(TaskWorkspace workspace)> inspectWorkspace;
    // The provider session saved for an agent in one project workspace. Unset: none.
    std::function<std::optional<QString>(const QUuid& agentID, const QUuid& projectID, const QString& workspacePath)>
        projectSession;
    // Stores an agent's provider session for a project workspace; the result comes once it is written.
    std::function<QCoro::Task<Expected<void>>(QUuid agentID, QUuid projectID, QString workspacePath, QString sessionID,
                                              std::optional<bool> needsContextSeed)>
        saveProjectSession;
    // A finished director's report as the project's final report result. Unset: nothing.
    std::function<void(const Job& job)> captureProjectReport;
    // A knowledge handoff note of a finished project job. Unset: nothing.
    std::function<QCoro::Task<Expected<void>>(Job job)> recordProjectHandoff;

    // ---- Conversation continuity --------------------------------------------------------------
    // Prepares the request of a Codex run / of any other engine's run. Unset: unchanged.
    std::function<QCoro::Task<EngineRequest>(EngineRequest request, Job job, std::shared_ptr<const AgentEngine> engine,
                                             std::shared_ptr<EngineRun> run)>
        prepareCodexContext;
    std::function<QCoro::Task<EngineRequest>(EngineRequest request, Job job, std::shared_ptr<const AgentEngine> engine,
                                             std::shared_ptr<EngineRun> run)>
        prepareProviderContext;
    // Turns a Codex request's tools into on-demand discovery. Unset: the tools stay as they are.
    std::function<Expected<void>(EngineRequest& request)> installDeferredContext;

    // ---- Reports, extensions, remote offices ---------------------------------------------------
    std::function<void(const Job& job)> completeLiaisonIfReady;
    std::function<void(const Job& job)> reportIfReady;
    std::function<void(bool scheduleWork)> resumeExtensionRequests;
    // Takes a job addressed to another office out of the queue. Unset: the job is blocked.
    std::function<void(const Job& job)> startDelegation;
    std::function<bool(const QUuid& officeID)> remoteResultPending;

    // ---- Run controls ---------------------------------------------------------------------------
    // Why an agent's account may not start new work now. Unset: never held.
    std::function<std::optional<QString>(const Desk& desk, Date now)> quotaHold;
    // Feeds a tool request or completion / a token report to the run's tracker; a text pauses the run.
    std::function<std::optional<QString>(RunGuardrailTracker& tracker, const RunToolEvent& event,
                                         const RunControlPolicy& policy)>
        observeToolEvent;
    std::function<std::optional<QString>(RunGuardrailTracker& tracker, const RunTokenUsage& usage,
                                         const RunControlPolicy& policy, Date now)>
        observeTokens;
    // Books a run's token increase into the usage ledger.
    std::function<void(const Desk& desk, const RunTokenUsage& previous, const RunTokenUsage& reported)> bookTokens;

    // ---- The owner -------------------------------------------------------------------------------
    std::function<void(const QString& title, const QString& body)> notify;
    std::function<void(const QString& text)> speak;

    // ---- The runtime tick -------------------------------------------------------------------------
    std::function<void(Date now)> tickTessik;
    std::function<void(Date now)> dispatchAutomations;
    std::function<void(Date now)> dispatchEventAutomations;
    std::function<void()> checkCloudDelegations;
    // One step of the messaging channel.
    std::function<QCoro::Task<void>()> messagingStep;

    // ---- App tools ---------------------------------------------------------------------------------
    // The lnh_ tools whose owners are installed, by tool name. A run offers the definitions of
    // installed tools only; a call of a name without an owner is answered with a tool error saying
    // that the tool is not available yet.
    QMap<QString, AppTool> appTools;
    // The bridge program that command-line tools start to reach them; unset: the one installed
    // beside the application. Tests name the one they built.
    std::optional<QString> bridgeExecutable;
};

namespace runtime {

// The services of a store's runtime, installed on first use.
inline RunServices& runServices(OfficeStore& store)
{
    return store.live<RunServices>();
}
inline const RunServices& runServices(const OfficeStore& store)
{
    return store.live<RunServices>();
}

// Gives a restore the runtime's attachment import and check.
void installRestoreImport(OfficeStore& store);

// Puts the runtime into a store: its services, and the scheduling pass, the owner's stop and
// reports as the store's hooks, and what a restore asks of it. The office runtime does it when it
// starts.
inline void installRuntime(OfficeStore& store)
{
    runServices(store);
    // Not from the services' constructor: a live state made while another is being made would
    // move the store's slots under it.
    installRestoreImport(store);
    // The chains that the last process left cut off get their report now that it can be asked for.
    store.reportLiaisonChainsInterruptedAtLoad();
}

} // namespace runtime

} // namespace lnh
