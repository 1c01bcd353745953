#pragma once

#include "ProviderEngine.h"
#include "base/FunctionRef.h"
#include "model/JobStatus.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {

// Names the company "Harbour & Quill" and marks its setting up as done, or with `done` false as
// still to do.
inline void setUpCompany(OfficeStore& store, bool done = true)
{
    store.editState([done](OfficeState& state) {
        OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
        preferences.companyName = QStringLiteral("Harbour & Quill");
        state.preferences = preferences;
        if (done)
            state.onboardingRequired.reset();
        else
            state.onboardingRequired = true;
    });
}

// Adds a job of the desk to the document and returns its id. (Defined in support/StoreFixture.cpp:
// a test that only passes a status here is not rebuilt when the task record changes.)
QUuid addJobTo(OfficeStore& store, const QUuid& deskID, const QUuid& officeID, JobStatus status = JobStatus::queued,
               FunctionRef<void(Job&)> edit = {});

// Adds a project of the office, as a first save leaves it, and returns its id.
inline QUuid addProjectTo(OfficeStore& store, const QUuid& officeID, FunctionRef<void(OfficeProject&)> edit = {})
{
    OfficeProject project;
    project.officeID = officeID;
    project.name = QStringLiteral("Atlas");
    project.goal = QStringLiteral("Ship it");
    project.revision = 1;
    if (edit)
        edit(project);
    store.editState([&](OfficeState& state) {
        QList<OfficeProject> projects = state.projects.value_or(QList<OfficeProject>{});
        projects.append(project);
        state.projects = projects;
    });
    return project.id;
}

// Makes every later write of the state file fail, whoever runs the test: a folder stands where the
// file belongs. A write under way ends first, so that it cannot put the file back.
inline bool blockWrites(OfficeStore& store)
{
    store.flushPendingSave();
    QFile::remove(store.file());
    return QDir().mkpath(store.file());
}

// Ends every save asked for so far and lets the coroutines that await them go on, as far as they
// go without waiting for anything else.
inline void settleSaves(OfficeStore& store)
{
    store.flushPendingSave();
    settle();
}

// The document as a store that opens the state file reads it, once every save asked for so far
// has ended: the writes run beside the main thread.
inline OfficeState written(OfficeStore& store)
{
    store.flushPendingSave();
    return OfficeStore(store.file()).state();
}

// A store on a fresh state file in a temporary folder, with one local office, its director and
// one agent.
class StoreTest : public ::testing::Test {
protected:
    StoreTest()
    {
        store = std::make_unique<OfficeStore>(dir.path() + QStringLiteral("/office.json"));
        office = store->state().offices.first().id;
        director = store->state().desks.first().id;
        Desk agent;
        agent.officeID = office;
        agent.name = QStringLiteral("Dana");
        agent.provider = QStringLiteral("claude");
        agent.role = QStringLiteral("Research");
        agent.access = Access::edit;
        worker = agent.id;
        store->editState([&](OfficeState& state) { state.desks.append(agent); });
    }

    // Adds a job to the document and returns its id.
    QUuid addJob(JobStatus status = JobStatus::queued, FunctionRef<void(Job&)> edit = {})
    {
        return addJobTo(*store, worker, office, status, edit);
    }

    // Adds an agent on a registered Codex subscription "codex-work" with a provider session.
    QUuid addCodexAgent()
    {
        EngineInfo info;
        info.id = QStringLiteral("codex-work");
        info.label = QStringLiteral("Work");
        info.providerID = QStringLiteral("codex");
        store->registry.engines.append(std::make_shared<ProviderEngine>(info, std::make_shared<ProviderScript>()));
        Desk desk;
        desk.officeID = office;
        desk.name = QStringLiteral("Cody");
        desk.provider = info.id;
        desk.access = Access::edit;
        desk.sessionID = QStringLiteral("old-thread");
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    const Job& job(const QUuid& id) const { return *store->job(id); }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid office;
    QUuid director;
    QUuid worker;
};

} // namespace lnh::test
