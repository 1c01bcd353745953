#pragma once

// The application's one connection to its team server: the saved connection (cloud-office.json
// beside the state file), the last team state read from the server, and the few words of status
// that the settings, the cloud office pages and the tools show. Lives on the main thread for as
// long as the office store that made it.

#include "base/Async.h"
#include "base/FunctionRef.h"
#include "cloud/CloudOffice.h"
#include "cloud/CloudOfficeAPI.h"
#include "cloud/CloudRecords.h"
#include "model/OfficeFurnishing.h"
#include "model/WorkRecords.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class BootTimer;
class OfficeStore;

class CloudOfficeCenter final : public QObject, public CloudOffice {
    Q_OBJECT

public:
    // Builds the client from the current preferences in place of the real one (tests); may throw
    // CloudOfficeFailure.
    using APIFactory = std::function<CloudOfficeAPI(const CloudOfficePreferences&)>;

    // The pause between the end of one pass of the refresh loop and the start of the next, on the
    // clock that keeps counting while the computer sleeps.
    static constexpr std::chrono::seconds refreshInterval{12};

    static inline const QString fileName = QStringLiteral("cloud-office.json");
    static inline const QString notConnectedStatus = QStringLiteral("Not connected");
    static inline const QString attentionStatus = QStringLiteral("Connection needs attention");
    static inline const QString connectFirst = QStringLiteral("Connect a team server in Settings → Team & cloud first.");
    static inline const QString otherIdentity =
        QStringLiteral("This session belongs to a different team identity. Reconnect explicitly.");
    static inline const QString chooseOfficeFirst = QStringLiteral("Choose a cloud office before furnishing it.");
    // What the owner reads when the connection's file could not be written; the system's reason
    // goes to the log.
    static inline const QString notSaved = QStringLiteral("The team connection could not be saved on this computer.");
    static inline const QString handoffRefused = QStringLiteral(
        "Approve this teammate for outbound handoffs in Team & cloud. Supply a requestID up to 100 bytes and a scoped "
        "prompt up to 16 KB.");

    // Reads `root`/cloud-office.json; a missing, unreadable or undecodable file gives a new,
    // signed-out connection, silently. Writes nothing.
    explicit CloudOfficeCenter(const QString& root, APIFactory apiOverride = {}, QObject* parent = nullptr);
    ~CloudOfficeCenter() override;
    CloudOfficeCenter(const CloudOfficeCenter&) = delete;
    CloudOfficeCenter& operator=(const CloudOfficeCenter&) = delete;

    // ---- Observed state ---------------------------------------------------------------------------
    // Each changes only to a different value, and then emits its signal.
    const CloudOfficePreferences& preferences() const { return preferences_; }
    std::optional<CloudTeamSnapshot> snapshot() const override { return snapshot_; }
    // True while a sign-in or a sign-out runs; a state read then skips.
    bool busy() const { return busy_; }
    // The last problem worth showing to the owner, as a sentence.
    const std::optional<QString>& issue() const { return issue_; }
    void setIssue(std::optional<QString> issue);
    // "Not connected", "Connected to " and the team's name, or "Connection needs attention".
    QString status() const override { return status_; }

    const QString& file() const { return file_; }

    // From the last good team state: whether this member may manage the team (an owner or an
    // admin), and whether they may give work (those and a member); never a revoked one.
    bool canAdminister() const;
    bool canWork() const;

    // ---- The refresh loop ---------------------------------------------------------------------------
    // Starts the loop unless one runs. Its first pass follows at once on the event loop; each pass
    // reads the team state while connected, and the next starts refreshInterval after the end of
    // the previous one, so passes never overlap.
    void start() override;
    // Ends the loop and starts a new connection period: a read still on its way stores nothing.
    void stop() override;
    bool polling() const { return loop_ != nullptr; }
    // One state read; true when it stored the team state. Never fails: problems go to issue().
    QCoro::Task<bool> refresh() override;

    // ---- Furnishing of cloud offices ------------------------------------------------------------------
    // The floor of one cloud office on this computer, or the cloud default when none was saved.
    OfficeFurnishing furnishing(const QString& officeID) const;
    static OfficeFurnishing defaultFurnishing();
    std::expected<void, CloudOfficeFailure> setFurnishing(const OfficeFurnishing& furnishing, const QString& officeID);

    // ---- Signing in and out ------------------------------------------------------------------------------
    // Signs this computer in at `endpoint` as `name`: setting up a new team when `teamName` is given
    // (an empty one counts), else joining with an invitation or device sign-in code. Does nothing
    // while connected or busy. Never fails: the outcome shows in preferences(), snapshot(), status()
    // and issue(). The token goes to the keychain only; the code is sent once and kept nowhere.
    QCoro::Task<void> connect(QString endpoint, QString name, QString code, std::optional<QString> teamName);
    // Ends the session on the server, then forgets it here while keeping the address, the member
    // and the grants for a later sign-in. Never fails: a problem shows in issue() and the computer
    // stays signed in. A session whose token is already gone from the keychain ends here at once.
    QCoro::Task<void> disconnect();

