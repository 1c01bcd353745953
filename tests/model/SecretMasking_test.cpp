// Credentials in what tools print are masked before anything stores or shows them; texts that
// only look alike stay readable.

#include "model/SecretMasking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

struct Case {
    const char* name;
    QString text;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class Masking : public ::testing::TestWithParam<Case> {};

TEST_P(Masking, GivesTheExpectedText)
{
    const Case& c = GetParam();
    const QString once = text::masked(c.text);
    EXPECT_EQ(once, c.expected);
    EXPECT_EQ(text::masked(once), once) << "masking twice changes the text";
}

const QString M = text::secretMask.toString();

INSTANTIATE_TEST_SUITE_P(
    CredentialShapes, Masking,
    ::testing::Values(
        Case{"bearer token", u"curl -H 'Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.ZRrHA1JJJW8opsbCGfG_HACGpVUMN_a9IV7pAx_Zmeo'"_s,
             u"curl -H 'Authorization: "_s + M + u"'"_s},
        Case{"bearer in a log line", u"sending bearer abc123def456 to the proxy"_s, u"sending bearer "_s + M + u" to the proxy"_s},
        Case{"basic credentials", u"Basic dXNlcjpwYXNzd29yZA=="_s, u"Basic "_s + M},
        Case{"openai key", u"OPENAI key is sk-proj-4f9aQ2Lx81mZp0Yt7KcW3sRb"_s, u"OPENAI key is "_s + M},
        Case{"anthropic key", u"using sk-ant-api03-Zx81mZp0Yt7KcW3sRb4f9aQ2L-AA."_s, u"using "_s + M + u"."_s},
        Case{"github classic token", u"token ghp_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8 found"_s, u"token "_s + M + u" found"_s},
        Case{"github oauth token", u"gho_16C7e42F292c6912E7710c838347Ae178B4a"_s, M},
        Case{"github fine-grained token", u"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz"_s, M},
        Case{"slack bot token", u"xoxb-123456789012-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx"_s, M},
        Case{"slack user token", u"xoxp-1234-5678-abcdef"_s, M},
        Case{"aws access key", u"aws_access_key_id AKIAIOSFODNN7EXAMPLE"_s, u"aws_access_key_id "_s + M},
        Case{"environment variable", u"export GITHUB_TOKEN=plainvalue\nls"_s, u"export GITHUB_TOKEN="_s + M + u"\nls"_s},
        Case{"api_key assignment", u"api_key=abc123; next"_s, u"api_key="_s + M + u"; next"_s},
        Case{"quoted assignment", u"password=\"hunter two\" done"_s, u"password="_s + M + u" done"_s},
        Case{"query parameter", u"GET /cb?code=1&access_token=ya29.a0Af&state=x"_s, u"GET /cb?code=1&access_token="_s + M + u"&state=x"_s},
        Case{"option", u"mysql --password=s3cr3t -u root"_s, u"mysql --password="_s + M + u" -u root"_s},
        Case{"json token", u"{\"token\": \"abc.def\", \"user\": \"ada\"}"_s, u"{\"token\": \""_s + M + u"\", \"user\": \"ada\"}"_s},
        Case{"json secrets by name", u"{\"client_secret\":\"cs-1\",\"refresh_token\":\"rt-2\",\"access_token\":\"at-3\"}"_s,
             u"{\"client_secret\":\""_s + M + u"\",\"refresh_token\":\""_s + M + u"\",\"access_token\":\""_s + M + u"\"}"_s},
        Case{"json inside json", uR"({"output":"{\"apiKey\": \"k-42\"}"})"_s, uR"({"output":"{\"apiKey\": \")"_s + M + uR"(\"}"})"_s},
        Case{"python dict", u"{'password': 'pa55'}"_s, u"{'password': '"_s + M + u"'}"_s},
        Case{"header line", u"HTTP/1.1 200\nAuthorization: token 12345\nX-Api-Key: zzz\n"_s,
             u"HTTP/1.1 200\nAuthorization: "_s + M + u"\nX-Api-Key: "_s + M + u"\n"_s},
        Case{"yaml setting", u"db:\n  password: correct horse\n  host: db.local"_s,
             u"db:\n  password: "_s + M + u"\n  host: db.local"_s},
        Case{"address with a password", u"remote https://ada:pa55word@git.example.com/r.git"_s,
             u"remote https://ada:"_s + M + u"@git.example.com/r.git"_s},
        Case{"private key", u"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n-----END OPENSSH PRIVATE KEY-----"_s,
             u"-----BEGIN OPENSSH PRIVATE KEY-----"_s + M + u"-----END OPENSSH PRIVATE KEY-----"_s},
        Case{"private key cut short", u"-----BEGIN RSA PRIVATE KEY-----\nMIIEow"_s, u"-----BEGIN RSA PRIVATE KEY-----"_s + M},
        Case{"short password name", u"DB_PASS=hunter2 ./migrate"_s, u"DB_PASS="_s + M + u" ./migrate"_s},
        Case{"password name run together", u"export PGPASSWORD=s3cr3t\npsql -h db"_s, u"export PGPASSWORD="_s + M + u"\npsql -h db"_s},
        Case{"pwd name", u"MYSQL_PWD=abc mysql shop"_s, u"MYSQL_PWD="_s + M + u" mysql shop"_s},
        Case{"connection string", u"Server=db;Uid=sa;Pwd=S3cret!;Database=shop"_s, u"Server=db;Uid=sa;Pwd="_s + M + u";Database=shop"_s},
        Case{"secret inside a name", u"STRIPE_SECRET_KEY=plainvalue\nAPP_SECRET_SALT: other"_s,
             u"STRIPE_SECRET_KEY="_s + M + u"\nAPP_SECRET_SALT: "_s + M},
        Case{"secret key setting", u"SECRET_KEY = 'django-insecure-x'"_s, u"SECRET_KEY = "_s + M},
        Case{"yaml environment", u"environment:\n  POSTGRES_PASSWORD: example\n  pass: hunter2\n  POSTGRES_USER: app"_s,
             u"environment:\n  POSTGRES_PASSWORD: "_s + M + u"\n  pass: "_s + M + u"\n  POSTGRES_USER: app"_s},
        Case{"json short names", u"{\"db_pass\": \"x1\", \"pwd\": \"x2\", \"newPassword\": \"x3\"}"_s,
             u"{\"db_pass\": \""_s + M + u"\", \"pwd\": \""_s + M + u"\", \"newPassword\": \""_s + M + u"\"}"_s},
        Case{"password option", u"mongosh --password hunter2 --host db"_s, u"mongosh --password "_s + M + u" --host db"_s},
        Case{"token option", u"kubectl --token 'abc def' get pods"_s, u"kubectl --token "_s + M + u" get pods"_s},
        Case{"mysql password", u"mysql -uroot -pS3cr3t shop"_s, u"mysql -uroot -p"_s + M + u" shop"_s},
        Case{"mysqldump quoted password", u"mysqldump -u root -p'pa ss' shop | gzip -c > a.gz"_s,
             u"mysqldump -u root -p"_s + M + u" shop | gzip -c > a.gz"_s},
        Case{"sshpass password", u"sshpass -p hunter2 ssh -p 22 ada@host"_s, u"sshpass -p "_s + M + u" ssh -p 22 ada@host"_s},
        Case{"curl user", u"curl -u ada:s3cr3t https://api.example.com/v1"_s, u"curl -u ada:"_s + M + u" https://api.example.com/v1"_s},
        Case{"curl long user option", u"curl -s \"https://x.test/?a=1&b=2\" --user 'ada:s3cr3t'; curl --user=bo:pw2 x"_s,
             u"curl -s \"https://x.test/?a=1&b=2\" --user 'ada:"_s + M + u"'; curl --user=bo:"_s + M + u" x"_s},
        Case{"cookie header", u"Cookie: session=abc123; theme=dark\n"_s, u"Cookie: "_s + M + u"\n"_s},
        Case{"cookie of a command", u"curl -H 'Cookie: session=abc123' https://x.test"_s, u"curl -H 'Cookie: "_s + M + u"' https://x.test"_s},
        Case{"received cookie", u"< Set-Cookie: sid=abc; Path=/; HttpOnly\n< Server: nginx"_s,
             u"< Set-Cookie: "_s + M + u"\n< Server: nginx"_s},
        Case{"addresses of other schemes",
             u"mongodb+srv://app:pa55@cluster0.example.net/ redis://:pa55@cache:6379/0 ftp://ada:pa55@files.example.com/"_s,
             u"mongodb+srv://app:"_s + M + u"@cluster0.example.net/ redis://:"_s + M + u"@cache:6379/0 ftp://ada:"_s + M
                 + u"@files.example.com/"_s},
        Case{"json web token", u"id_token eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl done"_s, u"id_token "_s + M + u" done"_s},
        Case{"stripe keys", u"sk_live_51HxYzAbCdEfGhIjKl sk_test_51HxYzAbCdEfGhIjKl rk_live_51HxYzAbCdEfGhIjKl"_s,
             M + u" "_s + M + u" "_s + M},
        Case{"gitlab token", u"glpat-AbCdEfGhIjKlMnOpQrSt"_s, M},
        Case{"google key", u"maps?key=AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q&q=x"_s, u"maps?key="_s + M + u"&q=x"_s},
        Case{"hugging face token", u"login hf_AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGh"_s, u"login "_s + M},
        Case{"npm token", u"//registry.npmjs.org/:_authToken npm_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"_s,
             u"//registry.npmjs.org/:_authToken "_s + M},
        Case{"encoded authorization header", u"GET /proxy?h=Authorization%3A%20Bearer%20abc123def456&x=1"_s,
             u"GET /proxy?h=Authorization%3A%20"_s + M + u"&x=1"_s},
        Case{"encoded bearer", u"auth=Bearer%20abc123def456"_s, u"auth=Bearer%20"_s + M},
        Case{"camel-case names", u"authToken: 'tok-1'\nrefreshToken: rt-2\n  appSecretSalt: s-3\nbasicAuth: YWRh"_s,
             u"authToken: "_s + M + u"\nrefreshToken: "_s + M + u"\n  appSecretSalt: "_s + M + u"\nbasicAuth: "_s + M},
        Case{"json camel-case names", u"{\"accessToken\":\"at-1\",\"tokenType\":\"Bearer\",\"clientSecret\":\"cs-2\"}"_s,
             u"{\"accessToken\":\""_s + M + u"\",\"tokenType\":\"Bearer\",\"clientSecret\":\""_s + M + u"\"}"_s},
        Case{"names without quotes before quoted values", u"const c = { authToken: 'tok-1', user: 'ada' }; get({ auth: 'ada:pa55' })"_s,
             u"const c = { authToken: '"_s + M + u"', user: 'ada' }; get({ auth: '"_s + M + u"' })"_s},
        Case{"npm configuration", u"//registry.npmjs.org/:_authToken=plain-value\n_auth=YWRhOnBhNTU=\nregistry=https://r.test/"_s,
             u"//registry.npmjs.org/:_authToken="_s + M + u"\n_auth="_s + M + u"\nregistry=https://r.test/"_s},
        Case{"docker credentials", u"{\"auths\":{\"ghcr.io\":{\"auth\":\"YWRhOnBhNTU=\"}}}"_s,
             u"{\"auths\":{\"ghcr.io\":{\"auth\":\""_s + M + u"\"}}}"_s},
        Case{"auth header", u"X-Auth: abc123\n"_s, u"X-Auth: "_s + M + u"\n"_s},
        Case{"netrc lines", u"machine github.com\n  login ada\n  password pa55 word\ndefault login anonymous password guest"_s,
             u"machine github.com\n  login ada\n  password "_s + M + u" word\ndefault login anonymous password "_s + M},
        Case{"netrc written by a command", u"echo \"machine api.example.com login ada password pa55\" >> ~/.netrc"_s,
             u"echo \"machine api.example.com login ada password "_s + M + u"\" >> ~/.netrc"_s},
        Case{"provider keys run into other letters",
             u"tokenghp_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8 slackxoxb-1234567890-abcdef AKIAIOSFODNN7EXAMPLEand"_s,
             u"token"_s + M + u" slack"_s + M + u" "_s + M + u"and"_s}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    LookAlikesStay, Masking,
    ::testing::Values(
        Case{"commit id", u"commit 3f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a39\nAuthor: Ada"_s,
             u"commit 3f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a39\nAuthor: Ada"_s},
        Case{"uuid", u"job 6F9619FF-8B86-D011-B42D-00C04FC964FF started"_s, u"job 6F9619FF-8B86-D011-B42D-00C04FC964FF started"_s},
        Case{"short sk word", u"an sk-etch of the plan"_s, u"an sk-etch of the plan"_s},
        Case{"hyphenated sk words", u"use sk-learn-compatible-estimators here"_s, u"use sk-learn-compatible-estimators here"_s},
        Case{"address without credentials", u"see https://example.com:8443/a/b?token_type=x#top"_s,
             u"see https://example.com:8443/a/b?token_type=x#top"_s},
        Case{"ssh remote", u"git@github.com:ada/repo.git"_s, u"git@github.com:ada/repo.git"_s},
        Case{"names that only contain a secret word", u"max_tokens=4096 token_count=12 tokens: 300"_s,
             u"max_tokens=4096 token_count=12 tokens: 300"_s},
        Case{"comparison in code", u"if (token == nullptr) return;"_s, u"if (token == nullptr) return;"_s},
        Case{"prose", u"Set up Bearer authentication with a token from the password manager."_s,
             u"Set up Bearer authentication with a token from the password manager."_s},
        Case{"empty values", u"{\"password\": \"\"} api_key="_s, u"{\"password\": \"\"} api_key="_s},
        Case{"password reset prose", u"Forgot your password? Use password reset: we mail a link."_s,
             u"Forgot your password? Use password reset: we mail a link."_s},
        Case{"options named -p", u"ssh -p 22 ada@host && mkdir -p build/out && cp -p a b && docker run -p 8080:80 nginx"_s,
             u"ssh -p 22 ada@host && mkdir -p build/out && cp -p a b && docker run -p 8080:80 nginx"_s},
        Case{"mysql asking for the password", u"mysql -u root -p shop"_s, u"mysql -u root -p shop"_s},
        Case{"mysql packages", u"apt-get install mysql-client && mkdir -pv /srv/db"_s, u"apt-get install mysql-client && mkdir -pv /srv/db"_s},
        Case{"user and group ids", u"docker run -u 1000:1000 --user-agent x image"_s, u"docker run -u 1000:1000 --user-agent x image"_s},
        Case{"curl options that name no password", u"curl -u ada --user-agent 'x:y' https://x.test"_s,
             u"curl -u ada --user-agent 'x:y' https://x.test"_s},
        Case{"working folders", u"PWD=/home/ada/project\nOLDPWD=/tmp\npwd: ~/src"_s, u"PWD=/home/ada/project\nOLDPWD=/tmp\npwd: ~/src"_s},
        Case{"test verdicts", u"PASS: tests/unit.sh\nPass: 3\n# PASS:  12\n# FAIL:  0"_s, u"PASS: tests/unit.sh\nPass: 3\n# PASS:  12\n# FAIL:  0"_s},
        Case{"options around passwords", u"docker login --password-stdin --no-password-prompt; app --token-file ~/.t --max-tokens 4096"_s,
             u"docker login --password-stdin --no-password-prompt; app --token-file ~/.t --max-tokens 4096"_s},
        Case{"words that hold pass", u"bypass=true compass=north password_hash=$2b"_s, u"bypass=true compass=north password_hash=$2b"_s},
        Case{"identifiers with provider prefixes", u"hf_hub_download npm_config_cache=/tmp sk_test_helpers AIza eyJhbGciOiJ"_s,
             u"hf_hub_download npm_config_cache=/tmp sk_test_helpers AIza eyJhbGciOiJ"_s},
        Case{"secret as a first word", u"secret_santa=bob secrets: 3"_s, u"secret_santa=bob secrets: 3"_s},
        Case{"names that only start like auth",
             u"author: Ada\nauthorName=Ada\n\"author\": \"Ada\"\nOAuth: enabled\nOAuth=on\nplease authenticate=now\nx-auth-type: basic"_s,
             u"author: Ada\nauthorName=Ada\n\"author\": \"Ada\"\nOAuth: enabled\nOAuth=on\nplease authenticate=now\nx-auth-type: basic"_s},
        Case{"auth heading a line", u"auth: refresh the session before it ends"_s, u"auth: refresh the session before it ends"_s},
        Case{"camel-case names that only contain a secret word",
             u"maxTokens: 4096\ntokenCount=12\npasswordHash=$2b\nisAuthenticated: true\nsecretSanta=bob"_s,
             u"maxTokens: 4096\ntokenCount=12\npasswordHash=$2b\nisAuthenticated: true\nsecretSanta=bob"_s},
        Case{"prefixes inside words", u"task-1234567890abcdefghijk disk_test_configuration12 AKIAIOSFODNN7EXAMPLEXYZ"_s,
             u"task-1234567890abcdefghijk disk_test_configuration12 AKIAIOSFODNN7EXAMPLEXYZ"_s},
        Case{"machine and password in prose", u"machine learning needs data\nRestart the machine; password reset links expire"_s,
             u"machine learning needs data\nRestart the machine; password reset links expire"_s}),
    caseName);

} // namespace
} // namespace lnh
