#include "APITestSupport.h"
#include "engines-acp-api/APIEngine.h"
#include "engines/EngineRegistry.h"
#include "platform/InMemoryKeychain.h"
#include "support/HTTPStub.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::clientAt;
using test::finish;
using test::HTTPStub;

const QByteArray catalogue = R"({"data":[{"id":"gpt-4.1"},{"id":"text-embedding-3-small"},{"id":"o4-mini"}]})";

AccountProfile profile(std::optional<QString> credentialID = u"cred-1"_s)
{
    return AccountProfile{.id = u"api-openai-work"_s, .provider = u"api-openai"_s, .name = u"OpenAI · Work"_s,
                          .credentialID = std::move(credentialID)};
}

// Reads a fixed key and remembers which credential it was asked for.
struct KeyReader {
    std::shared_ptr<QList<std::optional<QString>>> asked = std::make_shared<QList<std::optional<QString>>>();
    APIEngine::ReadKey function(QString key = u"sk-work"_s) const
    {
        return [asked = asked, key](std::optional<QString> id) -> QCoro::Task<QString> {
            asked->append(id);
            co_return key;
        };
    }
};

TEST(APIEngineTest, DescribesTheAccount)
{
    const APIEngine engine(profile(), APIProvider::anthropic);
    const EngineInfo info = engine.info();
    EXPECT_EQ(info.id, u"api-openai-work"_s);
    EXPECT_EQ(info.label, u"OpenAI · Work"_s);
    EXPECT_EQ(info.providerID, u"api-anthropic"_s);
    EXPECT_EQ(info.symbol, u"key.horizontal"_s);
    EXPECT_EQ(info.login, u"API key in Settings"_s);
    EXPECT_EQ(info.setupURL, keyPageURL(APIProvider::anthropic));
    EXPECT_TRUE(info.executable.isEmpty());
    EXPECT_TRUE(info.isAPI());
    EXPECT_TRUE(engine.excludedEnvironment().isEmpty());
    EXPECT_TRUE(engine.environmentOverrides().isEmpty());
    EXPECT_TRUE(engine.startupArguments().isEmpty());
}

TEST(APIEngineTest, CheckLoginAsksTheProviderForUsableModels)
{
    struct Case {
        QByteArray body;
        bool signedIn;
    };
    const Case cases[] = {
        {catalogue, true},
        {R"({"data":[{"id":"text-embedding-3-small"},{"id":"whisper-1"}]})", false},
        {R"({"data":[]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        HTTPStub stub;
        stub.answer(200, c.body);
        KeyReader reader;
        const APIEngine engine(profile(), APIProvider::openai, clientAt(stub.base()), reader.function());
        const auto result = finish(engine.checkLogin(u"/usr/bin/true"_s));
        ASSERT_TRUE(result.value);
        EXPECT_EQ(*result.value, c.signedIn);
        EXPECT_EQ(*reader.asked, (QList<std::optional<QString>>{u"cred-1"_s}));
        ASSERT_EQ(stub.received().size(), 1);
        EXPECT_EQ(stub.received()[0].target, "/v1/models");
        EXPECT_EQ(stub.received()[0].headers.value("authorization"), "Bearer sk-work");
    }
}

TEST(APIEngineTest, CheckLoginWithoutACredentialAsksNoOne)
{
    HTTPStub stub;
    stub.answer(200, catalogue);
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(u""_s)}) {
        KeyReader reader;
        const APIEngine engine(profile(id), APIProvider::openai, clientAt(stub.base()), reader.function());
        const auto result = finish(engine.checkLogin(QString()));
        EXPECT_EQ(result.value, false);
        EXPECT_TRUE(reader.asked->isEmpty());
    }
    EXPECT_TRUE(stub.received().isEmpty());
}

