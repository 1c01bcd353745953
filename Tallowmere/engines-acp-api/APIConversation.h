#pragma once

// The two JSON dialects the model APIs speak: chat completions (OpenAI, Gemini through its
// OpenAI-compatible address, xAI) and Anthropic messages. One conversation per run, kept in its
// provider's dialect: the request bodies, the reading of each reply into text, tool calls and a
// cut-off flag, the tool results fed back, and the counting of a reply's token usage.

#include "model/APIProvider.h"
#include "model/RunRecords.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace lnh {

class APIConversation {
public:
    // The output limit asked of every reply.
    static constexpr int outputTokenLimit = 16384;

    struct ToolCall {
        QString id;
        QString name;
        QJsonObject arguments;
        bool operator==(const ToolCall&) const = default;
    };

    struct Reply {
        QString text; // the reply's text parts joined with nothing between them
        QList<ToolCall> toolCalls;
        bool cutOff = false; // the reply stopped at the output limit
    };

    // Opens the conversation with one user message: `text`, followed by `imageParts` (provider
    // image blocks of this provider's form) when there are any.
    APIConversation(APIProvider provider, const QString& text, const QList<QJsonObject>& imageParts);

    APIProvider provider() const { return provider_; }
    // Whether this conversation speaks the Anthropic dialect.
    bool anthropic() const { return provider_ == APIProvider::anthropic; }
    // The request path below the provider's base address.
    QString path() const;
    // The conversation so far, oldest first.
    const QJsonArray& messages() const { return messages_; }

    // The request body: the model, the conversation, the output limit, the tools when there are
    // any (definitions with name, description and inputSchema) and, for a routing run on chat
    // completions, a JSON-object answer format.
    QJsonObject body(const QString& model, const QList<QJsonObject>& tools, bool routing) const;

    // Reads one reply and appends its assistant message. Throws RunFailure (execution) "The API
    // returned no assistant message." for a chat reply without a first choice's message, "The
    // provider returned invalid tool arguments." for a malformed chat tool call, and
    // json::DecodeError for chat tool arguments that are not JSON at all. Malformed Anthropic
    // tool_use blocks are skipped.
    Reply read(const QJsonObject& reply);

    // The result of one call of the latest reply: `text` is the result's JSON text, `images` its
    // tool image items. Calls are added in the reply's order; closeStep() ends the step. Throws
    // the image conversion's RunFailure.
    void addToolResult(const ToolCall& call, const QString& text, const QList<QJsonObject>& images, bool failed);
    // Appends the step's closing user message, if the step needs one: the tool results on
    // Anthropic; the image evidence of the calls that returned images on chat completions.
    void closeStep();

    // Adds a reply's usage to `totals`. Missing or non-integer counts count as 0.
    static void addUsage(APIProvider provider, const QJsonObject& reply, RunTokenUsage& totals);

private:
    struct PendingResult {
        ToolCall call;
        QString text;
        QList<QJsonObject> blocks; // the images as provider blocks
        bool failed = false;
    };

    APIProvider provider_;
    QJsonArray messages_;
    QList<PendingResult> pending_;
};

} // namespace lnh
