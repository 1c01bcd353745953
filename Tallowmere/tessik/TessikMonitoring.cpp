#include "tessik/TessikMonitoring.h"

#include "base/Cancellation.h"
#include "base/Failure.h"
#include "model/OfficeDrivers.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikCookies.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikReports.h"
#include "tessik/TessikTasks.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace lnh::tessik {

namespace {


const Office* monitoredOffice(const OfficeStore& store, const QUuid& officeID)
{
    const QList<Office>& offices = store.state().offices;
    const auto found = std::find_if(offices.cbegin(), offices.cend(), [&](const Office& office) { return office.id == officeID; });
    return found == offices.cend() ? nullptr : &*found;
}

// The office's saved connection when it is connected.
std::optional<TessikConnection> connectedOf(const OfficeStore& store, const QUuid& officeID)
{
    const Office* office = monitoredOffice(store, officeID);
    if (!office || !office->tessik || !office->tessik->connected)
        return std::nullopt;
    return office->tessik;
}

QList<TessikTask> tessikTasksOf(const OfficeStore& store, const QUuid& officeID)
{
    const Office* office = monitoredOffice(store, officeID);
    return office ? office->tessikTasks.value_or(QList<TessikTask>()) : QList<TessikTask>();
}

std::optional<TessikTask> storedTask(const OfficeStore& store, const QUuid& officeID, const QUuid& taskID)
{
    for (const TessikTask& task : tessikTasksOf(store, officeID))
        if (task.id == taskID)
            return task;
    return std::nullopt;
}

// Holds the office in tessikBusy while it lives; lets go of nothing once the store is gone.
class MonitorBusyHold {
public:
    MonitorBusyHold(OfficeStore& store, const QUuid& officeID) : store_(&store), officeID_(officeID)
    {
        tessik::officeStatus(store).busy.edit([&](QSet<QUuid>& busy) { busy.insert(officeID_); });
    }
    MonitorBusyHold(const MonitorBusyHold&) = delete;
    MonitorBusyHold& operator=(const MonitorBusyHold&) = delete;
    ~MonitorBusyHold()
    {
        if (store_)
            tessik::officeStatus(*store_).busy.edit([&](QSet<QUuid>& busy) { busy.remove(officeID_); });
    }

private:
    QPointer<OfficeStore> store_;
    QUuid officeID_;
};

// The store went away during a suspension: nothing is left to write to or report in.
struct MonitorStoreGone {};

// After every suspension: the store is still there and the office still has the connection the
// operation started with, in every field.
OfficeStore& connectionUnchanged(const QPointer<OfficeStore>& store, const QUuid& officeID, const TessikConnection& connection)
{
    if (!store)
        throw MonitorStoreGone{};
    const Office* office = monitoredOffice(*store, officeID);
    if (!office || !office->tessik || *office->tessik != connection)
        throw TessikFailure::invalid(connectionChanged);
    return *store;
}

// The sentence the owner sees for a failure.
QString monitorFailureText(const std::exception_ptr& error)
{
    if (isCancellation(error))
        return refreshStopped;
    return failureText(error, requestFailed);
}

void setMonitorIssue(OfficeStore& store, const QUuid& officeID, const QString& text)
{
    tessik::officeStatus(store).issue.edit([&](QMap<QUuid, QString>& issues) { issues.insert(officeID, text); });
}

// Reports a failure of an operation on the office, unless the store is gone.
void reportFailure(const QPointer<OfficeStore>& store, const QUuid& officeID, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MonitorStoreGone&) {
        return;
    } catch (...) {
    }
    if (store)
        setMonitorIssue(*store, officeID, monitorFailureText(error));
}

QCoro::Task<TessikAPI> monitorAPI(OfficeStore& store, TessikConnection connection)
{
    std::function<QCoro::Task<TessikAPI>(OfficeStore&, TessikConnection)> api = tessikMonitor(store).api;
    if (!api)
        co_return co_await tessikAPI(store, std::move(connection), false);
    co_return co_await api(store, std::move(connection));
}

QCoro::Task<void> verifyMonitorAccount(OfficeStore& store, TessikConnection connection, TessikAPI api)
{
    std::function<QCoro::Task<void>(TessikConnection, TessikAPI)> verify = tessikMonitor(store).verify;
    if (!verify)
        co_await verifyTessik(std::move(connection), std::move(api));
    else
        co_await verify(std::move(connection), std::move(api));
}

// The client of the connection, its account verified; the office unchanged after each wait.
QCoro::Task<TessikAPI> verifiedMonitorAPI(QPointer<OfficeStore> store, QUuid officeID, TessikConnection connection)
{
    TessikAPI api = co_await monitorAPI(*store, connection);
    connectionUnchanged(store, officeID, connection);
    co_await verifyMonitorAccount(*store, connection, api);
    connectionUnchanged(store, officeID, connection);
    co_return api;
}

