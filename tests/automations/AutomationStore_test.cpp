#include "automations/AutomationStore.h"
#include "model/Job.h"

#include "automations/AutomationPlanner.h"
#include "automations/AutomationStoreFixture.h"
#include "support/Tasks.h"

#include <limits>

namespace lnh {

namespace {

Date utc(int year, int month, int day, int hour, int minute, double second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC)).addingSeconds(second);
}

// Monday 2 March 2026, 09:00 UTC: the due time most cases revolve around.
const Date nineAM = utc(2026, 3, 2, 9, 0);

QString keyAt(const QUuid& id, Date scheduledAt)
{
    return AutomationOccurrence{id, scheduledAt}.key();
}

// A store with a company that is set up, whose scheduling passes are counted.
class AutomationStoreTest : public test::AutomationsStoreTest {
protected:
    AutomationStoreTest() { store->hooks.schedule = [this] { ++scheduled; }; }

    OfficeAutomation automation(AutomationTiming timing,
                                AutomationMissedRunPolicy policy = AutomationMissedRunPolicy::skip) const
    {
        OfficeAutomation a;
        a.officeID = office;
        a.agentID = worker;
        a.title = QStringLiteral("Morning digest");
        a.prompt = QStringLiteral("Summarise what came in overnight.");
        a.timing = timing;
        a.timeZoneID = QStringLiteral("UTC");
        a.missedRunPolicy = policy;
        a.enabled = true;
        return a;
    }

    // Saves and fails the test when the store refuses.
    void save(const OfficeAutomation& a, Date now)
    {
        const auto saved = test::awaited(automations::saveAutomation(*store, a, now));
        ASSERT_TRUE(saved) << saved.error().message.toStdString();
    }

    const OfficeAutomation& stored(const QUuid& id) const
    {
        return storedRecord(store->state().automations, id, "no stored automation");
    }

    // The occurrence keys of the jobs the automation made, in document order.
    QStringList keysOf(const QUuid& id) const
    {
        QStringList keys;
        for (const Job& job : store->state().jobs) {
            if (job.automationID == id)
                keys << job.automationOccurrenceKey.value_or(QStringLiteral("(no key)"));
        }
        return keys;
    }

    void dispatch(Date now) { test::awaited(automations::dispatchAutomations(*store, now)); }

    void allowWrites()
    {
        QDir(store->file()).removeRecursively();
        ASSERT_TRUE(test::awaited(store->retryFailedSave()));
    }

    // Another office with one agent, who becomes `otherDesk`; returns the office.
    QUuid addOffice(const QString& driver)
    {
        const auto [officeID, deskID] = addOfficeWithAgent(driver);
        otherDesk = deskID;
        return officeID;
    }

    int scheduled = 0;
    QUuid otherDesk;
};

// ---- Saving -------------------------------------------------------------------------------------

