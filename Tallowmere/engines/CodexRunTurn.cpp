// The thread and the turn of a Codex run: the handshake, the desk's thread started or resumed, the
// resource references attached, an optional compaction of the thread's earlier context, then the
// assignment's turn from its start to its end, each step under the start-up deadline.

#include "engines/CodexRun.h"

#include "tools/ManagedTools.h"

#include <QCoreApplication>

#include <algorithm>

namespace lnh {

using namespace codexrun;

namespace {

const QString kNoSession = QStringLiteral("Codex did not create a session.");
const QString kStartupTimeout =
    QStringLiteral("Codex did not acknowledge startup in time. Check the task before retrying.");
const QString kCompactionTimeout =
    QStringLiteral("Codex did not finish context compaction in time. The assignment was not started.");
const QString kCompactionFailed = QStringLiteral("Codex context compaction was interrupted or failed.");
const QString kNotStarted = QStringLiteral(" The assignment was not started.");
const QString kTaskNotCompleted = QStringLiteral("Codex could not complete the task.");
// The tool ended the turn as interrupted although nobody here asked it to stop: that is the
// tool's failure, not the owner's stop.
const QString kInterruptedByTool =
    QStringLiteral("Codex interrupted the task on its own before it finished. Check the task before retrying.");
const QString kCompacting = QStringLiteral("Compacting the previous context before this assignment.");
const QString kCompacted = QStringLiteral("Context compacted. Starting the next assignment.");
const QString kFallbackVersion = QStringLiteral("0.15.0");

} // namespace

void CodexRun::handleReply(qint64 id, const QJsonObject& result)
{
    if (id == CodexRequestID::initialize) {
        send({{QStringLiteral("method"), QStringLiteral("initialized")}, {QStringLiteral("params"), QJsonObject()}});
        startThread();
    } else if (id == CodexRequestID::thread) {
        const std::optional<QString> thread = string(object(result, "thread"), "id");
        if (!thread)
            throw RunFailure::execution(kNoSession);
        *threadID_ = *thread;
        emitEvent(EngineEvent::Session{*thread});
        afterThread();
    } else if (id == CodexRequestID::turnStart) {
        if (const auto turn = string(object(result, "turn"), "id"))
            learnTurn(*turn);
    }
}

QJsonObject CodexRun::initializeRequest() const
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = kFallbackVersion;
    QJsonObject params{{QStringLiteral("clientInfo"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("tallowmere")},
                                    {QStringLiteral("title"), QStringLiteral("Lanternhall")},
                                    {QStringLiteral("version"), version}}}};
    // The experimental API carries the dynamic tools and the background terminals.
    if (toolSession_ || capabilities_.supports(QStringLiteral("thread/backgroundTerminals/list")))
        params.insert(QStringLiteral("capabilities"),
                      QJsonObject{{QStringLiteral("experimentalApi"), true}, {QStringLiteral("requestAttestation"), false}});
    return {{QStringLiteral("id"), CodexRequestID::initialize},
            {QStringLiteral("method"), QStringLiteral("initialize")},
            {QStringLiteral("params"), params}};
}

