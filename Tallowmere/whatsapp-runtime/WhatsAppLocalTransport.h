#pragma once

// The channel's side on this computer: it finds the WhatsApp client (installed apart from the app), keeps each setup's
// private folder, and runs the client through the supervisor LNHWhatsAppSession, which ends the
// client when the application goes away. Every client run gets the same five environment
// variables and nothing else, a time limit on the boot-time clock, and one JSON object back.

#include "base/Cancellation.h"
#include "whatsapp/WhatsAppClientPlace.h"
#include "whatsapp/WhatsAppContracts.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>

namespace lnh {

class ProcessTransport;
class WhatsAppLocalQueue;
class WhatsAppWacliSession;

// What the client reported without a sentence for the owner; the operations that expect these
// catch them.
enum class WhatsAppWacliError { notFound, checkpointExpired };

class WhatsAppLocalTransport final : public WhatsAppRelayTransport {
public:
    // Where the client, its supervisor, its resources and the private storage are.
    struct Paths {
        QString executable;        // the client program, LNHWhatsAppWacli
        QString sessionExecutable; // the supervisor, beside the client
        QString resources;         // the client's resource folder, holding manifest.json
        QString storage;           // the private storage root, one folder per setup below it
        platform::InstallLayout layout; // what the application they were found for is
    };

    static inline const QString clientName = WhatsAppClientPlace::clientName;
    static inline const QString supervisorName = WhatsAppClientPlace::supervisorName;
    // The one client release the channel speaks to; it is not shipped with the app.
    static inline const QString clientVersion = WhatsAppClientPlace::clientVersion;
    // The most standard output a one-shot run may print, counting one line feed per line.
    static constexpr qsizetype maxOutputBytes = 2'000'000;
    // How long past the client's own time limit the supervisor is left running.
    static constexpr std::chrono::seconds watchdogSlack{3};

    explicit WhatsAppLocalTransport(Paths paths);
    ~WhatsAppLocalTransport() override;

    // The transport of the installed application or of a build tree, found from the real path of
    // the running executable: the supervisor in <bin>/../libexec/lanternhall when that holds it,
    // else beside the executable; the client beside the supervisor; the resources in
    // <bin>/../share/lanternhall/Wacli for an installation, <build>/share/lanternhall/Wacli for a
    // build tree. Storage is $XDG_DATA_HOME/Tallowmere/WhatsAppLocal, wherever the office's state
    // file lies. Nothing on disk is created or checked here.
    static std::unique_ptr<WhatsAppLocalTransport> bundled();
    static Paths bundledPaths(const QString& runningExecutable);
    static QString defaultStorage();

    const Paths& paths() const { return paths_; }

    // Throws WhatsAppSetupError (unavailable) when the client, the supervisor or the manifest is
    // missing. Comes before any process starts or folder is made.
    void requireRuntime() const;
    // What the owner reads when the client or its manifest is missing, when the client is another
    // version, and when its manifest cannot be read: each says where the client belongs. A build
    // that was never installed is told to install itself first, with the command for it.
    static QString clientMissingText(const Paths& paths);
    static QString clientVersionText(const Paths& paths);
    static QString clientManifestText(const Paths& paths);

    // The complete environment of every client run whose home is `privateHome`.
    static QMap<QString, QString> environment(const QString& privateHome);

    // Runs one client command for the setup through the supervisor and answers the `data` object
    // of its result. Throws WhatsAppSetupError, WhatsAppWacliError, the launch failure of the
    // supervisor, or Cancelled.
    QCoro::Task<QJsonObject> run(QStringList arguments, WhatsAppSetupDraft draft, bool readOnly, int timeoutSeconds,
                                 CancellationToken cancel = {});

    // Collects the standard output of a started run: `script` goes to its input, which is then
    // closed; the run is stopped after `timeout` on the boot-time clock, on cancellation and on
    // every way out. Throws WhatsAppSetupError or Cancelled.
    static QCoro::Task<QByteArray> capture(std::shared_ptr<ProcessTransport> process, std::chrono::milliseconds timeout,
                                           bool allowFailureJSON, QString script, CancellationToken cancel = {});

    // The setup's running client session, or a new one in the login mode (`login`) or the sync
    // mode. A running session is reused whatever its mode, so one client at most runs per setup.
    // Throws the launch failure of the supervisor; nothing is kept then. Checks nothing on disk:
    // callers open the setup first.
    std::shared_ptr<WhatsAppWacliSession> start(const WhatsAppSetupDraft& draft, bool login);
    // Clears the way for pairing a new number: stops the setup's clients, gives them 0.4 s on the
    // boot-time clock to end, and removes the client's store of the linked device. Throws
    // Cancelled when the setup was suspended meanwhile, WhatsAppSetupError when the store cannot
    // be removed.
    QCoro::Task<> clearForPairing(WhatsAppSetupDraft draft);
    // The first pairing code of a login session: looked at at once and after every 0.1 s on the
    // boot-time clock, at most 300 times. Throws Cancelled, or WhatsAppSetupError when the session
    // ends first (with its issue when it reported one) or no code came in time.
    static QCoro::Task<WhatsAppLoginQR> firstCode(std::shared_ptr<WhatsAppWacliSession> session,
                                                  CancellationToken cancel = {});
    static constexpr std::chrono::milliseconds codePollInterval{100};
    static constexpr int codePolls = 300;

