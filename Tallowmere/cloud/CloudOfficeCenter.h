#pragma once

// The application's one connection to its team server: the saved connection (cloud-office.json
// beside the state file), the last team state read from the server and its refresh loop, and the
// few words of status that the settings, the cloud office pages and the tools show. Lives on the
// main thread for as long as the office store that made it. Its parts, one per concern, work
// through the connection it hands them (cloud/CloudConnection.h) and report through it alone:
// signing in and out, the team's administration, the team mail addressed to this member, the
// outgoing team handoffs, the grants of local offices and the cloud offices' furnishing.

#include "cloud/CloudAdministration.h"
#include "cloud/CloudConnection.h"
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

// The parts' connection is a private base: only the centre hands itself to them as one.
class CloudOfficeCenter final : public QObject, public CloudOffice, private CloudConnection {
    Q_OBJECT

public:
    using CloudConnection::APIFactory;
    using CloudConnection::connectFirst;
    using CloudConnection::describe;
    using CloudConnection::notConnectedStatus;

    // The pause between the end of one pass of the refresh loop and the start of the next, on the
    // clock that keeps counting while the computer sleeps.
    static constexpr std::chrono::seconds refreshInterval{12};

    static inline const QString fileName = QStringLiteral("cloud-office.json");
    static inline const QString attentionStatus = QStringLiteral("Connection needs attention");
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
    // Each changes only to a different value, and then emits its signal; only the centre's own
    // work and its parts' reports change them.
    const CloudOfficePreferences& preferences() const override { return preferences_; }
    std::optional<CloudTeamSnapshot> snapshot() const override { return snapshot_; }
    // The same team state, read in place.
    const std::optional<CloudTeamSnapshot>& teamState() const override { return snapshot_; }
    // True while a sign-in or a sign-out runs; a state read then skips.
    bool busy() const override { return busy_; }
    // The last problem worth showing to the owner, as a sentence.
    const std::optional<QString>& issue() const { return issue_; }
    // "Not connected", "Connected to " and the team's name, or "Connection needs attention".
    QString status() const override { return status_; }

    const QString& file() const { return file_; }

    // From the last good team state: whether this member may manage the team (an owner or an
    // admin), and whether they may give work (those and a member); never a revoked one.
    bool canAdminister() const;
    bool canWork() const override;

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

    // The client for the saved server with the saved session token, read from the keychain without
    // ever asking the owner. Throws CloudOfficeFailure: not connected, the saved address, or the
    // keychain's sentence.
    QCoro::Task<CloudOfficeAPI> api() const override;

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
    // ---- The parts' connection ------------------------------------------------------------------------
    // Every change of the saved connection goes through here: writes the file whole (0600, in one
    // step), and only then makes `next` the current preferences. On failure nothing changes.
    std::expected<void, CloudOfficeFailure> persist(CloudOfficePreferences next) override;
    const QUuid& connectionEpoch() const override { return connectionEpoch_; }
    const APIFactory& apiOverride() const override { return apiOverride_; }
    const CloudOffice& office() const override { return *this; }
    QObject* lifetime() override { return this; }
    void reportIssue(std::optional<QString> issue) override;
    void reportBusy(bool busy) override;
    void reportSignedIn(CloudTeamSnapshot snapshot) override;
    void reportSignedOut() override;
    CloudConnection& connection() { return *this; }

    void setIssue(std::optional<QString> issue);
    void setBusy(bool busy);
    void setSnapshot(std::optional<CloudTeamSnapshot> snapshot);
    void setStatus(QString status);
    void beginConnectionPeriod() { connectionEpoch_ = QUuid::createUuid(); }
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
    CloudSignIn signIn_{connection()};
    CloudAdministration administration_{connection()};
    CloudTeamMailbox mailbox_{connection()};
    CloudTeamHandoffs handoffs_{connection()};
    CloudGrants grants_{connection()};
    CloudFurnishing furnishings_{connection()};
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
