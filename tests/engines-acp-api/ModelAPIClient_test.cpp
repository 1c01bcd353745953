#include "APITestSupport.h"
#include "model/JsonStream.h"
#include "support/HTTPStub.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::model_api_client_test {
namespace {

using namespace Qt::StringLiterals;
using test::clientAt;
using test::finish;
using test::HTTPStub;

const QString key = u"sk-test-7f3a9c1e"_s;

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// ---- requests as they reach the provider ---------------------------------------------------------

TEST(ModelAPIClientTest, AGetCarriesTheKeyInTheProvidersHeaderAndNoBody)
{
    struct Case {
        APIProvider provider;
        QByteArray authorization; // empty: no such header
        QByteArray apiKey;
        QByteArray version;
    };
    const Case cases[] = {
        {APIProvider::openai, "Bearer " + key.toUtf8(), {}, {}},
        {APIProvider::gemini, "Bearer " + key.toUtf8(), {}, {}},
        {APIProvider::xai, "Bearer " + key.toUtf8(), {}, {}},
        {APIProvider::anthropic, {}, key.toUtf8(), "2023-06-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.provider).data());
        HTTPStub stub;
        stub.answer(200, R"({"data":[]})");
        const auto result = finish(clientAt(stub.base(u"/v1beta/openai/"_s)).request(c.provider, key, u"models"_s));
        ASSERT_TRUE(result.value) << "request failed";
        EXPECT_EQ(*result.value, QJsonObject({{u"data"_s, QJsonArray()}}));
        ASSERT_EQ(stub.received().size(), 1);
        const HTTPStub::Received& request = stub.received().first();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/v1beta/openai/models");
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_EQ(request.headers.value("authorization"), c.authorization);
        EXPECT_EQ(request.headers.value("x-api-key"), c.apiKey);
        EXPECT_EQ(request.headers.value("anthropic-version"), c.version);
        EXPECT_TRUE(request.body.isEmpty());
    }
}

TEST(ModelAPIClientTest, ABodyIsPostedAsJSONBelowTheBasePath)
{
    HTTPStub stub;
    stub.answer(200, R"({"id":"reply-1","choices":[]})");
    const QJsonObject body{{u"model"_s, u"gpt-4.1"_s},
                           {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}}}}};
    const auto result = finish(clientAt(stub.base()).request(APIProvider::openai, key, u"chat/completions"_s, body));
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.value->value(u"id"_s).toString(), u"reply-1"_s);
    ASSERT_EQ(stub.received().size(), 1);
    EXPECT_EQ(stub.received()[0].method, "POST");
    EXPECT_EQ(stub.received()[0].target, "/v1/chat/completions");
    EXPECT_EQ(stub.received()[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(stub.received()[0].body).object(), body);
}

TEST(ModelAPIClientTest, TheSenderGetsTheFullAddressAndTheTimeLimit)
{
    std::optional<APIHTTPRequest> seen;
    ModelAPIClient client;
    client.send = [&seen](APIHTTPRequest request, CancellationToken) -> QCoro::Task<APIHTTPExchange> {
        seen = request;
        co_return APIHTTPExchange{.body = "{}", .response = {.url = request.url, .statusCode = 200}};
    };
    for (APIProvider provider : allCases<APIProvider>()) {
        SCOPED_TRACE(rawValue(provider).data());
        const auto result = finish(client.request(provider, key, u"messages"_s, QJsonObject{}));
        ASSERT_TRUE(result.value);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->url, baseURL(provider).resolved(QUrl(u"messages"_s)));
        EXPECT_EQ(seen->timeout, std::chrono::seconds(180));
        EXPECT_EQ(seen->method, "POST");
        EXPECT_EQ(seen->body, "{}");
        EXPECT_EQ(seen->header("CONTENT-TYPE"), "application/json");
    }
}

// A key that could break out of its header line is never sent.
TEST(ModelAPIClientTest, AKeyWithAControlCharacterIsRefusedUnsent)
{
    const QStringList keys{key + u"\r\nX-Injected: 1"_s, key + u"\n"_s, u"sk-"_s + QChar(1) + u"abc"_s};
    for (const QString& bad : keys) {
        HTTPStub stub;
        stub.answer(200, "{}");
        const auto result = finish(clientAt(stub.base()).request(APIProvider::xai, bad, u"models"_s));
        const auto failure = result.thrown<RunFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), u"API authentication failed. Check this key and its permissions."_s);
        EXPECT_TRUE(stub.received().isEmpty());
    }
}

