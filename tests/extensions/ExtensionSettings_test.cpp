#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionOAuth.h"

#include <gtest/gtest.h>

#include <functional>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

ManagedExtension restEntry()
{
    ManagedExtension entry;
    entry.kind = ManagedExtensionKind::rest;
    entry.connection.url = u"https://api.example.com/v1"_s;
    return entry;
}

ManagedExtension stdioEntry()
{
    ManagedExtension entry;
    entry.kind = ManagedExtensionKind::mcp;
    entry.mcp = MCPConfiguration{MCPTransport::stdio, u"npx"_s, {u"-y"_s, u"weather-mcp"_s}, {}, {}, QString()};
    return entry;
}

ManagedExtension httpEntry()
{
    ManagedExtension entry;
    entry.kind = ManagedExtensionKind::mcp;
    entry.mcp = MCPConfiguration{};
    entry.connection.url = u"https://mcp.example.com/mcp"_s;
    entry.mcp->url = entry.connection.url;
    return entry;
}

// An HTTP connection with complete manual OAuth settings.
ManagedExtension manualOAuth()
{
    ManagedExtension entry = restEntry();
    entry.connection.auth = ExtensionAuth::oauth;
    entry.connection.oauthClientID = u"client-1"_s;
    entry.connection.oauthAuthorizationURL = u"https://auth.example.com/authorize"_s;
    entry.connection.oauthTokenURL = u"https://auth.example.com/token"_s;
    return entry;
}

QMap<QString, QString> variables(int count)
{
    QMap<QString, QString> environment;
    for (int i = 0; i < count; ++i)
        environment.insert(u"VAR_"_s + QString::number(i), u"x"_s);
    return environment;
}

const QString gatewayShape = u"Enter a gateway URL without a token, username or URL parameters."_s;
const QString gatewayRemote = u"For remote gateways, use HTTPS or an SSH tunnel to localhost."_s;
const QString badCommand = u"Invalid MCP command or environment configuration."_s;
const QString badNames = u"Invalid authentication header or secret name."_s;

struct SettingsCase {
    const char* name;
    std::function<ManagedExtension()> entry;
    QString failure; // empty: passes
};

class ValidateConfigurationTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ValidateConfigurationTest, NamesTheFirstRuleThatFails)
{
    const ExtensionExpected<void> checked = ExtensionCenter::validateConfiguration(GetParam().entry());
    if (GetParam().failure.isEmpty()) {
        EXPECT_TRUE(checked) << checked.error().message().toStdString();
    } else {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message(), GetParam().failure);
        EXPECT_EQ(checked.error().kind(), ExtensionFailure::Kind::invalid);
    }
}

template <class Edit>
std::function<ManagedExtension()> edited(ManagedExtension (*make)(), Edit edit)
{
    return [make, edit] {
        ManagedExtension entry = make();
        edit(entry);
        return entry;
    };
}

