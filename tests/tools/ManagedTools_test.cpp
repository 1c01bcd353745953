#include "model/RunFailure.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

QJsonObject tool(const QString& name, const QJsonValue& description = QStringLiteral("Does a thing."),
                 const QJsonValue& schema = QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}})
{
    QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("inputSchema"), schema}};
    if (!description.isUndefined())
        object.insert(QStringLiteral("description"), description);
    return object;
}

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

std::optional<QString> failure(const QList<QJsonObject>& tools)
{
    try {
        ManagedTools::definitions(tools);
        return std::nullopt;
    } catch (const RunFailure& failure) {
        return failure.message();
    }
}

const QString kInvalid = QStringLiteral("A managed tool definition is invalid.");

TEST(ManagedToolDefinitions, CountLimitIsCheckedBeforeAnyDefinition)
{
    QList<QJsonObject> tools;
    for (int i = 0; i < 64; ++i)
        tools.append(tool(QStringLiteral("tool_%1").arg(i)));
    EXPECT_EQ(ManagedTools::definitions(tools).size(), 64);
    tools.append(tool(QStringLiteral("extra")));
    EXPECT_EQ(failure(tools), QStringLiteral("Too many managed tools were registered."));
    tools.last() = tool(QStringLiteral("bad name"));
    EXPECT_EQ(failure(tools), QStringLiteral("Too many managed tools were registered."));
    EXPECT_TRUE(ManagedTools::definitions({}).isEmpty());
}

TEST(ManagedToolDefinitions, InvalidDefinitionsAreRefusedWithOneText)
{
    const struct {
        const char* label;
        QList<QJsonObject> tools;
    } cases[] = {
        {"empty name", {tool(QString())}},
        {"65-character name", {tool(QString(65, u'a'))}},
        {"dot in name", {tool(QStringLiteral("lnh.read"))}},
        {"space in name", {tool(QStringLiteral("lnh read"))}},
        {"non-ASCII letter", {tool(QStringLiteral("lnh_é"))}},
        {"duplicate", {tool(QStringLiteral("a")), tool(QStringLiteral("a"))}},
        {"missing description", {tool(QStringLiteral("a"), QJsonValue(QJsonValue::Undefined))}},
        {"description not a string", {tool(QStringLiteral("a"), 5)}},
        {"description over 16,000 bytes", {tool(QStringLiteral("a"), QString(QString(15999, u'x') + QStringLiteral("é")))}},
        {"schema an array", {tool(QStringLiteral("a"), QStringLiteral("d"), QJsonArray{})}},
        {"schema over 64,000 bytes",
         {tool(QStringLiteral("a"), QStringLiteral("d"), QJsonObject{{QStringLiteral("k"), QString(64000 - 7, u'x')}})}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.tools), kInvalid) << c.label;
}

TEST(ManagedToolDefinitions, LimitsAreInclusiveAndExtraKeysAreDropped)
{
    // {"k":"…"} is 8 bytes around the text; "é" is two bytes.
    QJsonObject exact = tool(QString(64, u'Z'), QString(QString(15998, u'x') + QStringLiteral("é")),
                             QJsonObject{{QStringLiteral("k"), QString(64000 - 8, u'x')}});
    exact.insert(QStringLiteral("annotations"), QJsonObject{{QStringLiteral("readOnly"), true}});
    const QList<QJsonObject> validated = ManagedTools::definitions({exact, tool(QStringLiteral("a-b_9"))});
    ASSERT_EQ(validated.size(), 2);
    EXPECT_EQ(validated[0].keys(), (QStringList{"description", "inputSchema", "name"}));
    EXPECT_EQ(validated[0].value("name").toString(), QString(64, u'Z'));
    EXPECT_EQ(validated[1].value("name").toString(), QStringLiteral("a-b_9"));
}

TEST(ManagedToolResults, BoundedResultKeepsWrapsOrReplaces)
{
    const QJsonObject sizeError = ManagedTools::error(QStringLiteral("The managed tool response exceeded its size limit."));
    // {"content":[],"padding":"…"} is 27 bytes around the padding.
    const auto padded = [](qsizetype total) {
        return QJsonObject{{QStringLiteral("content"), QJsonArray{}}, {QStringLiteral("padding"), QString(total - 27, u'p')}};
    };
    const struct {
        const char* label;
        QJsonObject input;
        QJsonObject expected;
    } cases[] = {
        {"proper content kept with every key",
         parse(R"({"content":[{"type":"text","text":"hi"}],"structuredContent":{"a":1},"x":2})"),
         parse(R"({"content":[{"type":"text","text":"hi"}],"structuredContent":{"a":1},"x":2})")},
        {"empty content kept", parse(R"({"content":[]})"), parse(R"({"content":[]})")},
        {"no content wrapped", parse(R"({"count":3})"),
         parse(R"({"content":[{"type":"text","text":"{\"count\":3}"}],"isError":false})")},
        {"string content wrapped, isError kept", parse(R"({"content":"boom","isError":true})"),
         parse(R"({"content":[{"type":"text","text":"{\"content\":\"boom\",\"isError\":true}"}],"isError":true})")},
        {"content with a non-object wrapped", parse(R"({"content":[1],"isError":"yes"})"),
         parse(R"({"content":[{"type":"text","text":"{\"content\":[1],\"isError\":\"yes\"}"}],"isError":false})")},
        {"exactly 1 MiB kept", padded(1048576), padded(1048576)},
        {"one byte over replaced", padded(1048577), sizeError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManagedTools::boundedResult(c.input), c.expected) << c.label;
    EXPECT_EQ(ManagedTools::compact(padded(1048576)).size(), 1048576);
}

TEST(ManagedToolResults, CodexMapping)
{
    const struct {
        const char* label;
        QJsonObject input;
        QJsonObject expected;
    } cases[] = {
        {"text and image",
         parse(R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"AAA=","mimeType":"image/png"}]})"),
         parse(R"({"contentItems":[{"type":"inputText","text":"a"},{"type":"inputImage","imageUrl":"data:image/png;base64,AAA="}],"success":true})")},
        {"image with another MIME type becomes its JSON",
         parse(R"({"content":[{"type":"image","mimeType":"application/pdf","data":"AA"}]})"),
         parse(R"({"contentItems":[{"type":"inputText","text":"{\"data\":\"AA\",\"mimeType\":\"application/pdf\",\"type\":\"image\"}"}],"success":true})")},
        {"error result", ManagedTools::error(QStringLiteral("No.")),
         parse(R"({"contentItems":[{"type":"inputText","text":"No."}],"success":false})")},
        {"structured content appended",
         parse(R"({"content":[{"type":"text","text":"t"}],"structuredContent":{"b":1,"a":[2]}})"),
         parse(R"({"contentItems":[{"type":"inputText","text":"t"},{"type":"inputText","text":"{\"a\":[2],\"b\":1}"}],"success":true})")},
        {"structured content of another kind ignored", parse(R"({"content":[],"structuredContent":"x"})"),
         parse(R"({"contentItems":[],"success":true})")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManagedTools::codexResult(c.input), c.expected) << c.label;
}

} // namespace
} // namespace lnh
