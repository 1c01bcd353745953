#include "engines-acp-api/APIConversation.h"

#include "engines-acp-api/APIImageContent.h"
#include "model/JsonStream.h"
#include "model/RunFailure.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <optional>
#include <utility>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString kNoAssistantMessage = u"The API returned no assistant message."_s;
const QString kInvalidToolArguments = u"The provider returned invalid tool arguments."_s;

std::optional<QString> string(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A list whose every element is an object; nothing for anything else.
std::optional<QJsonArray> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    if (!std::ranges::all_of(list, [](const QJsonValue& item) { return item.isObject(); }))
        return std::nullopt;
    return list;
}

// A whole-number count; 0 when missing, fractional or of another kind.
qint64 count(const QJsonObject& object, QLatin1StringView key)
{
    return object.value(key).toInteger(0);
}

QJsonObject textItem(const QString& text)
{
    return {{u"type"_s, u"text"_s}, {u"text"_s, text}};
}

// The arguments of a chat tool call: a JSON text that must hold an object. Text that is not JSON
// at all fails as JSON; any other kind of value as invalid arguments.
QJsonObject arguments(const QString& text)
{
    // Wrapped in a list so that a lone scalar parses too and is refused as "not an object" rather
    // than as unreadable JSON.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw json::DecodeError(u"The provider's tool arguments are not valid JSON."_s);
    const QJsonValue value = document.array().first();
    if (!value.isObject())
        throw RunFailure::execution(kInvalidToolArguments);
    return value.toObject();
}

QJsonArray toolList(const QList<QJsonObject>& tools, bool anthropic)
{
    QJsonArray list;
    for (const QJsonObject& tool : tools) {
        const QString name = string(tool, "name"_L1).value_or(QString());
        const QString description = string(tool, "description"_L1).value_or(QString());
        const QJsonObject schema = tool.value("inputSchema"_L1).toObject();
        if (anthropic) {
            list.append(QJsonObject{{u"name"_s, name}, {u"description"_s, description}, {u"input_schema"_s, schema}});
        } else {
            list.append(QJsonObject{
                {u"type"_s, u"function"_s},
                {u"function"_s, QJsonObject{{u"name"_s, name}, {u"description"_s, description}, {u"parameters"_s, schema}}}});
        }
    }
    return list;
}

} // namespace

APIConversation::APIConversation(APIProvider provider, const QString& text, const QList<QJsonObject>& imageParts)
    : provider_(provider)
{
    QJsonValue content = text;
    if (!imageParts.isEmpty()) {
        QJsonArray parts{textItem(text)};
        for (const QJsonObject& part : imageParts)
            parts.append(part);
        content = parts;
    }
    messages_.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, content}});
}

QString APIConversation::path() const
{
    return anthropic() ? u"messages"_s : u"chat/completions"_s;
}

QJsonObject APIConversation::body(const QString& model, const QList<QJsonObject>& tools, bool routing) const
{
    QJsonObject body{{u"model"_s, model}, {u"messages"_s, messages_}};
    const bool completionKey = provider_ == APIProvider::openai || provider_ == APIProvider::xai;
    body.insert(completionKey ? u"max_completion_tokens"_s : u"max_tokens"_s, outputTokenLimit);
    if (!tools.isEmpty())
        body.insert(u"tools"_s, toolList(tools, anthropic()));
    // Anthropic has no such setting: the director's prompt alone asks for the JSON answer there.
    if (routing && !anthropic())
        body.insert(u"response_format"_s, QJsonObject{{u"type"_s, u"json_object"_s}});
    return body;
}

