#include "whatsapp/WhatsAppCoordinator.h"

namespace lnh {

// Stubs: the channel pass is being built.
QCoro::Task<void> WhatsAppCoordinator::tick(CancellationToken) { co_return; }

QString WhatsAppCoordinator::boundedReply(const QString& text)
{
    return text;
}

} // namespace lnh
