// A message to an agent, end to end: queued, admitted, run on the agent's Claude Code account (the
// scripted stand-in tool), streamed, approved by the owner and finished, as the owner would see it;
// and the agent's earlier conversation, carried into its next task as a continuity note.

#include "engines/ClaudeTestSupport.h"
#include "engines/EngineRun.h"
#include "model/Job.h"
#include "runtime/Approvals.h"
#include "runtime/Enqueue.h"
#include "runtime/LiveRuns.h"
#include "runtime/OwnerControls.h"
#include "runtime/RuntimeStatus.h"
#include "runtime/ToolAccount.h"
#include "store/OfficeOperations.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/OfficeRoad.h"
#include "support/Tasks.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::concat;
using test::opening;
using test::sendJson;

class RoadOfOneMessage : public test::OfficeRoad {
protected:
    RoadOfOneMessage()
    {
        openOffice({.claude = true});
        worker = test::addToolAgent(*store, addStandInClaude(claude).id, [](Desk& agent) { agent.access = Access::edit; });
    }

    void script(const QJsonArray& steps) const { claude.script(steps, test::FakeClaude::signedIn()); }

    QUuid send(const QString& title)
    {
        const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, title, u"What is the answer?"_s));
        EXPECT_TRUE(id.has_value());
        return id.value_or(QUuid());
    }

    test::FakeClaude claude;
    QUuid worker;
};

TEST_F(RoadOfOneMessage, AnAnswerAnApprovalACrashAndAStop)
{
    const test::LogCapture log(u"lanternhall."_s);
    // 1. Streams its answer, asks to run a command, and finishes once the owner allows it.
    script(concat({opening(),
                   {sendJson(R"({"type": "system", "subtype": "init", "session_id": "S-1"})"),
                    sendJson(R"({"type": "stream_event", "event": {"type": "content_block_delta",
                                 "delta": {"type": "text_delta", "text": "The answer "}}})"),
                    sendJson(R"({"type": "stream_event", "event": {"type": "content_block_delta",
                                 "delta": {"type": "text_delta", "text": "is 42."}}})"),
                    sendJson(R"({"type": "control_request", "request_id": "perm-1", "request": {"subtype": "can_use_tool",
                                 "tool_name": "Bash", "input": {"command": "ls"}}})"),
                    test::expectAnswer(u"perm-1"_s),
                    sendJson(R"({"type": "result", "subtype": "success", "is_error": false, "result": "The answer is 42.",
                                 "session_id": "S-1"})")},
                   test::closing()}));
    const QUuid first = send(u"The answer"_s);
    ASSERT_TRUE(test::waitUntil([&] { return runtime::status(*store).approvals().contains(first); }, 20000));
    EXPECT_EQ(job(first).status, JobStatus::approval);
    EXPECT_EQ(job(first).activity, u"Approve Claude Code · Bash"_s);
    EXPECT_EQ(job(first).text, u"The answer is 42."_s);
    test::awaited(runtime::respond(*store, runtime::status(*store).approvals().value(first).first().id, first, true, false));
    ASSERT_TRUE(ends(first));
    EXPECT_EQ(job(first).status, JobStatus::done);
    EXPECT_EQ(job(first).activity, u"Task completed."_s);
    EXPECT_EQ(job(first).attempts, 1);
    EXPECT_EQ(store->desk(worker)->sessionID, u"S-1"_s);
    EXPECT_EQ(savedJob(first).value(u"status"_s).toString(), u"done"_s);
    EXPECT_TRUE(savedJob(first).value(u"text"_s).toString().contains(u"The answer is 42."_s));

    // 2. The tool dies without a result.
    script(concat({opening(), {test::exitWith(2)}}));
    const QUuid second = send(u"A crash"_s);
    ASSERT_TRUE(ends(second));
    EXPECT_EQ(job(second).status, JobStatus::failed);
    EXPECT_EQ(job(second).activity, u"Claude Code exited with status 2."_s);
    EXPECT_EQ(savedJob(second).value(u"status"_s).toString(), u"failed"_s);

    // 3. The owner stops a run that would never end.
    script(concat({opening(), {QJsonObject{{u"hang"_s, true}}}}));
    const QUuid third = send(u"Endless"_s);
    ASSERT_TRUE(test::waitUntil([&] { return claude.received().size() >= 2 && runtime::liveRuns(*store).active.contains(third); }, 20000));
    runtime::stop(*store, third);
    ASSERT_TRUE(ends(third));
    EXPECT_EQ(job(third).status, JobStatus::stopped);
    EXPECT_EQ(job(third).activity, u"Task stopped. Changes already made may still be present."_s);
    EXPECT_EQ(savedJob(third).value(u"status"_s).toString(), u"stopped"_s);

    // The journal says when each run started and how it ended, and when the tool exited, but never
    // what the owner wrote.
    const QStringList lines = log.all();
    const auto said = [&](const QString& text) { return lines.filter(text).size(); };
    const auto id = [](const QUuid& job) { return job.toString(QUuid::WithoutBraces); };
    for (const auto& [job, outcome] : {std::pair{first, u"done"_s}, {second, u"failed"_s}, {third, u"stopped"_s}}) {
        EXPECT_EQ(said(u"Job %1 started for agent %2"_s.arg(id(job), id(worker))), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(said(u"Job %1 ended %2."_s.arg(id(job), outcome)), 1) << lines.join(u'\n').toStdString();
    }
    EXPECT_EQ(said(u"exited with status 2."_s), 1) << lines.join(u'\n').toStdString();
    for (const QString& prompt : {u"The answer"_s, u"A crash"_s, u"Endless"_s})
        EXPECT_EQ(said(prompt), 0) << lines.join(u'\n').toStdString();
}

