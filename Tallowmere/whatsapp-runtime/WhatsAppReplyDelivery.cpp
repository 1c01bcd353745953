#include "whatsapp-runtime/WhatsAppLocalTransport.h"

namespace lnh {

// Stubs: reply delivery, reconnecting and unlinking are being built.
QCoro::Task<WhatsAppRelayStatus> WhatsAppLocalTransport::flush(WhatsAppRelayConnection)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<WhatsAppRelayStatus> WhatsAppLocalTransport::reconnect(WhatsAppRelayConnection)
{
    notYetAvailable();
    co_return {};
}

QCoro::Task<void> WhatsAppLocalTransport::unlink(WhatsAppRelayConnection)
{
    notYetAvailable();
    co_return;
}

QCoro::Task<void> WhatsAppLocalTransport::dismiss(WhatsAppRelayConnection, WhatsAppBlockedMessage)
{
    notYetAvailable();
    co_return;
}

} // namespace lnh
