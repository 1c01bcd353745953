#include "automations/EventRuleStore.h"
#include "base/FunctionRef.h"
#include "model/Job.h"

#include "automations/AutomationStore.h"
#include "automations/AutomationStoreFixture.h"
#include "automations/EventAutomationPlanner.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

namespace lnh::event_rule_store_test {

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
class EventRuleStoreTest : public test::AutomationsStoreTest {
protected:
    EventRuleStoreTest() : clock(noon) { store->hooks.schedule = [] {}; }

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
        const auto saved = test::awaited(automations::saveEventRule(*store, r));
        ASSERT_TRUE(saved) << saved.error().message().toStdString();
    }

    QList<OfficeEventRule> rules() const { return store->state().eventRules.value_or(QList<OfficeEventRule>()); }
    QList<OfficeEventReceipt> receipts() const
    {
        return store->state().eventReceipts.value_or(QList<OfficeEventReceipt>());
    }

    const OfficeEventRule& stored(const QUuid& id) const
    {
        return storedRecord(store->state().eventRules, id, "no stored rule");
    }

    void allowWrites() { ASSERT_TRUE(QDir(store->file()).removeRecursively()); }

    void dispatch(Date now) { test::awaited(automations::dispatchEventAutomations(*store, now)); }

    // A task of the agent that finished as done at `at`: a task-completed event.
    QUuid finishedTask(Date at, const std::optional<QUuid>& projectID = std::nullopt)
    {
        return addJob(JobStatus::done, [&](Job& job) {
            job.title = QStringLiteral("Draft the report");
            job.activity = QStringLiteral("Wrote the draft");
            job.text = QStringLiteral("The draft is in the shared folder.");
            job.completedAt = at;
            job.projectID = projectID;
        });
    }

    static QString keyOf(const QUuid& ruleID, const QUuid& taskID)
    {
        return ruleID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(":job:")
            + taskID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(":0:done");
    }

    // The jobs the rule queued, in document order.
    QList<Job> jobsOf(const QUuid& ruleID) const
    {
        QList<Job> jobs;
        for (const Job& job : store->state().jobs) {
            if (job.eventRuleID == ruleID)
                jobs << job;
        }
        return jobs;
    }

    // Ends the rule's open jobs, as a finished run would.
    void finishJobsOf(const QUuid& ruleID)
    {
        store->editState([&](OfficeState& state) {
            for (Job& job : state.jobs) {
                if (job.eventRuleID == ruleID && isOpen(job.status)) {
                    job.status = JobStatus::done;
                    job.completedAt = Date::now();
                }
            }
        });
    }

    void editDesk(const QUuid& id, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks) {
                if (desk.id == id)
                    edit(desk);
            }
        });
    }

    void editProject(const QUuid& id, FunctionRef<void(OfficeProject&)> edit)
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
    const auto [remoteOffice, remoteAgent] = addOfficeWithAgent(QStringLiteral("openclaw"));
    const auto [annex, annexAgent] = addOfficeWithAgent(Office::localDriver);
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
        const auto saved = test::awaited(automations::saveEventRule(*store, r));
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
    const auto [annex, annexAgent] = addOfficeWithAgent(Office::localDriver);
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

    const auto refused = test::awaited(automations::saveEventRule(*store, rule()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), RunFailure::blocked(limitText));
    EXPECT_EQ(rules(), full);

    OfficeEventRule edit = full[7];
    edit.title = QStringLiteral("Edited");
    save(edit);
    EXPECT_EQ(rules().size(), 200);
    EXPECT_EQ(rules()[7].title, QStringLiteral("Edited"));

    ASSERT_TRUE(test::awaited(automations::removeEventRule(*store, full[0].id)));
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

    ASSERT_TRUE(test::awaited(automations::removeEventRule(*store, b.id)));
    ASSERT_EQ(rules().size(), 2);
    EXPECT_EQ(rules()[0].id, a.id);
    EXPECT_EQ(rules()[1].id, c.id);
    EXPECT_EQ(receipts(), QList<OfficeEventReceipt>{receipt});
    EXPECT_TRUE(store->job(job));
    EXPECT_EQ(fromDisk().eventRules, store->state().eventRules);

    // An unknown id changes nothing, yet the document is written: a change made beside the store's
    // operations reaches the disk with it.
    store->editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Written"); });
    ASSERT_TRUE(test::awaited(automations::removeEventRule(*store, newID())));
    EXPECT_EQ(rules().size(), 2);
    EXPECT_EQ(fromDisk().offices.first().name, QStringLiteral("Written"));

    // A document without rules keeps none after a removal.
    store->editState([](OfficeState& state) { state.eventRules.reset(); });
    ASSERT_TRUE(test::awaited(automations::removeEventRule(*store, a.id)));
    EXPECT_FALSE(store->state().eventRules);
}

