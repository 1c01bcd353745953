#pragma once

// What the office runtime reaches through functions that others install: the layers above it
// (the app's own agent tools, desktop notifications and speech, the Tessik and cloud offices'
// checks) when the application starts, and the runtime itself for its reach into the outside
// world (Git, the project folders on disk, other offices' gateways, the messaging channel), which
// tests replace with fakes. Everything else the runtime does, or asks of the layers below it, it
// calls directly. An unset service gives the neutral answer written beside it, so the road of a
// message works with whatever is installed.

#include "model/Access.h"
#include "model/Date.h"
#include "model/Desk.h"
#include "model/EngineTypes.h"
#include "model/Office.h"
#include "model/PortfolioFacts.h"
#include "model/RunFailure.h"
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
    // Installs the runtime's own services below, and the scheduling pass, the owner's stop,
    // the remote result checks and reports as the store's hooks where nothing else was installed.
    // Defined in RuntimeInstallation.cpp, beside the steps it wires.
    explicit RunServices(OfficeStore& store);

    // ---- Installed by the runtime: Git and the project folders (ProjectWork.cpp) ----------------
    // The folder of a project that a job may use with the given access. Unset: every project job
    // is refused, since nothing can check its folder.
    std::function<Expected<QString>(const OfficeProject& project, const Office& office, Access access)> validatedFolder;
    // Creates (or finds again) the isolated Git worktree of an editing task; returns the record to
    // store on the job. Throws a RunFailure when it cannot. Unset: such a task is blocked.
    std::function<QCoro::Task<TaskWorkspace>(QUuid jobID, OfficeProject project, Office office)> prepareWorkspace;
    // Checks and reads a task workspace; throws a RunFailure when it cannot. Unset: not checked.
    std::function<QCoro::Task<void>(TaskWorkspace workspace)> inspectWorkspace;
    // A bounded read-only Git review of a folder (RuntimeInstallation.cpp). Unset: nothing.
    std::function<QCoro::Task<std::optional<QString>>(QString folder)> gitReviewContext;

    // ---- Installed by the runtime: other offices' gateways (RuntimeInstallation.cpp) -----------
    // Takes a job addressed to another office out of the queue. Unset: the job is blocked.
    std::function<void(const Job& job)> startDelegation;

    // ---- Installed by the runtime's WhatsApp channel (runtime::installWhatsApp) -----------------
    // One step of the messaging channel. Unset: the tick steps no channel.
    std::function<QCoro::Task<void>()> messagingStep;

    // ---- Installed by tools-office (tools::installOfficeTools, installExtensionTools) -----------
    // The lnh_ tools whose owners are installed, by tool name. A run offers the definitions of
    // installed tools only; a call of a name without an owner is answered with a tool error saying
    // that the tool is not available yet.
    QMap<QString, AppTool> appTools;
    // The extension instructions of an agent (begins with a line feed). Unset: empty.
    std::function<QString(const Desk& desk, bool canWrite)> extensionInstructions;
    // Turns a Codex request's tools into on-demand discovery. Unset: the tools stay as they are.
    std::function<Expected<void>(EngineRequest& request)> installDeferredContext;
    // The tick's poll of the Tessik offices. Unset: none.
    std::function<void(Date now)> tickTessik;
    // The check of the assignments handed to cloud offices, for a store with a team server's
    // centre; the tick runs it when it refreshes the accounts. Unset: none.
    std::function<void()> checkCloudDelegations;

    // ---- Installed by the window's feedback (viewblocks/panels: OfficeFeedback::install) ----------------
    // A desktop notification and a spoken report for the owner. Unset: nothing is shown or said.
    std::function<void(const QString& title, const QString& body)> notify;
    std::function<void(const QString& text)> speak;

    // ---- Set by tests ----------------------------------------------------------------------------
    // The bridge program that command-line tools start to reach the app's tools; unset: the one
    // installed beside the application.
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

// Gives a restore the runtime's attachment import and check, and the clearing of remote offices'
// status lines.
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
