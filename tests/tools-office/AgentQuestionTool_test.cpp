// lnh_ask_user: the rules of a question's arguments, the question raised on the run, and how the
// wait ends: an answer, the run stopped, the call cancelled, or another question already waiting.

#include "engines/EngineRun.h"
#include "support/Tasks.h"
#include "tools-office/AgentQuestionTool.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

const QString kBadArguments = u"Enter a question, detail and zero to four choices."_s;
const QString kBadChoices = u"Provide up to four distinct, short answer choices."_s;
const QString kNoAnswer = u"No answer was supplied. The question was skipped or the run ended; no action was approved."_s;

QJsonObject arguments(const QJsonValue& question, const QJsonValue& detail, const QJsonValue& options)
{
    QJsonObject object;
    if (!question.isUndefined())
        object.insert(u"question"_s, question);
    if (!detail.isUndefined())
        object.insert(u"detail"_s, detail);
    if (!options.isUndefined())
        object.insert(u"options"_s, options);
    return object;
}

QString errorText(const QJsonObject& result)
{
    if (result.value(u"isError"_s) != QJsonValue(true))
        return QString();
    return result[u"content"_s][0][u"text"_s].toString();
}

// A run that records the questions it is asked.
struct AskedRun {
    QList<AgentInputRequest> asked;
    std::shared_ptr<EngineRun> run = EngineRun::create([this](const EngineEvent& event) {
        if (const auto* raised = event.as<EngineEvent::InputRequest>())
            asked.append(raised->request);
    });
};

TEST(AgentQuestionTool, TheDefinitionIsClosed)
{
    const QJsonObject definition = AgentQuestionTool::definition();
    EXPECT_EQ(definition[u"name"_s], u"lnh_ask_user"_s);
    EXPECT_EQ(definition[u"description"_s].toString().size(), 213);
    const QJsonObject schema = definition[u"inputSchema"_s].toObject();
    EXPECT_EQ(schema[u"additionalProperties"_s], false);
    EXPECT_EQ(schema[u"required"_s], (QJsonArray{u"question"_s, u"detail"_s, u"options"_s}));
    EXPECT_EQ(schema[u"properties"_s][u"options"_s][u"items"_s][u"maxLength"_s], 120);
    EXPECT_FALSE(schema[u"properties"_s][u"detail"_s].toObject().contains(u"minLength"_s));
}

