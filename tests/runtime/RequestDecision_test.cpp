#include "runtime/RequestDecision.h"

#include "support/Documents.h"
#include "support/Printers.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

// An office document with no store around it: a local office whose Mac policy grants a shared
// folder, its director (read access of its own), Dana (edit access), an office liaison and a
// project with a folder.
struct RequestFloor {
    OfficeState state;
    QUuid officeID;
    QUuid director;
    QUuid worker;
    QUuid liaison;
    QUuid projectWithFolder = newID();
    QUuid projectWithoutFolder = newID();
    MacAccessPolicy shared;
    Date now = Date::fromUnixSeconds(1'800'000'000);

    RequestFloor()
    {
        shared.mode = MacAccessMode::folders;
        shared.folders = {u"/srv/shared"_s};
        Office office;
        office.driver = Office::localDriver;
        office.macAccess = shared;
        officeID = office.id;
        state.offices << office;

        director = add(u"Morgan"_s, [](Desk& d) {
            d.kind = DeskKind::coordinator;
            d.access = Access::review;
        });
        worker = add(u"Dana"_s, [](Desk& d) { d.access = Access::edit; });
        liaison = add(u"Lou"_s, [](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; });

        const auto project = [&](const QUuid& id, std::optional<QString> folder) {
            OfficeProject stored;
            stored.id = id;
            stored.officeID = officeID;
            stored.name = u"Site"_s;
            stored.folder = folder;
            return stored;
        };
        state.projects = QList<OfficeProject>{project(projectWithFolder, u"/projects/site"_s),
                                              project(projectWithoutFolder, std::nullopt)};
    }

    QUuid add(const QString& name, const std::function<void(Desk&)>& edit)
    {
        return test::addDeskTo(state, officeID, name, edit);
    }

    Job jobOf(const QUuid& deskID, const std::function<void(Job&)>& edit = {})
    {
        return test::addJobTo(state, deskID, officeID, edit);
    }

    RequestAssembly decide(const Job& job) const
    {
        const Desk& desk = *state.desk(job.deskID);
        RequestGrounds grounds{state, job, desk, desk, job.id, u"/work"_s, u"/usr/bin/true"_s};
        grounds.now = now;
        grounds.providerReadRoots = {u"/roots/read"_s};
        grounds.providerEditRoots = {u"/roots/edit"_s};
        return runtime::decideRequest(grounds);
    }
};

} // namespace

// The access a run works with decides its Mac access, whether it may use the office's provider
// project folders and the access of its tool calls. The extension instructions are asked for
// before the decision, through runAccess: they must describe the same access the tools get.
TEST(RequestDecision, TheRunsAccessReachesItsToolsAndFolders)
{
    struct Case {
        const char* name;
        QUuid RequestFloor::* desk;
        void (*edit)(const RequestFloor&, Job&) = nullptr;
        Access deskAccess;
        bool officePolicy; // keeps the office's Mac policy, else none
        bool providerFolders;
        std::optional<Access> toolAccess; // unset: no tools
    };
    const auto none = [](const RequestFloor&, Job&) {};
    const Case cases[] = {
        {"an editor's ordinary job", &RequestFloor::worker, none, Access::edit, true, true, Access::edit},
        {"an editor in a read-only workspace", &RequestFloor::worker, [](const RequestFloor&, Job& j) { j.workspaceReadOnly = true; },
         Access::review, false, false, Access::review},
        {"an editor in a project with a folder", &RequestFloor::worker,
         [](const RequestFloor& f, Job& j) { j.projectID = f.projectWithFolder; }, Access::edit, false, false, Access::edit},
        {"an editor in a project without a folder", &RequestFloor::worker,
         [](const RequestFloor& f, Job& j) { j.projectID = f.projectWithoutFolder; }, Access::edit, true, true, Access::edit},
        // Outside project mode the director's tools may edit, whatever its own access.
        {"the director's ordinary job", &RequestFloor::director, none, Access::review, true, true, Access::edit},
        {"the director in a project with a folder", &RequestFloor::director,
         [](const RequestFloor& f, Job& j) { j.projectID = f.projectWithFolder; }, Access::edit, false, false, Access::edit},
        {"the opening orientation", &RequestFloor::director, [](const RequestFloor&, Job& j) { j.setupOrientation = true; },
         Access::review, false, false, Access::review},
        {"an office liaison", &RequestFloor::liaison, none, Access::review, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        RequestFloor floor;
        const Job job = floor.jobOf(floor.*c.desk, [&](Job& j) { c.edit(floor, j); });

        const RequestAssembly assembled = floor.decide(job);
        const EngineRequest& request = assembled.request;
        EXPECT_EQ(request.desk.access, c.deskAccess) << c.name;
        EXPECT_EQ(request.macAccess, c.officePolicy ? floor.shared : MacAccessPolicy{}) << c.name;
        EXPECT_EQ(!request.providerProjectReadFolders.isEmpty(), c.providerFolders) << c.name;
        EXPECT_EQ(!request.providerProjectWriteFolders.isEmpty(), c.providerFolders) << c.name;
        EXPECT_EQ(assembled.toolAccess, c.toolAccess) << c.name;
        if (c.toolAccess) {
            const RunAccess asked = runtime::runAccess(floor.state, job, *floor.state.desk(job.deskID), std::nullopt);
            EXPECT_EQ(asked.canWrite(), *c.toolAccess == Access::edit) << c.name;
        }
    }
}

// Without a measure of its context, a session is compacted once the maintenance interval (an hour
// by default) has passed since the desk's last measured run ended, counted to the decision's `now`.
TEST(RequestDecision, AnUnmeasuredSessionIsCompactedOnceTheIntervalHasPassed)
{
    struct Case {
        const char* name;
        double secondsAgo;
        bool completed; // else only created that long ago
        bool compacts;
    };
    const Case cases[] = {
        {"a second short of the hour", 3599, true, false},
        {"the hour exactly", 3600, true, true},
        {"an unfinished run counts from its creation", 3600, false, true},
    };
    for (const Case& c : cases) {
        RequestFloor floor;
        floor.jobOf(floor.worker, [&](Job& j) {
            RunTokenUsage usage;
            usage.input = 10;
            usage.measuredAt = floor.now.addingSeconds(-c.secondsAgo);
            j.tokenUsage = usage;
            j.created = floor.now.addingSeconds(-c.secondsAgo);
            if (c.completed)
                j.completedAt = floor.now.addingSeconds(-c.secondsAgo);
        });
        const Job job = floor.jobOf(floor.worker);

        EXPECT_EQ(floor.decide(job).request.compactBeforeRun, c.compacts) << c.name;
    }
}

} // namespace lnh
