#include "base/Cancellation.h"
#include "engines/EngineRun.h"
#include "platform/BootTimer.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lnh {

void PrintTo(const RunFailure& failure, std::ostream* out)
{
    *out << (failure.isBlocked() ? "blocked: " : "execution: ") << failure.message().toStdString();
}

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::spin;
using test::waitUntil;

const RunFailure kRunEnded = RunFailure::blocked(u"The run ended."_s);
const RunFailure kCorrectionEnded = RunFailure::blocked(u"The run ended before the correction was acknowledged."_s);
// What a question's caller receives when it got no answer.
const std::optional<std::optional<QString>> kNoAnswer{std::in_place, std::nullopt};

// A send function that records the ids it was given.
EngineRun::SendRequest recordingSend(QList<qint64>& sent)
{
    return [&sent](qint64 id) -> Expected<void> {
        sent.append(id);
        return {};
    };
}

EngineRun::SendRequest silentSend()
{
    return [](qint64) -> Expected<void> { return {}; };
}

QString ended(const QUuid& id)
{
    return u"approvalEnded "_s + id.toString(QUuid::WithoutBraces);
}

QString inputEnded(const QUuid& id)
{
    return u"inputEnded "_s + id.toString(QUuid::WithoutBraces);
}

QString describe(const EngineEvent& event)
{
    if (const auto* request = event.as<EngineEvent::ApprovalRequest>())
        return u"approval "_s + request->approval.title;
    if (const auto* end = event.as<EngineEvent::ApprovalEnded>())
        return ended(end->id);
    if (const auto* request = event.as<EngineEvent::InputRequest>())
        return u"inputRequest "_s + request->request.question;
    if (const auto* end = event.as<EngineEvent::InputEnded>())
        return inputEnded(end->id);
    return u"other"_s;
}

AgentInputRequest question(const QString& text)
{
    return AgentInputRequest{.question = text, .detail = {}, .options = {u"Yes"_s, u"No"_s}};
}

class EngineRunTest : public ::testing::Test {
protected:
    void SetUp() override { run = makeRun(EngineRun::defaultReplyLimit); }

    void TearDown() override
    {
        // End whatever a test left waiting, so that no caller outlives the test.
        run->setEventSink(nullptr);
        run->setInterruptHook(nullptr);
        run->cancel();
        spin(5);
    }

    std::shared_ptr<EngineRun> makeRun(std::chrono::milliseconds limit)
    {
        return EngineRun::create(
            [this](const EngineEvent& event) {
                events.append(event);
                log.append(describe(event));
            },
            limit);
    }

    // The id of the approval raised with this title.
    QUuid approvalID(const QString& title) const
    {
        for (const EngineEvent& event : events) {
            if (const auto* request = event.as<EngineEvent::ApprovalRequest>(); request && request->approval.title == title)
                return request->approval.id;
        }
        ADD_FAILURE() << "no approval titled " << title.toStdString();
        return {};
    }

    // Relays a provider's own approval request the way an engine does.
    QUuid raiseProviderApproval(const QString& title, std::optional<QString> key, EngineRun::DecisionHandler handler)
    {
        const QUuid id = QUuid::createUuid();
        run->requestProviderApproval(Approval{.id = id, .title = title}, std::move(key), std::move(handler));
        return id;
    }

    std::shared_ptr<test::TaskResult<bool>> requestApproval(const QString& title, CancellationToken token = {})
    {
        return test::begin(run->requestManagedApproval(title, u"Detail"_s, std::nullopt, token));
    }

    std::shared_ptr<EngineRun> run;
    QList<EngineEvent> events;
    QStringList log;
};