// ---- failures -----------------------------------------------------------------------------------

TEST(ModelAPIClientTest, FailureStatusesBecomeTheOwnersTexts)
{
    const QString rejected =
        u"The provider rejected this model or request. Refresh its catalogue and check the agent's fixed model."_s;
    const QString authentication = u"API authentication failed. Check this key and its permissions."_s;
    const std::pair<int, QString> cases[] = {
        {400, rejected},
        {404, rejected},
        {422, rejected},
        {401, authentication},
        {403, authentication},
        {429, u"The API account reached a rate or billing limit. Check its provider console before retrying."_s},
        {500, u"The model API returned HTTP 500. Check the task before retrying."_s},
        {503, u"The model API returned HTTP 503. Check the task before retrying."_s},
        {304, u"The model API returned HTTP 304. Check the task before retrying."_s},
        {307, u"The model API returned HTTP 307. Check the task before retrying."_s},
    };
    for (const auto& [status, message] : cases) {
        SCOPED_TRACE(status);
        HTTPStub stub;
        // The failed reply's body, which may echo the request, is never shown.
        stub.answer(HTTPStub::Reply{.status = status,
                                    .body = "{\"error\":\"bad key " + key.toUtf8() + "\"}",
                                    .headers = {{"WWW-Authenticate", "Bearer"}}});
        const auto result = finish(clientAt(stub.base()).request(APIProvider::openai, key, u"models"_s));
        const auto failure = result.thrown<RunFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), RunFailure::Kind::execution);
        EXPECT_EQ(failure->message(), message);
        EXPECT_FALSE(failure->message().contains(key));
    }
}

TEST(ModelAPIClientTest, ARedirectIsNotFollowed)
{
    HTTPStub elsewhere;
    elsewhere.answer(200, R"({"data":[]})");
    HTTPStub stub;
    stub.answer(HTTPStub::Reply{.status = 301,
                                .headers = {{"Location", elsewhere.base().resolved(QUrl(u"models"_s)).toEncoded()}}});
    const auto result = finish(clientAt(stub.base()).request(APIProvider::anthropic, key, u"models"_s));
    const auto failure = result.thrown<RunFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"The model API returned HTTP 301. Check the task before retrying."_s);
    EXPECT_EQ(stub.received().size(), 1);
    EXPECT_TRUE(elsewhere.received().isEmpty());
}

// A sender that follows redirects on its own must still not hand back another host's reply.
TEST(ModelAPIClientTest, AReplyFromAnotherHostIsRefused)
{
    struct Case {
        QString replyURL;
        bool accepted;
    };
    const Case cases[] = {
        {u"https://api.openai.com/v1/models"_s, true},
        {u"https://API.OPENAI.COM:8443/elsewhere"_s, true}, // only the host counts
        {u"https://evil.example/v1/models"_s, false},
        {u"https://api.openai.com.evil.example/v1/models"_s, false},
        {u""_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replyURL.toStdString());
        ModelAPIClient client;
        client.send = [url = QUrl(c.replyURL)](APIHTTPRequest, CancellationToken) -> QCoro::Task<APIHTTPExchange> {
            co_return APIHTTPExchange{.body = "{}", .response = {.url = url, .statusCode = 200}};
        };
        const auto result = finish(client.request(APIProvider::openai, key, u"models"_s));
        if (c.accepted) {
            EXPECT_TRUE(result.value);
        } else {
            const auto failure = result.thrown<RunFailure>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), u"The provider redirected the request to an unexpected host."_s);
        }
    }
}

TEST(ModelAPIClientTest, RepliesThatAreNotAJSONObjectFail)
{
    const QString invalid = u"The model API returned an invalid or oversized response."_s;
    struct Case {
        QByteArray body;
        bool decodeError; // else the invalid-response failure
    };
    const Case cases[] = {
        {"[]", false},
        {"[{\"id\":\"gpt-4o\"}]", false},
        // Only an object or an array can stand at the top.
        {"\"text\"", true},
        {"", true},
        {"{\"data\":", true},
        {"<html>Bad gateway</html>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        HTTPStub stub;
        stub.answer(200, c.body);
        const auto result = finish(clientAt(stub.base()).request(APIProvider::gemini, key, u"models"_s));
        ASSERT_FALSE(result.value);
        if (c.decodeError) {
            EXPECT_TRUE(result.thrown<json::DecodeError>());
        } else {
            const auto failure = result.thrown<RunFailure>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), invalid);
        }
    }
}

