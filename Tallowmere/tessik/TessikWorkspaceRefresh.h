#pragma once

// Brings the stored workspace snapshot of one Tessik office up to date: the office must be a
// connected Tessik office that no other Tessik operation is working on; while the refresh works the
// office is busy. It makes the client for the saved connection, confirms the server still signs in
// the same account, fetches a snapshot and stores it, or the problem, in the connection it started
// from, and only while that connection is unchanged. Of the connection it writes nothing but the
// snapshot and the problem text. Main thread only.

#include "base/Cancellation.h"
#include "model/TessikRecords.h"
#include "model/TessikWorkspace.h"
#include "tessik/TessikAPI.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <functional>

namespace lnh {

class OfficeStore;

namespace tessik {

// The steps the refresh waits for, replaceable by tests.
struct WorkspaceRefreshSteps {
    // The client for the saved connection; never asks the owner for the keychain.
    std::function<QCoro::Task<TessikAPI>(TessikConnection)> client;
    // Throws unless the server signs in the connection's account.
    std::function<QCoro::Task<void>(TessikConnection, TessikAPI)> verify;
    std::function<QCoro::Task<TessikWorkspaceSnapshot>(TessikAPI, TessikConnection, CancellationToken)> fetch;
};

// The store's own steps: its client factory, its account check and the workspace fetch.
WorkspaceRefreshSteps workspaceRefreshSteps(OfficeStore& store);

// Never fails to the caller: the outcome is what it leaves in the office document. Cancelling
// `cancel` while it waits records nothing.
QCoro::Task<void> refreshTessikWorkspace(OfficeStore& store, QUuid officeID, CancellationToken cancel = {});
QCoro::Task<void> refreshTessikWorkspace(OfficeStore& store, QUuid officeID, CancellationToken cancel,
                                         WorkspaceRefreshSteps steps);

} // namespace tessik
} // namespace lnh
