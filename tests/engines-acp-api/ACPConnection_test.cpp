#include "engines-acp-api/ACPConnection.h"

#include "base/Async.h"
#include "engines/FakeLineTransport.h"
#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>
#include <variant>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::begin;
using test::finish;
using test::waitFor;
using test::waitUntil;

const QString kClosed = u"The CLI connection is closed."_s;

// The steps of the stand-in agent (tests/fixtures/acp/agent).
QJsonObject readLine()
{
    return {{u"read"_s, true}};
}
QJsonObject line(const QString& text)
{
    return {{u"line"_s, text}};
}
QJsonObject stderrLine(const QString& text)
{
    return {{u"stderr"_s, text}};
}
QJsonObject exitWith(int status)
{
    return {{u"exit"_s, status}};
}
QJsonObject hang()
{
    return {{u"hang"_s, true}};
}

QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A connection to the stand-in agent playing `steps`. The agent echoes every line it reads to its
// standard error, so `diagnostics` shows what it received as well as what it said there itself.
class ACPConnectionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (connection)
            connection->close();
    }

    void start(const QList<QJsonObject>& steps)
    {
        QJsonArray script;
        for (const QJsonObject& step : steps)
            script.append(step);
        const auto process = ProcessTransport::start(
            test::fixturePath(u"acp/agent"_s),
            {QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact))}, QDir::rootPath(),
            {{u"PATH"_s, u"/usr/bin:/bin"_s}});
        connection = ACPConnection::create(process);
        connection->onDiagnostic = [this](const QString& text) { diagnostics.append(text); };
    }

    bool received(qsizetype count)
    {
        return waitUntil([&] { return diagnostics.size() >= count; }, test::kGenerousWaitMs);
    }

    ManualBootTimers timers;
    std::shared_ptr<ACPConnection> connection;
    QStringList diagnostics;
};

TEST_F(ACPConnectionTest, NumbersItsRequestsAndReadsEachKindOfResponse)
{
    const QString long800(800, u'x');
    const struct {
        const char* name;
        QString members; // of the response, after its id
        std::variant<QJsonObject, ACPFailure> outcome;
    } cases[] = {
        {"an object result", u"\"result\":{\"sessionId\":\"s-1\"}"_s, QJsonObject{{u"sessionId"_s, u"s-1"_s}}},
        {"a null result", u"\"result\":null"_s, QJsonObject()},
        {"no result", u"\"other\":1"_s, QJsonObject()},
        {"a result that is no object", u"\"result\":[1,2]"_s, QJsonObject()},
        {"an error that is no object", u"\"error\":\"boom\",\"result\":{\"a\":1}"_s, QJsonObject{{u"a"_s, 1}}},
        {"an error object", u"\"error\":{\"code\":-32602,\"message\":\"Invalid params\"}"_s,
         ACPFailure(-32602, u"Invalid params"_s)},
        {"an empty error object", u"\"error\":{}"_s, ACPFailure(-32000, u"The CLI request failed."_s)},
        {"an error of other kinds", u"\"error\":{\"code\":\"7\",\"message\":7}"_s,
         ACPFailure(-32000, u"The CLI request failed."_s)},
        {"a fractional code", u"\"error\":{\"code\":1.5,\"message\":\"Odd\"}"_s, ACPFailure(-32000, u"Odd"_s)},
        {"a long message", u"\"error\":{\"code\":-32603,\"message\":\""_s + long800 + u"\"}"_s,
         ACPFailure(-32603, long800.left(500))},
    };
    QList<QJsonObject> steps;
    int index = 0;
    for (const auto& c : cases) {
        ++index;
        steps += {readLine(), line(u"{\"jsonrpc\":\"2.0\",\"id\":$%1,"_s.arg(index) + c.members + u"}"_s)};
    }
    start(steps);

    index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        const QJsonObject params = index == 1 ? QJsonObject{{u"cwd"_s, u"/work"_s}} : QJsonObject();
        const auto result = finish(connection->request(u"session/new"_s, params, 25s));
        ASSERT_TRUE(result.done);
        if (const auto* expected = std::get_if<QJsonObject>(&c.outcome)) {
            ASSERT_TRUE(result.value) << c.name;
            EXPECT_EQ(*result.value, *expected);
        } else {
            const std::optional<ACPFailure> failure = result.thrown<ACPFailure>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code(), std::get<ACPFailure>(c.outcome).code());
            EXPECT_EQ(failure->message(), std::get<ACPFailure>(c.outcome).message());
        }
        // What the agent echoes to its standard error may arrive after its answer.
        ASSERT_TRUE(received(index));
        EXPECT_EQ(parsed(diagnostics[index - 1]), (QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                                                {u"id"_s, index},
                                                                {u"method"_s, u"session/new"_s},
                                                                {u"params"_s, params}}));
    }
    // No time limit is left behind by a request that was answered.
    EXPECT_FALSE(timers.armed().contains(25s));
}