    // ---- Administration -----------------------------------------------------------------------------------
    // Each sends one request with the saved session and throws CloudOfficeFailure or
    // APITransportError when it cannot; a change then reads the team state again (whose problems
    // go to issue(), not to the caller). None touches busy(), issue() or status() itself.
    QCoro::Task<CloudDeviceSignInCode> createDeviceSignInCode();
    QCoro::Task<QString> invite(QString role);
    QCoro::Task<void> revoke(QString memberID);
    QCoro::Task<void> createOffice(QString name, QString purpose);
    // The provider's key goes to the server only; answers the models it verified.
    QCoro::Task<QStringList> saveKey(QString officeID, QString provider, QString key);
    QCoro::Task<QStringList> models(QString officeID, QString provider);
    QCoro::Task<void> pauseOffice(QString officeID, bool paused);
    QCoro::Task<CloudTaskSummary> task(QString id);
    QCoro::Task<void> stopTask(QString id);
    QCoro::Task<void> uploadText(QString officeID, QString path, QString text);
    QCoro::Task<QString> readText(QString officeID, QString path);
    QCoro::Task<QStringList> files(QString officeID);

    // The largest file shared with a cloud office, in bytes.
    static constexpr qint64 maximumSharedFileBytes = 1024 * 1024;
    static inline const QString chooseTextFile = QStringLiteral("Choose a text file up to 1 MB, not a link.");
    // Shares the local file at `localPath` with a cloud office under its name alone, as text. Only
    // a regular file (not a link, a folder, a pipe or a device) of at most 1 MB of UTF-8 is taken;
    // it is read away from the main thread. Throws CloudOfficeFailure, or what uploadText throws.
    QCoro::Task<void> shareFile(QString officeID, QString localPath);

    // The sentence for the owner of anything the operations above throw.
    static QString describe(const std::exception_ptr& failure);

    // ---- Team mail ---------------------------------------------------------------------------------------
    static inline const QString deliveryUnavailable = QStringLiteral("Local office delivery is unavailable.");
    // An answer carries at most this many characters of the outcome, then the note that the rest
    // stayed with the local job.
    static constexpr qsizetype mailResponseCharacters = 20000;
    static inline const QString mailResponseCut = QStringLiteral("\n\n[Full result is saved in the recipient\u2019s local office.]");
    static QString mailResponse(const QString& outcome);
    // What the store installs: hands a pending mail to the managing director of a local office and
    // answers its job's id text (a new job, or the one made for this mail before), or the store's
    // refusal, once the job is written; and, for a job id text, the outcome text once that job and
    // its work have finished.
    std::function<QCoro::Task<Expected<QString>>(const CloudTeamMail& mail, const QUuid& localOfficeID)> localMailDelivery;
    std::function<std::optional<QString>(const QString& jobID)> localMailResult;
    // Hands one pending mail addressed to this member to a local office's director, once: a mail
    // delivered before answers its saved job id and nothing else happens, and one whose delivery is
    // under way answers what that delivery comes to.
    QCoro::Task<std::expected<QString, CloudOfficeFailure>> deliverMail(CloudTeamMail mail, QUuid localOfficeID);
    // Each sends one request with the saved session, then reads the team state again; throws
    // CloudOfficeFailure or APITransportError before that read.
    QCoro::Task<void> answerMail(QString id, QString response);
    QCoro::Task<void> sendMail(QString targetID, QString prompt, QString requestID);

    // ---- Team handoffs ----------------------------------------------------------------------------------
    // Takes the server's copy of the mail of the handoff `receiptID` and stores its state.
    std::expected<void, CloudOfficeFailure> acceptTeamReply(const CloudTeamMail& mail, const QString& receiptID);
    // The handoff pass of the refresh loop; never fails.
    QCoro::Task<void> reconcileTeamHandoffs();

    // ---- Grants of local offices ---------------------------------------------------------------------------
    static inline const QString officeUnavailable = QStringLiteral("Cloud office unavailable.");
    static inline const QString memberUnavailable = QStringLiteral("This team member is unavailable.");
    static inline const QString teammateUnavailable = QStringLiteral("This teammate is unavailable.");
    // Grant or withdraw, for one local office: a cloud office to give work to, a member whose mail
    // is delivered without the owner's hand, a teammate to hand work to. The id must be shown by the
    // last team state (also to withdraw it). Each list is saved sorted and without duplicates.
    std::expected<void, CloudOfficeFailure> setCloudAllowed(bool allowed, const QUuid& localOfficeID,
                                                            const QString& cloudOfficeID);
    std::expected<void, CloudOfficeFailure> setAutomaticSender(bool allowed, const QUuid& localOfficeID,
                                                               const QString& memberID);
    std::expected<void, CloudOfficeFailure> setTeamRecipientAllowed(bool allowed, const QUuid& localOfficeID,
                                                                    const QString& memberID);
    // Whether the local office may give work to the cloud office now: signed in, a member who may
    // work, and the office granted.
    bool canUseCloud(const QUuid& localOfficeID, const QString& cloudOfficeID) const;