TEST_F(AutomationStoreTest, ASaveIsRefusedWithTheReasonAndStoresNothing)
{
    const QUuid remote = addOffice(QStringLiteral("openclaw"));
    const QUuid remoteDesk = otherDesk;
    addOffice(QStringLiteral("local"));
    const QUuid annexDesk = otherDesk;
    Desk archived;
    archived.officeID = office;
    archived.name = QStringLiteral("Former");
    archived.archived = true;
    store->editState([&](OfficeState& state) { state.desks.append(archived); });

    const QString chooseAgent = QStringLiteral("Choose an existing agent in this local office.");
    struct Case {
        const char* name;
        std::function<void(OfficeAutomation&)> edit;
        QString message;
    };
    const Case cases[] = {
        {"invalid title", [](OfficeAutomation& a) { a.title = QStringLiteral("   "); },
         QStringLiteral("Give this automation a title of 1–120 characters on one line.")},
        {"remote office", [&](OfficeAutomation& a) {
             a.officeID = remote;
             a.agentID = remoteDesk;
         }, chooseAgent},
        {"unknown office", [](OfficeAutomation& a) { a.officeID = newID(); }, chooseAgent},
        {"unknown desk", [](OfficeAutomation& a) { a.agentID = newID(); }, chooseAgent},
        {"desk of another office", [&](OfficeAutomation& a) { a.agentID = annexDesk; }, chooseAgent},
        {"archived desk", [&](OfficeAutomation& a) { a.agentID = archived.id; }, chooseAgent},
        {"enabled one-time automation in the past",
         [](OfficeAutomation& a) { a.timing = AutomationTiming::once(nineAM.addingSeconds(-1)); },
         QStringLiteral("Choose a future time for this one-time automation.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
        c.edit(a);
        const auto saved = test::awaited(automations::saveAutomation(*store, a, nineAM));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, c.message);
        EXPECT_FALSE(store->state().automations);
    }
    EXPECT_EQ(scheduled, 0) << "saving never schedules";
}

TEST_F(AutomationStoreTest, AFirstSaveCountsFromJustBeforeItAndKeepsNoBookkeepingOfTheCaller)
{
    Desk paused;
    paused.officeID = office;
    paused.name = QStringLiteral("Resting");
    paused.paused = true;
    store->editState([&](OfficeState& state) {
        state.desks.append(paused);
        state.offices.first().paused = true;
    });
    const Date savedAt = utc(2026, 3, 1, 12, 0, 0.25);
    OfficeAutomation first = automation(AutomationTiming::daily(9, 0));
    first.title = QStringLiteral("  Morning digest\n");
    first.agentID = paused.id; // a paused desk in a paused office is a fine target
    first.createdAt = utc(2020, 1, 1, 0, 0);
    first.evaluatedThrough = utc(2030, 1, 1, 0, 0);
    first.lastRunAt = utc(2020, 1, 2, 0, 0);
    first.lastJobID = newID();
    save(first, savedAt);
    const OfficeAutomation second = automation(AutomationTiming::interval(30, utc(2026, 1, 1, 0, 0)));
    save(second, savedAt);

    ASSERT_EQ(store->state().automations->size(), 2);
    const OfficeAutomation& kept = store->state().automations->first();
    EXPECT_EQ(kept.id, first.id);
    EXPECT_EQ(kept.title, QStringLiteral("Morning digest"));
    EXPECT_EQ(kept.createdAt, savedAt);
    EXPECT_EQ(kept.evaluatedThrough, savedAt.addingSeconds(-0.001));
    EXPECT_FALSE(kept.lastRunAt);
    EXPECT_FALSE(kept.lastJobID);
    EXPECT_EQ(store->state().automations->last().id, second.id) << "new ones go at the end";
    EXPECT_EQ(fromDisk().automations, store->state().automations) << "written";
    EXPECT_TRUE(store->state().jobs.isEmpty()) << "saving never dispatches";
}

TEST_F(AutomationStoreTest, ASaveOfAStoredAutomationKeepsItsPlaceAndCountsAgainOnlyWhenTheScheduleChanged)
{
    const Date savedAt = utc(2026, 3, 1, 12, 0);
    const Date resavedAt = utc(2026, 3, 1, 18, 0);
    struct Case {
        const char* name;
        bool storedEnabled;
        void (*edit)(OfficeAutomation&) = nullptr;
        bool keepsEvaluatedThrough;
    };
    const Case cases[] = {
        {"prompt only", true, [](OfficeAutomation& a) { a.prompt = QStringLiteral("Something else."); }, true},
        {"policy only", true, [](OfficeAutomation& a) { a.missedRunPolicy = AutomationMissedRunPolicy::runOnce; }, true},
        {"switched off", true, [](OfficeAutomation& a) { a.enabled = false; }, true},
        {"zone", true, [](OfficeAutomation& a) { a.timeZoneID = QStringLiteral("Europe/Berlin"); }, false},
        {"time of day", true, [](OfficeAutomation& a) { a.timing = AutomationTiming::daily(9, 30); }, false},
        {"switched on", false, [](OfficeAutomation& a) { a.enabled = true; }, false},
        {"unchanged but stored off", false, [](OfficeAutomation&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) { state.automations.reset(); });
        const OfficeAutomation before = automation(AutomationTiming::weekly(2, 7, 0));
        save(before, savedAt);
        OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
        a.enabled = c.storedEnabled;
        save(a, savedAt);
        const OfficeAutomation after = automation(AutomationTiming::weekly(4, 7, 0));
        save(after, savedAt);
        // As a run leaves it.
        const QUuid lastJob = newID();
        store->editState([&](OfficeState& state) {
            OfficeAutomation& s = (*state.automations)[1];
            s.evaluatedThrough = utc(2026, 3, 1, 15, 0);
            s.lastRunAt = utc(2026, 3, 1, 14, 0);
            s.lastJobID = lastJob;
        });

        OfficeAutomation edited = stored(a.id);
        c.edit(edited);
        edited.createdAt = resavedAt; // whatever the caller sends, the store keeps its own
        edited.lastRunAt.reset();
        edited.lastJobID = newID();
        save(edited, resavedAt);

        ASSERT_EQ(store->state().automations->size(), 3);
        const OfficeAutomation& now = store->state().automations->at(1);
        EXPECT_EQ(now.id, a.id);
        EXPECT_EQ(now.createdAt, savedAt);
        EXPECT_EQ(now.lastRunAt, utc(2026, 3, 1, 14, 0));
        EXPECT_EQ(now.lastJobID, lastJob);
        EXPECT_EQ(now.evaluatedThrough, c.keepsEvaluatedThrough ? utc(2026, 3, 1, 15, 0) : resavedAt);
    }
}

TEST_F(AutomationStoreTest, AnAutomationCannotMoveToAnotherOffice)
{
    const QUuid annex = addOffice(QStringLiteral("local"));
    const OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
    save(a, nineAM);
    OfficeAutomation moved = a;
    moved.officeID = annex;
    moved.agentID = otherDesk;
    const auto saved = test::awaited(automations::saveAutomation(*store, moved, nineAM));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, QStringLiteral("An automation cannot change offices."));
    EXPECT_EQ(stored(a.id).officeID, office);
}

