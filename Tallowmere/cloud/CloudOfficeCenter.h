#pragma once

// The application's one connection to its team server: the saved connection (cloud-office.json
// beside the state file), the last team state read from the server and its refresh loop, and the
// few words of status that the settings, the cloud office pages and the tools show. Lives on the
// main thread for as long as the office store that made it. Its parts, one per concern, work
// through it: signing in and out, the team's administration, the team mail addressed to this
// member, the outgoing team handoffs, the grants of local offices and the cloud offices'
// furnishing.

#include "cloud/CloudAdministration.h"
#include "cloud/CloudFurnishing.h"
#include "cloud/CloudGrants.h"
#include "cloud/CloudOffice.h"
#include "cloud/CloudOfficeAPI.h"
#include "cloud/CloudRecords.h"
#include "cloud/CloudSignIn.h"
#include "cloud/CloudTeamHandoffs.h"
#include "cloud/CloudTeamMailbox.h"
#include "model/WorkRecords.h"

#include <QByteArray>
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

    // Reads `root`/cloud-office.json; a missing, unreadable or undecodable file gives a new,
    // signed-out connection, silently. Writes nothing.
    explicit CloudOfficeCenter(const QString& root, APIFactory apiOverride = {}, QObject* parent = nullptr);
    ~CloudOfficeCenter() override;
    CloudOfficeCenter(const CloudOfficeCenter&) = delete;
    CloudOfficeCenter& operator=(const CloudOfficeCenter&) = delete;

    // ---- The parts -----------------------------------------------------------------------------------
    CloudSignIn& signIn() { return signIn_; }
    CloudAdministration& administration() { return administration_; }
    CloudTeamMailbox& mailbox() { return mailbox_; }
    CloudTeamHandoffs& handoffs() { return handoffs_; }
    CloudGrants& grants() { return grants_; }
    const CloudGrants& grants() const { return grants_; }
    CloudFurnishing& furnishings() { return furnishings_; }
    const CloudFurnishing& furnishings() const { return furnishings_; }

    // ---- Observed state ---------------------------------------------------------------------------
    // Each changes only to a different value, and then emits its signal; the parts change them
    // through the setters.
    const CloudOfficePreferences& preferences() const { return preferences_; }
    std::optional<CloudTeamSnapshot> snapshot() const override { return snapshot_; }
    // The same team state, read in place.
    const std::optional<CloudTeamSnapshot>& teamState() const { return snapshot_; }
    void setSnapshot(std::optional<CloudTeamSnapshot> snapshot);
    // True while a sign-in or a sign-out runs; a state read then skips.
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    // The last problem worth showing to the owner, as a sentence.
    const std::optional<QString>& issue() const { return issue_; }
    void setIssue(std::optional<QString> issue);
    // "Not connected", "Connected to " and the team's name, or "Connection needs attention".
    QString status() const override { return status_; }
    void setStatus(QString status);

    // Every change of the saved connection goes through here: writes the file whole (0600, in one
    // step), and only then makes `next` the current preferences. On failure nothing changes.
    std::expected<void, CloudOfficeFailure> persist(CloudOfficePreferences next);
    // A connection period ends with a stop, a sign-in and a sign-out: what a request begun in an
    // earlier one brings back is not stored.
    const QUuid& connectionEpoch() const { return connectionEpoch_; }
    void beginConnectionPeriod() { connectionEpoch_ = QUuid::createUuid(); }
    // The client that tests put in place of the real one, if any.
    const APIFactory& apiOverride() const { return apiOverride_; }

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

    // The sentence for the owner of anything the centre's requests throw.
    static QString describe(const std::exception_ptr& failure);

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
    void pass();
    QCoro::Task<void> runPass(quint64 loop);
    // Shows a failed read, unless the connection period changed meanwhile.
    void readFailed(const QUuid& epoch, const QString& description);
    // Writes the undecodable file's bytes to a file of their own beside it, under a name nothing
    // else has.
    std::expected<void, CloudOfficeFailure> keepUndecodableFile();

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
    CloudSignIn signIn_{*this};
    CloudAdministration administration_{*this};
    CloudTeamMailbox mailbox_{*this};
    CloudTeamHandoffs handoffs_{*this};
    CloudGrants grants_{*this};
    CloudFurnishing furnishings_{*this};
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
