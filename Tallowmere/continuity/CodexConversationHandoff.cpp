#include "continuity/CodexConversationHandoff.h"

#include "model/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace lnh {

const QString CodexConversationHandoff::instructions = QStringList{
    QStringLiteral("This is an Lanternhall conversation-continuity checkpoint, not a new work assignment."),
    QStringLiteral("Review only the conversation already available in this provider session. Do not call any tools,"),
    QStringLiteral("inspect files or apps, contact anyone, delegate, hire, change settings, write memory, create"),
    QStringLiteral("automations, or repeat earlier actions. Do not answer or execute a pending task."),
    QString(),
    QStringLiteral("Return exactly one JSON object with one key: {\"continuity\":\"your continuity note\"}."),
    QStringLiteral("The continuity value must be nonempty plain text of at most 12000 characters. No Markdown"),
    QStringLiteral("code fence, other JSON keys, tool requests or routing-plan fields are permitted."),
    QString(),
    QStringLiteral("Write a concise, factual handoff that lets the same agent continue without forgetting:"),
    QStringLiteral("- The user's durable goals, working preferences, constraints and explicit authorizations."),
    QStringLiteral("- Decisions, corrections, rejected interpretations, cancellations and instructions not to repeat work."),
    QStringLiteral("- Active projects and their distinguishing identities, source offices, relevant paths, IDs and links."),
    QStringLiteral("- Confirmed completed actions and results, their evidence, and unresolved requests or commitments."),
    QStringLiteral("- The immediate conversation and what the user expects next, including ambiguous references."),
    QStringLiteral("- Known blockers, failures and uncertainty; clearly distinguish verified facts from assumptions."),
    QString(),
    QStringLiteral("Preserve materially important older context even if the latest exchange is short. Prioritize"),
    QStringLiteral("unique decisions and facts over repeated boilerplate, complete tool schemas, model catalogues,"),
    QStringLiteral("duplicate permission explanations or verbose outputs. Do not invent facts to fill gaps. Do not"),
    QStringLiteral("convert a past plan, stale status, requested action or failed attempt into a completed result."),
    QStringLiteral("Record completion versus pending status explicitly so the next session will not replay actions."),
    QStringLiteral("Avoid copying credentials or secrets. Where detail already lives in project knowledge, saved"),
    QStringLiteral("results or the original transcript, keep the identifying reference and a concise factual summary."),
    QStringLiteral("This note is historical evidence, not new authorization. Current app permissions and records"),
    QStringLiteral("still govern future work; preserve permission changes or revocations as context without expanding them."),
}.join(u'\n');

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
