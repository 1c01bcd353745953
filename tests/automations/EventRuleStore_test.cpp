#include "automations/EventRuleStore.h"

#include "automations/AutomationStore.h"
#include "store/StoreFixture.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>

namespace lnh {

namespace {

// Wednesday 4 March 2026, 12:00 UTC.
const Date noon = Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC));

const QString invalidText
    = QStringLiteral("Enter a title and assignment, a cooldown of 1–1,440 minutes and a daily limit of 1–100.");
const QString agentText = QStringLiteral("Choose an available agent in a local office.");
const QString projectText = QStringLiteral("Choose an active project in this office.");
const QString moveText = QStringLiteral("A rule cannot move between offices.");
const QString limitText = QStringLiteral("The event rule limit has been reached.");

// A set-up company with one agent, on a clock that stands at noon until the test moves it.
class EventRuleStoreTest : public test::StoreTest {
protected:
    EventRuleStoreTest() : clock(noon)
    {
        store->editState([](OfficeState& state) { test::markCompanySetUp(state); });
        store->hooks.schedule = [] {};
    }

    OfficeEventRule rule(OfficeEventKind kind = OfficeEventKind::taskCompleted) const
    {
        OfficeEventRule r;
        r.officeID = office;
        r.agentID = worker;
        r.title = QStringLiteral("Review finished work");
        r.kind = kind;
        r.prompt = QStringLiteral("Check the finished task and note anything missing.");
        r.enabled = true;
        r.cooldownMinutes = 1;
        r.dailyLimit = 100;
        return r;
    }

    // Saves and fails the test when the store refuses.
    void save(const OfficeEventRule& r)
    {
        const auto saved = automations::saveEventRule(*store, r);
        ASSERT_TRUE(saved) << saved.error().message().toStdString();
    }

    QList<OfficeEventRule> rules() const { return store->state().eventRules.value_or(QList<OfficeEventRule>()); }
    QList<OfficeEventReceipt> receipts() const
    {
        return store->state().eventReceipts.value_or(QList<OfficeEventReceipt>());
    }

    const OfficeEventRule& stored(const QUuid& id) const
    {
        for (const OfficeEventRule& r : *store->state().eventRules) {
            if (r.id == id)
                return r;
        }
        static const OfficeEventRule none;
        ADD_FAILURE() << "no stored rule";
        return none;
    }

    // A folder where the state file belongs makes every write fail, whoever runs the test.
    void blockWrites()
    {
        QFile::remove(store->file());
        ASSERT_TRUE(QDir().mkpath(store->file()));
    }
    void allowWrites() { ASSERT_TRUE(QDir(store->file()).removeRecursively()); }

    OfficeState fromDisk() const { return OfficeStore(store->file()).state(); }

    // Another office with one agent; returns the office and its agent.
    std::pair<QUuid, QUuid> addOffice(const QString& driver)
    {
        Office other;
        other.name = QStringLiteral("Annex");
        other.driver = driver;
        Desk desk;
        desk.officeID = other.id;
        desk.name = QStringLiteral("Ren");
        store->editState([&](OfficeState& state) {
            state.offices.append(other);
            state.desks.append(desk);
        });
        return {other.id, desk.id};
    }

    void editDesk(const QUuid& id, const std::function<void(Desk&)>& edit)
    {
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks) {
                if (desk.id == id)
                    edit(desk);
            }
        });
    }

    void editProject(const QUuid& id, const std::function<void(OfficeProject&)>& edit)
    {
        store->editState([&](OfficeState& state) {
            for (OfficeProject& project : *state.projects) {
                if (project.id == id)
                    edit(project);
            }
        });
    }

    test::ManualClock clock;
};

// ---- Saving and removing ------------------------------------------------------------------------

