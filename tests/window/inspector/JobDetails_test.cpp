#include "window/inspector/JobDetails.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"

#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using inspector::DetailRow;

Desk deskWith(FunctionRef<void(Desk&)> edit)
{
    Desk desk;
    desk.name = u"Robin"_s;
    edit(desk);
    return desk;
}

TEST(JobDetails, TheSummaryNamesTheAgentsDepartmentAndTheKindOfWork)
{
    const struct {
        const char* name;
        std::optional<Desk> desk;
        std::optional<StaffingWorkKind> kind;
        QString summary;
    } cases[] = {
        {"director on a review", deskWith([](Desk& d) { d.kind = DeskKind::coordinator; d.department = Department::design; }),
         StaffingWorkKind::quality, u"Managing Director · Quality review"_s},
        {"neither", std::nullopt, std::nullopt, QString()},
        {"only the agent", deskWith([](Desk& d) { d.department = Department::design; }), std::nullopt,
         u"Design & Brand"_s},
        {"a temporary agent is no director",
         deskWith([](Desk& d) { d.kind = DeskKind::temporary; d.department = Department::research; }),
         StaffingWorkKind::general, u"Research & Development · General"_s},
        {"a department from the role", deskWith([](Desk& d) { d.role = u"Software engineer"_s; }),
         StaffingWorkKind::engineering, u"Engineering · Engineering"_s},
        {"no department at all", deskWith([](Desk&) {}), StaffingWorkKind::design, u"Operations · Design"_s},
        {"only the work", std::nullopt, StaffingWorkKind::research, u"Research"_s},
        {"operations work", std::nullopt, StaffingWorkKind::operations, u"Operations"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.workKind = c.kind;
        EXPECT_EQ(inspector::detailSummary(c.desk, job), c.summary);
    }
}

// The details of tasks of Dana, with dates in British English on this computer's clock.
class JobDetailsTest : public test::StoreTest {
protected:
    static Date at(int month, int day, int hour, int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(2025, month, day), QTime(hour, minute)));
    }
    QList<DetailRow> rows(const Job& job) const { return inspector::detailRows(*store, job, british); }
    QStringList titles(const Job& job) const
    {
        QStringList titles;
        for (const DetailRow& row : rows(job))
            titles.append(row.title);
        return titles;
    }
    // The text of the row with that title; nothing when the row is absent.
    std::optional<QString> text(const Job& job, const QString& title) const
    {
        for (const DetailRow& row : rows(job))
            if (row.title == title)
                return row.text;
        return std::nullopt;
    }

    const QLocale british{QLocale::English, QLocale::UnitedKingdom};
};

TEST_F(JobDetailsTest, ATaskWithNothingOptionalHasItsPriorityAndCreationOnly)
{
    Job job;
    job.created = at(3, 14, 9, 5);
    EXPECT_EQ(rows(job), (QList<DetailRow>{{u"Queue priority"_s, u"Normal"_s, u"jobDetail"_s},
                                           {u"Created"_s, u"14 March 2025, 09:05"_s, u"jobDetail"_s}}));
    job.priority = TaskPriority::urgent;
    EXPECT_EQ(text(job, u"Queue priority"_s), u"Urgent"_s);
}

TEST_F(JobDetailsTest, EveryFactInItsPlace)
{
    const QUuid project = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Spring launch"_s; });
    const QUuid reply = addJob(JobStatus::queued, [](Job& j) { j.prompt = u"Use Monday 2 June."_s; });
    const QUuid parent = addJob(JobStatus::done, [](Job& j) { j.title = u"Draft the plan"_s; });
    Job job;
    job.status = JobStatus::queued;
    job.created = at(3, 14, 9, 5);
    job.projectID = project;
    job.priority = TaskPriority::high;
    job.questionAnsweredAt = at(3, 15, 16, 40);
    job.questionReplyID = reply;
    job.steeringNotes = QList<QString>{u"Shorter, please."_s, u"Keep the table."_s};
    job.modelSelection = TaskModelSelection{u"gpt-5"_s, u"high"_s, u"Long documents need the larger model."_s};
    job.staffingReason = u"  Dana wrote last year's plan.\n"_s;
    job.parentID = parent;
    job.reviewDeskID = director;
    job.activity = u"Reading the brief"_s;
    job.targetOfficeID = newID();

    EXPECT_EQ(rows(job),
              (QList<DetailRow>{
                  {u"Project"_s, u"Spring launch"_s, u"jobDetail"_s},
                  {u"Queue priority"_s, u"High"_s, u"jobDetail"_s},
                  {u"Question answered"_s, u"15 Mar 2025, 16:40"_s, u"jobDetail"_s},
                  {u"Answer"_s, u"Use Monday 2 June."_s, u"jobDetail"_s},
                  {u"Corrections"_s, u"Shorter, please.\n\nKeep the table."_s, u"jobDetail"_s},
                  {u"Fixed agent model"_s, u"gpt-5 · high\nLong documents need the larger model."_s, u"jobDetail"_s},
                  {u"Assignment rationale"_s, u"Dana wrote last year's plan."_s, u"jobAssignmentRationale"_s},
                  {u"Previous task"_s, u"Draft the plan"_s, u"jobDetail"_s},
                  {u"Next review"_s, store->desk(director)->name, u"jobDetail"_s},
                  {u"Latest activity"_s, u"Reading the brief"_s, u"jobDetail"_s},
                  {u"Remote office"_s,
                   u"This office uses its own tools and permissions. Stopping reception does not cancel work on the "
                   u"remote gateway."_s,
                   u"jobDetail"_s},
                  {u"Created"_s, u"14 March 2025, 09:05"_s, u"jobDetail"_s},
              }));
}

