#include "automations/EventAutomationPlanner.h"
#include "model/Job.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <ctime>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;
namespace Planner = EventAutomationPlanner;

QUuid plannerID(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

QString idText(int n)
{
    return u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0'));
}

const QUuid homeOffice = plannerID(1);
const QUuid otherOffice = plannerID(2);
// 16 December 2026 12:00 UTC.
const Date planNow = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC));
constexpr double secondsPerWeek = 604800;
constexpr double secondsPerDay = 86400;

Job plannerTask(int n, JobStatus status, std::optional<Date> completedAt = planNow.addingSeconds(-60))
{
    Job job;
    job.id = plannerID(n);
    job.deskID = plannerID(11);
    job.officeID = homeOffice;
    job.title = u"Task %1"_s.arg(n);
    job.prompt = u"Do it."_s;
    job.created = planNow.addingSeconds(-3600);
    job.status = status;
    job.text = u"Answer"_s;
    job.activity = u"Finished"_s;
    job.attempts = 1;
    job.completedAt = completedAt;
    return job;
}

OfficeProject officeProject(int n)
{
    OfficeProject officeProject;
    officeProject.id = plannerID(n);
    officeProject.officeID = homeOffice;
    officeProject.name = u"Market"_s;
    officeProject.status = ProjectStatus::active;
    officeProject.nextStep = u"Compare suppliers"_s;
    officeProject.revision = 3;
    officeProject.createdAt = planNow.addingSeconds(-2 * secondsPerWeek);
    officeProject.updatedAt = planNow.addingSeconds(-120);
    return officeProject;
}

ResultVersion resultVersion(qint64 number, Date createdAt)
{
    ResultVersion resultVersion;
    resultVersion.number = number;
    resultVersion.summary = u"Three suppliers"_s;
    resultVersion.createdAt = createdAt;
    return resultVersion;
}

ProjectResult projectResult(int n, const QUuid& projectID, QList<ResultVersion> versions)
{
    ProjectResult projectResult;
    projectResult.id = plannerID(n);
    projectResult.projectID = projectID;
    projectResult.title = u"Supplier survey"_s;
    projectResult.versions = std::move(versions);
    return projectResult;
}

// A job an event rule queued.
Job ruleJob(int n)
{
    Job job = plannerTask(n, JobStatus::done);
    job.eventRuleID = plannerID(900);
    job.eventOccurrenceKey = u"key"_s;
    return job;
}

QStringList eventKeys(const QList<OfficeTriggerEvent>& events)
{
    QStringList eventKeys;
    for (const OfficeTriggerEvent& triggerEvent : events)
        eventKeys.append(triggerEvent.key);
    return eventKeys;
}

std::string describeEvent(const OfficeTriggerEvent& triggerEvent)
{
    return QStringLiteral("key=%1 office=%2 project=%3 kind=%4 at=%5 title=%6 detail=[%7]")
        .arg(triggerEvent.key, json::uuidText(triggerEvent.officeID),
             triggerEvent.projectID ? json::uuidText(*triggerEvent.projectID) : u"none"_s, label(triggerEvent.kind))
        .arg(triggerEvent.occurredAt.seconds, 0, 'f', 3)
        .arg(triggerEvent.title, triggerEvent.detail)
        .toStdString();
}

} // namespace

// --- The event each kind of fact gives ---------------------------------------------------------

struct EventCase {
    const char* name;
    OfficeState state;
    OfficeTriggerEvent event;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventShapes : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventShapes, CarryKeyPlaceAndDetail)
{
    const QList<OfficeTriggerEvent> events = Planner::candidates(GetParam().state, planNow);
    ASSERT_EQ(events.size(), 1) << eventKeys(events).join(u' ').toStdString();
    EXPECT_EQ(describeEvent(events.first()), describeEvent(GetParam().event));
    EXPECT_EQ(events.first(), GetParam().event);
}

