#include "base/FunctionRef.h"
#include "model/Job.h"
#include "viewblocks/state/QuestionAnswers.h"

#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString unavailableText = u"This question is no longer available."_s;
const QString chooseOpen = u"Choose an open question from an available agent and enter an answer."_s;

class QuestionAnswers : public test::StoreTest {
protected:
    QuestionAnswers() { store->hooks.schedule = [this] { ++scheduled; }; }

    QUuid asking(JobStatus status = JobStatus::done, FunctionRef<void(Job&)> edit = {})
    {
        return addJob(status, [&](Job& job) {
            job.title = u"Plan the launch"_s;
            job.prompt = u"Write the launch plan."_s;
            job.text = u"Here is a draft."_s;
            job.question = u"Which date?"_s;
            if (edit)
                edit(job);
        });
    }

    const Job& job(const QUuid& id) const { return *store->job(id); }
    const Job& last() const { return store->state().jobs.last(); }

    void blockWrites()
    {
        test::blockWrites(*store);
    }

    int scheduled = 0;
};

TEST_F(QuestionAnswers, AnAnswerQueuesAContinuationAndClosesTheQuestion)
{
    OfficeActivity mine;
    OfficeActivity other;
    const QUuid id = asking(JobStatus::blocked, [&](Job& job) {
        job.title = QString(130, u't');
        job.prompt = QString(24'000, u'p') + u"cut"_s;
        job.text = u"cut"_s + QString(12'000, u'r');
        job.parentID = newID();
        job.projectID = newID();
        job.attachments = QList<JobAttachment>{JobAttachment{}};
        job.workspace = TaskWorkspace{};
        job.workspace->jobID = job.id;
        mine.jobID = job.id;
        other.jobID = newID();
    });
    store->editState([&](OfficeState& state) { state.activity = QList<OfficeActivity>{mine, other}; });
    const int jobsBefore = store->state().jobs.size();

    ASSERT_TRUE(test::awaited(workroom::answerQuestion(*store, id, u"  The first of May \n"_s)));

    ASSERT_EQ(store->state().jobs.size(), jobsBefore + 1);
    const Job& asked = job(id);
    const Job& next = last();
    EXPECT_EQ(asked.status, JobStatus::done) << "a blocked task is done once answered";
    EXPECT_TRUE(asked.questionAnsweredAt);
    EXPECT_EQ(asked.questionReplyID, next.id);

    EXPECT_EQ(next.status, JobStatus::queued);
    EXPECT_EQ(next.priority, TaskPriority::high);
    EXPECT_EQ(next.title, u"Answer · "_s + QString(100, u't'));
    EXPECT_EQ(next.deskID, asked.deskID);
    EXPECT_EQ(next.parentID, asked.parentID);
    EXPECT_EQ(next.projectID, asked.projectID);
    EXPECT_EQ(next.attachments, asked.attachments);
    EXPECT_EQ(next.workspaceSourceJobID, id) << "the continuation keeps the workspace of the asking task";
    EXPECT_FALSE(next.workspace);
    EXPECT_FALSE(next.question);
    EXPECT_FALSE(next.liaisonRootID);
    EXPECT_EQ(next.prompt, u"Continue the existing assignment using the user's answer below. Preserve completed work; do "
                           u"not repeat completed actions.\n\nOriginal assignment:\n"_s
                               + QString(24'000, u'p') + u"\n\nPrevious response:\n"_s + QString(12'000, u'r')
                               + u"\n\nYour question:\nWhich date?\n\nUser answer:\nThe first of May"_s);

    EXPECT_EQ(scheduled, 1);
    EXPECT_EQ(store->state().activity->at(0).read, true);
    EXPECT_FALSE(store->state().activity->at(1).read);
    EXPECT_EQ(test::written(*store).jobs.size(), jobsBefore + 1) << "saved";
}

TEST_F(QuestionAnswers, TheSetupTasksHaveTheirOwnPrompts)
{
    const struct {
        const char* name;
        bool orientation;
        bool bootstrap;
        QString start;
    } cases[] = {
        {"orientation", true, false, u"The opening orientation is complete."_s},
        {"both flags", true, true, u"The opening orientation is complete."_s},
        {"first assignment", false, true, u"Continue the office's first assignment using the user's answer."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = asking(JobStatus::done, [&](Job& job) {
            job.setupOrientation = c.orientation;
            job.setupBootstrap = c.bootstrap;
            job.prompt = QString(8'000, u'p') + u"cut"_s;
        });
        ASSERT_TRUE(test::awaited(workroom::answerQuestion(*store, id, u"Grow sales"_s)));
        const QString prompt = last().prompt;
        EXPECT_TRUE(prompt.startsWith(c.start));
        if (c.orientation) {
            EXPECT_TRUE(prompt.endsWith(u"Previous greeting (context):\nHere is a draft.\n\nYour first-goal question:\n"
                                        u"Which date?\n\nUser assignment:\nGrow sales"_s));
        } else {
            EXPECT_TRUE(prompt.contains(u"Initial assignment:\n"_s + QString(8'000, u'p') + u"\n\nPrevious assessment"_s));
            EXPECT_TRUE(prompt.endsWith(u"\n\nYour question:\nWhich date?\n\nUser answer:\nGrow sales"_s));
        }
    }
}

TEST_F(QuestionAnswers, RefusalsLeaveTheDocumentAsItWas)
{
    const QString longest(workroom::answerLimit, u'a');
    const QUuid open = asking();
    const QUuid running = asking(JobStatus::running);
    const QUuid approval = asking(JobStatus::approval);
    const QUuid blank = asking(JobStatus::done, [](Job& job) { job.question = QString(); });
    const QUuid answered = asking(JobStatus::done, [](Job& job) { job.questionAnsweredAt = Date::now(); });
    Desk paused;
    paused.officeID = office;
    paused.paused = true;
    Desk archived = paused;
    archived.id = newID();
    archived.paused.reset();
    archived.archived = true;
    store->editState([&](OfficeState& state) { state.desks << paused << archived; });
    const QUuid onPaused = test::addJobTo(*store, paused.id, office, JobStatus::done, [](Job& job) { job.question = u"Go?"_s; });
    const QUuid onArchived =
        test::addJobTo(*store, archived.id, office, JobStatus::done, [](Job& job) { job.question = u"Go?"_s; });

    const struct {
        const char* name;
        QUuid job;
        QString answer;
        QString error;
    } cases[] = {
        {"unknown task", newID(), u"Yes"_s, unavailableText},
        {"blank answer", open, u" \n "_s, chooseOpen},
        {"answer too long", open, longest + u'a', chooseOpen},
        {"running", running, u"Yes"_s, chooseOpen},
        {"awaiting approval", approval, u"Yes"_s, chooseOpen},
        {"no question", blank, u"Yes"_s, chooseOpen},
        {"already answered", answered, u"Yes"_s, chooseOpen},
        {"paused agent", onPaused, u"Yes"_s, chooseOpen},
        {"archived agent", onArchived, u"Yes"_s, chooseOpen},
    };
    const QList<Job> before = store->state().jobs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<void> result = test::awaited(workroom::answerQuestion(*store, c.job, c.answer));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), RunFailure::Kind::blocked);
        EXPECT_EQ(result.error().localizedDescription(), c.error);
        EXPECT_EQ(store->state().jobs, before);
    }
    EXPECT_EQ(scheduled, 0);

    ASSERT_TRUE(test::awaited(workroom::answerQuestion(*store, open, longest))) << "the longest answer is taken";
    const Expected<void> again = test::awaited(workroom::answerQuestion(*store, open, u"Yes"_s));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().localizedDescription(), chooseOpen);
}

TEST_F(QuestionAnswers, AFailedSaveKeepsTheQuestionOpenAndSchedulesNothing)
{
    const QUuid id = asking();
    const QList<Job> before = store->state().jobs;
    blockWrites();
    ASSERT_FALSE(test::awaited(workroom::answerQuestion(*store, id, u"Yes"_s)));
    EXPECT_EQ(store->state().jobs, before);
    EXPECT_EQ(scheduled, 0);
    ASSERT_FALSE(test::awaited(workroom::dismissQuestion(*store, id)));
    EXPECT_EQ(store->state().jobs, before);
}

TEST_F(QuestionAnswers, ALiaisonGroupIsAnsweredOnceFromItsRoot)
{
    Desk liaison;
    liaison.officeID = office;
    liaison.name = u"Lou"_s;
    liaison.officeTargets = QList<QUuid>{newID()};
    store->editState([&](OfficeState& state) { state.desks.append(liaison); });
    const QUuid root = test::addJobTo(*store, liaison.id, office, JobStatus::failed, [](Job& job) {
        job.question = u"Which office?"_s;
        job.prompt = u"Root assignment"_s;
        job.liaisonRootID = job.id;
    });
    const auto member = [&](const QString& question, JobStatus status) {
        return asking(status, [&](Job& job) {
            job.question = question;
            job.liaisonRootID = root;
        });
    };
    const QUuid same = member(u"Which office?"_s, JobStatus::stopped);
    const QUuid different = member(u"Which budget?"_s, JobStatus::blocked);

    ASSERT_TRUE(test::awaited(workroom::answerQuestion(*store, same, u"Harbor"_s)));
    const Job& next = last();
    EXPECT_EQ(next.deskID, liaison.id) << "built from the root";
    EXPECT_TRUE(next.prompt.contains(u"Root assignment"_s));
    EXPECT_EQ(next.liaisonRootID, next.id) << "a liaison's continuation starts its own group";
    for (const QUuid& closed : {root, same}) {
        EXPECT_EQ(job(closed).questionReplyID, next.id);
        EXPECT_EQ(job(closed).status, JobStatus::done);
    }
    EXPECT_FALSE(job(different).questionAnsweredAt);
    EXPECT_EQ(job(different).status, JobStatus::blocked);
}

TEST_F(QuestionAnswers, ARoutedAnswerReportsThroughAHandOverOnTheDirectorsTask)
{
    const QUuid parent = test::addJobTo(*store, director, office, JobStatus::done, [](Job& job) {
        job.title = u"Launch"_s;
        job.reportRound = 2;
    });
    const QUuid id = asking(JobStatus::done, [&](Job& job) {
        job.routed = true;
        job.parentID = parent;
        job.reportRound = 1;
    });
    ASSERT_TRUE(test::awaited(workroom::answerQuestion(*store, id, u"Monday"_s)));
    const QList<Job>& jobs = store->state().jobs;
    const Job& handOver = jobs.at(jobs.size() - 2);
    EXPECT_EQ(handOver.title, u"Continue · Plan the launch"_s);
    EXPECT_EQ(handOver.status, JobStatus::done);
    EXPECT_EQ(handOver.deskID, director);
    EXPECT_EQ(handOver.reportRound, 2);
    EXPECT_EQ(handOver.text, u"The user answered a pending question. Review the continuation's result."_s);
    EXPECT_EQ(last().parentID, handOver.id);
    EXPECT_EQ(last().routed, true);
}

TEST_F(QuestionAnswers, DismissingClosesTheGroupWithoutWork)
{
    const QUuid root = asking(JobStatus::failed, [](Job& job) { job.liaisonRootID = job.id; });
    const QUuid member = asking(JobStatus::blocked, [&](Job& job) { job.liaisonRootID = root; });
    const QUuid running = asking(JobStatus::running);
    const int jobsBefore = store->state().jobs.size();

    ASSERT_TRUE(test::awaited(workroom::dismissQuestion(*store, root)));
    EXPECT_EQ(store->state().jobs.size(), jobsBefore);
    for (const QUuid& closed : {root, member}) {
        EXPECT_TRUE(job(closed).questionAnsweredAt);
        EXPECT_FALSE(job(closed).questionReplyID);
    }
    EXPECT_EQ(job(root).status, JobStatus::failed);
    EXPECT_EQ(job(member).status, JobStatus::blocked);
    EXPECT_EQ(scheduled, 0);

    for (const QUuid& refused : {running, newID()}) {
        const Expected<void> result = test::awaited(workroom::dismissQuestion(*store, refused));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().localizedDescription(), unavailableText);
    }
}

} // namespace
} // namespace lnh
