#pragma once

#include "model/AccountRecords.h"
#include "model/EngineTypes.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"
#include "model/Text.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "accounts/AccountLoginFlow.h"
#include "base/Cancellation.h"
#include "engines/EngineRegistry.h"
#include "runtime/RunServices.h"
#include "store/StateFile.h"

#include <functional>
#include <memory>

namespace lnh {

class CloudOffice;
class EngineRun;
class ExtensionCenter;
class Lifecycle;
class MorningWake;
class SystemPower;
class WhatsAppChannel;

// The one owner of the office document while the app runs, on the main thread. Every view and
// controller reads the office through it and changes it only through its operations.
//
// Observable properties are `Observed` members and the `changed(Property)` signal; `state`,
// `approvals` and `loginFlows` tell on every write.
class OfficeStore : public QObject {
    Q_OBJECT

public:
    enum class Property {
        remoteStatus,
        tessikStatus,
        tessikIssue,
        tessikBusy,
        remoteBusy,
        workspaceGeneration,
        state,
        approvals,
        inputRequests,
        login,
        modelCatalogs,
        usage,
        usageUnavailable,
        usageRefreshing,
        identities,
        loginFlows,
        accountIssue,
        limits,
        saveIssue,
        runtimeSleeping,
        runtimeDate,
    };
    Q_ENUM(Property)

    // An account's sign-in badge.
    enum class LoginBadge { checking, signedIn, signedOut, accessUnavailable, missing, checkFailed };

    // The live record of one running local job.
    struct Active {
        std::shared_ptr<EngineRun> run;
        std::optional<QString> sessionID;
        QString routingOutput;
        std::function<void()> cancelTimeout; // stops the run's time-limit timer
        bool timedOut = false;
        RunGuardrailTracker guardrail;
        std::optional<QString> guardrailReason;
        std::optional<RunTokenUsage> previousTokens;
        RunTokenUsage lastReportedTokens{0, 0, 0, std::nullopt, std::nullopt, Date::now()};
        std::optional<MacExecutionScope> scope;
        // Keeps the job's text bound linear while the run streams.
        text::CharacterCounter textCounter;
    };

    // Work that other parts of the app own and install when they start; the store calls them
    // where its operations must schedule, stop or check work. Unset hooks are skipped.
    struct Hooks {
        // Replaces the scheduling pass (tests observe passes through it).
        std::function<void()> schedule;
        std::function<void(const QUuid& jobID)> stop;
        std::function<void()> refreshProviders;
        std::function<void(Date now)> checkRemoteResults;
        // Brings the app's window to the front, as after the owner finished a sign-in in the browser.
        std::function<void()> bringToFront;
        // Shows a folder in the desktop's file manager.
        std::function<void(const QString& folder)> revealFolder;
    };

    // How the store makes its controllers on first use; each takes the folder of the state file.
    struct ControllerFactories {
        std::function<std::unique_ptr<CloudOffice>(OfficeStore&, const QString& root)> cloudCenter;
        std::function<std::unique_ptr<Lifecycle>(OfficeStore&, const QString& root)> lifecycle;
        std::function<std::unique_ptr<MorningWake>(OfficeStore&, const QString& root)> morningWake;
        std::function<std::unique_ptr<WhatsAppChannel>(OfficeStore&, const QString& root)> whatsApp;
        std::function<std::unique_ptr<ExtensionCenter>(OfficeStore&, const QString& root)> extensionCenter;
    };

    // Loads the state file (a missing file gives a fresh office), migrates it, settles work that
    // was interrupted, and writes it once. An unreadable file gives a fresh office and blocks every
    // write for the rest of the process.
    explicit OfficeStore(QString file, EngineRegistry registry = EngineRegistry::standard(), QObject* parent = nullptr);
    ~OfficeStore() override;

    // office.json in the app's data folder; creates nothing.
    static QString defaultFile();
    const QString& file() const { return file_; }
    // Whether this store runs on the app's default state file rather than one named by the
    // environment; only the default file owns the app's own Codex profile.
    bool usesDefaultFile() const;
    QString folder() const;

    Hooks hooks;
    // What the runtime uses of the subsystems that install their work when they start.
    RunServices services;
    void setControllerFactories(ControllerFactories factories) { factories_ = std::move(factories); }
    // Sleep notices and the hold against idle sleep; without one the store only tracks its state.
    void setSystemPower(SystemPower* power);

    // ---- The document ---------------------------------------------------------------------
    const OfficeState& state() const { return state_; }
    // Replaces the whole document; always tells observers.
    void setState(OfficeState state);
    // Changes the document in place as one write; always tells observers.
    void editState(const std::function<void(OfficeState&)>& edit);

