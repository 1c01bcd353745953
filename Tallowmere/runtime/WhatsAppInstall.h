#pragma once

// Puts the WhatsApp channel into a store: how the store makes its one coordinator (over the
// bundled client, with its state file `WhatsApp/state.json` beside the office's) and the runtime's
// messaging step, which runs the channel's pass.

#include <functional>
#include <memory>

namespace lnh {

class OfficeStore;
class WhatsAppCoordinator;
class WhatsAppRelayTransport;

namespace runtime {

// The channel's transport is the bundled client's unless `transport` makes another.
void installWhatsApp(OfficeStore& store, std::function<std::unique_ptr<WhatsAppRelayTransport>()> transport = {});

// The store's channel, made on first use; null when the store has no way to make one.
WhatsAppCoordinator* whatsAppCoordinator(OfficeStore& store);

} // namespace runtime

} // namespace lnh
