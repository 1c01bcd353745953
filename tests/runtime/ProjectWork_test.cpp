// The provider conversation an agent keeps per project folder or worktree, and the handoff note a
// finished project task leaves in the office's knowledge.

#include "base/FunctionRef.h"
#include "knowledge/KnowledgeBase.h"
#include "model/Job.h"
#include "runtime/ProjectWork.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lnh {
namespace {

const QString invalidSession = QStringLiteral("The project session is invalid.");

class ProjectSessionTest : public test::StoreTest {
protected:
    ProjectSessionTest()
    {
        project = test::addProjectTo(*store, office);
        folder = dir.path() + QStringLiteral("/app");
        QDir().mkpath(folder);
        store->editState([&](OfficeState& state) {
            Desk* desk = state.desk(worker);
            desk->model = QStringLiteral("sonnet");
            desk->reasoningEffort = QStringLiteral("high");
            desk->managedToolsVersion = 8;
        });
    }

    QString saved(const QUuid& agent, const QUuid& projectID, const QString& sessionID,
                  std::optional<bool> needsContextSeed = std::nullopt, const QString& path = {})
    {
        const Expected<void> result =
            test::awaited(runtime::saveProjectSession(*store, agent, projectID, path.isEmpty() ? folder : path, sessionID, needsContextSeed));
        return result ? QStringLiteral("saved") : result.error().localizedDescription();
    }

    std::optional<QString> found(const QString& path = {}) const
    {
        return runtime::projectSession(*store, worker, project, path.isEmpty() ? folder : path);
    }

    QList<ProjectSession> sessions() const { return store->state().projectSessions.value_or(QList<ProjectSession>{}); }

    QUuid project;
    QString folder;
};

TEST_F(ProjectSessionTest, ASessionIsFoundAgainForTheSameAgentPlaceAndConfiguration)
{
    ASSERT_TRUE(QFile::link(folder, dir.path() + QStringLiteral("/link")));
    EXPECT_EQ(saved(worker, project, QStringLiteral("S-1"), true, dir.path() + QStringLiteral("/link")),
              QStringLiteral("saved"));
    ASSERT_EQ(sessions().size(), 1);
    const ProjectSession entry = sessions().first();
    EXPECT_EQ(entry.workspacePath, QDir(folder).canonicalPath());
    EXPECT_EQ(entry.provider, QStringLiteral("claude"));
    EXPECT_EQ(entry.model, QStringLiteral("sonnet"));
    EXPECT_EQ(entry.reasoningEffort, QStringLiteral("high"));
    EXPECT_EQ(entry.managedToolsVersion, 8);
    EXPECT_EQ(entry.codexContextVersion, std::nullopt);
    EXPECT_EQ(entry.needsContextSeed, true);

    EXPECT_EQ(found(), QStringLiteral("S-1"));
    EXPECT_EQ(found(dir.path() + QStringLiteral("/link")), QStringLiteral("S-1"));
    EXPECT_EQ(runtime::projectSession(*store, worker, newID(), folder), std::nullopt);
    EXPECT_EQ(runtime::projectSession(*store, director, project, folder), std::nullopt);
    EXPECT_EQ(runtime::projectSession(*store, newID(), project, folder), std::nullopt);

    struct Case {
        const char* name;
        void (*change)(Desk&) = nullptr;
    };
    for (const Case& c : {Case{"another account", [](Desk& d) { d.provider = QStringLiteral("claude-2"); }},
                          Case{"another model", [](Desk& d) { d.model = QStringLiteral("opus"); }},
                          Case{"another reasoning effort", [](Desk& d) { d.reasoningEffort.reset(); }},
                          Case{"another tool version", [](Desk& d) { d.managedToolsVersion = 9; }},
                          Case{"an archived agent", [](Desk& d) { d.archived = true; }}}) {
        SCOPED_TRACE(c.name);
        const Desk before = *store->desk(worker);
        store->editState([&](OfficeState& state) { c.change(*state.desk(worker)); });
        EXPECT_EQ(found(), std::nullopt);
        store->editState([&](OfficeState& state) { *state.desk(worker) = before; });
        EXPECT_EQ(found(), QStringLiteral("S-1"));
    }
}

TEST_F(ProjectSessionTest, ACodexAccountMarksItsContextVersion)
{
    const QUuid codex = addCodexAgent();
    EXPECT_EQ(saved(codex, project, QStringLiteral("T-1")), QStringLiteral("saved"));
    EXPECT_EQ(sessions().last().codexContextVersion, 2);
    EXPECT_EQ(sessions().last().needsContextSeed, std::nullopt);
}

TEST_F(ProjectSessionTest, RefusesSessionsOfUnknownOrForeignAgentsAndBadIDs)
{
    Desk stranger;
    stranger.officeID = newID();
    stranger.name = QStringLiteral("Stranger");
    store->editState([&](OfficeState& state) { state.desks.append(stranger); });

    struct Case {
        const char* name;
        QUuid agent;
        QUuid projectID;
        QString sessionID;
        QString outcome;
    };
    const QList<Case> cases{
        {"an unknown agent", newID(), project, QStringLiteral("S"), invalidSession},
        {"an unknown project", worker, newID(), QStringLiteral("S"), invalidSession},
        {"an agent of another office", stranger.id, project, QStringLiteral("S"), invalidSession},
        {"an empty id", worker, project, QString(), invalidSession},
        {"an id with a NUL", worker, project, QStringLiteral("S") + QChar(0), invalidSession},
        {"an id of 513 characters", worker, project, QString(513, u's'), invalidSession},
        {"an id of 512 characters", worker, project, QString(512, u's'), QStringLiteral("saved")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saved(c.agent, c.projectID, c.sessionID), c.outcome);
    }
    EXPECT_EQ(sessions().size(), 1);
}

TEST_F(ProjectSessionTest, TheListKeepsTheNewest2000AndOneEntryPerPlace)
{
    QList<ProjectSession> full;
    for (int index = 0; index < runtime::projectSessionLimit; ++index) {
        ProjectSession entry;
        entry.agentID = worker;
        entry.projectID = project;
        entry.workspacePath = QStringLiteral("/places/%1").arg(index);
        entry.sessionID = QStringLiteral("S-%1").arg(index);
        full.append(entry);
    }
    store->editState([&](OfficeState& state) { state.projectSessions = full; });

    EXPECT_EQ(saved(worker, project, QStringLiteral("newest")), QStringLiteral("saved"));
    ASSERT_EQ(sessions().size(), runtime::projectSessionLimit);
    EXPECT_EQ(sessions().first().sessionID, QStringLiteral("S-1")) << "the oldest went";
    EXPECT_EQ(sessions().last().sessionID, QStringLiteral("newest"));

    // Saving again for a place replaces its entry and moves it to the end.
    EXPECT_EQ(saved(worker, project, QStringLiteral("again"), std::nullopt, QStringLiteral("/places/5")),
              QStringLiteral("saved"));
    ASSERT_EQ(sessions().size(), runtime::projectSessionLimit);
    EXPECT_EQ(sessions().last().sessionID, QStringLiteral("again"));
    EXPECT_EQ(std::ranges::count(sessions(), QStringLiteral("/places/5"), &ProjectSession::workspacePath), 1);
    EXPECT_EQ(sessions().first().sessionID, QStringLiteral("S-1"));
}

class ProjectHandoffTest : public test::StoreTest {
protected:
    ProjectHandoffTest()
    {
        knowledge::install(*store);
        project = test::addProjectTo(*store, office);
    }

