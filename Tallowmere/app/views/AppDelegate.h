#pragma once

#include "app/QuitDecision.h"
#include "lifecycle/LifecycleFailure.h"

#include <QObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>

class QSessionManager;

namespace lnh {

class OfficeStore;
class QuitConfirmationPanel;

// A logout that the desktop's session manager announces and can still cancel.
class LogoutRequest {
public:
    virtual ~LogoutRequest() = default;
    // Whether the owner may be asked now; when true, the logout waits for release() or cancel().
    virtual bool allowsInteraction() = 0;
    // Asks the session manager to cancel the logout.
    virtual void cancel() = 0;
    // Ends the interaction; the logout goes on.
    virtual void release() = 0;
};

// Starts the office's background work once, shows the office window on request, sends the
// interface into the background while the office keeps working, decides whether a quit may go
// ahead, and carries out the orderly shutdown.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate once started; the tray menu and settings reach it through this.
    static AppDelegate* current();

    // Starts the office machinery once, whoever calls first.
    void start(OfficeStore& store);
    bool started() const { return started_; }
    // Brings the office window to the front, reopening it if needed.
    void showOffice();
    // Closes the interface and keeps working: every window hides, the tray icon stays.
    static void continueInBackground();
    // "Runtime <phase> · <n> active assignments · <n> pending decisions".
    static QString runtimeDescription();

    // Every road to quitting that has the owner to ask (the quit command, the tray, a closed window
    // when running in the background is off, a logout) asks here; the application ends only after
    // the orderly shutdown.
    void requestTermination();
    // A termination signal (SIGTERM, SIGINT, SIGHUP) has nobody to answer the quit question, so it
    // is a confirmed quit: running work stops, the document is written and the application ends.
    // A question still open is settled by it and its panel closes; during the shutdown it changes
    // nothing.
    void terminateWithoutAsking();
    // A logout announced through QGuiApplication::commitDataRequest.
    void commitData(QSessionManager& manager);
    // The logout asks the owner's quit decision. The session manager cannot wait for the owner's
    // answer without holding up the event loop, so while the question is open the logout is
    // cancelled; the owner who then quits logs out again.
    void answerLogout(LogoutRequest& logout);
    // Whether closing the office window should lead to the quit question.
    bool shouldQuitWhenWindowCloses() const;
    QuitDecisionController::Phase quitPhase() const;

    // Reopens the office window; installed by the application object.
    std::function<void()> reopenOffice;
    // Finds the office window when it exists.
    std::function<QWidget*()> officeWindow;
    // Starts and stops the office runtime once it exists.
    std::function<void(OfficeStore&)> startRuntime;
    std::function<void()> stopRuntime;
    // How long the shutdown waits between checks for running work; tests shorten it.
    int shutdownCheckIntervalMs = 100;

    // The orderly shutdown.
    QCoro::Task<void> finishQuit();

    // Quits without asking for a verified update whose installation script has started: only
    // while this delegate's lifecycle controller is busy installing a prepared update, no work or
    // sign-in runs, no quit question is open and no such shutdown is under way or done. While it
    // runs, other quit requests wait; once it is done, they end the application at once.
    QCoro::Task<std::expected<void, LifecycleFailure>> terminateForVerifiedUpdate();
    static inline const QString cannotRestartForUpdate = cannotRestartForUpdateText();

Q_SIGNALS:
    // The quit decision came out for quitting and the shutdown has finished.
    void quitConfirmed();

private:
    QuitDecisionController& quitDecision();

    QPointer<OfficeStore> store_;
    bool started_ = false;
    std::unique_ptr<QuitConfirmationPanel> quitPanel_;
    QPointer<QuitDecisionController> quitDecision_;
    bool verifiedUpdateShutdownInProgress_ = false;
    bool verifiedUpdateShutdownComplete_ = false;
};

} // namespace lnh