    const Job* job(const QUuid& id) const { return state_.job(id); }
    const Desk* desk(const QUuid& id) const { return state_.desk(id); }
    // The engines, one per account profile; every saved account is registered at load.
    EngineRegistry registry;
    // Every engine's descriptor, with the owner's own name for a subscription as its label.
    QList<EngineInfo> providers() const;

    // ---- Observable live state ---------------------------------------------------------------
    // A piece of live state that views observe: read it by calling it (`store.login()`), change it
    // with `set` or `edit`, and the store's `changed` signal names it. A change to an equal value
    // tells nobody, unless the property tells on every write.
    template <class T, Property P, bool alwaysTell = false>
    class Observed {
    public:
        explicit Observed(OfficeStore* store) : store_(store) {}
        Observed(const Observed&) = delete;
        Observed& operator=(const Observed&) = delete;

        const T& operator()() const { return value_; }
        void set(T value)
        {
            if (!alwaysTell && value_ == value)
                return;
            value_ = std::move(value);
            Q_EMIT store_->changed(P);
        }
        void edit(const std::function<void(T&)>& change)
        {
            T value = value_;
            change(value);
            set(std::move(value));
        }
        // Sets the value without telling anyone, for the store's own start before anyone observes.
        void initialize(T value) { value_ = std::move(value); }

    private:
        OfficeStore* store_;
        T value_{};
    };

    Observed<QMap<QUuid, QString>, Property::remoteStatus> remoteStatus{this};
    Observed<QMap<QUuid, QString>, Property::tessikStatus> tessikStatus{this};
    Observed<QMap<QUuid, QString>, Property::tessikIssue> tessikIssue{this};
    Observed<QSet<QUuid>, Property::tessikBusy> tessikBusy{this};
    Observed<QSet<QUuid>, Property::remoteBusy> remoteBusy{this};
    Observed<QUuid, Property::workspaceGeneration> workspaceGeneration{this};
    Observed<QMap<QUuid, QList<Approval>>, Property::approvals, true> approvals{this};
    Observed<QMap<QUuid, QList<AgentInputRequest>>, Property::inputRequests> inputRequests{this};
    Observed<QMap<QString, LoginBadge>, Property::login> login{this};
    Observed<QMap<QString, QList<AvailableModel>>, Property::modelCatalogs> modelCatalogs{this};
    Observed<QMap<QString, AccountUsage>, Property::usage> usage{this};
    Observed<QSet<QString>, Property::usageUnavailable> usageUnavailable{this};
    Observed<QSet<QString>, Property::usageRefreshing> usageRefreshing{this};
    Observed<QMap<QString, AccountIdentity>, Property::identities> identities{this};
    Observed<QMap<QString, QPointer<AccountLoginFlow>>, Property::loginFlows, true> loginFlows{this};
    Observed<std::optional<QString>, Property::accountIssue> accountIssue{this};
    Observed<QMap<QString, QString>, Property::limits> limits{this};
    Observed<std::optional<QString>, Property::saveIssue> saveIssue{this};
    Observed<bool, Property::runtimeSleeping> runtimeSleeping{this};
    Observed<Date, Property::runtimeDate> runtimeDate{this};

    // ---- Live work that views do not observe ---------------------------------------------------
    QMap<QUuid, Active> active;
    QMap<QString, Date> modelCatalogueChecked;
    QMap<QString, Date> usageLastAttempt;
    QMap<QString, QUuid> loginCheckRevisions;
    QMap<QString, QUuid> streamedUsageRevisions;
    QMap<QUuid, qint64> macPermissionRevisions;
    QSet<QUuid> sleepInterrupted;
    QSet<QUuid> explicitlyStopped;
    QMap<QUuid, Date> recoveryChecked;
    // Handles of running tasks; cancelling one ends its task, which removes its own entry.
    QMap<QUuid, CancellationToken> remoteRuns;     // by office: conversation sends to OpenClaw offices
    QMap<QUuid, CancellationToken> delegatedRuns;  // by job: delegations to remote offices
    QMap<QUuid, CancellationToken> recoveryTasks;  // by job or office: remote-result checks
    QMap<QString, CancellationToken> loginChecks;  // by account: sign-in checks and sign-outs
    std::optional<CancellationToken> tessikPoll;
    std::optional<CancellationToken> messagingTick;
    std::optional<CancellationToken> cloudSync;
    Date tessikLastPoll = Date::distantPast();
    bool quitting = false;
    const Date launchedAt = Date::now();

    // Jobs that coordinated other offices' work when the app last stopped.
    const QList<QUuid>& interruptedLiaisonRoots() const { return interruptedRoots_; }
    bool diskReadable() const { return diskReadable_; }
    // True while anything works: a live run, a remote send or delegation, a remote-result check.
    bool hasActiveJobs() const;
    bool hasLoginInProgress() const;

