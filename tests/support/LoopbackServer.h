#pragma once

// A loopback server of the tests' own (a fixture program under tests/fixtures/) for as long as the
// object lives: started with its arguments, it prints "port N" and any further "key value" lines
// once it listens, and it ends when its standard input closes.

#include "support/Fixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

namespace lnh::test {

class LoopbackServer {
public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    // Starts `fixture` (relative to tests/fixtures) and waits until it has printed its port and the
    // other `keys`. False with the reason when it does not come up. The server prints its lines
    // only once it listens, so nothing here races a port; the wait is long because a loaded machine
    // may be slow to start a Python program, and it ends early when the program exits.
    bool start(const QString& fixture, const QStringList& arguments, const QStringList& keys, QString& reason)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(fixturePath(fixture), arguments);
        if (!process_.waitForStarted(60000)) {
            reason = QStringLiteral("%1 did not start: %2").arg(fixture, process_.errorString());
            return false;
        }
        QByteArray output;
        const auto complete = [&] {
            if (!values_.contains(QStringLiteral("port")))
                return false;
            for (const QString& key : keys) {
                if (!values_.contains(key))
                    return false;
            }
            return true;
        };
        while (!complete() && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(1000);
            output += process_.readAllStandardOutput();
            qsizetype end;
            while ((end = output.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(output.left(end)).trimmed();
                output.remove(0, end + 1);
                const qsizetype space = line.indexOf(u' ');
                if (space > 0)
                    values_.insert(line.left(space), line.mid(space + 1));
            }
        }
        if (!complete()) {
            reason = QStringLiteral("%1 ended before it listened").arg(fixture);
            return false;
        }
        return true;
    }

    int port() const { return values_.value(QStringLiteral("port")).toInt(); }
    // A further line the server printed, e.g. "ca PATH".
    QString value(const QString& key) const { return values_.value(key); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

private:
    QProcess process_;
    QMap<QString, QString> values_;
};

// Writes `object` as the JSON file `path`; false when it cannot.
inline bool writeJsonFile(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(object).toJson()) >= 0;
}

// Every line of a JSON-lines log, parsed; empty when the file is missing.
inline QList<QJsonObject> readJsonLines(const QString& path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

} // namespace lnh::test
