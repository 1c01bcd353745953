#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class QLabel;
class QSystemTrayIcon;

namespace lnh {

class AppDelegate;
class OfficeMenuBar;
class OfficeRuntime;
class OfficeStore;
class OfficeView;
class OfficeWindowPresentation;
class SystemPower;

// The office window. Closing it hides it; whether that leads to the quit question is the
// delegate's decision.
class OfficeWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumContentWidth = 1160;
    static constexpr int minimumContentHeight = 650;
    // Room kept for the window manager's frame and title bar, which a window learns of only once
    // it is shown.
    static constexpr QSize frameAllowance{16, 48};

    // The size the window opens at on a screen whose work area is `available`: the default where
    // that fits, else as much of the work area as the frame leaves.
    static QSize openingSize(const QSize& available);
    // The smallest the window may be made there: the content's minimum where the screen has room
    // for it, else the opening size, so that no part of the window lies beyond the screen.
    static QSize smallestSize(const QSize& available);

    OfficeWindow(OfficeStore& store, AppDelegate& delegate);

    OfficeWindowPresentation& presentation() const { return *presentation_; }
    OfficeView* view() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildContent();

    OfficeStore& store_;
    AppDelegate& delegate_;
    OfficeWindowPresentation* presentation_;
    QPointer<OfficeView> view_;
};

// The application of the resident host: the one store of the process, the office window, its
// menus and the tray icon.
class OfficeApplication : public QObject {
    Q_OBJECT

public:
    // Creates the store on the given state file and everything that shows it.
    explicit OfficeApplication(const QString& stateFile, QObject* parent = nullptr);
    ~OfficeApplication() override;

    OfficeStore& store() const { return *store_; }
    AppDelegate& delegate() const { return *delegate_; }
    OfficeWindow* window() const { return window_; }
    QSystemTrayIcon* tray() const { return tray_; }
    OfficeMenuBar* menuBar() const { return menuBar_; }

    // Shows the office window for the first time.
    void showWindow();

private:
    void openWindow();
    void followTheme();
    void installTray();

    std::unique_ptr<OfficeStore> store_;
    std::unique_ptr<SystemPower> power_;
    std::unique_ptr<AppDelegate> delegate_;
    QPointer<OfficeWindow> window_;
    QSystemTrayIcon* tray_ = nullptr;
    OfficeMenuBar* menuBar_ = nullptr;
    // The one runtime of the office, made when the delegate starts it.
    std::unique_ptr<OfficeRuntime> runtime_;
};

} // namespace lnh
