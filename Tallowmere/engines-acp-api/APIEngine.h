#pragma once

// The engine of an API-key account: it talks to a model provider's HTTP API with the account's
// key instead of driving a command-line tool.

#include "engines-acp-api/APIKeySecret.h"
#include "engines-acp-api/ModelAPIClient.h"
#include "engines/AgentEngine.h"
#include "model/APIProvider.h"
#include "model/AccountRecords.h"

#include <functional>
#include <optional>

namespace lnh {

class APIEngine final : public AgentEngine {
public:
    // Reads the account's API key by its credential id; throws RunFailure as APIKeySecret::read.
    using ReadKey = std::function<QCoro::Task<QString>(std::optional<QString> credentialID)>;

    APIEngine(AccountProfile profile, APIProvider provider, ModelAPIClient client = {},
              ReadKey readKey = &APIKeySecret::read);

    const AccountProfile& profile() const { return profile_; }
    APIProvider provider() const { return provider_; }
    const ModelAPIClient& client() const { return client_; }

    // id and label from the profile, providerID "api-" + the provider's raw value, the key page
    // as setup address, and no executable: there is no tool to run.
    EngineInfo info() const override;
    QStringList excludedEnvironment() const override { return {}; }
    QMap<QString, QString> environmentOverrides() const override { return {}; }
    QStringList startupArguments() const override { return {}; }
    // Runs the task against the provider's API in a loop of at most 40 replies: each reply's tool
    // calls are run one after another (file tools here, the others through the request's
    // handler) and their results sent back, until a reply answers without tools. Reports activity,
    // running token totals, tool calls and the answer's text. Throws RunFailure (blocked for the
    // key, a missing model, images and the step limit; execution for provider failures), the
    // client's other failures, and Cancelled when the run is stopped; the run's interrupt hook
    // stops it, a request in flight included.
    QCoro::Task<void> execute(EngineRequest request, std::shared_ptr<EngineRun> run) const override;
    // `executable` is not used. False at once when the account has no credential id; otherwise
    // whether the provider lists at least one usable model for the key. Throws the key-read or
    // request failure.
    QCoro::Task<bool> checkLogin(QString executable) const override;
    // `executable` is not used. The provider's usable models for the key; throws the key-read
    // (blocked without a credential id) or request failure.
    QCoro::Task<QList<AvailableModel>> availableModels(QString executable) const override;

private:
    AccountProfile profile_;
    APIProvider provider_;
    ModelAPIClient client_;
    ReadKey readKey_;
};

namespace engines {

// Installs the API engine kind in the engine registry: the engine of every profile whose provider
// is "api-" followed by an API provider's raw value. Called once at start-up.
void registerAPIEngine();

} // namespace engines

} // namespace lnh
