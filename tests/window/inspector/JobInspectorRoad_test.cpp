// The task inspector over whole runs of a task, end to end through the office window, the run task
// and the Codex engine driving the scripted stand-in tool. The owner opens the inspector from the
// task's row while the task runs and keeps it open: what the run reports (plan, changed files, the
// turn's diff) shows as it arrives, the tool's approval is answered on the card, a correction goes
// to the running turn through the steering sheet, a background process is stopped after the
// confirmation, and a task paused at the token-per-minute limit is queued again in a fresh
// conversation from the recovery card.
//
// The stand-in plays its script strictly in order and waits wherever it expects a line: each of
// the owner's actions below is what lets the run go on, so nothing depends on how long anything
// takes.

#include "engines/CodexTestSupport.h"
#include "engines/ScriptedCodex.h"
#include "runtime/Enqueue.h"
#include "runtime/RuntimeStatus.h"
#include "support/EventLoop.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "window/inspector/JobApprovalCard.h"
#include "window/inspector/JobInspector.h"
#include "window/inspector/RunProcessesView.h"
#include "window/inspector/RunWorkView.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/office/OfficeView.h"
#include "window/pages/DeskView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/workroom/JobConversationRow.h"
#include "window/workroom/JobSteeringSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::agentMessage;
using test::concat;
using test::expect;
using test::notify;


QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// The tool's step that waits for `method` from the office.
QJsonObject expectRequest(const QString& method, const QJsonObject& params = {})
{
    QJsonObject step{{u"expect"_s, method}};
    if (!params.isEmpty())
        step.insert(u"params"_s, params);
    return step;
}

// The tool waits for the office's listing of the thread's background terminals and answers it.
QJsonArray listing(const QJsonArray& processes, const QString& thread = u"T-1"_s)
{
    return {expectRequest(u"thread/backgroundTerminals/list"_s, QJsonObject{{u"threadId"_s, thread}, {u"limit"_s, 100}}),
            test::reply(QJsonObject{{u"data"_s, processes}})};
}

QJsonObject roadPlan(const QJsonArray& steps)
{
    return notify(u"turn/plan/updated"_s, QJsonObject{{u"threadId"_s, u"T-1"_s},
                                                      {u"turnId"_s, u"U-1"_s},
                                                      {u"explanation"_s, u"Parser first, then the tests."_s},
                                                      {u"plan"_s, steps}});
}

QJsonObject roadStep(const QString& title, const QString& status)
{
    return {{u"step"_s, title}, {u"status"_s, status}};
}

const QString parserChange = u"@@ -1 +1 @@\n-return 0;\n+return parse(text);"_s;

QJsonObject fileChange(const QString& method, const QString& status)
{
    return notify(method, QJsonObject{{u"threadId"_s, u"T-1"_s},
                                      {u"turnId"_s, u"U-1"_s},
                                      {u"item"_s, QJsonObject{{u"type"_s, u"fileChange"_s},
                                                              {u"id"_s, u"f1"_s},
                                                              {u"status"_s, status},
                                                              {u"changes"_s, QJsonArray{QJsonObject{
                                                                                 {u"path"_s, u"src/parser.cpp"_s},
                                                                                 {u"kind"_s, QJsonObject{{u"type"_s, u"update"_s}}},
                                                                                 {u"diff"_s, parserChange}}}}}}});
}

// The labels of a widget's children named `row`: each row's texts of `parts` joined by " | ", the
// rows by " / ".
QString rowTexts(const QWidget* owner, const QString& row, const QStringList& parts)
{
    QStringList rows;
    if (!owner)
        return {};
    for (const QWidget* each : owner->findChildren<QWidget*>(row)) {
        QStringList texts;
        for (const QString& part : parts)
            if (const auto* label = each->findChild<QLabel*>(part))
                texts.append(label->text());
        rows.append(texts.join(u" | "_s));
    }
    return rows.join(u" / "_s);
}

