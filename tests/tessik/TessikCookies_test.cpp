#include "tessik/TessikCookies.h"

#include "platform/InMemoryKeychain.h"
#include "support/Failures.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::tessik_cookies_test {
namespace {

using test::finish;

const QString addressRule = u"Use the Tessik server's HTTPS address without a path or credentials. HTTP is available "
                            u"only for localhost testing."_s;
const QString otherServer = u"Tessik sign-in returned a session for a different server."_s;
const QString noSession =
    u"Tessik did not return a desktop session. Check that this server supports Tessik desktop sign-in."_s;
const QString badPolicy = u"Tessik returned a session with an invalid domain or transport policy."_s;
const QString unusable = u"The saved Tessik session is expired or belongs to another server. Sign in again in this "
                         u"office's Connection settings."_s;
const QString badReference = u"The Tessik credential reference is invalid."_s;
const QString unavailable = u"The Tessik session is unavailable in the system keyring. "
                            u"Choose Allow keyring access or sign in again in Connection settings."_s;

const QDateTime now(QDate(2030, 5, 1), QTime(12, 0), Qt::UTC);
const QString credential = u"3f2b8c1e-9d4a-4e6b-8f7c-2a1d0e9b8c7f"_s;
const QString service = QString::fromLatin1(TessikCookieVault::service);

TessikStoredCookie liveCookie(const QString& origin = u"https://tessik.example"_s, const QString& value = u"abc"_s)
{
    return TessikStoredCookie{origin, value, now.addDays(1)};
}

TEST(TessikStoredCookie, OriginKeepsSchemeHostAndPortOnly)
{
    const struct {
        const char* address;
        const char* origin; // nullptr: refused with the address sentence
    } cases[] = {
        {"https://tessik.example", "https://tessik.example"},
        {"https://tessik.example/", "https://tessik.example"},
        {"https://tessik.example:8443/", "https://tessik.example:8443"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"http://LOCALHOST:3000", "http://localhost:3000"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://tessik.example", nullptr},
        {"http://127.0.0.2", nullptr},
        {"ftp://tessik.example", nullptr},
        {"https://tessik.example/app", nullptr},
        {"https://tessik.example//", nullptr},
        {"https://tessik.example?x=1", nullptr},
        {"https://tessik.example#top", nullptr},
        {"https://owner@tessik.example", nullptr},
        {"https://owner:secret@tessik.example", nullptr},
        {"tessik.example", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        QString origin;
        const auto failure = test::failureOf<TessikAuthenticationFailure>([&] { origin = TessikStoredCookie::originOf(QUrl(QString::fromUtf8(c.address))); });
        if (c.origin) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(origin, QString::fromUtf8(c.origin));
        } else {
            EXPECT_EQ(failure, addressRule);
        }
    }
}

TEST(TessikStoredCookie, SameOriginComparesCaseInsensitivelyWithEffectivePorts)
{
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"https://Tessik.Example", "https://tessik.example", true},
        {"https://tessik.example", "https://tessik.example:443", true},
        {"https://tessik.example/auth/desktop", "https://tessik.example", true},
        {"http://localhost", "http://localhost:80", true},
        {"http://localhost", "http://localhost:443", false},
        {"http://tessik.example", "https://tessik.example", false},
        {"https://tessik.example", "https://api.tessik.example", false},
        {"https://tessik.example:8443", "https://tessik.example", false},
        {"//tessik.example", "https://tessik.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(TessikStoredCookie::sameOrigin(QUrl(QString::fromUtf8(c.first)), QUrl(QString::fromUtf8(c.second))),
                  c.same);
        EXPECT_EQ(TessikStoredCookie::sameOrigin(QUrl(QString::fromUtf8(c.second)), QUrl(QString::fromUtf8(c.first))),
                  c.same);
    }
}

TessikHTTPReply replySetting(const QList<QByteArray>& cookies, const QString& url = u"https://tessik.example/auth/desktop/redeem"_s)
{
    TessikHTTPReply reply;
    reply.url = QUrl(url);
    reply.statusCode = 200;
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    for (const QByteArray& cookie : cookies)
        reply.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", cookie));
    return reply;
}