TEST_F(EngineRunTest, NumberedRequestsShareOneCounterAndRepliesFindThemById)
{
    QList<qint64> sent;
    const auto first = test::begin(run->requestJSON(recordingSend(sent)));
    const auto second = test::begin(run->requestJSON(recordingSend(sent)));
    const auto correction = test::begin(run->controlRequest(recordingSend(sent)));
    EXPECT_EQ(sent, (QList<qint64>{10000, 10001, 10002}));

    // Replies come through the JSON-RPC path only; the one for 10002 acknowledges the correction.
    run->completeRPC(10002, {{u"id"_s, 10002}});
    run->completeRPC(10000, {{u"id"_s, 10000}, {u"result"_s, QJsonObject{{u"threads"_s, 3}}}});
    ASSERT_TRUE(waitUntil([&] { return first->done && correction->done; }));
    EXPECT_EQ(correction->value, true);
    EXPECT_EQ(first->value, (QJsonObject{{u"threads"_s, 3}}));
    EXPECT_FALSE(second->done);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(EngineRunTest, JsonReplyGivesItsResultObjectOrItsError)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        std::optional<QJsonObject> result;
        std::optional<QString> failure;
    };
    const QJsonObject data{{u"data"_s, QJsonArray{1, 2}}};
    const std::vector<Case> cases{
        {"result object", {{u"result"_s, data}}, data, std::nullopt},
        {"no result", {{u"id"_s, 1}}, QJsonObject(), std::nullopt},
        {"result of another kind", {{u"result"_s, QJsonArray{1}}}, QJsonObject(), std::nullopt},
        {"error that is no object", {{u"error"_s, u"boom"_s}, {u"result"_s, data}}, data, std::nullopt},
        {"error with message", {{u"error"_s, QJsonObject{{u"code"_s, -32000}, {u"message"_s, u"Thread not found."_s}}}},
         std::nullopt, u"Thread not found."_s},
        {"empty error", {{u"error"_s, QJsonObject()}}, std::nullopt, u"Provider request failed."_s},
        {"error message not text", {{u"error"_s, QJsonObject{{u"message"_s, 7}}}, {u"result"_s, data}}, std::nullopt,
         u"Provider request failed."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 id = 0;
        const auto outcome = test::begin(run->requestJSON([&id](qint64 given) -> Expected<void> {
            id = given;
            return {};
        }));
        run->completeRPC(id, c.reply);
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->value, c.result);
        if (c.failure)
            EXPECT_EQ(outcome->thrown<RunFailure>(), RunFailure::execution(*c.failure));
        else
            EXPECT_FALSE(outcome->error);
    }
}

TEST_F(EngineRunTest, ControlAcknowledgementFailsWithAnErrorReply)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        std::optional<QString> failure;
    };
    const std::vector<Case> cases{
        {"plain reply", {{u"result"_s, QJsonObject()}}, std::nullopt},
        {"error with message", {{u"error"_s, QJsonObject{{u"message"_s, u"Turn already finished."_s}}}},
         u"Turn already finished."_s},
        {"error without message", {{u"error"_s, QJsonObject{{u"code"_s, 1}}}}, u"Provider request failed."_s},
        {"error message not text", {{u"error"_s, QJsonObject{{u"message"_s, QJsonObject()}}}}, u"Provider request failed."_s},
        {"error that is no object", {{u"error"_s, u"Turn already finished."_s}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 id = 0;
        const auto outcome = test::begin(run->controlRequest([&id](qint64 given) -> Expected<void> {
            id = given;
            return {};
        }));
        run->completeRPC(id, c.reply);
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        if (c.failure)
            EXPECT_EQ(outcome->thrown<RunFailure>(), RunFailure::execution(*c.failure));
        else
            EXPECT_EQ(outcome->value, true);
        // The acknowledgement was used up.
        EXPECT_FALSE(run->completeControl(id, std::nullopt));
    }
}

TEST_F(EngineRunTest, RepliesWithoutAWaiterAreDropped)
{
    QList<qint64> sent;
    const auto request = test::begin(run->requestJSON(recordingSend(sent)));
    const auto correction = test::begin(run->controlRequest(recordingSend(sent)));

    run->completeRPC(42, {{u"result"_s, QJsonObject()}});
    EXPECT_FALSE(run->completeControl(42, u"Nope."_s));
    run->completeRPC(sent[0], {{u"result"_s, QJsonObject{{u"first"_s, true}}}});
    // A second reply for the same id neither reaches the first caller again nor the control table.
    run->completeRPC(sent[0], {{u"error"_s, QJsonObject{{u"message"_s, u"Late."_s}}}});
    ASSERT_TRUE(waitUntil([&] { return request->done; }));
    spin(5);
    EXPECT_EQ(request->value, (QJsonObject{{u"first"_s, true}}));
    EXPECT_FALSE(correction->done);

    EXPECT_TRUE(run->completeControl(sent[1], u"Rejected."_s));
    EXPECT_FALSE(run->completeControl(sent[1], std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return correction->done; }));
    EXPECT_EQ(correction->thrown<RunFailure>(), RunFailure::execution(u"Rejected."_s));
}

