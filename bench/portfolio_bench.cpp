// The project context block of a task, built at every run start of a project task, in an office
// with 250 projects and 10,000 tasks, beside a plain pass over the same data that finds the
// project, its home office and owner and joins their fields into one text. The block adds its
// fixed lines, the source, the linked offices in document order and the cuts of the goal and next
// step in user-perceived characters; what that costs beyond the plain join should stay small, so
// both are measured in the same run to compare.

#include "CoreApplication.h"
#include "SyntheticWords.h"
#include "portfolio/ProjectAssignments.h"
#include "store/OfficeStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using bench::application;
using bench::words;

constexpr int projectCount = 250;
constexpr int jobCount = 10000;

// One local office with its director and four agents, two linked offices, 250 projects with
// everyday goals and next steps, and 10,000 tasks spread over them; the measured task belongs to
// one of the last projects, so that finding it walks most of the list.
struct Portfolio {
    Portfolio()
    {
        application();
        store = std::make_unique<OfficeStore>(folder.path() + u"/office.json"_s);
        OfficeState state = store->state();
        office = state.offices.first().id;
        QList<QUuid> agents;
        for (int i = 0; i < 4; ++i) {
            Desk agent;
            agent.officeID = office;
            agent.name = u"Agent "_s + QString::number(i);
            agent.provider = u"claude"_s;
            state.desks.append(agent);
            agents.append(agent.id);
        }
        QList<QUuid> linked;
        for (int i = 0; i < 2; ++i) {
            Office other;
            other.name = u"Branch "_s + QString::number(i);
            other.driver = Office::localDriver;
            state.offices.append(other);
            linked.append(other.id);
        }
        quint32 seed = 7;
        QList<OfficeProject> projects;
        for (int i = 0; i < projectCount; ++i) {
            OfficeProject project;
            project.officeID = office;
            project.name = words(seed, 3).trimmed();
            project.goal = words(seed, 60);
            project.nextStep = words(seed, 15);
            project.status = ProjectStatus(i % 4);
            project.priority = ProjectPriority(i % 4);
            project.ownerAgentID = agents[i % agents.size()];
            project.linkedOfficeIDs = linked;
            project.folder = u"/srv/projects/"_s + QString::number(i);
            project.revision = 1;
            projects.append(project);
        }
        state.projects = projects;
        for (int i = 0; i < jobCount; ++i) {
            Job job;
            job.deskID = agents[i % agents.size()];
            job.officeID = office;
            job.title = words(seed, 4);
            job.prompt = words(seed, 20);
            job.status = JobStatus::done;
            job.projectID = projects[i % projectCount].id;
            state.jobs.append(job);
        }
        measured = state.jobs[jobCount - 10];
        store->setState(state);
    }

    QTemporaryDir folder;
    std::unique_ptr<OfficeStore> store;
    QUuid office;
    Job measured;
};

Portfolio& portfolioOffice()
{
    static Portfolio built;
    return built;
}

void ProjectContextOfATask(benchmark::State& bench)
{
    Portfolio& p = portfolioOffice();
    for (auto _ : bench) {
        QString block = portfolio::projectContext(*p.store, p.measured);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(ProjectContextOfATask)->Unit(benchmark::kMicrosecond);

// Finds the task's project, its home office and owner, and joins their fields as they are.
[[gnu::noinline]] QString joinedFields(const OfficeState& state, const Job& job)
{
    const OfficeProject* project = state.project(*job.projectID);
    const Office* home = state.office(project->officeID);
    const Desk* owner = state.desk(*project->ownerAgentID);
    QString text = project->name + u'\n' + json::uuidText(project->id) + u'\n' + home->name + u'\n' + project->goal
        + u'\n' + owner->name + u'\n' + project->nextStep + u'\n' + *project->folder + u'\n';
    for (const QUuid& id : project->linkedOfficeIDs)
        text += state.office(id)->name + u' ' + json::uuidText(id) + u'\n';
    return text;
}

void ProjectFieldsJoined(benchmark::State& bench)
{
    Portfolio& p = portfolioOffice();
    for (auto _ : bench) {
        QString text = joinedFields(p.store->state(), p.measured);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(ProjectFieldsJoined)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lnh
