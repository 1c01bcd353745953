#include "BridgeJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lnh::bridge {
namespace {

using Id = LineShape::Id;

QByteArray nested(int depth)
{
    // One object holding depth - 1 nested arrays: `depth` levels in all.
    return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
}

TEST(BridgeJson, InputLinesAreStandardJsonObjects)
{
    const struct {
        QByteArray line;
        Id id;
        QByteArray idText;
    } accepted[] = {
        {R"({"id":7,"method":"ping"})", Id::Present, "7"},
        {" { \"method\" : \"ping\" ,\t\"id\" : {\"a\":[1, 2]} } \r", Id::Present, R"({"a":[1, 2]})"},
        {R"({"id":null})", Id::Present, "null"},
        {R"({"id":"x\"y"})", Id::Present, R"("x\"y")"},
        {R"({"method":"notifications/initialized"})", Id::Absent, {}},
        {R"({"params":{"id":1}})", Id::Absent, {}},
        {R"({})", Id::Absent, {}},
        {R"({"\u0069d":1})", Id::Unsure, {}},
        {R"({"id":1,"id":2})", Id::Unsure, {}},
        {R"({"id":1,"a":[true,false,null,-0.5e+10,0,1E3,{}],"b":"\u00e9\ud83d\ude00\/\b\f\n\r\t"})", Id::Present, "1"},
        {"{\"id\":2,\"text\":\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"}", Id::Present, "2"},
        {nested(1024), Id::Absent, {}},
    };
    for (const auto& c : accepted) {
        const LineShape shape = inspectLine(c.line);
        EXPECT_TRUE(shape.object) << c.line.left(80).toStdString();
        EXPECT_EQ(shape.id, c.id) << c.line.left(80).toStdString();
        if (c.id == Id::Present) {
            EXPECT_EQ(c.line.sliced(shape.idBegin, shape.idLength), c.idText) << c.line.toStdString();
        }
        // The full decoder agrees, so an error line can always recover the id from the line.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(c.line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << c.line.left(80).toStdString();
        EXPECT_TRUE(document.isObject()) << c.line.left(80).toStdString();
        if (c.id != Id::Unsure) {
            EXPECT_EQ(document.object().contains("id"), c.id == Id::Present) << c.line.toStdString();
        }
    }

    const QByteArray refused[] = {
        "",
        "   ",
        "[1,2]",
        "\"x\"",
        "7",
        R"({"a":1,})",
        R"({"a":01})",
        R"({"a":1.})",
        R"({"a":.5})",
        R"({"a":-})",
        R"({"a":1e})",
        R"({"a":+1})",
        R"({"a":tru})",
        R"({"a":nul})",
        R"({"a":1} x)",
        R"({"a":1}{})",
        R"({"a" 1})",
        R"({a:1})",
        R"({"a":1)",
        R"({"a":[1,]})",
        R"({"a":"\q"})",
        R"({"a":"\u12"})",
        R"({"a":"\u12g4"})",
        "{\"a\":\"tab\there\"}",          // a raw control character in a string
        "{\"a\":\"\xC0\xAF\"}",           // an overlong form
        "{\"a\":\"\xED\xA0\x80\"}",       // an encoded surrogate
        "{\"a\":\"\xF4\x90\x80\x80\"}",   // past U+10FFFF
        "{\"a\":\"\xE2\x82\"}",           // a sequence cut short
        "{\"a\":\"\x80\"}",               // a stray continuation byte
        "{\"a\":1}\x0B",                   // not JSON whitespace
        nested(1025),
    };
    for (const QByteArray& line : refused) {
        const LineShape shape = inspectLine(line);
        EXPECT_FALSE(shape.object) << line.left(80).toStdString();
        EXPECT_EQ(shape.id, Id::Absent) << line.left(80).toStdString();
    }
}

TEST(BridgeJson, AnswersPassOnlyWhenReencodingWouldGiveTheSameBytes)
{
    const QByteArray passing[] = {
        R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\"text\":\"hi\"}","type":"text"}]}})",
        R"({})",
        R"({"":1,"A":2,"B":{},"a":[],"b":[[]]})",
        R"({"a":"/ \\ \" \b\f\n\r\t","b":[-12,0,999999999999999,-999999999999999,true,false,null]})",
        "{\"a\":\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F\"}",
    };
    for (const QByteArray& text : passing) {
        EXPECT_TRUE(isCompactSorted(text)) << text.toStdString();
        // What makes passing the bytes on correct: decoding and re-encoding changes nothing.
        EXPECT_EQ(QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact), text) << text.toStdString();
    }

    const QByteArray decoded[] = {
        R"({"b":1,"a":2})",                 // keys out of order
        R"({"a":1,"a":2})",                 // a key twice
        R"({"a":{"d":1,"c":2}})",           // out of order one level down
        R"({ "a":1})",                      // whitespace
        "{\"a\":1}\r",
        R"({"a":1.5})",
        R"({"a":1e3})",
        R"({"a":-0})",
        R"({"a":1000000000000000})",        // sixteen digits
        R"({"a":"\/"})",
        R"({"a":"\u0041"})",
        R"({"a":"\u001f"})",
        "{\"\xC3\xA9\":1}",                  // a key outside ASCII
        R"({"a\n":1})",                     // a key with an escape
        "{\"a\":\"tab\there\"}",
        R"([1])",
        R"({"a":1)",
        "",
    };
    for (const QByteArray& text : decoded)
        EXPECT_FALSE(isCompactSorted(text)) << text.toStdString();
}

} // namespace
} // namespace lnh::bridge
