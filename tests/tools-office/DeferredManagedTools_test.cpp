#include "tools-office/DeferredManagedTools.h"

#include "model/RunFailure.h"
#include "tools-office/ToolResults.h"
#include "tools/ManagedTools.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::resultPayload;
using test::resultText;

const QString listBounds = u"Use a query up to 500 characters, offset 0–64, and limit 1–20."_s;
const QString listKeys = u"List accepts only query, offset and limit."_s;
const QString describeRefusal = u"Choose a tool from this run's catalogue. Describe accepts only tool."_s;
const QString callRefusal = u"Call requires an available tool and its arguments object."_s;
const QString badArguments = u"Use a valid operation and bounded JSON arguments."_s;
const QString invalidCatalogue = u"The deferred tool catalogue contains invalid documentation or a recursive tool."_s;

QJsonObject tool(const QString& name, const QString& description = u"Does things."_s)
{
    return QJsonObject{{u"name"_s, name},
                       {u"description"_s, description},
                       {u"inputSchema"_s, QJsonObject{{u"type"_s, u"object"_s}}}};
}

bool failed(const QJsonObject& result)
{
    return result.value(u"isError"_s).toBool();
}

QStringList names(const QJsonObject& listed)
{
    QStringList found;
    for (const QJsonValue& entry : listed.value(u"tools"_s).toArray())
        found.append(entry.toObject().value(u"name"_s).toString());
    return found;
}

// The message a construction throws, or empty when it succeeds.
QString constructionFailure(const QList<QJsonObject>& tools, const QMap<QString, QString>& documentation)
{
    try {
        DeferredManagedTools::create(tools, documentation, {});
    } catch (const RunFailure& failure) {
        return failure.message();
    }
    return {};
}

class DeferredManagedToolsTest : public ::testing::Test {
protected:
    // A catalogue over `tools`; its handler records each call and answers with the tool's name.
    std::shared_ptr<DeferredManagedTools> catalogue(const QList<QJsonObject>& tools,
                                                    const QMap<QString, QString>& documentation = {})
    {
        return DeferredManagedTools::create(tools, documentation,
                                            [this](QString name, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
                                                calls.append({name, arguments});
                                                co_return ManagedTools::text(u"ran "_s + name);
                                            });
    }

    static QJsonObject ask(DeferredManagedTools& tools, const QJsonObject& arguments)
    {
        return QCoro::waitFor(tools.handle(arguments));
    }

    // Tools named tool_00 ... in scrambled order.
    static QList<QJsonObject> numbered(int count)
    {
        QList<QJsonObject> tools;
        for (int i = count - 1; i >= 0; --i)
            tools.append(tool(u"tool_%1"_s.arg(i, 2, 10, QChar(u'0'))));
        return tools;
    }

    QList<std::pair<QString, QJsonObject>> calls;
};

