#pragma once

// An office that runs its tasks for real, as the road tests drive it end to end: a state file in a
// temporary folder, the store over the engines of the tools the road runs, the runtime and the
// services the road names, the accounts of the Claude Code tool (the scripted stand-in or the real
// tool offline), no clock that ends a tool, the office window when the road goes through it, and the
// waits for tasks to end.

#include "base/FunctionRef.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lnh {
class OfficeRailButton;
class OfficeView;
}

namespace lnh::test {

class FakeClaude;
class FakeCodex;

// How long a road waits for a real outside tool: a loaded machine may take long to start one, and
// no verdict depends on it.
inline constexpr int kRealToolWaitMs = 180000;

// Whether the job has ended: neither queued nor active, and its run is gone.
bool jobEnded(const OfficeStore& store, const QUuid& id);

// A plan of the managing director, in the reply format its runs answer with.
QJsonObject directorPlan(const QString& message, const QJsonArray& hires = {}, const QJsonArray& assignments = {},
                         const QString& question = {});
// `object` as one line of JSON text, as a tool sends a structured answer.
QString compactJson(const QJsonObject& object);

class OfficeRoad : public ::testing::Test {
protected:
    // What the road's office is made of.
    struct Parts {
        // The engines of the outside tools the road runs.
        bool claude = false;
        bool codex = false;
        bool acp = false;
        // The knowledge owner.
        bool knowledge = false;
        // The office's own tools, which Claude Code and ACP runs reach through the bridge that
        // was built.
        bool officeTools = false;
        // A company that is set up, so that no company setup takes the window's one sheet.
        bool companySetUp = false;
    };

    OfficeRoad();
    ~OfficeRoad() override;

    // Ends the window and the office, before the test's own tool homes and servers go, and takes
    // the engines' factories out of the process again.
    void TearDown() override;

    // Registers the engines, opens the store on the folder's state file, installs the runtime and
    // the services, and notes the first office and its managing director.
    void openOffice(const Parts& made);

    // The account of the Claude Code stand-in, added to the office.
    AccountProfile addStandInClaude(const FakeClaude& claude);
    // An account of the real Claude Code tool, signed in with a fake subscription in a home in the
    // folder, added to the office. A road skips first when claudeUnavailable() says why it cannot run.
    AccountProfile addRealClaude();
    // The account of the Codex stand-in, added to the office.
    AccountProfile addStandInCodex(const FakeCodex& codex);
    // Puts `desk` on the account with `model` (none: the office chooses) and saves.
    void employ(const QUuid& desk, const QString& accountID, const QString& model = {});

    // Opens the office window over the store, shown.
    void openWindow(int width = 1280, int height = 800);

    // The window sidebar's row of the cloud office named `name`, if it shows one.
    OfficeRailButton* cloudRow(const QString& name) const;

    const Job& job(const QUuid& id) const { return *store->job(id); }
    // The jobs for which `test` holds, in document order.
    QList<Job> jobsWhere(FunctionRef<bool(const Job&)> test) const;
    // Whether the job has ended: neither queued nor active, and its run is gone.
    bool ended(const QUuid& id) const;
    // Whether the job ends within `timeoutMs`.
    ::testing::AssertionResult ends(const QUuid& id, int timeoutMs = kGenerousWaitMs) const;
    // Whether the job ends within `timeoutMs`, done; otherwise how it ended.
    ::testing::AssertionResult endsDone(const QUuid& id, int timeoutMs = kGenerousWaitMs) const;

    // The office document as the state file on disk has it once every save asked for has ended, and
    // one job of it.
    QJsonObject savedDocument() const;
    QJsonObject savedJob(const QUuid& id) const;

    QTemporaryDir work;
    // No time limit ends a tool on the clock: on a busy machine the tools' starts and answers take
    // long, and the road's own generous waits bound it instead.
    ManualBootTimers timers;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<OfficeView> view;
    QUuid office;
    QUuid director;
};

} // namespace lnh::test
