#include "base/FunctionRef.h"
#include "director/PlanWords.h"
#include "model/Job.h"

#include "store/OfficeStore.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

// What a carried-out plan leaves: the director's answer on its task, a hire in the office with its
// feed entry, and assignments under the task.
class PlanWordsTest : public test::StoreTest {
protected:
    PlanWordsTest()
    {
        routing = test::addJobTo(*store, director, office, JobStatus::done, [](Job& job) {
            job.text = u"I will survey the harbour first.\n"_s;
        });
        Desk mara;
        mara.officeID = office;
        mara.name = u"Mara"_s;
        mara.role = u"Researcher"_s;
        hired = mara.id;
        store->editState([&](OfficeState& state) {
            state.desks.append(mara);
            OfficeActivity entry;
            entry.officeID = office;
            entry.kind = OfficeActivity::Kind::hire;
            entry.title = u"Mara hired"_s;
            entry.detail = u"Claude · sonnet · Researcher\nSuited."_s;
            entry.jobID = routing;
            state.activity = QList<OfficeActivity>{entry};
        });
    }

    QUuid child(const QUuid& deskID, const QString& title, FunctionRef<void(Job&)> edit = {})
    {
        return test::addJobTo(*store, deskID, office, JobStatus::queued, [&](Job& job) {
            job.parentID = routing;
            job.routed = true;
            job.title = title;
            if (edit)
                edit(job);
        });
    }

    QUuid routing;
    QUuid hired;
};

TEST_F(PlanWordsTest, APlanIsToldAsItsMessageHiresAndAssignments)
{
    child(hired, u"Survey the harbour"_s);
    child(worker, u"Chart the tides"_s);
    child(newID(), u"Ask the port"_s, [](Job& job) { job.targetOfficeName = u"Port office"_s; });
    // Neither a report nor another task's work is part of the plan.
    child(director, u"Report 1 · Harbour"_s, [](Job& job) { job.reportRound = 1; });
    test::addJobTo(*store, worker, office, JobStatus::queued, [](Job& job) { job.title = u"Unrelated"_s; });

    const QStringList sentences = director::planSentences(store->state(), job(routing));
    EXPECT_EQ(sentences, (QStringList{u"I will survey the harbour first."_s, u"Hired Mara (Researcher)."_s,
                                      u"Assigned “Survey the harbour” to Mara."_s,
                                      u"Assigned “Chart the tides” to Dana."_s,
                                      u"Assigned “Ask the port” to Port office."_s}));
}

TEST_F(PlanWordsTest, OnlyARoutingDesksTaskHasAPlan)
{
    const QUuid own = addJob(JobStatus::done, [](Job& job) { job.text = u"Done."_s; });
    EXPECT_TRUE(director::planSentences(store->state(), job(own)).isEmpty());

    // A hired colleague the office no longer has is still named.
    store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& d) { return d.id == hired; }); });
    EXPECT_EQ(director::planSentences(store->state(), job(routing)).value(1), u"Hired Mara."_s);
}

} // namespace
} // namespace lnh