TEST(ModelAPIClientTest, AReplyOverThirtyTwoMebibytesIsRefused)
{
    const qsizetype limit = ModelAPIClient::maximumResponseSize;
    ASSERT_EQ(limit, 33554432);
    // Valid JSON objects padded with spaces: only the size decides.
    const auto padded = [](qsizetype size) {
        QByteArray body = "{}";
        body.append(size - body.size(), ' ');
        return body;
    };
    for (const auto& [size, accepted] : {std::pair{limit, true}, std::pair{limit + 1, false}}) {
        SCOPED_TRACE(size);
        HTTPStub stub;
        stub.answer(200, padded(size));
        const auto result = finish(clientAt(stub.base()).request(APIProvider::openai, key, u"models"_s), 30000);
        if (accepted) {
            EXPECT_TRUE(result.value);
        } else {
            const auto failure = result.thrown<RunFailure>();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), u"The model API returned an invalid or oversized response."_s);
        }
    }
}

TEST(ModelAPIClientTest, NoConnectionIsATransportError)
{
    QUrl closed;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        closed = QUrl(u"http://127.0.0.1:"_s + QString::number(server.serverPort()) + u"/v1/"_s);
    }
    const auto result = finish(clientAt(closed).request(APIProvider::openai, key, u"models"_s));
    ASSERT_TRUE(result.thrown<APITransportError>());
    try {
        std::rethrow_exception(result.error);
    } catch (const APITransportError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
        EXPECT_EQ(error.message(), u"Could not reach the model API. Check your internet connection, then try again."_s);
    }
}

// A provider that stops answering ends the exchange at the time limit, as a transport failure and
// not as a cancellation of the caller.
TEST(ModelAPIClientTest, ASilentProviderTimesOut)
{
    HTTPStub stub;
    stub.answer(HTTPStub::Reply{.hang = true});
    const APIHTTPRequest request{.url = stub.base().resolved(QUrl(u"models"_s)),
                                 .method = "GET",
                                 .timeout = std::chrono::milliseconds(300)};
    const auto result = finish(ModelAPIClient::sendEphemeral(request, CancellationToken()));
    ASSERT_TRUE(result.thrown<APITransportError>());
    try {
        std::rethrow_exception(result.error);
    } catch (const APITransportError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::TimeoutError);
        EXPECT_EQ(error.message(), u"The model API did not answer in time."_s);
    }
}

// Only HTTP answers a model request: a base address that names a local file is not read.
TEST(ModelAPIClientTest, AnAddressThatIsNotHTTPIsInvalid)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile models(folder.filePath(u"models"_s));
    ASSERT_TRUE(models.open(QIODevice::WriteOnly));
    models.write(R"({"data":[{"id":"gpt-4o"}]})");
    models.close();
    const QUrl base = QUrl::fromLocalFile(folder.path() + u'/');
    const auto result = finish(clientAt(base).request(APIProvider::openai, key, u"models"_s));
    const auto failure = result.thrown<RunFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"Invalid response from the model provider."_s);
}

// ---- cancellation -------------------------------------------------------------------------------

TEST(ModelAPIClientTest, CancellingStopsARequestInFlight)
{
    HTTPStub stub;
    stub.answer(HTTPStub::Reply{.hang = true});
    CancellationToken cancellation;
    const auto result =
        test::begin(clientAt(stub.base()).request(APIProvider::openai, key, u"models"_s, {}, cancellation));
    ASSERT_TRUE(test::waitUntil([&] { return !stub.received().isEmpty(); }));
    EXPECT_FALSE(result->done);
    cancellation.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return result->done; }));
    EXPECT_TRUE(result->thrown<Cancelled>());
}

TEST(ModelAPIClientTest, ACancellationWhileTheReplyArrivedWins)
{
    CancellationToken cancellation;
    ModelAPIClient client;
    client.send = [cancellation](APIHTTPRequest request, CancellationToken) -> QCoro::Task<APIHTTPExchange> {
        cancellation.cancel();
        co_return APIHTTPExchange{.body = "{}", .response = {.url = request.url, .statusCode = 200}};
    };
    const auto result = finish(client.request(APIProvider::anthropic, key, u"models"_s, {}, cancellation));
    EXPECT_TRUE(result.thrown<Cancelled>());
}

// ---- the model list -----------------------------------------------------------------------------

QList<QString> ids(const QList<AvailableModel>& models)
{
    QList<QString> ids;
    for (const AvailableModel& model : models)
        ids.append(model.id);
    return ids;
}