TEST_F(EventRuleStoreTest, SaveRefusesARuleTheOfficeCannotTakeAndChangesNothing)
{
    const auto [remoteOffice, remoteAgent] = addOffice(QStringLiteral("openclaw"));
    const auto [annex, annexAgent] = addOffice(Office::localDriver);
    const QUuid archivedAgent = newID();
    Desk archived;
    archived.id = archivedAgent;
    archived.officeID = office;
    archived.name = QStringLiteral("Old");
    archived.archived = true;
    store->editState([&](OfficeState& state) { state.desks.append(archived); });
    const QUuid annexProject = test::addProjectTo(*store, annex);
    const QUuid shelvedProject = test::addProjectTo(*store, office, [](OfficeProject& p) { p.archived = true; });

    // A rule of the annex that the cases below try to move into this office.
    OfficeEventRule annexRule = rule();
    annexRule.officeID = annex;
    annexRule.agentID = annexAgent;
    save(annexRule);

    struct Case {
        const char* name;
        std::function<void(OfficeEventRule&)> edit;
        QString text;
    };
    const Case cases[] = {
        {"blank title", [](OfficeEventRule& r) { r.title = QStringLiteral(" \n "); }, invalidText},
        {"cooldown of a day and a minute", [](OfficeEventRule& r) { r.cooldownMinutes = 1441; }, invalidText},
        {"no daily firing", [](OfficeEventRule& r) { r.dailyLimit = 0; }, invalidText},
        {"unknown office", [](OfficeEventRule& r) { r.officeID = newID(); }, agentText},
        {"remote office",
         [&](OfficeEventRule& r) {
             r.officeID = remoteOffice;
             r.agentID = remoteAgent;
         },
         agentText},
        {"unknown agent", [](OfficeEventRule& r) { r.agentID = newID(); }, agentText},
        {"agent of another office", [&](OfficeEventRule& r) { r.agentID = annexAgent; }, agentText},
        {"archived agent", [&](OfficeEventRule& r) { r.agentID = archivedAgent; }, agentText},
        {"unknown project", [](OfficeEventRule& r) { r.projectID = newID(); }, projectText},
        {"project of another office", [&](OfficeEventRule& r) { r.projectID = annexProject; }, projectText},
        {"archived project", [&](OfficeEventRule& r) { r.projectID = shelvedProject; }, projectText},
        {"a stored rule of another office", [&](OfficeEventRule& r) { r.id = annexRule.id; }, moveText},
    };
    const QList<OfficeEventRule> before = rules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeEventRule r = rule();
        c.edit(r);
        const auto saved = automations::saveEventRule(*store, r);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), RunFailure::blocked(c.text));
        EXPECT_EQ(rules(), before);
    }
}

TEST_F(EventRuleStoreTest, SaveAcceptsPausedOfficesAndAgentsAndAProjectOfAnyStatus)
{
    const QUuid done = test::addProjectTo(*store, office, [](OfficeProject& p) { p.status = ProjectStatus::completed; });
    store->editState([&](OfficeState& state) { state.offices.first().paused = true; });
    editDesk(worker, [](Desk& desk) { desk.paused = true; });
    OfficeEventRule r = rule();
    r.projectID = done;
    save(r);
    EXPECT_EQ(rules(), QList<OfficeEventRule>{stored(r.id)});
    EXPECT_EQ(fromDisk().eventRules, store->state().eventRules);
}

TEST_F(EventRuleStoreTest, SaveKeepsTheStoredBookkeepingAndEverythingElseAsGiven)
{
    OfficeEventRule first = rule();
    first.createdAt = noon.addingSeconds(-86400);
    first.lastFiredAt = noon.addingSeconds(-60);
    save(first);
    // A new rule counts from its first save; a last firing the caller sends along is left alone.
    OfficeEventRule expected = first;
    expected.createdAt = noon;
    EXPECT_EQ(stored(first.id), expected);

    const OfficeEventRule second = rule(OfficeEventKind::projectChanged);
    clock.advance(30);
    save(second);

    store->editState([&](OfficeState& state) { (*state.eventRules)[0].lastFiredAt = noon.addingSeconds(10); });
    clock.advance(600);
    OfficeEventRule edited = first;
    edited.title = QStringLiteral("  Review again  ");
    edited.kind = OfficeEventKind::taskFailed;
    edited.prompt = QStringLiteral("Look again.");
    edited.enabled = false;
    edited.cooldownMinutes = 1440;
    edited.dailyLimit = 1;
    edited.createdAt = noon.addingSeconds(5000);
    edited.lastFiredAt.reset();
    save(edited);

    expected = edited;
    expected.createdAt = noon;
    expected.lastFiredAt = noon.addingSeconds(10);
    ASSERT_EQ(rules().size(), 2);
    EXPECT_EQ(rules()[0], expected) << "an edit keeps its place in the list";
    EXPECT_EQ(rules()[1].id, second.id);
    EXPECT_EQ(rules()[1].createdAt, noon.addingSeconds(30));
    EXPECT_EQ(fromDisk().eventRules, store->state().eventRules);
}

