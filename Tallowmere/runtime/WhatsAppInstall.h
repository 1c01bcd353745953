#pragma once

// Puts the WhatsApp channel into a store: how the store makes its one coordinator (over the
// bundled client, with its state file `WhatsApp/state.json` beside the office's) and the runtime's
// messaging step, which runs the channel's pass.

namespace lnh {

class OfficeStore;
class WhatsAppCoordinator;

namespace runtime {

void installWhatsApp(OfficeStore& store);

// The store's channel, made on first use; null when the store has no way to make one.
WhatsAppCoordinator* whatsAppCoordinator(OfficeStore& store);

} // namespace runtime

} // namespace lnh
