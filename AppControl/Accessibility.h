#pragma once

// The accessibility side of app control: the accessibility bus over D-Bus, the tree of one
// application window, element actions and typing into the focused editable text.

#include <QDBusConnection>
#include <QJsonArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace appcontrol {

struct AccessibleRef {
    QString service;
    QString path;
    bool operator==(const AccessibleRef&) const = default;
};

struct AccessibleNode {
    AccessibleRef ref;
    QString role;
    QString name;
    QStringList interfaces;
    QStringList actions;
    QRect bounds; // screen coordinates; empty when the element has no component
    bool focused = false;
    bool showing = false;
    bool enabled = false;
    bool editable = false;
    int depth = 0;
    int parent = -1; // index of the parent in the walk, -1 for the window
};

class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();

    // Whether the accessibility bus answers and says it is enabled.
    static bool enabled();
    bool connected() const { return connected_; }

    // The accessible window of the X11 window of process `pid` titled `title` at `bounds`.
    std::optional<AccessibleRef> findWindow(uint32_t pid, const QString& title, const QRect& bounds);
    // The window's tree, depth first, at most `maxElements` elements `maxDepth` levels deep.
    // Elements that are not showing are left out with everything below them. The walk ends early,
    // marked truncated, at `deadlineMs` milliseconds.
    QList<AccessibleNode> tree(const AccessibleRef& window, int maxDepth, int maxElements, qint64 deadlineMs, bool* truncated);

    // Performs the element's action that stands for a click; false when it has none or it failed.
    bool doDefaultAction(const AccessibleRef& element);
    // Writes text at the caret of an editable text, first emptying it when `clear`.
    bool typeInto(const AccessibleRef& element, const QString& text, bool clear);
    QRect extents(const AccessibleRef& element);

private:
    QDBusConnection bus_;
    bool connected_ = false;
};

} // namespace appcontrol
