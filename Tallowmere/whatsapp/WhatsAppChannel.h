#pragma once

namespace lnh {

// The WhatsApp coordinator as the office store uses it.
class WhatsAppChannel {
public:
    virtual ~WhatsAppChannel() = default;
    // Ends the running client sessions and clears a pending link code; the channel resumes on
    // its next tick.
    virtual void suspend() = 0;
};

} // namespace lnh