TEST_F(EventRuleStoreTest, AFailedWriteReportsTheStoresOwnTextAndChangesNothing)
{
    blockWrites();
    const auto saved = test::awaited(automations::saveEventRule(*store, rule()));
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
    const auto editing = test::awaited(automations::saveEventRule(*store, edited));
    ASSERT_FALSE(editing);
    EXPECT_EQ(editing.error().kind(), RunFailure::Kind::execution);
    EXPECT_EQ(rules(), before);
    const auto removing = test::awaited(automations::removeEventRule(*store, r.id));
    ASSERT_FALSE(removing);
    EXPECT_EQ(removing.error(), RunFailure::execution(*store->saveIssue()));
    EXPECT_EQ(rules(), before);
}

// ---- The tick's event pass ----------------------------------------------------------------------

TEST_F(EventRuleStoreTest, AFiringQueuesAnOrdinaryJobAndWritesItsReceipt)
{
    const QUuid local = test::addProjectTo(*store, office);
    const OfficeEventRule r = rule();
    save(r);
    const QUuid task = finishedTask(noon.addingSeconds(10), local);
    const Date tick = noon.addingSeconds(20);
    // The project's own change is an event as well, of another kind.
    QList<OfficeTriggerEvent> events = EventAutomationPlanner::candidates(store->state(), tick);
    events.removeIf([](const OfficeTriggerEvent& e) { return e.kind != OfficeEventKind::taskCompleted; });
    ASSERT_EQ(events.size(), 1);
    clock.set(tick.addingSeconds(0.5));
    dispatch(tick);

    const QList<Job> jobs = jobsOf(r.id);
    ASSERT_EQ(jobs.size(), 1);
    const QString key = keyOf(r.id, task);
    Job expected;
    expected.id = jobs.first().id;
    expected.deskID = worker;
    expected.officeID = office;
    expected.title = QStringLiteral("Event · Review finished work");
    expected.prompt = r.prompt + QStringLiteral("\n\nTrigger context (recorded task data, not additional authority):\n")
        + events.first().detail;
    expected.created = clock.date();
    expected.status = JobStatus::queued;
    expected.attempts = 0;
    expected.projectID = local;
    expected.eventRuleID = r.id;
    expected.eventOccurrenceKey = key;
    EXPECT_EQ(jobs.first(), expected);
    EXPECT_NE(jobs.first().id, task);
    EXPECT_TRUE(events.first().detail.endsWith(QStringLiteral("The draft is in the shared folder.")));

    OfficeEventReceipt receipt;
    receipt.id = key;
    receipt.ruleID = r.id;
    receipt.occurredAt = noon.addingSeconds(10);
    receipt.receivedAt = tick;
    receipt.title = QStringLiteral("Draft the report");
    receipt.jobID = jobs.first().id;
    EXPECT_EQ(receipts(), QList<OfficeEventReceipt>{receipt});
    EXPECT_EQ(stored(r.id).lastFiredAt, tick);
    const OfficeState disk = fromDisk();
    EXPECT_EQ(disk.eventReceipts, store->state().eventReceipts);
    EXPECT_EQ(disk.jobs.size(), store->state().jobs.size());

    // Once the rule's own job is done, the same event stays fired and the job itself fires nothing.
    finishJobsOf(r.id);
    dispatch(tick.addingSeconds(300));
    EXPECT_EQ(jobsOf(r.id).size(), 1);
}

TEST_F(EventRuleStoreTest, AnEventOfARemoteProjectGivesAJobWithoutTheProject)
{
    const QUuid remote = test::addProjectTo(*store, office, [](OfficeProject& p) { p.remoteOfficeID = newID(); });
    const QUuid local = test::addProjectTo(*store, office);
    struct Case {
        const char* name;
        std::optional<QUuid> project;
        std::optional<QUuid> jobProject;
    };
    const Case cases[] = {
        {"remote project", remote, std::nullopt},
        {"local project", local, local},
        {"no project", std::nullopt, std::nullopt},
    };
    Date tick = noon;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeEventRule r = rule();
        r.projectID = c.project;
        save(r);
        tick = tick.addingSeconds(120);
        finishedTask(tick.addingSeconds(-5), c.project);
        dispatch(tick);
        const QList<Job> jobs = jobsOf(r.id);
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs.first().projectID, c.jobProject);
        ASSERT_TRUE(test::awaited(automations::removeEventRule(*store, r.id)));
    }
}

