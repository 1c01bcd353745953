#pragma once

// The wake helper's service on its listening socket: it serves only the socket's owner, answers
// each connection's one call with one reply, runs every schedule operation through one engine
// strictly one at a time on a work thread, and tells when it has been idle long enough to exit.

#include "WakeEngine.h"
#include "WakeWire.h"

#include <QHash>
#include <QObject>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class QSocketNotifier;

namespace lnh {

class WakeHelperServer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds idleExitDelay {30000};
    // How long a client has to send its whole call; one that stalls is dropped then.
    static constexpr std::chrono::milliseconds callDeadline {5000};

    // Runs `expired` once, on the server's thread, `span` from now; for the idle exit and for
    // each connection's call deadline.
    using IdleTimer = std::function<void(std::chrono::milliseconds span, std::function<void()> expired)>;

    struct Setup {
        int listeningSocket = -1; // a listening local stream socket; the server closes it
        uid_t owner = 0;          // the only user whose connections are served
        WakeCommandRunner run = WakeScheduleEngine::defaultRunner();
        std::chrono::milliseconds idleExit = idleExitDelay;
        std::chrono::milliseconds callTime = callDeadline;
        IdleTimer after; // a single-shot QTimer unless another is given
        // A file locked around every schedule operation, so that the helpers of other users, each a
        // process of its own, never run theirs at the same time; none when empty.
        QByteArray transactionLock;
    };

    explicit WakeHelperServer(Setup setup, QObject* parent = nullptr);
    ~WakeHelperServer() override;

    // The owner of the file a listening local socket is bound to; nothing for an unnamed or
    // abstract socket, or when the file is gone.
    static std::optional<uid_t> socketOwner(int listeningSocket);
    // The path of the file a listening local socket is bound to; nothing for an unnamed or abstract
    // socket.
    static std::optional<QByteArray> socketFile(int listeningSocket);

Q_SIGNALS:
    // No connection and no pending request for the idle span: the server has stopped accepting,
    // and the program exits. Emitted once.
    void idle();

private:
    struct Connection;

    void acceptConnections();
    void readCall(const QUuid& id);
    void perform(const QUuid& id, WakeHelperMethod method, QByteArray request);
    void answer(const QUuid& id, const QByteArray& frame);
    void writeReply(const QUuid& id);
    void dropConnection(const QUuid& id);

    void scheduleIdleExit();

    int listening_;
    uid_t owner_;
    std::chrono::milliseconds idleExit_;
    std::chrono::milliseconds callTime_;
    IdleTimer after_;
    QByteArray transactionLock_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool stopped_ = false;

    // Lives on the work thread and is used there only, one operation after the other.
    std::unique_ptr<WakeScheduleEngine> engine_;
    QThread workThread_;
    QObject* workContext_ = nullptr;

    // Activity, kept on the server's thread: the open connections, each until its reply is
    // written or its client has gone.
    QHash<QUuid, std::shared_ptr<Connection>> connections_;
    quint64 idleGeneration_ = 0;
};

} // namespace lnh
