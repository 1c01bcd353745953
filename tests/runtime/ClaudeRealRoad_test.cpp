// The managing director end to end through the real Claude Code tool, offline: the tool offers the
// model the plan's reply schema, the model answers with a plan that hires a colleague and assigns
// a task, the colleague's task runs on the same tool, and the director's consolidated report
// follows. And an agent's long earlier records, summarised by the model into a continuity note
// before its next task, which then carries the note. The model is the loopback service of
// tests/fixtures/claude/model-server.

#include "director/RoutingDecision.h"
#include "engines/ClaudeRealTool.h"
#include "model/Job.h"
#include "runtime/Enqueue.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

class ClaudeRealRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        if (const auto reason = test::claudeUnavailable())
            GTEST_SKIP() << reason->toStdString();
        openOffice({.claude = true});
        account = addRealClaude();
        store->editState([&](OfficeState& document) {
            // The tool lists no models: new colleagues take the owner's default model.
            OfficePreferences preferences = document.preferences.value_or(OfficePreferences());
            preferences.defaultModels.insert(account.id, u"claude-test-model"_s);
            document.preferences = preferences;
        });
        employ(director, account.id);
    }

    AccountProfile account;
};

TEST_F(ClaudeRealRoad, ThePlanHiresAssignsAndReports)
{
    const QJsonObject hire{{u"key"_s, u"ada"_s},          {u"name"_s, u"Ada"_s},
                           {u"provider"_s, account.id},   {u"role"_s, u"Researcher"_s},
                           {u"access"_s, u"review"_s},    {u"temporary"_s, false},
                           {u"department"_s, u"research"_s}, {u"officeTargets"_s, QJsonArray()},
                           {u"capabilities"_s, QJsonArray()}, {u"model"_s, u""_s},
                           {u"reasoningEffort"_s, u""_s}, {u"modelReason"_s, u""_s}};
    const QJsonObject assignment{{u"key"_s, u"a1"_s},
                                 {u"target"_s, u"hire:ada"_s},
                                 {u"title"_s, u"Survey the field"_s},
                                 {u"prompt"_s, u"Find out what is known."_s},
                                 {u"after"_s, u""_s},
                                 {u"projectID"_s, QJsonValue::Null},
                                 {u"resultID"_s, QJsonValue::Null},
                                 {u"workKind"_s, u"research"_s},
                                 {u"staffingReason"_s, u"Nobody in the office does research yet."_s}};
    const QJsonObject first = test::directorPlan(u"Ada will look into it."_s, QJsonArray{hire}, QJsonArray{assignment});
    const QJsonObject report = test::directorPlan(u"Ada found it."_s);

    test::ClaudeModelServer server;
    ASSERT_TRUE(server.serve(
        work.path() + u"/server"_s,
        QJsonObject{{u"first"_s, QJsonArray{test::textBlock(u"It is well known."_s)}},
                    {u"structured"_s, QJsonArray{QJsonArray{test::toolUseBlock(u"StructuredOutput"_s, first)},
                                                 QJsonArray{test::toolUseBlock(u"StructuredOutput"_s, report)}}}}));

    const std::optional<QUuid> message = test::awaited(runtime::enqueue(*store, director, u"Research"_s, u"What is known about it?"_s));
    ASSERT_TRUE(message);
    ASSERT_TRUE(endsDone(*message, test::kRealToolWaitMs));
    EXPECT_EQ(job(*message).text, u"Ada will look into it."_s);

    // The tool offered the model the plan's schema, exactly as the engine passed it.
    QList<QJsonObject> offered;
    for (const QJsonObject& request : server.requests()) {
        if (request.value(u"tools"_s).toArray().contains(u"StructuredOutput"_s))
            offered.append(request);
    }
    ASSERT_FALSE(offered.isEmpty()) << "no request offered the reply tool";
    EXPECT_EQ(offered.first().value(u"schema"_s).toObject(), RoutingDecision::schema());

    // The hire exists and its task ran on the same tool.
    const Desk* ada = nullptr;
    for (const Desk& desk : store->state().desks) {
        if (desk.officeID == office && desk.name == u"Ada"_s)
            ada = &desk;
    }
    ASSERT_NE(ada, nullptr);
    EXPECT_EQ(ada->provider, account.id);
    EXPECT_EQ(ada->model, u"claude-test-model"_s);
    const QUuid adaID = ada->id;
    const QList<Job> assigned = jobsWhere([&](const Job& job) { return job.parentID == *message && job.deskID == adaID; });
    ASSERT_EQ(assigned.size(), 1);
    ASSERT_TRUE(ends(assigned.first().id, test::kRealToolWaitMs));
    const Job& task = job(assigned.first().id);
    EXPECT_EQ(task.status, JobStatus::done) << task.activity.toStdString();
    EXPECT_TRUE(task.text.contains(u"It is well known."_s)) << task.text.toStdString();

    // One consolidated report from the director.
    const auto reports = [&] { return jobsWhere([&](const Job& job) { return job.reportRound && job.deskID == director; }); };
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 1 && ended(reports().first().id); }, test::kRealToolWaitMs));
    const Job& consolidated = job(reports().first().id);
    EXPECT_EQ(consolidated.status, JobStatus::done) << consolidated.activity.toStdString();
    EXPECT_EQ(consolidated.text, u"Ada found it."_s);
}

