#include "director/PlanWords.h"

#include "model/Job.h"
#include "model/Text.h"

namespace lnh::director {

namespace {

const QString hiredSuffix = QStringLiteral(" hired");

// "Mara (Researcher)": the hired colleague as the office has it now, else the name alone.
QString hireWords(const OfficeState& state, const QUuid& officeID, const QString& name)
{
    for (const Desk& desk : state.desks) {
        if (desk.officeID == officeID && desk.name == name && !text::isBlank(desk.role))
            return name + QStringLiteral(" (") + desk.role.trimmed() + u')';
    }
    return name;
}

QString recipient(const OfficeState& state, const Job& job)
{
    if (job.targetOfficeName)
        return *job.targetOfficeName;
    if (const Desk* desk = state.desk(job.deskID))
        return desk->name;
    return QStringLiteral("Agent");
}

} // namespace

QStringList planSentences(const OfficeState& state, const Job& routingJob)
{
    const Desk* desk = state.desk(routingJob.deskID);
    if (!desk || !desk->canRoute())
        return {};
    QStringList sentences;
    if (!text::isBlank(routingJob.text))
        sentences.append(routingJob.text.trimmed());
    for (const OfficeActivity& entry : state.activity.value_or(QList<OfficeActivity>{})) {
        if (entry.jobID == routingJob.id && entry.kind == OfficeActivity::Kind::hire && entry.title.endsWith(hiredSuffix)) {
            const QString name = entry.title.chopped(hiredSuffix.size());
            sentences.append(QStringLiteral("Hired ") + hireWords(state, routingJob.officeID, name) + u'.');
        }
    }
    for (const Job& child : state.jobs) {
        if (child.parentID == routingJob.id && child.routed == true && !child.reportRound)
            sentences.append(QStringLiteral("Assigned “") + child.title + QStringLiteral("” to ") + recipient(state, child)
                             + u'.');
    }
    return sentences;
}

} // namespace lnh::director
