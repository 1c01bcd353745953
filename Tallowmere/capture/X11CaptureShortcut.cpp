#include "capture/X11CaptureShortcut.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcHotKey, "lanternhall.capture")

// The keysyms the grab looks up (the X protocol's own values).
constexpr xcb_keysym_t keysymSpace = 0x0020;
constexpr xcb_keysym_t keysymJ = 0x006a;
constexpr xcb_keysym_t keysymK = 0x006b;
constexpr xcb_keysym_t keysymAltLeft = 0xffe9;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;
constexpr xcb_keysym_t keysymScrollLock = 0xff14;

// The eight modifier bits of a key event's state; the rest are pointer buttons and the layout group.
constexpr std::uint16_t keyModifierBits = 0x00ff;

template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPointer<Reply> owned(Reply* reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

xcb_keysym_t keysymOf(CaptureShortcutPreset preset)
{
    switch (preset) {
    case CaptureShortcutPreset::controlOptionShiftJ:
        return keysymJ;
    case CaptureShortcutPreset::controlOptionShiftK:
        return keysymK;
    case CaptureShortcutPreset::controlOptionShiftSpace:
        break;
    }
    return keysymSpace;
}

// The application's connection to its X server; none unless its windows are shown on one.
xcb_connection_t* applicationConnection()
{
    if (!qGuiApp)
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The server's keyboard as it is mapped now: which keys carry a keysym, and which modifiers they are.
class KeyboardMap {
public:
    explicit KeyboardMap(xcb_connection_t* connection)
        : first_(xcb_get_setup(connection)->min_keycode),
          keys_(owned(xcb_get_keyboard_mapping_reply(
              connection,
              xcb_get_keyboard_mapping(connection, first_, xcb_get_setup(connection)->max_keycode - first_ + 1),
              nullptr))),
          modifiers_(owned(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr)))
    {
    }

    // Every key that carries `keysym` at any of its levels.
    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const
    {
        std::vector<xcb_keycode_t> found;
        if (!keys_ || keys_->keysyms_per_keycode == 0)
            return found;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keys_.get());
        const int count = xcb_get_keyboard_mapping_keysyms_length(keys_.get());
        const int perKey = keys_->keysyms_per_keycode;
        for (int key = 0; key * perKey < count; ++key) {
            const xcb_keysym_t* levels = keysyms + key * perKey;
            const xcb_keysym_t* end = levels + std::min(perKey, count - key * perKey);
            if (std::find(levels, end, keysym) != end)
                found.push_back(static_cast<xcb_keycode_t>(first_ + key));
        }
        return found;
    }

    // The modifier bits of the keys that carry `keysym`; none when no modifier holds such a key.
    std::uint16_t modifierOf(xcb_keysym_t keysym) const
    {
        if (!modifiers_)
            return 0;
        const std::vector<xcb_keycode_t> keys = keycodes(keysym);
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers_.get());
        const int perModifier = modifiers_->keycodes_per_modifier;
        std::uint16_t mask = 0;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int slot = 0; slot < perModifier; ++slot) {
                const xcb_keycode_t code = codes[modifier * perModifier + slot];
                if (code != 0 && std::find(keys.begin(), keys.end(), code) != keys.end())
                    mask |= std::uint16_t(1u << modifier);
            }
        }
        return mask;
    }

private:
    xcb_keycode_t first_;
    ReplyPointer<xcb_get_keyboard_mapping_reply_t> keys_;
    ReplyPointer<xcb_get_modifier_mapping_reply_t> modifiers_;
};

} // namespace