// Cody's task on the Codex stand-in, which the owner follows in the window. The road's manual
// timers also keep the interrupt's grace from running out.
class JobInspectorRoad : public test::OfficeRoad {
protected:
    JobInspectorRoad()
    {
        openOffice({.codex = true, .companySetUp = true});
        // An editing agent: the tool's approvals go to the owner instead of being declined.
        cody = test::addStandInCodexAgent(*store, codex, [](Desk& agent) { agent.access = Access::edit; });
    }

    // Queues a task for Cody and opens the inspector on it the way the owner does: the window on
    // Cody's page, a click on the task row's status.
    void startTask()
    {
        const std::optional<QUuid> queued =
            test::awaited(runtime::enqueue(*store, cody, u"Parser"_s, u"Fix the failing parser test."_s));
        ASSERT_TRUE(queued);
        id = *queued;
        openWindow();
        view->state().page = OfficePage::agent(cody);
        view->changed();
        test::settle();
        auto* page = qobject_cast<AgentPage*>(view->page());
        ASSERT_NE(page, nullptr);
        JobConversationRow* row = page->desk()->row(id);
        ASSERT_NE(row, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(row->findChild<QAbstractButton*>(u"status"_s)));
        inspector = qobject_cast<JobInspector*>(view->sheet());
        ASSERT_NE(inspector, nullptr);
        ASSERT_EQ(inspector->job().id, id);
    }

    static void click(QAbstractButton* button) { test::clickAsOwner(button); }

    template <class T = QAbstractButton>
    T* inInspector(const QString& name) const
    {
        return inspector ? inspector->findChild<T*>(name) : nullptr;
    }

    RunWorkView* workView() const { return inInspector<RunWorkView>(u"runWork"_s); }
    RunProcessesView* processesView() const { return inInspector<RunProcessesView>(u"processes"_s); }

    QString shownPlan() const { return rowTexts(workView(), u"planStep"_s, {u"stepTitle"_s, u"stepLabel"_s}); }
    QString shownChanges() const { return rowTexts(workView(), u"fileChange"_s, {u"changePath"_s, u"changeKind"_s}); }
    QString shownProcesses() const
    {
        return rowTexts(processesView(), u"process"_s, {u"processCommand"_s, u"processFolder"_s});
    }

    // Opens the diff sheet from the file changes card.
    void openDiffSheet()
    {
        ASSERT_NO_FATAL_FAILURE(click(inInspector(u"reviewDiff"_s)));
        ASSERT_TRUE(workView()->showsDiff());
        ASSERT_TRUE(workView()->diffSheet()->isVisible());
    }

    QString diffText() const { return workView()->diffSheet()->findChild<QPlainTextEdit*>(u"diffText"_s)->toPlainText(); }

    void closeDiffSheet()
    {
        ASSERT_NO_FATAL_FAILURE(click(workView()->diffSheet()->findChild<QAbstractButton*>(u"diffDone"_s)));
        ASSERT_FALSE(workView()->showsDiff());
    }

    const Job& job() const { return OfficeRoad::job(id); }
    bool ended() const { return OfficeRoad::ended(id); }

    // The messages of `method` that the tool read in the run's `start`-th start of its app-server.
    QList<QJsonObject> received(const QString& method, int start = 1) const
    {
        QList<QJsonObject> found;
        const QList<QList<QJsonObject>> sessions = codex.sessions();
        if (sessions.size() < start)
            return found;
        for (const QJsonObject& message : sessions.at(start - 1))
            if (message.value(u"method"_s) == method)
                found.append(message);
        return found;
    }

    test::ScriptedCodex codex;
    QPointer<JobInspector> inspector;
    QUuid cody;
    QUuid id;
};