const SettingsCase settingsCases[] = {
    {"SkillWithoutAnything", [] { return ManagedExtension{}; }, {}},
    {"Rest", restEntry, {}},
    {"RestOnLoopbackHTTP", edited(restEntry, [](auto& e) { e.connection.url = u"http://127.0.0.1:8080/api"_s; }), {}},
    {"RestOnIPv6Loopback", edited(restEntry, [](auto& e) { e.connection.url = u"http://[::1]:8080/"_s; }), {}},
    {"RestRemoteHTTP", edited(restEntry, [](auto& e) { e.connection.url = u"http://api.example.com/"_s; }), gatewayRemote},
    {"RestWithQuery", edited(restEntry, [](auto& e) { e.connection.url = u"https://api.example.com/?key=1"_s; }),
     gatewayShape},
    {"RestWithUser", edited(restEntry, [](auto& e) { e.connection.url = u"https://me@api.example.com/"_s; }), gatewayShape},
    {"RestWithFragment", edited(restEntry, [](auto& e) { e.connection.url = u"https://api.example.com/#top"_s; }),
     gatewayShape},
    {"RestWithoutAddress", edited(restEntry, [](auto& e) { e.connection.url.clear(); }), gatewayShape},
    {"RestOtherScheme", edited(restEntry, [](auto& e) { e.connection.url = u"ftp://api.example.com/"_s; }), gatewayShape},
    {"HTTPServer", httpEntry, {}},
    {"HTTPServerRemotePlain", edited(httpEntry, [](auto& e) { e.connection.url = u"http://mcp.example.com/"_s; }),
     gatewayRemote},
    {"ServerWithoutConfiguration", edited(httpEntry, [](auto& e) { e.mcp.reset(); }),
     u"Configure a Streamable HTTP endpoint or a stdio command first."_s},
    {"Stdio", stdioEntry, {}},
    {"StdioWithoutCommand", edited(stdioEntry, [](auto& e) { e.mcp->command.clear(); }), badCommand},
    {"StdioCommandOf500", edited(stdioEntry, [](auto& e) { e.mcp->command = QString(500, u'x'); }), {}},
    {"StdioCommandOf501", edited(stdioEntry, [](auto& e) { e.mcp->command = QString(501, u'x'); }), badCommand},
    {"StdioCommandWithLineBreak", edited(stdioEntry, [](auto& e) { e.mcp->command = u"npx\u2028rm"_s; }), badCommand},
    {"Stdio64Arguments", edited(stdioEntry, [](auto& e) { e.mcp->arguments = QStringList(64, u"a"_s); }), {}},
    {"Stdio65Arguments", edited(stdioEntry, [](auto& e) { e.mcp->arguments = QStringList(65, u"a"_s); }), badCommand},
    {"StdioArgumentOf4095Bytes", edited(stdioEntry, [](auto& e) { e.mcp->arguments = {QString(4095, u'a')}; }), {}},
    {"StdioArgumentOf4096Bytes", edited(stdioEntry, [](auto& e) { e.mcp->arguments = {QString(4096, u'a')}; }), badCommand},
    {"StdioArgumentWithNull", edited(stdioEntry, [](auto& e) { e.mcp->arguments = {u"a\u0000b"_s}; }), badCommand},
    {"Stdio32Variables", edited(stdioEntry, [](auto& e) {
         e.mcp->environment = variables(31);
         e.mcp->secretEnvironment = {u"WEATHER_KEY"_s};
     }),
     {}},
    {"Stdio33Variables", edited(stdioEntry, [](auto& e) {
         e.mcp->environment = variables(32);
         e.mcp->secretEnvironment = {u"WEATHER_KEY"_s};
     }),
     badCommand},
    {"StdioVariableWithSpace", edited(stdioEntry, [](auto& e) { e.mcp->environment = {{u"MY VAR"_s, u"1"_s}}; }),
     badCommand},
    {"StdioSecretNameWithColon", edited(stdioEntry, [](auto& e) { e.mcp->secretEnvironment = {u"KEY:1"_s}; }), badCommand},
    {"StdioTokenInPlainSight", edited(stdioEntry, [](auto& e) { e.mcp->environment = {{u"SERVICE_TOKEN"_s, u"abc"_s}}; }),
     u"Move SERVICE_TOKEN to credential names and enter its value in the secure system keyring field."_s},
    {"StdioEmptyToken", edited(stdioEntry, [](auto& e) { e.mcp->environment = {{u"SERVICE_TOKEN"_s, QString()}}; }), {}},
    {"StdioLowerCasePassword",
     edited(stdioEntry, [](auto& e) { e.mcp->environment = {{u"service_password"_s, u"abc"_s}}; }),
     u"Move service_password to credential names and enter its value in the secure system keyring field."_s},
    {"StdioPrivateKey", edited(stdioEntry, [](auto& e) { e.mcp->environment = {{u"SSH_PRIVATE_KEY"_s, u"k"_s}}; }),
     u"Move SSH_PRIVATE_KEY to credential names and enter its value in the secure system keyring field."_s},
    // The stdio checks come before the address: a stdio server has none.
    {"StdioIgnoresItsURL", edited(stdioEntry, [](auto& e) { e.connection.url = u"not an address"_s; }), {}},
    {"HeaderNameWithHyphens", edited(restEntry, [](auto& e) { e.connection.headerName = u"X-Api-Key"_s; }), {}},
    {"HeaderNameWithSpace", edited(restEntry, [](auto& e) { e.connection.headerName = u"X Api"_s; }), badNames},
    {"HeaderNameWithDot", edited(restEntry, [](auto& e) { e.connection.headerName = u"X.Api"_s; }), badNames},
    {"HeaderNameWithUmlaut", edited(restEntry, [](auto& e) { e.connection.headerName = u"X-Schlüssel"_s; }), {}},
    {"EmptyHeaderName", edited(restEntry, [](auto& e) { e.connection.headerName.clear(); }), badNames},
    {"SecretNameWithDot", edited(restEntry, [](auto& e) { e.connection.secretName = u"api.key"_s; }), {}},
    {"SecretNameWithColon", edited(restEntry, [](auto& e) { e.connection.secretName = u"api:key"_s; }), badNames},
    {"SecretNameWithSpace", edited(stdioEntry, [](auto& e) { e.connection.secretName = u"api key"_s; }), badNames},
    // Both names are checked whatever the authentication.
    {"BadNamesWithoutAuthentication", edited(httpEntry, [](auto& e) {
         e.connection.auth = ExtensionAuth::none;
         e.connection.headerName = u"X Api"_s;
     }),
     badNames},
    {"OAuthByDiscovery", edited(restEntry, [](auto& e) { e.connection.auth = ExtensionAuth::oauth; }), {}},
    {"OAuthManual", manualOAuth, {}},
    {"OAuthManualWithoutClient", edited(manualOAuth, [](auto& e) { e.connection.oauthClientID.clear(); }),
     u"Manual OAuth requires both HTTPS endpoints and a registered client ID."_s},
    // Manual OAuth settings count only when the connection signs in with OAuth.
    {"ManualFieldsOfABearerConnection", edited(manualOAuth, [](auto& e) {
         e.connection.auth = ExtensionAuth::bearer;
         e.connection.oauthClientID.clear();
     }),
     {}},
};

