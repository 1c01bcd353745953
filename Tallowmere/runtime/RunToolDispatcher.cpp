#include "runtime/RunToolDispatcher.h"

#include "director/SetupBootstrap.h"

#include "base/Cancellation.h"
#include "engines/EngineRun.h"
#include "mac/MacAccess.h"
#include "runtime/Guardrails.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunControls.h"
#include "runtime/RunEvents.h"
#include "runtime/RunServices.h"
#include "runtime/Scheduling.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace lnh::runtime {

namespace {

const QString operationKey = QStringLiteral("operation");

// The tools a run may know by name; without an installed owner they are not available yet.
const QSet<QString>& knownTools()
{
    static const QSet<QString> names{
        QStringLiteral("lnh_conversation"), QStringLiteral("lnh_work_plan"),   QStringLiteral("lnh_ask_user"),
        QStringLiteral("lnh_team"),         QStringLiteral("lnh_tessik"),      QStringLiteral("lnh_cloud"),
        QStringLiteral("lnh_mac"),          QStringLiteral("lnh_knowledge"),   QStringLiteral("lnh_event_rules"),
        QStringLiteral("lnh_projects"),     QStringLiteral("lnh_results"),     QStringLiteral("lnh_automations"),
        QStringLiteral("lnh_capabilities"), QStringLiteral("lnh_skill_read"),  QStringLiteral("lnh_mcp_call"),
        QStringLiteral("lnh_integration_request"),
    };
    return names;
}

// The tool name and the arguments as compact JSON; QJsonObject keeps its keys sorted at every
// depth, so equal arguments give equal fingerprints whatever order they were written in.
QString fingerprint(const QString& name, const QJsonObject& arguments)
{
    return name + QLatin1Char(':') + QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
}

QString activityLabel(const QString& name, const QJsonObject& arguments)
{
    if (name == QLatin1StringView("lnh_skill_read"))
        return QStringLiteral("Reading an assigned skill");
    if (name == QLatin1StringView("lnh_mcp_call"))
        return QStringLiteral("Using an assigned tool");
    if (name == QLatin1StringView("lnh_integration_request"))
        return QStringLiteral("Working with a connected service");
    const QJsonValue operation = arguments.value(operationKey);
    const QString op = operation.isString() ? operation.toString() : QStringLiteral("checking");
    if (name == QLatin1StringView("lnh_projects"))
        return QStringLiteral("Managing projects · ") + op;
    if (name == QLatin1StringView("lnh_results"))
        return QStringLiteral("Managing results · ") + op;
    if (name == QLatin1StringView("lnh_mac"))
        return QStringLiteral("Using the computer · ") + op;
    return QStringLiteral("Managing capabilities · ") + op;
}

// Mac control acts on this computer as a whole, so isolated project and review work may not use it.
bool refusesMac(const OfficeStore& store, const Job& job)
{
    if (job.workspaceReadOnly.value_or(false))
        return true;
    if (!job.projectID)
        return false;
    const OfficeProject* stored = store.state().project(*job.projectID);
    return stored && stored->folderPath();
}

QCoro::Task<bool> askOwner(std::weak_ptr<EngineRun> weakRun, QString title, QString detail, CancellationToken cancel)
{
    const std::shared_ptr<EngineRun> run = weakRun.lock();
    if (!run)
        co_return false;
    const bool allowed = co_await run->requestManagedApproval(title, detail, std::nullopt, std::move(cancel));
    co_return allowed;
}

// What the dispatcher of one run keeps between calls.
struct DispatcherValues {
    QPointer<OfficeStore> store;
    std::weak_ptr<EngineRun> run;
    QUuid jobID;
    QUuid deskID;
    Job startJob;
    std::shared_ptr<QString> folder;
    Access effectiveAccess = Access::review;
    std::shared_ptr<MacToolSession> mac;
};

QCoro::Task<QJsonObject> dispatch(std::shared_ptr<const DispatcherValues> values, QString name, QJsonObject arguments,
                                  CancellationToken cancel)
{
    const QPointer<OfficeStore> store = values->store;
    const QUuid jobID = values->jobID;
    const QJsonObject inactive = ManagedTools::error(QStringLiteral("This agent run is no longer active."));

    // Liveness: a run that ended, or whose desk or local office went away, records nothing more.
    if (!store)
        co_return inactive;
    const std::shared_ptr<EngineRun> run = values->run.lock();
    if (!run || run->cancelled() || !liveRuns(*store).active.contains(jobID))
        co_return inactive;
    const Desk* current = store->desk(values->deskID);
    if (!current || current->archived.value_or(false))
        co_return inactive;
    const Desk desk = *current;
    const bool officeIsLocal = std::any_of(store->state().offices.cbegin(), store->state().offices.cend(),
                                           [&](const Office& office) { return office.id == desk.officeID && office.isLocal(); });
    if (!officeIsLocal)
        co_return inactive;

    const QString print = fingerprint(name, arguments);
    observeTool(*store, RunToolEvent{name, print, false, false, QString()}, jobID, desk);
    if (run->cancelled())
        co_return ManagedTools::error(QStringLiteral("Run paused by its protection limits."));

    if (values->startJob.setupOrientation.value_or(false) && !CompanySetupOrientation::allowsTool(name, arguments))
        co_return ManagedTools::error(QStringLiteral(
            "The opening orientation can only read existing app context: lnh_projects list/get, lnh_knowledge "
            "search/get and lnh_capabilities list. Wait for the user's first assignment before making changes or "
            "using other tools."));

    run->report(EngineEvent{EngineEvent::Activity{activityLabel(name, arguments)}});

    if (name == QLatin1StringView("lnh_mac") && refusesMac(*store, values->startJob))
        co_return ManagedTools::error(QStringLiteral(
            "Computer control is available through an office assignment, not an isolated project or review job."));

    QJsonObject result;
    const auto installed = runServices(*store).appTools.constFind(name);
    if (name == QLatin1StringView("lnh_mac") && values->mac) {
        // Copied: the session must outlive this call even if the dispatcher goes first.
        const std::shared_ptr<MacToolSession> mac = values->mac;
        result = co_await mac->handle(arguments, cancel);
    } else if (installed != runServices(*store).appTools.cend() && installed->handle) {
        // Copied: the owner table may change while the owner works.
        const ToolOwner owner = installed->handle;
        ToolCallContext context;
        context.store = store.data();
        context.desk = desk;
        context.jobID = jobID;
        context.run = run;
        context.folder = values->folder ? *values->folder : QString();
        context.effectiveAccess = values->effectiveAccess;
        context.cancel = std::move(cancel);
        context.approval = [weakRun = std::weak_ptr<EngineRun>(run), cancel = context.cancel](QString title, QString detail) {
            return askOwner(weakRun, std::move(title), std::move(detail), cancel);
        };
        result = co_await owner(name, arguments, std::move(context));
    } else if (knownTools().contains(name)) {
        result = ManagedTools::error(name + QStringLiteral(" is not available in this version of Lanternhall yet."));
    } else {
        result = ManagedTools::error(QStringLiteral("Unknown managed tool."));
    }

    const QJsonValue isError = result.value(QLatin1StringView("isError"));
    const bool failed = isError.isBool() && isError.toBool();
    // The store may have been destroyed while an owner waited (the app quitting).
    if (store)
        observeTool(*store, RunToolEvent{name, print, true, failed, QString()}, jobID, desk);
    co_return result;
}

} // namespace