TEST_F(AutomationStoreTest, AOneTimeAutomationInThePastIsSavedOnlyOffOrUnchanged)
{
    const Date yesterday = nineAM.addingSeconds(-86400);
    const QString future = QStringLiteral("Choose a future time for this one-time automation.");

    OfficeAutomation off = automation(AutomationTiming::once(yesterday));
    off.enabled = false;
    save(off, nineAM);
    OfficeAutomation on = off;
    on.enabled = true;
    const auto enabling = test::awaited(automations::saveAutomation(*store, on, nineAM));
    ASSERT_FALSE(enabling);
    EXPECT_EQ(enabling.error().message, future);
    EXPECT_FALSE(stored(off.id).enabled);

    // Saved while its time was ahead and still on: saving it again unchanged after its time is fine,
    // moving it to another past time is not.
    const OfficeAutomation pending = automation(AutomationTiming::once(nineAM));
    save(pending, nineAM.addingSeconds(-3600));
    OfficeAutomation retitled = pending;
    retitled.title = QStringLiteral("Renamed");
    save(retitled, nineAM.addingSeconds(60));
    EXPECT_EQ(stored(pending.id).title, QStringLiteral("Renamed"));
    OfficeAutomation moved = pending;
    moved.timing = AutomationTiming::once(nineAM.addingSeconds(30));
    const auto moving = test::awaited(automations::saveAutomation(*store, moved, nineAM.addingSeconds(60)));
    ASSERT_FALSE(moving);
    EXPECT_EQ(moving.error().message, future);
}

TEST_F(AutomationStoreTest, TheFiftyFirstAutomationOfAnOfficeIsRefused)
{
    const QUuid annex = addOffice(QStringLiteral("local"));
    OfficeAutomation elsewhere = automation(AutomationTiming::daily(9, 0));
    elsewhere.officeID = annex;
    elsewhere.agentID = otherDesk;
    save(elsewhere, nineAM);
    for (int i = 0; i < 50; ++i) {
        OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
        a.enabled = i % 2 == 0; // switched off ones count too
        save(a, nineAM);
    }
    const auto refused = test::awaited(automations::saveAutomation(*store, automation(AutomationTiming::daily(9, 0)), nineAM));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("This office already has 50 automations."));
    EXPECT_EQ(store->state().automations->size(), 51);

    // Replacing one of the fifty is no new automation.
    OfficeAutomation edited = store->state().automations->last();
    edited.prompt = QStringLiteral("Changed.");
    save(edited, nineAM);
    OfficeAutomation another = elsewhere;
    another.id = newID();
    save(another, nineAM);
}

