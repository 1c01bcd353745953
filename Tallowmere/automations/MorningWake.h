#pragma once

namespace lnh {

// The morning wake controller as the office store owns it.
class MorningWake {
public:
    virtual ~MorningWake() = default;
};

} // namespace lnh
