#pragma once

#include "extensions/ExtensionRecords.h"
#include "model/RunFailure.h"

#include <QString>

#include <functional>

namespace lnh {

struct Desk;

// The extension centre as the office store uses it: the database it owns and the two operations
// with which a request that waited for an extension's setup is released. The store creates it on
// first use and owns it for the rest of its life; everything runs on the main thread.
class ExtensionCenter {
public:
    virtual ~ExtensionCenter() = default;

    // The whole extension database as last written.
    virtual const ExtensionState& state() const = 0;

    // Grants (`enabled` true) or revokes an agent's access to an entry, recording the event
    // "Granted to <name>" or "Revoked from <name>" by `actor`. Refuses an entry that is gone, an
    // agent of another office, an archived agent or an office liaison, and, when granting, an
    // entry that is not usable; a refusal changes nothing.
    virtual Expected<void> grant(const QString& id, const Desk& desk, bool enabled, const QString& actor) = 0;

    // Clears the waiting request of an entry (waiting job and agent, requested grants and tools)
    // and records "Continued requesting agent" by `actor`. Changes nothing when it fails.
    virtual Expected<void> acknowledgeReady(const QString& id, const QString& actor) = 0;

    // Called after a write that may have made an entry usable (a passed connection check, a
    // changed read-only mark), so that tasks waiting for it resume. The store installs it; the
    // handler may call `grant` and `acknowledgeReady` of this same centre.
    std::function<void()> onReady;
};

} // namespace lnh
