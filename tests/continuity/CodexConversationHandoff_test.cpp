#include "continuity/CodexConversationHandoff.h"

#include "model/Text.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh::test::codex_conversation_handoff_test {
namespace {

using Handoff = CodexConversationHandoff;

TEST(CheckpointTexts, InstructionsAreTwentySixLinesWithBlankSeparators)
{
    const QStringList lines = Handoff::instructions.split(u'\n');
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines[0], QStringLiteral("This is an Lanternhall conversation-continuity checkpoint, not a new work assignment."));
    EXPECT_EQ(lines[5],
              QStringLiteral("Return exactly one JSON object with one key: {\"continuity\":\"your continuity note\"}."));
    EXPECT_EQ(lines[25], QStringLiteral("still govern future work; preserve permission changes or revocations as context "
                                        "without expanding them."));
    for (int blank : {4, 8, 16})
        EXPECT_TRUE(lines[blank].isEmpty()) << blank;
    EXPECT_FALSE(Handoff::instructions.endsWith(u'\n'));
}

TEST(CheckpointTexts, PromptIsOneLineOf229Bytes)
{
    EXPECT_EQ(text::utf8Length(Handoff::prompt), 229);
    EXPECT_FALSE(Handoff::prompt.contains(u'\n'));
    EXPECT_TRUE(Handoff::prompt.startsWith(QStringLiteral("Prepare the continuity note from this existing conversation now.")));
}

TEST(CheckpointRequest, StripsEverythingButTheSessionAndKeepsTheRunFields)
{
    EngineRequest run;
    run.desk.name = QStringLiteral("Cody");
    run.desk.access = Access::edit;
    run.desk.sessionID = QStringLiteral("thread-1");
    run.folder = QStringLiteral("/work/project");
    run.prompt = QStringLiteral("Build the page");
    run.executable = QStringLiteral("/usr/bin/codex");
    run.jobID = newID();
    run.reviewContext = QStringLiteral("git state");
    run.officeMemory = QStringLiteral("rules");
    run.responseStyle = QStringLiteral("short");
    run.macAccess.mode = MacAccessMode::automation;
    run.macAccess.folders = {QStringLiteral("/extra")};
    run.providerProjectReadFolders = {QStringLiteral("/read")};
    run.providerProjectWriteFolders = {QStringLiteral("/write")};
    run.priorConversationContext = QStringLiteral("earlier");
    run.managedTools = {QJsonObject{{QStringLiteral("name"), QStringLiteral("lnh_tools")}}};
    run.managedToolCall = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> { co_return QJsonObject{}; };
    run.managedInstructions = QStringLiteral("use tools");
    run.deferredToolNames = {QStringLiteral("lnh_knowledge")};
    run.usesDeferredContext = true;
    run.retrievedKnowledge = QStringLiteral("knowledge");
    run.attachments = {JobAttachment{}};
    run.compactBeforeRun = true;
    run.contextCheckpointOnly = true;
    run.resourceReferences = {RunResourceReference{QStringLiteral("project"), QStringLiteral("p"), QStringLiteral("P")}};

    const EngineRequest checkpoint = Handoff::request(run);
    EXPECT_EQ(checkpoint.desk.access, Access::review);
    EXPECT_EQ(checkpoint.desk.sessionID, run.desk.sessionID);
    EXPECT_EQ(checkpoint.desk.name, run.desk.name);
    EXPECT_EQ(checkpoint.macAccess, MacAccessPolicy{});
    EXPECT_TRUE(checkpoint.providerProjectReadFolders.isEmpty());
    EXPECT_TRUE(checkpoint.providerProjectWriteFolders.isEmpty());
    EXPECT_TRUE(checkpoint.managedTools.isEmpty());
    EXPECT_FALSE(checkpoint.managedToolCall);
    EXPECT_EQ(checkpoint.routing, nullptr);
    EXPECT_TRUE(checkpoint.attachments.isEmpty());
    EXPECT_FALSE(checkpoint.reviewContext);
    EXPECT_FALSE(checkpoint.officeMemory);
    EXPECT_FALSE(checkpoint.responseStyle);
    EXPECT_FALSE(checkpoint.priorConversationContext);
    EXPECT_TRUE(checkpoint.managedInstructions.isEmpty());
    EXPECT_TRUE(checkpoint.retrievedKnowledge.isEmpty());
    EXPECT_FALSE(checkpoint.compactBeforeRun);
    EXPECT_EQ(checkpoint.codexInstructionOverride, Handoff::instructions);
    EXPECT_EQ(checkpoint.prompt, Handoff::prompt);

    EXPECT_EQ(checkpoint.folder, run.folder);
    EXPECT_EQ(checkpoint.executable, run.executable);
    EXPECT_EQ(checkpoint.jobID, run.jobID);
    EXPECT_EQ(checkpoint.deferredToolNames, run.deferredToolNames);
    EXPECT_TRUE(checkpoint.usesDeferredContext);
    EXPECT_TRUE(checkpoint.contextCheckpointOnly);
    EXPECT_EQ(checkpoint.resourceReferences, run.resourceReferences);
}

