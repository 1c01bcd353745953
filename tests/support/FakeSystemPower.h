#pragma once

#include "platform/SystemPower.h"

namespace lnh::test {

// Records what the store asks of the system.
class FakeSystemPower : public SystemPower {
public:
    using SystemPower::setKeepAwake;
    void sleepPrepared() override { ++prepared; }
    void setKeepAwake(AwakeHold hold, bool wanted) override
    {
        (hold == AwakeHold::morningAssignments ? morningHold : agentsHold) = wanted;
        awake = agentsHold || morningHold;
        ++keepAwakeCalls;
    }

    int prepared = 0;
    // Whether any hold is held, and each holder's own.
    bool awake = false;
    bool agentsHold = false;
    bool morningHold = false;
    int keepAwakeCalls = 0;
};

} // namespace lnh::test
