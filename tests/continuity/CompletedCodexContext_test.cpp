#include "continuity/CompletedCodexContext.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

ConversationHandoff legacyNote()
{
    ConversationHandoff note;
    note.officeID = newID();
    note.agentID = newID();
    note.projectID = newID();
    note.workspacePath = QStringLiteral("/work");
    note.provider = QStringLiteral("codex");
    note.sourceSessionID = QStringLiteral("thread");
    note.body = QStringLiteral("Note");
    return note;
}

// A job that links to the note from its own office, agent and project.
Job linking(const ConversationHandoff& note, bool preparationUsage)
{
    Job job;
    job.officeID = note.officeID;
    job.deskID = note.agentID;
    job.projectID = note.projectID;
    job.contextHandoffID = note.id;
    if (preparationUsage)
        job.contextPreparationUsage = RunTokenUsage{};
    return job;
}

TEST(CompletedNote, IsAcceptedUntrimmedUpToEightThousandCharacters)
{
    const struct {
        const char* name;
        std::optional<QString> note;
        bool accepted;
    } cases[] = {
        {"no note", std::nullopt, false},
        {"only white space", QStringLiteral(" \n\t "), false},
        {"8,000 characters", QString(8000, u'a'), true},
        {"8,001 characters", QString(8001, u'a'), false},
        {"7,999 and two spaces", QStringLiteral(" ") + QString(7999, u'a') + QStringLiteral(" "), false},
        {"characters, not code units", QString(8000, QChar(0x00E9)), true},
        {"a tab and line breaks", QStringLiteral("a\tb\r\nc"), true},
        {"a control character", QStringLiteral("a\u0007b"), false},
        {"a format character", QStringLiteral("a\u200Bb"), false},
    };
    for (const auto& c : cases) {
        const std::optional<QString> kept = CompletedCodexContext::validated(c.note);
        EXPECT_EQ(kept.has_value(), c.accepted) << c.name;
        if (kept) {
            EXPECT_EQ(*kept, *c.note) << c.name << ": kept as written";
        }
    }
    EXPECT_EQ(CompletedCodexContext::validated(QStringLiteral("  Done.  ")), QStringLiteral("  Done.  "));
}

TEST(TaskCompletionNote, TheStoredFlagDecides)
{
    ConversationHandoff note = legacyNote();
    const QList<Job> jobs{linking(note, false)};
    note.isTaskCompletionNote = false;
    EXPECT_FALSE(CompletedCodexContext::isTaskCompletionNote(note, jobs));
    note.isTaskCompletionNote = true;
    EXPECT_TRUE(CompletedCodexContext::isTaskCompletionNote(note, {}));
}

TEST(TaskCompletionNote, LegacyNotesAreClassifiedByTheJobsThatLinkThem)
{
    const ConversationHandoff note = legacyNote();
    Job otherDesk = linking(note, false);
    otherDesk.deskID = newID();
    Job otherOffice = linking(note, false);
    otherOffice.officeID = newID();
    Job otherProject = linking(note, false);
    otherProject.projectID.reset();
    Job unlinked = linking(note, false);
    unlinked.contextHandoffID = newID();

    struct Case {
        const char* name;
        QList<Job> jobs;
        bool completion;
    };
    const QList<Case> cases{
        {"one link without preparation usage", {linking(note, false)}, true},
        {"one link with preparation usage", {linking(note, true)}, false},
        {"two links, one with preparation usage", {linking(note, false), linking(note, true)}, false},
        {"no job", {}, false},
        {"links from another desk, office or project only", {otherDesk, otherOffice, otherProject, unlinked}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompletedCodexContext::isTaskCompletionNote(note, c.jobs), c.completion) << c.name;
}

TEST(TaskCompletionNote, ReadsStoredNotesWrittenBeforeTheFlagExisted)
{
    ConversationHandoff note = legacyNote();
    note.projectID.reset();
    const QJsonObject stored = json::encodeRecord(note);
    EXPECT_FALSE(stored.contains(QStringLiteral("isTaskCompletionNote")));
    EXPECT_FALSE(stored.contains(QStringLiteral("projectID")));
    EXPECT_EQ(json::decodeRecord<ConversationHandoff>(stored), note);

    // Each of the eight required keys is required; a wrong type fails too.
    for (const char* key : {"id", "officeID", "agentID", "workspacePath", "provider", "sourceSessionID", "body", "created"}) {
        QJsonObject missing = stored;
        missing.remove(QLatin1StringView(key));
        EXPECT_THROW(json::decodeRecord<ConversationHandoff>(missing), json::DecodeError) << key;
    }
    QJsonObject wrong = stored;
    wrong.insert(QStringLiteral("body"), 3);
    EXPECT_THROW(json::decodeRecord<ConversationHandoff>(wrong), json::DecodeError);
}

} // namespace
} // namespace lnh::test
