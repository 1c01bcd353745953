#pragma once

// The engines' factories serve every registry of the process, so a test that installs them takes
// them away again: the tests after it in the same process then find none, as they would alone.

#include "engines/EngineRegistry.h"

namespace lnh::test {

inline constexpr EngineRegistry::Kind kEngineKinds[] = {EngineRegistry::Kind::codex, EngineRegistry::Kind::claude,
                                                        EngineRegistry::Kind::acp, EngineRegistry::Kind::api};

inline void removeEngineFactories()
{
    for (const EngineRegistry::Kind kind : kEngineKinds)
        EngineRegistry::setFactory(kind, {});
}

// Removes every engine factory when it goes out of scope.
struct EngineFactoriesRemoved {
    EngineFactoriesRemoved() = default;
    EngineFactoriesRemoved(const EngineFactoriesRemoved&) = delete;
    EngineFactoriesRemoved& operator=(const EngineFactoriesRemoved&) = delete;
    ~EngineFactoriesRemoved() { removeEngineFactories(); }
};

} // namespace lnh::test
