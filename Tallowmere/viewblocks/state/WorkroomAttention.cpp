#include "viewblocks/state/WorkroomAttention.h"

#include "model/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace lnh::WorkroomAttention {

TaskList jobs(const TaskList& tasks)
{
    // Made only when a liaison member asks: most offices have none.
    std::optional<QHash<QUuid, const Job*>> byID;
    const auto repeatsItsRoot = [&](const Job& task) {
        if (!task.liaisonRootID || *task.liaisonRootID == task.id)
            return false;
        if (!byID) {
            byID.emplace();
            for (const Job& each : tasks)
                if (!byID->contains(each.id)) // the first of two tasks with one id counts
                    byID->insert(each.id, &each);
        }
        const Job* root = byID->value(*task.liaisonRootID);
        return root && root->hasOpenQuestion() && text::trimmed(*root->question) == text::trimmed(*task.question);
    };

    TaskList kept;
    for (const Job& task : tasks) {
        const bool asks = task.hasOpenQuestion();
        const bool stuck = task.status == JobStatus::approval || task.status == JobStatus::blocked
            || task.status == JobStatus::failed;
        if ((asks && !repeatsItsRoot(task)) || (!asks && stuck))
            kept.append(task);
    }
    std::stable_sort(kept.pointers().begin(), kept.pointers().end(), [](const Job* a, const Job* b) {
        const bool aAsks = a->hasOpenQuestion();
        const bool bAsks = b->hasOpenQuestion();
        if (aAsks != bAsks)
            return aAsks;
        return a->created.seconds > b->created.seconds;
    });
    return kept;
}

QList<OfficeActivity> notices(const QList<OfficeActivity>& events, const TaskList& tasks)
{
    // Made only when an unread attention entry names a task.
    std::optional<QSet<QUuid>> shown;
    QList<OfficeActivity> kept;
    for (const OfficeActivity& event : events) {
        if (event.kind != OfficeActivity::Kind::attention || event.read.value_or(false))
            continue;
        if (event.jobID && !shown) {
            shown.emplace();
            for (const Job& task : tasks)
                shown->insert(task.id);
        }
        if (!event.jobID || !shown->contains(*event.jobID))
            kept.append(event);
    }
    return kept;
}

bool matches(const Job& job, const QString& query, const QString& recipient)
{
    const QString needle = text::trimmed(query);
    if (needle.isEmpty())
        return true;
    for (const QString* haystack : {&job.title, &job.prompt, &job.text, &recipient})
        if (haystack->contains(needle, Qt::CaseInsensitive))
            return true;
    return job.question && job.question->contains(needle, Qt::CaseInsensitive);
}

} // namespace lnh::WorkroomAttention
