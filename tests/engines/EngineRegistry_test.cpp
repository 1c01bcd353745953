#include "engines/EngineRegistry.h"
#include "FakeEngine.h"
#include "support/EngineFactories.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using Kind = EngineRegistry::Kind;
using test::FakeEngine;

// What a fake factory was asked to build, readable back from the engine.
class BuiltEngine : public FakeEngine {
public:
    Kind kind = Kind::codex;
    QString family;
};

const BuiltEngine& built(const std::shared_ptr<const AgentEngine>& engine)
{
    return dynamic_cast<const BuiltEngine&>(*engine);
}

EngineRegistry::Factory fakeFactory(Kind kind)
{
    return [kind](const QString& family, const std::optional<AccountProfile>& profile) {
        auto engine = std::make_shared<BuiltEngine>();
        engine->kind = kind;
        engine->family = family;
        engine->profile = profile;
        const QString provider = kind == Kind::api ? u"api-"_s + family : family;
        engine->descriptor = EngineInfo{.id = profile ? profile->id : family, .executable = family,
                                        .providerID = provider};
        return std::shared_ptr<const AgentEngine>(std::move(engine));
    };
}

AccountProfile profile(const QString& id, const QString& provider, const QString& name = u"Account"_s)
{
    return AccountProfile{.id = id, .provider = provider, .name = name};
}

QStringList ids(const EngineRegistry& registry)
{
    QStringList ids;
    for (const EngineInfo& info : registry.providers())
        ids.append(info.id);
    return ids;
}

class EngineRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (Kind kind : test::kEngineKinds)
            EngineRegistry::setFactory(kind, fakeFactory(kind));
    }
    void TearDown() override { test::removeEngineFactories(); }
};

TEST_F(EngineRegistryTest, StandardHoldsThePrimaryEnginesWhoseKindsExist)
{
    const EngineRegistry registry = EngineRegistry::standard();
    EXPECT_EQ(ids(registry), (QStringList{u"codex"_s, u"claude"_s, u"antigravity"_s, u"gemini"_s, u"grok"_s}));
    for (const auto& engine : registry.engines) {
        EXPECT_EQ(built(engine).profile, std::nullopt);
        EXPECT_EQ(engine->info().providerID, engine->info().id);
    }
    EXPECT_EQ(built(registry[u"gemini"_s]).kind, Kind::acp);

    EngineRegistry::setFactory(Kind::acp, {});
    EXPECT_EQ(ids(EngineRegistry::standard()), (QStringList{u"codex"_s, u"claude"_s}));
    TearDown();
    EXPECT_TRUE(EngineRegistry::standard().engines.isEmpty());
}

TEST_F(EngineRegistryTest, RegisterChoosesTheEngineByTheExactProvider)
{
    const struct {
        AccountProfile profile;
        std::optional<Kind> kind; // absent: nothing is registered
        QString family;
    } cases[] = {
        {profile(u"work-codex"_s, u"codex"_s), Kind::codex, u"codex"_s},
        {profile(u"work-claude"_s, u"claude"_s), Kind::claude, u"claude"_s},
        {profile(u"work-gemini"_s, u"gemini"_s), Kind::acp, u"gemini"_s},
        {profile(u"work-grok"_s, u"grok"_s), Kind::acp, u"grok"_s},
        {profile(u"antigravity-restored-1"_s, u"antigravity"_s), Kind::acp, u"antigravity"_s},
        {profile(u"antigravity-2"_s, u"antigravity"_s), std::nullopt, {}},
        {profile(u"x-antigravity-restored-3"_s, u"antigravity"_s), std::nullopt, {}},
        {profile(u"key-openai"_s, u"api-openai"_s), Kind::api, u"openai"_s},
        {profile(u"key-anthropic"_s, u"api-anthropic"_s), Kind::api, u"anthropic"_s},
        {profile(u"key-gemini"_s, u"api-gemini"_s), Kind::api, u"gemini"_s},
        {profile(u"key-xai"_s, u"api-xai"_s), Kind::api, u"xai"_s},
        {profile(u"key-mistral"_s, u"api-mistral"_s), std::nullopt, {}},
        {profile(u"key-empty"_s, u"api-"_s), std::nullopt, {}},
        {profile(u"key-upper"_s, u"API-openai"_s), std::nullopt, {}},
        {profile(u"key-upper-name"_s, u"api-OpenAI"_s), std::nullopt, {}},
        {profile(u"upper-codex"_s, u"Codex"_s), std::nullopt, {}},
        {profile(u"other"_s, u"cursor"_s), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.id.toStdString() + " " + c.profile.provider.toStdString());
        EngineRegistry registry = EngineRegistry::standard();
        registry.registerProfile(c.profile);
        if (!c.kind) {
            EXPECT_EQ(registry.engines.size(), 5);
            EXPECT_EQ(registry[c.profile.id], nullptr);
            continue;
        }
        ASSERT_EQ(registry.engines.size(), 6);
        const BuiltEngine& engine = built(registry.engines.last());
        EXPECT_EQ(engine.kind, *c.kind);
        EXPECT_EQ(engine.family, c.family);
        EXPECT_EQ(engine.profile, c.profile);
        EXPECT_EQ(registry[c.profile.id], registry.engines.last());
    }
}

