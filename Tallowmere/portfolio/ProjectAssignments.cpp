#include "portfolio/ProjectAssignments.h"

#include "model/Text.h"
#include "portfolio/PortfolioWrites.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace portfolio {

namespace {

constexpr qsizetype goalCharacters = 6000;
constexpr qsizetype nextStepCharacters = 2000;
constexpr qsizetype assignmentTitleCharacters = 180;
constexpr qsizetype assignmentBytes = 32000;
constexpr qsizetype instructionBytes = 8000;

const QString separator = u" · "_s;
const QString noAssignment =
    u"Choose an active project and provide a title and assignment. The office needs an available Managing Director."_s;
const QString noRevision =
    u"Provide revision instructions for an active result. The office needs an available Managing Director."_s;

// The text's first `count` characters: the stored text itself, unchanged and uncopied, when it
// cannot be longer, since a character is at least one code unit.
QString firstCharacters(const QString& text, qsizetype count)
{
    return text.size() <= count ? text : text::prefixCharacters(text, count);
}

QString sourceLabel(PortfolioSourceScope source)
{
    switch (source) {
    case PortfolioSourceScope::local:
        return u"Local"_s;
    case PortfolioSourceScope::openClaw:
        return u"OpenClaw"_s;
    case PortfolioSourceScope::tessik:
        return u"Tessik"_s;
    }
    return {};
}

QString sourceNote(PortfolioSourceScope source)
{
    switch (source) {
    case PortfolioSourceScope::local:
        return u"This is a local project. Remote office contributions remain explicitly labelled with their own "
               "source."_s;
    case PortfolioSourceScope::openClaw:
        return u"This project belongs to the stated OpenClaw office. Ask its lead through ordinary office routing and "
               "the existing connection for work or current evidence; do not treat a local checkout or cached report "
               "as live remote state."_s;
    case PortfolioSourceScope::tessik:
        return u"This project belongs to the stated Tessik office. Use lnh_tessik to check its connection and "
               "coordinate approved work or current evidence. Tessik keeps its own agents, permissions and project "
               "files. Do not treat a local checkout or cached report as live remote state."_s;
    }
    return {};
}

QString statusLabel(ProjectStatus status)
{
    switch (status) {
    case ProjectStatus::planned:
        return u"Planned"_s;
    case ProjectStatus::active:
        return u"Active"_s;
    case ProjectStatus::blocked:
        return u"Blocked"_s;
    case ProjectStatus::completed:
        return u"Completed"_s;
    }
    return {};
}

QString priorityLabel(ProjectPriority priority)
{
    switch (priority) {
    case ProjectPriority::low:
        return u"Low"_s;
    case ProjectPriority::normal:
        return u"Normal"_s;
    case ProjectPriority::high:
        return u"High"_s;
    case ProjectPriority::urgent:
        return u"Urgent"_s;
    }
    return {};
}

QString locationText(const OfficeState& state, const OfficeProject& project, PortfolioSourceScope source)
{
    if (!project.remoteOfficeID) {
        const Office* home = state.office(project.officeID);
        return u"Local"_s + separator + (home ? home->name : u"This computer"_s);
    }
    const Office* remote = state.office(*project.remoteOfficeID);
    if (!remote)
        return u"Remote office unavailable"_s;
    return sourceLabel(source) + separator + remote->name + u" · office ID "_s + json::uuidText(remote->id);
}

// The offices the project names, in the document's order, each once; "None" when it names none
// that still exists.
QString linkedOfficesText(const OfficeState& state, const OfficeProject& project)
{
    QString linked;
    for (const Office& office : state.offices) {
        if (!project.linkedOfficeIDs.contains(office.id))
            continue;
        if (linked.isEmpty())
            linked.reserve(project.linkedOfficeIDs.size() * (office.name.size() + 48));
        else
            linked += u", "_s;
        linked += office.name + u" ("_s + json::uuidText(office.id) + u')';
    }
    return linked.isEmpty() ? u"None"_s : linked;
}

// A plain queued task of the Managing Director for the project; every field a queued job may
// carry beyond these stays unset.
Job directorTask(const Desk& director, const OfficeProject& project, const QString& title, const QString& prompt)
{
    Job job;
    job.deskID = director.id;
    job.officeID = project.officeID;
    job.title = title;
    job.prompt = prompt;
    job.created = Date::now();
    job.status = JobStatus::queued;
    job.projectID = project.id;
    return job;
}

QString revisionPrompt(const OfficeState& state, const ProjectResult& result, const ResultVersion& latest,
                       const QString& instruction)
{
    const Desk* author = latest.authorAgentID ? state.desk(*latest.authorAgentID) : nullptr;
    return u"The user requested changes to the saved result “"_s + result.title + u"” (ID "_s
        + json::uuidText(result.id) + u"), version "_s + QString::number(latest.number) + u", from "_s
        + (author ? author->name : u"the original author"_s) + u".\n"_s
        + u"Read its current version and comments with lnh_results/get. Coordinate the revision with the appropriate "
          "agent or connected office lead.\n"_s
        + u"Save the revision to the SAME result ID with lnh_results/save using its current revision; preserve earlier "
          "versions and do not mark your own work approved.\n"_s
        + u"\nUser feedback:\n"_s + instruction;
}

} // namespace

