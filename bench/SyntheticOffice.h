#pragma once

// A large office document for benchmarks: one local office with a director and twelve agents, and
// as many finished tasks as asked, each about as big as a real one (a prompt, an answer, steps,
// file changes with diffs, a plan and token usage).

#include "model/Job.h"
#include "model/OfficeState.h"

namespace lnh::bench {

inline QString repeatText(const QString& sentence, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += sentence + QString::number(i) + u' ';
    return text;
}

inline OfficeState syntheticDocument(int jobCount)
{
    OfficeState state = OfficeState::initial(QStringLiteral("Bench"));
    state.migrate();
    state.onboardingRequired = false; // the company was set up long ago
    state.preferences = OfficePreferences{};
    state.preferences->companyName = QStringLiteral("Harbour Works");
    const Office& office = state.offices.first();
    for (int i = 0; i < 12; ++i) {
        Desk desk;
        desk.officeID = office.id;
        desk.name = QStringLiteral("Agent %1").arg(i);
        desk.provider = QStringLiteral("claude");
        desk.model = QStringLiteral("model-large");
        desk.role = repeatText(QStringLiteral("Builds and reviews the web app in /srv/app/src."), 4);
        desk.access = Access::edit;
        desk.sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        state.desks.append(desk);
    }
    const QString diff = repeatText(QStringLiteral("@@ -10,7 +10,9 @@ fn main() {\\n-    old();\\n+    new_call(\"a/b\");"), 12);
    for (int i = 0; i < jobCount; ++i) {
        const Desk& desk = state.desks[1 + i % 12];
        Job job;
        job.deskID = desk.id;
        job.officeID = office.id;
        job.title = QStringLiteral("Update the onboarding flow and its tests, step %1").arg(i);
        job.prompt = repeatText(QStringLiteral("Please update src/onboarding/flow.ts so that the welcome page asks for the company name."), 8);
        job.status = i % 10 == 0 ? JobStatus::failed : JobStatus::done;
        job.text = repeatText(QStringLiteral("I changed **src/onboarding/flow.ts** and `tests/flow.test.ts`; all 42 tests pass. "), 30);
        job.activity = QStringLiteral("Task completed.");
        job.attempts = 1 + i % 3;
        job.parentID = state.jobs.isEmpty() ? std::nullopt : std::optional(state.jobs.last().id);
        job.routed = true;
        job.workKind = StaffingWorkKind::engineering;
        job.priority = TaskPriority::normal;
        job.queueOrder = double(i) + 0.5;
        job.modelSelection = AgentModelConfiguration::snapshot(desk);
        job.tokenUsage = RunTokenUsage{120000 + i, 40000, 9000, 150000, 200000, Date::now()};
        job.executionPath = QStringLiteral("/home/owner/Projects/app");
        job.runtimeThreadID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        job.runtimeTurnID = QStringLiteral("turn-%1").arg(i);
        QList<RunStep> steps;
        for (int s = 0; s < 12; ++s)
            steps.append(RunStep{newID(), Date::now(), QStringLiteral("Ran shell command"), QStringLiteral("npm test -- --run tests/flow.test.ts (%1)").arg(s), s == 7});
        job.runSteps = steps;
        QList<RunFileChange> changes;
        for (int c = 0; c < 3; ++c)
            changes.append(RunFileChange{QStringLiteral("item-%1").arg(c), QStringLiteral("src/onboarding/file%1.ts").arg(c), QStringLiteral("update"), diff, QStringLiteral("completed")});
        job.fileChanges = changes;
        RunPlan plan;
        for (int p = 0; p < 5; ++p)
            plan.steps.append(RunPlan::Step{p, QStringLiteral("Step %1 of the plan").arg(p), QStringLiteral("completed")});
        job.livePlan = plan;
        job.completedAt = Date::now();
        state.jobs.append(job);
    }
    return state;
}

// The same office with each task cut down to the size of an average real one (about 1.6 kB: a
// title, a short prompt and answer, a few steps). A year's office holds some 20,000 tasks in about
// 32 MB; the tasks above are six times larger, with diffs and plans that most tasks lack.
inline OfficeState averageSizedDocument(int jobCount)
{
    OfficeState state = syntheticDocument(jobCount);
    for (Job& job : state.jobs) {
        job.prompt.truncate(150);
        job.text.truncate(300);
        job.runSteps = job.runSteps->mid(0, 2);
        job.fileChanges.reset();
        job.livePlan.reset();
    }
    return state;
}

} // namespace lnh::bench