TEST(TessikStoredCookie, CaptureKeepsTheOneLiveSessionCookie)
{
    const QByteArray later = "; Expires=Thu, 02 May 2030 12:00:00 GMT";
    const QByteArray earlier = "; Expires=Wed, 01 May 2030 11:00:00 GMT";
    const QByteArray policy = "; Path=/; Secure; HttpOnly";
    const QDateTime laterDate(QDate(2030, 5, 2), QTime(12, 0), Qt::UTC);
    const struct {
        const char* name;
        QList<QByteArray> cookies;
        QString endpoint;
        QString replyURL;
        std::optional<QString> failure;
        QString value;
        QDateTime expiresAt;
    } cases[] = {
        {"with expiry", {"portal_session=v1" + policy + later}, u"https://tessik.example"_s, {}, {}, u"v1"_s, laterDate},
        {"browser session", {"portal_session=v1" + policy}, u"https://tessik.example"_s, {}, {}, u"v1"_s,
         now.addSecs(604800)},
        {"host domain with dot", {"portal_session=v1; Domain=.tessik.example" + policy + later},
         u"https://tessik.example"_s, {}, {}, u"v1"_s, laterDate},
        {"host domain", {"portal_session=v1; Domain=tessik.example" + policy + later}, u"https://tessik.example"_s,
         {}, {}, u"v1"_s, laterDate},
        {"parent domain", {"portal_session=v1; Domain=example" + policy + later}, u"https://tessik.example"_s, {},
         {}, u"v1"_s, laterDate},
        {"expired beside live", {"portal_session=old" + policy + earlier, "portal_session=new" + policy + later},
         u"https://tessik.example"_s, {}, {}, u"new"_s, laterDate},
        {"others ignored", {"theme=dark" + policy, "portal_session=v1" + policy + later},
         u"https://tessik.example"_s, {}, {}, u"v1"_s, laterDate},
        {"two live", {"portal_session=a" + policy + later, "portal_session=b" + policy + later},
         u"https://tessik.example"_s, {}, noSession},
        {"none", {"theme=dark" + policy}, u"https://tessik.example"_s, {}, noSession},
        {"empty value", {"portal_session=" + policy}, u"https://tessik.example"_s, {}, noSession},
        {"only expired", {"portal_session=old" + policy + earlier}, u"https://tessik.example"_s, {}, noSession},
        {"name in other case", {"Portal_Session=v1" + policy}, u"https://tessik.example"_s, {}, noSession},
        {"sibling domain", {"portal_session=v1; Domain=other.example" + policy}, u"https://tessik.example"_s, {},
         badPolicy},
        {"suffix without dot", {"portal_session=v1; Domain=sik.example" + policy}, u"https://tessik.example"_s, {},
         badPolicy},
        {"child domain", {"portal_session=v1; Domain=api.tessik.example" + policy}, u"https://tessik.example"_s, {},
         badPolicy},
        {"narrow path", {"portal_session=v1; Path=/auth; Secure"}, u"https://tessik.example"_s, {}, badPolicy},
        {"default path of the reply", {"portal_session=v1; Secure"}, u"https://tessik.example"_s, {}, badPolicy},
        {"not secure over https", {"portal_session=v1; Path=/"}, u"https://tessik.example"_s, {}, badPolicy},
        {"not secure over loopback http", {"portal_session=v1; Path=/"}, u"http://localhost:3000"_s,
         u"http://localhost:3000/auth/desktop/redeem"_s, {}, u"v1"_s, now.addSecs(604800)},
        {"reply from another server", {"portal_session=v1" + policy}, u"https://tessik.example"_s,
         u"https://evil.example/auth/desktop/redeem"_s, otherServer},
        {"reply from another port", {"portal_session=v1" + policy}, u"https://tessik.example"_s,
         u"https://tessik.example:8443/auth/desktop/redeem"_s, otherServer},
        {"reply without address", {"portal_session=v1" + policy}, u"https://tessik.example"_s, u""_s, otherServer},
        {"value not a cookie octet", {"portal_session=a\\b" + policy}, u"https://tessik.example"_s, {}, unusable},
        {"endpoint with path", {"portal_session=v1" + policy}, u"https://tessik.example/x"_s, {}, addressRule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl endpoint(c.endpoint);
        TessikHTTPReply reply = replySetting(c.cookies);
        if (!c.replyURL.isNull())
            reply.url = QUrl(c.replyURL);
        QList<TessikStoredCookie> captured;
        const auto failure = test::failureOf<TessikAuthenticationFailure>([&] { captured = TessikStoredCookie::capture(reply, endpoint, now); });
        EXPECT_EQ(failure, c.failure);
        if (c.failure)
            continue;
        ASSERT_EQ(captured.size(), 1);
        EXPECT_EQ(captured[0].origin, TessikStoredCookie::originOf(endpoint));
        EXPECT_EQ(captured[0].value, c.value);
        EXPECT_EQ(captured[0].expiresAt, c.expiresAt);
    }
}

TEST(TessikStoredCookie, RequestHeaderSendsOnlyAUsableList)
{
    const QUrl endpoint(u"https://tessik.example/"_s);
    EXPECT_EQ(TessikStoredCookie::requestHeader({liveCookie()}, endpoint, now), u"portal_session=abc"_s);
    const QString longest(16384, u'x');
    EXPECT_EQ(TessikStoredCookie::requestHeader({liveCookie(u"https://tessik.example"_s, longest)}, endpoint, now),
              u"portal_session="_s + longest);

    TessikStoredCookie noExpiry = liveCookie();
    noExpiry.expiresAt.reset();
    TessikStoredCookie expiresNow = liveCookie();
    expiresNow.expiresAt = now;
    const struct {
        const char* name;
        QList<TessikStoredCookie> cookies;
    } refused[] = {
        {"empty list", {}},
        {"two records", {liveCookie(), liveCookie()}},
        {"no expiry", {noExpiry}},
        {"expiring now", {expiresNow}},
        {"other origin", {liveCookie(u"https://tessik.example:8443"_s)}},
        {"origin in other form", {liveCookie(u"https://tessik.example/"_s)}},
        {"empty value", {liveCookie(u"https://tessik.example"_s, QString())}},
        {"semicolon", {liveCookie(u"https://tessik.example"_s, u"a;b"_s)}},
        {"space", {liveCookie(u"https://tessik.example"_s, u"a b"_s)}},
        {"double quote", {liveCookie(u"https://tessik.example"_s, u"a\"b"_s)}},
        {"comma", {liveCookie(u"https://tessik.example"_s, u"a,b"_s)}},
        {"non-ASCII", {liveCookie(u"https://tessik.example"_s, u"a\u00e9b"_s)}},
        {"16,385 bytes", {liveCookie(u"https://tessik.example"_s, QString(16385, u'x'))}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>([&] { TessikStoredCookie::requestHeader(c.cookies, endpoint, now); }), unusable);
    }
}

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(TessikStoredCookie, WorkspaceBindingReadsTheClaimsShapeByShape)
{
    const QString workspace = u"0b6f2c1d-8e4a-4f3b-9c2d-1a0e9f8b7c6d"_s;
    const QString tail(43, u'Z');
    const QJsonObject valid{{u"k"_s, u"session"_s}, {u"sub"_s, u"user-1"_s}, {u"org"_s, u"org-1"_s},
                            {u"exp"_s, 1900000000}, {u"t"_s, workspace}, {u"extra"_s, true}};
    const auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject claims = valid;
        if (value.isUndefined())
            claims.remove(key);
        else
            claims.insert(key, value);
        return QString(base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + u'.' + tail);
    };
    const auto binding = [](const QString& value) {
        return TessikStoredCookie::workspaceBinding({liveCookie(u"https://tessik.example"_s, value)});
    };

    EXPECT_EQ(binding(with(u"extra"_s, true)), workspace);
    EXPECT_EQ(binding(with(u"exp"_s, 9007199254740991.0)), workspace);
    EXPECT_EQ(binding(with(u"extra"_s, true).chopped(43) + u"-_0123456789abcdefghijklmnopqrstuvwxyzABCDE"_s),
              workspace);

    const QString claimsOnly = with(u"extra"_s, true).chopped(44);
    const struct {
        const char* name;
        QString value;
    } refused[] = {
        {"no dot", claimsOnly},
        {"three pieces", claimsOnly + u'.' + tail + u'.' + tail},
        {"empty claims", u"."_s + tail},
        {"tail of 42", claimsOnly + u'.' + tail.left(42)},
        {"tail of 44", claimsOnly + u'.' + tail + u'Z'},
        {"tail outside the alphabet", claimsOnly + u'.' + tail.left(42) + u'+'},
        {"claims not base64", u"%%%%."_s + tail},
        {"claims not JSON", base64url("not json") + u'.' + tail},
        {"claims an array", base64url("[1]") + u'.' + tail},
        {"kind other", with(u"k"_s, u"refresh"_s)},
        {"kind missing", with(u"k"_s, QJsonValue::Undefined)},
        {"subject empty", with(u"sub"_s, u""_s)},
        {"subject with control", with(u"sub"_s, u"a\u0007b"_s)},
        {"organization with format character", with(u"org"_s, u"a\u200bb"_s)},
        {"organization a number", with(u"org"_s, 7)},
        {"label of 1,025 bytes", with(u"org"_s, QString(1025, u'o'))},
        {"expiry true", with(u"exp"_s, true)},
        {"expiry 0", with(u"exp"_s, 0)},
        {"expiry 1.5", with(u"exp"_s, 1.5)},
        {"expiry 2^53", with(u"exp"_s, 9007199254740992.0)},
        {"expiry text", with(u"exp"_s, u"1900000000"_s)},
        {"workspace upper case", with(u"t"_s, workspace.toUpper())},
        {"workspace not a UUID", with(u"t"_s, u"workspace"_s)},
        {"value too long", with(u"extra"_s, QString(16400, u'x'))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(binding(c.value), std::nullopt);
    }
    EXPECT_EQ(TessikStoredCookie::workspaceBinding({}), std::nullopt);
    EXPECT_EQ(TessikStoredCookie::workspaceBinding(
                  {liveCookie(u"https://tessik.example"_s, with(u"extra"_s, 1)), liveCookie()}),
              std::nullopt);
}

TEST(TessikStoredCookie, RoundTripsAsJSONWithTheReferenceDate)
{
    const TessikStoredCookie cookie{u"https://tessik.example"_s, u"abc"_s,
                                    QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), Qt::UTC)};
    const QJsonObject json = cookie.toJson();
    EXPECT_EQ(json.value(u"expiresAt"_s).toDouble(), 100.5);
    EXPECT_EQ(TessikStoredCookie::fromJson(json), cookie);
    const TessikStoredCookie noExpiry{u"https://tessik.example"_s, u"abc"_s, std::nullopt};
    EXPECT_FALSE(noExpiry.toJson().contains(u"expiresAt"_s));
    EXPECT_EQ(TessikStoredCookie::fromJson(noExpiry.toJson()), noExpiry);
    EXPECT_EQ(TessikStoredCookie::fromJson(QJsonObject{{u"origin"_s, u"https://tessik.example"_s}}), std::nullopt);
    EXPECT_EQ(TessikStoredCookie::fromJson(QJsonObject{{u"origin"_s, 1}, {u"value"_s, u"v"_s}}), std::nullopt);
}

