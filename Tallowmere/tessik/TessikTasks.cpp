#include "tessik/TessikTasks.h"

#include "base/Failure.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "model/Job.h"
#include "model/JsonStream.h"
#include "model/OfficeDrivers.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikCookies.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikReports.h"

#include <algorithm>

namespace lnh::tessik {

namespace {


const QString notReady = QStringLiteral("Connect and resume this Tessik office before sending a task of up to 32 KB.");
const QString notDirector = QStringLiteral("Only an enabled local managing director can prepare Tessik handoffs.");
const QString otherHandoff = QStringLiteral("This requestID already refers to a different handoff.");
const QString tooMany = QStringLiteral("A task can prepare up to 12 Tessik handoffs.");
const QString connectionChanged = QStringLiteral("The connection changed.");
const QString sourceUnavailable = QStringLiteral(
    "This handoff\u2019s source office is paused, its permission was revoked, or the original task was stopped.");
const QString sourceLost =
    QStringLiteral("The source office is paused, its permission was revoked, or the original task was stopped.");
const QString officeChanged = QStringLiteral("This Tessik office was paused or its connection changed.");
const QString changedWhileRunning = QStringLiteral("The Tessik connection changed while the request was running.");
const QString dismissedByOwner =
    QStringLiteral("The user dismissed this prepared handoff. It was not sent to Tessik.");
const QString deliveryNotConfirmed = QStringLiteral(
    "Delivery not confirmed. Retry checks the same request identifier; it never creates a replacement task. ");
constexpr qsizetype deliveryReasonCharacters = 500;

Expected<TessikTask> refuse(const QString& message)
{
    return std::unexpected(RunFailure::blocked(message));
}

const Office* tessikOffice(const OfficeState& state, const QUuid& officeID)
{
    const Office* office = state.office(officeID);
    return office && office->driver == officeDriver::tessik ? office : nullptr;
}

const TessikTask* findTask(const Office& office, const QUuid& taskID)
{
    if (!office.tessikTasks)
        return nullptr;
    const auto found = std::find_if(office.tessikTasks->cbegin(), office.tessikTasks->cend(),
                                    [&](const TessikTask& task) { return task.id == taskID; });
    return found == office.tessikTasks->cend() ? nullptr : &*found;
}

bool maySend(const TessikTask& task)
{
    return !task.runID
           && (task.status == u"awaitingReview" || task.status == u"uncertain" || task.status == u"sending");
}

// Whether the director's job behind a handoff may still have it sent: the job is running, waits for
// an approval or is done, and its local office is still allowed and not paused.
bool sourceStillAllows(const OfficeState& state, const TessikConnection& connection, const QUuid& sourceJobID)
{
    const Job* job = state.job(sourceJobID);
    if (!job || !(isActive(job->status) || job->status == JobStatus::done))
        return false;
    if (!connection.allowedLocalOfficeIDs.contains(job->officeID))
        return false;
    const Office* office = state.office(job->officeID);
    return office && office->isLocal() && !office->paused;
}

void setIssue(OfficeStore& store, const QUuid& officeID, const QString& issue)
{
    tessik::officeStatus(store).issue.edit([&](QMap<QUuid, QString>& issues) { issues.insert(officeID, issue); });
}

// The sentence for the owner of whatever ended a send.
QString describe(const std::exception_ptr& failure)
{
    return failureText(failure, QStringLiteral("The Tessik request could not be completed."));
}

} // namespace

TessikSendRoad TessikSendRoad::of(OfficeStore& store)
{
    return TessikSendRoad{
        .client = [&store](TessikConnection connection) { return tessikAPI(store, std::move(connection), false); },
        .verify = [](TessikConnection connection, TessikAPI api) {
            return verifyTessik(std::move(connection), std::move(api));
        },
    };
}

QCoro::Task<Expected<TessikTask>> prepareTessik(OfficeStore& store, QUuid officeID, QString text,
                                                std::optional<QUuid> sourceJobID, QString requestID)
{
    const QString prompt = tessik::trimmed(text);
    const qsizetype bytes = prompt.toUtf8().size();
    if (bytes < 1 || bytes > maximumTaskBytes)
        co_return refuse(notReady);
    const Office* office = tessikOffice(store.state(), officeID);
    if (!office || office->paused || !office->tessik || !office->tessik->connected)
        co_return refuse(notReady);
    const TessikConnection connection = *office->tessik;
    const QList<TessikTask> tasks = office->tessikTasks.value_or(QList<TessikTask>{});

    if (sourceJobID) {
        const Job* job = store.job(*sourceJobID);
        if (!job || !isActive(job->status))
            co_return refuse(notDirector);
        const Desk* desk = store.desk(job->deskID);
        if (!desk || !desk->isCoordinator() || !connection.allowedLocalOfficeIDs.contains(job->officeID))
            co_return refuse(notDirector);
        if (requestID.isEmpty() || text::exceedsCharacters(requestID, maximumRequestIDCharacters))
            co_return refuse(notDirector);

        for (const TessikTask& task : tasks) {
            if (task.sourceJobID != sourceJobID || !sameText(task.requestID, requestID))
                continue;
            if (sameText(task.prompt, prompt) && task.matchesIdentity(connection))
                co_return task;
            co_return refuse(otherHandoff);
        }
        const auto prepared = std::count_if(tasks.cbegin(), tasks.cend(),
                                            [&](const TessikTask& task) { return task.sourceJobID == sourceJobID; });
        if (prepared >= maximumHandoffsPerJob)
            co_return refuse(tooMany);
    }

    TessikTask task;
    task.id = newID();
    task.prompt = prompt;
    task.status = QStringLiteral("awaitingReview");
    task.sourceJobID = sourceJobID;
    task.requestID = requestID;
    task.created = Date::now();
    task.endpoint = connection.endpoint;
    task.credentialID = connection.credentialID;
    task.principal = connection.principal;
    task.organization = connection.organization;
    // The owner's messages continue the office's one conversation; every handoff opens its own.
    task.threadRef = QStringLiteral("web:") + connection.principal + QStringLiteral(":lnh-")
                     + json::uuidText(sourceJobID ? task.id : connection.conversationID);

    const Completion<Expected<void>> storing = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        Office* target = state.office(officeID);
        if (!target || target->driver != officeDriver::tessik || !target->tessik || !(*target->tessik == connection))
            return std::unexpected(RunFailure::blocked(connectionChanged));
        if (!target->tessikTasks)
            target->tessikTasks = QList<TessikTask>{};
        target->tessikTasks->prepend(task);
        return {};
    });
    if (const Expected<void> stored = co_await storing; !stored)
        co_return std::unexpected(stored.error());
    co_return task;
}

