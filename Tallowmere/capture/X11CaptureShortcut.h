#pragma once

// The capture hot key on an X11 session without the portal's global shortcuts: a passive grab of
// the combination on the root window, made through the application's own connection to the X
// server, once for every state of the lock keys (Caps Lock, Num Lock and Scroll Lock, which the
// server otherwise counts as modifiers), and a filter of that connection's events that recognises
// its presses.

#include "capture/CaptureShortcut.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <vector>

struct xcb_connection_t;

namespace lnh {

// What grabbing a combination takes on one X server, as its keyboard is mapped now.
struct X11KeyGrabs {
    // One passive grab: a key with one exact set of modifiers on one root window.
    struct Grab {
        std::uint32_t root = 0;
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        bool operator==(const Grab&) const = default;
    };

    // Every key that carries the combination's key, on every root window, with the combination's
    // modifiers in every state of the lock keys; none when the keyboard has no such key.
    std::vector<Grab> grabs;
    // The combination's own modifiers, and the lock keys' modifiers that a press may carry besides.
    std::uint16_t modifiers = 0;
    std::uint16_t locks = 0;
};

namespace capture {

// The grabs that bind `preset` on the server that `connection` talks to.
X11KeyGrabs x11KeyGrabs(xcb_connection_t* connection, CaptureShortcutPreset preset);

} // namespace capture

class X11CaptureShortcut final : public QObject, public CaptureShortcutRegistration, private QAbstractNativeEventFilter {
public:
    explicit X11CaptureShortcut(std::function<void()> action, QObject* parent = nullptr);
    ~X11CaptureShortcut() override;

    // False when the application does not show its windows on an X server, when the keyboard has
    // no key for the combination, or when another client of the server already grabs it in any
    // lock-key state; then nothing stays grabbed.
    QCoro::Task<bool> start(CaptureShortcutPreset preset) override;
    void stop() override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    static void release(const std::vector<X11KeyGrabs::Grab>& grabs);

    std::function<void()> action_;
    // What is grabbed now; no grabs while unregistered.
    X11KeyGrabs grabs_;
    // Renewed by every start and stop, so that a press already on its way when they ran does nothing.
    QUuid generation_;
    bool filtering_ = false;
};

} // namespace lnh
