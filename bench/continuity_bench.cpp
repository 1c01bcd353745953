// The context inspector's snapshot of an agent with 5,000 jobs and 2,000 continuity notes in one
// folder, beside one pass over the same fields that compares the stored paths as they stand. The
// snapshot resolves every path it compares; with each distinct path resolved once per build, what
// it adds to that pass should stay small (within three times), so the two are measured in the
// same run to compare.

#include "continuity/AgentContextSnapshot.h"
#include "model/OfficeState.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

constexpr int agentJobs = 5000;
constexpr int scopeNotes = 2000;

struct Scope {
    Scope()
    {
        folder = QFileInfo(temporary.path()).canonicalFilePath() + u"/workspace/site"_s;
        QDir().mkpath(folder);
        Office office;
        office.name = u"Harbour"_s;
        office.driver = Office::localDriver;
        office.folder = folder;
        state.offices.append(office);
        desk.officeID = office.id;
        desk.name = u"Dana"_s;
        desk.provider = u"claude-work"_s;
        state.desks.append(desk);

        QList<ConversationHandoff> notes;
        for (int i = 0; i < scopeNotes; ++i) {
            ConversationHandoff note;
            note.officeID = office.id;
            note.agentID = desk.id;
            note.workspacePath = folder;
            note.provider = desk.provider;
            note.sourceSessionID = u"session-%1"_s.arg(i);
            note.body = u"Continuity note %1: the migration is half done, the review is pending."_s.arg(i);
            note.created = Date{double(i * 2)};
            // Every tenth note closed a task; every twentieth was stored before notes carried their
            // kind, so the jobs that link it decide.
            if (i % 20 != 7)
                note.isTaskCompletionNote = i % 10 == 0;
            notes.append(note);
        }
        state.conversationHandoffs = notes;

        for (int i = 0; i < agentJobs; ++i) {
            Job job;
            job.deskID = desk.id;
            job.officeID = office.id;
            job.status = JobStatus::done;
            job.title = u"Task %1"_s.arg(i);
            job.prompt = u"Carry on with the migration and report what changed."_s;
            job.text = u"Migrated the next batch; two records needed a manual fix."_s;
            job.created = Date{double(i)};
            job.executionPath = folder;
            if (i < scopeNotes) {
                job.contextHandoffID = notes[i].id;
                if (!notes[i].isTaskCompletionNote.value_or(false))
                    job.contextPreparationUsage = RunTokenUsage{1200, 0, 300};
            }
            state.jobs.append(job);
        }
        inspected = state.jobs.last();
        inspected.contextHandoffID = notes.last().id;
    }

    QTemporaryDir temporary;
    QString folder;
    OfficeState state;
    Desk desk;
    Job inspected;
};

Scope& scope()
{
    static Scope built;
    return built;
}

template <class Record>
bool newer(const Record& a, const Record& b)
{
    return a.created > b.created;
}

// The snapshot's selection with every path taken as stored: the same fields compared, the same
// records sorted and copied, the kind read from the notes' own flag.
AgentContextSnapshot storedPathsPass(const OfficeState& state, const Desk& desk, const Job& job)
{
    AgentContextSnapshot snapshot;
    const auto office = std::find_if(state.offices.cbegin(), state.offices.cend(),
                                     [&](const Office& each) { return each.id == desk.officeID; });
    if (office == state.offices.cend())
        return snapshot;
    snapshot.folder = job.executionPath ? job.executionPath : office->folder;
    QList<ConversationHandoff> notes;
    for (const ConversationHandoff& note : *state.conversationHandoffs) {
        if (note.officeID == desk.officeID && note.agentID == desk.id && note.projectID == job.projectID
            && note.provider == desk.provider && note.workspacePath == *snapshot.folder)
            notes.append(note);
    }
    std::stable_sort(notes.begin(), notes.end(), newer<ConversationHandoff>);
    for (const ConversationHandoff& note : notes) {
        if (note.id == job.contextHandoffID && !snapshot.linkedHandoff)
            snapshot.linkedHandoff = note;
        (note.isTaskCompletionNote.value_or(false) ? snapshot.completionNotes : snapshot.checkpoints).append(note);
    }
    QList<const Job*> conversations;
    for (const Job& recorded : state.jobs) {
        if (recorded.officeID == desk.officeID && recorded.deskID == desk.id && recorded.projectID == job.projectID
            && !recorded.targetOfficeID && recorded.executionPath == snapshot.folder)
            conversations.append(&recorded);
    }
    std::stable_sort(conversations.begin(), conversations.end(),
                     [](const Job* a, const Job* b) { return newer(*a, *b); });
    snapshot.conversations.reserve(conversations.size());
    for (const Job* recorded : conversations)
        snapshot.conversations.append(*recorded);
    return snapshot;
}

void AgentContextSnapshotBuild(benchmark::State& bench)
{
    Scope& s = scope();
    const std::optional<Job> inspected = s.inspected;
    for (auto _ : bench) {
        AgentContextSnapshot snapshot = AgentContextSnapshot::build(s.state, s.desk, inspected, std::nullopt);
        benchmark::DoNotOptimize(snapshot);
    }
    const AgentContextSnapshot last = AgentContextSnapshot::build(s.state, s.desk, inspected, std::nullopt);
    if (last.conversations.size() != agentJobs || last.checkpoints.size() + last.completionNotes.size() != scopeNotes)
        bench.SkipWithError("the snapshot missed records of its scope");
    bench.SetItemsProcessed(int64_t(bench.iterations()) * (agentJobs + scopeNotes));
}
BENCHMARK(AgentContextSnapshotBuild)->Unit(benchmark::kMillisecond);

void StoredPathsPass(benchmark::State& bench)
{
    Scope& s = scope();
    for (auto _ : bench) {
        AgentContextSnapshot snapshot = storedPathsPass(s.state, s.desk, s.inspected);
        benchmark::DoNotOptimize(snapshot);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * (agentJobs + scopeNotes));
}
BENCHMARK(StoredPathsPass)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
