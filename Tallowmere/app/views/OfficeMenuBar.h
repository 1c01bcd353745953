#pragma once

// The menu of the tray icon: the owner's way back into the office, into capture and settings, and
// out of the app while the office window is closed. Its texts follow the store.

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QDialog;
class QMenu;

namespace lnh {

class BootTimer;
class OfficeStore;

class OfficeMenuBar : public QObject {
    Q_OBJECT

public:
    // How long "Settings …" waits after showing the office before asking for the settings page.
    static constexpr int settingsDelayMs = 150;

    explicit OfficeMenuBar(OfficeStore& store, QObject* parent = nullptr);
    ~OfficeMenuBar() override;

    QMenu* menu() const { return menu_; }
    // Reads the company name, the team's state and the runtime description again.
    void refresh();

private:
    // Brings the office forward with a sheet saying that `what` is not available yet; while that
    // sheet is open, brings it forward instead of stacking another.
    void showLater(const QString& what);

    QPointer<OfficeStore> store_;
    QMenu* menu_;
    QAction* company_;
    QAction* team_;
    QAction* runtime_;
    std::unique_ptr<BootTimer> settingsDelay_;
    QPointer<QDialog> later_;
};

} // namespace lnh
