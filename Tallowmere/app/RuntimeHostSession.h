#pragma once

#include "app/RuntimeHostControl.h"
#include "app/RuntimeHostSnapshot.h"

#include <QList>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class OfficeStore;

// The resident host's runtime identity, one per host process, from before the application starts
// until the process ends: it holds the lease and the control server, keeps the status snapshot
// the server hands out, and turns "show" requests into a main-thread action.
//
// Lives on the main thread; only the snapshot box is shared with the server's thread.
class RuntimeHostSession : public QObject {
    Q_OBJECT

public:
    // Takes the lease, then starts the control server; on a server failure the lease is given up
    // again. The first snapshot says "starting". The version is the application's version when
    // one has been set (QCoreApplication::setApplicationVersion works before the application
    // object exists), else "development".
    static std::expected<std::unique_ptr<RuntimeHostSession>, RuntimeHostError> create(const RuntimeHostPaths& paths);
    // Stops the server and waits for its thread before anything else goes.
    ~RuntimeHostSession() override;

    // The host's session, set by the entry in host mode; absent in any other process.
    static RuntimeHostSession* current();
    static void setCurrent(RuntimeHostSession* session);
    // The store the application created at start, for the application delegate to pick up.
    static OfficeStore* initialStore();
    static void setInitialStore(OfficeStore* store);
    // Publishes through the current session; does nothing in a process that is not a host.
    static void publishCurrent(const OfficeStore& store, std::optional<QString> phase = std::nullopt);

    const RuntimeHostPaths& paths() const { return paths_; }
    const RuntimeHostSnapshot& status() const { return status_; }

    // Recounts the work from the store and takes the given phase, or without one "interface
    // open" or "background" from the interface visibility; a store whose saved data could not be
    // loaded makes it "load failed" instead. Tells observers only when the status changed. Main
    // thread only.
    void publish(const OfficeStore& store, std::optional<QString> phase = std::nullopt);
    // Whether the office interface is on screen; installed by the interface. Without it the
    // interface counts as closed.
    void setInterfaceVisibility(std::function<bool()> visible) { interfaceVisible_ = std::move(visible); }

    // Installs the action that shows the office window (replacing any earlier one). When "show"
    // requests arrived while there was none, it runs once now.
    void installShowHook(std::function<void()> hook);
    bool hasShowHook() const { return bool(show_); }
    bool showPending() const { return showPending_; }
    // Installs the action that opens the quick capture panel (replacing any earlier one); a
    // "capture" request that came before runs once now.
    void installCaptureHook(std::function<void()> hook);
    // Opens the panel now, or once the interface has installed its action. Main thread only.
    void requestCapture();

    // The control server until the orderly shutdown stops it.
    RuntimeHostControlServer* server() const { return server_.get(); }
    // Stops the server and lets it go; clients get `unavailable` from then on.
    void stopServer();

Q_SIGNALS:
    void statusChanged();
    void showPendingChanged();

private:
    RuntimeHostSession(RuntimeHostPaths paths, RuntimeHostLease lease, RuntimeHostSnapshot first);
    void showRequested();
    void setShowPending(bool pending);

    RuntimeHostPaths paths_;
    RuntimeHostLease lease_;
    std::shared_ptr<RuntimeHostSnapshotBox> snapshot_;
    RuntimeHostSnapshot status_;
    std::unique_ptr<RuntimeHostControlServer> server_;
    std::function<void()> show_;
    bool showPending_ = false;
    std::function<void()> capture_;
    bool capturePending_ = false;
    std::function<bool()> interfaceVisible_;
};

// What the interface knows about one top-level window, enough to tell the office window apart.
struct OfficeWindowFacts {
    QString title;
    QString identifier;          // the window's object name; "office" for the office window
    bool hasSheetParent = false; // a sheet or dialog belonging to another window
    bool isPanel = false;        // a floating panel or tool window
    bool visible = false;
    bool minimized = false;

    bool operator==(const OfficeWindowFacts&) const = default;
};

namespace RuntimeOfficeWindowPolicy {

// The first window, in the given order, that is neither a sheet nor a panel and is titled
// "Lanternhall" or identified as "office".
std::optional<qsizetype> mainWindow(const QList<OfficeWindowFacts>& windows);
// The office window exists, is visible and is not minimised.
bool interfaceVisible(const QList<OfficeWindowFacts>& windows);

} // namespace RuntimeOfficeWindowPolicy

} // namespace lnh
