#include "extensions/FirecrawlSetup.h"

#include <gtest/gtest.h>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

// A connection to the hosted research service's sign-in endpoint.
ManagedExtension researchConnection(const FirecrawlSetup& preset)
{
    ManagedExtension entry;
    entry.kind = ManagedExtensionKind::mcp;
    entry.mcp = MCPConfiguration{};
    entry.mcp->url = preset.oauthEndpoint();
    entry.connection.url = entry.mcp->url;
    return entry;
}

ExtensionTool researchTool(const QString& name, const QString& argument)
{
    const QString schema = u"{\"type\":\"object\",\"properties\":{\""_s + argument + u"\":{\"type\":\"number\"}}}"_s;
    return ExtensionTool{name, u"Research"_s, schema, true};
}

struct LimitCase {
    const char* name;
    QString tool;
    QString argument;
    QJsonValue given;   // undefined: not given
    QJsonValue passed;  // undefined: not passed
    QString failure;
};

class ResearchLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ResearchLimitTest, LowersWhatGoesBeyondTheLimit)
{
    const FirecrawlSetup preset;
    const LimitCase& c = GetParam();
    QJsonObject arguments{{u"query"_s, u"rust async"_s}};
    if (!c.given.isUndefined())
        arguments.insert(c.argument, c.given);
    const auto validated = preset.validatedArguments(arguments, researchTool(c.tool, c.argument), researchConnection(preset));
    if (!c.failure.isEmpty()) {
        ASSERT_FALSE(validated);
        EXPECT_EQ(validated.error().message(), c.failure);
        return;
    }
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->value(u"query"_s), u"rust async"_s);
    EXPECT_EQ(validated->value(c.argument), c.passed);
}

const QJsonValue notGiven(QJsonValue::Undefined);

INSTANTIATE_TEST_SUITE_P(
    Tools, ResearchLimitTest,
    ::testing::Values(LimitCase{"SearchAbove", u"firecrawl_search"_s, u"limit"_s, 25, 10, {}},
                      LimitCase{"SearchBelow", u"firecrawl_search"_s, u"limit"_s, 3, 3, {}},
                      LimitCase{"SearchAtTheLimit", u"firecrawl_search"_s, u"limit"_s, 10, 10, {}},
                      LimitCase{"SearchMissing", u"firecrawl_search"_s, u"limit"_s, notGiven, 10, {}},
                      LimitCase{"SearchNull", u"firecrawl_search"_s, u"limit"_s, QJsonValue(QJsonValue::Null), 10, {}},
                      LimitCase{"SearchAsText", u"firecrawl_search"_s, u"limit"_s, u"50"_s, notGiven,
                                u"Set limit of firecrawl_search to a number of at most 10."_s},
                      LimitCase{"CrawlAbove", u"firecrawl_crawl"_s, u"limit"_s, 1000, 10, {}},
                      LimitCase{"MapAbove", u"firecrawl_map"_s, u"limit"_s, 51, 50, {}},
                      LimitCase{"MapBelow", u"firecrawl_map"_s, u"limit"_s, 49.5, 49.5, {}},
                      LimitCase{"AgentAbove", u"firecrawl_agent"_s, u"maxCredits"_s, 500, 100, {}},
                      LimitCase{"AgentMissing", u"firecrawl_agent"_s, u"maxCredits"_s, notGiven, 100, {}},
                      LimitCase{"ScrapeHasNoLimit", u"firecrawl_scrape"_s, u"limit"_s, 500, 500, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResearchLimits, AMissingLimitIsAddedOnlyWhereTheToolTakesIt)
{
    const FirecrawlSetup preset;
    const ExtensionTool plain{u"firecrawl_search"_s, u"Search"_s, u"{\"type\":\"object\"}"_s, true};
    const auto validated = preset.validatedArguments(QJsonObject{{u"query"_s, u"x"_s}}, plain, researchConnection(preset));
    ASSERT_TRUE(validated);
    EXPECT_FALSE(validated->contains(u"limit"_s));
}

TEST(ResearchLimits, OtherConnectionsPassUnchanged)
{
    const FirecrawlSetup preset;
    ManagedExtension other = researchConnection(preset);
    other.mcp->url = u"https://search.example.com/mcp"_s;
    const QJsonObject arguments{{u"limit"_s, 500}, {u"maxCredits"_s, u"lots"_s}};
    for (const QString& tool : {u"firecrawl_search"_s, u"firecrawl_agent"_s}) {
        const auto validated = preset.validatedArguments(arguments, researchTool(tool, u"limit"_s), other);
        ASSERT_TRUE(validated);
        EXPECT_EQ(*validated, arguments);
    }
}

} // namespace

} // namespace lnh
