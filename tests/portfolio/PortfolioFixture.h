#pragma once

// A store with one local office (its Managing Director and the agent Dana), a second local office
// with its own director, an OpenClaw and a Tessik office with saved connections, and a clock that
// stands still until a test moves it.

#include "base/FunctionRef.h"
#include "model/Job.h"
#include "portfolio/Portfolio.h"
#include "store/StoreFixture.h"
#include "support/Documents.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

namespace lnh::test {

class PortfolioTest : public StoreTest {
protected:
    PortfolioTest() : clock(Date{800'000'000})
    {
        store->editState([&](OfficeState& state) {
            annex = addOffice(state, Office::localDriver);
            annexDirector = addDeskTo(state, annex, QStringLiteral("Avery"),
                                      [](Desk& d) { d.kind = DeskKind::coordinator; });
            gateway = addOffice(state, QStringLiteral("openclaw"), [](Office& o) { o.openClaw = OpenClawConnection{}; });
            tessik = addOffice(state, QStringLiteral("tessik"), [](Office& o) { o.tessik = TessikConnection{}; });
            gatewayAgent = addDeskTo(state, gateway, QStringLiteral("Gale"));
            colleague = addDeskTo(state, office, QStringLiteral("Casey"));
            retired = addDeskTo(state, office, QStringLiteral("Remy"), [](Desk& d) { d.archived = true; });
        });
    }

    static QUuid addOffice(OfficeState& state, const QString& driver, FunctionRef<void(Office&)> edit = {})
    {
        Office added;
        added.name = driver;
        added.driver = driver;
        if (edit)
            edit(added);
        state.offices.append(added);
        return added.id;
    }

    // A project as the owner would first submit it: revision 0, in the local office.
    OfficeProject draft(FunctionRef<void(OfficeProject&)> edit = {}) const
    {
        OfficeProject project;
        project.officeID = office;
        project.name = QStringLiteral("Atlas");
        project.goal = QStringLiteral("Ship the atlas");
        if (edit)
            edit(project);
        return project;
    }

    // Saves a new project as the owner; fails the test when it is refused.
    OfficeProject saved(const std::function<void(OfficeProject&)>& edit = {})
    {
        const PortfolioExpected<OfficeProject> stored = test::awaited(portfolio::saveProject(*store, draft(edit), PortfolioActor::user()));
        EXPECT_TRUE(stored) << (stored ? std::string() : stored.error().message().toStdString());
        return stored ? *stored : OfficeProject{};
    }

    // A task of the desk in its office, with the given status.
    QUuid taskOf(const QUuid& deskID, JobStatus status = JobStatus::running, const std::function<void(Job&)>& edit = {})
    {
        const Desk* desk = store->desk(deskID);
        return addJobTo(*store, deskID, desk->officeID, status, edit);
    }

    // Puts a result of the project into the document as stored, past every check: "Survey" at
    // revision 3, in review, with one version by Dana ten minutes old; `edit` changes it first.
    ProjectResult placeResult(const QUuid& projectID, FunctionRef<void(ProjectResult&)> edit = {})
    {
        ResultVersion version;
        version.number = 1;
        version.summary = QStringLiteral("Draft");
        version.createdAt = clock.date().addingSeconds(-600);
        version.authorAgentID = worker;
        ProjectResult result;
        result.projectID = projectID;
        result.title = QStringLiteral("Survey");
        result.status = ResultStatus::inReview;
        result.revision = 3;
        result.versions = {version};
        if (edit)
            edit(result);
        store->editState([&](OfficeState& state) {
            QList<ProjectResult> results = state.results.value_or(QList<ProjectResult>{});
            results.append(result);
            state.results = results;
        });
        return result;
    }

    // Makes every later write of the state file fail: a folder stands where it is replaced.
    void breakTheStateFile()
    {
        store->flushPendingSave(); // a write under way cannot put the file back
        QFile::remove(store->file());
        ASSERT_TRUE(QDir().mkpath(store->file() + QStringLiteral("/blocked")));
    }

    static QString messageOf(const PortfolioFailure& failure) { return failure.message; }
    static QString messageOf(const PortfolioError& error) { return error.message(); }
    // What an operation answered: "accepted", or the sentence it refused with.
    static QString refusal(const auto& outcome)
    {
        return outcome ? QStringLiteral("accepted") : messageOf(outcome.error());
    }

    ManualClock clock;
    QUuid annex;
    QUuid annexDirector;
    QUuid gateway;
    QUuid tessik;
    QUuid gatewayAgent;
    QUuid colleague;
    QUuid retired;
};

} // namespace lnh::test
