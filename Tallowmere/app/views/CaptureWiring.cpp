#include "app/views/CaptureWiring.h"

#include "lifecycle/AppLifecycle.h"
#include "store/OfficeStore.h"

namespace lnh {

namespace {

CaptureShortcutChoice shortcutChoice(const LifecyclePreferences& preferences)
{
    return {preferences.captureShortcut, preferences.captureShortcutPreset};
}

} // namespace

void capture::install(OfficeStore& store, CaptureSetup setup)
{
    store.setControllerFactory<QuickCapture>([setup = std::move(setup)](OfficeStore& owner, const QString&) {
        auto made = std::make_unique<CaptureController>(setup);
        // The hot key is bound as the preferences say, and again whenever they change.
        if (AppLifecycle* lifecycle = lifecycle::controller(owner)) {
            CaptureController* capture = made.get();
            capture->setShortcutChoice(shortcutChoice(lifecycle->preferences()));
            QObject::connect(lifecycle, &AppLifecycle::changed, capture, [lifecycle, capture](AppLifecycle::Property property) {
                if (property == AppLifecycle::Property::preferences)
                    capture->setShortcutChoice(shortcutChoice(lifecycle->preferences()));
            });
        }
        return std::unique_ptr<QuickCapture>(std::move(made));
    });
}

CaptureController* capture::controller(OfficeStore& store)
{
    return dynamic_cast<CaptureController*>(store.controller<QuickCapture>());
}

} // namespace lnh
