#pragma once

// An engine with settable answers, for tests of what every engine shares and of the registry.

#include "engines/AgentEngine.h"

#include <optional>

namespace lnh::test {

class FakeEngine : public AgentEngine {
public:
    EngineInfo descriptor;
    QStringList excluded;
    QMap<QString, QString> overrides;
    QStringList startup;
    // The profile the engine was built for, if any.
    std::optional<AccountProfile> profile;

    EngineInfo info() const override { return descriptor; }
    QStringList excludedEnvironment() const override { return excluded; }
    QMap<QString, QString> environmentOverrides() const override { return overrides; }
    QStringList startupArguments() const override { return startup; }
    QCoro::Task<void> execute(EngineRequest, std::shared_ptr<EngineRun>) const override { co_return; }
    QCoro::Task<bool> checkLogin(QString) const override { co_return false; }
    QCoro::Task<QList<AvailableModel>> availableModels(QString) const override { co_return {}; }
};

} // namespace lnh::test
