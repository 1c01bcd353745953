#include "engines-acp-api/ACPProvider.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

QStringList ids(const QList<AvailableModel>& models)
{
    QStringList found;
    for (const AvailableModel& model : models)
        found << model.id + (model.isDefault ? u"*"_s : QString());
    return found;
}

TEST(ACPSessionModels, AreReadFromTheModelOptionOrTheModelList)
{
    const struct {
        const char* name;
        const char* session;
        QStringList expected; // "*" marks the default
    } cases[] = {
        {"auto first, one id twice, the current one",
         R"({"configOptions": [{"id": "model", "currentValue": "pro", "options": [
             {"value": "auto"}, {"value": "pro", "name": "Pro"}, {"value": "pro", "name": "Again"}]}]})",
         {u"pro*"_s}},
        {"auto and orchestrator in any case",
         R"({"configOptions": [{"category": "model", "options": [
             {"value": "AUTO-fast"}, {"value": "x-Orchestrator-1"}, {"value": "flash"}]}]})",
         {u"flash"_s}},
        {"grouped values, in order",
         R"({"configOptions": [{"category": "model", "currentValue": "b", "options": [
             {"name": "One", "options": [{"value": "a"}, {"value": "b"}]}, {"value": "c"}]}]})",
         {u"a"_s, u"b*"_s, u"c"_s}},
        {"the model list without options",
         R"({"models": {"currentModelId": "m2", "availableModels": [{"modelId": "m1"}, {"modelId": "m2", "name": "Two"}]}})",
         {u"m1"_s, u"m2*"_s}},
        {"an option current value falls back to the list's",
         R"({"configOptions": [{"id": "model", "options": [{"value": "m2"}]}], "models": {"currentModelId": "m2"}})",
         {u"m2*"_s}},
        {"a capital category is no model option",
         R"({"configOptions": [{"id": "x", "category": "Model", "options": [{"value": "z"}]}],
             "models": {"availableModels": [{"modelId": "listed"}]}})",
         {u"listed"_s}},
        {"no model list at all", R"({"sessionId": "s"})", {}},
        {"entries without an id", R"({"models": {"availableModels": [{"name": "nameless"}, {"modelId": ""}]}})", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(ACPProvider::models(json(c.session))), c.expected) << c.name;

    const QList<AvailableModel> listed = ACPProvider::models(json(R"({"models": {"availableModels": [{"modelId": "m1"}]}})"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().name, u"m1"_s);
    EXPECT_EQ(listed.first().description, u"Reported by the connected CLI account."_s);
    EXPECT_TRUE(listed.first().efforts.isEmpty());
}

TEST(ACPSessionModels, AProbeAnswerGivesTheModelsThinkingLevels)
{
    const auto [efforts, defaultEffort] = ACPProvider::probedEfforts(json(R"({"configOptions": [
        {"id": "model", "currentValue": "pro"},
        {"category": "thought_level", "currentValue": "low",
         "options": [{"value": "low", "name": "Low"}, {"value": "high"}, {"name": "no value"}]}]})"));
    EXPECT_EQ(efforts, (QList<AvailableModel::Effort>{{u"low"_s, u"Low"_s}, {u"high"_s, u"high"_s}}));
    EXPECT_EQ(defaultEffort, u"low"_s);

    const auto [none, noDefault] = ACPProvider::probedEfforts(json(R"({"configOptions": [{"id": "model"}]})"));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(noDefault);
    EXPECT_TRUE(ACPProvider::effortOption(json(R"({"configOptions": [{"id": "reasoning_effort"}]})")).has_value());
    EXPECT_TRUE(ACPProvider::optionValues(std::nullopt).isEmpty());
}

} // namespace
} // namespace lnh
