// A project assignment end to end: the owner hands the Managing Director project work, the
// scheduler starts it on the director's Claude Code account (the scripted stand-in tool), the
// prompt the tool receives carries the project context and the retrieved project knowledge, and the
// director's final report becomes a result version of the project; when the result cannot take
// it, the activity feed says that the result needs saving.

#include "engines/ClaudeTestSupport.h"
#include "portfolio/ProjectAssignments.h"
#include "support/OfficeRoad.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

class ProjectRoad : public test::OfficeRoad {
protected:
    ProjectRoad()
    {
        openOffice({.claude = true, .knowledge = true, .companySetUp = true});
        const AccountProfile account = addStandInClaude(claude);
        OfficeProject atlas;
        atlas.officeID = office;
        atlas.name = u"Atlas"_s;
        atlas.goal = u"Chart the northern bay"_s;
        atlas.nextStep = u"Survey the inlets"_s;
        atlas.folder = folder.path();
        atlas.revision = 1;
        project = atlas.id;
        KnowledgeRecord tides;
        tides.officeID = office;
        tides.projectID = project;
        tides.title = u"Inlet tides"_s;
        tides.body = u"The inlets flood twice a day."_s;
        tides.source = u"Harbour almanac"_s;
        tides.createdAt = Date::now();
        tides.updatedAt = tides.createdAt;
        tides.revision = 1;
        store->editState([&](OfficeState& document) {
            // The project's folder is the office's own, which the folder check lets the office use.
            document.office(office)->folder = folder.path();
            document.desk(director)->name = u"Morgan"_s;
            document.projects = QList<OfficeProject>{atlas};
            document.knowledge = QList<KnowledgeRecord>{tides};
        });
        employ(director, account.id);
    }

    // The director answers every run with a plan that only reports.
    void report(const QString& message) const
    {
        claude.script(test::concat({test::opening(), {test::successResult(test::compactJson(test::directorPlan(message)))},
                                    test::closing()}),
                      test::FakeClaude::signedIn());
    }

    // The text of the user message the tool received last.
    QString lastPrompt() const
    {
        const QList<QJsonObject> messages = claude.userMessages();
        return messages.isEmpty()
            ? QString()
            : QString::fromUtf8(QJsonDocument(messages.last().value(u"message"_s).toObject()).toJson());
    }

    QList<ProjectResult> results() const { return store->state().results.value_or(QList<ProjectResult>{}); }

    QTemporaryDir folder;
    test::FakeClaude claude;
    QUuid project;
};

TEST_F(ProjectRoad, TheDirectorsReportOfAProjectTaskBecomesAResult)
{
    report(u"The bay has four inlets."_s);
    const PortfolioExpected<Job> queued =
        test::awaited(portfolio::enqueueProjectAssignment(*store, project, u"Chart the bay"_s, u"Which inlets flood at high tide?"_s));
    ASSERT_TRUE(queued) << queued.error().message().toStdString();
    ASSERT_TRUE(endsDone(queued->id));

    // The prompt carries both blocks: the saved project and the knowledge retrieved for the task.
    const QString prompt = lastPrompt();
    EXPECT_TRUE(prompt.contains(u"Saved project context (use lnh_projects/get for current details):"_s))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"Project: Atlas · ID: "_s + json::uuidText(project))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"Goal: Chart the northern bay"_s)) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"Retrieved project knowledge"_s)) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"Inlet tides"_s)) << prompt.toStdString();

    ASSERT_EQ(results().size(), 1);
    const ProjectResult result = results().first();
    EXPECT_EQ(result.projectID, project);
    EXPECT_EQ(result.title, u"Chart the bay"_s);
    EXPECT_EQ(result.status, ResultStatus::inReview);
    ASSERT_EQ(result.versions.size(), 1);
    EXPECT_EQ(result.versions[0].body, u"The bay has four inlets."_s);
    EXPECT_EQ(result.versions[0].summary, u"Final report from Morgan."_s);
    EXPECT_EQ(result.versions[0].authorAgentID, director);
    EXPECT_EQ(result.versions[0].sourceJobID, queued->id);
}

TEST_F(ProjectRoad, ARevisionTheResultCannotTakeIsLeftForTheOwner)
{
    // A result at its limit of versions: the revision's report cannot be saved into it.
    ProjectResult full;
    full.projectID = project;
    full.title = u"Bay survey"_s;
    full.status = ResultStatus::inReview;
    full.revision = 100;
    for (int number = 1; number <= 100; ++number) {
        ResultVersion version;
        version.number = number;
        version.summary = u"Pass "_s + QString::number(number);
        version.createdAt = Date::now().addingSeconds(-3600);
        full.versions.append(version);
    }
    store->editState([&](OfficeState& document) { document.results = QList<ProjectResult>{full}; });
    ASSERT_TRUE(test::awaited(store->saveNow()));

    report(u"The bay has five inlets."_s);
    const PortfolioExpected<Job> queued =
        test::awaited(portfolio::requestResultRevision(*store, full.id, u"Count the inlets again."_s, full.revision));
    ASSERT_TRUE(queued) << queued.error().message().toStdString();
    ASSERT_TRUE(endsDone(queued->id));
    EXPECT_EQ(job(queued->id).text, u"The bay has five inlets."_s);
    EXPECT_TRUE(lastPrompt().contains(u"This is a revision of result "_s + json::uuidText(full.id))) << lastPrompt().toStdString();

    EXPECT_EQ(store->state().result(full.id)->versions.size(), 100);
    const QList<OfficeActivity> feed = store->state().activity.value_or(QList<OfficeActivity>{});
    const auto entry = std::ranges::find(feed, u"Result needs saving"_s, &OfficeActivity::title);
    ASSERT_NE(entry, feed.end());
    EXPECT_EQ(entry->detail, u"This result has 100 versions. Start a new result to retain its history. The original "
                             "report is preserved in Tasks."_s);
    EXPECT_EQ(entry->jobID, queued->id);
}

} // namespace
} // namespace lnh