TEST_F(EngineRunTest, SendFailureReachesTheCallerAndFreesTheId)
{
    const RunFailure broken = RunFailure::execution(u"The provider's input is closed."_s);
    qint64 failedID = 0;
    const auto returned = test::begin(run->controlRequest([&](qint64 id) -> Expected<void> {
        failedID = id;
        return std::unexpected(broken);
    }));
    const auto thrown = test::begin(run->requestJSON([&broken](qint64) -> Expected<void> { throw broken; }));
    ASSERT_TRUE(waitUntil([&] { return returned->done && thrown->done; }));
    EXPECT_EQ(returned->thrown<RunFailure>(), broken);
    EXPECT_EQ(thrown->thrown<RunFailure>(), broken);
    EXPECT_FALSE(run->completeControl(failedID, std::nullopt));

    // The failed request used its id anyway.
    QList<qint64> sent;
    test::begin(run->requestJSON(recordingSend(sent)));
    EXPECT_EQ(sent, (QList<qint64>{10002}));
}

TEST_F(EngineRunTest, CallersResumeFromTheEventLoopEvenWhenAnsweredAtOnce)
{
    // A provider that replies while the request is still being sent.
    const auto request = test::begin(run->requestJSON([this](qint64 id) -> Expected<void> {
        run->completeRPC(id, {{u"result"_s, QJsonObject{{u"ok"_s, true}}}});
        return {};
    }));
    EXPECT_FALSE(request->done);
    ASSERT_TRUE(waitUntil([&] { return request->done; }));
    EXPECT_EQ(request->value, (QJsonObject{{u"ok"_s, true}}));

    // An owner who decides while the approval is being shown.
    run->setEventSink([this](const EngineEvent& event) {
        log.append(describe(event));
        if (const auto* request = event.as<EngineEvent::ApprovalRequest>()) {
            EXPECT_TRUE(run->respond(request->approval.id, true));
        }
    });
    const auto approval = requestApproval(u"Open Safari"_s);
    EXPECT_FALSE(approval->done);
    ASSERT_TRUE(waitUntil([&] { return approval->done; }));
    EXPECT_EQ(approval->value, true);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], u"approval Open Safari"_s);
}

TEST_F(EngineRunTest, UnansweredRequestsFailAfterTheReplyLimit)
{
    // No clock ends a wait here: the limit is up only when the test fires it.
    ManualBootTimers timers;
    const auto limit = 150ms;
    run = makeRun(limit);
    QList<qint64> sent;
    const auto request = test::begin(run->requestJSON(recordingSend(sent)));
    const auto correction = test::begin(run->controlRequest(recordingSend(sent)));
    const auto answered = test::begin(run->requestJSON(recordingSend(sent)));
    run->completeRPC(sent[2], {{u"result"_s, QJsonObject{{u"answered"_s, true}}}});

    // The answered request no longer waits for its limit; the other two do, and only for that.
    ASSERT_TRUE(waitUntil([&] { return answered->done; }));
    EXPECT_EQ(timers.armed(), (QList{limit, limit}));
    EXPECT_FALSE(request->done);
    EXPECT_FALSE(correction->done);
    EXPECT_EQ(timers.fire(limit), 2);
    ASSERT_TRUE(waitUntil([&] { return request->done && correction->done; }));
    EXPECT_EQ(request->thrown<RunFailure>(), RunFailure::execution(
                                      u"The provider did not acknowledge this request. Refresh before retrying."_s));
    EXPECT_EQ(correction->thrown<RunFailure>(),
              RunFailure::execution(
                  u"The provider did not acknowledge the correction. Check the task before sending it again."_s));
    EXPECT_EQ(answered->value, (QJsonObject{{u"answered"_s, true}}));
    // A reply after the limit finds nothing.
    EXPECT_FALSE(run->completeControl(sent[1], std::nullopt));
}

