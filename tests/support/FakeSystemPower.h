#pragma once

#include "platform/SystemPower.h"

namespace lnh::test {

// Records what the store asks of the system.
class FakeSystemPower : public SystemPower {
public:
    void sleepPrepared() override { ++prepared; }
    void setKeepAwake(bool wanted) override
    {
        awake = wanted;
        ++keepAwakeCalls;
    }

    int prepared = 0;
    bool awake = false;
    int keepAwakeCalls = 0;
};

} // namespace lnh::test