namespace {

OfficeState withJobs(QList<Job> jobs)
{
    OfficeState state;
    state.jobs = std::move(jobs);
    return state;
}

OfficeState withProject(const OfficeProject& p, std::optional<ProjectResult> r = std::nullopt)
{
    OfficeState state;
    state.projects = QList<OfficeProject>{p};
    if (r)
        state.results = QList<ProjectResult>{*r};
    return state;
}

const Date recentDate = planNow.addingSeconds(-60);

EventCase doneTask()
{
    Job job = plannerTask(100, JobStatus::done);
    job.projectID = plannerID(700);
    job.attempts = 2;
    return {"DoneTaskOnThisComputer", withJobs({job}),
            {u"job:%1:2:done"_s.arg(idText(100)), homeOffice, plannerID(700), OfficeEventKind::taskCompleted, recentDate,
             u"Task 100"_s, u"Task %1 · Local computer\nFinished\nAnswer"_s.arg(idText(100))}};
}

EventCase blockedRemoteTask()
{
    Job job = plannerTask(101, JobStatus::blocked);
    job.targetOfficeName = u"Gateway office"_s;
    job.attempts = 0;
    job.activity = u"Waiting for sign-in"_s;
    job.text.clear();
    return {"BlockedTaskInARemoteOffice", withJobs({job}),
            {u"job:%1:0:blocked"_s.arg(idText(101)), homeOffice, std::nullopt, OfficeEventKind::taskFailed, recentDate,
             u"Task 101"_s, u"Task %1 · OpenClaw · Gateway office\nWaiting for sign-in\n"_s.arg(idText(101))}};
}

EventCase failedTask()
{
    return {"FailedTask", withJobs({plannerTask(102, JobStatus::failed)}),
            {u"job:%1:1:failed"_s.arg(idText(102)), homeOffice, std::nullopt, OfficeEventKind::taskFailed, recentDate,
             u"Task 102"_s, u"Task %1 · Local computer\nFinished\nAnswer"_s.arg(idText(102))}};
}

EventCase changedProject()
{
    OfficeProject p = officeProject(700);
    p.status = ProjectStatus::blocked;
    return {"ChangedProject", withProject(p),
            {u"project:%1:3"_s.arg(idText(700)), homeOffice, plannerID(700), OfficeEventKind::projectChanged, p.updatedAt,
             u"Market"_s, u"Project %1 · Local computer\nStatus: Blocked\nNext: Compare suppliers"_s.arg(idText(700))}};
}

EventCase changedRemoteProject()
{
    OfficeProject p = officeProject(701);
    p.remoteOfficeID = otherOffice;
    p.status = ProjectStatus::planned;
    p.revision = 12;
    return {"ChangedRemoteProject", withProject(p),
            {u"project:%1:12"_s.arg(idText(701)), homeOffice, plannerID(701), OfficeEventKind::projectChanged, p.updatedAt,
             u"Market"_s,
             u"Project %1 · OpenClaw office %2\nStatus: Planned\nNext: Compare suppliers"_s.arg(idText(701),
                                                                                               idText(2))}};
}

EventCase dueProject()
{
    OfficeProject p = officeProject(702);
    p.updatedAt = planNow.addingSeconds(-2 * secondsPerWeek);
    // 17 December 2026 09:30:15.75 UTC: the key cuts the fraction off.
    p.dueDate = Date::fromDateTime(QDateTime(QDate(2026, 12, 17), QTime(9, 30, 15, 750), Qt::UTC));
    const qint64 unix = QDateTime(QDate(2026, 12, 17), QTime(9, 30, 15), Qt::UTC).toSecsSinceEpoch();
    return {"ProjectDueTomorrow", withProject(p),
            {u"due:%1:%2"_s.arg(idText(702)).arg(unix), homeOffice, plannerID(702), OfficeEventKind::deadlineApproaching, planNow,
             u"Market"_s,
             u"Project %1 is due 2026-12-17T09:30:15Z. Next: Compare suppliers"_s.arg(idText(702))}};
}

EventCase publishedVersion()
{
    OfficeProject p = officeProject(703);
    p.updatedAt = planNow.addingSeconds(-2 * secondsPerWeek);
    p.officeID = otherOffice;
    return {"ResultVersion", withProject(p, projectResult(800, plannerID(703), {resultVersion(4, recentDate)})),
            {u"result:%1:4"_s.arg(idText(800)), otherOffice, plannerID(703), OfficeEventKind::resultPublished, recentDate,
             u"Supplier survey"_s,
             u"Result %1, version 4, project %2\nSource: Local computer\nThree suppliers"_s.arg(idText(800),
                                                                                              idText(703))}};
}

EventCase remoteVersion()
{
    OfficeProject p = officeProject(704);
    p.updatedAt = planNow.addingSeconds(-2 * secondsPerWeek);
    ResultVersion v = resultVersion(1, recentDate);
    v.remoteOfficeID = otherOffice;
    v.summary.clear();
    return {"ResultVersionFromARemoteOffice", withProject(p, projectResult(801, plannerID(704), {v})),
            {u"result:%1:1"_s.arg(idText(801)), homeOffice, plannerID(704), OfficeEventKind::resultPublished, recentDate,
             u"Supplier survey"_s,
             u"Result %1, version 1, project %2\nSource: OpenClaw office %3\n"_s.arg(idText(801), idText(704),
                                                                                     idText(2))}};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, EventShapes,
                         ::testing::Values(doneTask(), blockedRemoteTask(), failedTask(), changedProject(),
                                           changedRemoteProject(), dueProject(), publishedVersion(), remoteVersion()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EventAutomationPlanner, DetailsKeepTheEndOfATaskAndTheStartOfASummary)
{
    OfficeState state;
    Job job = plannerTask(100, JobStatus::done);
    // Each character two code units: a cut by code units would keep half as much.
    job.text = u"X"_s + u"e\u0301"_s.repeated(4000);
    state.jobs = {job};
    OfficeProject p = officeProject(700);
    p.updatedAt = planNow.addingSeconds(-2 * secondsPerWeek);
    ResultVersion v = resultVersion(1, recentDate);
    v.summary = u"s\u0301"_s.repeated(4000) + u"Z"_s;
    state.projects = QList<OfficeProject>{p};
    state.results = QList<ProjectResult>{projectResult(800, p.id, {v})};

    const QList<OfficeTriggerEvent> events = Planner::candidates(state, planNow);
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].detail.endsWith(u"Finished\n"_s + u"e\u0301"_s.repeated(4000)));
    EXPECT_FALSE(events[0].detail.contains(u'X'));
    EXPECT_TRUE(events[1].detail.endsWith(u"Local computer\n"_s + u"s\u0301"_s.repeated(4000)));
    EXPECT_FALSE(events[1].detail.contains(u'Z'));
}

