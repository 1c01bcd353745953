#include "PortfolioFixture.h"
#include "base/FunctionRef.h"

#include "portfolio/ReportCapture.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString needsSaving = u"Result needs saving"_s;
const QString preserved = u" The original report is preserved in Tasks."_s;
const QString targetGone = u"The revision's original result is no longer available. The report remains in Tasks."_s;

class ReportCapture : public test::PortfolioTest {
protected:
    ReportCapture()
    {
        project = saved().id;
        store->editState([&](OfficeState& state) { state.desk(director)->name = u"Morgan"_s; });
    }

    // A finished project task of the desk (the director unless said otherwise) with its report.
    QUuid finished(FunctionRef<void(Job&)> edit = {}, const QUuid& deskID = {})
    {
        return taskOf(deskID.isNull() ? director : deskID, JobStatus::done, [&](Job& j) {
            j.title = u"Chart the bay"_s;
            j.text = u"The bay has four inlets."_s;
            j.projectID = project;
            j.created = clock.date();
            if (edit)
                edit(j);
        });
    }

    void capture(const QUuid& jobID) { test::awaited(portfolio::captureProjectReport(*store, *store->job(jobID))); }

    // A result of the project with one version, which carries a link.
    ProjectResult placed(FunctionRef<void(ProjectResult&)> edit = {})
    {
        return placeResult(project, [&](ProjectResult& result) {
            result.versions[0].attachments = {ResultAttachment{newID(), u"Chart"_s, u"https://charts.example/bay"_s}};
            if (edit)
                edit(result);
        });
    }

    QList<ProjectResult> results() const { return store->state().results.value_or(QList<ProjectResult>{}); }
    QList<OfficeActivity> feed() const { return store->state().activity.value_or(QList<OfficeActivity>{}); }

    QUuid project;
};

TEST_F(ReportCapture, ADirectorsReportBecomesANewResultInReview)
{
    const QUuid job = finished([](Job& j) { j.title = u"T"_s + QString(200, u't'); });
    clock.advance(5);
    capture(job);

    ASSERT_EQ(results().size(), 1);
    const ProjectResult result = results().first();
    EXPECT_EQ(result.projectID, project);
    EXPECT_EQ(result.title, u"T"_s + QString(159, u't'));
    EXPECT_EQ(result.status, ResultStatus::inReview);
    EXPECT_EQ(result.revision, 1);
    ASSERT_EQ(result.versions.size(), 1);
    const ResultVersion& version = result.versions.first();
    EXPECT_EQ(version.summary, u"Final report from Morgan."_s);
    EXPECT_EQ(version.body, u"The bay has four inlets."_s);
    EXPECT_EQ(version.authorAgentID, director);
    EXPECT_EQ(version.sourceJobID, job);
    EXPECT_EQ(version.remoteOfficeID, std::nullopt);
    EXPECT_TRUE(version.attachments.isEmpty());
    EXPECT_EQ(version.createdAt, clock.date());
    EXPECT_TRUE(feed().isEmpty());

    capture(job);
    EXPECT_EQ(results().size(), 1) << "a task is captured once";
}

