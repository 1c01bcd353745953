#include "capture/CaptureShortcut.h"

namespace lnh {

void CaptureShortcutProbe::receive(const QDateTime& now)
{
    switch (status) {
    case Status::waiting:
        if (!deadline)
            return;
        status = now <= *deadline ? Status::passed : Status::receivedLater;
        deadline.reset();
        return;
    case Status::timedOut:
        status = Status::receivedLater;
        return;
    case Status::idle:
    case Status::passed:
    case Status::receivedLater:
        return;
    }
}

void CaptureShortcutProbe::expire(const QDateTime& now)
{
    if (status != Status::waiting || !deadline || now < *deadline)
        return;
    status = Status::timedOut;
    deadline.reset();
}

QString capture::label(CaptureShortcutPreset preset)
{
    switch (preset) {
    case CaptureShortcutPreset::controlOptionShiftJ:
        return QStringLiteral("Control\u2013Alt\u2013Shift\u2013J");
    case CaptureShortcutPreset::controlOptionShiftK:
        return QStringLiteral("Control\u2013Alt\u2013Shift\u2013K");
    case CaptureShortcutPreset::controlOptionShiftSpace:
        break;
    }
    return QStringLiteral("Control\u2013Alt\u2013Shift\u2013Space");
}

QString capture::portalTrigger(CaptureShortcutPreset preset)
{
    switch (preset) {
    case CaptureShortcutPreset::controlOptionShiftJ:
        return QStringLiteral("CTRL+ALT+SHIFT+j");
    case CaptureShortcutPreset::controlOptionShiftK:
        return QStringLiteral("CTRL+ALT+SHIFT+k");
    case CaptureShortcutPreset::controlOptionShiftSpace:
        break;
    }
    return QStringLiteral("CTRL+ALT+SHIFT+space");
}

QString capture::hotKeyName(CaptureShortcutStatus status, std::optional<CaptureShortcutPreset> preset)
{
    if (status != CaptureShortcutStatus::registered)
        return QStringLiteral("Quick capture");
    return label(preset.value_or(defaultPreset));
}

} // namespace lnh
