#pragma once

// The X11 side of app control: top-level windows and their owners, window capture and synthetic
// input through the XTEST extension.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace appcontrol {

struct TopLevelWindow {
    uint32_t id = 0;          // the client window's XID
    QString title;
    QRect bounds;             // in root coordinates
    QString gtkApplicationID; // _GTK_APPLICATION_ID
    QString kdeDesktopFile;   // _KDE_NET_WM_DESKTOP_FILE
    QString wmInstance;       // WM_CLASS, first part
    QString wmClass;          // WM_CLASS, second part
    uint32_t pid = 0;         // _NET_WM_PID, 0 when absent
};

class X11Display {
public:
    X11Display();
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // Viewable top-level client windows: children of the root, or the client window inside a
    // window manager's frame.
    std::vector<TopLevelWindow> topLevelWindows();
    std::optional<TopLevelWindow> window(uint32_t id);

    // The window's pixels as they are on screen now; a null image when they cannot be read.
    QImage capture(const TopLevelWindow& window);

    // Raises the window and gives it the keyboard focus.
    void activate(uint32_t id);
    // Presses and releases the keys of a chord (modifiers first). False when a key has no keycode.
    bool pressChord(const QStringList& pieces);
    void click(int x, int y);
    // Wheel steps at the point: direction is up, down, left or right.
    void scroll(int x, int y, const QString& direction, int amount);

    bool hasXTest();
    // The AT_SPI_BUS property of the root window, which the accessibility bus leaves there.
    QString accessibilityBusAddress();

private:
    uint32_t atom(const char* name);
    QString stringProperty(uint32_t window, uint32_t property);
    QByteArray rawProperty(uint32_t window, uint32_t property, uint32_t type = 0);
    std::optional<TopLevelWindow> describe(uint32_t client, uint32_t frame);
    uint32_t findClient(uint32_t window, int depth);
    void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0);
    void sync();

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
};

// Whether the desktop session runs on Wayland, where windows have no ids that other programs may
// use and every capture or input needs the owner's consent.
bool isWaylandSession();

} // namespace appcontrol
