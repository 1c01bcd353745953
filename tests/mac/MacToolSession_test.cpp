#include "mac/MacToolSession.h"

#include "base/Async.h"
#include "support/Tasks.h"
#include "tools/ManagedTools.h"

#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

const QString calculator = u"org.gnome.calculator"_s;
const QJsonObject observed = QJsonDocument::fromJson(
    R"({"success":true,"data":{"snapshot_id":"snap-1","elements":[{"id":"B1"},{"id":"B2"}]},"debug_logs":["x"]})")
                                 .object();

// A session on fakes: a context the test changes, an owner who answers as told, a helper that
// records its arguments and answers from a queue, a window owner and a clock the test controls.
class MacToolHandle : public ::testing::Test {
protected:
    MacToolHandle()
    {
        context = MacToolContext{QUuid::createUuid(), QUuid::createUuid(), {folder.path()}, u"1"_s};
        session = std::make_shared<MacToolSession>(
            std::make_shared<QString>(folder.path()), [this] { return context; },
            [this](QString appID, QString name, MacGrantAction action) -> QCoro::Task<bool> {
                asked.append(name + u':' + QString(rawValue(action)));
                if (duringApproval)
                    duringApproval();
                co_return allow;
            },
            [this](QString text) { audits.append(text); },
            [this](QStringList arguments, MacToolSession::ActivityCheck active,
                   CancellationToken cancel) -> QCoro::Task<QJsonObject> {
                runs.append(arguments);
                if (duringRun)
                    duringRun(arguments);
                if (gate) {
                    const Completion<> wait = *gate;
                    const CancellationRegistration stop = cancel.onCancel([wait] { wait.complete(); });
                    co_await wait;
                    cancel.throwIfCancelled();
                }
                activeAfterRun = active();
                co_return answers.isEmpty() ? QJsonObject{{u"success"_s, true}} : answers.takeFirst();
            },
            [this](QString, qint64 window) -> QCoro::Task<bool> {
                ownerCalls.append(window);
                co_return owned.isEmpty() ? true : owned.takeFirst();
            },
            [](QString appID) { return appID == calculator ? u"Calculator"_s : appID; }, [this] { return clock; });
    }

    QJsonObject call(const QJsonObject& input, CancellationToken cancel = {})
    {
        const TaskResult<QJsonObject> result = finish(session->handle(input, cancel));
        EXPECT_TRUE(result.value);
        return result.value.value_or(QJsonObject());
    }
    static QJsonObject refusal(const QString& text) { return ManagedTools::error(text); }
    static QJsonObject payload(const QJsonObject& result)
    {
        return QJsonDocument::fromJson(result[u"content"_s].toArray()[0][u"text"_s].toString().toUtf8()).object();
    }
    static bool isError(const QJsonObject& result) { return result[u"isError"_s].toBool(); }

    // An observation of window 7 of the calculator; its id.
    QString observe(qint64 window = 7)
    {
        answers.append(observed);
        const QJsonObject result = call({{u"operation"_s, u"observe"_s}, {u"appID"_s, calculator}, {u"windowID"_s, window}});
        EXPECT_FALSE(isError(result)) << payload(result).value(u"next"_s).toString().toStdString();
        return payload(result)[u"observationID"_s].toString();
    }
    QJsonObject click(const QString& observation, const QString& element = u"B1"_s, qint64 window = 7)
    {
        return call({{u"operation"_s, u"click"_s},
                     {u"appID"_s, calculator},
                     {u"windowID"_s, window},
                     {u"observationID"_s, observation},
                     {u"elementID"_s, element}});
    }

    QTemporaryDir folder;
    std::optional<MacToolContext> context;
    bool allow = true;
    QStringList asked;
    std::function<void()> duringApproval;
    QStringList audits;
    QList<QStringList> runs;
    std::function<void(const QStringList&)> duringRun;
    std::optional<Completion<>> gate;
    QList<QJsonObject> answers;
    bool activeAfterRun = false;
    QList<bool> owned;
    QList<qint64> ownerCalls;
    Date clock = Date::fromUnixSeconds(1.8e9);
    std::shared_ptr<MacToolSession> session;
};

