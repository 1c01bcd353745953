#include "window/inspector/JobRunSteps.h"

#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

RunStep step(const QString& title, const QString& detail = {}, bool failed = false)
{
    RunStep step;
    step.title = title;
    step.detail = detail;
    step.failed = failed;
    return step;
}

class JobRunStepsTest : public test::StoreTest {};

TEST_F(JobRunStepsTest, EveryStepInStoredOrderWithItsMarker)
{
    Job job;
    job.runSteps = QList<RunStep>{step(u"Read the brief"_s, u"Three pages."_s), step(u"Tool failed"_s, u"Timed out"_s, true),
                                  step(u"Wrote the summary"_s)};
    QWidget sheet;
    auto* view = new JobRunStepsView(*store, job, &sheet);
    const QList<JobRunStepRow*> rows = view->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->findChild<QLabel*>(u"runStepTitle"_s)->text(), u"Read the brief"_s);
    EXPECT_EQ(rows[0]->markerSymbol(), u"circle.fill"_s);
    EXPECT_EQ(rows[0]->markerColour(), OfficeColors::muted());
    EXPECT_EQ(rows[1]->markerSymbol(), u"exclamationmark.circle"_s);
    EXPECT_EQ(rows[1]->markerColour(), OfficeColors::orange());
    EXPECT_TRUE(rows[1]->findChild<QLabel*>(u"runStepDetail"_s)->isVisibleTo(&sheet));
    // An empty detail leaves only the title and the time.
    EXPECT_FALSE(rows[2]->findChild<QLabel*>(u"runStepDetail"_s)->isVisibleTo(&sheet));
    EXPECT_FALSE(rows[2]->findChild<QLabel*>(u"runStepTime"_s)->text().isEmpty());
    EXPECT_EQ(view->layout()->indexOf(rows[2]), 2);

    // A step recorded later is added below; the rows already shown stay.
    job.runSteps->append(step(u"Sent the result"_s));
    view->refresh(job);
    ASSERT_EQ(view->rows().size(), 4);
    EXPECT_EQ(view->rows().first(), rows.first());
    EXPECT_EQ(view->rows().last()->step().title, u"Sent the result"_s);

    job.runSteps.reset();
    view->refresh(job);
    EXPECT_TRUE(view->rows().isEmpty());
}

TEST_F(JobRunStepsTest, ADirectorsPlanIsToldInWordsInPlaceOfItsToolStep)
{
    const QString plan = uR"({"assignments":[{"key":"a","prompt":"Look","target":"x","title":"Chart the tides"}],"message":"On it."})"_s;
    const auto shown = [&](const Job& job) {
        QStringList lines;
        for (const RunStep& s : inspector::shownSteps(store->state(), job))
            lines.append(s.title + u" | "_s + s.detail);
        return lines;
    };

    // The director's task, its plan carried out: the answer and one assignment.
    const QUuid routing = test::addJobTo(*store, director, office, JobStatus::done, [&](Job& job) {
        job.text = u"On it."_s;
        job.runSteps = QList<RunStep>{step(u"lnh_context"_s, u"Completed."_s), step(u"StructuredOutput"_s, plan),
                                      step(u"Claude tool"_s, u"Done."_s)};
    });
    test::addJobTo(*store, worker, office, JobStatus::queued, [&](Job& job) {
        job.parentID = routing;
        job.routed = true;
        job.title = u"Chart the tides"_s;
    });
    const QStringList lines = shown(job(routing));
    EXPECT_EQ(lines, (QStringList{u"lnh_context | Completed."_s, u"Plan | On it.\nAssigned “Chart the tides” to Dana."_s,
                                  u"Claude tool | Done."_s}));
    EXPECT_FALSE(lines.join(u'\n').contains(u'{'));

    // Recorded without the tool's step, the plan follows the other steps.
    store->editTaskStampingCompletion(routing, [](Job& job) { job.runSteps->removeAt(1); });
    EXPECT_EQ(shown(job(routing)).value(2), u"Plan | On it.\nAssigned “Chart the tides” to Dana."_s);

    // A plan not carried out, and the same tool step of an agent that is no director, tell nothing.
    const QUuid refused = test::addJobTo(*store, director, office, JobStatus::failed, [&](Job& job) {
        job.runSteps = QList<RunStep>{step(u"StructuredOutput"_s, plan)};
    });
    EXPECT_TRUE(shown(job(refused)).isEmpty());
    const QUuid agent = addJob(JobStatus::done, [&](Job& job) {
        job.text = u"Answer."_s;
        job.runSteps = QList<RunStep>{step(u"Read"_s), step(u"StructuredOutput"_s, plan)};
    });
    EXPECT_EQ(shown(job(agent)), QStringList{u"Read | "_s});

    QWidget sheet;
    auto* view = new JobRunStepsView(*store, job(routing), &sheet);
    ASSERT_EQ(view->rows().size(), 3);
    EXPECT_EQ(view->rows()[2]->findChild<QLabel*>(u"runStepTitle"_s)->text(), u"Plan"_s);
}

} // namespace
} // namespace lnh
