#include "tessik/TessikWorkspaceRefresh.h"

#include "base/Cancellation.h"
#include "base/Failure.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "model/OfficeDrivers.h"
#include "store/OfficeStore.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikCookies.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikWorkspaceFetch.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace lnh::tessik {

namespace {

// The office the refresh writes to: the first with this id whose connection is still `reference`.
template <class State>
auto refreshTarget(State& state, const QUuid& officeID, const TessikConnection& reference)
    -> decltype(&state.offices.first())
{
    for (auto& office : state.offices) {
        if (office.id == officeID && office.tessik && *office.tessik == reference)
            return &office;
    }
    return nullptr;
}

// The owner's sentence for a failed refresh; nothing for a cancellation, which records nothing.
std::optional<QString> refreshIssueText(const std::exception_ptr& error)
{
    if (isCancellation(error))
        return std::nullopt;
    return failureText(error, TessikAPI::invalidResponse);
}

} // namespace

WorkspaceRefreshSteps workspaceRefreshSteps(OfficeStore& store)
{
    QPointer<OfficeStore> owner(&store);
    return WorkspaceRefreshSteps{
        .client = [owner](TessikConnection connection) -> QCoro::Task<TessikAPI> {
            if (!owner)
                throw Cancelled();
            return tessikAPI(*owner, std::move(connection), false);
        },
        .verify = [](TessikConnection connection, TessikAPI api) { return verifyTessik(std::move(connection), std::move(api)); },
        .fetch = [](TessikAPI api, TessikConnection connection, CancellationToken cancel) {
            return fetchWorkspace(api, std::move(connection), std::move(cancel));
        },
    };
}

QCoro::Task<void> refreshTessikWorkspace(OfficeStore& store, QUuid officeID, CancellationToken cancel)
{
    return refreshTessikWorkspace(store, officeID, std::move(cancel), workspaceRefreshSteps(store));
}

QCoro::Task<void> refreshTessikWorkspace(OfficeStore& store, QUuid officeID, CancellationToken cancel,
                                         WorkspaceRefreshSteps steps)
{
    if (tessik::officeStatus(store).busy().contains(officeID))
        co_return;
    const Office* office = nullptr;
    for (const Office& candidate : store.state().offices) {
        if (candidate.id == officeID && candidate.driver == officeDriver::tessik) {
            office = &candidate;
            break;
        }
    }
    if (!office || !office->tessik || !office->tessik->connected)
        co_return;
    // What the result may be written into: this connection, unchanged in every field.
    const TessikConnection reference = *office->tessik;
    std::optional<BusyMark> busy = BusyMark::take(store, officeID);
    if (!busy)
        co_return;
    QPointer<OfficeStore> owner(&store);
    // A store that went away while the refresh waited has no busy set to clear any more.
    struct Orphan {
        std::optional<BusyMark>& busy;
        const QPointer<OfficeStore>& owner;
        ~Orphan()
        {
            if (!owner && busy)
                (void)new BusyMark(std::move(*busy));
        }
    } orphan{busy, owner};

    std::exception_ptr failure;
    try {
        const auto client = steps.client;
        const TessikAPI api = co_await client(reference);
        const auto verify = steps.verify;
        co_await verify(reference, api);
        const auto fetch = steps.fetch;
        const TessikWorkspaceSnapshot snapshot = co_await fetch(api, reference, cancel);
        cancel.throwIfCancelled();
        // The connection changed or went away while the fetch waited: the result is not its.
        if (!owner || !refreshTarget(owner->state(), officeID, reference))
            co_return;
        const Completion<Expected<void>> writing = owner->saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
            if (Office* target = refreshTarget(state, officeID, reference)) {
                target->tessik->workspace = snapshot;
                target->tessik->workspaceIssue.reset();
            }
            return {};
        });
        const Expected<void> written = co_await writing;
        if (!written)
            throw written.error();
    } catch (...) {
        failure = std::current_exception();
    }

    // The account check cannot be interrupted, so what it ends with after the caller cancelled
    // belongs to the cancellation and is not recorded either.
    if (failure && cancel.isCancelled())
        failure = nullptr;
    if (failure && owner && refreshTarget(owner->state(), officeID, reference)) {
        if (const std::optional<QString> issue = refreshIssueText(failure)) {
            // A failure to save this as well is dropped (and takes the issue back): the next
            // refresh tries again.
            const Completion<Expected<void>> recorded = owner->saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
                if (Office* target = refreshTarget(state, officeID, reference))
                    target->tessik->workspaceIssue = *issue;
                return {};
            });
            co_await recorded;
        }
    }
}

} // namespace lnh::tessik
