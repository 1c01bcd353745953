#pragma once

namespace lnh {

// The app lifecycle controller (preferences, login item, backups, updates) as the office store owns it.
class Lifecycle {
public:
    virtual ~Lifecycle() = default;

    // The application starts it once launching has finished, after the office runtime, and stops
    // it in the orderly shutdown.
    virtual void start() {}
    virtual void stop() {}
};

} // namespace lnh
