#include "store/EditUndo.h"

#include "model/Job.h"
#include "model/OfficeState.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace lnh {

namespace {

Job jobTitled(const QString& title)
{
    Job job;
    job.title = title;
    job.status = JobStatus::queued;
    return job;
}

OfficeProject projectNamed(const QString& name)
{
    OfficeProject project;
    project.name = name;
    return project;
}

} // namespace

// An edit is taken back from the document as other code left it after the edit: what only the
// edit changed goes back, what others changed stays.
TEST(EditUndo, TakesBackOnlyWhatTheEditChanged)
{
    OfficeState base;
    Office studio;
    studio.name = QStringLiteral("Studio");
    studio.driver = QStringLiteral("local");
    Office annex;
    annex.name = QStringLiteral("Annex");
    annex.driver = QStringLiteral("local");
    base.offices = {studio, annex};
    const Job one = jobTitled(QStringLiteral("One"));
    const Job two = jobTitled(QStringLiteral("Two"));
    const Job three = jobTitled(QStringLiteral("Three"));
    base.jobs = {one, two, three};
    const Job added = jobTitled(QStringLiteral("Added by the edit"));
    const Job other = jobTitled(QStringLiteral("Added meanwhile"));
    const OfficeProject project = projectNamed(QStringLiteral("Atlas"));
    const OfficeProject otherProject = projectNamed(QStringLiteral("Zephyr"));

    using Change = std::function<void(OfficeState&)>;
    const auto job = [](OfficeState& state, const QUuid& id) -> Job& { return *state.job(id); };
    const auto ids = [](const OfficeState& state) {
        QList<QUuid> list;
        for (const Job& j : state.jobs)
            list.append(j.id);
        return list;
    };
    struct Case {
        const char* name;
        Change edit;
        Change meanwhile;
        // What the document holds after the undo, from `base`; without it, `base` with only the
        // change made meanwhile.
        Change expected = nullptr;
    };
    const Case cases[] = {
        {"a member nobody changed since goes back",
         [](OfficeState& s) { s.offices[0].name = QStringLiteral("Edited"); }, [](OfficeState&) {}},
        {"another member of the same record changed since stays",
         [](OfficeState& s) { s.offices[0].name = QStringLiteral("Edited"); },
         [](OfficeState& s) { s.offices[0].memory = QStringLiteral("Remember"); }},
        {"the same member changed since keeps the later change",
         [](OfficeState& s) { s.offices[0].name = QStringLiteral("Edited"); },
         [](OfficeState& s) { s.offices[0].name = QStringLiteral("Later"); },
         [](OfficeState& s) { s.offices[0].name = QStringLiteral("Later"); }},
        {"a record of a list is matched by its id, wherever it went since",
         [&](OfficeState& s) { job(s, two.id).title = QStringLiteral("Edited"); },
         [&](OfficeState& s) {
             s.jobs.move(1, 0);
             job(s, two.id).text = QStringLiteral("Streamed");
         }},
        {"a record the edit added goes, one others added stays",
         [&](OfficeState& s) { s.jobs.append(added); },
         [&](OfficeState& s) {
             s.jobs.append(other);
             job(s, one.id).text = QStringLiteral("Streamed");
         }},
        {"a record the edit added and others changed since stays",
         [&](OfficeState& s) { s.jobs.append(added); },
         [&](OfficeState& s) { job(s, added.id).text = QStringLiteral("Streamed"); },
         [&](OfficeState& s) {
             s.jobs.append(added);
             s.jobs.last().text = QStringLiteral("Streamed");
         }},
        {"a record the edit removed comes back in its place",
         [&](OfficeState& s) { s.jobs.removeAt(1); },
         [&](OfficeState& s) { s.jobs.append(other); }},
        {"a record the edit removed comes back after the nearest one still there",
         [&](OfficeState& s) { s.jobs.removeAt(1); },
         [&](OfficeState& s) { s.jobs.removeAt(0); }},
        {"a record others removed since stays removed",
         [&](OfficeState& s) { job(s, three.id).title = QStringLiteral("Edited"); },
         [&](OfficeState& s) { s.jobs.removeAt(2); }},
        {"a list the edit began goes with what it added; what others added stays",
         [&](OfficeState& s) { s.projects = QList{project}; },
         [&](OfficeState& s) { s.projects->append(otherProject); },
         [&](OfficeState& s) { s.projects = QList{otherProject}; }},
        {"a list the edit began and nobody changed since is unset again",
         [&](OfficeState& s) { s.projects = QList{project}; }, [](OfficeState&) {}},
        {"a map is taken back key by key",
         [](OfficeState& s) { s.executableOverrides.insert(QStringLiteral("claude"), QStringLiteral("/opt/claude")); },
         [](OfficeState& s) { s.executableOverrides.insert(QStringLiteral("codex"), QStringLiteral("/opt/codex")); }},
        {"a part of the document the edit left alone is not touched",
         [](OfficeState& s) { s.offices[1].paused = true; },
         [&](OfficeState& s) {
             s.jobs.clear();
             s.offices[0].name = QStringLiteral("Later");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeState after = base;
        c.edit(after);
        OfficeState now = after;
        c.meanwhile(now);
        OfficeState expected = base;
        (c.expected ? c.expected : c.meanwhile)(expected);

        store::undoEdit(now, base, after);
        EXPECT_EQ(ids(now), ids(expected));
        EXPECT_EQ(now, expected);
    }
}

} // namespace lnh