INSTANTIATE_TEST_SUITE_P(Entries, ValidateConfigurationTest, ::testing::ValuesIn(settingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OAuthCase {
    const char* name;
    void (*edit)(ExtensionConnection&) = nullptr;
    QString failure;                 // empty: accepted
    bool discovery = false;          // accepted without manual settings
    QString authentication = u"client_secret_basic"_s;
};

class ManualMetadataTest : public ::testing::TestWithParam<OAuthCase> {};

TEST_P(ManualMetadataTest, AcceptsCompleteHTTPSSettingsOnly)
{
    ManagedExtension entry = manualOAuth();
    entry.connection.oauthScopes = {u"read"_s, u"write:all"_s};
    GetParam().edit(entry.connection);
    const auto metadata = ExtensionOAuth::manualMetadata(entry);
    if (!GetParam().failure.isEmpty()) {
        ASSERT_FALSE(metadata);
        EXPECT_EQ(metadata.error().message(), GetParam().failure);
        return;
    }
    ASSERT_TRUE(metadata) << metadata.error().message().toStdString();
    if (GetParam().discovery) {
        EXPECT_FALSE(*metadata);
        return;
    }
    ASSERT_TRUE(*metadata);
    EXPECT_EQ((*metadata)->authorizationEndpoint, QUrl(*entry.connection.oauthAuthorizationURL));
    EXPECT_EQ((*metadata)->tokenEndpoint, QUrl(*entry.connection.oauthTokenURL));
    EXPECT_EQ((*metadata)->clientID, entry.connection.oauthClientID);
    EXPECT_EQ((*metadata)->clientAuthentication, GetParam().authentication);
    EXPECT_EQ((*metadata)->clientSecretName, entry.connection.oauthClientSecretName);
    EXPECT_EQ((*metadata)->scopes, entry.connection.oauthScopes);
}

const QString needsBoth = u"Manual OAuth requires both HTTPS endpoints and a registered client ID."_s;
const QString needsHTTPS = u"Manual OAuth authorization and token endpoints must use HTTPS."_s;
const QString secretWithoutEndpoints = u"A client secret requires manually configured OAuth authorization and token endpoints."_s;
const QString badAuthentication = u"Choose HTTP Basic or request-body authentication for the OAuth client."_s;
const QString badSecretName = u"Choose a valid client-secret name other than oauth."_s;
const QString badScopes = u"Invalid OAuth scopes."_s;
const QString unusableAddress =
    u"Use an HTTPS URL without credentials, a query or a fragment. HTTP is allowed only on loopback."_s;

QStringList numberedScopes(int count)
{
    QStringList scopes;
    for (int i = 0; i < count; ++i)
        scopes.append(u"scope-"_s + QString::number(i));
    return scopes;
}

const OAuthCase oauthCases[] = {
    {"Complete", [](ExtensionConnection&) {}, {}},
    {"RequestBody", [](ExtensionConnection& c) { c.oauthClientAuthentication = u"client_secret_post"_s; }, {}, false,
     u"client_secret_post"_s},
    {"BasicNamed", [](ExtensionConnection& c) { c.oauthClientAuthentication = u"client_secret_basic"_s; }, {}},
    {"OtherAuthentication", [](ExtensionConnection& c) { c.oauthClientAuthentication = u"private_key_jwt"_s; },
     badAuthentication},
    {"NoEndpoints", [](ExtensionConnection& c) {
         c.oauthAuthorizationURL.reset();
         c.oauthTokenURL.reset();
         c.oauthClientID.clear();
     },
     {}, true},
    {"BlankEndpoints", [](ExtensionConnection& c) {
         c.oauthAuthorizationURL = u" "_s;
         c.oauthTokenURL = QString();
     },
     {}, true},
    {"SecretWithoutEndpoints", [](ExtensionConnection& c) {
         c.oauthAuthorizationURL.reset();
         c.oauthTokenURL.reset();
         c.oauthClientSecretName = u"client-secret"_s;
     },
     secretWithoutEndpoints},
    {"OnlyAuthorization", [](ExtensionConnection& c) { c.oauthTokenURL.reset(); }, needsBoth},
    {"OnlyToken", [](ExtensionConnection& c) { c.oauthAuthorizationURL.reset(); }, needsBoth},
    {"NoClient", [](ExtensionConnection& c) { c.oauthClientID = u"  "_s; }, needsBoth},
    {"ClientIDOf4096", [](ExtensionConnection& c) { c.oauthClientID = QString(4096, u'c'); }, {}},
    {"ClientIDOf4097", [](ExtensionConnection& c) { c.oauthClientID = QString(4097, u'c'); }, needsBoth},
    {"ClientIDWithLineBreak", [](ExtensionConnection& c) { c.oauthClientID = u"client\n1"_s; }, needsBoth},
    {"ClientIDWithNUL", [](ExtensionConnection& c) { c.oauthClientID = u"client"_s + QChar(0) + u"1"_s; }, needsBoth},
    {"PlainTokenEndpoint", [](ExtensionConnection& c) { c.oauthTokenURL = u"http://auth.example.com/token"_s; },
     unusableAddress},
    {"LoopbackIsNoException", [](ExtensionConnection& c) { c.oauthAuthorizationURL = u"http://127.0.0.1/authorize"_s; },
     needsHTTPS},
    {"NotAnAddress", [](ExtensionConnection& c) { c.oauthAuthorizationURL = u"authorize"_s; }, unusableAddress},
    {"EndpointWithQuery", [](ExtensionConnection& c) { c.oauthAuthorizationURL = u"https://auth.example.com/authorize?a=1"_s; },
     unusableAddress},
    {"EndpointWithCredentials", [](ExtensionConnection& c) { c.oauthTokenURL = u"https://me:pw@auth.example.com/token"_s; },
     unusableAddress},
    {"EndpointWithFragment", [](ExtensionConnection& c) { c.oauthTokenURL = u"https://auth.example.com/token#x"_s; },
     unusableAddress},
    {"ConnectionAddressWithQuery", [](ExtensionConnection& c) { c.url = u"https://api.example.com/v1?key=k"_s; },
     unusableAddress},
    {"SecretName", [](ExtensionConnection& c) { c.oauthClientSecretName = u"client.secret_1"_s; }, {}},
    {"SecretNamedOAuth", [](ExtensionConnection& c) { c.oauthClientSecretName = u"oauth"_s; }, badSecretName},
    {"SecretNameWithSpace", [](ExtensionConnection& c) { c.oauthClientSecretName = u"client secret"_s; }, badSecretName},
    {"SecretNameOf101", [](ExtensionConnection& c) { c.oauthClientSecretName = QString(101, u'a'); }, badSecretName},
    {"SecretNameWithUmlaut", [](ExtensionConnection& c) { c.oauthClientSecretName = u"schlüssel"_s; }, badSecretName},
    {"ScopeWithSpace", [](ExtensionConnection& c) { c.oauthScopes = {u"read write"_s}; }, badScopes},
    {"ScopeWithLineBreak", [](ExtensionConnection& c) { c.oauthScopes = {u"read\nwrite"_s}; }, badScopes},
    {"EmptyScope", [](ExtensionConnection& c) { c.oauthScopes = {QString()}; }, badScopes},
    {"Scopes100", [](ExtensionConnection& c) { c.oauthScopes = numberedScopes(100); }, {}},
    {"Scopes101", [](ExtensionConnection& c) { c.oauthScopes = numberedScopes(101); }, badScopes},
    {"ScopeOf256", [](ExtensionConnection& c) { c.oauthScopes = {QString(256, u's')}; }, {}},
    {"ScopeOf257", [](ExtensionConnection& c) { c.oauthScopes = {QString(257, u's')}; }, badScopes},
};

INSTANTIATE_TEST_SUITE_P(Settings, ManualMetadataTest, ::testing::ValuesIn(oauthCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace lnh
