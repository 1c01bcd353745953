#pragma once

#include <QUuid>

#include <optional>

namespace lnh {

// The capture controller (the quick capture panel and its hot key) as the office store owns it.
class QuickCapture {
public:
    virtual ~QuickCapture() = default;

    // The application starts it once launching has finished, after the lifecycle controller, and
    // stops it in the orderly shutdown.
    virtual void start() {}
    virtual void stop() {}

    // Opens or focuses the quick capture panel, with the given office preselected when one is passed.
    virtual void showCapture(std::optional<QUuid> officeID) { Q_UNUSED(officeID); }
};

} // namespace lnh
