// A Codex agent runs a command that prints credentials, end to end through the run task and the
// Codex engine driving the scripted stand-in tool: the command, its output and the tool's last
// words before it fails reach the job, the feed and the state file with every credential masked.

#include "engines/CodexTestSupport.h"
#include "engines/ScriptedCodex.h"
#include "model/Job.h"
#include "model/SecretMasking.h"
#include "runtime/Enqueue.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::concat;
using test::notify;

const QString bearer = u"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJlMTIz"_s;
const QString githubToken = u"ghp_Zx81mZp0Yt7KcW3sRb4f9aQ2LxA1b2C3d4E5"_s;
const QString apiKey = u"sk-proj-4f9aQ2Lx81mZp0Yt7KcW3sRbQ7"_s;

QJsonObject commandItem(const QString& method, const QJsonObject& fields)
{
    QJsonObject item{{u"type"_s, u"commandExecution"_s}, {u"id"_s, u"C-1"_s},
                     {u"command"_s, QString(u"curl -H 'Authorization: Bearer "_s + bearer + u"' http://127.0.0.1:9/"_s)}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        item.insert(it.key(), it.value());
    return notify(method, QJsonObject{{u"threadId"_s, u"T-1"_s}, {u"turnId"_s, u"U-1"_s}, {u"item"_s, item}});
}

class CredentialRoad : public test::OfficeRoad {
protected:
    CredentialRoad()
    {
        openOffice({.codex = true});
        worker = test::addStandInCodexAgent(*store, codex);
    }

    test::ScriptedCodex codex;
    QUuid worker;
};

TEST_F(CredentialRoad, WhatAToolPrintsIsStoredAndShownWithItsCredentialsMasked)
{
    codex.scriptRuns({concat({test::codexOpening(), test::turnOpening(),
                              {commandItem(u"item/started"_s, {}),
                               commandItem(u"item/completed"_s,
                                           {{u"exitCode"_s, 0},
                                            {u"aggregatedOutput"_s, QString(u"GITHUB_TOKEN="_s + githubToken + u"\nOPENAI_API_KEY="_s
                                                                                + apiKey + u"\nready\n"_s)}}),
                               test::stderrLine(u"upload refused, key "_s + apiKey + u" is not valid here"_s),
                               test::exitWith(3)}})});

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, u"Upload"_s, u"Upload the build."_s));
    ASSERT_TRUE(id);
    ASSERT_TRUE(ends(*id, test::kRealToolWaitMs));
    const Job& done = job(*id);
    ASSERT_EQ(done.status, JobStatus::failed) << done.activity.toStdString();

    // The tool's last words name the failure, without the key.
    EXPECT_TRUE(done.activity.contains(u"upload refused, key "_s + text::secretMask + u" is not valid here"_s))
        << done.activity.toStdString();
    // The command and its output are steps of the run, masked.
    QStringList steps;
    for (const RunStep& step : done.runSteps.value_or(QList<RunStep>{}))
        steps.append(step.detail);
    const QString shown = steps.join(u'\n');
    EXPECT_TRUE(shown.contains(u"curl -H 'Authorization: "_s + text::secretMask + u"'"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"GITHUB_TOKEN="_s + text::secretMask + u"\nOPENAI_API_KEY="_s + text::secretMask))
        << shown.toStdString();
    // The feed tells the owner of the failure, masked too.
    const QList<OfficeActivity> feed = store->state().activity.value_or(QList<OfficeActivity>{});
    const auto entry = std::ranges::find(feed, std::optional(*id), &OfficeActivity::jobID);
    ASSERT_NE(entry, feed.end());
    EXPECT_TRUE(entry->detail.contains(text::secretMask)) << entry->detail.toStdString();

    // Not one of them reached the state file.
    store->flushPendingSave();
    QFile file(store->file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    for (const QString& secret : {bearer, githubToken, apiKey})
        EXPECT_FALSE(saved.contains(secret.toUtf8())) << secret.toStdString();
    EXPECT_TRUE(saved.contains("ready"));
}

TEST_F(CredentialRoad, AKeyAcrossTheCutOfALongOutputLeavesNoPartOfItself)
{
    // Only the output's last 2,000 characters are kept, and they would begin inside the token.
    const QString dots(1995, u'.');
    codex.scriptRuns({concat({test::codexOpening(), test::turnOpening(),
                              {commandItem(u"item/completed"_s,
                                           {{u"exitCode"_s, 0},
                                            {u"aggregatedOutput"_s, QString(u"token "_s + githubToken + u"\n"_s + dots)}}),
                               test::turnCompleted()}})});

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, worker, u"Upload"_s, u"Upload the build."_s));
    ASSERT_TRUE(id);
    ASSERT_TRUE(ends(*id, test::kRealToolWaitMs));
    const QList<RunStep> steps = job(*id).runSteps.value_or(QList<RunStep>{});
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0].detail, text::secretMask + u"\n"_s + dots);
}

} // namespace
} // namespace lnh
