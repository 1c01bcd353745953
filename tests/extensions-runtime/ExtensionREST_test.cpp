#include "extensions-runtime/ExtensionREST.h"

#include "platform/BootTimer.h"
#include "support/HTTPStub.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace lnh;
using namespace Qt::StringLiterals;

namespace {

struct AddressCase {
    const char* base;
    const char* path;
    const char* address; // empty when refused
    const char* refusal = "";
};

class RESTAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RESTAddress, ResolvesInsideTheBaseOrSaysWhy)
{
    const AddressCase& c = GetParam();
    const ExtensionExpected<QUrl> address = extensions::restAddress(QString::fromUtf8(c.base), QString::fromUtf8(c.path));
    if (*c.address) {
        ASSERT_TRUE(address) << address.error().message().toStdString();
        EXPECT_EQ(address->toString(QUrl::FullyEncoded).toStdString(), c.address);
    } else {
        ASSERT_FALSE(address) << address->toString().toStdString();
        EXPECT_EQ(address.error().kind(), ExtensionFailure::Kind::invalid);
        EXPECT_EQ(address.error().message().toStdString(), c.refusal);
    }
}

const char* const outside = "Use a path within this API's configured base URL.";
const char* const encoded = "Invalid encoded API path.";
const char* const escapes = "API paths cannot escape the configured base path.";

INSTANTIATE_TEST_SUITE_P(
    Paths, RESTAddress,
    ::testing::Values(
        AddressCase{"https://api.example.com/v1", "/users", "https://api.example.com/v1/users"},
        AddressCase{"https://api.example.com/v1/", "users/7?expand=true&q=a%20b",
                    "https://api.example.com/v1/users/7?expand=true&q=a%20b"},
        AddressCase{"https://api.example.com", "/", "https://api.example.com/"},
        AddressCase{"https://api.example.com/v1", "", "https://api.example.com/v1/"},
        AddressCase{"http://127.0.0.1:8080/api", "/items/a%20b", "http://127.0.0.1:8080/api/items/a%20b"},
        AddressCase{"https://api.example.com/v1", "https://evil.example/steal", "", outside},
        AddressCase{"https://api.example.com/v1", "//evil.example/steal", "", outside},
        AddressCase{"https://api.example.com/v1", "javascript:alert(1)", "", outside},
        AddressCase{"https://api.example.com/v1", "/users#top", "", outside},
        AddressCase{"https://api.example.com/v1", "/../admin", "", escapes},
        AddressCase{"https://api.example.com/v1", "/users/../../admin", "", escapes},
        AddressCase{"https://api.example.com/v1", "/./users", "", escapes},
        AddressCase{"https://api.example.com/v1", "/users\\..\\admin", "", escapes},
        AddressCase{"https://api.example.com/v1", "/users\n/x", "", escapes},
        AddressCase{"https://api.example.com/v1", "/%2e%2e/admin", "", encoded},
        AddressCase{"https://api.example.com/v1", "/users%2F..%2Fadmin", "", encoded},
        AddressCase{"https://api.example.com/v1", "/users%5c..", "", encoded},
        AddressCase{"https://api.example.com/v1", "/users%00", "", encoded},
        AddressCase{"https://api.example.com/v1", "/users%zz", "", encoded},
        AddressCase{"https://api.example.com/v1", "/users?q=%zz", "", encoded},
        // The connection's own address follows the rule of every connection address.
        AddressCase{"http://api.example.com/v1", "/users", "",
                    "For remote gateways, use HTTPS or an SSH tunnel to localhost."},
        AddressCase{"https://user:pw@api.example.com/v1", "/users", "",
                    "Enter a gateway URL without a token, username or URL parameters."}));