    QUuid finished(FunctionRef<void(Job&)> edit = {})
    {
        return addJob(JobStatus::done, [&](Job& job) {
            job.projectID = project;
            job.title = QStringLiteral("Fix the parser");
            job.text = QStringLiteral("Fixed the parser and ran its tests.");
            if (edit)
                edit(job);
        });
    }

    QList<KnowledgeRecord> notes() const { return store->state().knowledge.value_or(QList<KnowledgeRecord>{}); }

    QUuid project;
};

TEST_F(ProjectHandoffTest, AFinishedProjectTaskLeavesOneNote)
{
    const QUuid task = finished();
    ASSERT_TRUE(test::awaited(runtime::recordProjectHandoff(*store, job(task))));
    ASSERT_TRUE(test::awaited(runtime::recordProjectHandoff(*store, job(task))));
    ASSERT_EQ(notes().size(), 1);
    const KnowledgeRecord note = notes().first();
    EXPECT_EQ(note.officeID, office);
    EXPECT_EQ(note.projectID, project);
    EXPECT_EQ(note.agentID, std::nullopt);
    EXPECT_EQ(note.kind, KnowledgeKind::handoff);
    EXPECT_EQ(note.title, QStringLiteral("Task handoff: Fix the parser"));
    EXPECT_EQ(note.body, QStringLiteral("Saved result excerpt from a completed task. This is not a fresh project "
                                        "verification.\n\nFixed the parser and ran its tests."));
    EXPECT_EQ(note.source, QStringLiteral("Task ") + json::uuidText(task));
    EXPECT_EQ(note.sourceJobID, task);
    EXPECT_EQ(note.remoteOfficeID, std::nullopt);
    EXPECT_EQ(note.createdByAgentID, worker);
    EXPECT_FALSE(note.archived);
    EXPECT_EQ(note.revision, 1);
}

TEST_F(ProjectHandoffTest, ALongTitleAndAnswerAreCutToTheirBounds)
{
    const QString answer = QStringLiteral("  ") + QString(2000, u'a') + QString(8000, u'b');
    const QUuid task = finished([&](Job& job) {
        job.title = QString(175, u't') + QString(125, u'u');
        job.text = answer;
    });
    ASSERT_TRUE(test::awaited(runtime::recordProjectHandoff(*store, job(task))));
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(notes().first().title, QStringLiteral("Task handoff: ") + QString(175, u't'));
    EXPECT_TRUE(notes().first().body.endsWith(QStringLiteral("\n\n") + QString(8000, u'b')));
}

TEST_F(ProjectHandoffTest, LeavesNoNoteForOtherWork)
{
    Office tessik;
    tessik.name = QStringLiteral("Server office");
    tessik.driver = QStringLiteral("tessik");
    store->editState([&](OfficeState& state) { state.offices.append(tessik); });

    struct Case {
        const char* name;
        std::function<void(Job&)> edit;
        bool refused; // the knowledge base says no; the caller ignores it
    };
    const QList<Case> cases{
        {"a failed task", [](Job& job) { job.status = JobStatus::failed; }, false},
        {"a task of no project", [](Job& job) { job.projectID.reset(); }, false},
        {"a task of a project that is gone", [](Job& job) { job.projectID = newID(); }, false},
        {"an answer of white space only", [](Job& job) { job.text = QStringLiteral(" \n\t "); }, false},
        {"work of a server office", [&](Job& job) { job.targetOfficeID = tessik.id; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid task = finished(c.edit);
        EXPECT_EQ(!test::awaited(runtime::recordProjectHandoff(*store, job(task))).has_value(), c.refused);
        EXPECT_TRUE(notes().isEmpty());
    }
}

} // namespace
} // namespace lnh
