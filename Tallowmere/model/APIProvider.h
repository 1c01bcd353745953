#pragma once

// The model APIs that an API-key account can use, and which of their models suit agent work.

#include "model/Json.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace lnh {

// Raw values are the JSON form and the part after "api-" in an account's provider.
LNH_ENUM(APIProvider, openai, anthropic, gemini, xai)

// The provider of a raw value; nothing for any other text.
std::optional<APIProvider> apiProviderFromRaw(QStringView raw);

// The provider family of an API-key account: "api-" followed by the raw value.
QString apiFamily(APIProvider provider);
// The provider of such a family; nothing for any other family.
std::optional<APIProvider> apiProviderOfFamily(QStringView family);

// The name shown in model descriptions and activity texts, e.g. "Grok · xAI".
QString label(APIProvider provider);

// The absolute https address every request path is appended to; it ends with a slash.
QUrl baseURL(APIProvider provider);

// The provider's page where the owner makes an API key.
QUrl keyPageURL(APIProvider provider);

// Whether a model id from the provider's catalogue is a chat model fit for agent work. Ids are
// compared lower-cased, so "GPT-4o" counts as "gpt-4o".
bool acceptsModel(APIProvider provider, QStringView model);

} // namespace lnh