QCoro::Task<void> submitTessik(OfficeStore& store, QUuid officeID, QString text)
{
    co_await submitTessik(store, officeID, std::move(text), TessikSendRoad::of(store));
}

QCoro::Task<void> submitTessik(OfficeStore& store, QUuid officeID, QString text, TessikSendRoad road)
{
    if (tessik::officeStatus(store).busy().contains(officeID))
        co_return;
    const QPointer<OfficeStore> guard(&store);
    const Expected<TessikTask> prepared = co_await prepareTessik(store, officeID, text, std::nullopt, QString());
    if (!guard)
        co_return;
    if (!prepared) {
        setIssue(store, officeID, prepared.error().localizedDescription());
        co_return;
    }
    const QUuid taskID = prepared->id;
    co_await sendPreparedTessik(store, officeID, taskID, std::move(road));
}

QCoro::Task<void> sendPreparedTessik(OfficeStore& store, QUuid officeID, QUuid taskID)
{
    co_await sendPreparedTessik(store, officeID, taskID, TessikSendRoad::of(store));
}

QCoro::Task<void> sendPreparedTessik(OfficeStore& store, QUuid officeID, QUuid taskID, TessikSendRoad road)
{
    if (tessik::officeStatus(store).busy().contains(officeID))
        co_return;
    const Office* office = store.state().office(officeID);
    if (!office || office->paused || !office->tessik || !office->tessik->connected)
        co_return;
    const TessikConnection connection = *office->tessik;
    const TessikTask* found = findTask(*office, taskID);
    if (!found || !found->matchesIdentity(connection) || !maySend(*found))
        co_return;
    const std::optional<QUuid> sourceJobID = found->sourceJobID;
    if (sourceJobID && !sourceStillAllows(store.state(), connection, *sourceJobID)) {
        setIssue(store, officeID, sourceUnavailable);
        co_return;
    }

    std::optional<BusyMark> busy = BusyMark::take(store, officeID);
    if (!busy)
        co_return;
    const QPointer<OfficeStore> alive(&store);
    tessik::officeStatus(store).issue.edit([&](QMap<QUuid, QString>& issues) { issues.remove(officeID); });

    std::optional<QString> failure;
    try {
        const TessikAPI api = co_await road.client(connection);
        co_await road.verify(connection, api);

        // Anything may have changed while the account was checked.
        const Office* current = store.state().office(officeID);
        if (!current || current->paused || !current->tessik || !(*current->tessik == connection))
            throw TessikFailure::invalid(officeChanged);
        if (sourceJobID && !sourceStillAllows(store.state(), connection, *sourceJobID))
            throw TessikFailure::invalid(sourceLost);
        const TessikTask* stored = findTask(*current, taskID);
        if (!stored)
            throw TessikFailure::invalid(changedWhileRunning);

        // The owner's approval is on record before anything goes out, so that an interrupted send
        // is known as one and sent again only under the same key.
        TessikTask sending = *stored;
        sending.approvedByUser = true;
        sending.status = QStringLiteral("sending");
        sending.error.clear();
        if (const Expected<void> saved = co_await updateTessikTask(store, officeID, sending, connection); !saved)
            throw saved.error();
        if (!alive)
            co_return;

        const QJsonObject reply = co_await api.submit(sending);
        if (!alive)
            co_return;
        const TessikTask applied = TessikAPI::applying(reply, sending, false);
        if (const Expected<void> saved = co_await updateTessikTask(store, officeID, applied, connection); !saved)
            throw saved.error();
        if (!alive)
            co_return;
        if (const Expected<void> reported = co_await reconcileTessikReports(store); !reported)
            throw reported.error();
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!failure || !alive)
        co_return;

    setIssue(store, officeID, *failure);
    const Office* current = store.state().office(officeID);
    const TessikTask* stored = current ? findTask(*current, taskID) : nullptr;
    if (stored && stored->status == u"sending") {
        TessikTask uncertain = *stored;
        uncertain.status = QStringLiteral("uncertain");
        uncertain.error = deliveryNotConfirmed + text::prefixCharacters(*failure, deliveryReasonCharacters);
        // When even this cannot be stored, the task stays "sending", which is sent again the same way.
        (void)updateTessikTask(store, officeID, uncertain, connection);
    }
}