// --- Which facts are events --------------------------------------------------------------------

struct CandidateCase {
    const char* name;
    void (*build)(OfficeState&) = nullptr;
    QStringList keys; // the expected keys, oldest first
};

void PrintTo(const CandidateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CandidateSelection : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateSelection, GivesExactlyTheseEvents)
{
    OfficeState state;
    GetParam().build(state);
    EXPECT_EQ(eventKeys(Planner::candidates(state, planNow)), GetParam().keys);
}

namespace {

QString jobKey(int n, const char* status, qint64 attempts = 1)
{
    return u"job:%1:%2:%3"_s.arg(idText(n)).arg(attempts).arg(QLatin1StringView(status));
}

QString projectKey(int n, qint64 revision = 3)
{
    return u"project:%1:%2"_s.arg(idText(n)).arg(revision);
}

QString dueKey(int n, Date due)
{
    return u"due:%1:%2"_s.arg(idText(n)).arg(qint64(due.unixSeconds()));
}

QString resultKey(int n, qint64 number)
{
    return u"result:%1:%2"_s.arg(idText(n)).arg(number);
}

void addProject(OfficeState& state, const OfficeProject& p)
{
    if (!state.projects)
        state.projects.emplace();
    state.projects->append(p);
}

OfficeProject quietProject(int n)
{
    OfficeProject p = officeProject(n);
    p.updatedAt = planNow.addingSeconds(-2 * secondsPerWeek);
    return p;
}

const std::vector<CandidateCase> candidateCases{
    {"EveryStatus",
     [](OfficeState& s) {
         for (int i = 0; i < 7; ++i)
             s.jobs.append(plannerTask(100 + i, allCases<JobStatus>()[i], planNow.addingSeconds(-600 + i)));
     },
     // queued, running, approval, done, blocked, failed, stopped
     {jobKey(103, "done"), jobKey(104, "blocked"), jobKey(105, "failed")}},
    {"NoCompletionTime", [](OfficeState& s) { s.jobs = {plannerTask(100, JobStatus::done, std::nullopt)}; }, {}},
    {"TaskAtTheLookBackBound",
     [](OfficeState& s) {
         s.jobs = {plannerTask(100, JobStatus::done, planNow.addingSeconds(-secondsPerWeek)),
                   plannerTask(101, JobStatus::done, planNow.addingSeconds(-secondsPerWeek - 1))};
     },
     {jobKey(100, "done")}},
    {"ANewRunHasANewKey",
     [](OfficeState& s) {
         Job again = plannerTask(100, JobStatus::failed);
         again.attempts = 2;
         s.jobs = {again};
     },
     {jobKey(100, "failed", 2)}},
    {"OpenQuestionAndQuestionReply",
     [](OfficeState& s) {
         Job asking = plannerTask(100, JobStatus::done);
         asking.question = u"Which market?"_s;
         Job answered = plannerTask(101, JobStatus::done);
         answered.question = u"Which market?"_s;
         answered.questionAnsweredAt = planNow.addingSeconds(-30);
         Job blank = plannerTask(102, JobStatus::done);
         blank.question = u" \n"_s;
         Job reply = plannerTask(103, JobStatus::done);
         reply.questionReplyID = plannerID(100);
         s.jobs = {asking, answered, blank, reply};
     },
     {jobKey(101, "done"), jobKey(102, "done")}},
    {"RoutedParentGivesWayToItsChildren",
     [](OfficeState& s) {
         Job parent = plannerTask(100, JobStatus::done, planNow.addingSeconds(-10));
         Job child = plannerTask(101, JobStatus::done, planNow.addingSeconds(-30));
         child.parentID = parent.id;
         child.routed = true;
         Job delegating = plannerTask(102, JobStatus::done, planNow.addingSeconds(-5));
         Job plainChild = plannerTask(103, JobStatus::failed, planNow.addingSeconds(-20));
         plainChild.parentID = delegating.id;
         plainChild.routed = false;
         s.jobs = {parent, child, delegating, plainChild};
     },
     {jobKey(101, "done"), jobKey(103, "failed"), jobKey(102, "done")}},
    {"RoutedChildOnlyWhenFailedParentStillGivesAnEvent",
     [](OfficeState& s) {
         Job parent = plannerTask(100, JobStatus::failed, planNow.addingSeconds(-10));
         Job child = plannerTask(101, JobStatus::running, std::nullopt);
         child.parentID = parent.id;
         child.routed = true;
         s.jobs = {parent, child};
     },
     {jobKey(100, "failed")}},
    {"WorkOfARuleIsNoEvent",
     [](OfficeState& s) {
         const Job queued = ruleJob(100);
         Job child = plannerTask(101, JobStatus::done);
         child.parentID = queued.id;
         Job member = plannerTask(102, JobStatus::blocked);
         member.liaisonRootID = child.id;
         Job selfRooted = plannerTask(103, JobStatus::done);
         selfRooted.liaisonRootID = selfRooted.id;
         s.jobs = {queued, child, member, selfRooted};
     },
     {jobKey(103, "done")}},
    {"ProjectAtTheLookBackBound",
     [](OfficeState& s) {
         OfficeProject at = officeProject(700);
         at.updatedAt = planNow.addingSeconds(-secondsPerWeek);
         OfficeProject before = officeProject(701);
         before.updatedAt = planNow.addingSeconds(-secondsPerWeek - 1);
         addProject(s, at);
         addProject(s, before);
     },
     {projectKey(700)}},
    {"ArchivedProjectGivesNothing",
     [](OfficeState& s) {
         OfficeProject p = officeProject(700);
         p.archived = true;
         p.dueDate = planNow.addingSeconds(3600);
         addProject(s, p);
     },
     {}},
    {"ProjectChangedByARule",
     [](OfficeState& s) {
         s.jobs = {ruleJob(100)};
         s.jobs.first().completedAt = std::nullopt;
         OfficeProject byRule = officeProject(700);
         byRule.lastMutationJobID = plannerID(100);
         OfficeProject byOther = officeProject(701);
         byOther.lastMutationJobID = plannerID(555); // not in the document
         addProject(s, byRule);
         addProject(s, byOther);
     },
     {projectKey(701)}},
    {"DeadlineWindow",
     [](OfficeState& s) {
         const QList<std::pair<int, double>> dues{{700, 0}, {701, 1}, {702, secondsPerDay}, {703, secondsPerDay + 1}, {704, -60}};
         for (const auto& [n, offset] : dues) {
             OfficeProject p = quietProject(n);
             p.dueDate = planNow.addingSeconds(offset);
             addProject(s, p);
         }
     },
     {dueKey(701, planNow.addingSeconds(1)), dueKey(702, planNow.addingSeconds(secondsPerDay))}},
    {"CompletedProjectIsNeverDueButStillChanges",
     [](OfficeState& s) {
         OfficeProject p = officeProject(700);
         p.status = ProjectStatus::completed;
         p.dueDate = planNow.addingSeconds(3600);
         addProject(s, p);
     },
     {projectKey(700)}},
    {"TheDueKeyCutsTheFractionOff",
     [](OfficeState& s) {
         OfficeProject p = quietProject(700);
         p.dueDate = planNow.addingSeconds(7200.5);
         addProject(s, p);
     },
     {dueKey(700, planNow.addingSeconds(7200))}},
    {"ResultVersionsAtTheLookBackBound",
     [](OfficeState& s) {
         addProject(s, quietProject(700));
         s.results = QList<ProjectResult>{projectResult(
             800, plannerID(700),
             {resultVersion(1, planNow.addingSeconds(-secondsPerWeek - 1)), resultVersion(2, planNow.addingSeconds(-secondsPerWeek)), resultVersion(3, recentDate)})};
     },
     {resultKey(800, 2), resultKey(800, 3)}},
    {"ResultVersionOfARule",
     [](OfficeState& s) {
         Job child = plannerTask(101, JobStatus::running, std::nullopt);
         child.parentID = plannerID(100);
         s.jobs = {ruleJob(100), child};
         s.jobs.first().completedAt = std::nullopt;
         addProject(s, quietProject(700));
         ResultVersion byRule = resultVersion(1, recentDate);
         byRule.sourceJobID = child.id;
         ResultVersion byOwner = resultVersion(2, recentDate);
         s.results = QList<ProjectResult>{projectResult(800, plannerID(700), {byRule, byOwner})};
     },
     {resultKey(800, 2)}},
    {"ResultsNeedAnActiveProject",
     [](OfficeState& s) {
         OfficeProject archived = quietProject(700);
         archived.archived = true;
         addProject(s, archived);
         addProject(s, quietProject(701));
         ProjectResult archivedResult = projectResult(802, plannerID(701), {resultVersion(1, recentDate)});
         archivedResult.archived = true;
         s.results = QList<ProjectResult>{projectResult(800, plannerID(700), {resultVersion(1, recentDate)}),
                                          projectResult(801, plannerID(799), {resultVersion(1, recentDate)}), archivedResult,
                                          projectResult(803, plannerID(701), {resultVersion(1, recentDate)})};
     },
     {resultKey(803, 1)}},
    {"ResultOfAnArchivedDuplicateProjectFindsTheActiveOne",
     [](OfficeState& s) {
         OfficeProject archived = quietProject(700);
         archived.archived = true;
         OfficeProject active = quietProject(700);
         active.officeID = otherOffice;
         addProject(s, archived);
         addProject(s, active);
         s.results = QList<ProjectResult>{projectResult(800, plannerID(700), {resultVersion(1, recentDate)})};
     },
     {resultKey(800, 1)}},
    {"NoProjectsNoResults",
     [](OfficeState& s) {
         s.results = QList<ProjectResult>{projectResult(800, plannerID(700), {resultVersion(1, recentDate)})};
     },
     {}},
    {"EqualTimesKeepCollectionOrder",
     [](OfficeState& s) {
         s.jobs = {plannerTask(100, JobStatus::done, planNow), plannerTask(101, JobStatus::failed, planNow.addingSeconds(-1))};
         OfficeProject p = officeProject(700);
         p.updatedAt = planNow;
         p.dueDate = planNow.addingSeconds(60);
         addProject(s, p);
         s.results = QList<ProjectResult>{projectResult(800, plannerID(700), {resultVersion(1, planNow), resultVersion(2, planNow.addingSeconds(-2))})};
     },
     {resultKey(800, 2), jobKey(101, "failed"), jobKey(100, "done"), projectKey(700),
      dueKey(700, planNow.addingSeconds(60)), resultKey(800, 1)}},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, CandidateSelection, ::testing::ValuesIn(candidateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EventAutomationPlanner, ADeadlineOccursAtTheTickSoThatAYoungerRuleFiresOnIt)
{
    OfficeProject p = quietProject(700);
    p.dueDate = planNow.addingSeconds(3600);
    OfficeState state;
    state.projects = QList<OfficeProject>{p};
    OfficeEventRule rule;
    rule.officeID = homeOffice;
    rule.agentID = plannerID(11);
    rule.title = u"Chase"_s;
    rule.prompt = u"Chase the deadline."_s;
    rule.kind = OfficeEventKind::deadlineApproaching;
    rule.enabled = true;
    rule.createdAt = planNow.addingSeconds(-10); // long after the due date was set
    const auto fired = Planner::next(rule, Planner::candidates(state, planNow), {}, planNow);
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->occurredAt, planNow);
}

// --- What a rule fires on ----------------------------------------------------------------------

namespace {

// Runs in a zone five hours east of UTC, so that the local day a limit counts is not a UTC day.
class PinnedZone {
public:
    PinnedZone()
    {
        zone_.emplace("TZ", QByteArray("<+05>-5"));
        tzset();
    }
    ~PinnedZone()
    {
        zone_.reset();
        tzset();
    }

private:
    std::optional<test::ScopedEnvironment> zone_;
};

Date localDate(int month, int dayOfMonth, int hour, int minute, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(2026, month, dayOfMonth), QTime(hour, minute, second)));
}