X11KeyGrabs capture::x11KeyGrabs(xcb_connection_t* connection, CaptureShortcutPreset preset)
{
    X11KeyGrabs plan;
    const KeyboardMap keyboard(connection);
    const std::vector<xcb_keycode_t> keys = keyboard.keycodes(keysymOf(preset));
    const std::uint16_t alt = keyboard.modifierOf(keysymAltLeft);
    plan.modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | (alt ? alt : std::uint16_t(XCB_MOD_MASK_1));
    plan.locks = (XCB_MOD_MASK_LOCK | keyboard.modifierOf(keysymNumLock) | keyboard.modifierOf(keysymScrollLock))
                 & ~plan.modifiers;
    // The server matches a grab's modifiers exactly, so each state of the lock keys is a grab of its own.
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen)) {
        for (const xcb_keycode_t key : keys) {
            for (std::uint16_t lockState = plan.locks;; lockState = (lockState - 1) & plan.locks) {
                plan.grabs.push_back({screen.data->root, key, std::uint16_t(plan.modifiers | lockState)});
                if (lockState == 0)
                    break;
            }
        }
    }
    return plan;
}

X11CaptureShortcut::X11CaptureShortcut(std::function<void()> action, QObject* parent)
    : QObject(parent), action_(std::move(action))
{
}

X11CaptureShortcut::~X11CaptureShortcut()
{
    stop();
}

QCoro::Task<bool> X11CaptureShortcut::start(CaptureShortcutPreset preset)
{
    stop();
    xcb_connection_t* connection = applicationConnection();
    if (!connection)
        co_return false;
    X11KeyGrabs wanted = capture::x11KeyGrabs(connection, preset);
    if (wanted.grabs.empty()) {
        qCWarning(lcHotKey) << "The keyboard has no key for the capture hot key" << capture::label(preset);
        co_return false;
    }
    // Events go to the root window even while one of our own windows has the keyboard, so that
    // the filter sees every press.
    std::vector<xcb_void_cookie_t> requests;
    requests.reserve(wanted.grabs.size());
    for (const X11KeyGrabs::Grab& grab : wanted.grabs)
        requests.push_back(xcb_grab_key_checked(connection, 0, grab.root, grab.modifiers, grab.keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::vector<X11KeyGrabs::Grab> made;
    std::optional<int> refusal;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        if (const auto error = owned(xcb_request_check(connection, requests[index]))) {
            if (!refusal)
                refusal = error->error_code;
        } else {
            made.push_back(wanted.grabs[index]);
        }
    }
    if (refusal) {
        // BadAccess (10): another client holds the combination.
        qCWarning(lcHotKey) << "The X server refused to grab the capture hot key" << capture::label(preset)
                            << "with error" << *refusal;
        release(made);
        co_return false;
    }
    grabs_ = std::move(wanted);
    generation_ = QUuid::createUuid();
    QCoreApplication::instance()->installNativeEventFilter(this);
    filtering_ = true;
    co_return true;
}

void X11CaptureShortcut::stop()
{
    generation_ = QUuid::createUuid();
    if (filtering_) {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
        filtering_ = false;
    }
    release(std::exchange(grabs_, {}).grabs);
}

void X11CaptureShortcut::release(const std::vector<X11KeyGrabs::Grab>& grabs)
{
    xcb_connection_t* connection = applicationConnection();
    // Without the application's connection the server has dropped its grabs already.
    if (!connection || grabs.empty())
        return;
    for (const X11KeyGrabs::Grab& grab : grabs)
        xcb_ungrab_key(connection, grab.keycode, grab.root, grab.modifiers);
    xcb_flush(connection);
}

bool X11CaptureShortcut::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t" || grabs_.grabs.empty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    const std::uint16_t modifiers = press->state & keyModifierBits & ~grabs_.locks;
    const bool ours = modifiers == grabs_.modifiers
                      && std::any_of(grabs_.grabs.begin(), grabs_.grabs.end(), [&](const X11KeyGrabs::Grab& grab) {
                             return grab.root == press->event && grab.keycode == press->detail;
                         });
    if (!ours)
        return false;
    // The action runs after the event has been handled, and only while this grab still stands.
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_] {
            if (generation == generation_ && !grabs_.grabs.empty() && action_)
                action_();
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace lnh
