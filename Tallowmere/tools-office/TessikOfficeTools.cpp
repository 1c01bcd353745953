#include "tools-office/TessikOfficeTools.h"

#include "model/Job.h"
#include "model/JsonMembers.h"
#include "model/JsonStream.h"
#include "model/Office.h"
#include "model/OfficeDrivers.h"
#include "model/TessikRecords.h"
#include "store/OfficeStore.h"
#include "tessik/TessikTasks.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>

namespace lnh::TessikOfficeTools {

namespace {

const QString notDirector = QStringLiteral("Only the active local managing director can use Tessik handoffs.");
const QString unknownOperation = QStringLiteral("Choose list, prepare or status.");
const QString noOffice = QStringLiteral("Choose an enabled Tessik office and a stable requestID.");
const QString noHandoff = QStringLiteral("No Tessik handoff with that reference belongs to this task.");
const QString reviewStep =
    QStringLiteral("Ask the user to review and send in the Tessik office in LNH. This is not yet sent.");
const QString reportStep =
    QStringLiteral("LNH checks this original run and reports its actual results automatically.");

QJsonObject buildDefinition()
{
    const auto text = [] { return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}; };
    QJsonObject operation = text();
    operation.insert(QStringLiteral("enum"),
                     QJsonArray{QStringLiteral("list"), QStringLiteral("prepare"), QStringLiteral("status")});
    QJsonObject prompt = text();
    prompt.insert(QStringLiteral("maxLength"), 32000);
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("operation"), QStringLiteral("officeID"),
                                                QStringLiteral("requestID"), QStringLiteral("prompt")}},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("operation"), operation},
                                                   {QStringLiteral("officeID"), text()},
                                                   {QStringLiteral("requestID"), text()},
                                                   {QStringLiteral("prompt"), prompt}}},
    };
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("lnh_tessik")},
        {QStringLiteral("description"),
         QStringLiteral("Discover connected Tessik offices, prepare a handoff for user review, and read its actual "
                        "status/results. Tessik is separate from OpenClaw, local computer offices and LNH Cloud. "
                        "This tool never signs in, grants permissions, sends unreviewed work, or approves Tessik "
                        "actions.")},
        {QStringLiteral("inputSchema"), schema},
    };
}

// The desk of the run when it is the working managing director of an unpaused local office; the
// stored desk, not the copy the run carries.
const Desk* activeDirector(const OfficeStore& store, const Desk& agent, const QUuid& jobID)
{
    const Job* job = store.job(jobID);
    if (!job || !isActive(job->status) || job->deskID != agent.id)
        return nullptr;
    const Desk* desk = store.desk(agent.id);
    if (!desk || desk->kind != DeskKind::coordinator || desk->paused.value_or(false) || desk->archived.value_or(false))
        return nullptr;
    for (const Office& office : store.state().offices) {
        if (office.id == desk->officeID)
            return office.isLocal() && !office.paused ? desk : nullptr;
    }
    return nullptr;
}

// The Tessik offices, in document order, that are signed in and open to `localOfficeID`.
QList<const Office*> enabledOffices(const OfficeStore& store, const QUuid& localOfficeID)
{
    QList<const Office*> enabled;
    for (const Office& office : store.state().offices) {
        if (office.driver == officeDriver::tessik && office.tessik && office.tessik->connected
            && office.tessik->allowedLocalOfficeIDs.contains(localOfficeID))
            enabled.append(&office);
    }
    return enabled;
}

QJsonObject officeEntry(const Office& office)
{
    return QJsonObject{
        {QStringLiteral("id"), json::uuidText(office.id)},
        {QStringLiteral("name"), office.name},
        {QStringLiteral("driver"), officeDriver::tessik},
        {QStringLiteral("paused"), office.paused},
        {QStringLiteral("account"), office.tessik->displayName},
        {QStringLiteral("handoffMode"), QStringLiteral("user_review")},
        {QStringLiteral("configured"), true},
    };
}

QJsonObject receipt(const TessikTask& task, const QUuid& officeID)
{
    return QJsonObject{
        {QStringLiteral("receiptID"), json::uuidText(task.id)},
        {QStringLiteral("requestID"), task.requestID},
        {QStringLiteral("officeID"), json::uuidText(officeID)},
        {QStringLiteral("status"), task.status},
        {QStringLiteral("runID"), task.runID.value_or(QString())},
        {QStringLiteral("output"), task.output},
        {QStringLiteral("issue"), task.error},
        {QStringLiteral("nextStep"), task.status == QLatin1StringView("awaitingReview") ? reviewStep : reportStep},
    };
}

// Only the hyphenated 36-character form, in either case.
std::optional<QUuid> uuidArgument(const std::optional<QString>& text)
{
    if (!text || text->size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// Awaited by handle, so the references it takes outlive it.
QCoro::Task<QJsonObject> answer(const QJsonObject& arguments, OfficeStore& store, const Desk& agent, const QUuid& jobID)
{
    const Desk* director = activeDirector(store, agent, jobID);
    if (!director)
        co_return ManagedTools::error(notDirector);
    const QList<const Office*> enabled = enabledOffices(store, director->officeID);

    const std::optional<QString> operation = string(arguments, "operation");
    if (operation == QLatin1StringView("list")) {
        QJsonArray offices;
        for (const Office* office : enabled)
            offices.append(officeEntry(*office));
        co_return result(QJsonObject{{QStringLiteral("offices"), offices}});
    }
    if (operation != QLatin1StringView("prepare") && operation != QLatin1StringView("status"))
        co_return ManagedTools::error(unknownOperation);

    const std::optional<QUuid> officeID = uuidArgument(string(arguments, "officeID"));
    const auto chosen = std::find_if(enabled.cbegin(), enabled.cend(),
                                     [&](const Office* office) { return officeID && office->id == *officeID; });
    const std::optional<QString> requestID = string(arguments, "requestID");
    if (chosen == enabled.cend() || !requestID || requestID->isEmpty())
        co_return ManagedTools::error(noOffice);

    if (operation == QLatin1StringView("prepare")) {
        // The handoff is on disk before the director hears of it.
        QCoro::Task<Expected<TessikTask>> preparing = tessik::prepareTessik(
            store, *officeID, string(arguments, "prompt").value_or(QString()), jobID, *requestID);
        const Expected<TessikTask> prepared = co_await std::move(preparing);
        if (!prepared)
            co_return ManagedTools::error(prepared.error().message());
        co_return result(receipt(*prepared, *officeID));
    }

    // The same reference as prepare knows it: the same characters, in whichever normal form.
    for (const TessikTask& task : (*chosen)->tessikTasks.value_or(QList<TessikTask>{})) {
        if (task.sourceJobID == jobID && tessik::sameText(task.requestID, *requestID))
            co_return result(receipt(task, *officeID));
    }
    co_return ManagedTools::error(noHandoff);
}

} // namespace

const QJsonObject& definition()
{
    static const QJsonObject value = buildDefinition();
    return value;
}

QJsonObject result(const QJsonObject& payload)
{
    return ManagedTools::structured(payload);
}

QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID)
{
    // All on the calling (main) thread, against one reading of the document; only a prepared
    // handoff waits, for its write.
    co_return co_await answer(arguments, store, agent, jobID);
}

} // namespace lnh::TessikOfficeTools
