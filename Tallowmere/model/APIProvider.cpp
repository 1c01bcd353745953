#include "model/APIProvider.h"

#include "model/EngineTypes.h"

namespace lnh {

using namespace Qt::StringLiterals;

std::optional<APIProvider> apiProviderFromRaw(QStringView raw)
{
    return enumFromRaw<APIProvider>(raw);
}

QString label(APIProvider provider)
{
    switch (provider) {
    case APIProvider::openai:
        return u"OpenAI"_s;
    case APIProvider::anthropic:
        return u"Anthropic"_s;
    case APIProvider::gemini:
        return u"Gemini"_s;
    case APIProvider::xai:
        return u"Grok · xAI"_s;
    }
    Q_UNREACHABLE();
}

QUrl baseURL(APIProvider provider)
{
    switch (provider) {
    case APIProvider::openai:
        return QUrl(u"https://api.openai.com/v1/"_s);
    case APIProvider::anthropic:
        return QUrl(u"https://api.anthropic.com/v1/"_s);
    case APIProvider::gemini:
        // Gemini's OpenAI-compatible surface, so that it speaks chat completions like the others.
        return QUrl(u"https://generativelanguage.googleapis.com/v1beta/openai/"_s);
    case APIProvider::xai:
        return QUrl(u"https://api.x.ai/v1/"_s);
    }
    Q_UNREACHABLE();
}

QUrl keyPageURL(APIProvider provider)
{
    switch (provider) {
    case APIProvider::openai:
        return QUrl(u"https://platform.openai.com/api-keys"_s);
    case APIProvider::anthropic:
        return QUrl(u"https://console.anthropic.com/settings/keys"_s);
    case APIProvider::gemini:
        return QUrl(u"https://aistudio.google.com/apikey"_s);
    case APIProvider::xai:
        return QUrl(u"https://console.x.ai/"_s);
    }
    Q_UNREACHABLE();
}

bool acceptsModel(APIProvider provider, QStringView model)
{
    const QString id = model.toString().toLower();
    // Catalogues also list models that cannot hold a tool-using conversation: embeddings, media,
    // speech, live sessions, moderation, and agents of their own.
    static const QLatin1StringView excluded[] = {
        "embed"_L1,      "image"_L1, "audio"_L1,          "tts"_L1,   "transcrib"_L1,    "realtime"_L1,
        "moderation"_L1, "video"_L1, "vision-preview"_L1, "codex"_L1, "computer-use"_L1, "search"_L1,
        "deep-research"_L1,
    };
    for (const QLatin1StringView word : excluded) {
        if (id.contains(word))
            return false;
    }
    switch (provider) {
    case APIProvider::openai:
        // The "-pro" models answer only through a different API; the o-series starts "o" + digit.
        if (id.contains("-pro"_L1))
            return false;
        return id.startsWith("gpt-"_L1) || (id.size() >= 2 && id[0] == u'o' && id[1] >= u'1' && id[1] <= u'9');
    case APIProvider::anthropic:
        return id.startsWith("claude-"_L1);
    case APIProvider::gemini:
        return id.startsWith("gemini-"_L1);
    case APIProvider::xai:
        return id.startsWith("grok-"_L1);
    }
    return false;
}

// Declared with EngineInfo; defined here because this file owns the list of API providers.
QString apiFamily(APIProvider provider)
{
    return u"api-"_s + rawValue(provider);
}

std::optional<APIProvider> apiProviderOfFamily(QStringView family)
{
    if (!family.startsWith("api-"_L1))
        return std::nullopt;
    return apiProviderFromRaw(family.mid(4));
}

bool EngineInfo::isAPI() const
{
    return apiProviderOfFamily(family()).has_value();
}

} // namespace lnh