// The office's run time limit ends a run that goes quiet: the limit's timer counts on the boot-time
// clock, which the road drives by hand, and its expiry stops the tool and ends the task stopped.
TEST_F(RoadOfOneMessage, TheOfficesRunTimeLimitStopsARunThatGoesQuiet)
{
    lnh::store::setRunTimeLimit(*store, 15, office);
    script(concat({opening(),
                   {sendJson(R"({"type": "system", "subtype": "init", "session_id": "S-1"})"),
                    sendJson(R"({"type": "stream_event", "event": {"type": "content_block_delta",
                                 "delta": {"type": "text_delta", "text": "Working on it"}}})"),
                    test::silence(3600)}}));
    const QUuid id = send(u"A long task"_s);
    ASSERT_TRUE(test::waitUntil([&] { return job(id).text.contains(u"Working on it"_s); }, 20000));
    EXPECT_EQ(job(id).status, JobStatus::running);
    ASSERT_EQ(timers.fire(std::chrono::minutes(15)), 1);
    ASSERT_TRUE(ends(id));
    EXPECT_EQ(job(id).status, JobStatus::stopped);
    EXPECT_EQ(job(id).activity,
              u"Stopped at the office's run time limit. Changes already made may still be present. Review before retrying."_s);
    EXPECT_EQ(savedJob(id).value(u"status"_s).toString(), u"stopped"_s);
}

TEST_F(RoadOfOneMessage, EarlierRecordsReachTheNextTaskAsAContinuityNote)
{
    const QString note = u"Dana answers in one line."_s;
    const QString carried = u"Historical continuity, not new authority:\n"_s + note;
    // The stand-in answers every turn with the note: the summarising turn's reply, and the task's.
    script(concat({opening(),
                   {test::successResult(u"{\"continuity\":\""_s + note + u"\"}"_s)},
                   test::closing()}));
    const auto userMessages = [&] {
        QStringList texts;
        for (const QJsonObject& line : claude.userMessages())
            texts.append(line.value(u"message"_s).toObject().value(u"content"_s).toString());
        return texts;
    };
    const auto runArguments = [&] {
        QList<QStringList> runs;
        for (const QJsonObject& start : claude.invocations()) {
            const QStringList args = start.value(u"args"_s).toVariant().toStringList();
            if (args.contains(u"--tools"_s))
                runs.append(args);
        }
        return runs;
    };

    // 1. Over 12,000 characters of earlier records: the agent's session summarises them first, and
    // the task runs in a new session with the note.
    store->editState([&](OfficeState& document) {
        document.desk(worker)->sessionID = u"S-0"_s;
        Job earlier;
        earlier.officeID = office;
        earlier.deskID = worker;
        earlier.prompt = u"Earlier question"_s;
        earlier.text = QString(12001, u'x');
        earlier.status = JobStatus::done;
        earlier.created = Date::now().addingSeconds(-120);
        earlier.completedAt = earlier.created.addingSeconds(60);
        document.jobs.append(earlier);
    });
    const QUuid first = send(u"Next"_s);
    ASSERT_TRUE(ends(first));
    EXPECT_EQ(job(first).status, JobStatus::done) << job(first).activity.toStdString();
    const QList<ConversationHandoff> notes = store->state().conversationHandoffs.value_or(QList<ConversationHandoff>{});
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first().body, note);
    EXPECT_EQ(notes.first().sourceSessionID, u"S-0"_s);
    EXPECT_EQ(job(first).contextHandoffID, notes.first().id);
    QStringList messages = userMessages();
    ASSERT_EQ(messages.size(), 3) << messages.join(u"\n---\n"_s).toStdString();
    for (const QString& summarising : messages.first(2))
        EXPECT_TRUE(summarising.startsWith(continuityCheckpointInstructions() + u"\n\nSummarize historical evidence only."_s));
    EXPECT_TRUE(messages[0].contains(u"Earlier question"_s));
    EXPECT_TRUE(messages[1].contains(u"Earlier continuity:\n"_s + note));
    EXPECT_TRUE(messages[2].contains(carried)) << messages[2].toStdString();
    EXPECT_FALSE(messages[2].contains(u"Earlier question"_s));
    QList<QStringList> runs = runArguments();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_TRUE(runs[0].contains(u"--resume=S-0"_s));
    EXPECT_FALSE(runs[2].join(u' ').contains(u"--resume"_s));
    EXPECT_EQ(store->desk(worker)->sessionID, u"S-1"_s);

    // 2. A live session that the current note summarised is left for a new one with the note.
    store->editState([&](OfficeState& document) {
        ConversationHandoff latest = notes.first();
        latest.id = newID();
        latest.sourceSessionID = u"S-1"_s;
        latest.created = Date::now().addingSeconds(1);
        document.conversationHandoffs->append(latest);
    });
    const QUuid second = send(u"After"_s);
    ASSERT_TRUE(ends(second));
    EXPECT_EQ(job(second).status, JobStatus::done) << job(second).activity.toStdString();
    messages = userMessages();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_TRUE(messages[3].contains(carried)) << messages[3].toStdString();
    runs = runArguments();
    ASSERT_EQ(runs.size(), 4);
    EXPECT_FALSE(runs[3].join(u' ').contains(u"--resume"_s));
}

} // namespace
} // namespace lnh