TEST(AgentQuestionTool, ArgumentsFollowTheirLimits)
{
    const QString question2000 = QString(2000, u'q');
    const QString option120 = QString(120, u'o');
    const struct {
        const char* label;
        QJsonObject arguments;
        QString error;                // empty: the question is raised
        QString question = QString(); // as raised
        QList<QString> options = {};  // as raised
    } cases[] = {
        {"no choices: free text", arguments(u"Which colour?"_s, u""_s, QJsonArray()), QString(), u"Which colour?"_s},
        {"surrounding space is trimmed and not counted", arguments(QString(u"  "_s + question2000 + u"\n"_s), u""_s, QJsonArray()),
         QString(), question2000},
        {"2,001 characters", arguments(QString(question2000 + u"q"_s), u""_s, QJsonArray()), kBadArguments},
        {"only white space", arguments(u" \n\t"_s, u""_s, QJsonArray()), kBadArguments},
        {"no question", arguments(QJsonValue::Undefined, u""_s, QJsonArray()), kBadArguments},
        {"a number for the question", arguments(5, u""_s, QJsonArray()), kBadArguments},
        {"a detail of 6,000", arguments(u"Q?"_s, QString(6000, u'd'), QJsonArray()), QString(), u"Q?"_s},
        {"a detail of 6,001", arguments(u"Q?"_s, QString(6001, u'd'), QJsonArray()), kBadArguments},
        {"no detail", arguments(u"Q?"_s, QJsonValue::Undefined, QJsonArray()), kBadArguments},
        {"no options, although an empty list is fine", arguments(u"Q?"_s, u""_s, QJsonValue::Undefined), kBadArguments},
        {"a number among the options", arguments(u"Q?"_s, u""_s, QJsonArray{u"Yes"_s, 2}), kBadArguments},
        {"choices are trimmed; letter case tells them apart",
         arguments(u"Q?"_s, u""_s, QJsonArray{u" Yes "_s, u"yes"_s, option120}), QString(), u"Q?"_s,
         {u"Yes"_s, u"yes"_s, option120}},
        {"five choices", arguments(u"Q?"_s, u""_s, QJsonArray{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}), kBadChoices},
        {"a blank choice", arguments(u"Q?"_s, u""_s, QJsonArray{u"a"_s, u"  "_s}), kBadChoices},
        {"a choice of 121", arguments(u"Q?"_s, u""_s, QJsonArray{QString(option120 + u"o"_s)}), kBadChoices},
        {"equal once trimmed", arguments(u"Q?"_s, u""_s, QJsonArray{u"Yes"_s, u" Yes"_s}), kBadChoices},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AskedRun asked;
        const auto result = test::begin(AgentQuestionTool::handle(c.arguments, asked.run, CancellationToken()));
        if (!c.error.isEmpty()) {
            ASSERT_TRUE(result->done) << "a refused question does not wait";
            EXPECT_EQ(errorText(*result->value), c.error);
            EXPECT_TRUE(asked.asked.isEmpty()) << "the owner never sees a refused question";
            continue;
        }
        ASSERT_EQ(asked.asked.size(), 1);
        EXPECT_EQ(asked.asked[0].question, c.question);
        EXPECT_EQ(asked.asked[0].detail, c.arguments[u"detail"_s].toString()) << "the detail is kept as given";
        EXPECT_EQ(asked.asked[0].options, c.options);
        EXPECT_FALSE(result->done) << "the call waits for the owner";
        asked.run->respondToInput(asked.asked[0].id, u"Blue"_s);
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_EQ(*result->value,
                  (QJsonObject{{u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"User answer: Blue"_s}}}},
                               {u"structuredContent"_s, QJsonObject{{u"answer"_s, u"Blue"_s}}}}));
    }
}

TEST(AgentQuestionTool, AWaitEndsWithoutAnAnswer)
{
    const struct {
        const char* label;
        void (*end)(AskedRun&, CancellationToken&) = nullptr;
    } cases[] = {
        {"the owner skipped it", [](AskedRun& a, CancellationToken&) { a.run->respondToInput(a.asked[0].id, std::nullopt); }},
        {"the run stopped", [](AskedRun& a, CancellationToken&) { a.run->cancel(); }},
        {"the call was cancelled", [](AskedRun&, CancellationToken& call) { call.cancel(); }},
    };
    const QJsonObject question = arguments(u"Ship it?"_s, u""_s, QJsonArray{u"Yes"_s, u"No"_s});
    for (const auto& [label, end] : cases) {
        SCOPED_TRACE(label);
        AskedRun asked;
        CancellationToken call;
        const auto result = test::begin(AgentQuestionTool::handle(question, asked.run, call));
        ASSERT_EQ(asked.asked.size(), 1);
        end(asked, call);
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_EQ(errorText(*result->value), kNoAnswer);
        // Nothing waits any more: an answer now reaches no one.
        EXPECT_FALSE(asked.run->respondToInput(asked.asked[0].id, u"Yes"_s));
    }
}

TEST(AgentQuestionTool, ASecondQuestionOnTheRunGetsNoAnswerAndTheFirstWaitsOn)
{
    AskedRun asked;
    const QJsonObject question = arguments(u"First?"_s, u""_s, QJsonArray());
    const auto first = test::begin(AgentQuestionTool::handle(question, asked.run, CancellationToken()));
    const auto second =
        test::begin(AgentQuestionTool::handle(arguments(u"Second?"_s, u""_s, QJsonArray()), asked.run, CancellationToken()));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(errorText(*second->value), kNoAnswer);
    EXPECT_FALSE(first->done);
    ASSERT_EQ(asked.asked.size(), 1);
    asked.run->respondToInput(asked.asked[0].id, u"Go ahead"_s);
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_EQ(first->value->value(u"structuredContent"_s)[u"answer"_s], u"Go ahead"_s);
}

} // namespace
} // namespace lnh
