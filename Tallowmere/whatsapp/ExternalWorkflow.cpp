#include "whatsapp/ExternalWorkflow.h"

#include "model/Job.h"
#include "model/JsonMembers.h"
#include "model/RemoteRecords.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "store/TeamHandoffWatch.h"

#include <QSet>

namespace lnh::whatsapp {

namespace {
bool delegationFinished(const CloudDelegation& delegation)
{
    return isFinalCloudStatus(delegation.status) && delegation.reportJobID.has_value();
}

bool tessikTaskFinished(const TessikTask& task)
{
    static const QSet<QString> finished{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("refused"),
                                        QStringLiteral("stopped"), QStringLiteral("dismissed")};
    return finished.contains(task.status) && task.reportJobID.has_value();
}

bool isReportKey(const std::optional<QString>& key)
{
    return key
        && (key->startsWith(QLatin1StringView("cloud-report:")) || key->startsWith(QLatin1StringView("team-report:"))
            || key->startsWith(QLatin1StringView("tessik-report:")));
}
} // namespace

std::optional<WhatsAppExternalResult> externalWorkflowResult(OfficeStore& store, const QUuid& jobID)
{
    const Job* root = store.state().job(jobID);
    if (!root || !root->externalKey)
        return std::nullopt;

    QSet<QUuid> ids{jobID};
    for (bool grew = true; grew;) {
        grew = false;
        for (const Job& job : store.state().jobs) {
            if (job.parentID && ids.contains(*job.parentID) && !ids.contains(job.id)) {
                ids.insert(job.id);
                grew = true;
            }
        }
    }
    QList<const Job*> tree;
    for (const Job& job : store.state().jobs) {
        if (ids.contains(job.id))
            tree.append(&job);
    }

    for (const Job* job : tree) {
        if (job->status == JobStatus::queued || isActive(job->status) || job->remoteRecoveryPending == true)
            return std::nullopt;
    }

    if (root->status == JobStatus::done) {
        if (const TeamHandoffWatch* handoffs = store.controller<TeamHandoffWatch>();
            handoffs && handoffs->hasOutstandingTeamHandoffs(ids))
            return std::nullopt;
        for (const Job* job : tree) {
            for (const CloudDelegation& delegation : job->cloudDelegations.value_or(QList<CloudDelegation>{})) {
                if (!delegationFinished(delegation))
                    return std::nullopt;
            }
        }
        for (const Office& office : store.state().offices) {
            for (const TessikTask& task : office.tessikTasks.value_or(QList<TessikTask>{})) {
                if (task.sourceJobID && ids.contains(*task.sourceJobID) && !tessikTaskFinished(task))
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

} // namespace lnh::whatsapp