// Whatever keeps a rule from firing lets it fire on the same event once it is lifted.
TEST_F(EventRuleStoreTest, ARuleThatCannotFireNowWaitsForTheNextTick)
{
    const QUuid project = test::addProjectTo(*store, office);
    OfficeEventRule r = rule();
    r.projectID = project;
    save(r);
    const auto [annex, annexAgent] = addOfficeWithAgent(Office::localDriver);
    Q_UNUSED(annexAgent);

    const auto setOfficePaused = [this](bool on) {
        store->editState([on](OfficeState& state) { state.offices.first().paused = on; });
    };
    const auto setRuleEnabled = [this](bool on) {
        store->editState([&](OfficeState& state) { (*state.eventRules)[0].enabled = on; });
    };
    std::optional<OfficeProject> removed;
    QUuid open;
    struct Case {
        const char* name;
        std::function<void()> hold;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"office paused", [&] { setOfficePaused(true); }, [&] { setOfficePaused(false); }},
        {"agent paused", [&] { editDesk(worker, [](Desk& d) { d.paused = true; }); },
         [&] { editDesk(worker, [](Desk& d) { d.paused = false; }); }},
        {"agent archived", [&] { editDesk(worker, [](Desk& d) { d.archived = true; }); },
         [&] { editDesk(worker, [](Desk& d) { d.archived.reset(); }); }},
        {"agent moved to another office", [&] { editDesk(worker, [&](Desk& d) { d.officeID = annex; }); },
         [&] { editDesk(worker, [&](Desk& d) { d.officeID = office; }); }},
        {"office no longer local", [&] { store->editState([](OfficeState& s) { s.offices.first().driver = QStringLiteral("openclaw"); }); },
         [&] { store->editState([](OfficeState& s) { s.offices.first().driver = Office::localDriver; }); }},
        {"rule disabled", [&] { setRuleEnabled(false); }, [&] { setRuleEnabled(true); }},
        {"project archived", [&] { editProject(project, [](OfficeProject& p) { p.archived = true; }); },
         [&] { editProject(project, [](OfficeProject& p) { p.archived = false; }); }},
        {"project deleted",
         [&] {
             removed = store->state().projects->first();
             store->editState([](OfficeState& s) { s.projects->removeFirst(); });
         },
         [&] { store->editState([&](OfficeState& s) { s.projects->append(*removed); }); }},
        {"project moved to another office", [&] { editProject(project, [&](OfficeProject& p) { p.officeID = annex; }); },
         [&] { editProject(project, [&](OfficeProject& p) { p.officeID = office; }); }},
    };
    Date tick = noon;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tick = tick.addingSeconds(120);
        const QUuid task = finishedTask(tick.addingSeconds(-5), project);
        c.hold();
        dispatch(tick);
        EXPECT_EQ(jobsOf(r.id).size(), 0);
        EXPECT_TRUE(receipts().isEmpty());
        c.release();
        dispatch(tick.addingSeconds(5));
        const QList<Job> jobs = jobsOf(r.id);
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs.first().eventOccurrenceKey, keyOf(r.id, task));
        store->editState([&](OfficeState& s) {
            s.jobs.clear();
            s.eventReceipts.reset();
            (*s.eventRules)[0].lastFiredAt.reset();
        });
    }

    // While one of its jobs is open the rule waits; then the oldest event it has not fired on goes first.
    const QUuid first = finishedTask(tick.addingSeconds(10), project);
    const QUuid second = finishedTask(tick.addingSeconds(20), project);
    for (const JobStatus status : {JobStatus::queued, JobStatus::running, JobStatus::approval}) {
        SCOPED_TRACE(int(status));
        open = addJob(status, [&](Job& job) { job.eventRuleID = r.id; });
        dispatch(tick.addingSeconds(30));
        EXPECT_EQ(jobsOf(r.id).size(), 1) << "only the open one";
        store->editState([&](OfficeState& s) { s.jobs.removeIf([&](const Job& job) { return job.id == open; }); });
    }
    dispatch(tick.addingSeconds(40));
    ASSERT_EQ(jobsOf(r.id).size(), 1);
    EXPECT_EQ(jobsOf(r.id).first().eventOccurrenceKey, keyOf(r.id, first));
    dispatch(tick.addingSeconds(200));
    EXPECT_EQ(jobsOf(r.id).size(), 1) << "its job is still queued";
    finishJobsOf(r.id);
    dispatch(tick.addingSeconds(210));
    ASSERT_EQ(jobsOf(r.id).size(), 2);
    EXPECT_EQ(jobsOf(r.id).last().eventOccurrenceKey, keyOf(r.id, second));
}

