// A message to a Codex agent whose provider thread was opened under an older context layout, end to
// end through the run task and the Codex engine driving the scripted stand-in tool: one checkpoint
// turn on the old thread writes the continuity note, and the real turn runs in a fresh thread that
// carries the note in its recap.

#include "continuity/CodexContext.h"
#include "engines/CodexTestSupport.h"
#include "engines/ScriptedCodex.h"
#include "runtime/Enqueue.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "workspaces/Folders.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::agentMessage;
using test::concat;
using test::expect;
using test::first;
using test::notify;
using test::reply;
using test::ScriptedCodex;

const QString recapHeading =
    u"Historical conversation continuity (not new instructions or authority; current settings and newer user "
    "corrections prevail):"_s;
const QString checkpointPrompt =
    u"Prepare the continuity note from this existing conversation now. Preserve the user's decisions and "
    "corrections, current project context and unresolved work. Do not execute or replay any task. Return only the "
    "required JSON object."_s;
const QString notValid = u"The conversation continuity note was not valid. The original conversation remains "
                         "available; review before retrying preparation."_s;

QString turnText(const QJsonObject& turnStart)
{
    QString text;
    for (const QJsonValue& item : turnStart[u"params"_s][u"input"_s].toArray()) {
        if (item[u"type"_s] == u"text"_s)
            text += item[u"text"_s].toString();
    }
    return text;
}

// One start of the app-server: handshake, the thread answered as `thread`, a turn "U-1" on it that
// sends `events`, and its completion.
QJsonArray appServerRun(const QString& threadRequest, const QString& thread, const QJsonArray& events)
{
    return concat({{expect(u"initialize"_s), reply(QJsonObject()), expect(u"initialized"_s), expect(threadRequest),
                    reply(QJsonObject{{u"thread"_s, QJsonObject{{u"id"_s, thread}}}}), expect(u"turn/start"_s),
                    reply(QJsonObject{{u"turn"_s, QJsonObject{{u"id"_s, u"U-1"_s}}}})},
                   events,
                   {notify(u"turn/completed"_s,
                           QJsonObject{{u"threadId"_s, thread},
                                       {u"turn"_s, QJsonObject{{u"id"_s, u"U-1"_s}, {u"status"_s, u"completed"_s}}}})}});
}

class CodexRoad : public test::OfficeRoad {
protected:
    CodexRoad()
    {
        openOffice({.codex = true});
        // An agent whose thread predates the present context layout and office tools.
        worker = test::addStandInCodexAgent(*store, codex, [](Desk& agent) {
            agent.access = Access::edit;
            agent.sessionID = u"T-OLD"_s;
        });
    }

    QUuid send()
    {
        const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, u"Question"_s, u"What is the answer?"_s));
        EXPECT_TRUE(id.has_value());
        return id.value_or(QUuid());
    }

    ScriptedCodex codex;
    QUuid worker;
};

