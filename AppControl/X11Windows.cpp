#include "X11Windows.h"

#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace appcontrol {

namespace {

template <typename T>
struct Freed {
    T* p;
    explicit Freed(T* value) : p(value) {}
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Keysyms of the keys a chord may name.
uint32_t keysymFor(const QString& key)
{
    static const std::map<QString, uint32_t> named{
        {QStringLiteral("return"), 0xff0d},   {QStringLiteral("enter"), 0xff0d},    {QStringLiteral("tab"), 0xff09},
        {QStringLiteral("escape"), 0xff1b},   {QStringLiteral("esc"), 0xff1b},      {QStringLiteral("delete"), 0xff08},
        {QStringLiteral("backspace"), 0xff08}, {QStringLiteral("forwarddelete"), 0xffff},
        {QStringLiteral("up"), 0xff52},       {QStringLiteral("down"), 0xff54},     {QStringLiteral("left"), 0xff51},
        {QStringLiteral("right"), 0xff53},    {QStringLiteral("space"), 0x20},      {QStringLiteral("home"), 0xff50},
        {QStringLiteral("end"), 0xff57},      {QStringLiteral("pageup"), 0xff55},   {QStringLiteral("pagedown"), 0xff56},
        {QStringLiteral("shift"), 0xffe1},    {QStringLiteral("ctrl"), 0xffe3},     {QStringLiteral("control"), 0xffe3},
        {QStringLiteral("option"), 0xffe9},   {QStringLiteral("alt"), 0xffe9},      {QStringLiteral("cmd"), 0xffeb},
        {QStringLiteral("command"), 0xffeb},
    };
    if (auto it = named.find(key); it != named.end())
        return it->second;
    if (key.size() == 1 && key.at(0).isLetterOrNumber() && key.at(0).unicode() < 128)
        return key.at(0).toLower().unicode();
    if (key.size() >= 2 && key.at(0) == u'f') {
        bool ok = false;
        const int n = key.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12)
            return 0xffbe + uint32_t(n - 1);
    }
    return 0;
}

} // namespace

bool isWaylandSession()
{
    return !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty()
           || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

X11Display::X11Display()
{
    if (isWaylandSession() || qEnvironmentVariable("DISPLAY").isEmpty())
        return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = it.data->root;
}

X11Display::~X11Display()
{
    if (connection_)
        xcb_disconnect(connection_);
}

uint32_t X11Display::atom(const char* name)
{
    Freed reply(xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

QByteArray X11Display::rawProperty(uint32_t window, uint32_t property, uint32_t type)
{
    if (!property)
        return {};
    Freed reply(xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property,
                                                                     type ? type : uint32_t(XCB_GET_PROPERTY_TYPE_ANY), 0, 16384),
                                       nullptr));
    if (!reply || reply->type == XCB_NONE)
        return {};
    const int bytes = xcb_get_property_value_length(reply.p);
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.p)), bytes);
}

QString X11Display::stringProperty(uint32_t window, uint32_t property)
{
    QByteArray value = rawProperty(window, property);
    while (value.endsWith('\0'))
        value.chop(1);
    return QString::fromUtf8(value);
}

uint32_t X11Display::findClient(uint32_t window, int depth)
{
    static uint32_t wmState = 0;
    if (!wmState)
        wmState = atom("WM_STATE");
    if (!rawProperty(window, wmState).isEmpty() || !rawProperty(window, XCB_ATOM_WM_CLASS).isEmpty())
        return window;
    if (depth == 0)
        return 0;
    Freed tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree)
        return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    for (int i = xcb_query_tree_children_length(tree.p) - 1; i >= 0; --i)
        if (uint32_t client = findClient(children[i], depth - 1))
            return client;
    return 0;
}

std::optional<TopLevelWindow> X11Display::describe(uint32_t client, uint32_t frame)
{
    Freed attributes(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, frame), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect)
        return std::nullopt;
    Freed geometry(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, client), nullptr));
    if (!geometry)
        return std::nullopt;
    Freed translated(xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, client, root_, 0, 0), nullptr));
    TopLevelWindow window;
    window.id = client;
    window.bounds = QRect(translated ? translated->dst_x : geometry->x, translated ? translated->dst_y : geometry->y,
                          geometry->width, geometry->height);
    window.title = stringProperty(client, atom("_NET_WM_NAME"));
    if (window.title.isEmpty())
        window.title = QString::fromLatin1(rawProperty(client, XCB_ATOM_WM_NAME)).remove(QChar(0));
    window.gtkApplicationID = stringProperty(client, atom("_GTK_APPLICATION_ID"));
    window.kdeDesktopFile = stringProperty(client, atom("_KDE_NET_WM_DESKTOP_FILE"));
    const QList<QByteArray> wmClass = rawProperty(client, XCB_ATOM_WM_CLASS).split('\0');
    if (wmClass.size() >= 1)
        window.wmInstance = QString::fromUtf8(wmClass.at(0));
    if (wmClass.size() >= 2)
        window.wmClass = QString::fromUtf8(wmClass.at(1));
    const QByteArray pid = rawProperty(client, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid.size() >= 4)
        window.pid = *reinterpret_cast<const uint32_t*>(pid.constData());
    return window;
}

