#include "viewblocks/state/AgentStatus.h"

#include "accounts/AccountStatus.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Badge = AccountStatus::LoginBadge;

enum class Tint { orange, green, muted };

struct StatusCase {
    const char* name;
    QList<JobStatus> tasks; // the agent's, in document order
    QString status;
    Tint tint;
    std::function<void(OfficeStore&, Desk&, const QList<QUuid>&)> setUp = {};
};

class AgentStatus : public test::StoreTest {};

TEST_F(AgentStatus, TextAndColourFollowTheFirstRuleThatApplies)
{
    const auto badge = [](Badge value) {
        return [value](OfficeStore& store, Desk& desk, const QList<QUuid>&) {
            accounts::status(store).login.set({{desk.provider, value}});
        };
    };
    const auto asking = [](bool withQuestion) {
        return [withQuestion](OfficeStore& store, Desk&, const QList<QUuid>& jobs) {
            QList<AgentInputRequest> requests;
            if (withQuestion)
                requests << AgentInputRequest{newID(), u"Which?"_s, {}, {}};
            runtime::status(store).inputRequests.set({{jobs.first(), requests}});
        };
    };
    const StatusCase cases[] = {
        {"a question waits", {JobStatus::running}, u"Answer needed"_s, Tint::green, asking(true)},
        {"an empty question list", {JobStatus::running}, u"Working"_s, Tint::green, asking(false)},
        {"the first active task decides", {JobStatus::approval, JobStatus::running}, u"Approval required"_s, Tint::orange},
        {"queued after a failure", {JobStatus::failed, JobStatus::queued}, u"Queued"_s, Tint::muted},
        {"queued before a failure", {JobStatus::queued, JobStatus::failed}, u"Queued"_s, Tint::orange},
        {"last failed", {JobStatus::done, JobStatus::failed}, u"Failed"_s, Tint::orange},
        {"last blocked", {JobStatus::blocked}, u"Blocked"_s, Tint::orange},
        {"last stopped", {JobStatus::stopped}, u"Interrupted"_s, Tint::orange},
        {"an earlier failure is forgotten", {JobStatus::failed, JobStatus::done}, u"Idle"_s, Tint::muted},
        {"paused while working", {JobStatus::running}, u"Paused"_s, Tint::orange,
         [](OfficeStore&, Desk& desk, const QList<QUuid>&) { desk.paused = true; }},
        {"archived and paused", {}, u"Archived"_s, Tint::orange,
         [](OfficeStore&, Desk& desk, const QList<QUuid>&) {
             desk.paused = true;
             desk.archived = true;
         }},
        {"archived has no colour of its own", {}, u"Archived"_s, Tint::muted,
         [](OfficeStore&, Desk& desk, const QList<QUuid>&) { desk.archived = true; }},
        {"checking", {}, u"Idle"_s, Tint::muted, badge(Badge::checking)},
        {"check failed", {}, u"Idle"_s, Tint::muted, badge(Badge::checkFailed)},
        {"signed out", {}, u"Sign-in required"_s, Tint::orange, badge(Badge::signedOut)},
        {"access unavailable", {}, u"Signed in · access unavailable"_s, Tint::muted, badge(Badge::accessUnavailable)},
        {"tool missing", {}, u"CLI missing"_s, Tint::orange, badge(Badge::missing)},
        {"signed out while working", {JobStatus::running}, u"Working"_s, Tint::green, badge(Badge::signedOut)},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) { state.jobs.clear(); });
        accounts::status(*store).login.set({});
        runtime::status(*store).inputRequests.set({});
        QList<QUuid> jobs;
        for (JobStatus status : c.tasks)
            jobs << addJob(status);
        Desk desk = *store->desk(worker);
        if (c.setUp)
            c.setUp(*store, desk, jobs);
        // Another agent's work never counts.
        test::addJobTo(*store, director, office, JobStatus::failed);

        EXPECT_EQ(office::agentStatus(*store, store->state().jobs, desk), c.status);
        const QColor expected = c.tint == Tint::orange ? OfficeColors::orange()
            : c.tint == Tint::green                    ? OfficeColors::green()
                                                       : OfficeColors::muted();
        EXPECT_EQ(office::agentColor(*store, store->state().jobs, desk), expected);
    }
}

} // namespace
} // namespace lnh
