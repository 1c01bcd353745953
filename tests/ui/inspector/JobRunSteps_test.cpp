#include "ui/inspector/JobRunSteps.h"

#include "store/StoreFixture.h"
#include "ui/kit/OfficeColors.h"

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

} // namespace
} // namespace lnh