class TessikCookieVaultTest : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setShared(keychain); }
    void TearDown() override { Keychain::setShared(nullptr); }

    QString stored()
    {
        const auto found = finish(keychain->read(service, credential));
        return found.value && *found.value && **found.value ? ***found.value : QString();
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

TEST_F(TessikCookieVaultTest, SavesAndReadsTheListUnderTheCredential)
{
    const QList<TessikStoredCookie> cookies{liveCookie()};
    ASSERT_TRUE(finish(TessikCookieVault::save(cookies, credential, now)).value);
    EXPECT_EQ(keychain->accessOf(service, credential), KeychainAccess::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(finish(TessikCookieVault::read(credential, false)).value, cookies);

    // Saving again replaces the data of the one item.
    const QList<TessikStoredCookie> renewed{liveCookie(u"https://tessik.example"_s, u"renewed"_s)};
    ASSERT_TRUE(finish(TessikCookieVault::save(renewed, credential, now)).value);
    EXPECT_EQ(keychain->size(), 1);
    EXPECT_EQ(finish(TessikCookieVault::read(credential, true)).value, renewed);

    ASSERT_TRUE(finish(TessikCookieVault::remove(credential)).value);
    EXPECT_EQ(keychain->size(), 0);
    EXPECT_TRUE(finish(TessikCookieVault::remove(credential)).value) << "a missing item counts as removed";
}

TEST_F(TessikCookieVaultTest, ASessionThatCannotBeSentIsNotSaved)
{
    ASSERT_TRUE(finish(TessikCookieVault::save({liveCookie()}, credential, now)).value);
    const QString before = stored();

    TessikStoredCookie expired = liveCookie(u"https://tessik.example"_s, u"new"_s);
    expired.expiresAt = now.addSecs(-1);
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::save({expired}, credential, now))), unusable);
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::save({}, credential, now))), u"The Tessik session is invalid."_s);
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::save({liveCookie(u""_s)}, credential, now))),
              u"The Tessik session is invalid."_s);
    EXPECT_EQ(stored(), before);
}