QJsonObject list(const QJsonArray& data) { return QJsonObject{{u"data"_s, data}}; }
QJsonObject entry(const QString& id) { return QJsonObject{{u"id"_s, id}}; }

TEST(ModelAPIClientTest, ModelsKeepsUsableIdsOnceSortedFromTheHighest)
{
    const QJsonObject reply = list({
        entry(u"gpt-4.1-mini"_s),
        entry(u"text-embedding-3-large"_s),
        QJsonObject{{u"id"_s, u"gpt-10"_s}, {u"display_name"_s, u"GPT Ten"_s}},
        QJsonObject{{u"id"_s, 42}},
        QJsonObject{{u"object"_s, u"model"_s}},
        entry(u"gpt-9"_s),
        QJsonObject{{u"id"_s, u"gpt-10"_s}, {u"display_name"_s, u"Second entry"_s}},
        QJsonObject{{u"id"_s, u"o3"_s}, {u"display_name"_s, 7}},
        entry(u"gpt-4.1"_s),
    });
    const QList<AvailableModel> models = ModelAPIClient::models(reply, APIProvider::openai);
    EXPECT_EQ(ids(models), (QList<QString>{u"o3"_s, u"gpt-10"_s, u"gpt-9"_s, u"gpt-4.1-mini"_s, u"gpt-4.1"_s}));
    ASSERT_EQ(models.size(), 5);
    // The first entry of an id names it; a display name that is not text falls back to the id.
    EXPECT_EQ(models[1].name, u"GPT Ten"_s);
    EXPECT_EQ(models[0].name, u"o3"_s);
    EXPECT_EQ(models[2].name, u"gpt-9"_s);
    for (const AvailableModel& model : models) {
        EXPECT_EQ(model.description, u"Listed by OpenAI for this API account. API usage is billed separately."_s);
        EXPECT_TRUE(model.efforts.isEmpty());
        EXPECT_FALSE(model.defaultEffort);
        EXPECT_FALSE(model.isDefault);
    }
}

TEST(ModelAPIClientTest, ModelsSortsDigitRunsByValue)
{
    const QJsonObject reply = list({entry(u"claude-3-5-haiku"_s), entry(u"claude-3-10-a"_s), entry(u"claude-03-9"_s),
                                    entry(u"claude-opus-4-1"_s), entry(u"claude-3-7-sonnet"_s)});
    EXPECT_EQ(ids(ModelAPIClient::models(reply, APIProvider::anthropic)),
              (QList<QString>{u"claude-opus-4-1"_s, u"claude-3-10-a"_s, u"claude-03-9"_s, u"claude-3-7-sonnet"_s,
                              u"claude-3-5-haiku"_s}));
}

TEST(ModelAPIClientTest, ModelsDescribesByTheProvidersLabel)
{
    const std::pair<APIProvider, QString> cases[] = {
        {APIProvider::gemini, u"Listed by Gemini for this API account. API usage is billed separately."_s},
        {APIProvider::xai, u"Listed by Grok · xAI for this API account. API usage is billed separately."_s},
        {APIProvider::anthropic, u"Listed by Anthropic for this API account. API usage is billed separately."_s},
    };
    for (const auto& [provider, description] : cases) {
        const QJsonObject reply = list({entry(u"gemini-2.5-flash"_s), entry(u"grok-4"_s), entry(u"claude-sonnet-4"_s)});
        const QList<AvailableModel> models = ModelAPIClient::models(reply, provider);
        ASSERT_EQ(models.size(), 1) << rawValue(provider).data();
        EXPECT_EQ(models[0].description, description);
    }
}

TEST(ModelAPIClientTest, AMalformedListGivesNoModels)
{
    const QJsonObject cases[] = {
        QJsonObject{},
        QJsonObject{{u"data"_s, u"gpt-4o"_s}},
        QJsonObject{{u"data"_s, QJsonObject{{u"id"_s, u"gpt-4o"_s}}}},
        // One element that is not an object spoils the whole list.
        list({entry(u"gpt-4o"_s), u"gpt-4.1"_s}),
        list({entry(u"gpt-4o"_s), QJsonValue::Null}),
        QJsonObject{{u"models"_s, QJsonArray{entry(u"gpt-4o"_s)}}},
    };
    for (const QJsonObject& reply : cases)
        EXPECT_TRUE(ModelAPIClient::models(reply, APIProvider::openai).isEmpty()) << json(reply).toStdString();
}

} // namespace
} // namespace lnh::model_api_client_test
