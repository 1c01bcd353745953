#pragma once

// The floating window of quick capture: a tool window that stays above the others, 620 by 620,
// centred on the screen, holding a fresh capture view. Wayland compositors may decline to give it
// the keyboard when it opens.

#include "capture/CaptureController.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace lnh {

class OfficeStore;
class QuickCaptureView;

class CapturePanel : public QWidget {
    Q_OBJECT
public:
    // `close` is what the view's close button and a successful send do.
    CapturePanel(OfficeStore& store, std::optional<QUuid> officeID, std::function<void()> close,
                 QWidget* parent = nullptr);

    QuickCaptureView* view() const { return view_; }
    // Centres the panel on its screen, shows it, brings it to the front and asks for the keyboard.
    void present();

Q_SIGNALS:
    // The panel was closed, by its close button or by the desktop.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QuickCaptureView* view_;
};

// Opens a capture controller's panels as these windows on `store`, with the hot key's name kept
// current in the panel's note.
CapturePanelFactory capturePanels(OfficeStore& store);

} // namespace lnh
