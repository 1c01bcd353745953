#pragma once

// One resident host runs per state file. Every process that deals with a state file (host,
// launcher, status query) finds the others through one private directory named after that file:
// the host holds an exclusive lock on `owner.lock` in it and answers on the Unix socket
// `control.sock` beside it, one request line and one reply line per connection.

#include "app/RuntimeHostSnapshot.h"
#include "base/Failure.h"
#include "platform/RuntimeHostPaths.h"

#include <QByteArrayView>
#include <QString>

#include <sys/un.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lnh {

// How a control request can fail: one of the host errors, or a reply that is not a snapshot, which
// carries the decoder's own text.
class RuntimeHostFailure : public Failure {
public:
    RuntimeHostFailure(RuntimeHostError error) : error_(error) {} // implicit: every host error is one
    explicit RuntimeHostFailure(const json::DecodeError& decodeError) : decodeText_(decodeError.text()) {}

    // Absent for a reply that did not decode.
    std::optional<RuntimeHostError> hostError() const { return error_; }
    QString localizedDescription() const override;

    bool operator==(RuntimeHostError error) const { return error_ == error; }

private:
    std::optional<RuntimeHostError> error_;
    QString decodeText_;
};

// The exclusive, non-waiting lock on `owner.lock`, held for the object's lifetime. The kernel
// drops it when the process dies, so a crashed host never blocks the next one.
class RuntimeHostLease {
public:
    // invalidLocation when the directory or the lock file fails its checks (a link at the lock
    // file's name is never followed); alreadyRunning when another process holds the lock.
    static std::expected<RuntimeHostLease, RuntimeHostError> take(const RuntimeHostPaths& paths);

    RuntimeHostLease(RuntimeHostLease&& other) noexcept;
    RuntimeHostLease& operator=(RuntimeHostLease&& other) noexcept;
    RuntimeHostLease(const RuntimeHostLease&) = delete;
    RuntimeHostLease& operator=(const RuntimeHostLease&) = delete;
    // Unlocks and closes; the file stays.
    ~RuntimeHostLease();

private:
    explicit RuntimeHostLease(int descriptor) : descriptor_(descriptor) {}
    void release();
    int descriptor_ = -1;
};

// The one copy of the snapshot that the control server's thread reads. The lock is held only to
// copy a snapshot in or out, never while encoding or writing.
class RuntimeHostSnapshotBox {
public:
    explicit RuntimeHostSnapshotBox(RuntimeHostSnapshot snapshot) : snapshot_(std::move(snapshot)) {}

    RuntimeHostSnapshot copy() const;
    void store(RuntimeHostSnapshot snapshot);

private:
    mutable std::mutex lock_;
    RuntimeHostSnapshot snapshot_;
};

namespace RuntimeHostControl {

// How long one whole exchange may take on either side, counted from its start: a peer that has
// not finished its line (or taken the reply) by then is dropped, however it spaces its bytes.
inline constexpr std::chrono::milliseconds exchangeLimit{2000};

// How many connections the server holds open at once. The socket is private to this user, so the
// bound is generous; a connection beyond it pushes out the oldest one, so that a fresh request is
// still answered however many idle ones are open.
inline constexpr int connectionLimit = 32;

// Where an exchange reads the time; steady time unless a test drives its own. Read on whichever
// thread runs the exchange.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The client side: one complete, blocking exchange of "show", "capture" or "status" (anything else fails
// with protocolFailure before a socket is made), within `exchangeLimit`. Fails with unavailable
// when nobody of this user answers in time, protocolFailure for a reply of 4096 bytes or more, or
// the decoder's error for a reply that is not a snapshot.
std::expected<RuntimeHostSnapshot, RuntimeHostFailure> request(const QString& command, const RuntimeHostPaths& paths,
                                                               Clock clock = {});

// The socket address of a path; invalidLocation when the path with its terminating zero does not
// fit `sun_path`.
std::expected<sockaddr_un, RuntimeHostError> address(const QString& socketPath);

} // namespace RuntimeHostControl

// The server side: listens on `control.sock` and answers on a thread of its own with a copy of the
// snapshot in the box. The connections are served side by side, each within its own
// `exchangeLimit` from when it was taken, so a slow or silent peer never delays another's answer
// and is dropped at its own deadline.
class RuntimeHostControlServer {
public:
    // Called on the server's thread for every "show" (or "capture") request; it must only hand the
    // work over.
    using ShowHandler = std::function<void()>;

    // Clears a stale socket of this user left by a host that died (anything else at that name is
    // invalidLocation and stays untouched), then listens and starts the thread.
    static std::expected<std::unique_ptr<RuntimeHostControlServer>, RuntimeHostError>
    start(const RuntimeHostPaths& paths, std::shared_ptr<RuntimeHostSnapshotBox> snapshot, ShowHandler show,
          RuntimeHostControl::Clock clock = {}, ShowHandler capture = {});

    // Stops, then waits for the thread, which closes the connections it holds without answering.
    ~RuntimeHostControlServer();

    // Idempotent: no new connection is taken and the socket file is gone when it returns. Does
    // not wait for a connection that is being answered.
    void stop();
    bool isStopped() const;

    const RuntimeHostPaths& paths() const { return paths_; }

private:
    RuntimeHostControlServer(RuntimeHostPaths paths, std::shared_ptr<RuntimeHostSnapshotBox> snapshot,
                             ShowHandler show, RuntimeHostControl::Clock clock, ShowHandler capture);
    void run();
    // Waits up to `milliseconds` unless stop() comes first.
    void waitForStop(int milliseconds);

    RuntimeHostPaths paths_;
    std::shared_ptr<RuntimeHostSnapshotBox> snapshot_;
    ShowHandler show_;
    ShowHandler capture_;
    RuntimeHostControl::Clock clock_;
    int listening_ = -1; // closed by the thread when it ends
    bool serving_ = false; // the socket file is ours to remove
    int wakeRead_ = -1;  // readable once stop() has been called
    int wakeWrite_ = -1;
    mutable std::mutex stoppedLock_;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace lnh