TEST_F(MacToolHandle, StatusNeedsAValidAppButNeverTheOwner)
{
    EXPECT_EQ(call({{u"operation"_s, u"status"_s}, {u"appID"_s, u"calculator"_s}}),
              refusal(u"Provide an exact installed app ID, such as org.gnome.calculator."_s));

    answers.append(QJsonObject{{u"success"_s, false}, {u"debug_logs"_s, u"x"_s}});
    const QJsonObject result = call({{u"operation"_s, u"status"_s}, {u"appID"_s, u"Org.Gnome.Settings"_s}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(payload(result),
              (QJsonObject{{u"appID"_s, u"org.gnome.settings"_s},
                           {u"permissions"_s, QJsonObject{{u"success"_s, false}}},
                           {u"note"_s, u"Native permission status only. It is not proof of screenshot capture or UI control."_s}}));
    EXPECT_EQ(runs, (QList<QStringList>{{u"permissions"_s, u"status"_s, u"--all-sources"_s, u"--json"_s, u"--no-remote"_s}}));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(audits.isEmpty());
}

TEST_F(MacToolHandle, RefusesUnknownOperationsKeysAndMissingContextBeforeAsking)
{
    const QJsonObject unknown = refusal(u"Unknown computer operation or parameter. Use the lnh_mac tool schema."_s);
    EXPECT_EQ(call({{u"operation"_s, u"observe"_s}, {u"appID"_s, calculator}, {u"windowID"_s, 7}, {u"path"_s, u"/tmp"_s}}),
              unknown);
    EXPECT_EQ(call({{u"operation"_s, u"shell"_s}, {u"appID"_s, calculator}}), unknown);
    EXPECT_EQ(call({{u"appID"_s, calculator}}), unknown);
    context.reset();
    EXPECT_EQ(call({{u"operation"_s, u"status"_s}, {u"appID"_s, calculator}}), refusal(MacToolSession::noContextText()));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(session->busy());
}

TEST_F(MacToolHandle, ProtectedAppsMayBeCapturedButNeverControlled)
{
    const QJsonObject restricted = refusal(*MacTools::controlRestriction(u"org.gnome.settings"_s));
    for (const char* id : {"ORG.GNOME.SETTINGS", "org.kde.kwalletmanager5", "local.tallowmere.mac"}) {
        EXPECT_EQ(call({{u"operation"_s, u"launch"_s}, {u"appID"_s, QString::fromLatin1(id)}}), restricted) << id;
        EXPECT_EQ(call({{u"operation"_s, u"click"_s}, {u"appID"_s, QString::fromLatin1(id)}, {u"windowID"_s, 3}}),
                  restricted)
            << id;
    }
    EXPECT_TRUE(asked.isEmpty());

    answers.append(observed);
    EXPECT_FALSE(isError(call({{u"operation"_s, u"observe"_s}, {u"appID"_s, u"org.gnome.settings"_s}, {u"windowID"_s, 3}})));
    EXPECT_EQ(asked, QStringList{u"org.gnome.settings:observe"_s});
}

TEST_F(MacToolHandle, ARefusedPermissionRunsNothing)
{
    allow = false;
    EXPECT_EQ(call({{u"operation"_s, u"launch"_s}, {u"appID"_s, calculator}}),
              refusal(u"Control access to Calculator was not approved. No computer action ran."_s));
    EXPECT_EQ(asked, QStringList{u"Calculator:control"_s});
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(audits.isEmpty());
}

TEST_F(MacToolHandle, AnotherOfficeOrAgentAfterTheApprovalStopsTheCall)
{
    duringApproval = [this] { context->agentID = QUuid::createUuid(); };
    EXPECT_EQ(call({{u"operation"_s, u"windows"_s}, {u"appID"_s, calculator}}),
              refusal(u"This agent run or office changed while computer access was being approved."_s));
    duringApproval = [this] { context.reset(); };
    EXPECT_EQ(call({{u"operation"_s, u"windows"_s}, {u"appID"_s, calculator}}),
              refusal(u"This agent run or office changed while computer access was being approved."_s));
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(MacToolHandle, AnOverlappingCallIsRefusedWhileTheFirstGoesOn)
{
    gate = Completion<>();
    const auto first = begin(session->handle({{u"operation"_s, u"windows"_s}, {u"appID"_s, calculator}}));
    ASSERT_TRUE(waitUntil([&] { return runs.size() == 1; }));
    EXPECT_EQ(call({{u"operation"_s, u"status"_s}, {u"appID"_s, calculator}}),
              refusal(u"Another computer action from this agent is still running. Wait for its result and observe "
                      u"the target again."_s));
    EXPECT_TRUE(session->busy());
    gate->complete();
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(payload(*first->value)[u"windows"_s], (QJsonObject{{u"success"_s, true}}));
    EXPECT_EQ(audits, QStringList{u"Computer · Window lookup · Calculator"_s});
    EXPECT_TRUE(activeAfterRun);

    gate.reset();
    EXPECT_FALSE(isError(call({{u"operation"_s, u"status"_s}, {u"appID"_s, calculator}})));
}

TEST_F(MacToolHandle, AnObservationAuthorisesOneActionOnItsWindow)
{
    const QString first = observe();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(runs.last(), (QStringList{u"see"_s, u"--app"_s, calculator, u"--window-id"_s, u"7"_s, u"--fresh"_s,
                                        u"--max-elements"_s, u"400"_s, u"--depth"_s, u"20"_s, u"--timeout"_s, u"20s"_s,
                                        u"--json"_s, u"--no-remote"_s, u"--tree"_s, u"--no-screenshot"_s}));
    EXPECT_EQ(audits.last(), u"Computer · Observed Calculator · window 7"_s);

    const QJsonObject stale =
        refusal(u"A fresh observation from this run, app and window is required. Observe again before this action."_s);
    EXPECT_EQ(click(first, u"B1"_s, 8), stale);
    EXPECT_EQ(click(u"made-up"_s), stale);
    // Refused arguments leave the observation usable.
    EXPECT_EQ(click(first, u"B9"_s), refusal(u"Choose an elementID returned by this exact observation."_s));
    EXPECT_EQ(click(first, u"../B1"_s), refusal(u"Use an exact element or snapshot ID from the current observation."_s));

    const QJsonObject done = click(first);
    EXPECT_FALSE(isError(done));
    EXPECT_EQ(runs.last(), (QStringList{u"click"_s, u"--app"_s, calculator, u"--window-id"_s, u"7"_s, u"--snapshot"_s,
                                        u"snap-1"_s, u"--json"_s, u"--no-remote"_s, u"--on"_s, u"B1"_s}));
    EXPECT_EQ(audits.last(), u"Computer · Click in Calculator · window 7"_s);
    EXPECT_EQ(payload(done)[u"verification"_s].toString().left(25), u"The action was dispatched"_s);
    EXPECT_EQ(click(first), stale);
}

TEST_F(MacToolHandle, AnInputActionEmptiesEveryObservation)
{
    const QString first = observe();
    const QString second = observe(9);
    EXPECT_FALSE(isError(click(second, u"B2"_s, 9)));
    EXPECT_TRUE(session->observations().isEmpty());
    EXPECT_TRUE(isError(click(first)));
}

TEST_F(MacToolHandle, ObservationsExpireAtNinetySeconds)
{
    const QString early = observe();
    clock = clock.addingSeconds(89.5);
    EXPECT_FALSE(isError(click(early)));

    const QString late = observe();
    clock = clock.addingSeconds(90);
    EXPECT_EQ(click(late),
              refusal(u"A fresh observation from this run, app and window is required. Observe again before this action."_s));
}

TEST_F(MacToolHandle, ANewPermissionRevisionVoidsEarlierObservations)
{
    const QString before = observe();
    // The owner saves permissions while the next action waits for approval.
    duringApproval = [this] { context->permissionRevision = u"2"_s; };
    EXPECT_EQ(click(before),
              refusal(u"A fresh observation from this run, app and window is required. Observe again before this action."_s));
    EXPECT_TRUE(session->observations().isEmpty());
}

TEST_F(MacToolHandle, ARevisionChangedDuringTheRunStopsTheAnswer)
{
    observe();
    duringRun = [this](const QStringList&) { context->permissionRevision = u"5"_s; };
    EXPECT_EQ(call({{u"operation"_s, u"windows"_s}, {u"appID"_s, calculator}}),
              refusal(u"Computer permissions or this agent run changed. The action was stopped; inspect the target "
                      u"before retrying."_s));
    EXPECT_FALSE(activeAfterRun);
    EXPECT_TRUE(session->observations().isEmpty());
    EXPECT_TRUE(audits.size() == 1);
}

TEST_F(MacToolHandle, WindowsMustExistAndBelongToTheApp)
{
    const QJsonObject foreign = refusal(
        u"Choose a currently existing window owned by the permitted app. Call windows first; another app's window is "
        u"never accepted."_s);
    for (const QJsonValue& window : {QJsonValue(0), QJsonValue(4294967296.0), QJsonValue(u"7"_s), QJsonValue(2.5)})
        EXPECT_EQ(call({{u"operation"_s, u"observe"_s}, {u"appID"_s, calculator}, {u"windowID"_s, window}}), foreign);
    EXPECT_TRUE(ownerCalls.isEmpty());

    owned = {false};
    EXPECT_EQ(call({{u"operation"_s, u"observe"_s}, {u"appID"_s, calculator}, {u"windowID"_s, 4294967295.0}}), foreign);
    EXPECT_EQ(ownerCalls, QList<qint64>{4294967295LL});
    EXPECT_TRUE(runs.isEmpty());

    // The window changes hands while it is observed, or before an input reaches it.
    owned = {true, false};
    answers.append(observed);
    EXPECT_EQ(call({{u"operation"_s, u"observe"_s}, {u"appID"_s, calculator}, {u"windowID"_s, 7}}),
              refusal(u"The observed window no longer belongs to the permitted app."_s));
    EXPECT_TRUE(session->observations().isEmpty());

    const QString observation = observe();
    owned = {true, false};
    const int before = runs.size();
    EXPECT_EQ(click(observation), refusal(u"The target window changed before dispatch."_s));
    EXPECT_EQ(runs.size(), before);
}

TEST_F(MacToolHandle, AFailedObservationRecordsNothing)
{
    answers.append(QJsonObject{{u"success"_s, false}, {u"data"_s, QJsonObject{{u"snapshot_id"_s, u"s"_s}}}});
    const QJsonObject result = call({{u"operation"_s, u"observe"_s}, {u"appID"_s, calculator}, {u"windowID"_s, 7}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(payload(result).keys(), (QStringList{u"appID"_s, u"receipt"_s, u"windowID"_s}));
    EXPECT_TRUE(session->observations().isEmpty());
    EXPECT_TRUE(audits.isEmpty());

    // Without a usable snapshot id the observation is answered but authorises nothing.
    answers.append(QJsonObject{{u"success"_s, true}, {u"data"_s, QJsonObject{{u"snapshot_id"_s, u"_hidden"_s}}}});
    const QJsonObject unusable = call({{u"operation"_s, u"observe"_s}, {u"appID"_s, calculator}, {u"windowID"_s, 7}});
    EXPECT_FALSE(isError(unusable));
    EXPECT_FALSE(payload(unusable).contains(u"observationID"_s));
    EXPECT_EQ(payload(unusable)[u"next"_s].toString(),
              u"No actionable snapshot receipt was returned. This observation cannot authorize an input action."_s);
}

TEST_F(MacToolHandle, AFailedLaunchIsStillAuditedAndVoidsObservations)
{
    observe();
    answers.append(QJsonObject{{u"success"_s, false}});
    const QJsonObject result = call({{u"operation"_s, u"launch"_s}, {u"appID"_s, calculator}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(runs.last(), (QStringList{u"app"_s, u"launch"_s, u"--bundle-id"_s, calculator, u"--foreground"_s,
                                        u"--wait-ready"_s, u"--json"_s, u"--no-remote"_s}));
    EXPECT_EQ(audits.last(), u"Computer · Launch request · Calculator · org.gnome.calculator"_s);
    EXPECT_TRUE(session->observations().isEmpty());
}

TEST_F(MacToolHandle, TypeAndPressPassTheirValuesChecked)
{
    QString observation = observe();
    EXPECT_FALSE(isError(call({{u"operation"_s, u"type"_s},
                               {u"appID"_s, calculator},
                               {u"windowID"_s, 7},
                               {u"observationID"_s, observation},
                               {u"text"_s, u"a\\b"_s},
                               {u"clear"_s, u"true"_s}})));
    EXPECT_EQ(runs.last().mid(9), (QStringList{u"--text"_s, u"a\\\\b"_s}));

    observation = observe();
    EXPECT_EQ(call({{u"operation"_s, u"press"_s},
                    {u"appID"_s, calculator},
                    {u"windowID"_s, 7},
                    {u"observationID"_s, observation},
                    {u"key"_s, u"super+l"_s}}),
              refusal(u"Use one key or chord, such as return, 7 or ctrl+a. Sequences and shell syntax are not accepted."_s));
    EXPECT_FALSE(isError(call({{u"operation"_s, u"press"_s},
                               {u"appID"_s, calculator},
                               {u"windowID"_s, 7},
                               {u"observationID"_s, observation},
                               {u"key"_s, u"Control+Shift+Tab"_s}})));
    EXPECT_EQ(runs.last().mid(9), (QStringList{u"--key"_s, u"ctrl+shift+tab"_s}));
}

TEST_F(MacToolHandle, CancellingTheCallStopsItAndVoidsObservations)
{
    observe();
    gate = Completion<>();
    CancellationToken cancel;
    const auto pending = begin(session->handle({{u"operation"_s, u"windows"_s}, {u"appID"_s, calculator}}, cancel));
    ASSERT_TRUE(waitUntil([&] { return runs.size() == 2; }));
    cancel.cancel();
    ASSERT_TRUE(waitFor(pending));
    EXPECT_EQ(*pending->value, refusal(u"The computer action was cancelled. Observe the target before any retry."_s));
    EXPECT_TRUE(session->observations().isEmpty());
    EXPECT_FALSE(session->busy());
}

TEST_F(MacToolHandle, ACaptureIsWrittenInsideTheRunFolderAndDelivered)
{
    duringRun = [](const QStringList& arguments) {
        const qsizetype path = arguments.indexOf(u"--path"_s);
        if (path >= 0) {
            QImage image(12, 8, QImage::Format_RGB32);
            image.fill(Qt::blue);
            image.save(arguments.value(path + 1), "PNG");
        }
    };
    answers.append(observed);
    const QJsonObject result = call({{u"operation"_s, u"capture"_s}, {u"appID"_s, calculator}, {u"windowID"_s, 7}});
    ASSERT_FALSE(isError(result)) << result[u"content"_s].toArray()[0][u"text"_s].toString().toStdString();
    const QString path = runs.last().last();
    EXPECT_TRUE(path.startsWith(QFileInfo(folder.path()).canonicalFilePath() + u"/work/mac-captures/"_s));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const QJsonObject capture = payload(result)[u"capture"_s].toObject();
    EXPECT_EQ(capture[u"path"_s].toString(), path);
    EXPECT_EQ(capture[u"width"_s].toInt(), 12);
    EXPECT_EQ(result[u"content"_s].toArray()[1][u"mimeType"_s].toString(), u"image/png"_s);
    EXPECT_EQ(audits.last(), u"Computer · Captured Calculator · window 7"_s);
    EXPECT_FALSE(payload(result)[u"observationID"_s].toString().isEmpty());

    // A helper that wrote nothing leaves nothing to deliver.
    duringRun = {};
    answers.append(observed);
    EXPECT_EQ(call({{u"operation"_s, u"capture"_s}, {u"appID"_s, calculator}, {u"windowID"_s, 7}}),
              refusal(u"The app control helper did not produce a regular capture file in the allowed folder."_s));
}

} // namespace
} // namespace lnh::test