TEST_F(EngineRunTest, OnlyWaitingCallersKeepTheRunAlive)
{
    ManualBootTimers timers;
    auto local = makeRun(50ms);
    const std::weak_ptr<EngineRun> weak = local;
    QList<qint64> sent;
    const AgentInputRequest asked = question(u"Which branch?"_s);
    const auto request = test::begin(local->requestJSON(recordingSend(sent)));
    const auto answer = test::begin(local->requestInput(asked, {}));
    local.reset();
    ASSERT_FALSE(weak.expired());

    weak.lock()->completeRPC(sent[0], {});
    weak.lock()->respondToInput(asked.id, u"main"_s);
    ASSERT_TRUE(waitUntil([&] { return request->done && answer->done; }));
    EXPECT_EQ(answer->value, u"main"_s);
    // The time limit held the run weakly, and it went with its answered wait.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(timers.fire(), 0);
}

TEST_F(EngineRunTest, ManagedApprovalReturnsTheOwnersDecision)
{
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        log.clear();
        events.clear();
        const MacPermissionApproval mac{.appID = u"com.apple.Safari"_s, .displayName = u"Safari"_s};
        CancellationToken token;
        const auto outcome = test::begin(run->requestManagedApproval(u"Control Safari"_s, u"Open a page"_s, mac, token));
        ASSERT_EQ(events.size(), 1);
        const auto* request = events[0].as<EngineEvent::ApprovalRequest>();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->approval.title, u"Control Safari"_s);
        EXPECT_EQ(request->approval.detail, u"Open a page"_s);
        EXPECT_EQ(request->approval.macPermission, mac);
        const QUuid id = request->approval.id;

        EXPECT_TRUE(run->respond(id, allow));
        EXPECT_FALSE(outcome->done);
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->value, allow);
        EXPECT_FALSE(run->approvalPending(id));

        // Late decisions, unknown ids and a late cancellation of the caller change nothing.
        EXPECT_TRUE(run->respond(id, !allow));
        EXPECT_TRUE(run->respond(QUuid::createUuid(), true));
        token.cancel();
        spin(5);
        EXPECT_EQ(log, (QStringList{u"approval Control Safari"_s, ended(id)}));
    }
}

TEST_F(EngineRunTest, FailingDecisionKeepsTheApprovalPendingAndADecisionIsRecordedPerKey)
{
    const RunFailure unsent = RunFailure::execution(u"The provider's input is closed."_s);
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        log.clear();
        QList<bool> given;
        const QUuid id = raiseProviderApproval(u"Run tests"_s, u"req-7"_s, [&](bool decision) -> Expected<void> {
            given.append(decision);
            if (given.size() == 1)
                return std::unexpected(unsent);
            return {};
        });

        EXPECT_EQ(run->respond(id, allow), Expected<void>(std::unexpected(unsent)));
        EXPECT_TRUE(run->approvalPending(id));
        EXPECT_TRUE(run->providerApprovalPending(u"req-7"_s));
        EXPECT_EQ(run->providerDecision(u"req-7"_s), std::nullopt);
        EXPECT_EQ(log, (QStringList{u"approval Run tests"_s}));

        EXPECT_TRUE(run->respond(id, allow));
        EXPECT_EQ(given, (QList<bool>{allow, allow}));
        EXPECT_EQ(log, (QStringList{u"approval Run tests"_s, ended(id)}));
        // A repeat of the request finds the decision until the provider settles it.
        EXPECT_EQ(run->providerDecision(u"req-7"_s), allow);
        EXPECT_FALSE(run->providerApprovalPending(u"req-7"_s));

        run->resolveServerRequest(u"req-7"_s);
        EXPECT_EQ(run->providerDecision(u"req-7"_s), std::nullopt);
        EXPECT_FALSE(run->providerApprovalPending(u"req-7"_s));
        EXPECT_EQ(log.size(), 2);
    }
}

