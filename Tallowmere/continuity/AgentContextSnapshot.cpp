#include "continuity/AgentContextSnapshot.h"

#include "continuity/ContinuityNotes.h"
#include "model/PortfolioFacts.h"
#include "workspaces/Folders.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace lnh {

namespace {

// Canonical paths of one build. Every job of an agent usually names the same few folders, and
// resolving a path asks the file system, so each distinct text is resolved once.
class CanonicalPaths {
public:
    const QString& of(const QString& path)
    {
        auto found = resolved.constFind(path);
        if (found == resolved.constEnd())
            found = resolved.insert(path, workspaces::canonicalPath(path));
        return *found;
    }

private:
    QHash<QString, QString> resolved;
};

const Office* officeOf(const OfficeState& state, const QUuid& officeID)
{
    for (const Office& office : state.offices) {
        if (office.id == officeID)
            return &office;
    }
    return nullptr;
}

// The folder of the scope as stored: the job's own, else its project's in the desk's office, else
// the office's.
std::optional<QString> scopeFolder(const OfficeState& state, const Office& office, const std::optional<Job>& job,
                                   const std::optional<QUuid>& projectID)
{
    if (job && job->executionPath)
        return job->executionPath;
    if (projectID) {
        for (const OfficeProject& project : state.projects.value_or(QList<OfficeProject>{}))
            if (project.id == *projectID && project.officeID == office.id && project.folderPath())
                return project.folderPath();
    }
    return office.projectFolder();
}

template <class Record>
bool newer(const Record& a, const Record& b)
{
    return a.created > b.created;
}

// Copies of the records, newest first, equal dates in the order given. Jobs are large, so their
// places are sorted before anything is copied.
QList<Job> newestFirst(QList<const Job*> found)
{
    std::stable_sort(found.begin(), found.end(), [](const Job* a, const Job* b) { return newer(*a, *b); });
    QList<Job> sorted;
    sorted.reserve(found.size());
    for (const Job* job : found)
        sorted.append(*job);
    return sorted;
}

} // namespace

AgentContextSnapshot AgentContextSnapshot::build(const OfficeState& state, const Desk& desk,
                                                 const std::optional<Job>& job, const std::optional<QUuid>& projectID)
{
    AgentContextSnapshot snapshot;
    const Office* office = officeOf(state, desk.officeID);
    if (!office || (job && (job->deskID != desk.id || job->officeID != desk.officeID))) {
        snapshot.issue = foreignTaskIssue;
        return snapshot;
    }

    const std::optional<QUuid> scopeProject = job && job->projectID ? job->projectID : projectID;
    CanonicalPaths canonical;
    if (const std::optional<QString> stored = scopeFolder(state, *office, job, scopeProject))
        snapshot.folder = canonical.of(*stored);

    QList<ConversationHandoff> notes;
    if (snapshot.folder) {
        const continuity::NoteScope scope{desk.officeID, desk.id, scopeProject, desk.provider, *snapshot.folder};
        notes = continuity::notesIn(state, scope);
        std::stable_sort(notes.begin(), notes.end(), newer<ConversationHandoff>);
    }

    if (job && job->contextHandoffID) {
        const auto linked = std::find_if(notes.cbegin(), notes.cend(), [&](const ConversationHandoff& note) {
            return note.id == *job->contextHandoffID;
        });
        if (linked != notes.cend())
            snapshot.linkedHandoff = *linked;
    }

    // The owner sees the notes as they were stored: one without the flag is listed as a checkpoint.
    for (const ConversationHandoff& note : std::as_const(notes))
        (note.isTaskCompletionNote == true ? snapshot.completionNotes : snapshot.checkpoints).append(note);

    QList<const Job*> conversations;
    for (const Job& recorded : state.jobs) {
        if (recorded.officeID != desk.officeID || recorded.deskID != desk.id || recorded.projectID != scopeProject
            || recorded.targetOfficeID)
            continue;
        const bool inFolder = recorded.executionPath
            ? snapshot.folder && canonical.of(*recorded.executionPath) == *snapshot.folder
            : !scopeProject;
        if (inFolder)
            conversations.append(&recorded);
    }
    snapshot.conversations = newestFirst(std::move(conversations));

    if (!snapshot.folder)
        snapshot.issue = missingFolderIssue;
    else if (job && job->contextHandoffID && !snapshot.linkedHandoff)
        snapshot.issue = missingLinkIssue;
    return snapshot;
}

} // namespace lnh