    // The setup's message journal, opened once per setup in its private folder (made when
    // missing). Throws WhatsAppSetupError.
    WhatsAppLocalQueue& queue(const WhatsAppSetupDraft& draft);

    // The setup's session, running or ended; none once suspended.
    std::shared_ptr<WhatsAppWacliSession> session(const QString& relayID) const { return sessions_.value(relayID); }

    // How many one-shot runs of the setup are in progress.
    int runningCommands(const QString& relayID) const;
    // The setup's generation, raised by every suspend of it; 0 for a setup never suspended.
    qint64 generation(const QString& relayID) const { return generations_.value(relayID, 0); }

    // Whether the setup's device is linked, and to which number ("+" and digits). Throws
    // WhatsAppSetupError when the client reports a link without a valid number.
    struct LinkState {
        bool linked = false;
        std::optional<QString> number;
    };
    QCoro::Task<LinkState> auth(WhatsAppSetupDraft draft);
    // The fingerprint of a setup's configuration that a review carries.
    static QString draftHash(const WhatsAppSetupDraft& draft);

    // The message the client's record stands for, when it may enter the journal: plain text the
    // owner wrote in the owner's chat within the admission window. Until the connection is
    // verified any linked-identity chat ("…@lid") may be the owner's; afterwards only the one the
    // verification code came from.
    static std::optional<WhatsAppInboundMessage> admit(const QJsonObject& record, const WhatsAppRelayConnection& connection,
                                                       Date since, Date now);

    QCoro::Task<WhatsAppSetupReview> review(WhatsAppSetupDraft draft) override;
    QCoro::Task<WhatsAppRelayConnection> provision(WhatsAppSetupReview review) override;
    QCoro::Task<WhatsAppLoginQR> startLogin(WhatsAppRelayConnection connection) override;
    QCoro::Task<bool> waitLogin(WhatsAppRelayConnection connection, WhatsAppLoginQR qr) override;
    QCoro::Task<std::optional<WhatsAppLoginQR>> refreshedQR(WhatsAppRelayConnection connection) override;
    QCoro::Task<WhatsAppRelayStatus> status(WhatsAppRelayConnection connection,
                                           std::optional<QString> resultID) override;
    QCoro::Task<QList<WhatsAppInboundMessage>> pull(WhatsAppRelayConnection connection,
                                                    std::optional<QString> verificationText) override;
    QCoro::Task<void> acknowledge(WhatsAppRelayConnection connection, WhatsAppHandoff handoff) override;
    QCoro::Task<void> complete(WhatsAppRelayConnection connection, WhatsAppHandoff handoff) override;
    QCoro::Task<WhatsAppRelayStatus> flush(WhatsAppRelayConnection connection) override;
    QCoro::Task<WhatsAppRelayStatus> reconnect(WhatsAppRelayConnection connection) override;
    QCoro::Task<void> unlink(WhatsAppRelayConnection connection) override;
    QCoro::Task<void> dismiss(WhatsAppRelayConnection connection, WhatsAppBlockedMessage blocked) override;
    // Stops the client session and the one-shot runs of the setup (of every setup that has one
    // when none is named) and raises its generation, so that work that waited on the client ends
    // instead of going on. The journal and the client's store are left as they are.
    void suspend(const std::optional<QString>& relayID) override;

private:
    // The transport may be destroyed while one of its coroutines waits: the destructor stops the
    // clients, and their ends resume the waits afterwards. Each coroutine keeps a weak copy of
    // alive_ and looks at it after every wait, before it touches the transport again; this throws
    // Cancelled once the transport is gone.
    static void throwIfGone(const std::weak_ptr<int>& alive);

    // The setup's private folder: its runs' working folder and home.
    QString setupFolder(const QString& relayID) const;
    // One import of the client's change feed into the setup's journal; the rebuild from recent
    // history when the feed's position has expired.
    QCoro::Task<void> importChanges(WhatsAppRelayConnection connection, WhatsAppLocalQueue& queue);
    QCoro::Task<void> rebuildInbox(WhatsAppRelayConnection connection, WhatsAppLocalQueue& queue, qint64 generation);

    Paths paths_;
    // The one-shot runs in progress, per setup, each under an identifier of its own.
    QHash<QString, QHash<QUuid, std::shared_ptr<ProcessTransport>>> commands_;
    QHash<QString, std::shared_ptr<WhatsAppWacliSession>> sessions_;
    QHash<QString, qint64> generations_;
    // The setups whose import, or whose sending, is in progress.
    QSet<QString> importing_;
    QSet<QString> flushing_;
    // The message journal of each setup, opened once by queue(draft); unlink drops it.
    QHash<QString, std::shared_ptr<WhatsAppLocalQueue>> queues_;
    // Expires when the transport is destroyed; see throwIfGone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lnh