TEST_F(EngineRunTest, ResolvingAProviderRequestWithdrawsItsPendingApproval)
{
    const auto accept = [](bool) -> Expected<void> { return {}; };
    EXPECT_TRUE(run->respond(raiseProviderApproval(u"Decided"_s, u"req-2"_s, accept), false));
    EXPECT_TRUE(run->respond(raiseProviderApproval(u"Decided too"_s, u"req-3"_s, accept), true));
    log.clear();
    bool decided = false;
    const QUuid id = raiseProviderApproval(u"Edit files"_s, u"req-1"_s, [&](bool) -> Expected<void> {
        decided = true;
        return {};
    });

    run->resolveServerRequest(u"req-1"_s);
    EXPECT_EQ(log, (QStringList{u"approval Edit files"_s, ended(id)}));
    EXPECT_TRUE(run->respond(id, true));
    EXPECT_FALSE(decided);

    // A key without a pending approval only loses its recorded decision.
    run->resolveServerRequest(u"req-2"_s);
    EXPECT_EQ(run->providerDecision(u"req-2"_s), std::nullopt);
    EXPECT_EQ(run->providerDecision(u"req-3"_s), true);
    EXPECT_EQ(log.size(), 2);
}

TEST_F(EngineRunTest, WithdrawalEndsAManagedApprovalWithFalse)
{
    const auto outcome = requestApproval(u"Install extension"_s);
    const QUuid id = approvalID(u"Install extension"_s);

    run->withdrawApproval(id);
    run->withdrawApproval(id);
    EXPECT_EQ(log, (QStringList{u"approval Install extension"_s, ended(id)}));
    EXPECT_FALSE(run->approvalPending(id));
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, false);

    // A decision that comes after its caller was answered does nothing.
    EXPECT_TRUE(run->respond(id, true));
    spin(5);
    EXPECT_EQ(outcome->value, false);
    EXPECT_EQ(log.size(), 2);
}

TEST_F(EngineRunTest, CancellingTheCallerEndsItsWait)
{
    CancellationToken approvalToken;
    CancellationToken questionToken;
    const auto approval = requestApproval(u"Automate Finder"_s, approvalToken);
    const AgentInputRequest asked = question(u"Proceed?"_s);
    const auto answer = test::begin(run->requestInput(asked, questionToken));
    const QUuid shown = approvalID(u"Automate Finder"_s);

    // The token may be cancelled on any thread; the run changes later, on the main thread only.
    std::thread([&] { approvalToken.cancel(); }).join();
    questionToken.cancel();
    EXPECT_EQ(log.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return approval->done && answer->done; }));
    EXPECT_EQ(approval->value, false);
    EXPECT_EQ(answer->value, kNoAnswer);
    EXPECT_EQ(log, (QStringList{u"approval Automate Finder"_s, u"inputRequest Proceed?"_s, ended(shown),
                                inputEnded(asked.id)}));

    // Callers whose token is already cancelled get their negative result at once, without an event.
    const auto lateApproval = requestApproval(u"Again"_s, approvalToken);
    const auto lateAnswer = test::begin(run->requestInput(question(u"Again?"_s), questionToken));
    ASSERT_TRUE(waitUntil([&] { return lateApproval->done && lateAnswer->done; }));
    EXPECT_EQ(lateApproval->value, false);
    EXPECT_EQ(lateAnswer->value, kNoAnswer);
    spin(5);
    EXPECT_EQ(log.size(), 4);
    EXPECT_FALSE(run->hasPendingApprovals());
}

TEST_F(EngineRunTest, OneQuestionWaitsAtATime)
{
    const AgentInputRequest first = question(u"Which database?"_s);
    const AgentInputRequest second = question(u"Which port?"_s);
    const auto firstAnswer = test::begin(run->requestInput(first, {}));
    const auto secondAnswer = test::begin(run->requestInput(second, {}));
    ASSERT_TRUE(waitUntil([&] { return secondAnswer->done; }));
    EXPECT_EQ(secondAnswer->value, kNoAnswer);
    EXPECT_FALSE(run->respondToInput(second.id, u"5432"_s));

    EXPECT_TRUE(run->respondToInput(first.id, u"Postgres"_s));
    EXPECT_FALSE(run->respondToInput(first.id, u"SQLite"_s));
    EXPECT_FALSE(firstAnswer->done);
    ASSERT_TRUE(waitUntil([&] { return firstAnswer->done; }));
    EXPECT_EQ(firstAnswer->value, u"Postgres"_s);
    EXPECT_EQ(log, (QStringList{u"inputRequest Which database?"_s, inputEnded(first.id)}));

    // With the first one answered, the next question is asked; the owner may dismiss it.
    const auto dismissed = test::begin(run->requestInput(second, {}));
    EXPECT_TRUE(run->respondToInput(second.id, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return dismissed->done; }));
    EXPECT_EQ(dismissed->value, kNoAnswer);
    EXPECT_EQ(log.size(), 4);
}

