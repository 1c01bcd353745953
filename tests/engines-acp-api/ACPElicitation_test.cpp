// An agent's form put to the owner as questions: which forms and fields are refused, the
// questions raised, how each answer is typed, and how the form ends (accepted, declined,
// cancelled).

#include "engines-acp-api/ACPElicitation.h"
#include "engines/EngineRun.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

using Result = std::expected<QJsonObject, ACPElicitation::Refusal>;

const QString kFormOnly = u"Only form questions are supported."_s;
const QString kUnsupported = u"This form is too large or unsupported."_s;
const QString kUncollectable = u"This field cannot be collected in an office question."_s;
const QString kOptional = u"Optional — leave blank to skip."_s;
const QString kRepeat = u"Please enter a value that matches this field."_s;

const QJsonObject kString{{u"type"_s, u"string"_s}};
const QJsonObject kBoolean{{u"type"_s, u"boolean"_s}};

QJsonObject form(const QJsonObject& properties, const QJsonArray& required = {})
{
    return QJsonObject{{u"mode"_s, u"form"_s},
                       {u"message"_s, u"Set up the deploy"_s},
                       {u"requestedSchema"_s,
                        QJsonObject{{u"type"_s, u"object"_s}, {u"properties"_s, properties}, {u"required"_s, required}}}};
}

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

QJsonObject accepted(const QJsonObject& content)
{
    return QJsonObject{{u"action"_s, u"accept"_s}, {u"content"_s, content}};
}
const QJsonObject kDecline{{u"action"_s, u"decline"_s}};
const QJsonObject kCancel{{u"action"_s, u"cancel"_s}};