TEST_F(AutomationStoreTest, AFailedWriteOnSaveOrRemoveLeavesTheAutomationsAsTheyWere)
{
    // An office that never had automations keeps no list at all.
    blockWrites();
    const auto saved = test::awaited(automations::saveAutomation(*store, automation(AutomationTiming::daily(9, 0)), nineAM));
    ASSERT_FALSE(saved);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(saved.error().message, *store->saveIssue());
    EXPECT_TRUE(saved.error().message.startsWith(QStringLiteral("Could not write local data. ")));
    EXPECT_FALSE(store->state().automations);
    allowWrites();

    const OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
    save(a, nineAM);
    const std::optional<QList<OfficeAutomation>> before = store->state().automations;
    blockWrites();
    OfficeAutomation edited = a;
    edited.timing = AutomationTiming::daily(10, 0);
    const auto editing = test::awaited(automations::saveAutomation(*store, edited, nineAM.addingSeconds(60)));
    ASSERT_FALSE(editing);
    EXPECT_EQ(store->state().automations, before);
    const auto removing = test::awaited(automations::removeAutomation(*store, a.id));
    ASSERT_FALSE(removing);
    EXPECT_EQ(removing.error().message, *store->saveIssue());
    EXPECT_EQ(store->state().automations, before);
}

TEST_F(AutomationStoreTest, RemovingDeletesEveryCopyOfTheIdAndLeavesItsJobs)
{
    EXPECT_TRUE(test::awaited(automations::removeAutomation(*store, newID()))) << "no list at all";
    EXPECT_FALSE(store->state().automations);

    const OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
    const OfficeAutomation b = automation(AutomationTiming::daily(10, 0));
    save(a, nineAM.addingSeconds(-60));
    save(b, nineAM.addingSeconds(-60));
    store->editState([&](OfficeState& state) { state.automations->append(state.automations->first()); });
    dispatch(nineAM);
    ASSERT_EQ(keysOf(a.id).size(), 1);

    ASSERT_TRUE(test::awaited(automations::removeAutomation(*store, a.id)));
    ASSERT_EQ(store->state().automations->size(), 1);
    EXPECT_EQ(store->state().automations->first().id, b.id);
    EXPECT_EQ(keysOf(a.id).size(), 1) << "its job stays";
    EXPECT_EQ(fromDisk().automations, store->state().automations);
}

// ---- Dispatch -----------------------------------------------------------------------------------

struct DueCase {
    const char* name;
    AutomationTiming timing;
    AutomationMissedRunPolicy policy;
    Date savedAt;
    // Ticks before this one find the computer asleep.
    std::optional<Date> wokeAt;
    QList<Date> ticks;
    QList<Date> due; // the due times that got a job, in order

    friend void PrintTo(const DueCase& c, std::ostream* os) { *os << c.name; }
};

class AutomationDueTimes : public AutomationStoreTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(AutomationDueTimes, TheLatestDueTimeRunsWhenItIsFoundInTime)
{
    const DueCase& c = GetParam();
    const OfficeAutomation a = automation(c.timing, c.policy);
    save(a, c.savedAt);
    for (const Date& tick : c.ticks) {
        store->runtimeSleeping.set(c.wokeAt && tick < *c.wokeAt);
        dispatch(tick);
    }
    QStringList expected;
    for (const Date& due : c.due)
        expected << keyAt(a.id, due);
    EXPECT_EQ(keysOf(a.id), expected);
}

const auto skipMissed = AutomationMissedRunPolicy::skip;
const auto runMissedOnce = AutomationMissedRunPolicy::runOnce;
const Date dayBefore = utc(2026, 3, 1, 12, 0);

