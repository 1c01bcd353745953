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
        Case{"private key cut short", u"-----BEGIN RSA PRIVATE KEY-----\nMIIEow"_s, u"-----BEGIN RSA PRIVATE KEY-----"_s + M}),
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
        Case{"empty values", u"{\"password\": \"\"} api_key="_s, u"{\"password\": \"\"} api_key="_s}),
    caseName);

} // namespace
} // namespace lnh
