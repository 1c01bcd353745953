#pragma once

// The Codex stand-in as the office's end-to-end roads use it: one script per start of the
// app-server for the runs, a signed-in account with a one-model catalogue for the office's own
// account and catalogue checks, and what each run's start read.

#include "base/FunctionRef.h"
#include "engines/CodexTestSupport.h"
#include "runtime/ToolAccount.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>


namespace lnh::test {

class ScriptedCodex : public FakeCodex {
public:
    // A new script: the counts of earlier starts and their records are dropped.
    void scriptRuns(const QList<QJsonArray>& scripts) const
    {
        for (const QString& name :
             QDir(home()).entryList({QStringLiteral("starts-*"), QStringLiteral("received*.jsonl")}, QDir::Files))
            QFile::remove(home() + QStringLiteral("/") + name);
        QJsonArray runs;
        for (const QJsonArray& steps : scripts)
            runs.append(steps);
        const QJsonArray accountCheck{
            expect(QStringLiteral("initialize")), reply(QJsonObject()), expect(QStringLiteral("initialized")),
            expect(QStringLiteral("account/read")),
            reply(QJsonObject{{QStringLiteral("account"), QJsonObject{{QStringLiteral("type"), QStringLiteral("chatgpt")},
                                                                      {QStringLiteral("email"), QStringLiteral("ada@example.com")}}}}),
            expect(QStringLiteral("account/rateLimits/read")), reply(QJsonObject())};
        const QJsonArray catalogue{
            expect(QStringLiteral("initialize")), reply(QJsonObject()), expect(QStringLiteral("initialized")),
            expect(QStringLiteral("model/list")),
            reply(QJsonObject{{QStringLiteral("data"),
                               QJsonArray{QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("isDefault"), true}}}}})};
        writeScenario(QJsonObject{
            {QStringLiteral("appServerByClient"), QJsonObject{{QStringLiteral("tallowmere"), runs},
                                                              {QStringLiteral("quillon_accounts"), QJsonArray{accountCheck}},
                                                              {QStringLiteral("lnh_models"), QJsonArray{catalogue}}}},
            {QStringLiteral("login"),
             QJsonObject{{QStringLiteral("stdout"), QStringLiteral("Logged in using ChatGPT")}, {QStringLiteral("exit"), 0}}}});
    }

    // What each run's start of the app-server read, in order.
    QList<QList<QJsonObject>> sessions() const
    {
        QList<QList<QJsonObject>> all;
        for (int start = 1;; ++start) {
            QFile file(home() + QStringLiteral("/received-tallowmere-%1.jsonl").arg(start));
            if (!file.open(QIODevice::ReadOnly))
                return all;
            QList<QJsonObject> lines;
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
            }
            all.append(lines);
        }
    }

    static inline const QString model = QStringLiteral("gpt-5-codex");
};

// The first message of `method` in a session; empty when there is none.
inline QJsonObject first(const QList<QJsonObject>& session, const QString& method)
{
    for (const QJsonObject& message : session) {
        if (message.value(QLatin1StringView("method")) == method)
            return message;
    }
    return {};
}

// The agent's message `text`, complete.
inline QJsonObject agentMessage(const QString& text)
{
    return notify(QStringLiteral("item/completed"),
                  QJsonObject{{QStringLiteral("item"), QJsonObject{{QStringLiteral("type"), QStringLiteral("agentMessage")},
                                                                    {QStringLiteral("id"), QStringLiteral("m1")},
                                                                    {QStringLiteral("text"), text}}}});
}

// Adds "Cody", an engineer on the stand-in's account and model, to the store's first office, as
// `edit` shapes it, and registers the stand-in as that account's tool; returns the agent's id.
inline QUuid addStandInCodexAgent(OfficeStore& store, const ScriptedCodex& codex,
                                  FunctionRef<void(Desk&)> edit = {})
{
    const AccountProfile account = codex.profile();
    addToolAccount(store, account, FakeCodex::executable());
    return addToolAgent(store, account.id, [&](Desk& agent) {
        agent.name = QStringLiteral("Cody");
        agent.role = QStringLiteral("Engineer");
        agent.model = ScriptedCodex::model;
        if (edit)
            edit(agent);
    });
}

} // namespace lnh::test
