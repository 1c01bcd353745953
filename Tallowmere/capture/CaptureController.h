#pragma once

// The capture controller: the quick capture panel and the global hot key that opens it. The
// application makes one per office store and wires it to the app's preferences, which keep
// whether the hot key is wanted and its combination (setShortcutChoice); it binds nothing before
// start().

#include "capture/CaptureShortcut.h"
#include "capture/QuickCapture.h"
#include "model/Date.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class BootTimer;
class CaptureController;
class CaptureShortcutRegistration;
class VoiceCapture;

// The capture panel as the controller holds it. Dropping it lets the window go once the event
// that closed it has been handled.
class CapturePanelWindow {
public:
    virtual ~CapturePanelWindow() = default;
    virtual bool isVisible() const = 0;
    // Centres it, shows it at the front and asks for the keyboard.
    virtual void present() = 0;
    // Closes the window without reporting the closing back.
    virtual void close() = 0;
    // Takes it off the screen without closing it: the window, what was typed in it and its
    // dictation stay until the next opening replaces them.
    virtual void orderOut() = 0;
};

// What a new panel is made with: its office to preselect, its own dictation controller, the
// controller (for the hot key's name), what its close button and a send do (`close`), and what
// closing it from the desktop reports (`closed`).
struct CapturePanelRequest {
    std::optional<QUuid> officeID;
    VoiceCapture& voice;
    CaptureController& controller;
    std::function<void()> close;
    std::function<void()> closed;
};
using CapturePanelFactory = std::function<std::unique_ptr<CapturePanelWindow>(const CapturePanelRequest&)>;
// Makes a hot-key registration whose presses run the given action.
using CaptureShortcutFactory = std::function<std::unique_ptr<CaptureShortcutRegistration>(std::function<void()> press)>;

// What the controller reaches outside itself; the application hands in the live values.
struct CaptureSetup {
    // The interface's maker of capture panels; without one, showCapture() opens nothing.
    CapturePanelFactory panelFactory;
    // Makes the hot key's registration; when unset, the desktop portal's global shortcuts or, on an
    // X11 session without them, a key grab on the X server.
    CaptureShortcutFactory shortcutFactory;
};

// Whether the owner wants the hot key, and with which combination (none: the default one).
struct CaptureShortcutChoice {
    bool enabled = true;
    std::optional<CaptureShortcutPreset> preset;
    bool operator==(const CaptureShortcutChoice&) const = default;
};

class CaptureController final : public QObject, public QuickCapture {
    Q_OBJECT

public:
    // The observed fields.
    enum class Property {
        shortcutChoice,
        shortcutStatus,
        shortcutProbe,
        lastShortcutReceivedAt,
    };
    Q_ENUM(Property)

    explicit CaptureController(CaptureSetup setup = {}, QObject* parent = nullptr);
    ~CaptureController() override;

    // Binds the hot key when it is wanted; does nothing while started.
    void start() override;
    // Unbinds the hot key and closes the panel. Safe in any state.
    void stop() override;
    bool started() const { return started_; }

    // ---- Capture panel ---------------------------------------------------------------------
    // Opens the panel with its own dictation controller, or brings the open one to the front
    // (without applying `officeID`).
    void showCapture(std::optional<QUuid> officeID) override;
    // Closes the panel and ends its dictation.
    void closeCapture();
    CapturePanelWindow* panel() const { return panel_.get(); }
    VoiceCapture* recording() const;

    // ---- Hot key ---------------------------------------------------------------------------
    const CaptureShortcutChoice& shortcutChoice() const { return choice_; }
    // Takes the owner's choice and brings the registration in line with it.
    void setShortcutChoice(CaptureShortcutChoice choice);
    // Brings the hot key's registration in line with the choice. A registration the desktop has
    // not answered yet counts as in place for its combination.
    void configureShortcut();
    // Starts the 60-second keyboard test while the hot key is registered.
    void beginShortcutTest();
    void cancelShortcutTest();
    CaptureShortcutStatus shortcutStatus() const { return shortcutStatus_; }
    const CaptureShortcutProbe& shortcutProbe() const { return shortcutProbe_; }
    const std::optional<Date>& lastShortcutReceivedAt() const { return lastShortcutReceivedAt_; }

Q_SIGNALS:
    void changed(lnh::CaptureController::Property property);

private:
    template <class T>
    void assign(T& field, T value, Property property)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed(property);
    }
    void panelClosed();
    void dropPanel();
    void tearDownShortcut();
    QCoro::Task<> registerShortcut(CaptureShortcutPreset preset, QUuid epoch);
    void shortcutPressed(QUuid epoch);
    void setShortcutStatus(CaptureShortcutStatus status) { assign(shortcutStatus_, status, Property::shortcutStatus); }

    CapturePanelFactory panelFactory_;
    CaptureShortcutFactory shortcutFactory_;
    bool started_ = false;
    CaptureShortcutChoice choice_;

    std::unique_ptr<CapturePanelWindow> panel_;
    QPointer<VoiceCapture> recording_;
    std::unique_ptr<CaptureShortcutRegistration> shortcut_;
    std::optional<CaptureShortcutPreset> registeredShortcutPreset_;
    // A registration waiting for the desktop's answer, and its combination.
    std::unique_ptr<CaptureShortcutRegistration> pendingShortcut_;
    std::optional<CaptureShortcutPreset> pendingShortcutPreset_;
    // Presses and answers of a registration that was torn down carry an older epoch.
    QUuid shortcutEpoch_ = QUuid::createUuid();
    std::unique_ptr<BootTimer> shortcutTestTimer_;
    QUuid shortcutTestEpoch_ = QUuid::createUuid();
    CaptureShortcutStatus shortcutStatus_ = CaptureShortcutStatus::disabled;
    CaptureShortcutProbe shortcutProbe_;
    std::optional<Date> lastShortcutReceivedAt_;
};

} // namespace lnh