// Ends once the task is written; the caller checks the store again afterwards.
QCoro::Task<void> writeBack(OfficeStore& owner, QUuid officeID, TessikTask task, TessikConnection connection)
{
    const auto& update = tessikMonitor(owner).updateTask;
    QCoro::Task<Expected<void>> writing =
        update ? update(owner, officeID, task, connection) : updateTessikTask(owner, officeID, task, connection);
    if (const Expected<void> written = co_await std::move(writing); !written)
        throw written.error();
}

// The task as stored now; the write-back refuses a task that left the office.
TessikTask storedNow(OfficeStore& owner, const QUuid& officeID, const TessikTask& task)
{
    return storedTask(owner, officeID, task.id).value_or(task);
}

QCoro::Task<Expected<void>> reconcileReportsNow(OfficeStore& owner)
{
    const auto& reconcileReports = tessikMonitor(owner).reconcileReports;
    return reconcileReports ? reconcileReports(owner) : reconcileTessikReports(owner);
}

PollSlots monitorPollSlots(OfficeStore& owner)
{
    TessikMonitor& monitor = tessikMonitor(owner);
    if (monitor.pollSlots)
        return monitor.pollSlots(owner);
    return PollSlots{&monitor.ownPoll, &monitor.ownLastPoll};
}

QCoro::Task<> runPoll(QPointer<OfficeStore> owner, CancellationToken cancel)
{
    if (!owner)
        co_return;
    // The offices as they were when the poll started; a refresh of one removed meanwhile does nothing.
    const QList<Office> offices = owner->state().offices;
    for (const Office& office : offices) {
        if (!needsPoll(office))
            continue;
        if (cancel.isCancelled()) {
            monitorPollSlots(*owner).poll->reset();
            co_return;
        }
        co_await refreshTessik(*owner, office.id, cancel);
        if (!owner)
            co_return;
    }
    // A poll cancelled while its last office was refreshed ends without reconciling, too.
    if (!cancel.isCancelled()) {
        // Its failure is the reports' own: the next poll tries again.
        (void)co_await reconcileReportsNow(*owner);
        if (!owner)
            co_return;
    }
    monitorPollSlots(*owner).poll->reset();
}

} // namespace

bool isFinal(const QString& status)
{
    return status == u"done" || status == u"failed" || status == u"refused" || status == u"stopped" ||
           status == u"dismissed";
}

bool isFollowed(const TessikTask& task, const TessikConnection& connection)
{
    return !isFinal(task.status) && task.runID && task.matchesIdentity(connection);
}

bool isAnswerable(const TessikApproval& approval)
{
    return approval.kind == u"approval" || (approval.kind == u"input" && approval.command == u"security-screen");
}

bool needsPoll(const Office& office)
{
    if (office.driver != officeDriver::tessik || !office.tessik || !office.tessik->connected || !office.tessikTasks)
        return false;
    return std::any_of(office.tessikTasks->cbegin(), office.tessikTasks->cend(),
                       [](const TessikTask& task) { return !isFinal(task.status) && task.runID; });
}