TEST_F(EngineRunTest, CloseControlsEndsWhatBelongsToTheProviderTurn)
{
    int interrupts = 0;
    run->setInterruptHook([&] { ++interrupts; });
    run->setSteerHook([](QString) -> QCoro::Task<void> { co_return; });
    run->setListProcessesHook([]() -> QCoro::Task<QList<RunBackgroundProcess>> { co_return {}; });
    run->setStopProcessHook([](QString) -> QCoro::Task<void> { co_return; });

    const AgentInputRequest asked = question(u"Continue?"_s);
    const auto answer = test::begin(run->requestInput(asked, {}));
    const auto request = test::begin(run->requestJSON(silentSend()));
    const auto correction = test::begin(run->controlRequest(silentSend()));
    const auto managed = requestApproval(u"Managed"_s);
    bool keyedDecided = false;
    const QUuid keyed = raiseProviderApproval(u"Keyed"_s, u"req-1"_s, [&](bool) -> Expected<void> {
        keyedDecided = true;
        return {};
    });
    bool unkeyedDecided = false;
    const QUuid unkeyed = raiseProviderApproval(u"Unkeyed"_s, std::nullopt, [&](bool allow) -> Expected<void> {
        unkeyedDecided = allow;
        return {};
    });
    // Decided earlier.
    EXPECT_TRUE(run->respond(raiseProviderApproval(u"Decided"_s, u"req-0"_s, [](bool) -> Expected<void> { return {}; }),
                             true));
    log.clear();

    run->closeControls();
    EXPECT_EQ(log, (QStringList{inputEnded(asked.id), ended(keyed)}));
    EXPECT_FALSE(keyedDecided);
    EXPECT_FALSE(run->providerApprovalPending(u"req-1"_s));
    EXPECT_EQ(run->providerDecision(u"req-0"_s), std::nullopt);
    EXPECT_FALSE(run->steerHook());
    EXPECT_FALSE(run->listProcessesHook());
    EXPECT_FALSE(run->stopProcessHook());
    EXPECT_TRUE(run->interruptHook());
    EXPECT_FALSE(run->cancelled());
    ASSERT_TRUE(waitUntil([&] { return answer->done && request->done && correction->done; }));
    EXPECT_EQ(answer->value, kNoAnswer);
    EXPECT_EQ(request->thrown<RunFailure>(), kRunEnded);
    EXPECT_EQ(correction->thrown<RunFailure>(), kCorrectionEnded);

    // Managed approvals and unkeyed provider approvals stay until decided; new waits are accepted.
    EXPECT_TRUE(run->respond(approvalID(u"Managed"_s), true));
    EXPECT_TRUE(run->respond(unkeyed, true));
    EXPECT_TRUE(unkeyedDecided);
    ASSERT_TRUE(waitUntil([&] { return managed->done; }));
    EXPECT_EQ(managed->value, true);
    const auto later = test::begin(run->requestInput(question(u"Later?"_s), {}));
    EXPECT_EQ(log.last(), u"inputRequest Later?"_s);

    // The engine's interrupt survives closing.
    run->cancel();
    EXPECT_EQ(interrupts, 1);
}