void CodexRun::startThread()
{
    const bool edits = inputs_.access == Access::edit;
    QJsonObject params{
        {QStringLiteral("cwd"), request_.folder},
        {QStringLiteral("modelProvider"), QStringLiteral("openai")},
        {QStringLiteral("sandbox"), edits ? QStringLiteral("workspace-write") : QStringLiteral("read-only")},
        {QStringLiteral("approvalPolicy"), edits ? QStringLiteral("on-request") : QStringLiteral("never")},
        {QStringLiteral("developerInstructions"), inputs_.developerInstructions},
    };
    QString method;
    if (request_.desk.sessionID) {
        method = QStringLiteral("thread/resume");
        params.insert(QStringLiteral("threadId"), *request_.desk.sessionID);
    } else {
        method = QStringLiteral("thread/start");
        if (!request_.managedTools.isEmpty()) {
            QJsonArray tools;
            for (QJsonObject definition : ManagedTools::definitions(request_.managedTools)) {
                definition.insert(QStringLiteral("type"), QStringLiteral("function"));
                tools.append(definition);
            }
            params.insert(QStringLiteral("dynamicTools"), tools);
        }
    }
    if (!request_.desk.model.isEmpty())
        params.insert(QStringLiteral("model"), request_.desk.model);
    // The tool takes a turn's own effort only from a turn that also switches the model, so the
    // desk's effort is the thread's configuration instead; it holds for every turn of this run. A
    // resumed thread forgets the override of its earlier runs, so each start and resume states it,
    // and without one the tool's own default applies. The tool refuses an empty effort.
    if (request_.desk.reasoningEffort && !request_.desk.reasoningEffort->isEmpty())
        params.insert(QStringLiteral("config"),
                      QJsonObject{{QStringLiteral("model_reasoning_effort"), *request_.desk.reasoningEffort}});
    send({{QStringLiteral("id"), CodexRequestID::thread},
          {QStringLiteral("method"), method},
          {QStringLiteral("params"), params}});
}

void CodexRun::afterThread()
{
    if (capabilities_.supports(QStringLiteral("thread/attachment/add")) && !request_.contextCheckpointOnly) {
        const qsizetype count = std::min(request_.resourceReferences.size(), CodexEngine::maxResourceReferences);
        for (qsizetype i = 0; i < count; ++i) {
            const RunResourceReference& reference = request_.resourceReferences.at(i);
            send({{QStringLiteral("id"), qint64(CodexRequestID::firstAttachment + i)},
                  {QStringLiteral("method"), QStringLiteral("thread/attachment/add")},
                  {QStringLiteral("params"),
                   QJsonObject{{QStringLiteral("threadId"), *threadID_},
                               {QStringLiteral("attachmentType"), QString(QStringLiteral("lnh_") + reference.kind)},
                               {QStringLiteral("identityKey"), reference.identity},
                               {QStringLiteral("payload"),
                                QJsonObject{{QStringLiteral("title"), reference.title},
                                            {QStringLiteral("source"), QStringLiteral("Lanternhall")},
                                            {QStringLiteral("referenceOnly"), true}}}}}});
        }
    }
    installProcessControls();
    // Compaction shortens the earlier context of a resumed thread; a new one has none.
    if (request_.compactBeforeRun && hadSession_)
        startCompaction();
    else
        beginTurn();
}

void CodexRun::startCompaction()
{
    compacting_ = true;
    armStartup(true);
    emitEvent(EngineEvent::Activity{kCompacting});
    send({{QStringLiteral("id"), CodexRequestID::compact},
          {QStringLiteral("method"), QStringLiteral("thread/compact/start")},
          {QStringLiteral("params"), QJsonObject{{QStringLiteral("threadId"), *threadID_}}}});
}

// Both the compaction item and the compaction turn must be done, unless the tool reports the
// compaction with its older single notification.
void CodexRun::finishCompaction(bool legacyNotification)
{
    if (!compacting_)
        return;
    if (!legacyNotification && !(compactionItemDone_ && compactionTurnDone_))
        return;
    compacting_ = false;
    completedTurn_.reset();
    tokenBaseline_.reset();
    turnID_.clear();
    emitEvent(EngineEvent::Activity{kCompacted});
    beginTurn();
}

