// The notifications of a Codex run turned into run events: the plan, the diff, commands and file
// changes, the agent's messages, token usage and rate limits; the settling of the tool's requests;
// and the starts and ends of turns, which the turn's own file follows.

#include "engines/CodexRun.h"

#include "engines/RunProtocolEvents.h"
#include "model/SecretMasking.h"
#include "model/Text.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace lnh {

using namespace codexrun;

namespace {

constexpr qsizetype kCommandOutputCharacters = 2000;
constexpr qsizetype kCommentaryCharacters = 1000;

QString commandText(const QJsonObject& item)
{
    return string(item, "command").value_or(QStringLiteral("command"));
}

} // namespace

// True when the assignment's turn has completed and the run succeeded.
bool CodexRun::handleNotification(const QString& method, const QJsonObject& params)
{
    if (!threadID_->isEmpty() && differs(params, QLatin1StringView("threadId"), *threadID_))
        return false;
    if (!compacting_ && !turnID_.isEmpty() && differs(params, QLatin1StringView("turnId"), turnID_))
        return false;

    if (method == u"serverRequest/resolved") {
        if (!params.contains(QLatin1StringView("requestId")))
            return false;
        const QString key = RunProtocolEvents::requestKey(params.value(QLatin1StringView("requestId")));
        resolvedRequests_.insert(key);
        answeredRequests_.remove(key);
        run_->resolveServerRequest(key);
        if (const auto task = questionTasks_.constFind(key); task != questionTasks_.cend()) {
            const CancellationToken token = task.value();
            questionTasks_.erase(task);
            token.cancel();
        }
    } else if (method == u"turn/plan/updated") {
        if (!compacting_ && matches(params, QLatin1StringView("turnId"), turnID_)) {
            if (std::optional<RunPlan> plan = RunProtocolEvents::plan(params))
                emitEvent(EngineEvent::Plan{std::move(*plan)});
        }
    } else if (method == u"turn/diff/updated") {
        if (!compacting_ && matches(params, QLatin1StringView("turnId"), turnID_)) {
            if (const auto diff = string(params, "diff"))
                emitEvent(EngineEvent::Diff{*diff});
        }
    } else if (method == u"thread/compacted") {
        if (matches(params, QLatin1StringView("threadId"), *threadID_))
            finishCompaction(true);
    } else if (method == u"thread/tokenUsage/updated") {
        if (!compacting_ && !turnID_.isEmpty() && matches(params, QLatin1StringView("turnId"), turnID_))
            reportTokens(object(params, "tokenUsage"));
    } else if (method == u"item/agentMessage/delta") {
        handleDelta(params);
    } else if (method == u"item/started") {
        itemStarted(object(params, "item"));
    } else if (method == u"item/completed") {
        if (compacting_)
            compactionItemCompleted(params);
        else
            itemCompleted(object(params, "item"));
    } else if (method == u"turn/started") {
        turnStarted(params);
    } else if (method == u"account/rateLimits/updated") {
        emitEvent(EngineEvent::Usage{AccountUsage::parse(params)});
        const QString text = CodexEngine::rateLimit(object(params, "rateLimits"));
        if (!text.isEmpty() && text != lastLimitText_) {
            lastLimitText_ = text;
            emitEvent(EngineEvent::Limit{text});
        }
    } else if (method == u"turn/completed") {
        return turnCompleted(params);
    }
    return false;
}

void CodexRun::handleDelta(const QJsonObject& params)
{
    const std::optional<QString> itemID = string(params, "itemId");
    if (itemID)
        streamedItems_.insert(*itemID);
    const std::optional<QString> delta = string(params, "delta");
    if (!delta)
        return;
    if (!director_ || !itemID) {
        emitEvent(EngineEvent::Text{*delta});
        return;
    }
    QString& gathered = itemTexts_[*itemID];
    gathered += *delta;
    streamedText_ = gathered;
}

