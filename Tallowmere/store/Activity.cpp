// The activity feed, the inbox, pausing an office, results for outside channels and review tasks.

#include "store/OfficeStore.h"

#include "cloud/CloudOffice.h"
#include "model/JsonMembers.h"
#include "model/Text.h"

#include <QSet>

namespace lnh {

namespace {
constexpr qsizetype feedLimit = 800;

bool delegationFinished(const CloudDelegation& delegation)
{
    static const QSet<QString> finished{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("stopped"),
                                        QStringLiteral("interrupted")};
    return finished.contains(delegation.json.value(QLatin1StringView("status")).toString())
        && delegation.json.value(QLatin1StringView("reportJobID")).isString();
}

bool tessikTaskFinished(const QJsonObject& task)
{
    static const QSet<QString> finished{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("refused"),
                                        QStringLiteral("stopped"), QStringLiteral("dismissed")};
    return finished.contains(task.value(QLatin1StringView("status")).toString())
        && task.value(QLatin1StringView("reportJobID")).isString();
}

bool isReportKey(const std::optional<QString>& key)
{
    return key
        && (key->startsWith(QLatin1StringView("cloud-report:")) || key->startsWith(QLatin1StringView("team-report:"))
            || key->startsWith(QLatin1StringView("tessik-report:")));
}
} // namespace

void OfficeStore::record(const QUuid& officeID, OfficeActivity::Kind kind, const QString& title, const QString& detail,
                         const std::optional<QUuid>& jobID)
{
    editState([&](OfficeState& state) {
        QList<OfficeActivity> feed = state.activity.value_or(QList<OfficeActivity>{});
        feed.append(OfficeActivity{newID(), officeID, kind, title, detail, jobID, Date::now(), std::nullopt});
        if (feed.size() > feedLimit)
            feed.remove(0, feed.size() - feedLimit);
        state.activity = std::move(feed);
    });
}

void OfficeStore::markInboxRead(const QUuid& officeID)
{
    if (!state_.activity)
        return;
    editState([&](OfficeState& state) {
        for (OfficeActivity& entry : *state.activity) {
            if (entry.officeID == officeID)
                entry.read = true;
        }
    });
    persist();
}

void OfficeStore::togglePause(const QUuid& officeID)
{
    if (!state_.office(officeID))
        return;
    editState([&](OfficeState& state) {
        Office* office = state.office(officeID);
        office->paused = !office->paused;
    });
    persist();
    schedule();
}

std::optional<WhatsAppExternalResult> OfficeStore::externalWorkflowResult(const QUuid& jobID)
{
    const Job* root = state_.job(jobID);
    if (!root || !root->externalKey)
        return std::nullopt;

    QSet<QUuid> ids{jobID};
    for (bool grew = true; grew;) {
        grew = false;
        for (const Job& job : state_.jobs) {
            if (job.parentID && ids.contains(*job.parentID) && !ids.contains(job.id)) {
                ids.insert(job.id);
                grew = true;
            }
        }
    }
    QList<const Job*> tree;
    for (const Job& job : state_.jobs) {
        if (ids.contains(job.id))
            tree.append(&job);
    }

    for (const Job* job : tree) {
        if (job->status == JobStatus::queued || isActive(job->status) || job->remoteRecoveryPending == true)
            return std::nullopt;
    }

    if (root->status == JobStatus::done) {
        if (CloudOffice* cloud = cloudCenter(); cloud && cloud->hasOutstandingTeamHandoffs(ids))
            return std::nullopt;
        for (const Job* job : tree) {
            for (const CloudDelegation& delegation : job->cloudDelegations.value_or(QList<CloudDelegation>{})) {
                if (!delegationFinished(delegation))
                    return std::nullopt;
            }
        }
        for (const Office& office : state_.offices) {
            for (const TessikTask& task : office.tessikTasks.value_or(QList<TessikTask>{})) {
                const auto source = uuidValue(task.json.value(QLatin1StringView("sourceJobID")));
                if (source && ids.contains(*source) && !tessikTaskFinished(task.json))
                    return std::nullopt;
            }
        }
    }

    const Job* report = root;
    for (auto it = tree.crbegin(); it != tree.crend(); ++it) {
        const Job* job = *it;
        if (job->deskID == root->deskID && (job == root || job->reportRound || isReportKey(job->externalKey))) {
            report = job;
            break;
        }
    }

    QString text = text::trimmed(report->text);
    if (!report->questionAnsweredAt && report->question && !report->question->isEmpty() && !text.contains(*report->question))
        text += QStringLiteral("\n\n") + *report->question;
    if (text.isEmpty())
        text = report->activity;

    WhatsAppExternalOutcome outcome = WhatsAppExternalOutcome::failed;
    if (report->status == JobStatus::done)
        outcome = WhatsAppExternalOutcome::done;
    else if (report->status == JobStatus::stopped)
        outcome = WhatsAppExternalOutcome::interrupted;
    return WhatsAppExternalResult{outcome, text};
}

QString OfficeStore::reviewPrompt(const Job& job)
{
    return QStringLiteral("Review the implementation of the following task in the current project. Account for existing "
                          "changes and report findings with file references.\n\nOriginal task:\n")
        + text::prefixCharacters(job.prompt, 8000) + QStringLiteral("\n\nImplementing agent’s report:\n")
        + text::suffixCharacters(job.text, 8000);
}

} // namespace lnh
