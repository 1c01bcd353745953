#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>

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