TEST_F(ACPConnectionTest, PassesOnUpdatesAndDiagnosticsAndDropsWhatIsNoMessageOfItsOwn)
{
    start({readLine(),
           stderrLine(u"Loading extensions"_s),
           line(u"not json"_s),
           line(u"[1,2]"_s),
           line(u"\"text\""_s),
           line(u"{}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":{\"wrong\":\"a string id\"}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":99,\"result\":{\"wrong\":\"an unknown id\"}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"method\":\"session/ping\",\"params\":{}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"session/update\",\"params\":{\"sessionId\":\"s\","
                u"\"update\":{\"sessionUpdate\":\"agent_message_chunk\"}}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"sessionId\":\"s\"}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":\"r-1\",\"method\":\"fs/read_text_file\",\"params\":{\"path\":\"/a\"}}"_s),
           // The answer to r-1, and no answer to the update that carried an id.
           readLine(),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":$1,\"result\":{\"ok\":true}}"_s),
           hang()});
    QList<QJsonObject> updates;
    connection->onUpdate = [&](const QJsonObject& update) { updates.append(update); };
    QStringList asked;
    connection->onRequest = [&](QString method, QJsonObject params, CancellationToken) -> QCoro::Task<QJsonObject> {
        asked.append(method + u' ' + params.value(u"path"_s).toString());
        co_return QJsonObject{{u"content"_s, u"text"_s}};
    };

    const auto result = finish(connection->request(u"initialize"_s, {}, 25s));
    ASSERT_TRUE(result.value);
    EXPECT_EQ(*result.value, (QJsonObject{{u"ok"_s, true}}));
    EXPECT_EQ(updates, (QList<QJsonObject>{{{u"sessionUpdate"_s, u"agent_message_chunk"_s}}, {}}));
    EXPECT_EQ(asked, QStringList{u"fs/read_text_file /a"_s});
    ASSERT_TRUE(received(3));
    ASSERT_EQ(diagnostics.size(), 3);
    EXPECT_EQ(diagnostics[1], u"Loading extensions"_s);
    EXPECT_EQ(parsed(diagnostics[2]), (QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                                   {u"id"_s, u"r-1"_s},
                                                   {u"result"_s, QJsonObject{{u"content"_s, u"text"_s}}}}));
}