std::string shown(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A run whose owner answers the form's questions as they come, in order, and records them.
struct Owner {
    QList<AgentInputRequest> asked;
    std::shared_ptr<EngineRun> run = EngineRun::create([this](const EngineEvent& event) {
        if (const auto* raised = event.as<EngineEvent::InputRequest>())
            asked.append(raised->request);
    });

    // Gives `answers` (nothing: a dismissal) one per question; returns how the form ended, or
    // nothing when it still waits after the last answer.
    std::optional<Result> fill(const QJsonObject& params, const QList<std::optional<QString>>& answers)
    {
        const auto result = test::begin(ACPElicitation::respond(params, run));
        for (qsizetype index = 0; index < answers.size(); ++index) {
            if (!test::waitUntil([&] { return result->done || asked.size() > index; }, test::kGenerousWaitMs))
                return std::nullopt;
            if (result->done) {
                ADD_FAILURE() << "the form ended after " << index << " answers of " << answers.size();
                break;
            }
            run->respondToInput(asked[index].id, answers[index]);
        }
        if (!answers.isEmpty() && !test::waitFor(result))
            return std::nullopt;
        if (!result->done)
            return std::nullopt;
        EXPECT_FALSE(result->error) << "respond never throws";
        return result->value;
    }
};

TEST(ACPElicitation, RefusedFormsAndFieldsAskNothing)
{
    QJsonObject nineFields;
    for (char name = 'a'; name < 'a' + 9; ++name)
        nineFields.insert(QString(QChar(name)), kString);
    const QJsonObject noMode = [] {
        QJsonObject params = form({{u"a"_s, kString}});
        params.remove(u"mode"_s);
        return params;
    }();
    const struct {
        const char* label;
        QJsonObject params;
        int code;
        QString message;
    } cases[] = {
        {"no mode", noMode, -32601, kFormOnly},
        {"a link question", with(noMode, u"mode"_s, u"url"_s), -32601, kFormOnly},
        {"mode of another JSON type", with(noMode, u"mode"_s, QJsonArray{u"form"_s}), -32601, kFormOnly},
        {"schema of another type", with(form({}), u"requestedSchema"_s, QJsonObject{{u"type"_s, u"array"_s}}), -32602,
         kUnsupported},
        {"nine fields", form(nineFields), -32602, kUnsupported},
        {"a field that is no object", form({{u"a"_s, u"string"_s}}), -32602, kUncollectable},
        {"a field without a type", form({{u"a"_s, QJsonObject{{u"title"_s, u"A"_s}}}}), -32602, kUncollectable},
        {"an object field", form({{u"a"_s, QJsonObject{{u"type"_s, u"object"_s}}}}), -32602, kUncollectable},
        {"a write-only field", form({{u"a"_s, with(kString, u"writeOnly"_s, true)}}), -32602, kUncollectable},
        {"the password format, any case", form({{u"a"_s, with(kString, u"format"_s, u"Password"_s)}}), -32602,
         kUncollectable},
        {"api_key: underscores removed", form({{u"api_key"_s, kString}}), -32602, kUncollectable},
        {"a token in capitals", form({{u"GITHUB_TOKEN"_s, kString}}), -32602, kUncollectable},
        {"a private key", form({{u"ssh_private_key"_s, kString}}), -32602, kUncollectable},
        {"a secret", form({{u"clientSecret"_s, kString}}), -32602, kUncollectable},
        {"a password by name", form({{u"db_password2"_s, kString}}), -32602, kUncollectable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Owner owner;
        const std::optional<Result> result = owner.fill(c.params, {});
        ASSERT_TRUE(result) << "a refused form does not wait";
        ASSERT_FALSE(result->has_value()) << shown(**result);
        EXPECT_EQ(result->error(), (ACPElicitation::Refusal{c.code, c.message}));
        EXPECT_TRUE(owner.asked.isEmpty());
    }
}

TEST(ACPElicitation, FieldsBeforeARefusedOneAreAsked)
{
    Owner owner;
    const QJsonObject params = form({{u"access"_s, kString}, {u"api_key"_s, kString}, {u"zone"_s, kString}});
    const std::optional<Result> result = owner.fill(params, {u"west"_s});
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().message, kUncollectable);
    ASSERT_EQ(owner.asked.size(), 1) << "access is asked; api_key ends the form before zone";
}

TEST(ACPElicitation, FieldsAreAskedInCodePointOrder)
{
    Owner owner;
    // U+1F600 lies beyond U+FFFF in code points though its UTF-16 units sort before U+FFFD.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QJsonObject params = form({{u"b"_s, kString}, {u"a"_s, kString}, {u"C"_s, kString}, {emoji, kString},
                                     {u"\uFFFD"_s, kString}});
    const std::optional<Result> result = owner.fill(params, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s});
    ASSERT_TRUE(result && result->has_value());
    QStringList titles;
    for (const AgentInputRequest& request : owner.asked)
        titles.append(request.question.section(u'\n', 1));
    EXPECT_EQ(titles, (QStringList{u"C"_s, u"a"_s, u"b"_s, u"\uFFFD"_s, emoji}));
    EXPECT_EQ(**result, accepted({{u"C"_s, u"1"_s}, {u"a"_s, u"2"_s}, {u"b"_s, u"3"_s}, {u"\uFFFD"_s, u"4"_s}, {emoji, u"5"_s}}));
}

TEST(ACPElicitation, AFormWithoutFieldsIsAcceptedWithoutAsking)
{
    for (const QJsonObject& params : {form({}), QJsonObject{{u"mode"_s, u"form"_s}},
                                      QJsonObject{{u"mode"_s, u"form"_s}, {u"requestedSchema"_s, u"none"_s}}}) {
        SCOPED_TRACE(shown(params));
        Owner owner;
        const std::optional<Result> result = owner.fill(params, {});
        ASSERT_TRUE(result && result->has_value());
        EXPECT_EQ(**result, accepted({}));
        EXPECT_TRUE(owner.asked.isEmpty());
    }
}

TEST(ACPElicitation, EightFieldsAreAskedOneByOne)
{
    QJsonObject properties;
    QJsonObject content;
    QList<std::optional<QString>> answers;
    for (char name = 'a'; name < 'a' + 8; ++name) {
        properties.insert(QString(QChar(name)), kString);
        content.insert(QString(QChar(name)), QString(QChar(name)).toUpper());
        answers.append(QString(QChar(name)).toUpper());
    }
    Owner owner;
    const std::optional<Result> result = owner.fill(form(properties), answers);
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(**result, accepted(content));
    ASSERT_EQ(owner.asked.size(), 8);
}

