#include "runtime/WhatsAppInstall.h"

#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/WhatsAppOfficeJobs.h"
#include "store/OfficeStore.h"
#include "whatsapp-runtime/WhatsAppLocalTransport.h"
#include "whatsapp/WhatsAppCoordinator.h"

#include <QPointer>

namespace lnh::runtime {

namespace {

QCoro::Task<void> messagingStep(QPointer<OfficeStore> store)
{
    if (!store)
        co_return;
    WhatsAppCoordinator* channel = whatsAppCoordinator(*store);
    if (!channel)
        co_return;
    // The store sets the step's handle before it starts; sleep cancels the pass through it.
    const std::optional<CancellationToken> handle = liveRuns(*store).messagingTick;
    co_await channel->tick(handle.value_or(CancellationToken()));
}

} // namespace

void installWhatsApp(OfficeStore& store, std::function<std::unique_ptr<WhatsAppRelayTransport>()> transport)
{
    if (!transport)
        transport = [] { return std::unique_ptr<WhatsAppRelayTransport>(WhatsAppLocalTransport::bundled()); };
    store.setControllerFactory<WhatsAppChannel>([transport](OfficeStore& owner, const QString& root) {
        return std::make_unique<WhatsAppCoordinator>(root + QStringLiteral("/WhatsApp/state.json"), transport(),
                                                     whatsAppOfficeJobs(owner));
    });
    runServices(store).messagingStep = [store = QPointer<OfficeStore>(&store)] { return messagingStep(store); };
}

WhatsAppCoordinator* whatsAppCoordinator(OfficeStore& store)
{
    return static_cast<WhatsAppCoordinator*>(store.controller<WhatsAppChannel>());
}

} // namespace lnh::runtime
