#pragma once

namespace lnh {

// The app lifecycle controller (backups, updates, capture) as the office store owns it.
class Lifecycle {
public:
    virtual ~Lifecycle() = default;
};

} // namespace lnh
