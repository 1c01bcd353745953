#pragma once

// What a run's engine request holds, decided from the office document, the run's own values and
// the answers of the services, read before. Nothing here changes the document or calls a service:
// `assembleRequest` (RunRequest) reads what the decision needs, saves the run's model selection
// and completes the request with what only the store and the run can give.

#include "model/Date.h"
#include "model/EngineTypes.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <memory>
#include <optional>

namespace lnh {

struct RoutingContext;

// The accounts as a routing desk sees them.
struct RoutingAccounts {
    QList<EngineInfo> providers;                          // every connected account, in the store's order
    QSet<QString> eligible;                               // accounts whose sign-in is confirmed
    QMap<QString, QList<AvailableModel>> modelCatalogs;   // by account
};

// The desk a run works as and the Mac access it gets: the desk's provider session for the job's
// project folder, and its access narrowed for the opening orientation, read-only workspaces and
// projects with a folder of their own.
struct RunAccess {
    Desk desk;
    MacAccessPolicy macAccess;
    // Not narrowed: the run also reads and edits the office's provider project folders.
    bool officeScope = false;
    // Whether the agent's tools may write, which its extension instructions depend on.
    bool canWrite() const { return macAccess.executionAccess(desk) == Access::edit; }
};

// What a run's request is decided from.
struct RequestGrounds {
    const OfficeState& state;
    const Job& job;   // the job as it was given to the start
    Desk startDesk;   // the desk the run was started with
    Desk desk;        // the desk as preparation re-read it
    QUuid jobID;
    QString folder;   // the working folder
    QString executable;
    bool codex = false; // the engine is Codex's app-server, which discovers tool guidance itself
    Date now;

    // ---- Answers, read before --------------------------------------------------------------
    std::optional<QString> projectSession; // the desk's session saved for the project folder
    QString projectContext;                // appended to the prompt
    std::optional<RunFailure> attachmentRefusal; // why the job's attachments cannot be sent
    QString retrievedKnowledge;
    QString extensionInstructions;         // for the desk and access that runAccess gives
    QList<QString> providerReadRoots;      // the office's provider project roots, for reading
    QList<QString> providerEditRoots;      // and for editing
    QMap<QString, QJsonObject> installedTools; // the app's installed tools: name -> definition
    RoutingAccounts accounts;
};

struct RequestAssembly {
    // The request, without its tool dispatcher and its review context.
    EngineRequest request;
    // Set when the run is offered the app's tools: the access its tool calls run with.
    std::optional<Access> toolAccess;
    // A reviewing worker reads the Git state of its folder.
    bool readsReviewContext = false;
    // The request cannot be sent; its model selection is still saved.
    std::optional<RunFailure> refusal;
};

namespace runtime {

// What a routing desk sees of its office (see RunRequest's routingContext).
std::shared_ptr<const RoutingContext> routingContext(const OfficeState& state, const RoutingAccounts& accounts,
                                                     const Office& office, const Desk& coordinator, const Job& job,
                                                     bool liaison, bool orientation);

RunAccess runAccess(const OfficeState& state, const Job& job, Desk desk, const std::optional<QString>& projectSession);

RequestAssembly decideRequest(const RequestGrounds& grounds);

} // namespace runtime

} // namespace lnh