INSTANTIATE_TEST_SUITE_P(
    Dispatch, AutomationDueTimes,
    ::testing::Values(
        DueCase{"OnTimeOnce", AutomationTiming::daily(9, 0), skipMissed, dayBefore, {},
                {nineAM.addingSeconds(-2), nineAM.addingSeconds(3), nineAM.addingSeconds(8), nineAM.addingSeconds(3600)}, {nineAM}},
        DueCase{"Skip80sLateAfterSleep", AutomationTiming::daily(9, 0), skipMissed, dayBefore, nineAM.addingSeconds(80),
                {nineAM.addingSeconds(-2), nineAM.addingSeconds(3), nineAM.addingSeconds(80), nineAM.addingSeconds(85)}, {nineAM}},
        DueCase{"Skip120sLateAfterSleepIsPassedOver", AutomationTiming::daily(9, 0), skipMissed, dayBefore,
                nineAM.addingSeconds(120), {nineAM.addingSeconds(3), nineAM.addingSeconds(120), nineAM.addingSeconds(125)}, {}},
        DueCase{"Skip90sLateStillRuns", AutomationTiming::daily(9, 0), skipMissed, dayBefore, {}, {nineAM.addingSeconds(90)}, {nineAM}},
        DueCase{"RunOnceTheSameEvening", AutomationTiming::daily(9, 0), runMissedOnce, dayBefore, utc(2026, 3, 2, 20, 0),
                {nineAM.addingSeconds(3), utc(2026, 3, 2, 20, 0)}, {nineAM}},
        DueCase{"RunOnceNextMorningRunsOnlyThatDay", AutomationTiming::daily(9, 0), runMissedOnce, dayBefore,
                utc(2026, 3, 3, 9, 30), {utc(2026, 3, 3, 9, 30), utc(2026, 3, 3, 9, 31)}, {utc(2026, 3, 3, 9, 0)}},
        DueCase{"RunOnceExactly24hLate", AutomationTiming::once(nineAM), runMissedOnce, dayBefore, {},
                {nineAM.addingSeconds(86400)}, {nineAM}},
        DueCase{"RunOnceMoreThan24hLateIsPassedOver", AutomationTiming::once(nineAM), runMissedOnce, dayBefore, {},
                {nineAM.addingSeconds(86401), nineAM.addingSeconds(86406)}, {}},
        DueCase{"FiveMissedHoursGiveOneJob", AutomationTiming::interval(60, utc(2026, 3, 2, 0, 0)), runMissedOnce,
                utc(2026, 3, 2, 3, 30), utc(2026, 3, 2, 9, 10),
                {utc(2026, 3, 2, 4, 0), utc(2026, 3, 2, 6, 0), utc(2026, 3, 2, 9, 10)}, {nineAM}},
        DueCase{"IntervalStartedBeforeTheSaveRunsNothingEarlier", AutomationTiming::interval(60, utc(2026, 3, 1, 0, 0)),
                runMissedOnce, utc(2026, 3, 2, 8, 30), {}, {utc(2026, 3, 2, 8, 30, 1), nineAM.addingSeconds(5)}, {nineAM}},
        DueCase{"SavedHalfASecondAfterItsTimeRunsTheNextDay", AutomationTiming::daily(9, 0), runMissedOnce,
                nineAM.addingSeconds(0.5), {}, {nineAM.addingSeconds(1), nineAM.addingSeconds(86405)},
                {nineAM.addingSeconds(86400)}},
        DueCase{"SavedAtItsTimeRunsAtOnce", AutomationTiming::daily(9, 0), skipMissed, nineAM, {}, {nineAM}, {nineAM}}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

TEST_F(AutomationStoreTest, ARunIsStoredWithTheJobAndAOneTimeAutomationSwitchesOffInTheSameWrite)
{
    const OfficeAutomation recurring = automation(AutomationTiming::daily(9, 0));
    OfficeAutomation once = automation(AutomationTiming::once(nineAM), runMissedOnce);
    once.title = QStringLiteral(" Pay the invoice ");
    save(recurring, dayBefore);
    save(once, dayBefore);
    const Date tick = nineAM.addingSeconds(3);
    dispatch(tick);
    EXPECT_EQ(scheduled, 1);

    ASSERT_EQ(store->state().jobs.size(), 2);
    const Job& job = store->state().jobs.last();
    EXPECT_EQ(job.deskID, worker);
    EXPECT_EQ(job.officeID, office);
    EXPECT_EQ(job.title, QStringLiteral("Pay the invoice"));
    EXPECT_EQ(job.prompt, once.prompt);
    EXPECT_EQ(job.status, JobStatus::queued);
    EXPECT_EQ(job.text, QString());
    EXPECT_EQ(job.activity, QString());
    EXPECT_EQ(job.attempts, 0);
    EXPECT_EQ(job.automationID, once.id);
    EXPECT_EQ(job.automationOccurrenceKey, once.id.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(":")
                                               + QString::number(qint64(nineAM.unixSeconds()) * 1000));
    EXPECT_FALSE(job.parentID);
    EXPECT_FALSE(job.priority);
    EXPECT_FALSE(job.projectID);
    EXPECT_FALSE(job.eventRuleID);

    const OfficeState disk = fromDisk();
    ASSERT_TRUE(disk.automations);
    for (const OfficeAutomation& a : *disk.automations) {
        SCOPED_TRACE(a.title.toStdString());
        EXPECT_EQ(a.evaluatedThrough, tick);
        EXPECT_EQ(a.lastRunAt, tick);
        ASSERT_TRUE(a.lastJobID);
        EXPECT_TRUE(disk.job(*a.lastJobID));
        EXPECT_EQ(disk.job(*a.lastJobID)->automationID, a.id);
        EXPECT_EQ(a.enabled, a.id == recurring.id);
    }
}

TEST_F(AutomationStoreTest, AOneTimeAutomationFoundTooLateStaysOnButNeverRuns)
{
    const OfficeAutomation once = automation(AutomationTiming::once(nineAM), skipMissed);
    save(once, dayBefore);
    dispatch(nineAM.addingSeconds(120));
    EXPECT_TRUE(store->state().jobs.isEmpty());
    EXPECT_TRUE(stored(once.id).enabled);
    EXPECT_EQ(stored(once.id).evaluatedThrough, nineAM.addingSeconds(120)) << "passing over is stored";
    dispatch(nineAM.addingSeconds(125));
    dispatch(nineAM.addingSeconds(86400));
    EXPECT_TRUE(store->state().jobs.isEmpty());
}

TEST_F(AutomationStoreTest, AnIdleTickWritesNothing)
{
    const OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
    save(a, dayBefore);
    const OfficeAutomation before = stored(a.id);
    const quint64 revision = store->revision();
    dispatch(nineAM.addingSeconds(-60));
    EXPECT_EQ(stored(a.id), before);
    EXPECT_EQ(store->revision(), revision);
    EXPECT_EQ(scheduled, 1) << "a pass that ran asks the scheduler, with or without new work";

    // A due time already done by another job of the same key advances the evaluation anyway.
    store->editState([&](OfficeState& state) {
        Job done;
        done.deskID = worker;
        done.officeID = office;
        done.status = JobStatus::done;
        done.automationOccurrenceKey = keyAt(a.id, nineAM);
        state.jobs.append(done);
    });
    dispatch(nineAM.addingSeconds(5));
    EXPECT_EQ(store->state().jobs.size(), 1);
    EXPECT_EQ(stored(a.id).evaluatedThrough, nineAM.addingSeconds(5));
}

TEST_F(AutomationStoreTest, OpenWorkOfAnAutomationHoldsItUntilItEnds)
{
    struct Case {
        const char* name;
        // Adds the work; returns the job whose end releases the automation.
        std::function<QUuid(const QUuid& automationID)> work;
        bool held;
    };
    const auto origin = [this](const QUuid& automationID, JobStatus status) {
        return addJob(status, [&](Job& job) { job.automationID = automationID; });
    };
    const auto child = [this](const QUuid& parent, JobStatus status) {
        return addJob(status, [&](Job& job) { job.parentID = parent; });
    };
    const Case cases[] = {
        {"its job queued", [&](const QUuid& id) { return origin(id, JobStatus::queued); }, true},
        {"its job running", [&](const QUuid& id) { return origin(id, JobStatus::running); }, true},
        {"its job awaiting approval", [&](const QUuid& id) { return origin(id, JobStatus::approval); }, true},
        {"its job still fetching a remote result",
         [&](const QUuid& id) {
             return addJob(JobStatus::done, [&](Job& job) {
                 job.automationID = id;
                 job.remoteRecoveryPending = true;
             });
         },
         true},
        {"a grandchild running",
         [&](const QUuid& id) { return child(child(origin(id, JobStatus::done), JobStatus::done), JobStatus::running); },
         true},
        {"its job finished", [&](const QUuid& id) { return origin(id, JobStatus::failed); }, false},
        {"open work of another automation", [&](const QUuid&) { return origin(newID(), JobStatus::running); }, false},
        {"a child whose parent is gone", [&](const QUuid&) { return child(newID(), JobStatus::running); }, false},
        {"open jobs whose parents form a loop",
         [&](const QUuid&) {
             const QUuid first = addJob(JobStatus::running);
             const QUuid second = child(first, JobStatus::queued);
             store->editTaskStampingCompletion(first, [&](Job& job) { job.parentID = second; });
             return first;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) {
            state.jobs.clear();
            state.automations.reset();
        });
        const OfficeAutomation a = automation(AutomationTiming::daily(9, 0), runMissedOnce);
        save(a, dayBefore);
        const QUuid work = c.work(a.id);
        const QStringList before = keysOf(a.id);
        dispatch(nineAM.addingSeconds(3));
        if (!c.held) {
            EXPECT_EQ(keysOf(a.id), before + QStringList{keyAt(a.id, nineAM)});
            continue;
        }
        EXPECT_EQ(keysOf(a.id), before);
        EXPECT_EQ(stored(a.id).evaluatedThrough, dayBefore.addingSeconds(-0.001)) << "held: nothing evaluated";
        // When the work ends hours later, the latest due time is judged by the policy.
        store->editTaskStampingCompletion(work, [](Job& job) {
            job.status = JobStatus::done;
            job.remoteRecoveryPending.reset();
        });
        dispatch(utc(2026, 3, 2, 15, 0));
        EXPECT_EQ(keysOf(a.id), before + QStringList{keyAt(a.id, nineAM)});
    }
}

TEST_F(AutomationStoreTest, APausedOfficeOrAPausedOrArchivedDeskHoldsWithoutAWrite)
{
    struct Case {
        const char* name;
        std::function<void(OfficeState&, bool)> hold;
    };
    const QUuid agent = worker;
    const Case cases[] = {
        {"office paused", [](OfficeState& s, bool on) { s.offices.first().paused = on; }},
        {"desk paused", [agent](OfficeState& s, bool on) { s.desk(agent)->paused = on; }},
        {"desk archived", [agent](OfficeState& s, bool on) { s.desk(agent)->archived = on; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) {
            state.jobs.clear();
            state.automations.reset();
        });
        for (const auto policy : {skipMissed, runMissedOnce}) {
            const OfficeAutomation a = automation(AutomationTiming::daily(9, 0), policy);
            save(a, dayBefore);
        }
        store->editState([&](OfficeState& state) { c.hold(state, true); });
        const std::optional<QList<OfficeAutomation>> before = store->state().automations;
        const quint64 revision = store->revision();
        dispatch(nineAM.addingSeconds(3));
        EXPECT_EQ(store->revision(), revision);
        EXPECT_EQ(store->state().automations, before);

        // Resumed in the afternoon: only the automation that runs a missed due time once does.
        store->editState([&](OfficeState& state) { c.hold(state, false); });
        dispatch(utc(2026, 3, 2, 15, 0));
        EXPECT_TRUE(keysOf(before->at(0).id).isEmpty());
        EXPECT_EQ(keysOf(before->at(1).id), QStringList{keyAt(before->at(1).id, nineAM)});
    }
}

TEST_F(AutomationStoreTest, AnInvalidOrHomelessAutomationIsSkippedAsStored)
{
    const QUuid annex = addOffice(QStringLiteral("local"));
    const OfficeAutomation good = automation(AutomationTiming::daily(9, 0));
    OfficeAutomation badZone = automation(AutomationTiming::daily(9, 0));
    badZone.timeZoneID = QStringLiteral("Mars/Olympus");
    OfficeAutomation noOffice = automation(AutomationTiming::daily(9, 0));
    noOffice.officeID = newID();
    OfficeAutomation wrongDesk = automation(AutomationTiming::daily(9, 0));
    wrongDesk.officeID = annex;
    OfficeAutomation off = automation(AutomationTiming::daily(9, 0));
    off.enabled = false;
    store->editState([&](OfficeState& state) {
        state.automations = QList<OfficeAutomation>{badZone, noOffice, wrongDesk, off, good};
        for (OfficeAutomation& a : *state.automations)
            a.createdAt = dayBefore;
    });
    const std::optional<QList<OfficeAutomation>> before = store->state().automations;
    dispatch(nineAM.addingSeconds(3));
    ASSERT_EQ(store->state().jobs.size(), 1);
    EXPECT_EQ(store->state().jobs.first().automationID, good.id);
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(store->state().automations->at(i), before->at(i)) << i;

    // A tick time no calendar can name evaluates nothing.
    for (const Date now : {Date{std::numeric_limits<double>::quiet_NaN()}, utc(2026, 3, 3, 9, 0).addingSeconds(1e13)}) {
        const std::optional<QList<OfficeAutomation>> unchanged = store->state().automations;
        dispatch(now);
        EXPECT_EQ(store->state().automations, unchanged);
        EXPECT_EQ(store->state().jobs.size(), 1);
    }
}

TEST_F(AutomationStoreTest, AFailedWriteTakesTheRunBackAndEndsThePass)
{
    const OfficeAutomation first = automation(AutomationTiming::daily(9, 0));
    const OfficeAutomation second = automation(AutomationTiming::daily(9, 0));
    save(first, dayBefore);
    save(second, dayBefore);
    const QList<Job> jobsBefore = store->state().jobs;
    const std::optional<QList<OfficeAutomation>> before = store->state().automations;

    blockWrites();
    dispatch(nineAM.addingSeconds(3));
    EXPECT_EQ(store->state().jobs, jobsBefore);
    EXPECT_EQ(store->state().automations, before) << "neither the first nor a later automation changed";
    EXPECT_EQ(scheduled, 0);
    ASSERT_TRUE(store->saveIssue());

    // The save problem keeps further passes out until a write succeeds.
    dispatch(nineAM.addingSeconds(8));
    EXPECT_EQ(store->state().jobs, jobsBefore);
    EXPECT_EQ(scheduled, 0);

    allowWrites();
    dispatch(nineAM.addingSeconds(13));
    EXPECT_EQ(keysOf(first.id), QStringList{keyAt(first.id, nineAM)});
    EXPECT_EQ(keysOf(second.id), QStringList{keyAt(second.id, nineAM)});
    EXPECT_EQ(scheduled, 1);
}

TEST_F(AutomationStoreTest, APassStopsAtItsGuardsWithoutSchedulingAndSchedulesWithoutAutomations)
{
    dispatch(nineAM);
    EXPECT_EQ(scheduled, 1) << "no automations at all";

    const OfficeAutomation a = automation(AutomationTiming::daily(9, 0));
    save(a, dayBefore);
    struct Case {
        const char* name;
        std::function<void(bool)> guard;
    };
    const Case cases[] = {
        {"asleep", [this](bool on) { store->runtimeSleeping.set(on); }},
        {"quitting", [this](bool on) { store->quitting = on; }},
        {"save problem",
         [this](bool on) {
             store->saveIssue.set(on ? std::optional<QString>(QStringLiteral("Could not write local data. Full."))
                                     : std::nullopt);
         }},
        {"welcome needed", [this](bool on) { store->editState([on](OfficeState& s) { s.onboardingRequired = on; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scheduled = 0;
        c.guard(true);
        const OfficeAutomation before = stored(a.id);
        dispatch(nineAM.addingSeconds(3));
        c.guard(false);
        EXPECT_EQ(scheduled, 0);
        EXPECT_TRUE(store->state().jobs.isEmpty());
        EXPECT_EQ(stored(a.id), before);
    }
    dispatch(nineAM.addingSeconds(5));
    EXPECT_EQ(keysOf(a.id), QStringList{keyAt(a.id, nineAM)});
}

} // namespace

} // namespace lnh