struct Firing {
    OfficeEventRule rule;
    QList<OfficeTriggerEvent> events;
    QList<OfficeEventReceipt> receipts;
    Date at;
};

OfficeTriggerEvent triggerEvent(const QString& key, OfficeEventKind kind, Date occurredAt,
                         std::optional<QUuid> projectID = std::nullopt, QUuid officeID = homeOffice)
{
    return OfficeTriggerEvent{key, officeID, projectID, kind, occurredAt, u"Title"_s, u"Detail"_s};
}

OfficeEventReceipt eventReceipt(const QUuid& ruleID, const QString& key, Date receivedAt)
{
    return OfficeEventReceipt{OfficeEventReceipt::occurrenceKey(ruleID, key), ruleID, receivedAt, receivedAt,
                              u"Title"_s, plannerID(999)};
}

struct NextCase {
    const char* name;
    void (*change)(Firing&) = nullptr;
    std::optional<QString> fires; // the key of the event the rule fires on
};

void PrintTo(const NextCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

class RuleFiring : public ::testing::TestWithParam<NextCase> {
protected:
    PinnedZone zone_;
};

TEST_P(RuleFiring, PicksTheOldestEventItMayFireOn)
{
    // Half past midnight, local time: 15 December 19:30 UTC.
    const Date at = localDate(12, 16, 0, 30);
    Firing f;
    f.rule.id = plannerID(500);
    f.rule.officeID = homeOffice;
    f.rule.agentID = plannerID(11);
    f.rule.title = u"Review"_s;
    f.rule.prompt = u"Review the work."_s;
    f.rule.kind = OfficeEventKind::taskCompleted;
    f.rule.enabled = true;
    f.rule.createdAt = at.addingSeconds(-secondsPerDay);
    f.rule.cooldownMinutes = 10;
    f.rule.dailyLimit = 3;
    f.events = {triggerEvent(u"a"_s, OfficeEventKind::taskCompleted, at.addingSeconds(-3600)),
                triggerEvent(u"b"_s, OfficeEventKind::taskCompleted, at.addingSeconds(-60))};
    f.at = at;
    GetParam().change(f);

    const auto fired = Planner::next(f.rule, f.events, f.receipts, f.at);
    EXPECT_EQ(fired ? fired->key.toStdString() : "none", GetParam().fires.value_or(u"none"_s).toStdString());
}

namespace {

const std::vector<NextCase> nextCases{
    {"OldestFirst", [](Firing&) {}, u"a"_s},
    {"Disabled", [](Firing& f) { f.rule.enabled = false; }, std::nullopt},
    {"StoredOutsideTheBounds", [](Firing& f) { f.rule.cooldownMinutes = 0; }, std::nullopt},
    {"BlankTitle", [](Firing& f) { f.rule.title = u"  "_s; }, std::nullopt},
    {"CooldownExactlyElapsed", [](Firing& f) { f.rule.lastFiredAt = f.at.addingSeconds(-600); }, u"a"_s},
    {"CooldownOneSecondShort", [](Firing& f) { f.rule.lastFiredAt = f.at.addingSeconds(-599); }, std::nullopt},
    {"DailyLimitReachedSinceLocalMidnight",
     [](Firing& f) {
         for (const Date received : {localDate(12, 16, 0, 0), localDate(12, 16, 0, 5), localDate(12, 16, 0, 10)})
             f.receipts.append(eventReceipt(f.rule.id, u"x%1"_s.arg(received.seconds), received));
     },
     std::nullopt},
    {"ReceiptsBeforeLocalMidnightDoNotCount",
     [](Firing& f) {
         // All three on the same UTC day as the tick; one of them on the local day before.
         for (const Date received : {localDate(12, 15, 23, 59, 59), localDate(12, 16, 0, 0), localDate(12, 16, 0, 10)})
             f.receipts.append(eventReceipt(f.rule.id, u"x%1"_s.arg(received.seconds), received));
     },
     u"a"_s},
    {"OtherRulesFiringsDoNotCount",
     [](Firing& f) {
         for (const Date received : {localDate(12, 16, 0, 1), localDate(12, 16, 0, 5), localDate(12, 16, 0, 10)})
             f.receipts.append(eventReceipt(plannerID(501), u"x%1"_s.arg(received.seconds), received));
     },
     u"a"_s},
    {"ReceiptBlocksTheEventForThisRule",
     [](Firing& f) { f.receipts = {eventReceipt(f.rule.id, u"a"_s, f.at.addingSeconds(-2 * secondsPerDay))}; }, u"b"_s},
    {"AnotherRulesReceiptDoesNotBlockIt",
     [](Firing& f) { f.receipts = {eventReceipt(plannerID(501), u"a"_s, f.at.addingSeconds(-2 * secondsPerDay))}; }, u"a"_s},
    {"EveryEventReceived",
     [](Firing& f) {
         f.receipts = {eventReceipt(f.rule.id, u"a"_s, f.at.addingSeconds(-2 * secondsPerDay)),
                       eventReceipt(f.rule.id, u"b"_s, f.at.addingSeconds(-2 * secondsPerDay))};
     },
     std::nullopt},
    {"OtherOfficeAndOtherKind",
     [](Firing& f) {
         f.events = {triggerEvent(u"a"_s, OfficeEventKind::taskCompleted, f.at, std::nullopt, otherOffice),
                     triggerEvent(u"b"_s, OfficeEventKind::taskFailed, f.at),
                     triggerEvent(u"c"_s, OfficeEventKind::taskCompleted, f.at)};
     },
     u"c"_s},
    {"OneSecondBeforeTheRuleWasMade",
     [](Firing& f) { f.rule.createdAt = f.events[0].occurredAt.addingSeconds(1); }, u"b"_s},
    {"AtTheMomentTheRuleWasMade", [](Firing& f) { f.rule.createdAt = f.events[0].occurredAt; }, u"a"_s},
    {"ScopedRuleSkipsEventsOfOtherProjectsAndWithout",
     [](Firing& f) {
         f.rule.projectID = plannerID(700);
         f.events = {triggerEvent(u"a"_s, OfficeEventKind::taskCompleted, f.at.addingSeconds(-30)),
                     triggerEvent(u"b"_s, OfficeEventKind::taskCompleted, f.at.addingSeconds(-20), plannerID(701)),
                     triggerEvent(u"c"_s, OfficeEventKind::taskCompleted, f.at.addingSeconds(-10), plannerID(700))};
     },
     u"c"_s},
    {"UnscopedRuleTakesEventsOfAnyProject",
     [](Firing& f) {
         f.events = {triggerEvent(u"b"_s, OfficeEventKind::taskCompleted, f.at.addingSeconds(-20), plannerID(701))};
     },
     u"b"_s},
    {"NoEvents", [](Firing& f) { f.events.clear(); }, std::nullopt},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, RuleFiring, ::testing::ValuesIn(nextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EventAutomationPlanner, TheDailyLimitStartsAgainAtLocalMidnight)
{
    PinnedZone zone;
    OfficeEventRule rule;
    rule.officeID = homeOffice;
    rule.agentID = plannerID(11);
    rule.title = u"Review"_s;
    rule.prompt = u"Review the work."_s;
    rule.enabled = true;
    rule.createdAt = localDate(12, 1, 0, 0);
    rule.cooldownMinutes = 1;
    rule.dailyLimit = 2;
    const QList<OfficeTriggerEvent> events{triggerEvent(u"c"_s, OfficeEventKind::taskCompleted, localDate(12, 15, 23, 0))};
    const QList<OfficeEventReceipt> receipts{eventReceipt(rule.id, u"a"_s, localDate(12, 15, 22, 0)),
                                             eventReceipt(rule.id, u"b"_s, localDate(12, 15, 23, 30))};
    EXPECT_FALSE(Planner::next(rule, events, receipts, localDate(12, 15, 23, 59, 59)));
    EXPECT_TRUE(Planner::next(rule, events, receipts, localDate(12, 16, 0, 0)));
}

// --- Loop protection ---------------------------------------------------------------------------

namespace {

Job linkedJob(int n, std::optional<int> parent = std::nullopt, std::optional<int> liaisonRoot = std::nullopt)
{
    Job job = plannerTask(n, JobStatus::done);
    if (parent)
        job.parentID = plannerID(*parent);
    if (liaisonRoot)
        job.liaisonRootID = plannerID(*liaisonRoot);
    return job;
}

Job ruled(Job job)
{
    job.eventRuleID = plannerID(900);
    return job;
}

struct CausedCase {
    const char* name;
    QList<Job> jobs;
    std::optional<int> start;
    bool caused;
    // A long chain (see jobChain) is made when its test runs, not with the cases, which every start
    // of the test program makes.
    int chainLength = 0;
    int chainRuledAt = -1;
};

void PrintTo(const CausedCase& c, std::ostream* os)
{
    *os << c.name;
}

// A chain 1 <- 2 <- ... <- length by parent links, started at its youngest job; the job at
// `ruledAt` steps from the start was queued by a rule.
QList<Job> jobChain(int length, int ruledAt)
{
    QList<Job> jobs;
    for (int i = 0; i < length; ++i) {
        Job job = linkedJob(10000 + i, i + 1 < length ? std::optional<int>(10000 + i + 1) : std::nullopt);
        jobs.append(i == ruledAt ? ruled(job) : job);
    }
    return jobs;
}

} // namespace

class LoopProtection : public ::testing::TestWithParam<CausedCase> {};

TEST_P(LoopProtection, FollowsParentAndLiaisonLinks)
{
    OfficeState state;
    const CausedCase& c = GetParam();
    state.jobs = c.chainLength > 0 ? jobChain(c.chainLength, c.chainRuledAt) : c.jobs;
    const std::optional<QUuid> start = c.start ? std::optional<QUuid>(plannerID(*c.start)) : std::nullopt;
    EXPECT_EQ(Planner::eventCaused(start, state), c.caused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopProtection,
    ::testing::Values(
        CausedCase{"NoJob", {ruled(linkedJob(1))}, std::nullopt, false},
        CausedCase{"UnknownJob", {ruled(linkedJob(1))}, 2, false},
        CausedCase{"TheRulesOwnJob", {ruled(linkedJob(1))}, 1, true},
        CausedCase{"PlainJob", {linkedJob(1), linkedJob(2, 1)}, 2, false},
        CausedCase{"GrandchildThroughParents", {ruled(linkedJob(1)), linkedJob(2, 1), linkedJob(3, 2)}, 3, true},
        CausedCase{"MemberThroughItsLiaisonRoot", {ruled(linkedJob(1)), linkedJob(2, std::nullopt, 1)}, 2, true},
        CausedCase{"ParentOfTheLiaisonRoot", {ruled(linkedJob(1)), linkedJob(2, 1), linkedJob(3, 4, 2), linkedJob(4)}, 3, true},
        CausedCase{"OwnRootIsNoLink", {linkedJob(1, std::nullopt, 1)}, 1, false},
        CausedCase{"ChildOfAMissingParent", {linkedJob(2, 1)}, 2, false},
        CausedCase{"ParentCycle", {linkedJob(1, 2), linkedJob(2, 1)}, 1, false},
        CausedCase{"ParentCycleWithARuledJob", {linkedJob(1, 2), ruled(linkedJob(2, 1))}, 1, true},
        CausedCase{"LiaisonCycle", {linkedJob(1, 2, 2), linkedJob(2, 1, 1), linkedJob(3, 1)}, 3, false},
        CausedCase{"FirstOfTwoJobsWithOneIdCounts", {linkedJob(1), ruled(linkedJob(1))}, 1, false},
        CausedCase{"TheTwoThousandthJobIsExamined", {}, 10000, true, 2001, 1999},
        CausedCase{"TheTwoThousandFirstIsNot", {}, 10000, false, 2001, 2000},
        CausedCase{"ALongChainWithoutARule", {}, 10000, false, 2500, -1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace lnh