TEST_F(ACPConnectionTest, AnswersEachRequestOfTheAgentOnItsOwnWithTheHandlersResultOrFailure)
{
    start({line(u"{\"jsonrpc\":\"2.0\",\"id\":\"slow\",\"method\":\"session/request_permission\",\"params\":{}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"fs/read_text_file\",\"params\":{}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"refuse\",\"params\":{}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"break\",\"params\":{}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"give-up\",\"params\":{}}"_s),
           readLine(), readLine(), readLine(), readLine(), readLine(), hang()});
    const Completion<QJsonObject> permission;
    connection->onRequest = [&](QString method, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        if (method == u"session/request_permission")
            co_return co_await permission;
        if (method == u"refuse")
            throw ACPFailure(-32602, u"Unknown session."_s);
        if (method == u"break")
            throw std::runtime_error("The disk is full.");
        if (method == u"give-up")
            throw RunFailure::execution(u"The file is outside the project."_s);
        co_return QJsonObject{{u"content"_s, u"fast"_s}};
    };

    // The second request is answered while the first still waits for the owner.
    ASSERT_TRUE(received(4));
    permission.complete(QJsonObject{{u"outcome"_s, u"allowed"_s}});
    ASSERT_TRUE(received(5));

    QHash<QString, QJsonObject> answers;
    for (const QString& text : diagnostics) {
        const QJsonObject answer = parsed(text);
        EXPECT_EQ(answer.value(u"jsonrpc"_s), u"2.0"_s);
        answers.insert(answer.value(u"id"_s).toVariant().toString(), answer);
    }
    const auto answerTo = [&](const QString& id) { return answers.value(id); };
    const auto error = [](int code, const QString& message) {
        return QJsonObject{{u"code"_s, code}, {u"message"_s, message}};
    };
    EXPECT_EQ(answerTo(u"slow"_s).value(u"result"_s), (QJsonObject{{u"outcome"_s, u"allowed"_s}}));
    EXPECT_EQ(answerTo(u"5"_s).value(u"result"_s), (QJsonObject{{u"content"_s, u"fast"_s}}));
    EXPECT_EQ(answerTo(u"6"_s).value(u"error"_s), error(-32602, u"Unknown session."_s));
    EXPECT_EQ(answerTo(u"7"_s).value(u"error"_s), error(-32000, u"The disk is full."_s));
    EXPECT_EQ(answerTo(u"8"_s).value(u"error"_s), error(-32000, u"The file is outside the project."_s));
    EXPECT_EQ(parsed(diagnostics.constLast()).value(u"id"_s), u"slow"_s);
}

TEST_F(ACPConnectionTest, WithoutAHandlerRequestsOfTheAgentAreRefused)
{
    start({line(u"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"session/request_permission\",\"params\":{}}"_s),
           readLine(), hang()});
    ASSERT_TRUE(received(1));
    EXPECT_EQ(parsed(diagnostics[0]),
              (QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                           {u"id"_s, 3},
                           {u"error"_s, QJsonObject{{u"code"_s, -32601},
                                                    {u"message"_s,
                                                     u"Client requests are unavailable during account checks."_s}}}}));
}

TEST_F(ACPConnectionTest, ARequestFailsAtItsTimeLimitAndItsLateResponseIsDropped)
{
    start({readLine(), readLine(), line(u"{\"jsonrpc\":\"2.0\",\"id\":$1,\"result\":{\"late\":true}}"_s),
           line(u"{\"jsonrpc\":\"2.0\",\"id\":$2,\"result\":{\"ok\":true}}"_s), hang()});

    const auto silent = begin(connection->request(u"session/new"_s, {}, 60s));
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{60s});
    ASSERT_TRUE(received(1));
    EXPECT_EQ(timers.fire(60s), 1);
    ASSERT_TRUE(waitFor(silent));
    EXPECT_EQ(silent->thrown<RunFailure>(),
              RunFailure::execution(u"The CLI did not respond to session/new. Check the task before retrying."_s));

    // The connection stays open; the answer to the first request comes too late to count.
    const auto next = finish(connection->request(u"session/set_mode"_s, {}, 25s));
    ASSERT_TRUE(next.value);
    EXPECT_EQ(*next.value, (QJsonObject{{u"ok"_s, true}}));
    EXPECT_TRUE(timers.armed().isEmpty());
}

TEST_F(ACPConnectionTest, TheAgentExitingFailsWaitingRequestsAsAClosedConnection)
{
    start({readLine(), exitWith(3)});
    const auto prompt = finish(connection->request(u"session/prompt"_s, {}, 3600s));
    EXPECT_EQ(prompt.thrown<RunFailure>(), RunFailure::execution(kClosed));
    const auto later = finish(connection->request(u"session/new"_s, {}, 25s));
    EXPECT_EQ(later.thrown<RunFailure>(), RunFailure::execution(kClosed));
    EXPECT_EQ(diagnostics.size(), 1); // the later request was never written
}

