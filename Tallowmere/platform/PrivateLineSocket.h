#pragma once

// A Unix-domain socket in a private runtime directory through which another process of the same
// user hands over one line of text, such as an address the desktop started the application with.
// Like the control socket beside it: the directory must be this user's and private, the socket is
// mode 0600, and a peer that is another user is turned away.

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace lnh::platform {

class PrivateLineListener {
public:
    using Received = std::function<void(const QByteArray& line)>;

    // Listens on `path` until destroyed. Each connection may send one line of at most `limit`
    // bytes (its line feed not counted); `received` gets it, on this thread's event loop, without
    // the line feed. A longer line, or a connection that ends before its line feed, is dropped.
    // Nothing when the directory is not private to this user, or when another listener answers
    // at `path`; a socket left behind by a listener that died is replaced.
    static std::unique_ptr<PrivateLineListener> listen(const QString& path, qsizetype limit, Received received);
    // Stops listening and removes the socket.
    ~PrivateLineListener();
    PrivateLineListener(const PrivateLineListener&) = delete;
    PrivateLineListener& operator=(const PrivateLineListener&) = delete;

private:
    struct Peer;

    PrivateLineListener(QString path, qsizetype limit, Received received);
    void accept();
    void readFrom(int fd);
    void drop(int fd);

    QString path_;
    qsizetype limit_;
    Received received_;
    int listening_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, std::unique_ptr<Peer>> peers_;
};

// Hands `line` (without a line feed) to the listener at `path` and returns whether it was all
// written to a listener of this user. Waits at most a few seconds for a listener that does not
// read; without a listener it returns false at once.
bool sendPrivateLine(const QString& path, const QByteArray& line);

} // namespace lnh::platform
