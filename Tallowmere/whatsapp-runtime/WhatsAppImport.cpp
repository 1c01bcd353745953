#include "whatsapp-runtime/WhatsAppLocalTransport.h"

namespace lnh {

// Stub: message import and the inbox are being built.
QCoro::Task<QList<WhatsAppInboundMessage>> WhatsAppLocalTransport::pull(WhatsAppRelayConnection,
                                                                        std::optional<QString>)
{
    notYetAvailable();
    co_return {};
}

} // namespace lnh