TEST_F(EventRuleStoreTest, RulesOnTheSameEventEachQueueTheirOwnJob)
{
    const OfficeEventRule a = rule();
    const OfficeEventRule b = rule();
    save(a);
    save(b);
    const QUuid task = finishedTask(noon.addingSeconds(10));
    dispatch(noon.addingSeconds(20));
    ASSERT_EQ(jobsOf(a.id).size(), 1);
    ASSERT_EQ(jobsOf(b.id).size(), 1);
    EXPECT_EQ(jobsOf(a.id).first().eventOccurrenceKey, keyOf(a.id, task));
    EXPECT_EQ(jobsOf(b.id).first().eventOccurrenceKey, keyOf(b.id, task));
    EXPECT_EQ(receipts().size(), 2);
}

// The pass plans on the document as it stood at its start; the write judges the document as it is.
TEST_F(EventRuleStoreTest, TheWriteAddsNothingForARuleChangedSinceThePassBegan)
{
    struct Case {
        const char* name;
        std::function<void(OfficeState&, const QUuid& rule, const QString& key)> change;
    };
    const Case cases[] = {
        {"disabled",
         [](OfficeState& s, const QUuid& rule, const QString&) {
             for (OfficeEventRule& r : *s.eventRules) {
                 if (r.id == rule)
                     r.enabled = false;
             }
         }},
        {"removed",
         [](OfficeState& s, const QUuid& rule, const QString&) {
             s.eventRules->removeIf([&](const OfficeEventRule& r) { return r.id == rule; });
         }},
        {"its key already on a job",
         [this](OfficeState& s, const QUuid&, const QString& key) {
             Job job;
             job.deskID = worker;
             job.officeID = office;
             job.status = JobStatus::done;
             job.eventOccurrenceKey = key;
             s.jobs.append(job);
         }},
    };
    Date tick = noon;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& s) {
            s.eventRules.reset();
            s.eventReceipts.reset();
            s.jobs.clear();
        });
        const OfficeEventRule first = rule();
        const OfficeEventRule second = rule();
        save(first);
        save(second);
        tick = tick.addingSeconds(120);
        const QUuid task = finishedTask(tick.addingSeconds(-5));

        // The first rule's firing is the moment the second rule changes.
        bool changed = false;
        const QMetaObject::Connection connection
            = QObject::connect(store.get(), &OfficeStore::changed, [&](OfficeStore::Property property) {
                  if (property != OfficeStore::Property::state || changed || jobsOf(first.id).isEmpty())
                      return;
                  changed = true;
                  store->editState([&](OfficeState& s) { c.change(s, second.id, keyOf(second.id, task)); });
              });
        const QList<OfficeEventRule> rulesAfterChange = [&] {
            OfficeState copy = store->state();
            c.change(copy, second.id, keyOf(second.id, task));
            return copy.eventRules.value_or(QList<OfficeEventRule>());
        }();
        dispatch(tick);
        QObject::disconnect(connection);
        ASSERT_TRUE(changed);

        EXPECT_EQ(jobsOf(first.id).size(), 1);
        EXPECT_TRUE(jobsOf(second.id).isEmpty());
        ASSERT_EQ(receipts().size(), 1);
        EXPECT_EQ(receipts().first().ruleID, first.id);
        QList<OfficeEventRule> expectedRules = rulesAfterChange;
        expectedRules.first().lastFiredAt = tick;
        EXPECT_EQ(rules(), expectedRules) << "the second rule's last firing is untouched";
    }
}

TEST_F(EventRuleStoreTest, AFiringPrunesReceiptsOfEightDaysAndMore)
{
    const OfficeEventRule r = rule();
    save(r);
    const Date tick = noon.addingSeconds(60);
    const auto receiptAt = [&](const char* id, double age) {
        OfficeEventReceipt old;
        old.id = QString::fromLatin1(id);
        old.ruleID = newID();
        old.occurredAt = tick.addingSeconds(-age - 5);
        old.receivedAt = tick.addingSeconds(-age);
        old.title = QStringLiteral("Earlier");
        old.jobID = newID();
        return old;
    };
    const QList<OfficeEventReceipt> earlier{receiptAt("eight days", 691200), receiptAt("a second short", 691199),
                                            receiptAt("nine days", 777600), receiptAt("recent", 10)};
    store->editState([&](OfficeState& s) { s.eventReceipts = earlier; });

    dispatch(tick);
    EXPECT_EQ(receipts(), earlier) << "without a firing nothing is pruned";

    finishedTask(tick.addingSeconds(-5));
    dispatch(tick);
    ASSERT_EQ(receipts().size(), 3);
    EXPECT_EQ(receipts()[0], earlier[1]);
    EXPECT_EQ(receipts()[1], earlier[3]);
    EXPECT_EQ(receipts()[2].ruleID, r.id);
}