TEST_F(EngineRegistryTest, RegisterKeepsTheEngineAlreadyThereAndNeedsTheKindsFactory)
{
    EngineRegistry registry = EngineRegistry::standard();
    // The primary Codex engine already has this id.
    registry.registerProfile(profile(u"codex"_s, u"codex"_s));
    EXPECT_EQ(built(registry[u"codex"_s]).profile, std::nullopt);

    registry.registerProfile(profile(u"work"_s, u"claude"_s, u"First"_s));
    registry.registerProfile(profile(u"work"_s, u"claude"_s, u"First"_s));
    registry.registerProfile(profile(u"work"_s, u"codex"_s, u"Changed"_s));
    EXPECT_EQ(registry.engines.size(), 6);
    EXPECT_EQ(built(registry[u"work"_s]).profile->name, u"First"_s);

    EngineRegistry::setFactory(Kind::api, {});
    registry.registerProfile(profile(u"key"_s, u"api-openai"_s));
    EXPECT_EQ(registry[u"key"_s], nullptr);
}

TEST_F(EngineRegistryTest, ReplaceRebuildsTheEngineAtTheEnd)
{
    EngineRegistry registry = EngineRegistry::standard();
    registry.registerProfile(profile(u"a"_s, u"claude"_s));
    registry.registerProfile(profile(u"b"_s, u"gemini"_s));
    const EngineRegistry before = registry;

    registry.replaceProfile(profile(u"a"_s, u"codex"_s, u"Renamed"_s));
    EXPECT_EQ(ids(registry).last(), u"a"_s);
    EXPECT_EQ(ids(registry).mid(5), (QStringList{u"b"_s, u"a"_s}));
    EXPECT_EQ(built(registry[u"a"_s]).kind, Kind::codex);
    EXPECT_EQ(built(registry[u"a"_s]).profile->name, u"Renamed"_s);
    // A copy is independent.
    EXPECT_EQ(built(before[u"a"_s]).kind, Kind::claude);

    // A provider that maps to no engine leaves none of that id.
    registry.replaceProfile(profile(u"b"_s, u"api-unknown"_s));
    EXPECT_EQ(registry[u"b"_s], nullptr);
    EXPECT_EQ(registry.engines.size(), 6);
}

TEST_F(EngineRegistryTest, RemoveNeverTakesAPrimaryEngine)
{
    EngineRegistry registry = EngineRegistry::standard();
    registry.registerProfile(profile(u"work"_s, u"codex"_s));
    registry.registerProfile(profile(u"home"_s, u"claude"_s));
    const QStringList all = ids(registry);

    registry.removeProfile(u"codex"_s);
    registry.removeProfile(u"unknown"_s);
    EXPECT_EQ(ids(registry), all);

    registry.removeProfile(u"work"_s);
    EXPECT_EQ(ids(registry),
              (QStringList{u"codex"_s, u"claude"_s, u"antigravity"_s, u"gemini"_s, u"grok"_s, u"home"_s}));
}

TEST_F(EngineRegistryTest, LookupFindsTheFirstEngineOfAnId)
{
    EngineRegistry registry;
    const auto make = fakeFactory(Kind::claude);
    const auto first = make(u"claude"_s, profile(u"same"_s, u"claude"_s, u"First"_s));
    registry.engines = {make(u"claude"_s, profile(u"other"_s, u"claude"_s)), first,
                        make(u"claude"_s, profile(u"same"_s, u"claude"_s, u"Second"_s))};
    EXPECT_EQ(registry[u"same"_s], first);
    EXPECT_EQ(registry[u"missing"_s], nullptr);
}

} // namespace
} // namespace lnh