TEST(APIEngineTest, CheckLoginPassesOnFailures)
{
    HTTPStub stub;
    stub.answer(401, R"({"error":"invalid key"})");
    const APIEngine rejected(profile(), APIProvider::xai, clientAt(stub.base()), KeyReader().function());
    const auto refused = finish(rejected.checkLogin(QString())).thrown<RunFailure>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), u"API authentication failed. Check this key and its permissions."_s);

    // The standard key reader, with a keychain that has no key for the credential.
    Keychain::setShared(std::make_shared<InMemoryKeychain>());
    const APIEngine keyless(profile(u"cred-missing"_s), APIProvider::xai, clientAt(stub.base()));
    const auto missing = finish(keyless.checkLogin(QString())).thrown<RunFailure>();
    Keychain::setShared(nullptr);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), RunFailure::Kind::blocked);
    EXPECT_EQ(missing->message(),
              u"The API key is unavailable. Unlock this computer and reconnect the account in Settings."_s);
    EXPECT_EQ(stub.received().size(), 1);
}

TEST(APIEngineTest, AvailableModelsReadsTheKeyFromTheKeychain)
{
    const auto keychain = std::make_shared<InMemoryKeychain>();
    Keychain::setShared(keychain);
    HTTPStub stub;
    stub.answer(200, catalogue);
    ASSERT_TRUE(finish(APIKeySecret::save(u"sk-from-keychain"_s, u"cred-1"_s)).value);

    const APIEngine engine(profile(), APIProvider::openai, clientAt(stub.base()));
    const auto models = finish(engine.availableModels(QString()));
    ASSERT_TRUE(models.value);
    QList<QString> ids;
    for (const AvailableModel& model : *models.value)
        ids.append(model.id);
    EXPECT_EQ(ids, (QList<QString>{u"o4-mini"_s, u"gpt-4.1"_s}));
    ASSERT_EQ(stub.received().size(), 1);
    EXPECT_EQ(stub.received()[0].headers.value("authorization"), "Bearer sk-from-keychain");

    // Without a credential the account must be connected again; nothing is sent.
    const APIEngine disconnected(profile(std::nullopt), APIProvider::openai, clientAt(stub.base()));
    const auto failure = finish(disconnected.availableModels(QString())).thrown<RunFailure>();
    Keychain::setShared(nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RunFailure::Kind::blocked);
    EXPECT_EQ(failure->message(), u"Reconnect this API account in Settings → Accounts & subscriptions."_s);
    EXPECT_EQ(stub.received().size(), 1);
}

TEST(APIEngineTest, RunsAreNotAvailableYet)
{
    KeyReader reader;
    const APIEngine engine(profile(), APIProvider::gemini, clientAt(QUrl(u"http://127.0.0.1:9/"_s)), reader.function());
    const auto result = finish(engine.execute(EngineRequest{}, EngineRun::create({})));
    const auto failure = result.thrown<RunFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RunFailure::Kind::execution);
    EXPECT_EQ(failure->message(), u"Model API runs are not available in this version of Lanternhall yet."_s);
}

TEST(APIEngineTest, TheRegistryBuildsOneForEachAPIKeyProfile)
{
    engines::registerAPIEngine();
    EngineRegistry registry;
    const QStringList providers{u"api-openai"_s,  u"api-anthropic"_s, u"api-gemini"_s, u"api-xai"_s,
                                u"api-mistral"_s, u"api-"_s,          u"openai"_s};
    for (const QString& provider : providers)
        registry.registerProfile(AccountProfile{.id = u"id-"_s + provider, .provider = provider, .name = provider,
                                                .credentialID = u"cred-"_s + provider});
    EngineRegistry::setFactory(EngineRegistry::Kind::api, {});

    QStringList ids;
    for (const auto& engine : registry.engines) {
        const auto* api = dynamic_cast<const APIEngine*>(engine.get());
        ASSERT_TRUE(api);
        ids.append(api->info().id);
        EXPECT_EQ(api->info().providerID, api->profile().provider);
        EXPECT_EQ(api->profile().credentialID, u"cred-"_s + api->profile().provider);
    }
    EXPECT_EQ(ids, (QStringList{u"id-api-openai"_s, u"id-api-anthropic"_s, u"id-api-gemini"_s, u"id-api-xai"_s}));
    EXPECT_EQ(static_cast<const APIEngine&>(*registry.engines[2]).provider(), APIProvider::gemini);
}

} // namespace
} // namespace lnh
