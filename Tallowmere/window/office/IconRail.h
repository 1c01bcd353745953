#pragma once

// The collapsed left column of the office window: the company's initial, a symbol button per
// page, the shown office's agents, and at the bottom adding an office and the office's settings.
// It keeps no state of its own: every click changes the window's state and reports it, and
// refresh() shows the document and the window's state again.

#include "viewblocks/state/OfficeWindowState.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace lnh {

struct OfficePageInfo;

class OfficeSymbolButton;
class RailAgentButton;
class RailPageButton;
template <typename Row>
class KeyedRows;

class IconRail : public QWidget {
    Q_OBJECT

public:
    // The column's width; the window draws the line to its right.
    static constexpr int columnWidth = 60;

    // `changed` runs after every change a click makes to `state`.
    IconRail(OfficeWindowState& state, std::function<void()> changed, QWidget* parent = nullptr);
    ~IconRail() override;

    // Reads the document and the window's state again and updates the buttons in place.
    void refresh();

    // The rail never holds the window taller than its own minimum: on a low window the agents'
    // area shrinks away first, then the bottom buttons are cut.
    QSize minimumSizeHint() const override { return {columnWidth, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct PageButton {
        const OfficePageInfo* page;
        RailPageButton* button;
    };

    void act(const std::function<void()>& change);
    void refreshAgents();

    OfficeWindowState& state_;
    std::function<void()> changed_;

    QLabel* monogram_ = nullptr;
    QList<PageButton> pages_;
    QVBoxLayout* agentLayout_ = nullptr;
    std::unique_ptr<KeyedRows<RailAgentButton>> agents_;
    OfficeSymbolButton* settings_ = nullptr;
};

} // namespace lnh
