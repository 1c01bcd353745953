#include "base/Async.h"
#include "model/RunFailure.h"
#include "support/Tasks.h"
#include "tools/ManagedToolSession.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using test::begin;
using test::finish;
using test::waitUntil;

QJsonObject definition(const QString& name)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("description"), QStringLiteral("test tool")},
            {QStringLiteral("inputSchema"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}}}};
}

QString text(const QJsonObject& result)
{
    return result.value("content").toArray().first().toObject().value("text").toString();
}

// A handler whose calls wait until the test releases them, counting how often it was entered.
struct HeldHandler {
    int calls = 0;
    QList<Completion<>> gates;
    QList<CancellationToken> tokens; // what each call was told of its cancellation
    QJsonObject answer = QJsonObject{{QStringLiteral("content"), QJsonArray{}}};

    ManagedToolCall handler()
    {
        return [this](QString, QJsonObject, CancellationToken cancel) -> QCoro::Task<QJsonObject> {
            ++calls;
            tokens.append(cancel);
            const Completion<> gate;
            gates.append(gate);
            const QJsonObject answer = this->answer;
            co_await gate;
            co_return answer;
        };
    }
};

const QString kEnded = QStringLiteral("This managed-tool session has ended.");
const QString kCancelled = QStringLiteral("The managed tool call was cancelled.");

TEST(ManagedToolSession, InvalidToolSetCreatesNoSession)
{
    EXPECT_THROW(ManagedToolSession::create({definition("a"), definition("a")}, {}), RunFailure);
}

TEST(ManagedToolSession, AdmissionChecksInOrder)
{
    HeldHandler held;
    const auto session = ManagedToolSession::create({definition("echo")}, held.handler());
    // {"k":"…"} is 8 bytes around the text.
    const QJsonObject fits{{QStringLiteral("k"), QString(1048576 - 8, u'x')}};
    const QJsonObject over{{QStringLiteral("k"), QString(1048576 - 7, u'x')}};

    EXPECT_EQ(text(*finish(session->call("missing", {})).value), QStringLiteral("This tool is not available to this agent."));
    EXPECT_EQ(text(*finish(session->call("echo", over)).value), QStringLiteral("The managed tool arguments exceeded their size limit."));
    EXPECT_EQ(held.calls, 0);
    const auto admitted = begin(session->call("echo", fits));
    ASSERT_TRUE(waitUntil([&] { return held.calls == 1; }));
    held.gates.first().complete();
    ASSERT_TRUE(waitUntil([&] { return admitted->done; }));
    EXPECT_EQ(*admitted->value, held.answer);

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(text(*finish(session->call("echo", {}, cancelled)).value), kEnded);
    session->close();
    EXPECT_EQ(text(*finish(session->call("missing", {})).value), kEnded);
    EXPECT_EQ(held.calls, 1);
}

TEST(ManagedToolSession, SixteenCallsRunAtOnce)
{
    HeldHandler held;
    const auto session = ManagedToolSession::create({definition("echo")}, held.handler());
    QList<std::shared_ptr<test::TaskResult<QJsonObject>>> running;
    for (int i = 0; i < 16; ++i)
        running.append(begin(session->call("echo", {})));
    ASSERT_TRUE(waitUntil([&] { return held.calls == 16; }));
    EXPECT_EQ(text(*finish(session->call("echo", {})).value), QStringLiteral("Too many managed tool calls are already running."));
    held.gates.first().complete();
    ASSERT_TRUE(waitUntil([&] { return running.first()->done; }));
    const auto next = begin(session->call("echo", {}));
    ASSERT_TRUE(waitUntil([&] { return held.calls == 17; }));
    session->close();
    ASSERT_TRUE(waitUntil([&] { return next->done; }));
    EXPECT_EQ(text(*next->value), kCancelled);
}

TEST(ManagedToolSession, CloseAndCallerCancellationDiscardResults)
{
    HeldHandler held;
    const auto session = ManagedToolSession::create({definition("echo")}, held.handler());
    CancellationToken caller;
    const auto cancelledByCaller = begin(session->call("echo", {}, caller));
    ASSERT_TRUE(waitUntil([&] { return held.calls == 1; }));
    EXPECT_FALSE(held.tokens.first().isCancelled());
    caller.cancel();
    ASSERT_TRUE(waitUntil([&] { return cancelledByCaller->done; }));
    EXPECT_EQ(text(*cancelledByCaller->value), kCancelled);
    EXPECT_TRUE(held.tokens.first().isCancelled()) << "the handler hears that its caller gave up";
    held.gates.first().complete(); // the handler's late answer goes nowhere
    test::spin(20);
    EXPECT_EQ(session->runningCalls(), 0);

    QList<std::shared_ptr<test::TaskResult<QJsonObject>>> running;
    for (int i = 0; i < 3; ++i)
        running.append(begin(session->call("echo", {})));
    ASSERT_TRUE(waitUntil([&] { return held.calls == 4; }));
    session->close();
    EXPECT_EQ(session->runningCalls(), 0);
    EXPECT_TRUE(std::all_of(held.tokens.begin(), held.tokens.end(), [](const CancellationToken& t) { return t.isCancelled(); }))
        << "closing the session cancels every running handler";
    ASSERT_TRUE(waitUntil([&] { return std::all_of(running.begin(), running.end(), [](auto& r) { return r->done; }); }));
    for (const auto& result : running)
        EXPECT_EQ(text(*result->value), kCancelled);
}

TEST(ManagedToolSession, ResultsAreBounded)
{
    const auto session = ManagedToolSession::create({definition("raw")}, [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{QStringLiteral("n"), 1}};
    });
    const QJsonObject result = *finish(session->call("raw", {})).value;
    EXPECT_EQ(text(result), QStringLiteral("{\"n\":1}"));
    EXPECT_EQ(result.value("isError"), QJsonValue(false));
}

} // namespace
} // namespace lnh