TEST(RESTMethod, ReadsAlwaysWritesOnlyWhenAllowedAndNoBodyOnReads)
{
    ManagedExtension readOnly;
    readOnly.kind = ManagedExtensionKind::rest;
    ManagedExtension writable = readOnly;
    writable.connection.allowMutations = true;
    const QString readsOnly = u"This API connection permits read requests only."_s;
    const QString noBody = u"Read requests cannot include a request body."_s;
    struct Case {
        const ManagedExtension* entry;
        QString method;
        bool body;
        QString refusal;
    };
    const QList<Case> cases{
        {&readOnly, u"GET"_s, false, {}},     {&readOnly, u"HEAD"_s, false, {}},
        {&readOnly, u"POST"_s, true, readsOnly}, {&readOnly, u"DELETE"_s, false, readsOnly},
        {&writable, u"PATCH"_s, true, {}},    {&writable, u"DELETE"_s, false, {}},
        {&writable, u"TRACE"_s, false, readsOnly}, {&writable, u"get"_s, false, readsOnly},
        {&writable, u"GET"_s, true, noBody},  {&readOnly, u"HEAD"_s, true, noBody},
    };
    for (const Case& c : cases) {
        const ExtensionExpected<void> checked = extensions::checkRESTMethod(*c.entry, c.method, c.body);
        EXPECT_EQ(checked ? QString() : checked.error().message(), c.refusal) << c.method.toStdString();
    }
}

class RESTExchange : public ::testing::Test {
protected:
    ExtensionExpected<QJsonObject> send(const QString& path, QByteArray method = "GET",
                                        std::optional<QJsonObject> body = std::nullopt,
                                        extensions::RESTLimits limits = {})
    {
        const QUrl address = *extensions::restAddress(stub.base(u"/api"_s).toString(), path);
        const auto outcome = test::finish(extensions::sendREST(address, method, std::move(body),
                                                               {{"Authorization", "Bearer sekret-token"}},
                                                               {u"sekret-token"_s}, limits, {}));
        EXPECT_TRUE(outcome.done);
        return *outcome.value;
    }

    test::HTTPStub stub;
};

TEST_F(RESTExchange, SendsAuthenticationAndJSONAndAnswersStatusWithData)
{
    stub.answer(201, R"({"id": 7, "tags": ["a"]})");
    const ExtensionExpected<QJsonObject> answer = send(u"/items?x=1"_s, "POST", QJsonObject{{u"name"_s, u"x"_s}});
    ASSERT_TRUE(answer) << answer.error().message().toStdString();
    EXPECT_EQ(*answer, (QJsonObject{{u"status"_s, 201},
                                    {u"data"_s, QJsonObject{{u"id"_s, 7}, {u"tags"_s, QJsonArray{u"a"_s}}}}}));
    ASSERT_EQ(stub.received().size(), 1);
    const auto& request = stub.received().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/items?x=1");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer sekret-token");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{u"name"_s, u"x"_s}}));
}

TEST_F(RESTExchange, TextAndEmptyBodiesAndAReadWithoutContentType)
{
    stub.answer(test::HTTPStub::Reply{.status = 200, .body = "plain words ✓", .headers = {{"Content-Type", "text/plain"}}});
    ExtensionExpected<QJsonObject> answer = send(u"/"_s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (QJsonObject{{u"status"_s, 200}, {u"text"_s, u"plain words ✓"_s}}));
    EXPECT_FALSE(stub.received().first().headers.contains("content-type"));

    stub.answer(204);
    answer = send(u"/"_s, "DELETE");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (QJsonObject{{u"status"_s, 204}}));
}