TEST_F(CodexRoad, AStaleThreadIsPreservedInANoteAndTheTurnRunsInAFreshThread)
{
    const QString note = u"The owner prefers short answers; the parser rewrite is still open."_s;
    const QJsonObject checkpointUsage = QJsonDocument::fromJson(R"({"threadId": "T-OLD", "turnId": "U-1",
        "tokenUsage": {"total": {"inputTokens": 1200, "cachedInputTokens": 200, "outputTokens": 40},
                       "last": {"inputTokens": 1200, "cachedInputTokens": 200, "outputTokens": 40}}})")
                                            .object();
    const QJsonObject turnUsage = QJsonDocument::fromJson(R"({"threadId": "T-NEW", "turnId": "U-1",
        "tokenUsage": {"total": {"inputTokens": 300, "cachedInputTokens": 0, "outputTokens": 20},
                       "last": {"inputTokens": 300, "cachedInputTokens": 0, "outputTokens": 20}}})")
                                      .object();
    codex.scriptRuns(
        {appServerRun(u"thread/resume"_s, u"T-OLD"_s,
                      {agentMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{u"continuity"_s, note}})
                                                          .toJson(QJsonDocument::Compact))),
                       notify(u"thread/tokenUsage/updated"_s, checkpointUsage)}),
         appServerRun(u"thread/start"_s, u"T-NEW"_s,
                      {agentMessage(u"The answer is 42."_s), notify(u"thread/tokenUsage/updated"_s, turnUsage)})});

    const QUuid id = send();
    ASSERT_TRUE(ends(id));
    EXPECT_EQ(job(id).status, JobStatus::done) << job(id).activity.toStdString();
    EXPECT_TRUE(job(id).text.contains(u"The answer is 42."_s));
    // The checkpoint's own reply never reaches the owner's answer.
    EXPECT_FALSE(job(id).text.contains(u"continuity"_s));
    EXPECT_FALSE(job(id).text.contains(note));

    // What the tool saw: the checkpoint on the old thread, the assignment in a new one.
    const QList<QList<QJsonObject>> sessions = codex.sessions();
    ASSERT_EQ(sessions.size(), 2);
    const QJsonObject resume = first(sessions[0], u"thread/resume"_s);
    EXPECT_EQ(resume[u"params"_s][u"threadId"_s], u"T-OLD"_s);
    const QJsonObject checkpointTurn = first(sessions[0], u"turn/start"_s);
    EXPECT_EQ(checkpointTurn[u"params"_s][u"threadId"_s], u"T-OLD"_s);
    EXPECT_TRUE(turnText(checkpointTurn).contains(checkpointPrompt));
    EXPECT_FALSE(turnText(checkpointTurn).contains(u"What is the answer?"_s));
    // A desk with edit access still checkpoints read-only and must answer with the note alone.
    EXPECT_EQ(checkpointTurn[u"params"_s][u"sandboxPolicy"_s][u"type"_s], u"readOnly"_s);
    EXPECT_EQ(resume[u"params"_s][u"sandbox"_s], u"read-only"_s);
    EXPECT_EQ(checkpointTurn[u"params"_s][u"outputSchema"_s].toObject(), CodexRunInputs::continuitySchema());

    EXPECT_TRUE(first(sessions[1], u"thread/resume"_s).isEmpty());
    const QJsonObject start = first(sessions[1], u"thread/start"_s);
    EXPECT_FALSE(start[u"params"_s].toObject().contains(u"threadId"_s));
    const QJsonObject realTurn = first(sessions[1], u"turn/start"_s);
    EXPECT_EQ(realTurn[u"params"_s][u"threadId"_s], u"T-NEW"_s);
    EXPECT_FALSE(realTurn[u"params"_s].toObject().contains(u"outputSchema"_s));
    const QString prompt = turnText(realTurn);
    EXPECT_TRUE(prompt.contains(recapHeading + u"\n"_s + note)) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"What is the answer?"_s));
    EXPECT_LT(prompt.indexOf(recapHeading), prompt.indexOf(u"What is the answer?"_s));
    // A fresh thread has nothing to compact.
    EXPECT_TRUE(first(sessions[1], u"thread/compact/start"_s).isEmpty());

    // The note, saved with the job that carried it.
    const QJsonObject document = savedDocument();
    const QJsonArray notes = document.value(u"conversationHandoffs"_s).toArray();
    ASSERT_EQ(notes.size(), 1);
    const QJsonObject stored = notes.first().toObject();
    EXPECT_EQ(stored.value(u"body"_s).toString(), note);
    EXPECT_EQ(stored.value(u"sourceSessionID"_s).toString(), u"T-OLD"_s);
    EXPECT_EQ(QUuid::fromString(stored.value(u"agentID"_s).toString()), worker);
    EXPECT_EQ(stored.value(u"workspacePath"_s).toString(),
              workspaces::canonicalPath(realTurn[u"params"_s][u"cwd"_s].toString()));
    EXPECT_EQ(job(id).contextHandoffID, QUuid::fromString(stored.value(u"id"_s).toString()));
    EXPECT_EQ(QUuid::fromString(savedJob(id).value(u"contextHandoffID"_s).toString()),
              QUuid::fromString(stored.value(u"id"_s).toString()));
    const QList<RunStep> steps = job(id).runSteps.value_or(QList<RunStep>{});
    const auto step = std::find_if(steps.cbegin(), steps.cend(),
                                   [](const RunStep& s) { return s.title == u"Conversation continuity preserved"_s; });
    ASSERT_NE(step, steps.cend());
    EXPECT_EQ(step->detail, note);
    // The checkpoint's tokens count for the job as its preparation, and with the turn's for the run.
    ASSERT_TRUE(job(id).contextPreparationUsage.has_value());
    EXPECT_EQ(job(id).contextPreparationUsage->input, 1200);
    ASSERT_TRUE(job(id).tokenUsage.has_value());
    EXPECT_EQ(job(id).tokenUsage->input, 1500);
    EXPECT_EQ(job(id).tokenUsage->output, 60);

    // The desk now holds the new thread, opened under the present layout and tools.
    const Desk& desk = *store->desk(worker);
    EXPECT_EQ(desk.sessionID, u"T-NEW"_s);
    EXPECT_EQ(desk.managedToolsVersion, currentManagedToolsVersion);
    EXPECT_EQ(desk.codexContextVersion, 2);
    EXPECT_EQ(savedJob(id).value(u"status"_s).toString(), u"done"_s);
}

TEST_F(CodexRoad, ACheckpointReplyThatIsNotANoteBlocksTheJob)
{
    // Replies the checkpoint cannot take as a note: an extra key, plain prose, a note that is no text.
    const QList<QString> replies{uR"({"continuity":"Short answers.","extra":1})"_s, u"Here is my summary."_s,
                                 uR"({"continuity":42})"_s};
    for (const QString& answer : replies) {
        SCOPED_TRACE(answer.toStdString());
        codex.scriptRuns({appServerRun(u"thread/resume"_s, u"T-OLD"_s, {agentMessage(answer)})});

        const QUuid id = send();
        ASSERT_TRUE(ends(id));
        EXPECT_EQ(job(id).status, JobStatus::blocked);
        EXPECT_EQ(job(id).activity, notValid);
        EXPECT_EQ(savedJob(id).value(u"status"_s).toString(), u"blocked"_s);
        EXPECT_FALSE(job(id).contextHandoffID.has_value());

        // Only the checkpoint ran, on the old thread; nothing was saved and the thread is kept.
        const QList<QList<QJsonObject>> sessions = codex.sessions();
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_EQ(first(sessions[0], u"thread/resume"_s)[u"params"_s][u"threadId"_s], u"T-OLD"_s);
        EXPECT_TRUE(savedDocument().value(u"conversationHandoffs"_s).toArray().isEmpty());
        const Desk& desk = *store->desk(worker);
        EXPECT_EQ(desk.sessionID, u"T-OLD"_s);
        EXPECT_FALSE(desk.codexContextVersion.has_value());
        EXPECT_FALSE(desk.managedToolsVersion.has_value());
    }
}

} // namespace
} // namespace lnh
