#pragma once

// What the office tools' road tests read back from a finished job.

#include "model/Job.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

namespace lnh::test {

// The plan an agent published during the job's run: its live plan, or the last turn's.
inline std::optional<RunPlan> publishedPlan(const Job& job)
{
    if (job.livePlan)
        return job.livePlan;
    if (job.workHistory && !job.workHistory->isEmpty())
        return job.workHistory->last().plan;
    return std::nullopt;
}

// The plan the road tests' agents keep through lnh_work_plan: two steps, the second in progress.
inline QJsonObject twoStepPlan()
{
    using namespace Qt::StringLiterals;
    return {{u"explanation"_s, u"Two steps."_s},
            {u"plan"_s, QJsonArray{QJsonObject{{u"step"_s, u"Read the survey"_s}, {u"status"_s, u"completed"_s}},
                                   QJsonObject{{u"step"_s, u"Write the summary"_s}, {u"status"_s, u"inProgress"_s}}}}};
}

// Expects that the job ended done with its agent's answer `answer` and kept twoStepPlan().
inline void expectDoneWithTwoStepPlan(const Job& job, const QString& answer)
{
    using namespace Qt::StringLiterals;
    ASSERT_EQ(job.status, JobStatus::done) << job.activity.toStdString();
    EXPECT_TRUE(job.text.contains(answer)) << job.text.toStdString();
    const std::optional<RunPlan> kept = publishedPlan(job);
    ASSERT_TRUE(kept) << "the plan never reached the job";
    EXPECT_EQ(kept->explanation, u"Two steps."_s);
    ASSERT_EQ(kept->steps.size(), 2);
    EXPECT_EQ(kept->steps[1], (RunPlanStep{1, u"Write the summary"_s, u"inProgress"_s}));
}

} // namespace lnh::test