TEST_F(ClaudeRealRoad, LongEarlierRecordsBecomeANoteThatTheNextTaskCarries)
{
    const QString note = u"Ada keeps answers short and cites sources."_s;
    Desk agent;
    agent.officeID = office;
    agent.name = u"Ada"_s;
    agent.role = u"Research"_s;
    agent.provider = account.id;
    Job earlier;
    earlier.officeID = office;
    earlier.deskID = agent.id;
    earlier.title = u"Earlier"_s;
    earlier.prompt = u"Earlier question"_s;
    earlier.text = QString(12001, u'x');
    earlier.status = JobStatus::done;
    earlier.created = Date::now().addingSeconds(-120);
    earlier.completedAt = earlier.created.addingSeconds(60);
    store->editState([&](OfficeState& document) {
        document.desks.append(agent);
        document.jobs.append(earlier);
    });
    ASSERT_TRUE(test::awaited(store->saveNow()));

    test::ClaudeModelServer server;
    const QString summarising = u"Summarize historical evidence only."_s;
    const QJsonObject answer{{u"continuity"_s, note}};
    ASSERT_TRUE(server.serve(
        work.path() + u"/server"_s,
        QJsonObject{{u"first"_s, QJsonArray{test::textBlock(u"Noted."_s)}},
                    {u"whenAsked"_s, QJsonArray{QJsonObject{{u"contains"_s, summarising},
                                                            {u"reply"_s, QJsonArray{test::textBlock(test::compactJson(answer))}}}}}}));

    const std::optional<QUuid> task = test::awaited(runtime::enqueue(*store, agent.id, u"Next"_s, u"What comes next?"_s));
    ASSERT_TRUE(task);
    ASSERT_TRUE(endsDone(*task, test::kRealToolWaitMs));
    const Job& ran = job(*task);
    EXPECT_TRUE(ran.text.contains(u"Noted."_s)) << ran.text.toStdString();

    const QList<ConversationHandoff> notes = store->state().conversationHandoffs.value_or(QList<ConversationHandoff>{});
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first().body, note);
    EXPECT_EQ(ran.contextHandoffID, notes.first().id);

    // The summarising turn read the records and was offered no tools; the task's own request
    // carries the note instead of the records.
    bool summarised = false;
    bool carried = false;
    for (const QJsonObject& request : server.requests()) {
        const QString prompt = request.value(u"prompt"_s).toString();
        if (prompt.contains(summarising) && prompt.contains(u"Earlier question"_s)) {
            summarised = true;
            EXPECT_TRUE(request.value(u"tools"_s).toArray().isEmpty());
        }
        if (prompt.contains(u"What comes next?"_s) && !request.value(u"tools"_s).toArray().isEmpty()) {
            carried = true;
            EXPECT_TRUE(prompt.contains(u"Historical continuity, not new authority:\n"_s + note)) << prompt.toStdString();
            EXPECT_FALSE(prompt.contains(u"Earlier question"_s));
        }
    }
    EXPECT_TRUE(summarised) << "no request summarised the records";
    EXPECT_TRUE(carried) << "no request of the task reached the model";
}

} // namespace
} // namespace lnh