TEST_F(ACPConnectionTest, ClosingOrCancellingACallerEndsEveryWaitingRequestAsCancelled)
{
    for (const bool byCancellation : {false, true}) {
        SCOPED_TRACE(byCancellation ? "a caller cancelled" : "closed by the owner");
        diagnostics.clear();
        start({readLine(), readLine(), hang()});
        const CancellationToken cancellation;
        const auto prompt = begin(connection->request(u"session/prompt"_s, {}, 3600s, cancellation));
        const auto mode = begin(connection->request(u"session/set_mode"_s, {}, 25s));
        ASSERT_TRUE(received(2));

        if (byCancellation)
            cancellation.cancel();
        else
            connection->close();
        ASSERT_TRUE(waitFor(prompt));
        ASSERT_TRUE(waitFor(mode));
        EXPECT_TRUE(prompt->thrown<Cancelled>());
        EXPECT_TRUE(mode->thrown<Cancelled>());
        EXPECT_FALSE(timers.armed().contains(3600s));
        EXPECT_FALSE(timers.armed().contains(25s));

        const auto later = finish(connection->request(u"session/new"_s, {}, 25s));
        EXPECT_EQ(later.thrown<RunFailure>(), RunFailure::execution(kClosed));
        connection->close();
    }
}

TEST(ACPConnectionClose, StopsTheAgentOnceAndWritesNothingMore)
{
    const auto transport = test::FakeLineTransport::create();
    const auto connection = ACPConnection::create(transport);
    CancellationToken handling;
    const Completion<QJsonObject> permission;
    bool answered = false;
    connection->onRequest = [&](QString, QJsonObject, CancellationToken cancellation) -> QCoro::Task<QJsonObject> {
        handling = cancellation;
        const QJsonObject outcome = co_await permission;
        answered = true;
        co_return outcome;
    };
    transport->message({{u"jsonrpc"_s, u"2.0"_s},
                        {u"id"_s, 1},
                        {u"method"_s, u"session/request_permission"_s},
                        {u"params"_s, QJsonObject()}});
    ASSERT_TRUE(waitUntil([&] { return transport->idle(); }));

    connection->notify(u"session/cancel"_s, {{u"sessionId"_s, u"s-1"_s}});
    EXPECT_EQ(transport->written(), (QList<QJsonObject>{{{u"jsonrpc"_s, u"2.0"_s},
                                                         {u"method"_s, u"session/cancel"_s},
                                                         {u"params"_s, QJsonObject{{u"sessionId"_s, u"s-1"_s}}}}}));

    connection->close();
    connection->close();
    EXPECT_EQ(transport->stops(), 1);
    EXPECT_TRUE(handling.isCancelled());

    // The answer that was still being prepared, a notification and a request: none is written.
    permission.complete(QJsonObject{{u"outcome"_s, u"allowed"_s}});
    EXPECT_NO_THROW(connection->notify(u"session/cancel"_s, {}));
    const auto later = finish(connection->request(u"session/new"_s, {}, 25s));
    EXPECT_EQ(later.thrown<RunFailure>(), RunFailure::execution(kClosed));
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(transport->written().size(), 1);
}

TEST(ACPConnectionWrite, ARequestThatCannotBeWrittenFailsWithTheWriteError)
{
    const auto transport = test::FakeLineTransport::create();
    const auto connection = ACPConnection::create(transport);
    transport->stopReading();
    const auto result = finish(connection->request(u"initialize"_s, {}, 25s));
    const auto failure = result.thrown<std::system_error>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), std::make_error_code(std::errc::broken_pipe));
    EXPECT_THROW(connection->notify(u"session/cancel"_s, {}), std::system_error);
    connection->close();
}

} // namespace
} // namespace lnh
