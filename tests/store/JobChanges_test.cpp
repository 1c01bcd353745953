#include "store/JobChanges.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {

TEST(JobChanges, TextIsCutToItsNewestPartPastTheLimit)
{
    // Each "é" written as e + combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    const std::pair<QString, qsizetype> unitsPerCharacter[] = {{QStringLiteral("a"), 1}, {accented, 2}};
    for (const auto& [character, units] : unitsPerCharacter) {
        for (bool withCounter : {false, true}) {
            Job job;
            text::CharacterCounter counter;
            text::CharacterCounter* useCounter = withCounter ? &counter : nullptr;
            const QString chunk = character.repeated(1000);
            for (int i = 0; i < 160; ++i)
                jobs::appendText(job, chunk, useCounter);
            EXPECT_EQ(job.text.size(), 160000 * units); // exactly at the limit: kept whole

            jobs::appendText(job, QStringLiteral("Z"), useCounter);
            EXPECT_EQ(text::characterCount(job.text), 140000);
            EXPECT_TRUE(job.text.endsWith(u'Z'));

            jobs::appendText(job, QStringLiteral("Y"), useCounter);
            EXPECT_EQ(text::characterCount(job.text), 140001);
        }
    }
}

TEST(JobChanges, RunStepsKeepTheNewest300)
{
    Job job;
    jobs::appendRunStep(job, RunStep{newID(), Date::now(), QStringLiteral("0"), QString(), false});
    ASSERT_TRUE(job.runSteps);
    EXPECT_EQ(job.runSteps->size(), 1);
    for (int i = 1; i <= 300; ++i)
        jobs::appendRunStep(job, RunStep{newID(), Date::now(), QString::number(i), QString(), false});
    EXPECT_EQ(job.runSteps->size(), 300);
    EXPECT_EQ(job.runSteps->first().title, QStringLiteral("1"));
    EXPECT_EQ(job.runSteps->last().title, QStringLiteral("300"));
}

TEST(JobChanges, StartingARunCountsAttemptsAndSeparatesThem)
{
    Job job;
    jobs::beginRun(job, QStringLiteral("Claude Code"), false);
    EXPECT_EQ(job.status, JobStatus::running);
    EXPECT_EQ(job.activity, QStringLiteral("Starting Claude Code."));
    EXPECT_EQ(job.attempts, 1);
    EXPECT_TRUE(job.text.isEmpty());
    EXPECT_FALSE(job.liaisonRootID);

    job.text = QStringLiteral("First answer");
    jobs::beginRun(job, QStringLiteral("Codex"), true);
    EXPECT_EQ(job.text, QStringLiteral("First answer\n\n—— Attempt 2 ——\n\n"));
    EXPECT_EQ(job.liaisonRootID, job.id);
}