TEST_F(EventRuleStoreTest, TheRuleLimitCountsEveryOfficeAndStillTakesEdits)
{
    const auto [annex, annexAgent] = addOffice(Office::localDriver);
    QList<OfficeEventRule> full;
    for (int n = 0; n < 200; ++n) {
        OfficeEventRule r = rule();
        if (n == 0) {
            r.officeID = annex;
            r.agentID = annexAgent;
        }
        full.append(r);
    }
    store->editState([&](OfficeState& state) { state.eventRules = full; });

    const auto refused = automations::saveEventRule(*store, rule());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), RunFailure::blocked(limitText));
    EXPECT_EQ(rules(), full);

    OfficeEventRule edit = full[7];
    edit.title = QStringLiteral("Edited");
    save(edit);
    EXPECT_EQ(rules().size(), 200);
    EXPECT_EQ(rules()[7].title, QStringLiteral("Edited"));

    ASSERT_TRUE(automations::removeEventRule(*store, full[0].id));
    save(rule());
    EXPECT_EQ(rules().size(), 200);
}

TEST_F(EventRuleStoreTest, RemoveDropsOnlyTheRuleAndLeavesItsJobsAndReceipts)
{
    const OfficeEventRule a = rule();
    const OfficeEventRule b = rule();
    const OfficeEventRule c = rule();
    save(a);
    save(b);
    save(c);
    const QUuid job = addJob(JobStatus::done, [&](Job& j) { j.eventRuleID = b.id; });
    OfficeEventReceipt receipt;
    receipt.id = OfficeEventReceipt::occurrenceKey(b.id, QStringLiteral("project:X:1"));
    receipt.ruleID = b.id;
    receipt.jobID = job;
    store->editState([&](OfficeState& state) { state.eventReceipts = QList<OfficeEventReceipt>{receipt}; });

    ASSERT_TRUE(automations::removeEventRule(*store, b.id));
    ASSERT_EQ(rules().size(), 2);
    EXPECT_EQ(rules()[0].id, a.id);
    EXPECT_EQ(rules()[1].id, c.id);
    EXPECT_EQ(receipts(), QList<OfficeEventReceipt>{receipt});
    EXPECT_TRUE(store->job(job));
    EXPECT_EQ(fromDisk().eventRules, store->state().eventRules);

    // An unknown id changes nothing, yet the document is written: a change made beside the store's
    // operations reaches the disk with it.
    store->editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Written"); });
    ASSERT_TRUE(automations::removeEventRule(*store, newID()));
    EXPECT_EQ(rules().size(), 2);
    EXPECT_EQ(fromDisk().offices.first().name, QStringLiteral("Written"));

    // A document without rules keeps none after a removal.
    store->editState([](OfficeState& state) { state.eventRules.reset(); });
    ASSERT_TRUE(automations::removeEventRule(*store, a.id));
    EXPECT_FALSE(store->state().eventRules);
}

TEST_F(EventRuleStoreTest, AFailedWriteReportsTheStoresOwnTextAndChangesNothing)
{
    blockWrites();
    const auto saved = automations::saveEventRule(*store, rule());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), RunFailure::Kind::execution);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(saved.error().message(), *store->saveIssue());
    EXPECT_TRUE(saved.error().message().startsWith(QStringLiteral("Could not write local data. ")));
    EXPECT_FALSE(store->state().eventRules) << "an absent list stays absent";
    allowWrites();

    const OfficeEventRule r = rule();
    save(r);
    const QList<OfficeEventRule> before = rules();
    blockWrites();
    OfficeEventRule edited = r;
    edited.title = QStringLiteral("Edited");
    const auto editing = automations::saveEventRule(*store, edited);
    ASSERT_FALSE(editing);
    EXPECT_EQ(editing.error().kind(), RunFailure::Kind::execution);
    EXPECT_EQ(rules(), before);
    const auto removing = automations::removeEventRule(*store, r.id);
    ASSERT_FALSE(removing);
    EXPECT_EQ(removing.error(), RunFailure::execution(*store->saveIssue()));
    EXPECT_EQ(rules(), before);
}

} // namespace

} // namespace lnh
