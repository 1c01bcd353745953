#include "engines-acp-api/APIEngine.h"

#include "engines/EngineRegistry.h"
#include "model/RunFailure.h"

namespace lnh {

using namespace Qt::StringLiterals;

APIEngine::APIEngine(AccountProfile profile, APIProvider provider, ModelAPIClient client, ReadKey readKey)
    : profile_(std::move(profile)), provider_(provider), client_(std::move(client)), readKey_(std::move(readKey))
{
}

EngineInfo APIEngine::info() const
{
    return EngineInfo{.id = profile_.id,
                      .label = profile_.name,
                      .symbol = u"key.horizontal"_s,
                      .executable = QString(),
                      .login = u"API key in Settings"_s,
                      .setupURL = keyPageURL(provider_),
                      .providerID = apiFamily(provider_)};
}

QCoro::Task<void> APIEngine::execute(EngineRequest, std::shared_ptr<EngineRun>) const
{
    throw RunFailure::execution(u"Model API runs are not available in this version of Lanternhall yet."_s);
    co_return;
}

QCoro::Task<bool> APIEngine::checkLogin(QString) const
{
    if (!profile_.credentialID || profile_.credentialID->isEmpty())
        co_return false;
    // Copied before the first suspension: the engine is shared, but the call must not depend on it.
    const ModelAPIClient client = client_;
    const APIProvider provider = provider_;
    const QString key = co_await readKey_(profile_.credentialID);
    const QJsonObject reply = co_await client.request(provider, key, u"models"_s);
    co_return !ModelAPIClient::models(reply, provider).isEmpty();
}

QCoro::Task<QList<AvailableModel>> APIEngine::availableModels(QString) const
{
    const ModelAPIClient client = client_;
    const APIProvider provider = provider_;
    const QString key = co_await readKey_(profile_.credentialID);
    const QJsonObject reply = co_await client.request(provider, key, u"models"_s);
    co_return ModelAPIClient::models(reply, provider);
}

void engines::registerAPIEngine()
{
    EngineRegistry::setFactory(EngineRegistry::Kind::api,
                               [](const QString& family, const std::optional<AccountProfile>& profile)
                                   -> std::shared_ptr<const AgentEngine> {
                                   // Every API engine belongs to an account: there is no primary one.
                                   const std::optional<APIProvider> provider = apiProviderFromRaw(family);
                                   if (!profile || !provider)
                                       return nullptr;
                                   return std::make_shared<const APIEngine>(*profile, *provider);
                               });
}

} // namespace lnh
