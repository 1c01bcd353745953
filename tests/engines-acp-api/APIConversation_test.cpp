#include "engines-acp-api/APIConversation.h"
#include "model/JsonStream.h"
#include "model/RunFailure.h"
#include "support/Printers.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using ToolCall = APIConversation::ToolCall;

QJsonObject object(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

QJsonArray array(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

const QJsonObject readTool = object(R"({"name":"lnh_file_read","description":"Read a file.",
                                        "inputSchema":{"type":"object","required":["path"]}})");

// ---- request bodies -----------------------------------------------------------------------------

TEST(APIConversationTest, RequestBodiesFollowEachProvidersDialect)
{
    struct Case {
        APIProvider provider;
        bool withTools;
        bool routing;
        const char* expected; // the body without model and messages
        QString path;
    };
    const Case cases[] = {
        {APIProvider::openai, false, false, R"({"max_completion_tokens":16384})", u"chat/completions"_s},
        {APIProvider::xai, false, false, R"({"max_completion_tokens":16384})", u"chat/completions"_s},
        {APIProvider::gemini, false, false, R"({"max_tokens":16384})", u"chat/completions"_s},
        {APIProvider::anthropic, false, false, R"({"max_tokens":16384})", u"messages"_s},
        // The director's answer is asked as a JSON object where the dialect has a setting for it.
        {APIProvider::openai, false, true, R"({"max_completion_tokens":16384,"response_format":{"type":"json_object"}})",
         u"chat/completions"_s},
        {APIProvider::gemini, false, true, R"({"max_tokens":16384,"response_format":{"type":"json_object"}})",
         u"chat/completions"_s},
        {APIProvider::anthropic, true, true,
         R"({"max_tokens":16384,"tools":[{"name":"lnh_file_read","description":"Read a file.",
             "input_schema":{"type":"object","required":["path"]}}]})",
         u"messages"_s},
        {APIProvider::xai, true, false,
         R"({"max_completion_tokens":16384,"tools":[{"type":"function","function":{"name":"lnh_file_read",
             "description":"Read a file.","parameters":{"type":"object","required":["path"]}}}]})",
         u"chat/completions"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " for " + apiFamily(c.provider).toStdString());
        const APIConversation conversation(c.provider, u"Do it."_s, {});
        EXPECT_EQ(conversation.path(), c.path);
        QJsonObject body = conversation.body(u"model-x"_s, c.withTools ? QList{readTool} : QList<QJsonObject>{}, c.routing);
        EXPECT_EQ(body.take("model"_L1), u"model-x"_s);
        EXPECT_EQ(body.take("messages"_L1).toArray(), array(R"([{"role":"user","content":"Do it."}])"));
        EXPECT_EQ(body, object(c.expected));
    }
}

TEST(APIConversationTest, IncompleteToolDefinitionsAreSentWithEmptyParts)
{
    const QList<QJsonObject> tools{object(R"({"name":"lnh_x","inputSchema":[1]})"), object(R"({"description":"d"})")};
    EXPECT_EQ(APIConversation(APIProvider::anthropic, u"t"_s, {}).body(u"m"_s, tools, false).value("tools"_L1).toArray(),
              array(R"([{"name":"lnh_x","description":"","input_schema":{}},
                        {"name":"","description":"d","input_schema":{}}])"));
    EXPECT_EQ(APIConversation(APIProvider::openai, u"t"_s, {}).body(u"m"_s, tools, false).value("tools"_L1).toArray(),
              array(R"([{"type":"function","function":{"name":"lnh_x","description":"","parameters":{}}},
                        {"type":"function","function":{"name":"","description":"d","parameters":{}}}])"));
}

TEST(APIConversationTest, TheOpeningMessageCarriesImagePartsAfterItsText)
{
    const QJsonObject part = object(R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AA=="}})");
    const APIConversation conversation(APIProvider::openai, u"Look at this."_s, {part, part});
    const QJsonArray content{object(R"({"type":"text","text":"Look at this."})"), part, part};
    EXPECT_EQ(conversation.messages(), (QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, content}}}));
}

// ---- reading replies ----------------------------------------------------------------------------

struct Read {
    QString text;
    QList<ToolCall> calls;
    bool cutOff = false;
};

QString readFailure(APIConversation& conversation, const QJsonObject& reply)
{
    try {
        conversation.read(reply);
    } catch (const RunFailure& failure) {
        return failure.message();
    } catch (const json::DecodeError&) {
        return u"<JSON error>"_s;
    }
    return u"<read>"_s;
}