void CodexRun::beginTurn()
{
    if (run_->cancelled())
        throw Cancelled();
    armStartup(false);
    QJsonArray input;
    for (const QJsonObject& item : inputs_.input)
        input.append(item);
    QJsonObject params{{QStringLiteral("threadId"), *threadID_},
                       {QStringLiteral("cwd"), request_.folder},
                       {QStringLiteral("input"), input},
                       {QStringLiteral("sandboxPolicy"), inputs_.sandboxPolicy}};
    if (inputs_.replySchema)
        params.insert(QStringLiteral("outputSchema"), *inputs_.replySchema);
    // A continuity override asks for nothing but the continuity text.
    if (request_.codexInstructionOverride)
        params.insert(QStringLiteral("outputSchema"), CodexRunInputs::continuitySchema());
    if (!request_.desk.model.isEmpty())
        params.insert(QStringLiteral("model"), request_.desk.model);
    send({{QStringLiteral("id"), CodexRequestID::turnStart},
          {QStringLiteral("method"), QStringLiteral("turn/start")},
          {QStringLiteral("params"), params}});
}

// The assignment's turn is known: no more start-up limit, and the controls act on this turn.
void CodexRun::learnTurn(const QString& turn)
{
    disarmDeadline();
    turnID_ = turn;
    emitEvent(EngineEvent::Turn{turn});
    installTurnControls();
}

void CodexRun::armStartup(bool compaction)
{
    if (compaction)
        armDeadline(timeouts_.compaction, kCompactionTimeout);
    else
        armDeadline(timeouts_.startup, kStartupTimeout);
}

void CodexRun::turnStarted(const QJsonObject& params)
{
    const std::optional<QString> turn = string(object(params, "turn"), "id");
    if (compacting_) {
        if (matches(params, QLatin1StringView("threadId"), *threadID_) && turn && !turn->isEmpty()
            && compactionTurnID_.isEmpty())
            compactionTurnID_ = *turn;
        return;
    }
    if (!turn || threadID_->isEmpty() || *turn == compactionTurnID_)
        return;
    learnTurn(*turn);
}

void CodexRun::compactionItemCompleted(const QJsonObject& params)
{
    if (!matches(params, QLatin1StringView("threadId"), *threadID_) || compactionTurnID_.isEmpty()
        || !matches(params, QLatin1StringView("turnId"), compactionTurnID_)
        || string(object(params, "item"), "type") != u"contextCompaction")
        return;
    compactionItemDone_ = true;
    finishCompaction(false);
}

bool CodexRun::turnCompleted(const QJsonObject& params)
{
    const QJsonObject turn = object(params, "turn");
    const std::optional<QString> turnID = string(turn, "id");
    if (compacting_) {
        if (!matches(params, QLatin1StringView("threadId"), *threadID_) || compactionTurnID_.isEmpty()
            || turnID != compactionTurnID_)
            return false;
        if (string(turn, "status") != u"completed") {
            const QString reason = string(object(turn, "error"), "message").value_or(kCompactionFailed);
            throw RunFailure::execution(reason + kNotStarted);
        }
        compactionTurnDone_ = true;
        for (const QJsonObject& item : objects(turn.value(QLatin1StringView("items")))) {
            if (string(item, "type") == u"contextCompaction")
                compactionItemDone_ = true;
        }
        finishCompaction(false);
        return false;
    }
    if (!turnID || *turnID == compactionTurnID_ || threadID_->isEmpty()
        || (!turnID_.isEmpty() && *turnID != turnID_))
        return false;
    completedTurn_ = turn;
    return endTurn(turn);
}

// The assignment's turn has ended: true when it succeeded, otherwise its failure is thrown.
bool CodexRun::endTurn(const QJsonObject& turn)
{
    if (run_->cancelled())
        throw Cancelled();
    const std::optional<QString> status = string(turn, "status");
    const std::optional<QString> reason = string(object(turn, "error"), "message");
    if (status == u"interrupted") {
        // Only the owner's stop interrupts a turn from here, and that has cancelled the run.
        throw RunFailure::providerMessage(
            reason && !reason->isEmpty() ? kInterruptedByTool + u' ' + *reason : kInterruptedByTool, provider_);
    }
    if (status == u"completed") {
        if (director_)
            emitEvent(EngineEvent::Text{finalText_.value_or(streamedText_)});
        return true;
    }
    throw RunFailure::providerMessage(reason.value_or(kTaskNotCompleted), provider_);
}

} // namespace lnh