ManagedToolCall makeToolDispatcher(const RunTaskContext& context, Access effectiveAccess)
{
    auto values = std::make_shared<DispatcherValues>();
    values->store = context.store;
    values->run = context.run;
    values->jobID = context.jobID;
    values->deskID = context.startDesk.id;
    values->startJob = context.job;
    values->folder = context.folder;
    values->effectiveAccess = effectiveAccess;
    // The office liaison only relays between offices; it never acts on this computer.
    if (!context.startDesk.isOfficeLiaison())
        values->mac = mac::makeMacToolSession(context.store, context.run, context.startDesk.id, context.jobID,
                                              context.folder, isLiveRun);
    return [values = std::shared_ptr<const DispatcherValues>(std::move(values))](QString name, QJsonObject arguments,
                                                                                 CancellationToken cancel) {
        return dispatch(values, std::move(name), std::move(arguments), std::move(cancel));
    };
}

void observeTool(OfficeStore& store, const RunToolEvent& event, const QUuid& jobID, const Desk& desk)
{
    if (!liveRuns(store).active.contains(jobID))
        return;
    if (event.completed || !event.detail.isEmpty())
        store.editTaskStampingCompletion(jobID, [&](Job& job) { jobs::toolStep(job, event); });
    const auto live = liveRuns(store).active.find(jobID);
    if (live == liveRuns(store).active.end())
        return;
    const RunControlPolicy policy = runControls(store.state(), desk);
    RunGuardrailTracker tracker = live->guardrail;
    const std::optional<QString> reason = observe(tracker, event, policy);
    if (const auto again = liveRuns(store).active.find(jobID); again != liveRuns(store).active.end())
        again->guardrail = tracker;
    if (reason)
        pauseForGuardrail(store, jobID, *reason);
}

} // namespace lnh::runtime
