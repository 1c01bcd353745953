#pragma once

// An account engine whose sign-in answer and catalogue a test sets, and can hold back until it
// lets them go, to play what happens while a check is still out.

#include "engines/AgentEngine.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTimer>

#include <memory>

namespace lnh::test {

struct ProviderScript {
    bool signedIn = true;
    bool loginFails = false;
    bool hold = false; // answers wait while this is set
    QList<AvailableModel> catalogue;
    bool catalogueFails = false;
    int loginChecks = 0;
    int loginAnswers = 0; // checks that have given their answer or failed
    int catalogueReads = 0;
};

class ProviderEngine : public AgentEngine {
public:
    ProviderEngine(EngineInfo info, std::shared_ptr<ProviderScript> script, bool offersCatalogue = true)
        : info_(std::move(info)), script_(std::move(script)), offersCatalogue_(offersCatalogue)
    {
    }

    EngineInfo info() const override { return info_; }
    QStringList excludedEnvironment() const override { return {}; }
    QMap<QString, QString> environmentOverrides() const override { return {}; }
    QStringList startupArguments() const override { return {}; }
    QCoro::Task<void> execute(EngineRequest, std::shared_ptr<EngineRun>) const override { co_return; }
    bool offersModelCatalogue() const override { return offersCatalogue_; }

    QCoro::Task<bool> checkLogin(QString) const override
    {
        const auto script = script_;
        ++script->loginChecks;
        while (script->hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        ++script->loginAnswers;
        if (script->loginFails)
            throw RunFailure::execution(QStringLiteral("Could not read status."));
        co_return script->signedIn;
    }

    QCoro::Task<QList<AvailableModel>> availableModels(QString) const override
    {
        const auto script = script_;
        ++script->catalogueReads;
        while (script->hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (script->catalogueFails)
            throw RunFailure::execution(QStringLiteral("No model catalogue was returned."));
        QList<AvailableModel> catalogue = script->catalogue; // co_return may move from what it is given
        co_return catalogue;
    }

private:
    EngineInfo info_;
    std::shared_ptr<ProviderScript> script_;
    bool offersCatalogue_;
};

inline AvailableModel model(const QString& id, bool isDefault = false)
{
    AvailableModel entry;
    entry.id = id;
    entry.name = id.toUpper();
    entry.isDefault = isDefault;
    return entry;
}

} // namespace lnh::test
