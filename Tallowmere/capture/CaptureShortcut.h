#pragma once

// The global capture hot key: the three combinations the owner can choose, whether the desktop
// accepted one, and the keyboard test that proves a press really arrives.
//
// Linux has no application-wide hot-key call. Where the desktop portal offers global shortcuts the
// application binds one named "capture" there, with the chosen combination as its preferred
// trigger; the desktop may show its own dialog, choose another trigger or refuse. On an X11
// session without that portal, or where it refuses, the application grabs the combination on the
// X server's root window instead. Where neither works the hot key is unavailable and the owner
// binds `Lanternhall --capture` in the desktop's own shortcut settings.

#include "model/CaptureRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace lnh {

enum class CaptureShortcutStatus { disabled, registered, unavailable };

// The keyboard test: a window of time in which a press must arrive.
struct CaptureShortcutProbe {
    enum class Status { idle, waiting, passed, timedOut, receivedLater };

    Status status = Status::idle;
    std::optional<QDateTime> deadline; // only while waiting

    // A press at `now`: passes within the window (the deadline itself included), counts as late
    // after it or after a timeout; otherwise changes nothing.
    void receive(const QDateTime& now);
    // The window may have ended at `now`: a waiting test at or past its deadline times out.
    void expire(const QDateTime& now);

    bool operator==(const CaptureShortcutProbe&) const = default;
};

// A registered hot key whose presses run the action it was made with.
class CaptureShortcutRegistration {
public:
    virtual ~CaptureShortcutRegistration() = default;
    // Registers the combination, undoing an earlier registration of this object first; true when
    // presses will now run the action.
    virtual QCoro::Task<bool> start(CaptureShortcutPreset preset) = 0;
    // Unregisters; presses that arrive afterwards, even ones already on their way, do nothing.
    // Safe in any state, also while a start is still waiting for the desktop.
    virtual void stop() = 0;
};

namespace capture {

inline constexpr CaptureShortcutPreset defaultPreset = CaptureShortcutPreset::controlOptionShiftSpace;
inline constexpr CaptureShortcutPreset presets[] = {CaptureShortcutPreset::controlOptionShiftSpace,
                                                    CaptureShortcutPreset::controlOptionShiftJ,
                                                    CaptureShortcutPreset::controlOptionShiftK};

// The owner's name of a combination, its words joined by en dashes: "Control–Alt–Shift–J".
QString label(CaptureShortcutPreset preset);
// The combination in the portal's trigger notation: "CTRL+ALT+SHIFT+j".
QString portalTrigger(CaptureShortcutPreset preset);
// What the capture panel's note names: the chosen combination while it is registered, else
// "Quick capture".
QString hotKeyName(CaptureShortcutStatus status, std::optional<CaptureShortcutPreset> preset);

} // namespace capture

} // namespace lnh