TEST_F(JobDetailsTest, TheQuestionsOutcome)
{
    const QUuid reply = addJob(JobStatus::queued, [](Job& j) { j.prompt = u"Tuesday."_s; });
    Job job;
    job.questionAnsweredAt = at(5, 2, 8, 0);

    // Dismissed: no reply task.
    EXPECT_EQ(text(job, u"Question dismissed"_s), u"2 May 2025, 08:00"_s);
    EXPECT_FALSE(text(job, u"Answer"_s));

    job.questionReplyID = reply;
    EXPECT_TRUE(text(job, u"Question answered"_s));
    EXPECT_FALSE(text(job, u"Question dismissed"_s));
    EXPECT_EQ(text(job, u"Answer"_s), u"Tuesday."_s);

    // The reply task removed since.
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == reply; }); });
    EXPECT_TRUE(text(job, u"Question answered"_s));
    EXPECT_FALSE(text(job, u"Answer"_s));
}

TEST_F(JobDetailsTest, FactsThatAreBlankOrGoneFallAway)
{
    Job job;
    job.staffingReason = u" \n\t "_s;
    job.steeringNotes = QList<QString>{};
    job.projectID = newID();
    job.parentID = newID();
    job.reviewDeskID = newID();
    EXPECT_EQ(titles(job), (QStringList{u"Queue priority"_s, u"Created"_s}));
}

TEST_F(JobDetailsTest, TheNextReviewIsShownOnlyWhileTheTaskWaitsInTheQueue)
{
    Job job;
    job.reviewDeskID = director;
    for (const JobStatus status : allCases<JobStatus>()) {
        SCOPED_TRACE(rawValue(status).data());
        job.status = status;
        EXPECT_EQ(text(job, u"Next review"_s).has_value(), status == JobStatus::queued);
    }
}

TEST_F(JobDetailsTest, TheViewShowsTheFactsAsTheStoreHasThemNow)
{
    const QUuid parent = addJob(JobStatus::done, [](Job& j) { j.title = u"Draft the plan"_s; });
    Job job;
    job.parentID = parent;
    job.staffingReason = u"Knows the client."_s;
    JobDetailsView view(*store, job);

    QWidget* rationale = view.findChild<QWidget*>(u"jobAssignmentRationale"_s);
    ASSERT_NE(rationale, nullptr);
    EXPECT_EQ(rationale->findChild<QLabel*>(u"detailTitle"_s)->text(), u"Assignment rationale"_s);
    QLabel* reason = rationale->findChild<QLabel*>(u"detailText"_s);
    EXPECT_EQ(reason->text(), u"Knows the client."_s);
    EXPECT_TRUE(reason->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.findChildren<QLabel*>(u"detailTitle"_s).size(), 4);

    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == parent; }); });
    view.refresh(job);
    QStringList shown;
    for (QLabel* title : view.findChildren<QLabel*>(u"detailTitle"_s))
        shown.append(title->text());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{u"Assignment rationale"_s, u"Created"_s, u"Queue priority"_s}));
}

TEST_F(JobDetailsTest, ANewActivityChangesItsLineAndKeepsTheOtherRows)
{
    Job job;
    job.activity = u"Reading the brief"_s;
    JobDetailsView view(*store, job);
    const auto texts = [&view] { return view.findChildren<QLabel*>(u"detailText"_s); };
    const QList<QLabel*> before = texts();
    ASSERT_EQ(before.size(), 3);

    job.activity = u"Writing the summary"_s;
    view.refresh(job);
    EXPECT_EQ(texts(), before) << "the same rows, in place";
    EXPECT_EQ(before[1]->text(), u"Writing the summary"_s);

    // A fact more or less adds or drops a row; the others stay and show the facts in order.
    job.staffingReason = u"Knows the client."_s;
    view.refresh(job);
    ASSERT_EQ(texts().size(), 4);
    EXPECT_EQ(texts().mid(0, 3), before);
    QStringList shown;
    for (QLabel* text : texts())
        shown.append(text->text());
    EXPECT_EQ(shown.mid(0, 3), (QStringList{u"Normal"_s, u"Knows the client."_s, u"Writing the summary"_s}));
    EXPECT_EQ(view.findChild<QWidget*>(u"jobAssignmentRationale"_s), before[1]->parentWidget());

    job.activity.clear();
    job.staffingReason.reset();
    view.refresh(job);
    EXPECT_EQ(texts(), before.mid(0, 2));
    EXPECT_EQ(before[1]->parentWidget()->objectName(), u"jobDetail"_s);
}

} // namespace
} // namespace lnh
