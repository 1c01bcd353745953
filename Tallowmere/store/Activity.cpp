// The activity feed, the inbox, pausing an office and review tasks.

#include "model/Job.h"
#include "store/OfficeStore.h"

#include "model/JsonMembers.h"
#include "model/Text.h"
#include "store/OfficeOperations.h"


namespace lnh {

namespace {
constexpr qsizetype feedLimit = 800;

} // namespace

void store::appendActivity(OfficeState& state, const OfficeActivity& entry)
{
    QList<OfficeActivity> feed = state.activity.value_or(QList<OfficeActivity>{});
    feed.append(entry);
    if (feed.size() > feedLimit)
        feed.remove(0, feed.size() - feedLimit);
    state.activity = std::move(feed);
}

void OfficeStore::record(const QUuid& officeID, OfficeActivity::Kind kind, const QString& title, const QString& detail,
                         const std::optional<QUuid>& jobID)
{
    editOutsideTasks([&](OfficeState& state) {
        store::appendActivity(state, OfficeActivity{newID(), officeID, kind, title, detail, jobID, Date::now(), std::nullopt});
    });
}

void OfficeStore::markInboxRead(const QUuid& officeID)
{
    if (!state_.activity)
        return;
    editOutsideTasks([&](OfficeState& state) {
        for (OfficeActivity& entry : *state.activity) {
            if (entry.officeID == officeID)
                entry.read = true;
        }
    });
    saveNow();
}

void OfficeStore::togglePause(const QUuid& officeID)
{
    if (!state_.office(officeID))
        return;
    editOutsideTasks([&](OfficeState& state) {
        Office* office = state.office(officeID);
        office->paused = !office->paused;
    });
    saveNow();
    schedule();
}

QString OfficeStore::reviewPrompt(const Job& job)
{
    return QStringLiteral("Review the implementation of the following task in the current project. Account for existing "
                          "changes and report findings with file references.\n\nOriginal task:\n")
        + text::prefixCharacters(job.prompt, 8000) + QStringLiteral("\n\nImplementing agent’s report:\n")
        + text::suffixCharacters(job.text, 8000);
}

} // namespace lnh
