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