TEST_F(TessikCookieVaultTest, AReferenceThatIsNotAUUIDNeverReachesTheKeychain)
{
    // A keychain that fails everything would give another sentence if it were asked.
    keychain->setFailure(KeychainError{KeychainError::Kind::failed, u"x"_s});
    for (const QString& reference : QStringList{u""_s, u"office-1"_s, u"{3f2b8c1e-9d4a-4e6b-8f7c-2a1d0e9b8c7f}"_s,
                                                credential + u' '}) {
        SCOPED_TRACE(reference.toStdString());
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::read(reference, false))), badReference);
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::save({liveCookie()}, reference, now))), badReference);
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::remove(reference))), badReference);
    }
}

TEST_F(TessikCookieVaultTest, AnythingButADecodableItemIsUnavailable)
{
    const struct {
        const char* name;
        std::optional<QString> item; // nothing: no item saved
        std::optional<KeychainError::Kind> failure;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"locked", u"[]"_s, KeychainError::Kind::denied},
        {"no keychain", u"[]"_s, KeychainError::Kind::unavailable},
        {"not JSON", u"portal_session=abc"_s, std::nullopt},
        {"an object", u"{\"origin\":\"https://tessik.example\",\"value\":\"abc\"}"_s, std::nullopt},
        {"a record without value", u"[{\"origin\":\"https://tessik.example\"}]"_s, std::nullopt},
        {"a date as text", u"[{\"origin\":\"o\",\"value\":\"v\",\"expiresAt\":\"soon\"}]"_s, std::nullopt},
        {"over 32,768 bytes", u"[{\"origin\":\"o\",\"value\":\""_s + QString(32768, u'v') + u"\"}]"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain->setFailure(std::nullopt);
        ASSERT_TRUE(finish(keychain->remove(service, credential)).value);
        if (c.item) {
            ASSERT_TRUE(finish(keychain->save(service, credential, *c.item)).value);
        }
        if (c.failure)
            keychain->setFailure(KeychainError{*c.failure, u"refused"_s});
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::read(credential, false))), unavailable);
    }
    // Read back as stored: an expired or foreign record is the caller's to refuse.
    keychain->setFailure(std::nullopt);
    const QString foreign = u"[{\"origin\":\"https://elsewhere.example\",\"value\":\"v\",\"expiresAt\":1}]"_s;
    ASSERT_TRUE(finish(keychain->save(service, credential, foreign)).value);
    const auto read = finish(TessikCookieVault::read(credential, false));
    ASSERT_TRUE(read.value);
    EXPECT_EQ(read.value->front().origin, u"https://elsewhere.example"_s);
}