TEST(ACPElicitation, QuestionsShowTheFieldAsTheOwnerNeedsIt)
{
    const QString sixChoices = u"Choices: dev, test, stage, prod, qa, demo"_s;
    const QJsonArray six{u"dev"_s, u"test"_s, u"stage"_s, u"prod"_s, u"qa"_s, u"demo"_s};
    const QJsonArray oneOf{QJsonObject{{u"const"_s, u"s"_s}}, QJsonObject{{u"const"_s, 2}}, u"m"_s,
                           QJsonObject{{u"const"_s, u"l"_s}}};
    const struct {
        const char* label;
        QJsonObject field;
        bool required;
        QString detail;
        QList<QString> options;
    } cases[] = {
        {"boolean", kBoolean, true, QString(), {u"Yes"_s, u"No"_s}},
        {"optional, with a description", with(kString, u"description"_s, u"Where it runs"_s), false,
         u"Where it runs\n"_s + kOptional, {}},
        {"six choices go into the detail", with(kString, u"enum"_s, six), true, sixChoices, {}},
        {"four choices are options", with(kString, u"enum"_s, QJsonArray{u"a"_s, u"b"_s, u"c"_s, u"d"_s}), true, QString(),
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"oneOf takes the string constants", with(kString, u"oneOf"_s, oneOf), true, QString(), {u"s"_s, u"l"_s}},
        {"an enum with a number falls back to oneOf",
         with(with(kString, u"enum"_s, QJsonArray{u"x"_s, 1}), u"oneOf"_s, oneOf), true, QString(), {u"s"_s, u"l"_s}},
        {"blank and over-long choices are not offered",
         with(kString, u"enum"_s, QJsonArray{u""_s, QString(121, u'x'), QString(120, u'y')}), true, QString(),
         {QString(120, u'y')}},
        {"a number's choices are offered", with(QJsonObject{{u"type"_s, u"integer"_s}}, u"enum"_s, QJsonArray{u"1"_s, u"2"_s}),
         true, QString(), {u"1"_s, u"2"_s}},
        {"an array's options come from the field, not its items",
         QJsonObject{{u"type"_s, u"array"_s},
                     {u"items"_s, QJsonObject{{u"type"_s, u"string"_s}, {u"enum"_s, QJsonArray{u"a"_s, u"b"_s}}}}},
         false, kOptional + u"\nSeparate multiple choices with commas."_s, {}},
        {"the detail is cut at 6,000 characters", with(kString, u"description"_s, QString(7000, u'd')), false,
         QString(6000, u'd'), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Owner owner;
        const QJsonObject params =
            form({{u"field"_s, c.field}}, c.required ? QJsonArray{u"field"_s} : QJsonArray());
        const auto result = test::begin(ACPElicitation::respond(params, owner.run));
        ASSERT_EQ(owner.asked.size(), 1);
        EXPECT_EQ(owner.asked[0].question, u"Set up the deploy\nfield"_s);
        EXPECT_EQ(owner.asked[0].detail, c.detail);
        EXPECT_EQ(owner.asked[0].options, c.options);
        owner.run->cancel();
        ASSERT_TRUE(test::waitFor(result));
    }
}

TEST(ACPElicitation, TheQuestionTextIsCut)
{
    Owner owner;
    QJsonObject params = form({{u"f"_s, with(kString, u"title"_s, QString(400, u't'))}});
    params.insert(u"message"_s, QString(2000, u'm'));
    const auto result = test::begin(ACPElicitation::respond(params, owner.run));
    ASSERT_EQ(owner.asked.size(), 1);
    EXPECT_EQ(owner.asked[0].question, QString(1600, u'm') + u'\n' + QString(300, u't'));
    owner.run->cancel();
    ASSERT_TRUE(test::waitFor(result));

    Owner untitled;
    params.remove(u"message"_s);
    const auto second = test::begin(ACPElicitation::respond(params, untitled.run));
    ASSERT_EQ(untitled.asked.size(), 1);
    EXPECT_TRUE(untitled.asked[0].question.startsWith(u"Your agent needs a decision\n"_s));
    untitled.run->cancel();
    ASSERT_TRUE(test::waitFor(second));
}

TEST(ACPElicitation, AnswersAreTypedByTheirField)
{
    const QJsonObject integer1to10{{u"type"_s, u"integer"_s}, {u"minimum"_s, 1}, {u"maximum"_s, 10}};
    const QJsonObject number{{u"type"_s, u"number"_s}};
    const QJsonObject letters{{u"type"_s, u"array"_s},
                              {u"items"_s, QJsonObject{{u"type"_s, u"string"_s}, {u"enum"_s, QJsonArray{u"a"_s, u"b"_s, u"c"_s}}}}};
    const QJsonObject words{{u"type"_s, u"array"_s}, {u"items"_s, QJsonObject{{u"type"_s, u"string"_s}}}};
    const QJsonArray ac{u"a"_s, u"c"_s};
    const QJsonValue none = QJsonValue::Undefined;
    const struct {
        const char* label;
        QJsonObject field;
        QString answer;
        QJsonValue value; // Undefined: no value
    } cases[] = {
        {"string as typed, untrimmed", kString, u"  two words "_s, u"  two words "_s},
        {"string of 10,000", kString, QString(10000, u's'), QString(10000, u's')},
        {"string of 10,001", kString, QString(10001, u's'), none},
        {"maxLength", with(kString, u"maxLength"_s, 3), u"abcd"_s, none},
        {"maxLength counts characters, not UTF-16 units", with(kString, u"maxLength"_s, 1), QString::fromUcs4(U"\U0001F600"),
         QString::fromUcs4(U"\U0001F600")},
        {"maxLength of another type is ignored", with(kString, u"maxLength"_s, u"3"_s), u"abcd"_s, u"abcd"_s},
        {"minLength", with(kString, u"minLength"_s, 2), u"a"_s, none},
        {"a choice", with(kString, u"enum"_s, QJsonArray{u"dev"_s, u"prod"_s}), u"prod"_s, u"prod"_s},
        {"choices are exact", with(kString, u"enum"_s, QJsonArray{u"dev"_s, u"prod"_s}), u"Prod"_s, none},
        {"pattern searches", with(kString, u"pattern"_s, u"[0-9]+"_s), u"v12"_s, u"v12"_s},
        {"pattern anchors bind", with(kString, u"pattern"_s, u"^[0-9]+$"_s), u"v12"_s, none},
        {"a pattern that does not compile", with(kString, u"pattern"_s, u"(["_s), u"x"_s, none},
        {"yes in capitals", kBoolean, u"YES"_s, true},
        {"true", kBoolean, u"true"_s, true},
        {"No", kBoolean, u"No"_s, false},
        {"FALSE", kBoolean, u"FALSE"_s, false},
        {"a boolean with a space", kBoolean, u"yes "_s, none},
        {"a boolean of another word", kBoolean, u"sure"_s, none},
        {"integer at the maximum", integer1to10, u"10"_s, qint64(10)},
        {"integer with a sign", integer1to10, u"+3"_s, qint64(3)},
        {"a fraction", integer1to10, u"10.5"_s, none},
        {"above the maximum", integer1to10, u"11"_s, none},
        {"below the minimum", integer1to10, u"0"_s, none},
        {"a word", integer1to10, u"ten"_s, none},
        {"an exponent", integer1to10, u"1e1"_s, none},
        {"surrounding space", integer1to10, u" 5"_s, none},
        {"a large integer stays exact", QJsonObject{{u"type"_s, u"integer"_s}}, u"9007199254740993"_s,
         qint64(9007199254740993)},
        {"beyond 64 bits", QJsonObject{{u"type"_s, u"integer"_s}}, u"99999999999999999999"_s, none},
        {"a number", number, u"-2.5"_s, -2.5},
        {"a number with an exponent", number, u"1e3"_s, 1000.0},
        {"infinity", number, u"inf"_s, none},
        {"not a number", number, u"nan"_s, none},
        {"a number below a fractional minimum", with(number, u"minimum"_s, 0.5), u"0.4"_s, none},
        {"a number's choices are not enforced", with(number, u"enum"_s, QJsonArray{u"1"_s}), u"2"_s, 2.0},
        {"items among the choices", letters, u"a, c"_s, ac},
        {"an item outside the choices", letters, u"a, d"_s, none},
        {"empty pieces are dropped", words, u",a,,\n c ,"_s, ac},
        {"a piece of spaces stays as an empty item", words, u"a, ,c"_s, QJsonArray{u"a"_s, u""_s, u"c"_s}},
        {"items without a type", QJsonObject{{u"type"_s, u"array"_s}, {u"items"_s, QJsonObject()}}, u"a"_s, none},
        {"no items", QJsonObject{{u"type"_s, u"array"_s}}, u"a"_s, none},
        {"items of numbers", QJsonObject{{u"type"_s, u"array"_s}, {u"items"_s, QJsonObject{{u"type"_s, u"integer"_s}}}},
         u"1"_s, none},
        {"minItems", with(words, u"minItems"_s, 2), u"a"_s, none},
        {"maxItems", with(words, u"maxItems"_s, 1), u"a,b"_s, none},
        {"64 items by default", words, QStringList(64, u"x"_s).join(u','), QJsonArray::fromStringList(QStringList(64, u"x"_s))},
        {"65 items", words, QStringList(65, u"x"_s).join(u','), none},
        {"repeated items", words, u"a,a"_s, QJsonArray{u"a"_s, u"a"_s}},
        {"uniqueItems", with(words, u"uniqueItems"_s, true), u"a, a"_s, none},
        {"an unknown type", QJsonObject{{u"type"_s, u"date"_s}}, u"today"_s, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<QJsonValue> value = ACPElicitation::parse(c.answer, c.field);
        if (c.value.isUndefined()) {
            EXPECT_FALSE(value) << QJsonDocument(QJsonArray{value.value_or(QJsonValue())}).toJson().toStdString();
            continue;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.value);
        if (c.field[u"type"_s] == u"integer"_s) {
            EXPECT_EQ(value->toInteger(), c.value.toInteger()) << "integers are held exactly";
        }
    }
}

TEST(ACPElicitation, WrongAnswersAreAskedAgainThreeTimesInAll)
{
    const QJsonObject integer{{u"type"_s, u"integer"_s}, {u"minimum"_s, 1}, {u"maximum"_s, 10}};
    const struct {
        const char* label;
        bool required;
        QList<std::optional<QString>> answers; // to `count`, then "next" to a second string field
        QJsonObject result;
    } cases[] = {
        {"the third try fits", true, {u"10.5"_s, u"11"_s, u"10"_s, u"next"_s}, accepted({{u"count"_s, 10}, {u"then"_s, u"next"_s}})},
        {"a required field declines", true, {u"ten"_s, u"11"_s, u"0"_s}, kDecline},
        {"an empty answer to a required number", true, {u""_s, u""_s, u""_s}, kDecline},
        {"an optional field is left out", false, {u"ten"_s, u"11"_s, u"0"_s, u"next"_s}, accepted({{u"then"_s, u"next"_s}})},
        {"an empty answer skips an optional field", false, {u""_s, u"next"_s}, accepted({{u"then"_s, u"next"_s}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Owner owner;
        QJsonArray required{u"then"_s};
        if (c.required)
            required.append(u"count"_s);
        const std::optional<Result> result = owner.fill(form({{u"count"_s, integer}, {u"then"_s, kString}}, required), c.answers);
        ASSERT_TRUE(result && result->has_value());
        EXPECT_EQ(**result, c.result) << shown(**result);
        ASSERT_EQ(owner.asked.size(), c.answers.size());
        const qsizetype countAskings = c.answers.size() - (c.answers.back() == u"next"_s ? 1 : 0);
        for (qsizetype asking = 0; asking < countAskings; ++asking) {
            SCOPED_TRACE(asking);
            EXPECT_EQ(owner.asked[asking].detail.endsWith(kRepeat), asking > 0);
            if (c.required && asking > 0) {
                EXPECT_EQ(owner.asked[asking].detail, kRepeat) << "no blank line above the note";
            }
            EXPECT_EQ(owner.asked[asking].question, owner.asked[0].question);
            if (asking > 0) {
                EXPECT_NE(owner.asked[asking].id, owner.asked[asking - 1].id) << "each asking is a new question";
            }
        }
    }
}

TEST(ACPElicitation, TheRepeatNoteFollowsTheDetailLines)
{
    Owner owner;
    const std::optional<Result> result =
        owner.fill(form({{u"ok"_s, with(kBoolean, u"description"_s, u"Ship it?"_s)}}), {u"maybe"_s, u"yes"_s});
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(**result, accepted({{u"ok"_s, true}}));
    ASSERT_EQ(owner.asked.size(), 2);
    EXPECT_EQ(owner.asked[1].detail, u"Ship it?\n"_s + kOptional + u'\n' + kRepeat);
    EXPECT_EQ(owner.asked[1].options, (QList<QString>{u"Yes"_s, u"No"_s}));
}

TEST(ACPElicitation, AnEmptyAnswerToARequiredStringIsTheEmptyString)
{
    Owner owner;
    const std::optional<Result> result = owner.fill(form({{u"note"_s, kString}}, {u"note"_s}), {u""_s});
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(**result, accepted({{u"note"_s, u""_s}}));
}

TEST(ACPElicitation, AFormWithoutAnAnswerIsCancelled)
{
    const QJsonObject params = form({{u"a"_s, kString}, {u"b"_s, kString}}, {u"a"_s, u"b"_s});
    const struct {
        const char* label;
        void (*end)(Owner&) = nullptr; // once the second question is open
    } cases[] = {
        {"the owner dismisses it", [](Owner& owner) { owner.run->respondToInput(owner.asked[1].id, std::nullopt); }},
        {"the run stops", [](Owner& owner) { owner.run->cancel(); }},
        {"the job's questions close", [](Owner& owner) { owner.run->closeControls(); }},
    };
    for (const auto& [label, end] : cases) {
        SCOPED_TRACE(label);
        Owner owner;
        const auto result = test::begin(ACPElicitation::respond(params, owner.run));
        ASSERT_EQ(owner.asked.size(), 1);
        owner.run->respondToInput(owner.asked[0].id, u"kept"_s);
        ASSERT_TRUE(test::waitUntil([&] { return owner.asked.size() == 2; }, test::kGenerousWaitMs));
        end(owner);
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value && result->value->has_value());
        EXPECT_EQ(**result->value, kCancel) << "what was collected is dropped";
    }
}

TEST(ACPElicitation, AFormWhileTheRunWaitsForTheOwnerIsCancelledWithoutAsking)
{
    Owner owner;
    const auto open = test::begin(owner.run->requestInput(AgentInputRequest{.question = u"Other?"_s}, CancellationToken()));
    ASSERT_EQ(owner.asked.size(), 1);
    const auto result = test::begin(ACPElicitation::respond(form({{u"a"_s, kString}}), owner.run));
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_EQ(**result->value, kCancel);
    EXPECT_EQ(owner.asked.size(), 1);
    EXPECT_FALSE(open->done) << "the open question waits on";
    owner.run->cancel();
    ASSERT_TRUE(test::waitFor(open));

    Owner stopped;
    stopped.run->cancel();
    const auto late = test::begin(ACPElicitation::respond(form({{u"a"_s, kString}}), stopped.run));
    ASSERT_TRUE(test::waitFor(late));
    EXPECT_EQ(**late->value, kCancel);
    EXPECT_TRUE(stopped.asked.isEmpty());
}

} // namespace
} // namespace lnh
