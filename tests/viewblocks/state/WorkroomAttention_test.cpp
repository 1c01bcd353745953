#include "viewblocks/state/WorkroomAttention.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Job attentionTask(const QString& title, JobStatus status, double created, const std::optional<QString>& question = {})
{
    Job job;
    job.title = title;
    job.status = status;
    job.created = Date{created};
    job.question = question;
    return job;
}

QStringList attentionTitles(const TaskList& jobs)
{
    QStringList names;
    for (const Job& job : jobs)
        names << job.title;
    return names;
}

TEST(WorkroomAttention, AnOpenQuestionIsSetNotBlankAndUnanswered)
{
    Job job = attentionTask(u"t"_s, JobStatus::done, 0);
    EXPECT_FALSE(job.hasOpenQuestion());
    job.question = u" \n\t"_s;
    EXPECT_FALSE(job.hasOpenQuestion());
    job.question = u"Which colour?"_s;
    EXPECT_TRUE(job.hasOpenQuestion());
    job.questionAnsweredAt = Date{5};
    EXPECT_FALSE(job.hasOpenQuestion());
}

TEST(WorkroomAttention, JobsKeepWhatNeedsTheOwnerQuestionsFirstNewestFirst)
{
    const QList<Job> tasks{
        attentionTask(u"failed"_s, JobStatus::failed, 10),
        attentionTask(u"stopped"_s, JobStatus::stopped, 11),
        attentionTask(u"queued"_s, JobStatus::queued, 12),
        attentionTask(u"old question, done"_s, JobStatus::done, 1, u"Go?"_s),
        attentionTask(u"late approval"_s, JobStatus::approval, 50),
        attentionTask(u"new question"_s, JobStatus::blocked, 20, u"Stop?"_s),
        attentionTask(u"blocked"_s, JobStatus::blocked, 10),
    };
    // Equal dates keep their order: "failed" before "blocked".
    EXPECT_EQ(attentionTitles(WorkroomAttention::jobs(tasks)),
              (QStringList{u"new question"_s, u"old question, done"_s, u"late approval"_s, u"failed"_s, u"blocked"_s}));
}

TEST(WorkroomAttention, ALiaisonGroupAsksItsQuestionOnceOnItsRoot)
{
    Job root = attentionTask(u"root"_s, JobStatus::done, 1, u"Which office?"_s);
    Job same = attentionTask(u"same"_s, JobStatus::done, 2, u"  Which office?\n"_s);
    same.liaisonRootID = root.id;
    Job other = attentionTask(u"other"_s, JobStatus::done, 3, u"Which budget?"_s);
    other.liaisonRootID = root.id;
    Job own = attentionTask(u"own root"_s, JobStatus::done, 4, u"Which office?"_s);
    own.liaisonRootID = own.id;

    EXPECT_EQ(attentionTitles(WorkroomAttention::jobs(QList<Job>{root, same, other, own})),
              (QStringList{u"own root"_s, u"other"_s, u"root"_s}));
    EXPECT_EQ(attentionTitles(WorkroomAttention::jobs(QList<Job>{same})), QStringList{u"same"_s}) << "without its root in the list";
    root.questionAnsweredAt = Date{9};
    EXPECT_EQ(attentionTitles(WorkroomAttention::jobs(QList<Job>{root, same})), QStringList{u"same"_s}) << "the root no longer asks";
}

TEST(WorkroomAttention, NoticesAreUnreadAttentionEntriesNoShownTaskStandsFor)
{
    const Job shown = attentionTask(u"shown"_s, JobStatus::failed, 1);
    const auto entry = [](const QString& title, OfficeActivity::Kind kind, std::optional<QUuid> jobID,
                          std::optional<bool> read) {
        OfficeActivity activity;
        activity.title = title;
        activity.kind = kind;
        activity.jobID = jobID;
        activity.read = read;
        return activity;
    };
    const QList<OfficeActivity> events{
        entry(u"loose"_s, OfficeActivity::Kind::attention, std::nullopt, std::nullopt),
        entry(u"read"_s, OfficeActivity::Kind::attention, std::nullopt, true),
        entry(u"other task"_s, OfficeActivity::Kind::attention, newID(), false),
        entry(u"hire"_s, OfficeActivity::Kind::hire, std::nullopt, std::nullopt),
        entry(u"shown task"_s, OfficeActivity::Kind::attention, shown.id, std::nullopt),
    };
    QStringList kept;
    for (const OfficeActivity& notice : WorkroomAttention::notices(events, QList<Job>{shown}))
        kept << notice.title;
    EXPECT_EQ(kept, (QStringList{u"loose"_s, u"other task"_s}));
}

TEST(WorkroomAttention, SearchMatchesAnyTextOfTheTaskOrItsRecipient)
{
    Job job = attentionTask(u"Quarterly report"_s, JobStatus::done, 1, u"Which region?"_s);
    job.prompt = u"Summarise sales"_s;
    job.text = u"Draft attached"_s;
    const struct {
        const char* query;
        bool matches;
    } cases[] = {{"   ", true}, {"QUARTERLY", true}, {"sales", true}, {"draft", true},
                 {"region", true}, {"mira", true}, {"budget", false}};
    for (const auto& c : cases)
        EXPECT_EQ(WorkroomAttention::matches(job, QString::fromUtf8(c.query), u"Mira"_s), c.matches) << c.query;
}

} // namespace
} // namespace lnh
