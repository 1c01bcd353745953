#pragma once

// The bar at the top of the office window's main column: the sidebar toggle, the shown office's
// name under the company, how much of its work is under way, the subscriptions' usage and the
// pause of its task delivery.
// It keeps no state of its own: every click changes the window's state or the document and reports
// it, and refresh() shows both again.

#include <QColor>
#include <QWidget>

#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;

namespace lnh {

class ElidedLabel;
class OfficeQuietButton;
class OfficeSymbolButton;
class UsageToolbar;
class OfficeWindowState;

class OfficeTopBar : public QWidget {
    Q_OBJECT

public:
    // The bar's height, above its one-pixel bottom line.
    static constexpr int barHeight = 52;

    // `changed` runs after every change a click makes.
    OfficeTopBar(OfficeWindowState& state, std::function<void()> changed, QWidget* parent = nullptr);

    // Reads the document and the window's state again and updates the bar in place.
    void refresh();
    // Puts a control of the window's own at the right end of the bar.
    void addTrailingWidget(QWidget* widget);

    // Switches between the sidebar and the narrow rail; Ctrl+\ anywhere in the window does the same.
    QAction* toggleSidebarAction() const { return toggleSidebar_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void act(const std::function<void()>& change);
    void togglePause();

    OfficeWindowState& state_;
    std::function<void()> changed_;

    QHBoxLayout* row_ = nullptr;
    QAction* toggleSidebar_ = nullptr;
    OfficeSymbolButton* sidebarButton_ = nullptr;
    QLabel* building_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* subtitle_ = nullptr;
    QWidget* activeCount_ = nullptr;
    QLabel* activeSymbol_ = nullptr;
    QLabel* activeText_ = nullptr;
    UsageToolbar* usage_ = nullptr;
    OfficeQuietButton* pause_ = nullptr;
    QColor mutedShown_;
    QColor mintShown_;
    qreal ratioShown_ = 0;
};

} // namespace lnh