TEST_F(ReportCapture, OnlyADirectorsFinishedTaskOfAnActiveProjectWithAReportIsCaptured)
{
    const QUuid archivedProject = saved([](OfficeProject& p) { p.archived = true; }).id;
    QUuid temporary;
    store->editState([&](OfficeState& state) {
        temporary = test::addDeskTo(state, office, u"Temp"_s, [](Desk& d) { d.kind = DeskKind::temporary; });
    });
    const struct {
        const char* name;
        QUuid job;
    } cases[] = {
        {"an ordinary agent's task", finished({}, worker)},
        {"a temporary agent's task", finished({}, temporary)},
        {"a failed task", finished([](Job& j) { j.status = JobStatus::failed; })},
        {"a blocked task", finished([](Job& j) { j.status = JobStatus::blocked; })},
        {"a stopped task", finished([](Job& j) { j.status = JobStatus::stopped; })},
        {"a task without project", finished([](Job& j) { j.projectID.reset(); })},
        {"a task of a deleted project", finished([](Job& j) { j.projectID = newID(); })},
        {"a task of an archived project", finished([&](Job& j) { j.projectID = archivedProject; })},
        {"an empty report", finished([](Job& j) { j.text.clear(); })},
        {"a report of only white space", finished([](Job& j) { j.text = u" \n\t "_s; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeState before = store->state();
        capture(c.job);
        EXPECT_EQ(store->state(), before);
    }
}

TEST_F(ReportCapture, AVersionTheAgentAlreadyPublishedFromTheTaskIsNotCapturedAgain)
{
    const QUuid job = finished();
    const ProjectResult published = placed([&](ProjectResult& r) { r.versions[0].sourceJobID = job; });
    const OfficeState before = store->state();
    capture(job);
    EXPECT_EQ(store->state(), before);

    // A revision task counts only a version of its own target: one elsewhere is no capture of it.
    const ProjectResult target = placed();
    const QUuid revision = finished([&](Job& j) { j.resultID = target.id; });
    store->editState([&](OfficeState& state) {
        for (ProjectResult& r : *state.results)
            if (r.id == published.id)
                r.versions[0].sourceJobID = revision;
    });
    capture(revision);
    EXPECT_EQ(store->state().result(target.id)->versions.size(), 2);
}

TEST_F(ReportCapture, ARevisionBecomesTheTargetsNextVersionWithItsTitleAndAttachments)
{
    const ProjectResult target = placed([](ProjectResult& r) { r.status = ResultStatus::changesRequested; });
    const QUuid job = finished([&](Job& j) {
        j.resultID = target.id;
        j.title = u"Revise · Survey"_s;
    });
    clock.advance(5);
    capture(job);

    const ProjectResult stored = *store->state().result(target.id);
    EXPECT_EQ(results().size(), 1);
    EXPECT_EQ(stored.title, u"Survey"_s);
    EXPECT_EQ(stored.status, ResultStatus::inReview);
    EXPECT_EQ(stored.revision, target.revision + 1);
    ASSERT_EQ(stored.versions.size(), 2);
    EXPECT_EQ(stored.versions[1].number, 2);
    EXPECT_EQ(stored.versions[1].attachments, target.versions[0].attachments);
    EXPECT_EQ(stored.versions[1].authorAgentID, director);
    EXPECT_EQ(stored.versions[1].sourceJobID, job);
    EXPECT_EQ(stored.versions[1].summary, u"Final report from Morgan."_s);
}

TEST_F(ReportCapture, ARevisionSavedDuringTheChainsWorkIsNotCapturedAgain)
{
    const ProjectResult target = placed();
    const Date latest = target.versions[0].createdAt;
    // The chain: the director's revision task created a follow-up of its own, which finishes.
    const auto chain = [&](Date firstCreated, const std::optional<QUuid>& firstResult) {
        const QUuid first = finished([&](Job& j) {
            j.status = JobStatus::done;
            j.resultID = firstResult;
            j.created = firstCreated;
        });
        return finished([&](Job& j) {
            j.resultID = target.id;
            j.parentID = first;
            j.created = latest.addingSeconds(60);
        });
    };
    const struct {
        const char* name;
        QUuid job;
        bool captured;
    } cases[] = {
        {"the version came after the chain's first task", chain(latest.addingSeconds(-1), target.id), false},
        {"the version came exactly at the chain's first task", chain(latest, target.id), false},
        {"the version came before the chain's first task", chain(latest.addingSeconds(1), target.id), true},
        // A parent of another result is not part of the chain: the chain begins with the task itself.
        {"the parent revises something else", chain(latest.addingSeconds(-1), newID()), true},
        {"the parent is gone", finished([&](Job& j) {
             j.resultID = target.id;
             j.parentID = newID();
             j.created = latest.addingSeconds(60);
         }),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype versions = store->state().result(target.id)->versions.size();
        capture(c.job);
        const ProjectResult stored = *store->state().result(target.id);
        EXPECT_EQ(stored.versions.size(), c.captured ? versions + 1 : versions);
        // Put the target back as it was, so that every case meets the same latest version.
        store->editState([&](OfficeState& state) {
            for (ProjectResult& r : *state.results)
                if (r.id == target.id)
                    r = target;
        });
    }
}

TEST_F(ReportCapture, AChainThatLoopsEndsAtTheLastTaskNotYetVisited)
{
    const ProjectResult target = placed();
    const QUuid a = newID();
    const QUuid b = newID();
    // a and b name each other as parents; the version is newer than b but older than a.
    finished([&](Job& j) {
        j.id = a;
        j.parentID = b;
        j.resultID = target.id;
        j.created = target.versions[0].createdAt.addingSeconds(60);
    });
    finished([&](Job& j) {
        j.id = b;
        j.parentID = a;
        j.resultID = target.id;
        j.created = target.versions[0].createdAt.addingSeconds(-60);
    });
    capture(a);
    EXPECT_EQ(store->state().result(target.id)->versions.size(), 1) << "b began the chain before the version";
}

TEST_F(ReportCapture, ARevisionWhoseTargetIsUnavailableIsReportedInTheFeed)
{
    const QUuid otherProject = saved([](OfficeProject& p) { p.name = u"Beacon"_s; }).id;
    const ProjectResult archived = placed([](ProjectResult& r) { r.archived = true; });
    const ProjectResult elsewhere = placed([&](ProjectResult& r) { r.projectID = otherProject; });
    const struct {
        const char* name;
        QUuid target;
    } cases[] = {
        {"an archived target", archived.id},
        {"a target of another project", elsewhere.id},
        {"a deleted target", newID()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid job = finished([&](Job& j) { j.resultID = c.target; });
        const QList<ProjectResult> before = results();
        clock.advance(1);
        capture(job);
        EXPECT_EQ(results(), before);
        ASSERT_FALSE(feed().isEmpty());
        const OfficeActivity entry = feed().last();
        EXPECT_EQ(entry.officeID, office);
        EXPECT_EQ(entry.kind, OfficeActivity::Kind::attention);
        EXPECT_EQ(entry.title, needsSaving);
        EXPECT_EQ(entry.detail, targetGone + preserved);
        EXPECT_EQ(entry.jobID, job);
        EXPECT_EQ(entry.date, clock.date());
        EXPECT_EQ(entry.read, std::nullopt);
        EXPECT_EQ(store->job(job)->text, u"The bay has four inlets."_s);
    }
    EXPECT_EQ(feed().size(), 3);
}

TEST_F(ReportCapture, ALongReportIsShortenedPastEightyThousandBytes)
{
    // "é" as e and a combining accent: one character, three bytes.
    const QString accent = u"e\u0301"_s;
    const QString exact = QString(79997, u'r') + accent;
    const QString over = exact + u"!"_s;
    ASSERT_EQ(text::utf8Length(exact), 80000);
    const QUuid whole = finished([&](Job& j) { j.text = exact; });
    const QUuid shortened = finished([&](Job& j) {
        j.title = u"Second"_s;
        j.text = accent.repeated(17999) + u"x"_s + over;
    });
    capture(whole);
    capture(shortened);

    ASSERT_EQ(results().size(), 2);
    EXPECT_EQ(results()[0].versions[0].body, exact);
    EXPECT_EQ(results()[1].versions[0].body,
              accent.repeated(17999) + u"x\n\n[Report shortened. Open the linked task for the complete response.]"_s);
    EXPECT_EQ(store->job(shortened)->text.size(), 17999 * 2 + 1 + over.size()) << "the task keeps the whole report";
}

TEST_F(ReportCapture, ARefusedSaveIsReportedInAFeedOfAtMostEightHundredEntries)
{
    const ProjectResult full = placed([](ProjectResult& r) {
        for (int i = 2; i <= 100; ++i) {
            ResultVersion version = r.versions.first();
            version.number = i;
            r.versions.append(version);
        }
    });
    store->editState([&](OfficeState& state) {
        QList<OfficeActivity> entries;
        for (int i = 0; i < 800; ++i) {
            OfficeActivity entry;
            entry.officeID = office;
            entry.title = QString::number(i);
            entries.append(entry);
        }
        state.activity = entries;
    });
    const QUuid job = finished([&](Job& j) { j.resultID = full.id; });
    capture(job);

    EXPECT_EQ(store->state().result(full.id)->versions.size(), 100);
    ASSERT_EQ(feed().size(), 800);
    EXPECT_EQ(feed().first().title, u"1"_s) << "the oldest entry went first";
    EXPECT_EQ(feed().last().title, needsSaving);
    EXPECT_EQ(feed().last().detail,
              u"This result has 100 versions. Start a new result to retain its history."_s + preserved);
}

TEST_F(ReportCapture, WhenEvenTheFeedCannotBeWrittenNothingIsRecorded)
{
    const QUuid job = finished();
    ASSERT_TRUE(test::awaited(store->saveNow()));
    const OfficeState before = store->state();
    breakTheStateFile();
    capture(job);
    EXPECT_EQ(store->state(), before);
}

} // namespace
} // namespace lnh