QString projectContext(const OfficeStore& store, const Job& job)
{
    if (!job.projectID)
        return {};
    const OfficeState& state = store.state();
    const OfficeProject* project = state.project(*job.projectID);
    if (!project || project->officeID != job.officeID)
        return {};

    const Desk* owner = project->ownerAgentID ? store.desk(*project->ownerAgentID) : nullptr;
    const PortfolioSourceScope source = portfolioSource::source(project->remoteOfficeID, state.offices);

    const QString revision = job.resultID
        ? u"This is a revision of result "_s + json::uuidText(*job.resultID)
            + u". Update that result using its latest revision instead of creating a duplicate."_s
        : QString();
    // One expression, so that the block is measured and written in one allocation.
    QString block = u"\n\nSaved project context (use lnh_projects/get for current details):\n"_s
        + u"Project: "_s + project->name + u" · ID: "_s + json::uuidText(project->id) + u'\n'
        + u"Project location: "_s + locationText(state, *project, source) + u'\n'
        + sourceNote(source) + u'\n'
        + u"Goal: "_s + firstCharacters(project->goal, goalCharacters) + u'\n'
        + u"Status: "_s + statusLabel(project->status) + (project->archived ? u" · Archived"_s : QString())
        + u" · Priority: "_s + priorityLabel(project->priority) + u'\n'
        + u"Owner: "_s + (owner ? owner->name : u"Unassigned"_s) + u" · Linked offices: "_s
        + linkedOfficesText(state, *project) + u'\n'
        + u"Next step: "_s + firstCharacters(project->nextStep, nextStepCharacters) + u'\n'
        + u"Reference folder: "_s + project->folder.value_or(u"None"_s) + u'\n'
        + u"A reference folder or linked office does not grant new access. Keep the existing run permissions and "
          "working directory. Coordinate remote work through its existing office lead.\n"_s
        + u"Keep project metadata accurate. Publish meaningful deliverables with lnh_results/save, including a "
          "summary, content and any accessible file/link references. Results remain in review until reviewed "
          "independently.\n"_s
        + revision;
    return block;
}

const Desk* portfolioDirector(const OfficeStore& store, const QUuid& officeID)
{
    if (store::needsWelcome(store))
        return nullptr;
    const OfficeState& state = store.state();
    const Office* office = state.office(officeID);
    if (!office || !office->isLocal())
        return nullptr;
    for (const Desk& desk : state.desks) {
        if (desk.officeID == officeID && desk.isCoordinator() && desk.paused != true && desk.archived != true)
            return &desk;
    }
    return nullptr;
}