void CodexRun::itemStarted(const QJsonObject& item)
{
    const std::optional<QString> type = string(item, "type");
    if (type == u"commandExecution") {
        emitEvent(EngineEvent::Activity{string(item, "command").value_or(QStringLiteral("Running a terminal command."))});
        const QString command = commandText(item);
        emitEvent(EngineEvent::Tool{RunToolEvent{
            .name = QStringLiteral("Terminal"), .fingerprint = command, .completed = false, .failed = false, .detail = command}});
    } else if (type == u"fileChange") {
        emitEvent(EngineEvent::Activity{QStringLiteral("Editing files.")});
        emitEvent(EngineEvent::FileChanges{RunProtocolEvents::changes(item)});
    }
}

void CodexRun::itemCompleted(const QJsonObject& item)
{
    const std::optional<QString> type = string(item, "type");
    if (type == u"fileChange") {
        emitEvent(EngineEvent::FileChanges{RunProtocolEvents::changes(item)});
    } else if (type == u"commandExecution") {
        const std::optional<qint64> exitCode = wholeNumber(item.value(QLatin1StringView("exitCode")));
        const bool failed = exitCode ? *exitCode != 0 : string(item, "status") == u"failed";
        const std::optional<QString> output = string(item, "aggregatedOutput");
        emitEvent(EngineEvent::Tool{RunToolEvent{
            .name = QStringLiteral("Terminal"),
            .fingerprint = commandText(item),
            .completed = true,
            .failed = failed,
            .detail = output ? text::maskedSuffix(*output, kCommandOutputCharacters)
                             : QStringLiteral("Command finished.")}});
    } else if (type == u"agentMessage") {
        messageCompleted(item);
    }
}

void CodexRun::messageCompleted(const QJsonObject& item)
{
    const std::optional<QString> itemID = string(item, "id");
    if (!itemID)
        return;
    const std::optional<QString> text = string(item, "text");
    if (!director_) {
        if (text && !streamedItems_.contains(*itemID))
            emitEvent(EngineEvent::Text{*text});
        emitEvent(EngineEvent::Text{QStringLiteral("\n\n")});
        return;
    }
    if (!text || text->isEmpty())
        return;
    if (string(item, "phase") == u"commentary")
        emitEvent(EngineEvent::Activity{text::maskedPrefix(*text, kCommentaryCharacters)});
    else
        finalText_ = *text;
}

// Each report carries the run's whole usage so far: the thread's totals less what it had used
// before this run's first step.
void CodexRun::reportTokens(const QJsonObject& tokenUsage)
{
    if (!tokenBaseline_) {
        const QJsonObject total = object(tokenUsage, "total");
        const QJsonObject last = object(tokenUsage, "last");
        QJsonObject baseline;
        for (const char* key : {"inputTokens", "cachedInputTokens", "outputTokens"}) {
            const QLatin1StringView name(key);
            const qint64 before = wholeNumber(total.value(name)).value_or(0) - wholeNumber(last.value(name)).value_or(0);
            baseline.insert(name, std::max<qint64>(before, 0));
        }
        tokenBaseline_ = baseline;
    }
    emitEvent(EngineEvent::Tokens{RunTokenUsage::codex(tokenUsage, *tokenBaseline_)});
}

QString CodexEngine::rateLimit(const QJsonObject& rateLimits)
{
    const QLocale british(QStringLiteral("en_GB"));
    QStringList texts;
    const struct {
        QLatin1StringView key;
        const char* label;
    } windows[] = {{QLatin1StringView("primary"), "Short-term"}, {QLatin1StringView("secondary"), "Long-term"}};
    for (const auto& window : windows) {
        const QJsonObject reading = rateLimits.value(window.key).toObject();
        const QJsonValue used = reading.value(QLatin1StringView("usedPercent"));
        if (!used.isDouble())
            continue;
        QString text = QString::fromLatin1(window.label) + u' ' + QString::number(qint64(std::trunc(used.toDouble())))
            + QStringLiteral(" %");
        const QJsonValue resets = reading.value(QLatin1StringView("resetsAt"));
        if (resets.isDouble()) {
            const QDateTime reset = QDateTime::fromMSecsSinceEpoch(qint64(resets.toDouble() * 1000.0)).toLocalTime();
            text += QStringLiteral(" · Reset ") + british.toString(reset, QStringLiteral("d MMM yyyy, HH:mm"));
        }
        texts.append(text);
    }
    return texts.join(QStringLiteral(" / "));
}

} // namespace lnh
