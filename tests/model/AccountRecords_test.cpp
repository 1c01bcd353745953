#include "model/AccountRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(AccountUsage, WindowsOfTheRateLimitObject)
{
    struct Case {
        const char* name;
        const char* json;
        QStringList ids;
        QStringList labels;
        QList<qint64> used;
    };
    const QList<Case> cases{
        {"empty", "{}", {}, {}, {}},
        {"single limit",
         R"({"rateLimits":{"primary":{"usedPercent":12,"windowDurationMins":300},"secondary":{"usedPercent":-3,"windowDurationMins":10080}}})",
         {"codex:primary", "codex:secondary"}, {"5 hours", "Week"}, {0 + 12, 0}},
        {"limits by id, sorted, prefixed except codex",
         R"({"rateLimitsByLimitId":{"zeta":{"primary":{"usedPercent":130,"windowDurationMins":45}},
             "codex":{"secondary":{"usedPercent":7,"windowDurationMins":60}},
             "beta":{"limitName":"Images","primary":{"usedPercent":1,"windowDurationMins":0}}},
            "rateLimits":{"primary":{"usedPercent":99}}})",
         {"beta:primary", "codex:secondary", "zeta:primary"},
         {"Images · Current limit", "1 hour", "zeta · 45 minutes"}, {1, 7, 130}},
        {"empty map falls back to the single limit",
         R"({"rateLimitsByLimitId":{},"rateLimits":{"secondary":{"usedPercent":3,"windowDurationMins":1440}}})",
         {"codex:secondary"}, {"Day"}, {3}},
        {"fractions skip a window, odd durations",
         R"({"rateLimits":{"primary":{"usedPercent":12.5},"secondary":{"usedPercent":2,"windowDurationMins":120}}})",
         {"codex:secondary"}, {"2 hours"}, {2}},
        {"missing duration", R"({"rateLimits":{"secondary":{"usedPercent":2}}})", {"codex:secondary"}, {"Additional limit"}, {2}},
        {"one minute", R"({"rateLimits":{"primary":{"usedPercent":4,"windowDurationMins":1}}})", {"codex:primary"}, {"1 minute"},
         {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountUsage usage = AccountUsage::parse(object(c.json));
        QStringList ids, labels;
        QList<qint64> used;
        for (const UsageWindow& window : usage.windows) {
            ids << window.id;
            labels << window.label;
            used << window.used;
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(used, c.used);
    }
}

TEST(AccountUsage, ResetAndFullestWindow)
{
    const AccountUsage usage = AccountUsage::parse(object(
        R"({"rateLimits":{"primary":{"usedPercent":80,"resetsAt":1700000000.5},"secondary":{"usedPercent":80,"resetsAt":"soon"}}})"));
    ASSERT_EQ(usage.windows.size(), 2);
    ASSERT_TRUE(usage.windows[0].reset);
    EXPECT_DOUBLE_EQ(usage.windows[0].reset->seconds, Date::fromUnixSeconds(1700000000.5).seconds);
    EXPECT_FALSE(usage.windows[1].reset);
    EXPECT_EQ(usage.highest()->id, QStringLiteral("codex:primary")) << "a tie keeps the earlier window";
    EXPECT_FALSE(AccountUsage{}.highest());
}

TEST(AccountIdentity, FromProviderStatus)
{
    const AccountIdentity chatgpt = AccountIdentity::codex(
        object(R"({"account":{"type":"chatgpt","email":"a@b.c","planType":"plus","workspaceName":7}})"));
    EXPECT_TRUE(chatgpt.signedIn);
    EXPECT_EQ(chatgpt.email, QStringLiteral("a@b.c"));
    EXPECT_EQ(chatgpt.plan, QStringLiteral("plus"));
    EXPECT_EQ(chatgpt.workspace, std::nullopt) << "a number is not a name";
    EXPECT_FALSE(AccountIdentity::codex(object(R"({"account":{"type":"ChatGPT"}})")).signedIn);
    EXPECT_EQ(AccountIdentity::codex(object("{}")), AccountIdentity());

    struct Case {
        const char* json;
        bool signedIn;
    };
    for (const Case& c : {Case{R"({"loggedIn":true,"authMethod":"claude.ai"})", true},
                          Case{R"({"loggedIn":true})", true},
                          Case{R"({"loggedIn":true,"authMethod":"API_KEY"})", false},
                          Case{R"({"loggedIn":true,"authMethod":"Console"})", false},
                          Case{R"({"loggedIn":"true","authMethod":"claude.ai"})", false}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(AccountIdentity::claude(object(c.json)).signedIn, c.signedIn);
    }
    const AccountIdentity claude =
        AccountIdentity::claude(object(R"({"loggedIn":true,"email":"x@y.z","subscriptionType":"max","orgName":"Acme"})"));
    EXPECT_EQ(claude.workspace, QStringLiteral("Acme"));
    EXPECT_EQ(claude.planLabel(), QStringLiteral("Max"));
}

TEST(AccountIdentity, PlanLabels)
{
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {QStringLiteral("PRO"), QStringLiteral("Pro")},        {QStringLiteral("prolite"), QStringLiteral("Pro")},
        {QStringLiteral("team"), QStringLiteral("Business")},  {QStringLiteral("enterprise plan"), QStringLiteral("Enterprise Plan")},
        {QStringLiteral("Unknown"), QStringLiteral("Unknown")}, {QStringLiteral("unknown"), std::nullopt},
        {QString(), std::nullopt},                             {std::nullopt, std::nullopt},
    };
    for (const auto& [plan, label] : cases) {
        AccountIdentity identity;
        identity.plan = plan;
        EXPECT_EQ(identity.planLabel(), label) << plan.value_or(QStringLiteral("(none)")).toStdString();
    }
}

} // namespace
} // namespace lnh