TEST(APIConversationTest, ReadsChatReplies)
{
    struct Case {
        const char* name;
        const char* reply;
        Read expected;
    };
    const Case cases[] = {
        {"plain answer", R"({"choices":[{"message":{"role":"assistant","content":"Done."},"finish_reason":"stop"}]})",
         {u"Done."_s}},
        {"null content and two calls",
         R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[
             {"id":"c1","type":"function","function":{"name":"lnh_a","arguments":"{\"x\":1}"}},
             {"id":"c2","type":"function","function":{"name":"lnh_b","arguments":"{}"}}]}}]})",
         {QString(), {{u"c1"_s, u"lnh_a"_s, object(R"({"x":1})")}, {u"c2"_s, u"lnh_b"_s, {}}}}},
        {"text content of another kind",
         R"({"choices":[{"message":{"content":[{"type":"text","text":"hi"}]}}]})", {QString()}},
        {"tool calls that are not a list", R"({"choices":[{"message":{"content":"ok","tool_calls":{"id":"c1"}}}]})",
         {u"ok"_s}},
        {"cut off with a call already read",
         R"({"choices":[{"message":{"content":"Part","tool_calls":[
             {"id":"c1","function":{"name":"lnh_a","arguments":"{}"}}]},"finish_reason":"length"}]})",
         {u"Part"_s, {{u"c1"_s, u"lnh_a"_s, {}}}, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        APIConversation conversation(APIProvider::openai, u"Task"_s, {});
        const QJsonObject reply = object(c.reply);
        const APIConversation::Reply read = conversation.read(reply);
        EXPECT_EQ(read.text, c.expected.text);
        EXPECT_EQ(read.toolCalls, c.expected.calls);
        EXPECT_EQ(read.cutOff, c.expected.cutOff);
        // The provider's message goes into the conversation as it came, nulls and all.
        ASSERT_EQ(conversation.messages().size(), 2);
        EXPECT_EQ(conversation.messages()[1].toObject(),
                  reply.value("choices"_L1).toArray().first().toObject().value("message"_L1).toObject());
    }
    APIConversation conversation(APIProvider::openai, u"Task"_s, {});
    conversation.read(object(R"({"choices":[{"message":{"content":null}}]})"));
    EXPECT_TRUE(conversation.messages()[1].toObject().value("content"_L1).isNull());
}

TEST(APIConversationTest, RefusesUnusableChatReplies)
{
    const QString noMessage = u"The API returned no assistant message."_s;
    const QString invalid = u"The provider returned invalid tool arguments."_s;
    const auto call = [](const char* fields) -> QByteArray {
        return QByteArray(R"({"choices":[{"message":{"content":null,"tool_calls":[)") + fields + "]}}]}";
    };
    struct Case {
        QByteArray reply;
        QString failure;
    };
    const Case cases[] = {
        {"{}", noMessage},
        {R"({"choices":[]})", noMessage},
        {R"({"choices":{"message":{}}})", noMessage},
        {R"({"choices":[{"message":"hi"}]})", noMessage},
        {R"({"choices":[{"text":"hi"}]})", noMessage},
        {R"({"choices":[1,{"message":{"content":"hi"}}]})", noMessage},
        {call(R"({"id":"c1","function":{"name":"lnh_a","arguments":"[1]"}})"), invalid},
        {call(R"({"id":"c1","function":{"name":"lnh_a","arguments":"7"}})"), invalid},
        {call(R"({"function":{"name":"lnh_a","arguments":"{}"}})"), invalid},
        {call(R"({"id":5,"function":{"name":"lnh_a","arguments":"{}"}})"), invalid},
        {call(R"({"id":"c1","function":"lnh_a"})"), invalid},
        {call(R"({"id":"c1","function":{"arguments":"{}"}})"), invalid},
        {call(R"({"id":"c1","function":{"name":"lnh_a","arguments":{"x":1}}})"), invalid},
        // A broken call fails the reply even after a good one.
        {call(R"({"id":"c1","function":{"name":"lnh_a","arguments":"{}"}},{"id":"c2","function":{"name":"lnh_b"}})"),
         invalid},
        {call(R"({"id":"c1","function":{"name":"lnh_a","arguments":"{\"x\":"}})"), u"<JSON error>"_s},
        {call(R"({"id":"c1","function":{"name":"lnh_a","arguments":""}})"), u"<JSON error>"_s},
        {call(R"({"id":"c1","function":{"name":"lnh_a","arguments":"{},{}"}})"), u"<JSON error>"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        APIConversation conversation(APIProvider::gemini, u"Task"_s, {});
        EXPECT_EQ(readFailure(conversation, QJsonDocument::fromJson(c.reply).object()), c.failure);
    }
}

TEST(APIConversationTest, ReadsAnthropicReplies)
{
    struct Case {
        const char* name;
        const char* reply;
        Read expected;
        const char* kept; // the assistant message's content
    };
    const Case cases[] = {
        {"thinking, text and a tool call",
         R"({"content":[{"type":"thinking","thinking":"hmm","signature":"s"},{"type":"text","text":"Reading."},
             {"type":"tool_use","id":"t1","name":"lnh_file_read","input":{"path":"a.txt"}}],"stop_reason":"tool_use"})",
         {u"Reading."_s, {{u"t1"_s, u"lnh_file_read"_s, object(R"({"path":"a.txt"})")}}},
         R"([{"type":"thinking","thinking":"hmm","signature":"s"},{"type":"text","text":"Reading."},
             {"type":"tool_use","id":"t1","name":"lnh_file_read","input":{"path":"a.txt"}}])"},
        {"two text blocks", R"({"content":[{"type":"text","text":"One"},{"type":"text","text":"two"}]})",
         {u"Onetwo"_s}, R"([{"type":"text","text":"One"},{"type":"text","text":"two"}])"},
        {"malformed tool_use blocks are skipped",
         R"({"content":[{"type":"tool_use","name":"lnh_a"},{"type":"tool_use","id":"t2","name":7},
             {"type":"tool_use","id":"t3","name":"lnh_b","input":"x"},{"type":"text","text":5}]})",
         {QString(), {{u"t3"_s, u"lnh_b"_s, {}}}},
         R"([{"type":"tool_use","name":"lnh_a"},{"type":"tool_use","id":"t2","name":7},
             {"type":"tool_use","id":"t3","name":"lnh_b","input":"x"},{"type":"text","text":5}])"},
        {"no content", R"({"stop_reason":"end_turn"})", {}, "[]"},
        {"content of another shape", R"({"content":[{"type":"text","text":"a"},"b"]})", {}, "[]"},
        {"cut off", R"({"content":[{"type":"text","text":"Half"}],"stop_reason":"max_tokens"})", {u"Half"_s, {}, true},
         R"([{"type":"text","text":"Half"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        APIConversation conversation(APIProvider::anthropic, u"Task"_s, {});
        const APIConversation::Reply read = conversation.read(object(c.reply));
        EXPECT_EQ(read.text, c.expected.text);
        EXPECT_EQ(read.toolCalls, c.expected.calls);
        EXPECT_EQ(read.cutOff, c.expected.cutOff);
        ASSERT_EQ(conversation.messages().size(), 2);
        EXPECT_EQ(conversation.messages()[1].toObject(),
                  (QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, array(c.kept)}}));
    }
}