TEST_F(EngineRunTest, CancelEndsEveryWaitAndThenInterrupts)
{
    const auto managed = requestApproval(u"Managed"_s);
    const AgentInputRequest asked = question(u"Continue?"_s);
    const auto answer = test::begin(run->requestInput(asked, {}));
    const auto request = test::begin(run->requestJSON(silentSend()));
    const auto correction = test::begin(run->controlRequest(silentSend()));
    bool providerDecided = false;
    const QUuid provider = raiseProviderApproval(u"Provider"_s, std::nullopt, [&](bool) -> Expected<void> {
        providerDecided = true;
        return {};
    });
    const QUuid managedID = approvalID(u"Managed"_s);
    run->setInterruptHook([this] { log.append(u"interrupt"_s); });
    log.clear();

    run->cancel();
    EXPECT_TRUE(run->cancelled());
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0], inputEnded(asked.id));
    // Both approvals end; the order among them is not defined.
    EXPECT_EQ((QSet<QString>{log[1], log[2]}), (QSet<QString>{ended(managedID), ended(provider)}));
    EXPECT_EQ(log[3], u"interrupt"_s);
    EXPECT_FALSE(providerDecided);
    EXPECT_FALSE(run->hasPendingApprovals());

    EXPECT_FALSE(managed->done);
    ASSERT_TRUE(waitUntil([&] { return managed->done && answer->done && request->done && correction->done; }));
    EXPECT_EQ(managed->value, false);
    EXPECT_EQ(answer->value, kNoAnswer);
    EXPECT_EQ(request->thrown<RunFailure>(), kRunEnded);
    EXPECT_EQ(correction->thrown<RunFailure>(), kCorrectionEnded);

    // Late decisions and answers find nothing.
    EXPECT_TRUE(run->respond(managedID, true));
    EXPECT_FALSE(run->respondToInput(asked.id, u"Yes"_s));
    EXPECT_EQ(log.size(), 4);
}

TEST_F(EngineRunTest, CancelledRunEndsNewWaitsAtOnce)
{
    int interrupts = 0;
    run->setInterruptHook([&] { ++interrupts; });
    run->cancel();

    bool sent = false;
    const auto send = [&](qint64) -> Expected<void> {
        sent = true;
        return {};
    };
    const auto request = test::begin(run->requestJSON(send));
    const auto correction = test::begin(run->controlRequest(send));
    EXPECT_TRUE(request->done && request->thrown<Cancelled>());
    EXPECT_TRUE(correction->done && correction->thrown<Cancelled>());
    EXPECT_FALSE(sent);

    const auto approval = requestApproval(u"Managed"_s);
    const auto answer = test::begin(run->requestInput(question(u"Continue?"_s), {}));
    ASSERT_TRUE(waitUntil([&] { return approval->done && answer->done; }));
    EXPECT_EQ(approval->value, false);
    EXPECT_EQ(answer->value, kNoAnswer);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(run->hasPendingApprovals());

    // A further cancel only interrupts again.
    run->cancel();
    EXPECT_EQ(interrupts, 2);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(EngineRunTest, CallersOnOtherThreadsAreServedOnTheMainThread)
{
    QThread* const mainThread = QThread::currentThread();
    std::atomic<QThread*> eventThread = nullptr;
    run->setEventSink([&](const EngineEvent& event) {
        eventThread = QThread::currentThread();
        events.append(event);
    });
    const AgentInputRequest asked = question(u"Ship it?"_s);
    std::shared_ptr<test::TaskResult<std::optional<QString>>> answer;
    std::thread([&] { answer = test::begin(run->requestInput(asked, {})); }).join();

    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(eventThread.load(), mainThread);
    EXPECT_TRUE(run->respondToInput(asked.id, u"Yes"_s));
    ASSERT_TRUE(waitUntil([&] { return answer->done; }));
    EXPECT_EQ(answer->value, u"Yes"_s);
}

TEST(CancellationTokenTest, CallbacksRunOnceWhileRegistered)
{
    CancellationToken token;
    const CancellationToken copy = token;
    int armed = 0;
    int disarmed = 0;
    const CancellationRegistration registration = copy.onCancel([&] { ++armed; });
    CancellationRegistration dropped = token.onCancel([&] { ++disarmed; });
    dropped.reset();
    EXPECT_NO_THROW(token.throwIfCancelled());

    std::thread::id cancellingThread;
    std::thread::id callbackThread;
    const CancellationRegistration where = token.onCancel([&] { callbackThread = std::this_thread::get_id(); });
    std::thread([&] {
        cancellingThread = std::this_thread::get_id();
        token.cancel();
    }).join();
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(armed, 1);
    EXPECT_EQ(disarmed, 0);
    EXPECT_EQ(callbackThread, cancellingThread);
    EXPECT_THROW(copy.throwIfCancelled(), Cancelled);

    // Registering on a cancelled token runs the callback at once.
    int late = 0;
    const CancellationRegistration immediate = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

} // namespace
} // namespace lnh