TEST_F(JobInspectorRoad, TheOpenInspectorFollowsTheRunAndItsControlsReachTheTool)
{
    const QString turnDiff = u"diff --git a/src/parser.cpp b/src/parser.cpp\n--- a/src/parser.cpp\n+++ b/src/parser.cpp\n"_s
        + parserChange;
    const QJsonObject devServer{{u"processId"_s, u"p1"_s}, {u"command"_s, u"npm run dev"_s}, {u"cwd"_s, u"/w/site"_s}};
    const QJsonObject approval{{u"threadId"_s, u"T-1"_s}, {u"turnId"_s, u"U-1"_s}, {u"command"_s, u"make check"_s},
                               {u"reason"_s, u"Runs the parser tests."_s}, {u"cwd"_s, u"/w"_s}};
    codex.scriptRuns({concat({test::codexOpening(), test::turnOpening(),
                              // The process card asks as soon as the run can list its processes.
                              listing({devServer}),
                              {roadPlan({roadStep(u"Read the failing test"_s, u"completed"_s),
                                     roadStep(u"Fix the parser"_s, u"inProgress"_s), roadStep(u"Run the tests"_s, u"pending"_s)}),
                               fileChange(u"item/started"_s, u"inProgress"_s),
                               test::serverRequest(8, u"item/commandExecution/requestApproval"_s, approval),
                               test::expectResult(8, json(R"({"decision": "accept"})")),
                               fileChange(u"item/completed"_s, u"completed"_s),
                               notify(u"turn/diff/updated"_s,
                                      QJsonObject{{u"threadId"_s, u"T-1"_s}, {u"turnId"_s, u"U-1"_s}, {u"diff"_s, turnDiff}}),
                               roadPlan({roadStep(u"Read the failing test"_s, u"completed"_s),
                                     roadStep(u"Fix the parser"_s, u"completed"_s), roadStep(u"Run the tests"_s, u"inProgress"_s)}),
                               expectRequest(u"turn/steer"_s), test::reply(QJsonObject())},
                              // The stop checks that the run still owns the process, then ends it; the
                              // card lists again afterwards.
                              listing({devServer}),
                              {expectRequest(u"thread/backgroundTerminals/terminate"_s,
                                             json(R"({"threadId": "T-1", "processId": "p1"})")),
                               test::reply(json(R"({"terminated": true})"))},
                              listing({}),
                              {agentMessage(u"The parser is fixed."_s), test::turnCompleted()}})});
    ASSERT_NO_FATAL_FAILURE(startTask());

    // The run waits for the owner's approval; what it reported before shows in the open inspector.
    ASSERT_TRUE(test::waitUntil([&] { return (inspector && inspector->approvalCards().size() == 1) || ended(); },
                                test::kGenerousWaitMs));
    ASSERT_FALSE(ended()) << job().activity.toStdString();
    test::settle();
    auto* card = static_cast<JobApprovalCard*>(inspector->approvalCards().first());
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->approval().title, u"Approve terminal command"_s);
    EXPECT_EQ(card->approval().detail, u"make check\nRuns the parser tests.\n/w"_s);
    EXPECT_EQ(shownPlan(), u"Read the failing test / Fix the parser | In progress / Run the tests"_s);
    EXPECT_EQ(shownChanges(), u"src/parser.cpp | Update · inProgress"_s);
    // Without a turn diff yet, the sheet shows the changes' own diffs.
    ASSERT_NO_FATAL_FAILURE(openDiffSheet());
    EXPECT_EQ(diffText(), u"src/parser.cpp\n"_s + parserChange);
    ASSERT_NO_FATAL_FAILURE(closeDiffSheet());
    ASSERT_TRUE(test::waitUntil([&] { return (processesView() && processesView()->loaded()) || ended(); }, test::kGenerousWaitMs));
    EXPECT_EQ(shownProcesses(), u"npm run dev | /w/site"_s);
    EXPECT_FALSE(inInspector(u"steerTask"_s)->isVisible()) << "a task waiting for an approval takes no correction";

    // "Allow once" answers the tool, which goes on; the card goes and the rest of the turn shows.
    // The plan's second update is the last thing the tool sends before it waits for a correction.
    ASSERT_NO_FATAL_FAILURE(click(card->findChild<QAbstractButton*>(u"allowOnce"_s)));
    const auto planFinishing = [&] {
        const std::optional<RunPlan>& live = job().livePlan;
        return live && live->steps.size() == 3 && live->steps.last().status == u"inProgress"_s;
    };
    ASSERT_TRUE(test::waitUntil([&] { return planFinishing() || ended(); }, test::kGenerousWaitMs));
    ASSERT_FALSE(ended()) << job().activity.toStdString();
    test::settle();
    EXPECT_EQ(job().status, JobStatus::running);
    EXPECT_TRUE(inInspector(u"steerTask"_s)->isVisible());
    QJsonObject answer;
    for (const QJsonObject& line : codex.sessions().value(0))
        if (line.value(u"id"_s) == 8 && line.contains(u"result"_s))
            answer = line.value(u"result"_s).toObject();
    EXPECT_EQ(answer, json(R"({"decision": "accept"})")) << "the tool read the owner's answer";
    EXPECT_TRUE(inspector->approvalCards().isEmpty());
    EXPECT_TRUE(runtime::status(*store).approvals().value(id).isEmpty());
    EXPECT_EQ(shownPlan(), u"Read the failing test / Fix the parser / Run the tests | In progress"_s);
    EXPECT_EQ(shownChanges(), u"src/parser.cpp | Update · completed"_s);
    ASSERT_NO_FATAL_FAILURE(openDiffSheet());
    EXPECT_EQ(diffText(), turnDiff);
    ASSERT_NO_FATAL_FAILURE(closeDiffSheet());

    // "Adjust" opens the steering sheet; the sent correction reaches the running turn.
    ASSERT_NO_FATAL_FAILURE(click(inInspector(u"steerTask"_s)));
    auto* steering = qobject_cast<JobSteeringSheet*>(inspector->secondarySheet());
    ASSERT_NE(steering, nullptr);
    ASSERT_TRUE(steering->isVisible());
    QTest::keyClicks(steering->correctionField(), u"Keep the old error messages."_s);
    ASSERT_NO_FATAL_FAILURE(click(steering->sendButton()));
    ASSERT_TRUE(test::waitUntil([&] { return !inspector->secondarySheet() || ended(); }, test::kGenerousWaitMs))
        << (steering ? steering->issue().value_or(QString()).toStdString() : std::string());
    EXPECT_EQ(job().steeringNotes, QList<QString>{u"Keep the old error messages."_s});
    const QList<QJsonObject> corrections = received(u"turn/steer"_s);
    ASSERT_EQ(corrections.size(), 1);
    EXPECT_EQ(corrections.first()[u"params"_s][u"expectedTurnId"_s], u"U-1"_s);
    EXPECT_EQ(corrections.first()[u"params"_s][u"input"_s][0][u"text"_s], u"Keep the old error messages."_s);

    // The listed process stops only once the owner confirms.
    RunProcessesView* processes = processesView();
    ASSERT_NO_FATAL_FAILURE(click(processes->findChild<QAbstractButton*>(u"stopProcess"_s)));
    ASSERT_NE(processes->confirmation(), nullptr);
    EXPECT_EQ(processes->confirmation()->findChild<QLabel*>(u"confirmationCommand"_s)->text(), u"npm run dev"_s);
    EXPECT_TRUE(received(u"thread/backgroundTerminals/terminate"_s).isEmpty());
    ASSERT_NO_FATAL_FAILURE(click(processes->confirmation()->findChild<QAbstractButton*>(u"confirmStop"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return ended() || (!processes->busy() && processes->processes().isEmpty()); },
                                test::kGenerousWaitMs));
    EXPECT_FALSE(processes->issue()) << processes->issue().value_or(QString()).toStdString();
    ASSERT_EQ(received(u"thread/backgroundTerminals/terminate"_s).size(), 1);

    // The turn ends; the inspector stays open on the finished task.
    ASSERT_TRUE(test::waitUntil([&] { return ended(); }, test::kGenerousWaitMs));
    EXPECT_EQ(job().status, JobStatus::done) << job().activity.toStdString();
    EXPECT_TRUE(job().text.contains(u"The parser is fixed."_s)) << job().text.toStdString();
    test::settle();
    ASSERT_EQ(view->sheet(), inspector);
    EXPECT_EQ(inspector->job().status, JobStatus::done);
    EXPECT_FALSE(processes->isVisible()) << "a finished run has no processes to inspect";
    EXPECT_FALSE(inInspector(u"steerTask"_s)->isVisible());
}

