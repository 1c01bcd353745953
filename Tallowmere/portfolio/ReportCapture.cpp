#include "portfolio/ReportCapture.h"

#include "model/Text.h"
#include "portfolio/Results.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"

#include <QSet>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace portfolio {

namespace {

constexpr qsizetype reportTitleCharacters = 160;
constexpr qsizetype wholeReportBytes = 80000;
constexpr qsizetype shortenedReportCharacters = 18000;

// Whether a version of a result was already published from this task: by the agent through its
// tool, or by an earlier capture.
bool alreadyCaptured(const OfficeState& state, const Job& job)
{
    return std::ranges::any_of(state.results.value_or(QList<ProjectResult>{}), [&](const ProjectResult& result) {
        return (!job.resultID || result.id == *job.resultID)
            && std::ranges::any_of(result.versions,
                                   [&](const ResultVersion& version) { return version.sourceJobID == job.id; });
    });
}

// When the work on the revision began: the creation of the first task of the chain of tasks that
// revise the same result, following each task to the one that created it.
Date revisionWorkStarted(const OfficeStore& store, const Job& job, const QUuid& resultID)
{
    Date started = job.created;
    std::optional<QUuid> parent = job.parentID;
    QSet<QUuid> visited{job.id};
    while (parent) {
        const Job* earlier = store.job(*parent);
        if (!earlier || earlier->resultID != resultID || visited.contains(earlier->id))
            break;
        visited.insert(earlier->id);
        started = earlier->created;
        parent = earlier->parentID;
    }
    return started;
}

// The report as a version's body: whole, or its beginning with a note when it is very long.
QString reportBody(const QString& report)
{
    if (text::utf8Length(report) <= wholeReportBytes)
        return report;
    return text::prefixCharacters(report, shortenedReportCharacters)
        + u"\n\n[Report shortened. Open the linked task for the complete response.]"_s;
}

// The report would be lost only to the result list, never to the task: the owner is told in the
// feed, and a failed write of that entry is left at that (it takes the entry back).
Completion<Expected<void>> reportNotSaved(OfficeStore& store, const Job& job, const QString& message)
{
    OfficeActivity entry;
    entry.officeID = job.officeID;
    entry.kind = OfficeActivity::Kind::attention;
    entry.title = u"Result needs saving"_s;
    entry.detail = message + u" The original report is preserved in Tasks."_s;
    entry.jobID = job.id;
    entry.date = Date::now();
    return store.saveRefusableEditOrUndo([&](OfficeState& document) -> Expected<void> {
        store::appendActivity(document, entry);
        return {};
    });
}

} // namespace

QCoro::Task<void> captureProjectReport(OfficeStore& store, Job job)
{
    const OfficeState& state = store.state();
    const OfficeProject* project = job.projectID ? state.project(*job.projectID) : nullptr;
    const Desk* desk = store.desk(job.deskID);
    if (!project || project->archived || job.status != JobStatus::done || !desk || !desk->isCoordinator()
        || text::isBlank(job.text))
        co_return;
    if (alreadyCaptured(state, job))
        co_return;

    const ProjectResult* target = job.resultID ? state.result(*job.resultID) : nullptr;
    if (job.resultID && (!target || target->projectID != project->id || target->archived)) {
        co_await reportNotSaved(store, job,
                                u"The revision's original result is no longer available. The report remains in Tasks."_s);
        co_return;
    }
    const ResultVersion* latest = target ? target->latestVersion() : nullptr;
    if (latest && latest->createdAt >= revisionWorkStarted(store, job, target->id))
        co_return;

    ResultSubmission submission;
    submission.projectID = project->id;
    submission.summary = u"Final report from "_s + desk->name + u'.';
    submission.body = reportBody(job.text);
    submission.sourceJobID = job.id;
    if (target) {
        submission.id = target->id;
        submission.expectedRevision = target->revision;
        submission.title = target->title;
        if (latest)
            submission.attachments = latest->attachments;
    } else {
        submission.title = text::prefixCharacters(job.title, reportTitleCharacters);
    }
    const QPointer<OfficeStore> guard(&store);
    QCoro::Task<PortfolioExpected<ProjectResult>> saving = saveResult(store, submission, PortfolioActor::agent(desk->id, job.id));
    const PortfolioExpected<ProjectResult> saved = co_await std::move(saving);
    if (!saved && guard)
        co_await reportNotSaved(*guard, job, saved.error().message());
}

} // namespace portfolio

} // namespace lnh