QCoro::Task<Expected<void>> dismissTessikTask(OfficeStore& store, QUuid officeID, QUuid taskID)
{
    if (tessik::officeStatus(store).busy().contains(officeID))
        co_return {};
    const Office* office = store.state().office(officeID);
    if (!office || !office->tessik)
        co_return {};
    const TessikTask* found = findTask(*office, taskID);
    if (!found || found->status != u"awaitingReview")
        co_return {};
    TessikTask dismissed = *found;
    dismissed.status = QStringLiteral("dismissed");
    dismissed.error = dismissedByOwner;
    const TessikConnection connection = *office->tessik;
    const QPointer<OfficeStore> guard(&store);
    if (const Expected<void> saved = co_await updateTessikTask(store, officeID, dismissed, connection); !saved)
        co_return saved;
    if (!guard)
        co_return {};
    co_return co_await reconcileTessikReports(*guard);
}

QCoro::Task<Expected<void>> updateTessikTask(OfficeStore& store, QUuid officeID, TessikTask task, TessikConnection connection)
{
    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        Office* office = state.office(officeID);
        if (!office || !office->tessik || !(*office->tessik == connection) || !office->tessikTasks
            || !task.matchesIdentity(connection))
            return std::unexpected(RunFailure::blocked(changedWhileRunning));
        for (TessikTask& stored : *office->tessikTasks) {
            if (stored.id == task.id) {
                stored = task;
                return {};
            }
        }
        return std::unexpected(RunFailure::blocked(changedWhileRunning));
    });
    co_return co_await saved;
}

} // namespace lnh::tessik