TEST_F(DeferredManagedToolsTest, ConstructionRefusesRecursionForeignOrOversizedDocumentation)
{
    const QList<QJsonObject> two{tool(u"lnh_work_plan"_s), tool(u"lnh_knowledge"_s)};
    QList<QJsonObject> tooMany = numbered(65);
    const struct {
        const char* name;
        QList<QJsonObject> tools;
        QMap<QString, QString> documentation;
        QString failure;
    } cases[] = {
        {"the catalogue itself listed", {tool(u"lnh_work_plan"_s), tool(u"lnh_tools"_s)}, {}, invalidCatalogue},
        {"documentation of an unlisted tool", two, {{u"lnh_team"_s, u"Use it."_s}}, invalidCatalogue},
        {"documentation of 512,001 bytes", two, {{u"lnh_knowledge"_s, QString(512000, u'a') + u'b'}}, invalidCatalogue},
        {"documentation of 512,000 bytes (two bytes a character)", two,
         {{u"lnh_knowledge"_s, QString(256000, QChar(0x00e9))}}, QString()},
        {"documentation missing for a listed tool", two, {{u"lnh_work_plan"_s, u"Plan."_s}}, QString()},
        {"65 tools", tooMany, {}, u"Too many managed tools were registered."_s},
        {"an invalid tool name", {tool(u"lnh tools"_s)}, {}, u"A managed tool definition is invalid."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(constructionFailure(c.tools, c.documentation), c.failure);
    }
}

TEST_F(DeferredManagedToolsTest, ListPagesThroughTheToolsInNameOrder)
{
    const auto tools = catalogue(numbered(25));

    const QJsonObject first = ask(*tools, {{u"operation"_s, u"list"_s}});
    ASSERT_FALSE(failed(first));
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected.append(u"tool_%1"_s.arg(i, 2, 10, QChar(u'0')));
    EXPECT_EQ(names(resultPayload(first)), expected);
    EXPECT_EQ(resultPayload(first).value(u"total"_s), 25);
    EXPECT_EQ(resultPayload(first).value(u"hasMore"_s), true);
    EXPECT_EQ(resultPayload(first).value(u"nextOffset"_s), 20);

    const QJsonObject rest = resultPayload(ask(*tools, {{u"operation"_s, u"list"_s}, {u"offset"_s, 20}}));
    EXPECT_EQ(names(rest), (QStringList{u"tool_20"_s, u"tool_21"_s, u"tool_22"_s, u"tool_23"_s, u"tool_24"_s}));
    EXPECT_EQ(rest.value(u"hasMore"_s), false);
    EXPECT_TRUE(rest.value(u"nextOffset"_s).isNull());

    const QJsonObject beyond = resultPayload(ask(*tools, {{u"operation"_s, u"list"_s}, {u"offset"_s, 64}}));
    EXPECT_TRUE(beyond.value(u"tools"_s).toArray().isEmpty());
    EXPECT_EQ(beyond.value(u"total"_s), 25);
    EXPECT_EQ(beyond.value(u"hasMore"_s), false);
    EXPECT_TRUE(beyond.value(u"nextOffset"_s).isNull());

    const QJsonObject page = resultPayload(ask(*tools, {{u"operation"_s, u"list"_s}, {u"offset"_s, 3}, {u"limit"_s, 5.0}}));
    EXPECT_EQ(names(page).size(), 5) << "5.0 is the whole number 5";
    EXPECT_EQ(names(page).first(), u"tool_03"_s);
    EXPECT_EQ(page.value(u"nextOffset"_s), 8);

    // With no more than 20 tools there is no next page.
    EXPECT_TRUE(resultPayload(ask(*catalogue(numbered(20)), {{u"operation"_s, u"list"_s}})).value(u"nextOffset"_s).isNull());
}

TEST_F(DeferredManagedToolsTest, ListAnswersCompactJsonWithSortedKeysAndShortPurposes)
{
    const QString longDescription = QString(159, u'd') + u"👩‍💻"_s + u"cut off"_s;
    const auto tools = catalogue({tool(u"lnh_b"_s, longDescription), tool(u"lnh_a"_s, u"First."_s)});
    EXPECT_EQ(resultText(ask(*tools, {{u"operation"_s, u"list"_s}})),
              u"{\"hasMore\":false,\"nextOffset\":null,\"tools\":[{\"name\":\"lnh_a\",\"purpose\":\"First.\"},"
              "{\"name\":\"lnh_b\",\"purpose\":\""_s
                  + QString(159, u'd') + u"👩‍💻\"}],\"total\":2}"_s)
        << "a purpose is the first 160 characters, an emoji sequence counting as one";
}

TEST_F(DeferredManagedToolsTest, AQueryKeepsToolsWhoseNameAndDescriptionHoldEveryTerm)
{
    const auto tools = catalogue({
        tool(u"lnh_mac"_s, u"Control a permitted App on this computer."_s),
        tool(u"lnh_apps"_s, u"Lists applications."_s),
        tool(u"lnh_ma"_s, u"c app"_s), // "mac" only across the space between name and description
        tool(u"MAC_tool"_s, u"Opens APPLICATIONS."_s),
        tool(u"lnh_knowledge"_s, u"Search saved knowledge."_s),
    });
    const QJsonObject found = resultPayload(ask(*tools, {{u"operation"_s, u"list"_s}, {u"query"_s, u"   mac \t  app  "_s}}));
    EXPECT_EQ(names(found), (QStringList{u"MAC_tool"_s, u"lnh_mac"_s}));
    EXPECT_EQ(found.value(u"total"_s), 2);

    EXPECT_EQ(resultPayload(ask(*tools, {{u"operation"_s, u"list"_s}, {u"query"_s, u"   "_s}})).value(u"total"_s), 5)
        << "a query of only spaces has no terms";
}

TEST_F(DeferredManagedToolsTest, ListRefusesOtherKeysAndOutOfRangeValues)
{
    const auto tools = catalogue(numbered(3));
    const auto list = [](std::initializer_list<std::pair<QString, QJsonValue>> extra) {
        QJsonObject arguments{{u"operation"_s, u"list"_s}};
        for (const auto& [key, value] : extra)
            arguments.insert(key, value);
        return arguments;
    };
    const struct {
        const char* name;
        QJsonObject arguments;
        QString answer; // empty: accepted
    } cases[] = {
        {"limit 0", list({{u"limit"_s, 0}}), listBounds},
        {"limit 21", list({{u"limit"_s, 21}}), listBounds},
        {"limit 20", list({{u"limit"_s, 20}}), QString()},
        {"offset 65", list({{u"offset"_s, 65}}), listBounds},
        {"offset -1", list({{u"offset"_s, -1}}), listBounds},
        {"offset 2.5", list({{u"offset"_s, 2.5}}), listBounds},
        {"limit as the text 5", list({{u"limit"_s, u"5"_s}}), listBounds},
        {"limit true", list({{u"limit"_s, true}}), listBounds},
        {"offset null", list({{u"offset"_s, QJsonValue::Null}}), listBounds},
        {"a query of 501 characters", list({{u"query"_s, QString(501, u'q')}}), listBounds},
        {"a query of 500 emoji", list({{u"query"_s, u"👍🏽"_s.repeated(500)}}), QString()},
        {"a query with NUL", list({{u"query"_s, u"mac\u0000"_s}}), listBounds},
        {"an extra key tool", list({{u"tool"_s, u"tool_01"_s}}), listKeys},
        {"a query that is no text", list({{u"query"_s, 5}}), listKeys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer = ask(*tools, c.arguments);
        EXPECT_EQ(failed(answer), !c.answer.isEmpty());
        if (!c.answer.isEmpty()) {
            EXPECT_EQ(resultText(answer), c.answer);
        }
    }
}

TEST_F(DeferredManagedToolsTest, DescribeAnswersTheDefinitionAndInstructions)
{
    const auto tools = catalogue({tool(u"lnh_work_plan"_s, u"Plan."_s), tool(u"lnh_knowledge"_s)},
                                 {{u"lnh_work_plan"_s, u"Keep a plan."_s}});
    EXPECT_EQ(resultText(ask(*tools, {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_work_plan"_s}})),
              u"{\"instructions\":\"Keep a plan.\",\"note\":\"Use this schema with lnh_tools call. The original handler "
              "enforces live permissions; discovery adds no access.\",\"tool\":{\"description\":\"Plan.\","
              "\"inputSchema\":{\"type\":\"object\"},\"name\":\"lnh_work_plan\"}}"_s);
    EXPECT_EQ(resultPayload(ask(*tools, {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_knowledge"_s}}))
                  .value(u"instructions"_s),
              u""_s)
        << "a tool without documentation has empty instructions";
    EXPECT_EQ(tools->described(), (QSet<QString>{u"lnh_work_plan"_s, u"lnh_knowledge"_s}));

    const struct {
        const char* name;
        QJsonObject arguments;
    } refused[] = {
        {"the catalogue itself", {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_tools"_s}}},
        {"the context tool", {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_context"_s}}},
        {"no tool", {{u"operation"_s, u"describe"_s}}},
        {"a tool that is no text", {{u"operation"_s, u"describe"_s}, {u"tool"_s, 3}}},
        {"an extra key", {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_knowledge"_s}, {u"query"_s, u"x"_s}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultText(ask(*tools, c.arguments)), describeRefusal);
    }
}

TEST_F(DeferredManagedToolsTest, AnOversizedDescriptionLeavesTheToolUndescribed)
{
    // Control characters are written as six-byte escapes, so the answer outgrows 1 MiB.
    const auto tools = catalogue({tool(u"lnh_big"_s)}, {{u"lnh_big"_s, QString(512000, QChar(0x01))}});
    const QJsonObject answer = ask(*tools, {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_big"_s}});
    EXPECT_TRUE(failed(answer));
    EXPECT_EQ(resultText(answer), u"The catalogue response exceeded its size limit."_s);
    EXPECT_TRUE(tools->described().isEmpty());
    EXPECT_EQ(resultText(ask(*tools, {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_big"_s}, {u"arguments"_s, QJsonObject()}})),
              u"First describe lnh_big in this run to read its schema and instructions, then call it."_s);
}

TEST_F(DeferredManagedToolsTest, ACallReachesTheRunsHandlerOnlyAfterDescribe)
{
    const auto tools = catalogue({tool(u"lnh_work_plan"_s), tool(u"lnh_knowledge"_s)});
    const QJsonObject call{{u"operation"_s, u"call"_s},
                           {u"tool"_s, u"lnh_work_plan"_s},
                           {u"arguments"_s, QJsonObject{{u"explanation"_s, u"Go"_s}}}};

    EXPECT_EQ(resultText(ask(*tools, call)),
              u"First describe lnh_work_plan in this run to read its schema and instructions, then call it."_s);
    EXPECT_TRUE(calls.isEmpty());

    ask(*tools, {{u"operation"_s, u"describe"_s}, {u"tool"_s, u"lnh_work_plan"_s}});
    const QJsonObject answer = ask(*tools, call);
    EXPECT_EQ(answer, ManagedTools::text(u"ran lnh_work_plan"_s)) << "the handler's result, unchanged";
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, u"lnh_work_plan"_s);
    EXPECT_EQ(calls[0].second, (QJsonObject{{u"explanation"_s, u"Go"_s}})) << "only the inner arguments";

    ask(*tools, call);
    EXPECT_EQ(calls.size(), 2) << "described once, called any number of times";

    EXPECT_EQ(resultText(ask(*tools, {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_knowledge"_s}, {u"arguments"_s, QJsonObject()}})),
              u"First describe lnh_knowledge in this run to read its schema and instructions, then call it."_s)
        << "describing one tool opens no other";

    const struct {
        const char* name;
        QJsonObject arguments;
    } refused[] = {
        {"no arguments", {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_work_plan"_s}}},
        {"arguments as a list", {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_work_plan"_s}, {u"arguments"_s, QJsonArray{1}}}},
        {"an unknown tool", {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_team"_s}, {u"arguments"_s, QJsonObject()}}},
        {"an extra key",
         {{u"operation"_s, u"call"_s}, {u"tool"_s, u"lnh_work_plan"_s}, {u"arguments"_s, QJsonObject()}, {u"limit"_s, 1}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultText(ask(*tools, c.arguments)), callRefusal);
    }
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(DeferredManagedToolsTest, TheOperationMustBeAKnownTextInBoundedArguments)
{
    const auto tools = catalogue({tool(u"lnh_work_plan"_s)});
    EXPECT_EQ(resultText(ask(*tools, {})), badArguments);
    EXPECT_EQ(resultText(ask(*tools, {{u"operation"_s, 1}})), badArguments);
    EXPECT_EQ(resultText(ask(*tools, {{u"operation"_s, u"list"_s}, {u"query"_s, QString(1048576, u'q')}})), badArguments);
    EXPECT_EQ(resultText(ask(*tools, {{u"operation"_s, u"List"_s}})), u"Choose list, describe or call."_s);

    CancellationToken cancel;
    cancel.cancel();
    EXPECT_EQ(resultText(QCoro::waitFor(tools->handle({{u"operation"_s, u"list"_s}}, cancel))),
              u"This tool catalogue is no longer active."_s);
}

TEST(DeferredManagedToolsDefinition, IsTheCatalogueToolInItsOwnWords)
{
    EXPECT_EQ(QString::fromUtf8(ManagedTools::compact(DeferredManagedTools::definition())),
              u"{\"description\":\"Discover and use this run's LNH tools. list: optional query, offset, limit (1–20). "
              "describe: tool name; returns the exact schema and instructions. call: previously described tool name plus "
              "arguments. Families include conversations, knowledge, projects/results, capabilities/skills/integrations, "
              "automations, computer control, user questions, team/cloud/Tessik offices. Discovery grants no permissions.\","
              "\"inputSchema\":{\"additionalProperties\":false,\"properties\":{"
              "\"arguments\":{\"additionalProperties\":true,\"type\":\"object\"},"
              "\"limit\":{\"maximum\":20,\"minimum\":1,\"type\":\"integer\"},"
              "\"offset\":{\"maximum\":64,\"minimum\":0,\"type\":\"integer\"},"
              "\"operation\":{\"enum\":[\"list\",\"describe\",\"call\"],\"type\":\"string\"},"
              "\"query\":{\"maxLength\":500,\"type\":\"string\"},"
              "\"tool\":{\"maxLength\":64,\"type\":\"string\"}},"
              "\"required\":[\"operation\"],\"type\":\"object\"},\"name\":\"lnh_tools\"}"_s);
}

} // namespace
} // namespace lnh