// A reply of exactly `bytes` UTF-8 bytes: the JSON object, then spaces.
QString padded(const QString& reply, qsizetype bytes)
{
    return reply + QString(bytes - text::utf8Length(reply), u' ');
}

QString reply(const QString& note)
{
    return QStringLiteral("{\"continuity\":\"") + note + QStringLiteral("\"}");
}

enum class Verdict { note, invalidReply, invalidNote };

struct ValidationCase {
    const char* name;
    QString output;
    Verdict verdict;
    QString note = {};
};

TEST(CheckpointValidation, AcceptsOnlyOneTextKeyWithAnAcceptableNote)
{
    const QString thumbs = QString(QStringLiteral("👍")).repeated(12000);
    const QList<ValidationCase> cases{
        {"trimmed note", reply(QStringLiteral("  word  ")), Verdict::note, QStringLiteral("word")},
        {"surrounding line breaks", reply(QStringLiteral("\\n\\tKeep it\\r\\n")), Verdict::note, QStringLiteral("Keep it")},
        {"tab and line break inside", reply(QStringLiteral("a\\tb\\nc")), Verdict::note, QStringLiteral("a\tb\nc")},
        {"reply of 73,024 bytes", padded(reply(QStringLiteral("fits")), 73024), Verdict::note, QStringLiteral("fits")},
        {"reply of 73,025 bytes", padded(reply(QStringLiteral("fits")), 73025), Verdict::invalidReply},
        {"12,000 characters of two code units", reply(thumbs), Verdict::note, thumbs},
        {"12,001 characters", reply(QString(12001, u'a')), Verdict::invalidNote},
        {"another key", QStringLiteral("{\"continuity\":\"x\",\"message\":\"y\"}"), Verdict::invalidReply},
        {"no continuity key", QStringLiteral("{\"note\":\"x\"}"), Verdict::invalidReply},
        {"continuity not a text", QStringLiteral("{\"continuity\":42}"), Verdict::invalidReply},
        {"an array", QStringLiteral("[\"x\"]"), Verdict::invalidReply},
        {"a bare string", QStringLiteral("\"x\""), Verdict::invalidReply},
        {"plain text", QStringLiteral("Here is my note."), Verdict::invalidReply},
        {"markdown fence", QStringLiteral("```json\n") + reply(QStringLiteral("x")) + QStringLiteral("\n```"),
         Verdict::invalidReply},
        {"empty reply", QString(), Verdict::invalidReply},
        {"three spaces", reply(QStringLiteral("   ")), Verdict::invalidNote},
        {"NUL", reply(QStringLiteral("a\\u0000b")), Verdict::invalidNote},
        {"escape", reply(QStringLiteral("a\\u001bb")), Verdict::invalidNote},
        {"zero-width space", reply(QStringLiteral("a\\u200bb")), Verdict::invalidNote},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<QString> result = Handoff::validation(c.output);
        switch (c.verdict) {
        case Verdict::note:
            ASSERT_TRUE(result.has_value()) << result.error().message().toStdString();
            EXPECT_EQ(*result, c.note);
            break;
        case Verdict::invalidReply:
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), RunFailure::blocked(QStringLiteral(
                                          "The conversation continuity note was not valid. The original conversation "
                                          "remains available; review before retrying preparation.")));
            break;
        case Verdict::invalidNote:
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), RunFailure::blocked(QStringLiteral(
                                          "The conversation continuity note was empty, invalid or too long. The "
                                          "original conversation remains available; it was not truncated.")));
            break;
        }
    }
}

} // namespace
} // namespace lnh::test::codex_conversation_handoff_test