QString newApprovalSendKey()
{
    return approvalKeyPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

TessikMonitor& tessikMonitor(OfficeStore& store)
{
    return store.live<TessikMonitor>();
}

void tickTessik(OfficeStore& store, Date now)
{
    const PollSlots slots = monitorPollSlots(store);
    if (*slots.poll || now.secondsSince(*slots.lastPoll) < pollIntervalSeconds)
        return;
    *slots.lastPoll = now;
    const CancellationToken cancel;
    // Held before the poll starts, so that a poll that ends without waiting clears its own handle.
    *slots.poll = cancel;
    runPoll(QPointer<OfficeStore>(&store), cancel);
}

QCoro::Task<void> refreshTessik(OfficeStore& owner, QUuid officeID, CancellationToken cancel)
{
    if (tessik::officeStatus(owner).busy().contains(officeID))
        co_return;
    const std::optional<TessikConnection> found = connectedOf(owner, officeID);
    if (!found)
        co_return;
    const TessikConnection connection = *found;
    const QPointer<OfficeStore> store(&owner);
    const MonitorBusyHold busy(owner, officeID);
    std::exception_ptr failure;
    try {
        const TessikAPI api = co_await verifiedMonitorAPI(store, officeID, connection);
        // One run at a time, in the stored order; each task is stored before the next is asked for.
        const QList<TessikTask> listedTasks = tessikTasksOf(*store, officeID);
        for (const TessikTask& listed : listedTasks) {
            if (!isFollowed(listed, connection))
                continue;
            cancel.throwIfCancelled();
            const QString path = u"/api/runs/"_s + TessikAPI::segment(*listed.runID);
            const QJsonObject reply = co_await api.request(path, std::nullopt, QList<TessikQueryItem>(), cancel);
            OfficeStore& now = connectionUnchanged(store, officeID, connection);
            const TessikTask before = storedNow(now, officeID, listed);
            TessikTask task = TessikAPI::applying(reply, before, true);
            // A decision on its way stays until the server's answer to it is stored.
            task.approvalRequestID = before.approvalRequestID;
            task.approvalDecision = before.approvalDecision;
            task.approvalSendKey = before.approvalSendKey;
            co_await writeBack(now, officeID, task, connection);
        }
        OfficeStore& now = connectionUnchanged(store, officeID, connection);
        tessik::officeStatus(now).status.edit([&](QMap<QUuid, QString>& status) {
            status.insert(officeID, connectedPrefix + connection.displayName);
        });
        tessik::officeStatus(now).issue.edit([&](QMap<QUuid, QString>& issues) { issues.remove(officeID); });
        if (const Expected<void> reconciled = co_await reconcileReportsNow(now); !reconciled)
            throw reconciled.error();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        reportFailure(store, officeID, failure);
}

QCoro::Task<void> stopTessik(OfficeStore& owner, QUuid officeID, QUuid taskID)
{
    if (tessik::officeStatus(owner).busy().contains(officeID))
        co_return;
    const std::optional<TessikConnection> found = connectedOf(owner, officeID);
    if (!found)
        co_return;
    const TessikConnection connection = *found;
    const std::optional<TessikTask> chosen = storedTask(owner, officeID, taskID);
    if (!chosen || !isFollowed(*chosen, connection))
        co_return;
    const QPointer<OfficeStore> store(&owner);
    const MonitorBusyHold busy(owner, officeID);
    std::exception_ptr failure;
    try {
        const TessikAPI api = co_await verifiedMonitorAPI(store, officeID, connection);
        const QString path = u"/api/runs/"_s + TessikAPI::segment(*chosen->runID) + u"/signal"_s;
        const QJsonObject abort{{u"kind"_s, u"abort"_s}};
        const QJsonObject reply = co_await api.request(path, abort);
        OfficeStore& now = connectionUnchanged(store, officeID, connection);
        if (reply.value(u"accepted"_s) != QJsonValue(true))
            throw TessikFailure::invalid(cancellationUnconfirmed);
        // The state stays: the next refresh takes the run's real end from the server.
        TessikTask task = storedNow(now, officeID, *chosen);
        task.error = cancellationRequested;
        co_await writeBack(now, officeID, task, connection);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        reportFailure(store, officeID, failure);
}

QCoro::Task<void> answerTessikApproval(OfficeStore& owner, QUuid officeID, QUuid taskID, QString requestID, bool approved)
{
    if (tessik::officeStatus(owner).busy().contains(officeID))
        co_return;
    const std::optional<TessikConnection> found = connectedOf(owner, officeID);
    if (!found)
        co_return;
    const TessikConnection connection = *found;
    const std::optional<TessikTask> chosen = storedTask(owner, officeID, taskID);
    if (!chosen || !chosen->matchesIdentity(connection) || chosen->status != u"approval")
        co_return;
    if (std::none_of(chosen->pendingApprovals.cbegin(), chosen->pendingApprovals.cend(), [&](const TessikApproval& approval) {
            return approval.requestID == requestID && isAnswerable(approval);
        }))
        co_return;
    const QPointer<OfficeStore> store(&owner);
    const MonitorBusyHold busy(owner, officeID);
    std::exception_ptr failure;
    try {
        const TessikAPI api = co_await verifiedMonitorAPI(store, officeID, connection);
        OfficeStore& before = connectionUnchanged(store, officeID, connection);
        TessikTask task = storedNow(before, officeID, *chosen);
        if (task.approvalRequestID) {
            // Only the same decision may go again, under the key it was first sent with.
            if (*task.approvalRequestID != requestID || task.approvalDecision != approved)
                throw TessikFailure::invalid(decisionUnconfirmed);
            // A document that lost the key (edited by hand) gets a new one rather than none.
            if (!task.approvalSendKey)
                task.approvalSendKey = newApprovalSendKey();
        } else {
            task.approvalRequestID = requestID;
            task.approvalDecision = approved;
            task.approvalSendKey = newApprovalSendKey();
        }
        // Checked before the decision is kept: a decision that can never be sent would block
        // every other one.
        const QString path = u"/api/approvals/"_s + TessikAPI::segment(requestID);
        // Kept before anything goes out, so that a retry sends the same key.
        co_await writeBack(before, officeID, task, connection);
        connectionUnchanged(store, officeID, connection);
        const QJsonObject body{{u"approved"_s, approved},
                               {u"scope"_s, u"once"_s},
                               {u"idempotencyKey"_s, *task.approvalSendKey}};
        const QJsonObject reply = co_await api.request(path, body);
        OfficeStore& now = connectionUnchanged(store, officeID, connection);
        TessikTask answered = TessikAPI::applying(reply, storedNow(now, officeID, task), false);
        answered.approvalRequestID.reset();
        answered.approvalDecision.reset();
        answered.approvalSendKey.reset();
        co_await writeBack(now, officeID, answered, connection);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        reportFailure(store, officeID, failure);
}

} // namespace lnh::tessik