TEST(JobChanges, EngineEventsOfALiveRun)
{
    Desk desk;
    desk.name = QStringLiteral("Dana");
    Job job;
    jobs::beginRun(job, QStringLiteral("Codex"), false);

    jobs::apply(job, EngineEvent{EngineEvent::Text{QStringLiteral("Hello")}}, desk);
    EXPECT_EQ(job.activity, QStringLiteral("Dana is responding."));
    job.activity = QStringLiteral("Reading files");
    jobs::apply(job, EngineEvent{EngineEvent::Text{QStringLiteral(" world")}}, desk);
    EXPECT_EQ(job.activity, QStringLiteral("Reading files"));
    EXPECT_EQ(job.text, QStringLiteral("Hello world"));

    jobs::apply(job, EngineEvent{EngineEvent::Activity{QString(1200, u'x')}}, desk);
    EXPECT_EQ(job.activity.size(), 1000);

    const RunFileChange first{QStringLiteral("i1"), QStringLiteral("a.cpp"), QStringLiteral("update"), QStringLiteral("d1"), QStringLiteral("inProgress")};
    const RunFileChange other{QStringLiteral("i2"), QStringLiteral("a.cpp"), QStringLiteral("add"), QStringLiteral("d2"), QStringLiteral("completed")};
    RunFileChange firstDone = first;
    firstDone.status = QStringLiteral("completed");
    jobs::apply(job, EngineEvent{EngineEvent::FileChanges{{first, other}}}, desk);
    jobs::apply(job, EngineEvent{EngineEvent::FileChanges{{firstDone}}}, desk);
    EXPECT_EQ(job.fileChanges, (QList<RunFileChange>{firstDone, other}));

    jobs::apply(job, EngineEvent{EngineEvent::InputRequest{AgentInputRequest{newID(), QStringLiteral("Which?"), QString(), {QStringLiteral("A")}}}}, desk);
    EXPECT_EQ(job.status, JobStatus::approval);
    EXPECT_EQ(job.activity, QStringLiteral("Waiting for your answer"));
    EXPECT_EQ(job.question, QStringLiteral("Which?"));

    job.questionAnsweredAt = Date::now();
    jobs::questionEnded(job, true);
    EXPECT_EQ(job.question, QStringLiteral("Which?")); // an answered question stays on record
    EXPECT_EQ(job.status, JobStatus::running);
    EXPECT_EQ(job.activity, QStringLiteral("The agent is continuing the task."));

    job.questionAnsweredAt.reset();
    jobs::questionEnded(job, false);
    EXPECT_FALSE(job.question || job.questionOptions);
}

TEST(JobChanges, ToolStepsDescribeWhatHappened)
{
    const struct {
        QString detail;
        bool failed;
        QString expected;
    } cases[] = {
        {QString(), false, QStringLiteral("Completed.")},
        {QString(), true, QStringLiteral("Tool reported an error.")},
        {QStringLiteral("3 files"), false, QStringLiteral("3 files")},
        {QString(2500, u'd'), false, QString(2000, u'd')},
    };
    for (const auto& c : cases) {
        Job job;
        jobs::toolStep(job, RunToolEvent{QStringLiteral("lnh_projects"), QString(), true, c.failed, c.detail});
        ASSERT_TRUE(job.runSteps);
        EXPECT_EQ(job.runSteps->first().title, QStringLiteral("lnh_projects"));
        EXPECT_EQ(job.runSteps->first().detail, c.expected);
        EXPECT_EQ(job.runSteps->first().failed, c.failed);
    }
}

TEST(JobChanges, DirectorPlansSetOrClearTheQuestion)
{
    Job job;
    jobs::planQuestion(job, QStringLiteral("Budget?"));
    EXPECT_EQ(job.question, QStringLiteral("Budget?"));
    jobs::planQuestion(job, QStringLiteral("  \n"));
    EXPECT_FALSE(job.question);

    job.question = QStringLiteral("Budget?");
    job.questionAnsweredAt = Date::now();
    jobs::planQuestion(job, std::nullopt);
    EXPECT_EQ(job.question, QStringLiteral("Budget?")); // answered questions stay
}

TEST(JobChanges, ALiaisonRootTakesOverItsResult)
{
    Job liaison;
    liaison.status = JobStatus::done;
    liaison.text = QStringLiteral("Report");
    liaison.activity = QStringLiteral("Task completed.");
    Job root;
    root.waitingForOffices = true;

    jobs::liaisonCompleted(root, liaison, false);
    EXPECT_EQ(root.status, JobStatus::done);
    EXPECT_EQ(root.activity, QStringLiteral("Task completed."));
    EXPECT_FALSE(root.waitingForOffices);

    jobs::liaisonCompleted(root, liaison, true);
    EXPECT_EQ(root.status, JobStatus::blocked);
    EXPECT_EQ(root.activity, QStringLiteral("The office liaison needs a decision from the managing director."));
    EXPECT_EQ(root.text, QStringLiteral("Report"));
}

} // namespace lnh