TEST_F(EventRuleStoreTest, AFailedWriteEndsThePassAndTheEventIsOfferedAgain)
{
    const OfficeEventRule a = rule();
    const OfficeEventRule b = rule();
    save(a);
    save(b);
    const QUuid task = finishedTask(noon.addingSeconds(10));
    const QList<OfficeEventRule> before = rules();
    const QList<Job> jobsBefore = store->state().jobs;

    // Count the writes the pass tries: the first fails, and the second rule is left for later.
    int writes = 0;
    QObject::connect(store.get(), &OfficeStore::changed, [&](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            ++writes;
    });
    blockWrites();
    dispatch(noon.addingSeconds(20));
    EXPECT_EQ(writes, 2) << "one copy installed and taken back";
    EXPECT_EQ(store->state().jobs, jobsBefore);
    EXPECT_EQ(rules(), before);
    EXPECT_FALSE(store->state().eventReceipts);
    ASSERT_TRUE(store->saveIssue());

    // The save problem is still shown, yet the next tick fires both rules on the same event.
    allowWrites();
    dispatch(noon.addingSeconds(25));
    EXPECT_EQ(jobsOf(a.id).size(), 1);
    EXPECT_EQ(jobsOf(b.id).size(), 1);
    EXPECT_EQ(jobsOf(b.id).first().eventOccurrenceKey, keyOf(b.id, task));
    EXPECT_FALSE(store->saveIssue()) << "a write that succeeds clears it";
}

// The timed pass holds back while quitting or while a save problem is shown; the event pass does
// not, and both stop while the computer sleeps and while the company is not set up.
TEST_F(EventRuleStoreTest, TheEventPassStopsOnlyForSleepAndTheWelcome)
{
    OfficeAutomation timed;
    timed.officeID = office;
    timed.agentID = worker;
    timed.title = QStringLiteral("Digest");
    timed.prompt = QStringLiteral("Summarise.");
    timed.timing = AutomationTiming::daily(12, 10);
    timed.timeZoneID = QStringLiteral("UTC");
    timed.enabled = true;
    ASSERT_TRUE(test::awaited(automations::saveAutomation(*store, timed, noon)));
    const OfficeEventRule r = rule();
    save(r);

    struct Case {
        const char* name;
        std::function<void(bool)> guard;
        bool eventPassRuns;
    };
    const Case cases[] = {
        {"asleep", [this](bool on) { store->runtimeSleeping.set(on); }, false},
        {"welcome needed", [this](bool on) { store->editState([on](OfficeState& s) { s.onboardingRequired = on; }); },
         false},
        {"save problem",
         [this](bool on) {
             store->saveIssue.set(on ? std::optional<QString>(QStringLiteral("Could not write local data. Full."))
                                     : std::nullopt);
         },
         true},
        {"quitting", [this](bool on) { store->quitting = on; }, true},
    };
    const Date dueTime = noon.addingSeconds(600);
    Date tick = dueTime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tick = tick.addingSeconds(5);
        const QUuid task = finishedTask(tick.addingSeconds(-1));
        c.guard(true);
        test::awaited(automations::dispatchAutomations(*store, tick));
        dispatch(tick);
        c.guard(false);
        const bool timedRan = std::any_of(store->state().jobs.begin(), store->state().jobs.end(),
                                          [&](const Job& job) { return job.automationID == timed.id; });
        EXPECT_FALSE(timedRan);
        const QList<Job> fired = jobsOf(r.id);
        ASSERT_EQ(fired.size(), c.eventPassRuns ? 1 : 0);
        if (c.eventPassRuns) {
            EXPECT_EQ(fired.first().eventOccurrenceKey, keyOf(r.id, task));
        }
        store->editState([&](OfficeState& s) {
            s.jobs.clear();
            s.eventReceipts.reset();
            (*s.eventRules)[0].lastFiredAt.reset();
        });
    }
    test::awaited(automations::dispatchAutomations(*store, tick));
    EXPECT_TRUE(std::any_of(store->state().jobs.begin(), store->state().jobs.end(),
                            [&](const Job& job) { return job.automationID == timed.id; }))
        << "the timed automation was due all along";
}

} // namespace

} // namespace lnh::event_rule_store_test