// ---- tool results -------------------------------------------------------------------------------

TEST(APIConversationTest, ToolResultsFollowTheirReplyInCallOrder)
{
    const char* chatReply = R"({"choices":[{"message":{"content":null,"tool_calls":[
        {"id":"c1","function":{"name":"lnh_a","arguments":"{}"}},{"id":"c2","function":{"name":"lnh_b","arguments":"{}"}}]}}]})";
    APIConversation chat(APIProvider::xai, u"Task"_s, {});
    const APIConversation::Reply chatRead = chat.read(object(chatReply));
    chat.addToolResult(chatRead.toolCalls[0], u"{\"ok\":true}"_s, {}, false);
    chat.addToolResult(chatRead.toolCalls[1], u"{\"error\":\"no\"}"_s, {}, true);
    chat.closeStep(); // no images: no closing message
    EXPECT_EQ(chat.messages().size(), 4);
    EXPECT_EQ(chat.messages()[2].toObject(), object(R"({"role":"tool","tool_call_id":"c1","content":"{\"ok\":true}"})"));
    EXPECT_EQ(chat.messages()[3].toObject(), object(R"({"role":"tool","tool_call_id":"c2","content":"{\"error\":\"no\"}"})"));

    const char* anthropicReply = R"({"content":[{"type":"tool_use","id":"t1","name":"lnh_a","input":{}},
                                                {"type":"tool_use","id":"t2","name":"lnh_b","input":{}}]})";
    APIConversation anthropic(APIProvider::anthropic, u"Task"_s, {});
    const APIConversation::Reply anthropicRead = anthropic.read(object(anthropicReply));
    anthropic.addToolResult(anthropicRead.toolCalls[0], u"first"_s, {}, false);
    anthropic.addToolResult(anthropicRead.toolCalls[1], u"second"_s, {}, true);
    EXPECT_EQ(anthropic.messages().size(), 2); // the results travel together, once the step is over
    anthropic.closeStep();
    ASSERT_EQ(anthropic.messages().size(), 3);
    EXPECT_EQ(anthropic.messages()[2].toObject(), object(R"({"role":"user","content":[
        {"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"first"}],"is_error":false},
        {"type":"tool_result","tool_use_id":"t2","content":[{"type":"text","text":"second"}],"is_error":true}]})"));

    // A step without tool calls closes with nothing.
    APIConversation answered(APIProvider::anthropic, u"Task"_s, {});
    answered.read(object(R"({"content":[{"type":"text","text":"Done"}]})"));
    answered.closeStep();
    EXPECT_EQ(answered.messages().size(), 2);
}

