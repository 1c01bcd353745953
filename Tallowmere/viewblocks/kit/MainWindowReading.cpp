#include "viewblocks/kit/MainWindowReading.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

namespace lnh {

namespace {

// The application's main window: the active window's top level when it is one, else the first
// visible main window.
QWidget* mainWindow()
{
    if (QWidget* active = QApplication::activeWindow()) {
        QWidget* top = active->window();
        // A sheet over the main window is active while it is open; its parent window is the main one.
        while (top->parentWidget())
            top = top->parentWidget()->window();
        return top;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(top) && top->isVisible())
            return top;
    }
    return nullptr;
}

} // namespace

MainWindowReading MainWindowReading::now()
{
    MainWindowReading reading;
    QWidget* window = mainWindow();
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        reading.screen = screen->availableGeometry().size();
    if (window) {
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
            reading.content = main->centralWidget()->size();
        else
            reading.content = window->size();
    }
    return reading;
}

} // namespace lnh
