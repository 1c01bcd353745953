#include "capture/DesktopCaptureShortcut.h"

#include <QPointer>

namespace lnh {

DesktopCaptureShortcut::DesktopCaptureShortcut(QDBusConnection bus, std::function<void()> action, QObject* parent)
    : QObject(parent), portal_(std::move(bus), action), keyGrab_(action)
{
}

DesktopCaptureShortcut::~DesktopCaptureShortcut()
{
    stop();
}

QCoro::Task<bool> DesktopCaptureShortcut::start(CaptureShortcutPreset preset)
{
    stop();
    const QUuid generation = QUuid::createUuid();
    generation_ = generation;
    const QPointer<DesktopCaptureShortcut> self(this);
    if (co_await portal_.start(preset))
        co_return true;
    if (!self || self->generation_ != generation)
        co_return false;
    co_return co_await self->keyGrab_.start(preset);
}

void DesktopCaptureShortcut::stop()
{
    generation_ = QUuid::createUuid();
    portal_.stop();
    keyGrab_.stop();
}

} // namespace lnh