QCoro::Task<PortfolioExpected<Job>> enqueueProjectAssignment(OfficeStore& store, QUuid projectID, QString title, QString prompt)
{
    const QString trimmedTitle = text::trimmed(title);
    const QString trimmedPrompt = text::trimmed(prompt);
    const OfficeProject* project = store.state().project(projectID);
    if (!project || project->archived)
        co_return refuse(noAssignment);
    const Desk* director = portfolioDirector(store, project->officeID);
    if (!director || trimmedTitle.isEmpty() || text::exceedsCharacters(trimmedTitle, assignmentTitleCharacters)
        || trimmedPrompt.isEmpty() || text::utf8Length(trimmedPrompt) > assignmentBytes)
        co_return refuse(noAssignment);

    const Job job = directorTask(*director, *project, trimmedTitle, trimmedPrompt);
    const QPointer<OfficeStore> guard(&store);
    const Completion<Expected<void>> writing = store.saveRefusableEditOrUndo([&](OfficeState& document) -> Expected<void> {
        document.jobs.append(job);
        return {};
    });
    if (const Expected<void> written = co_await writing; !written)
        co_return std::unexpected(written.error());
    if (guard)
        guard->schedule();
    co_return job;
}

QCoro::Task<PortfolioExpected<Job>> requestResultRevision(OfficeStore& store, QUuid resultID, QString instruction,
                                                          std::optional<qint64> expectedRevision)
{
    const OfficeState& state = store.state();
    const QString feedback = text::trimmed(instruction);
    if (feedback.isEmpty() || text::utf8Length(feedback) > instructionBytes)
        co_return refuse(noRevision);
    const ProjectResult* found = state.result(resultID);
    if (!found || found->archived || found->versions.isEmpty())
        co_return refuse(noRevision);
    const ProjectResult result = *found;
    const OfficeProject* project = state.project(result.projectID);
    if (!project || project->archived)
        co_return refuse(noRevision);
    const Desk* director = portfolioDirector(store, project->officeID);
    if (!director)
        co_return refuse(noRevision);
    if (expectedRevision && *expectedRevision != result.revision)
        co_return refuse(u"This result changed. Review its latest version before requesting changes."_s);

    Job job = directorTask(*director, *project,
                           text::prefixCharacters(QString(u"Revise · "_s + result.title), assignmentTitleCharacters),
                           revisionPrompt(state, result, result.versions.last(), feedback));
    job.resultID = result.id;
    ResultComment comment;
    comment.text = feedback;
    comment.createdAt = job.created;

    std::optional<PortfolioFailure> refused;
    const QPointer<OfficeStore> guard(&store);
    const Completion<Expected<void>> writing = store.saveRefusableEditOrUndo([&](OfficeState& document) -> Expected<void> {
        const auto refuseInside = [&](const QString& message) -> Expected<void> {
            refused = PortfolioFailure::invalid(message);
            return std::unexpected(RunFailure::execution(message));
        };
        ProjectResult* stored = nullptr;
        if (document.results) {
            const auto at = std::ranges::find(*document.results, result.id, &ProjectResult::id);
            stored = at == document.results->end() ? nullptr : &*at;
        }
        if (!stored || stored->revision != result.revision)
            return refuseInside(u"This result changed. Refresh it before requesting a revision."_s);
        if (stored->comments.size() >= commentsPerResult)
            return refuseInside(u"This result has reached its comment limit."_s);
        stored->status = ResultStatus::changesRequested;
        stored->comments.append(comment);
        stored->revision += 1;
        stored->updatedAt = job.created;
        document.jobs.append(job);
        return {};
    });
    if (refused)
        co_return std::unexpected(*refused);
    if (const Expected<void> written = co_await writing; !written)
        co_return std::unexpected(written.error());
    if (guard)
        guard->schedule();
    co_return job;
}

} // namespace portfolio

} // namespace lnh