TEST_F(RESTExchange, RefusedRedirectedFailedAndBinaryAnswers)
{
    struct Case {
        test::HTTPStub::Reply reply;
        ExtensionFailure::Kind kind;
        QString message;
    };
    const QList<Case> cases{
        {{.status = 401}, ExtensionFailure::Kind::authentication,
         u"The service refused authentication or permission (HTTP 401). Sign in again or check its scopes."_s},
        {{.status = 403}, ExtensionFailure::Kind::authentication,
         u"The service refused authentication or permission (HTTP 403). Sign in again or check its scopes."_s},
        {{.status = 302, .headers = {{"Location", "https://elsewhere.example/"}}}, ExtensionFailure::Kind::unavailable,
         u"The service redirected the request. Redirects are blocked; configure its final HTTPS endpoint."_s},
        {{.status = 500, .body = "oops"}, ExtensionFailure::Kind::unavailable, u"The service returned HTTP 500."_s},
        {{.status = 200, .body = QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), .headers = {{"Content-Type", "text/plain"}}},
         ExtensionFailure::Kind::unavailable,
         u"The API returned binary content; only JSON or UTF-8 text is supported."_s},
        {{.status = 200, .body = "GIF89a", .headers = {{"Content-Type", "image/gif"}}}, ExtensionFailure::Kind::unavailable,
         u"The API returned binary content; only JSON or UTF-8 text is supported."_s},
    };
    for (const Case& c : cases) {
        stub.answer(c.reply);
        const ExtensionExpected<QJsonObject> answer = send(u"/x"_s);
        ASSERT_FALSE(answer) << c.reply.status;
        EXPECT_EQ(answer.error().kind(), c.kind) << c.reply.status;
        EXPECT_EQ(answer.error().message(), c.message);
    }
    // The redirect was not followed.
    EXPECT_EQ(stub.received().size(), cases.size());
}

TEST_F(RESTExchange, AnswersOverTheByteLimitFail)
{
    stub.answer(200, QByteArray(2000, 'a').prepend('"').append('"'));
    ExtensionExpected<QJsonObject> answer = send(u"/x"_s, "GET", std::nullopt, {.responseBytes = 1000});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message().contains(u"limit"_s));

    // Also when the length is not announced and only the bytes tell.
    stub.answer(test::HTTPStub::Reply{.status = 200, .body = QByteArray(5000, 'b'), .announceLength = false});
    answer = send(u"/x"_s, "GET", std::nullopt, {.responseBytes = 1000});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message().contains(u"limit"_s));
}

TEST_F(RESTExchange, AServiceThatDoesNotAnswerRunsIntoTheTimeLimit)
{
    ManualBootTimers timers;
    stub.answer(test::HTTPStub::Reply{.hang = true});
    const QUrl address = *extensions::restAddress(stub.base(u"/api"_s).toString(), u"/slow"_s);
    const auto outcome = test::begin(extensions::sendREST(address, "GET", std::nullopt, {}, {}, {}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return !stub.received().isEmpty() && !timers.armed().isEmpty(); },
                                test::kGenerousWaitMs));
    EXPECT_FALSE(outcome->done);
    timers.fire(std::chrono::seconds(60));
    ASSERT_TRUE(test::waitFor(outcome));
    ASSERT_FALSE(*outcome->value);
    EXPECT_EQ(outcome->value->error().message(), u"The service did not answer within 60 seconds."_s);
}

TEST_F(RESTExchange, CancellingThrowsCancelled)
{
    stub.answer(test::HTTPStub::Reply{.hang = true});
    CancellationToken cancel;
    const QUrl address = *extensions::restAddress(stub.base(u"/api"_s).toString(), u"/slow"_s);
    const auto outcome = test::begin(extensions::sendREST(address, "GET", std::nullopt, {}, {}, {}, cancel));
    ASSERT_TRUE(test::waitUntil([&] { return !stub.received().isEmpty(); }, test::kGenerousWaitMs));
    cancel.cancel();
    ASSERT_TRUE(test::waitFor(outcome));
    EXPECT_TRUE(outcome->thrown<Cancelled>());
}

TEST(SecretMasking, EveryValueIsMaskedTheLongerFirst)
{
    EXPECT_EQ(extensions::masked(u"token abc and abcdef, again abc"_s, {u"abc"_s, u"abcdef"_s, QString()}),
              u"token •••• and ••••, again ••••"_s);
}

} // namespace
