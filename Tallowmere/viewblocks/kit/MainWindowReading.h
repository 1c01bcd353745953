#pragma once

// What a sheet is sized against when it opens: the application's main window and its screen.

#include <QSize>

#include <optional>

namespace lnh {

struct MainWindowReading {
    // The visible area of the main window's screen (of the primary screen when there is no main
    // window or it has none); none without any screen.
    std::optional<QSize> screen;
    // The main window's content; none without a main window.
    std::optional<QSize> content;

    static MainWindowReading now();
};

} // namespace lnh