std::vector<TopLevelWindow> X11Display::topLevelWindows()
{
    std::vector<TopLevelWindow> windows;
    if (!connection_)
        return windows;
    Freed tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    // Top of the stacking order first.
    for (int i = count - 1; i >= 0; --i) {
        const uint32_t client = findClient(children[i], 2);
        if (!client)
            continue;
        if (auto window = describe(client, children[i]))
            windows.push_back(*window);
    }
    return windows;
}

std::optional<TopLevelWindow> X11Display::window(uint32_t id)
{
    for (const TopLevelWindow& window : topLevelWindows())
        if (window.id == id)
            return window;
    return std::nullopt;
}

QImage X11Display::capture(const TopLevelWindow& window)
{
    if (!connection_ || window.bounds.isEmpty())
        return {};
    Freed rootGeometry(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    if (!rootGeometry)
        return {};
    // The server gives only pixels that are on the screen: a window partly beyond its edge is
    // captured as far as it is visible.
    const QRect visible = window.bounds.intersected(QRect(0, 0, rootGeometry->width, rootGeometry->height));
    if (visible.isEmpty())
        return {};
    const QPoint offset = visible.topLeft() - window.bounds.topLeft();
    Freed image(xcb_get_image_reply(connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, int16_t(offset.x()),
                                                               int16_t(offset.y()), uint16_t(visible.width()), uint16_t(visible.height()), ~0u),
                                    nullptr));
    if (!image)
        return {};
    const int width = visible.width();
    const int height = visible.height();
    const int bytes = xcb_get_image_data_length(image.p);
    // Depths 24 and 32 come as 32 bits per pixel, blue first; other visuals are not captured.
    if ((image->depth != 24 && image->depth != 32) || bytes < width * height * 4)
        return {};
    QImage copy(xcb_get_image_data(image.p), width, height, width * 4, QImage::Format_RGB32);
    return copy.copy();
}

void X11Display::sync()
{
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11Display::activate(uint32_t id)
{
    if (!connection_)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // A window manager takes the request for the active window; without one, the focus is set
    // directly.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
    sync();
}

bool X11Display::hasXTest()
{
    if (!connection_)
        return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_test_id);
    return extension && extension->present;
}

void X11Display::fake(uint8_t type, uint8_t detail, int x, int y)
{
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, int16_t(x),
                        int16_t(y), 0);
}

bool X11Display::pressChord(const QStringList& pieces)
{
    if (!connection_ || pieces.isEmpty())
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    Freed mapping(xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, first, uint8_t(count)), nullptr));
    if (!mapping)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.p);
    const int perCode = mapping->keysyms_per_keycode;
    std::vector<uint8_t> codes;
    for (const QString& piece : pieces) {
        const uint32_t sym = keysymFor(piece);
        uint8_t found = 0;
        for (int i = 0; sym && i < count && !found; ++i)
            for (int j = 0; j < std::min(perCode, 2); ++j)
                if (syms[i * perCode + j] == sym) {
                    found = uint8_t(first + i);
                    break;
                }
        if (!found)
            return false;
        codes.push_back(found);
    }
    for (uint8_t code : codes)
        fake(XCB_KEY_PRESS, code);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    sync();
    return true;
}

void X11Display::click(int x, int y)
{
    if (!connection_)
        return;
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    sync();
}

void X11Display::scroll(int x, int y, const QString& direction, int amount)
{
    if (!connection_)
        return;
    const uint8_t button = direction == QStringLiteral("up")     ? 4
                           : direction == QStringLiteral("down") ? 5
                           : direction == QStringLiteral("left") ? 6
                                                                 : 7;
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    for (int i = 0; i < amount; ++i) {
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
    }
    sync();
}

QString X11Display::accessibilityBusAddress()
{
    if (!connection_)
        return {};
    return stringProperty(root_, atom("AT_SPI_BUS"));
}

} // namespace appcontrol
