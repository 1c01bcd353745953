#include "model/APIProvider.h"
#include "model/EngineTypes.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

TEST(APIProviderTest, RawValuesNameExactlyTheFourProvidersInOrder)
{
    QStringList raws;
    for (APIProvider provider : allCases<APIProvider>()) {
        raws.append(QString(rawValue(provider)));
        EXPECT_EQ(apiProviderFromRaw(rawValue(provider).toString()), provider);
    }
    EXPECT_EQ(raws, (QStringList{u"openai"_s, u"anthropic"_s, u"gemini"_s, u"xai"_s}));
    for (const QString& other : {u"mistral"_s, u"OpenAI"_s, u""_s, u"api-openai"_s, u"xai "_s})
        EXPECT_FALSE(apiProviderFromRaw(other)) << other.toStdString();
}

TEST(APIProviderTest, LabelsAndBaseAddresses)
{
    struct Case {
        APIProvider provider;
        QString label;
        QString basePath;
    };
    const Case cases[] = {
        {APIProvider::openai, u"OpenAI"_s, u"/v1/"_s},
        {APIProvider::anthropic, u"Anthropic"_s, u"/v1/"_s},
        {APIProvider::gemini, u"Gemini"_s, u"/v1beta/openai/"_s},
        {APIProvider::xai, u"Grok · xAI"_s, u"/v1/"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.provider).data());
        EXPECT_EQ(label(c.provider), c.label);
        const QUrl base = baseURL(c.provider);
        EXPECT_EQ(base.scheme(), u"https"_s);
        EXPECT_FALSE(base.host().isEmpty());
        EXPECT_EQ(base.path(), c.basePath);
        EXPECT_EQ(keyPageURL(c.provider).scheme(), u"https"_s);
    }
}

TEST(APIProviderTest, AcceptsOnlyChatModelsOfItsOwnCatalogue)
{
    struct Case {
        APIProvider provider;
        QString model;
        bool accepted;
    };
    const Case cases[] = {
        // Compared lower-cased.
        {APIProvider::openai, u"GPT-4o"_s, true},
        {APIProvider::openai, u"gpt-4.1"_s, true},
        {APIProvider::openai, u"o1"_s, true},
        {APIProvider::openai, u"o4-mini"_s, true},
        {APIProvider::openai, u"O3"_s, true},
        {APIProvider::openai, u"o0-x"_s, false},
        {APIProvider::openai, u"o"_s, false},
        {APIProvider::openai, u"omni-moderation-latest"_s, false},
        {APIProvider::openai, u"chatgpt-4o-latest"_s, false},
        {APIProvider::openai, u"gpt-4o-realtime-preview"_s, false},
        {APIProvider::openai, u"text-embedding-3-large"_s, false},
        {APIProvider::openai, u"gpt-image-1"_s, false},
        {APIProvider::openai, u"o3-pro"_s, false},
        {APIProvider::openai, u"gpt-5-pro"_s, false},
        {APIProvider::openai, u"o3-deep-research"_s, false},
        {APIProvider::openai, u"gpt-4o-mini-tts"_s, false},
        {APIProvider::openai, u"gpt-4o-transcribe"_s, false},
        {APIProvider::openai, u"gpt-4o-audio-preview"_s, false},
        {APIProvider::openai, u"gpt-4o-search-preview"_s, false},
        {APIProvider::openai, u"gpt-5-codex"_s, false},
        {APIProvider::openai, u"computer-use-preview"_s, false},
        {APIProvider::openai, u"gpt-4-vision-preview"_s, false},
        {APIProvider::openai, u"sora-2-video"_s, false},
        {APIProvider::openai, u"claude-3-7-sonnet-latest"_s, false},
        {APIProvider::anthropic, u"claude-3-7-sonnet-latest"_s, true},
        {APIProvider::anthropic, u"Claude-Opus-4"_s, true},
        {APIProvider::anthropic, u"gpt-4o"_s, false},
        {APIProvider::gemini, u"claude-3-7-sonnet-latest"_s, false},
        {APIProvider::gemini, u"gemini-2.5-pro"_s, true},
        {APIProvider::gemini, u"models/gemini-2.0-flash"_s, false},
        {APIProvider::gemini, u"gemini-2.0-flash-exp-image-generation"_s, false},
        {APIProvider::gemini, u"gemini-embedding-001"_s, false},
        {APIProvider::xai, u"claude-3-7-sonnet-latest"_s, false},
        {APIProvider::xai, u"grok-4"_s, true},
        {APIProvider::xai, u"grok-2-image-1212"_s, false},
        {APIProvider::xai, u"grok-2-vision-1212"_s, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptsModel(c.provider, c.model), c.accepted)
            << rawValue(c.provider).data() << " " << c.model.toStdString();
}

TEST(APIProviderTest, IsAPITellsAPIKeyAccountsByTheirFamily)
{
    struct Case {
        QString id;
        std::optional<QString> providerID;
        bool isAPI;
    };
    const Case cases[] = {
        {u"api-openai"_s, std::nullopt, true},
        {u"api-anthropic"_s, std::nullopt, true},
        {u"api-gemini"_s, std::nullopt, true},
        {u"api-xai"_s, std::nullopt, true},
        {u"api-mistral"_s, std::nullopt, false},
        {u"api-"_s, std::nullopt, false},
        {u"codex"_s, std::nullopt, false},
        {u"gemini"_s, std::nullopt, false},
        // The family decides, whatever the account's own id.
        {u"work-account"_s, u"api-xai"_s, true},
        {u"api-openai"_s, u"codex"_s, false},
    };
    for (const Case& c : cases) {
        const EngineInfo info{.id = c.id, .providerID = c.providerID};
        EXPECT_EQ(info.isAPI(), c.isAPI) << c.id.toStdString() << " " << c.providerID.value_or(u"-"_s).toStdString();
    }
}

} // namespace
} // namespace lnh