    // The client for the saved server with the saved session token, read from the keychain without
    // ever asking the owner. Throws CloudOfficeFailure: not connected, the saved address, or the
    // keychain's sentence.
    QCoro::Task<CloudOfficeAPI> api() const;

    // ---- CloudOffice --------------------------------------------------------------------------------
    bool hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const override;
    QString teamEndpoint() const override { return preferences_.endpoint; }
    std::optional<QString> teamMemberID() const override;
    QList<CloudTeamMember> approvedTeamRecipients(const QUuid& localOfficeID) const override;
    QStringList allowedTeamRecipients(const QUuid& localOfficeID) const override;
    Expected<TeamOfficeDispatch> prepareTeamHandoff(const QUuid& localOfficeID, const QUuid& jobID,
                                                    const QString& reference, const QString& recipientID,
                                                    const QString& prompt) override;
    QCoro::Task<void> submitTeamHandoff(QString id) override;
    std::optional<TeamOfficeDispatch> teamDispatch(const QString& id) const override;

Q_SIGNALS:
    void preferencesChanged();
    void snapshotChanged();
    void busyChanged();
    void issueChanged();
    void statusChanged();

private:
    // Every change of the saved connection goes through here: writes the file whole (0600, in one
    // step), and only then makes `next` the current preferences. On failure nothing changes.
    std::expected<void, CloudOfficeFailure> persist(CloudOfficePreferences next);

    void setSnapshot(std::optional<CloudTeamSnapshot> snapshot);
    void setBusy(bool busy);
    void setStatus(QString status);

    void pass();
    QCoro::Task<void> runPass(quint64 loop);
    // The mail pass of the refresh loop, after each good state read and before the handoff pass.
    QCoro::Task<void> processMail();
    // Whether a saved handoff belongs to the current connection, server, member and approvals.
    bool ownsTeamDispatch(const TeamOfficeDispatch& handoff) const;
    // Shows a failed read, unless the connection period changed meanwhile.
    void readFailed(const QUuid& epoch, const QString& description);
    // Writes the undecodable file's bytes to a file of their own beside it, under a name nothing
    // else has.
    std::expected<void, CloudOfficeFailure> keepUndecodableFile();

    // One request of the administration family with the saved session; a change then reads the
    // team state again.
    template <class T>
    QCoro::Task<T> administer(CloudPath path, std::optional<QJsonObject> body, bool readStateAfter);
    // Inserts or removes `id` in the list of `localOfficeID` in the map `mapOf` picks from a copy
    // of the preferences, and saves the copy.
    std::expected<void, CloudOfficeFailure>
    changeGrant(FunctionRef<QMap<QString, QStringList>&(CloudOfficePreferences&)> mapOf, bool allowed,
                const QUuid& localOfficeID, const QString& id);

    QString root_;
    QString file_;
    APIFactory apiOverride_;
    CloudOfficePreferences preferences_;
    std::optional<CloudTeamSnapshot> snapshot_;
    bool busy_ = false;
    std::optional<QString> issue_;
    QString status_ = notConnectedStatus;
    QUuid connectionEpoch_ = QUuid::createUuid();
    // The bytes of a file that was there but could not be read as a connection, until they are
    // kept beside it; the first write would otherwise replace what the owner had saved.
    std::optional<QByteArray> undecodable_;
    // The running loop: its timer between passes, and which start it belongs to, so that a pass of
    // a loop stopped meanwhile does not arm the timer of a newer one.
    std::unique_ptr<BootTimer> loop_;
    quint64 loopGeneration_ = 0;
    // True only while a handoff pass runs, so that a second one does not start meanwhile.
    bool processingTeam_ = false;
    // The deliveries of team mail under way, by mail id.
    QHash<QString, Completion<std::expected<QString, CloudOfficeFailure>>> deliveringMail_;
};

namespace cloud {

// How the work a job started has ended, once all of it has; nothing while any of it runs. The layer
// that knows the whole tree of a job's work passes it in.
using WorkflowResult = std::function<std::optional<WhatsAppExternalResult>(OfficeStore&, const QUuid& jobID)>;

// Makes the store create a CloudOfficeCenter for the folder of its state file on first use, with
// the store's hooks installed: a mail delivered to a local office becomes its director's job, and
// is answered with the outcome `workflowResult` reports; `didRefresh` runs after each good state
// read. Every hook does nothing (or refuses a delivery) once the store is gone. The store's
// TeamHandoffWatch asks that centre too.
void installCloudOfficeCenter(OfficeStore& store, std::function<void(OfficeStore&)> didRefresh = {},
                              WorkflowResult workflowResult = {});

} // namespace cloud

} // namespace lnh