TEST_F(TessikCookieVaultTest, AFailedSaveSaysWhetherAnItemWasThere)
{
    keychain->setFailure(KeychainError{KeychainError::Kind::failed, u"x"_s});
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::save({liveCookie()}, credential, now))),
              u"The Tessik session could not be updated in the system keyring."_s)
        << "a keychain that cannot say whether the item exists is treated as holding one";
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::remove(credential))),
              u"The Tessik session could not be removed from the system keyring."_s);
}

// A keychain that holds nothing and refuses every write, so that a failed first save can be told
// from a failed replacement.
class EmptyRefusingKeychain final : public Keychain {
protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString, QString, QString, KeychainAccess) override
    {
        co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"refused"_s});
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString, QString) override
    {
        co_return std::optional<QString>();
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString, QString) override { co_return KeychainResult<void>(); }
};

TEST(TessikCookieVault, AFailedFirstSaveSaysItCouldNotBeSaved)
{
    Keychain::setShared(std::make_shared<EmptyRefusingKeychain>());
    const auto cleanup = qScopeGuard([] { Keychain::setShared(nullptr); });
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::save({liveCookie()}, credential, now))),
              u"The Tessik session could not be saved in the system keyring."_s);
}

// A keychain that stays locked until the owner is asked to unlock it.
class LockedKeychain final : public Keychain {
public:
    QString item;
    bool locked = true;
    int prompts = 0;

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString, QString, QString, KeychainAccess) override
    {
        co_return KeychainResult<void>();
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString, QString) override
    {
        if (locked)
            co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"locked"_s});
        co_return std::optional<QString>(item);
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString, QString) override { co_return KeychainResult<void>(); }
    QCoro::Task<KeychainResult<void>> unlock() override
    {
        ++prompts;
        locked = false;
        co_return KeychainResult<void>();
    }
};

TEST(TessikCookieVault, OnlyAReadWithInteractionMayAskTheOwner)
{
    const auto keychain = std::make_shared<LockedKeychain>();
    keychain->item = QString::fromUtf8(QJsonDocument(QJsonArray{liveCookie().toJson()}).toJson());
    Keychain::setShared(keychain);
    const auto cleanup = qScopeGuard([] { Keychain::setShared(nullptr); });

    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikCookieVault::read(credential, false))), unavailable);
    EXPECT_EQ(keychain->prompts, 0);
    EXPECT_EQ(finish(TessikCookieVault::read(credential, true)).value, QList<TessikStoredCookie>{liveCookie()});
    EXPECT_EQ(keychain->prompts, 1);
}

} // namespace
} // namespace lnh::tessik_cookies_test