APIConversation::Reply APIConversation::read(const QJsonObject& reply)
{
    pending_.clear();
    Reply read;
    if (anthropic()) {
        const QJsonArray blocks = objects(reply.value("content"_L1)).value_or(QJsonArray());
        messages_.append(QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, blocks}});
        for (const QJsonValue& value : blocks) {
            const QJsonObject block = value.toObject();
            const std::optional<QString> type = string(block, "type"_L1);
            if (type == u"text"_s) {
                read.text += string(block, "text"_L1).value_or(QString());
            } else if (type == u"tool_use"_s) {
                const std::optional<QString> id = string(block, "id"_L1);
                const std::optional<QString> name = string(block, "name"_L1);
                if (id && name)
                    read.toolCalls.append({*id, *name, block.value("input"_L1).toObject()});
            }
        }
        read.cutOff = string(reply, "stop_reason"_L1) == u"max_tokens"_s;
        return read;
    }

    const std::optional<QJsonArray> choices = objects(reply.value("choices"_L1));
    const QJsonValue message = choices && !choices->isEmpty() ? choices->first().toObject().value("message"_L1) : QJsonValue();
    if (!message.isObject())
        throw RunFailure::execution(kNoAssistantMessage);
    const QJsonObject assistant = message.toObject();
    messages_.append(assistant);
    read.text = string(assistant, "content"_L1).value_or(QString());
    for (const QJsonValue& value : objects(assistant.value("tool_calls"_L1)).value_or(QJsonArray())) {
        const QJsonObject call = value.toObject();
        const std::optional<QString> id = string(call, "id"_L1);
        const QJsonValue function = call.value("function"_L1);
        const std::optional<QString> name = string(function.toObject(), "name"_L1);
        const std::optional<QString> text = string(function.toObject(), "arguments"_L1);
        if (!id || !function.isObject() || !name || !text)
            throw RunFailure::execution(kInvalidToolArguments);
        read.toolCalls.append({*id, *name, arguments(*text)});
    }
    read.cutOff = string(choices->first().toObject(), "finish_reason"_L1) == u"length"_s;
    return read;
}

void APIConversation::addToolResult(const ToolCall& call, const QString& text, const QList<QJsonObject>& images,
                                    bool failed)
{
    PendingResult result{call, text, {}, failed};
    for (const QJsonObject& image : images)
        result.blocks.append(APIImageContent::native(image, anthropic()));
    if (!anthropic())
        messages_.append(QJsonObject{{u"role"_s, u"tool"_s}, {u"tool_call_id"_s, call.id}, {u"content"_s, text}});
    pending_.append(std::move(result));
}

void APIConversation::closeStep()
{
    const QList<PendingResult> results = std::exchange(pending_, {});
    if (anthropic()) {
        if (results.isEmpty())
            return;
        QJsonArray content;
        for (const PendingResult& result : results) {
            QJsonArray parts{textItem(result.text)};
            for (const QJsonObject& block : result.blocks)
                parts.append(block);
            content.append(QJsonObject{{u"type"_s, u"tool_result"_s},
                                       {u"tool_use_id"_s, result.call.id},
                                       {u"content"_s, parts},
                                       {u"is_error"_s, result.failed}});
        }
        messages_.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, content}});
        return;
    }
    // Chat tool messages carry text only, so images follow in one user message of their own.
    QJsonArray evidence;
    for (const PendingResult& result : results) {
        if (result.blocks.isEmpty())
            continue;
        evidence.append(textItem(u"Actual image evidence returned by tool "_s + result.call.name + u", call "_s +
                                 result.call.id + u":"_s));
        for (const QJsonObject& block : result.blocks)
            evidence.append(block);
    }
    if (!evidence.isEmpty())
        messages_.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, evidence}});
}

void APIConversation::addUsage(APIProvider provider, const QJsonObject& reply, RunTokenUsage& totals)
{
    const QJsonObject usage = reply.value("usage"_L1).toObject();
    if (provider == APIProvider::anthropic) {
        const qint64 cacheRead = count(usage, "cache_read_input_tokens"_L1);
        totals.input += count(usage, "input_tokens"_L1) + cacheRead + count(usage, "cache_creation_input_tokens"_L1);
        totals.cachedInput += cacheRead;
        totals.output += count(usage, "output_tokens"_L1);
        return;
    }
    const qint64 prompt = count(usage, "prompt_tokens"_L1);
    totals.input += prompt;
    totals.cachedInput += count(usage.value("prompt_tokens_details"_L1).toObject(), "cached_tokens"_L1);
    totals.output += std::max(count(usage, "completion_tokens"_L1), count(usage, "total_tokens"_L1) - prompt);
}

} // namespace lnh