    // ---- Controllers, made on first use --------------------------------------------------------
    CloudOffice* cloudCenter();
    Lifecycle* lifecycle();
    MorningWake* morningWake();
    WhatsAppChannel* whatsApp();
    ExtensionCenter* extensionCenter();
    bool hasWhatsApp() const { return whatsApp_ != nullptr; }

    // ---- Persistence ---------------------------------------------------------------------------
    // Writes the document now; false (with saveIssue set) when it could not be written.
    bool persist();
    // Makes sure a write follows within 0.35 seconds; changes made before it are included.
    void queueSave();
    bool savePending() const { return saveTimer_.isActive(); }
    // Writes a pending debounced save at once.
    void flushPendingSave();
    // Tries a failed write again; the runtime calls it on every tick while saveIssue is set. Does
    // nothing when nothing failed or the file could not be read at start.
    bool retryFailedSave();
    // Applies an edit to a copy of the document and saves it, or leaves everything as it was.
    Expected<void> mutatePortfolio(const std::function<Expected<void>(OfficeState&)>& edit);

    // ---- Jobs ----------------------------------------------------------------------------------
    // Applies a change to one stored job and keeps completedAt in step with its status; does not
    // save. An unknown id does nothing.
    void update(const QUuid& jobID, const std::function<void(Job&)>& change);
    // Looks for queued work that may start now. A request made while a pass runs (a job blocked or
    // finished inside the pass) is served by one more pass right after it, never by a nested one.
    void schedule();

    // ---- Approvals and questions of agents ------------------------------------------------------
    // The owner's decision on a pending approval; with `remember`, an allowed Mac app permission
    // is also saved for the agent.
    void respond(const QUuid& approvalID, const QUuid& jobID, bool allow, bool remember);
    // The owner's answer to an agent's question.
    Expected<void> answerAgentInput(const QUuid& requestID, const QUuid& jobID, const QString& answer);
    // What a live run reports about its approvals and questions; each writes the document at once.
    void approvalRequested(const QUuid& jobID, const Approval& approval);
    void approvalEnded(const QUuid& jobID, const QUuid& approvalID);
    void inputRequested(const QUuid& jobID, const AgentInputRequest& request);
    void inputEnded(const QUuid& jobID, const QUuid& requestID);
    // Stores an office's Mac app permissions and withdraws the office's other pending Mac approvals.
    bool saveMacPermissions(const MacPermissionPolicy& policy, const QUuid& officeID,
                            const std::optional<QUuid>& keepingApproval = std::nullopt);

    // ---- Sleep, wake and quit ------------------------------------------------------------------
    void prepareForSystemSleep();
    void resumeAfterSystemWake();
    void stopForQuit();
    // Holds off idle sleep while work runs, when the owner asked for it.
    void updateAwakeActivity();
    bool holdsAwakeActivity() const { return awakeHeld_; }
    // Ends an account's running sign-in check or sign-out, so its result is never applied.
    void cancelLoginCheck(const QString& accountID);

    // ---- Activity feed, inbox and outside channels ---------------------------------------------
    // Adds a feed entry (the newest 800 are kept); the caller saves.
    void record(const QUuid& officeID, OfficeActivity::Kind kind, const QString& title, const QString& detail,
                const std::optional<QUuid>& jobID = std::nullopt);
    void markInboxRead(const QUuid& officeID);
    void togglePause(const QUuid& officeID);
    // The outcome of work an outside channel started, once its whole tree of jobs has ended.
    std::optional<WhatsAppExternalResult> externalWorkflowResult(const QUuid& jobID);
    static QString reviewPrompt(const Job& job);

Q_SIGNALS:
    void changed(lnh::OfficeStore::Property property);

private:
    void load();
    void loadFailed(const QString& issue, const QString& reason);
    void importLegacyCodexAccount();
    void keptOutsideVersion(const QString& copy);

    QString file_;
    StateFile stateFile_;
    OfficeState state_;
    bool diskReadable_ = true;
    bool writeFailed_ = false;
    QList<QUuid> interruptedRoots_;
    QTimer saveTimer_;
    ControllerFactories factories_;
    std::unique_ptr<CloudOffice> cloudCenter_;
    std::unique_ptr<Lifecycle> lifecycle_;
    std::unique_ptr<MorningWake> morningWake_;
    std::unique_ptr<WhatsAppChannel> whatsApp_;
    std::unique_ptr<ExtensionCenter> extensionCenter_;
    QPointer<SystemPower> power_;
    bool awakeHeld_ = false;
    bool scheduling_ = false;
    bool scheduleAgain_ = false;
};

} // namespace lnh
