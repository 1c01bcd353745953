#pragma once

// Another local account as a test's adversary: a program run as `nobody` (uid 65534) through
// setpriv, so that what the kernel knows of a connection's owner can be put to the test. The tests
// run as root; where setpriv may not change the account, they skip and say why.

#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QList>
#include <QByteArray>

namespace lnh::test {

inline constexpr int otherAccountUid = 65534;

// The command line that runs `program` with `arguments` as the other account.
inline QStringList asOtherAccount(const QString& program, const QStringList& arguments)
{
    return QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), program}
        + arguments;
}

// Why no program can be run as the other account here, or empty.
inline QString otherAccountProblem()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return QStringLiteral("setpriv is not installed");
    if (QProcess::execute(setpriv, asOtherAccount(QStringLiteral("/bin/true"), {})) != 0)
        return QStringLiteral("setpriv may not run a program as another account here");
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        return QStringLiteral("curl is not installed");
    return {};
}

// The system's Python interpreter: one under a private home folder is out of the other account's
// reach.
inline QString systemPython()
{
    return QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Why no Python program can be run as the other account here, or empty.
inline QString otherAccountPythonProblem()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return QStringLiteral("setpriv is not installed");
    if (systemPython().isEmpty())
        return QStringLiteral("python3 is not installed in /usr/bin or /bin");
    if (QProcess::execute(setpriv, asOtherAccount(systemPython(), {QStringLiteral("-c"), QStringLiteral("pass")})) != 0)
        return QStringLiteral("setpriv may not run a program as another account here");
    return {};
}

// Connections of the other account to a loopback port, held open without a byte sent: as many as
// asked, each opened again as soon as the listener closes it. For every close it reports the first
// line the listener sent before it ("" when none).
class OtherAccountConnections {
public:
    OtherAccountConnections() = default;
    OtherAccountConnections(const OtherAccountConnections&) = delete;
    OtherAccountConnections& operator=(const OtherAccountConnections&) = delete;
    ~OtherAccountConnections()
    {
        client_.closeWriteChannel();
        if (!client_.waitForFinished(kGenerousWaitMs))
            client_.kill();
    }

    // Opens `count` connections to 127.0.0.1:`port` (from an IPv6 socket, by the mapped address,
    // with `ipv6`) and returns once all of them are open; false when the program did not get there.
    bool hold(quint16 port, int count, bool ipv6 = false)
    {
        client_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client_.setWorkingDirectory(QStringLiteral("/"));
        client_.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
                      asOtherAccount(systemPython(),
                                     {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(port),
                                      QString::number(count), ipv6 ? QStringLiteral("6") : QStringLiteral("4")}));
        waitUntil([&] {
            readLines();
            return holding_ || client_.state() == QProcess::NotRunning;
        }, kGenerousWaitMs);
        return holding_;
    }

    // The first lines of the answers of the connections closed so far.
    const QList<QByteArray>& closed()
    {
        readLines();
        return closed_;
    }

private:
    void readLines()
    {
        while (client_.canReadLine()) {
            const QByteArray line = client_.readLine();
            if (line == "holding\n")
                holding_ = true;
            else
                closed_.append(line.mid(7).trimmed());
        }
    }

    static constexpr char script[] = R"(
import selectors, socket, sys
port, count, ipv6 = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == '6'
selector = selectors.DefaultSelector()
selector.register(sys.stdin, selectors.EVENT_READ)
held = 0
announced = False
while True:
    # A connection refused or reset while it is made counts as one closed without an answer.
    while held < count:
        client = socket.socket(socket.AF_INET6 if ipv6 else socket.AF_INET)
        try:
            client.connect(('::ffff:127.0.0.1' if ipv6 else '127.0.0.1', port))
        except OSError:
            client.close()
            print('closed', flush=True)
            break
        selector.register(client, selectors.EVENT_READ, b'')
        held += 1
    if held == count and not announced:
        print('holding', flush=True)
        announced = True
    for key, _ in selector.select(None if held == count else 0.01):
        if key.fileobj is sys.stdin:
            sys.exit(0)
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b''
        if data:
            selector.modify(key.fileobj, selectors.EVENT_READ, key.data + data)
            continue
        selector.unregister(key.fileobj)
        key.fileobj.close()
        held -= 1
        print('closed', key.data.split(b'\r\n')[0].decode(errors='replace'), flush=True)
)";

    QProcess client_;
    bool holding_ = false;
    QList<QByteArray> closed_;
};

struct OtherAccountVisit {
    int status = 0; // 0: no answer
    QByteArray body;
};

// Loads `url` as the other account, with the event loop running so that a listener of this
// process can answer.
inline OtherAccountVisit visitAsOtherAccount(const QUrl& url)
{
    QProcess curl;
    curl.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
               asOtherAccount(QStandardPaths::findExecutable(QStringLiteral("curl")),
                              {QStringLiteral("--silent"), QStringLiteral("--write-out"), QStringLiteral("\n%{http_code}"),
                               url.toString(QUrl::FullyEncoded)}));
    waitUntil([&] { return curl.state() == QProcess::NotRunning; }, kGenerousWaitMs);
    const QByteArray output = curl.readAllStandardOutput();
    const qsizetype split = output.lastIndexOf('\n');
    return OtherAccountVisit{output.mid(split + 1).toInt(), output.left(std::max<qsizetype>(split, 0))};
}

} // namespace lnh::test
