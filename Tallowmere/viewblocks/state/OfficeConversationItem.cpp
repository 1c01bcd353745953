#include "viewblocks/state/OfficeConversationItem.h"

#include "model/JsonStream.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/state/OfficeTaskIndex.h"
#include "viewblocks/state/WorkroomAttention.h"

#include <QHash>

#include <algorithm>

namespace lnh {

QString OfficeConversationItem::id() const
{
    switch (kind) {
    case Kind::approval:
        return QStringLiteral("approval-") + json::uuidText(approval->id);
    case Kind::input:
        return QStringLiteral("input-") + json::uuidText(request->id);
    case Kind::question:
        return QStringLiteral("question-") + json::uuidText(job.id);
    case Kind::report:
        break;
    }
    return reportID(job.id);
}

namespace {
const QString reportPrefix = QStringLiteral("report-");
}

QString OfficeConversationItem::reportID(const QUuid& job)
{
    return reportPrefix + json::uuidText(job);
}

std::optional<QUuid> OfficeConversationItem::reportJob(const QString& id)
{
    if (!id.startsWith(reportPrefix))
        return std::nullopt;
    const QUuid job(QStringView(id).mid(reportPrefix.size()));
    if (job.isNull())
        return std::nullopt;
    return job;
}

bool OfficeConversationItem::recentlyFinished(const Job& job, Date now)
{
    if (job.status != JobStatus::done || !job.completedAt)
        return false;
    const double age = now.secondsSince(*job.completedAt);
    return age >= 0 && age < reportSeconds;
}

QString OfficeConversationItem::message() const
{
    switch (kind) {
    case Kind::approval:
        return approval->title;
    case Kind::input:
        return request->question;
    case Kind::question:
        return job.question.value_or(QString());
    case Kind::report:
        break;
    }
    return job.text.isEmpty() ? job.activity : job.text;
}

QString OfficeConversationItem::title() const
{
    switch (kind) {
    case Kind::approval:
        return agent.name + QStringLiteral(" needs approval");
    case Kind::input:
    case Kind::question:
        return agent.name + QStringLiteral(" asks you");
    case Kind::report:
        break;
    }
    return agent.name + QStringLiteral(" has an update");
}

QString OfficeConversationItem::symbol() const
{
    switch (kind) {
    case Kind::approval:
        return QStringLiteral("hand.raised");
    case Kind::input:
    case Kind::question:
        return QStringLiteral("bubble.left");
    case Kind::report:
        break;
    }
    return QStringLiteral("checkmark.bubble");
}

QString OfficeConversationItem::detail() const
{
    if (kind == Kind::approval)
        return approval->detail;
    if (kind == Kind::input)
        return request->detail;
    return QString();
}

QList<OfficeConversationItem> OfficeConversationItem::pending(const OfficeStore& store, const QUuid& officeID,
                                                              const QSet<QString>& dismissed, Date now)
{
    return pending(store, officeID, OfficeTaskIndex(store.state(), officeID), dismissed, now);
}

QList<OfficeConversationItem> OfficeConversationItem::pending(const OfficeStore& store, const QUuid& officeID,
                                                              const OfficeTaskIndex& index, const QSet<QString>& dismissed,
                                                              Date now)
{
    const OfficeState& state = store.state();
    QHash<QUuid, const Desk*> agents;
    for (const Desk& desk : state.desks)
        if (desk.officeID == officeID && !desk.archived.value_or(false) && !agents.contains(desk.id))
            agents.insert(desk.id, &desk);

    QSet<QUuid> attention;
    for (const Job& job : index.attention())
        attention.insert(job.id);
    const auto& approvals = runtime::status(store).approvals();
    const auto& requests = runtime::status(store).inputRequests();
    // The tasks that an approval, a live question or the owner's attention holds a card for.
    QSet<QUuid> held = attention;
    for (auto each = approvals.cbegin(); each != approvals.cend(); ++each)
        if (!each->isEmpty())
            held.insert(each.key());
    for (auto each = requests.cbegin(); each != requests.cend(); ++each)
        if (!each->isEmpty())
            held.insert(each.key());
    const auto recentReport = [&](const Job& job, bool asks) {
        return !asks && !job.routed.value_or(false) && !job.text.isEmpty() && recentlyFinished(job, now);
    };
    // Only the tasks that hold a card are ordered, newest first: an office keeps thousands of
    // finished tasks that hold none.
    TaskList tasks;
    for (const Job& job : index.tasks())
        if ((recentReport(job, job.hasOpenQuestion()) || held.contains(job.id)) && agents.contains(job.deskID))
            tasks.append(job);
    std::stable_sort(tasks.pointers().begin(), tasks.pointers().end(),
                     [](const Job* a, const Job* b) { return a->created.seconds > b->created.seconds; });

    QList<OfficeConversationItem> live;
    QList<OfficeConversationItem> questions;
    QList<OfficeConversationItem> reports;
    for (const Job& job : tasks) {
        const Desk* agent = agents.value(job.deskID);
        if (!agent)
            continue;
        const auto item = [&](Kind kind) {
            OfficeConversationItem made;
            made.job = job;
            made.agent = *agent;
            made.kind = kind;
            return made;
        };
        for (const Approval& approval : approvals.value(job.id)) {
            OfficeConversationItem made = item(Kind::approval);
            made.approval = approval;
            live.append(std::move(made));
        }
        const QList<AgentInputRequest> waiting = requests.value(job.id);
        for (const AgentInputRequest& request : waiting) {
            OfficeConversationItem made = item(Kind::input);
            made.request = request;
            live.append(std::move(made));
        }
        const bool asks = job.hasOpenQuestion();
        if (waiting.isEmpty() && job.status != JobStatus::running && job.status != JobStatus::approval
            && attention.contains(job.id) && asks) {
            questions.append(item(Kind::question));
        } else if (recentReport(job, asks)) {
            reports.append(item(Kind::report));
        }
    }

    QList<OfficeConversationItem> items = live + questions + reports;
    items.removeIf([&](const OfficeConversationItem& item) { return dismissed.contains(item.id()); });
    return items;
}

} // namespace lnh