// Needs the real image blocks: the images travel after the results' text, in each dialect's way.
TEST(APIConversationTest, ToolImagesTravelAsEvidence)
{
    const QJsonObject png = object(R"({"type":"image","mimeType":"image/png","data":"iVBORw0KGgo="})");
    const QJsonObject gif = object(R"({"type":"image","mimeType":"image/gif","data":"R0lGODlh"})");
    const QJsonObject pngURL = object(R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}})");
    const QJsonObject gifURL = object(R"({"type":"image_url","image_url":{"url":"data:image/gif;base64,R0lGODlh"}})");

    APIConversation chat(APIProvider::openai, u"Task"_s, {});
    const APIConversation::Reply read = chat.read(object(R"({"choices":[{"message":{"content":null,"tool_calls":[
        {"id":"c1","function":{"name":"lnh_shot","arguments":"{}"}},
        {"id":"c2","function":{"name":"lnh_plain","arguments":"{}"}},
        {"id":"c3","function":{"name":"lnh_shot","arguments":"{}"}}]}}]})"));
    chat.addToolResult(read.toolCalls[0], u"one"_s, {png, gif}, false);
    chat.addToolResult(read.toolCalls[1], u"two"_s, {}, false);
    chat.addToolResult(read.toolCalls[2], u"three"_s, {gif}, false);
    chat.closeStep();
    ASSERT_EQ(chat.messages().size(), 6);
    for (int index = 2; index < 5; ++index)
        EXPECT_EQ(chat.messages()[index].toObject().value("role"_L1), u"tool"_s);
    EXPECT_EQ(chat.messages()[5].toObject(),
              (QJsonObject{{u"role"_s, u"user"_s},
                           {u"content"_s,
                            QJsonArray{object(R"({"type":"text","text":"Actual image evidence returned by tool lnh_shot, call c1:"})"),
                                       pngURL, gifURL,
                                       object(R"({"type":"text","text":"Actual image evidence returned by tool lnh_shot, call c3:"})"),
                                       gifURL}}}));

    APIConversation anthropic(APIProvider::anthropic, u"Task"_s, {});
    const APIConversation::Reply used =
        anthropic.read(object(R"({"content":[{"type":"tool_use","id":"t1","name":"lnh_shot","input":{}}]})"));
    anthropic.addToolResult(used.toolCalls[0], u"shot"_s, {png}, false);
    anthropic.closeStep();
    EXPECT_EQ(anthropic.messages().last().toObject(), object(R"({"role":"user","content":[
        {"type":"tool_result","tool_use_id":"t1","is_error":false,"content":[{"type":"text","text":"shot"},
         {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}}]}]})"));
}

// ---- usage --------------------------------------------------------------------------------------

TEST(APIConversationTest, CountsUsage)
{
    struct Case {
        APIProvider provider;
        const char* usage;
        qint64 input, cachedInput, output;
    };
    const Case cases[] = {
        {APIProvider::openai, R"({"prompt_tokens":100,"completion_tokens":50,"total_tokens":180})", 100, 0, 80},
        {APIProvider::openai, R"({"prompt_tokens":100,"completion_tokens":50,"total_tokens":120})", 100, 0, 50},
        {APIProvider::gemini, R"({"prompt_tokens":100,"completion_tokens":5,"prompt_tokens_details":{"cached_tokens":40}})",
         100, 40, 5},
        {APIProvider::xai, R"({"prompt_tokens":10.5,"completion_tokens":"7","total_tokens":30})", 0, 0, 30},
        {APIProvider::openai, "null", 0, 0, 0},
        {APIProvider::anthropic,
         R"({"input_tokens":10,"cache_read_input_tokens":1000,"cache_creation_input_tokens":200,"output_tokens":7})", 1210,
         1000, 7},
        {APIProvider::anthropic, R"({"input_tokens":10,"output_tokens":2.5,"prompt_tokens":99})", 10, 0, 0},
        {APIProvider::anthropic, "[]", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        RunTokenUsage totals{.input = 1, .cachedInput = 2, .output = 3};
        const QJsonObject reply =
            QJsonDocument::fromJson(QByteArray(R"({"usage":)") + c.usage + "}").object();
        APIConversation::addUsage(c.provider, reply, totals);
        EXPECT_EQ(totals.input, 1 + c.input);
        EXPECT_EQ(totals.cachedInput, 2 + c.cachedInput);
        EXPECT_EQ(totals.output, 3 + c.output);
    }
}

} // namespace
} // namespace lnh
