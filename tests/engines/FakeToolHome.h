#pragma once

// A temporary account home that a scripted stand-in tool (tests/fixtures/<tool>/<tool>) reads its
// scenario from and records into: every input line, and how it was started.

#include "model/AccountRecords.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::test {

class FakeToolHome {
public:
    FakeToolHome() { EXPECT_TRUE(home_.isValid()); }

    QString home() const { return home_.path(); }

    // Every line the tool read, parsed.
    QList<QJsonObject> received() const
    {
        QList<QJsonObject> lines;
        QFile file(home() + QStringLiteral("/received.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

    // Whether the tool has reached a step that hangs: it writes nothing more until it is stopped.
    bool hanging() const { return QFile::exists(home() + QStringLiteral("/hanging")); }

    // How the tool was started each time, in order, where the tool records that (invocations.jsonl).
    QList<QJsonObject> invocations() const
    {
        QList<QJsonObject> starts;
        QFile file(home() + QStringLiteral("/invocations.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return starts;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                starts.append(QJsonDocument::fromJson(line).object());
        }
        return starts;
    }

    // Arguments, working folder and environment the tool was started with; empty when it never ran.
    QJsonObject invocation() const
    {
        QFile file(home() + QStringLiteral("/invocation.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

protected:
    AccountProfile profileFor(const QString& id, const QString& provider, const QString& name) const
    {
        return AccountProfile{.id = id, .provider = provider, .name = name, .home = home(), .credentialID = std::nullopt};
    }

    void writeScenario(const QJsonObject& scenario) const
    {
        QFile file(home() + QStringLiteral("/scenario.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(scenario).toJson());
    }

private:
    QTemporaryDir home_;
};

} // namespace lnh::test
