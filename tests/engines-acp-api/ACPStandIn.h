#pragma once

// The stand-in agent (tests/fixtures/acp/agent) as an ACP engine starts its tool: an executable
// that takes no notice of the family's arguments and plays its script. It notes the folder it was
// started in and its NO_BROWSER variable, and its process id; with `recordReads`, what the agent
// read goes to a file instead of its standard error.

#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace lnh::test {

class ACPStandIn {
public:
    explicit ACPStandIn(const QJsonArray& steps, bool recordReads = false)
    {
        const QString script = dir_.filePath(QStringLiteral("script.json"));
        QFile scriptFile(script);
        if (scriptFile.open(QIODevice::WriteOnly))
            scriptFile.write(QJsonDocument(steps).toJson(QJsonDocument::Compact));
        scriptFile.close();
        QByteArray body = "#!/bin/sh\necho $$ > '" + QFile::encodeName(dir_.filePath(QStringLiteral("pid"))) + "'\n"
                          "{ pwd; printf '%s\\n' \"${NO_BROWSER-}\"; } > '"
                          + QFile::encodeName(dir_.filePath(QStringLiteral("started"))) + "'\n"
                          "exec '" + QFile::encodeName(fixturePath(QStringLiteral("acp/agent"))) + "' \"$(cat '"
                          + QFile::encodeName(script) + "')\"";
        if (recordReads)
            body += " 2>>'" + QFile::encodeName(dir_.filePath(QStringLiteral("received"))) + "'";
        body += "\n";
        QFile tool(executable());
        if (tool.open(QIODevice::WriteOnly))
            tool.write(body);
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A script that answers the requests it reads in order with `answers` (the members of each
    // response after its id, e.g. "\"result\":{}"), then waits until it is stopped.
    static QJsonArray answering(const QStringList& answers)
    {
        QJsonArray steps;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            steps.append(readStep());
            steps.append(answerStep(i + 1, answers[i]));
        }
        steps.append(QJsonObject{{QStringLiteral("hang"), true}});
        return steps;
    }
    // Reading one request.
    static QJsonObject readStep() { return {{QStringLiteral("read"), true}}; }
    // Answering the `request`-th request read with `members` after its id.
    static QJsonObject answerStep(qsizetype request, const QString& members)
    {
        return {{QStringLiteral("line"),
                 QString(QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":$%1,").arg(request) + members + u'}')}};
    }

    QString executable() const { return dir_.filePath(QStringLiteral("agent")); }

    // The methods of the messages the agent read, in order (with `recordReads`).
    QStringList methods() const
    {
        QStringList found;
        for (const QByteArray& line : read(QStringLiteral("received")).split('\n')) {
            if (!line.isEmpty())
                found << QJsonDocument::fromJson(line).object().value(QStringLiteral("method")).toString();
        }
        return found;
    }
    // The folder the tool started in, and its NO_BROWSER variable (empty when unset); nothing
    // before it started.
    std::optional<std::pair<QString, QString>> started() const
    {
        const QList<QByteArray> lines = read(QStringLiteral("started")).split('\n');
        if (lines.size() < 2)
            return std::nullopt;
        return std::pair{QString::fromUtf8(lines[0]), QString::fromUtf8(lines[1])};
    }
    // The tool's process id, or 0 before it started.
    qint64 processID() const { return read(QStringLiteral("pid")).trimmed().toLongLong(); }

private:
    QByteArray read(const QString& name) const
    {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
};

} // namespace lnh::test
