#include "continuity/CodexConversationHandoff.h"

#include "model/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lnh {

const QString CodexConversationHandoff::instructions = continuityCheckpointInstructions();

const QString CodexConversationHandoff::prompt = QStringLiteral(
    "Prepare the continuity note from this existing conversation now. Preserve the user's decisions and corrections, "
    "current project context and unresolved work. Do not execute or replay any task. Return only the required JSON "
    "object.");

const QString CodexConversationHandoff::invalidReply = QStringLiteral(
    "The conversation continuity note was not valid. The original conversation remains available; review before "
    "retrying preparation.");

const QString CodexConversationHandoff::invalidNote = QStringLiteral(
    "The conversation continuity note was empty, invalid or too long. The original conversation remains available; "
    "it was not truncated.");

EngineRequest CodexConversationHandoff::request(const EngineRequest& from)
{
    EngineRequest checkpoint = from;
    checkpoint.desk.access = Access::review;
    checkpoint.macAccess = MacAccessPolicy{};
    checkpoint.providerProjectReadFolders.clear();
    checkpoint.providerProjectWriteFolders.clear();
    checkpoint.managedTools.clear();
    checkpoint.managedToolCall = {};
    checkpoint.routing.reset();
    checkpoint.attachments.clear();
    checkpoint.reviewContext.reset();
    checkpoint.officeMemory.reset();
    checkpoint.responseStyle.reset();
    checkpoint.priorConversationContext.reset();
    checkpoint.managedInstructions.clear();
    checkpoint.retrievedKnowledge.clear();
    checkpoint.compactBeforeRun = false;
    checkpoint.codexInstructionOverride = instructions;
    checkpoint.prompt = prompt;
    return checkpoint;
}

Expected<QString> CodexConversationHandoff::validation(const QString& output)
{
    const auto invalid = [] { return std::unexpected(RunFailure::blocked(invalidReply)); };
    if (text::utf8Length(output) > replyByteLimit)
        return invalid();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return invalid();
    const QJsonObject reply = document.object();
    const QJsonValue continuity = reply.value(QLatin1StringView("continuity"));
    if (reply.size() != 1 || !continuity.isString())
        return invalid();

    const QString note = text::trimmed(continuity.toString());
    if (note.isEmpty() || text::exceedsCharacters(note, noteCharacterLimit) || text::holdsControlCharacter(note, true))
        return std::unexpected(RunFailure::blocked(invalidNote));
    return note;
}

} // namespace lnh
