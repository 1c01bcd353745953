#include "whatsapp/WhatsAppCoordinator.h"

namespace lnh {

// Stubs: the setup, linking, verification and control operations are being built.
QCoro::Task<void> WhatsAppCoordinator::prepareReview(WhatsAppSetupDraft) { co_return; }
QCoro::Task<void> WhatsAppCoordinator::installReviewedSetup() { co_return; }
QCoro::Task<void> WhatsAppCoordinator::beginLogin(WhatsAppRelayConnection) { co_return; }
QCoro::Task<void> WhatsAppCoordinator::checkLogin(WhatsAppRelayConnection) { co_return; }
QCoro::Task<void> WhatsAppCoordinator::checkConnection(WhatsAppRelayConnection) { co_return; }
QCoro::Task<void> WhatsAppCoordinator::reconnect(WhatsAppRelayConnection) { co_return; }
QCoro::Task<void> WhatsAppCoordinator::unlink(WhatsAppRelayConnection) { co_return; }
QCoro::Task<void> WhatsAppCoordinator::dismissBlockedMessage(WhatsAppRelayConnection) { co_return; }

bool WhatsAppCoordinator::canDeliver(const WhatsAppRelayConnection& connection) const
{
    if (!connection.isLocal() || passCancel_.isCancelled())
        return false;
    const std::optional<WhatsAppRelayConnection> saved = [&]() -> std::optional<WhatsAppRelayConnection> {
        for (const WhatsAppRelayConnection& candidate : state_.connections)
            if (candidate.id() == connection.id())
                return candidate;
        return std::nullopt;
    }();
    if (!saved || !saved->enabled)
        return false;
    const std::shared_ptr<WhatsAppOfficeJobs> office = jobs();
    return office && office->isCurrentDirector(connection.draft.officeID, connection.draft.directorID);
}

QCoro::Task<void> WhatsAppCoordinator::verify(WhatsAppRelayConnection, WhatsAppInboundMessage) { co_return; }
QCoro::Task<void> WhatsAppCoordinator::advanceVerification(WhatsAppRelayConnection) { co_return; }

} // namespace lnh