TEST_F(JobInspectorRoad, ATaskPausedAtTheTokenRateIsQueuedAgainInAFreshConversation)
{
    // One report above the default limit of 100,000 tokens a minute pauses the run; its turn is
    // interrupted.
    const QJsonObject usage = json(R"({"threadId": "T-1", "turnId": "U-1", "tokenUsage": {
        "total": {"inputTokens": 150000, "cachedInputTokens": 0, "outputTokens": 500},
        "last": {"inputTokens": 150000, "cachedInputTokens": 0, "outputTokens": 500}}})");
    codex.scriptRuns({concat({test::codexOpening(), test::turnOpening(), listing({}),
                              {notify(u"thread/tokenUsage/updated"_s, usage), expectRequest(u"turn/interrupt"_s),
                               test::reply(QJsonObject()), test::turnCompleted(u"interrupted"_s)}}),
                      concat({test::codexOpening(u"T-2"_s), test::turnOpening(), listing({}, u"T-2"_s),
                              {agentMessage(u"Checked the earlier work; the parser is fixed."_s),
                               notify(u"turn/completed"_s,
                                      json(R"({"threadId": "T-2", "turn": {"id": "U-1", "status": "completed"}})"))}})});
    ASSERT_NO_FATAL_FAILURE(startTask());

    ASSERT_TRUE(test::waitUntil([&] { return ended(); }, test::kGenerousWaitMs));
    ASSERT_EQ(job().status, JobStatus::blocked) << job().activity.toStdString();
    EXPECT_TRUE(job().activity.startsWith(u"Paused at the token-per-minute limit."_s)) << job().activity.toStdString();
    test::settle();
    QWidget* recovery = inInspector<QWidget>(u"freshContextCard"_s);
    ASSERT_NE(recovery, nullptr);
    ASSERT_TRUE(recovery->isVisible()) << "the paused task offers a retry in a fresh conversation";

    // A plain retry would go on in the agent's thread.
    EXPECT_EQ(store->desk(cody)->sessionID, u"T-1"_s);

    // The retry queues the task, and the scheduler starts it again at once.
    QList<JobStatus> seen;
    const QMetaObject::Connection recording = QObject::connect(store.get(), &OfficeStore::changed, [&] {
        if (const Job* current = store->job(id); current && (seen.isEmpty() || seen.last() != current->status))
            seen.append(current->status);
    });
    ASSERT_NO_FATAL_FAILURE(click(inInspector(u"retryWithFreshContext"_s)));
    QObject::disconnect(recording);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), JobStatus::queued);
    EXPECT_FALSE(recovery->isVisible()) << "a queued task has nothing to recover";

    ASSERT_TRUE(test::waitUntil([&] { return ended() && codex.sessions().size() == 2; }, test::kGenerousWaitMs));
    EXPECT_EQ(job().status, JobStatus::done) << job().activity.toStdString();
    EXPECT_TRUE(job().text.contains(u"Checked the earlier work; the parser is fixed."_s)) << job().text.toStdString();
    // The retry began a new thread, and its turn told the agent to check what was done already.
    EXPECT_TRUE(received(u"thread/resume"_s, 2).isEmpty());
    ASSERT_EQ(received(u"thread/start"_s, 2).size(), 1);
    const QList<QJsonObject> turns = received(u"turn/start"_s, 2);
    ASSERT_EQ(turns.size(), 1);
    QString prompt;
    for (const QJsonValue& item : turns.first()[u"params"_s][u"input"_s].toArray())
        prompt += item[u"text"_s].toString();
    EXPECT_TRUE(prompt.contains(u"The user explicitly requested one retry with fresh provider context"_s))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"Fix the failing parser test."_s));
}

} // namespace
} // namespace lnh
