// What the catalogue decides without the network: registry manifests, skill-folder addresses,
// front matter, the preset's addresses, path containment and the reading of installed skill files.

#include "extensions/ExtensionCatalog.h"
#include "support/Failures.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace lnh::extension_catalog_test {

using namespace Qt::StringLiterals;

namespace {

QJsonObject parsed(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

const QString noManifestNote = u"This manifest needs a custom stdio command or Streamable HTTP endpoint."_s;

} // namespace

TEST(ExtensionCatalog, RegistryServersBecomeCandidates)
{
    struct Case {
        const char* what;
        const char* server;
        std::optional<MCPConfiguration> mcp;
        QList<QString> requiredInputs;
        bool automatic;
        QString note;
    };
    const auto stdio = [](QString command, QList<QString> arguments, QMap<QString, QString> environment = {},
                          QList<QString> secrets = {}) {
        return MCPConfiguration{MCPTransport::stdio, command, arguments, environment, secrets, QString()};
    };
    const auto http = [](QString url) { return MCPConfiguration{MCPTransport::http, {}, {}, {}, {}, url}; };
    const Case cases[] = {
        {"a remote with its required headers", R"({"name": "a/b", "version": "1", "remotes": [
             {"type": "sse", "url": "https://sse.example/"},
             {"type": "streamable-http", "url": "https://mcp.example/", "headers": [
                 {"name": "X-Key", "isRequired": true}, {"name": "X-Optional"}, {"isRequired": true}]}]})",
         http(u"https://mcp.example/"_s), {u"X-Key"_s}, true, {}},
        {"a remote url with variables", R"({"name": "a/b", "version": "1", "remotes": [
             {"type": "streamable-http", "url": "https://{tenant}.example/mcp"}]})",
         http(u"https://{tenant}.example/mcp"_s), {}, false, u"Configure the endpoint variables before testing."_s},
        {"a remote wins over a package", R"({"name": "a/b", "version": "1",
             "remotes": [{"type": "streamable-http", "url": "https://mcp.example/"}],
             "packages": [{"registryType": "npm", "identifier": "tool", "version": "2", "transport": {"type": "stdio"}}]})",
         http(u"https://mcp.example/"_s), {}, true, {}},
        {"a remote without url falls back to the package", R"({"name": "a/b", "version": "1",
             "remotes": [{"type": "streamable-http"}, {"type": "streamable-http", "url": "https://later.example/"}],
             "packages": [{"registryType": "npm", "identifier": "tool", "version": "2", "transport": {"type": "stdio"}}]})",
         stdio(u"npx"_s, {u"--yes"_s, u"tool@2"_s}), {}, true, {}},
        {"pypi", R"({"name": "a/b", "version": "1", "packages": [
             {"registryType": "pypi", "identifier": "tool", "version": "2", "transport": {"type": "stdio"}}]})",
         stdio(u"uvx"_s, {u"tool==2"_s}), {}, true, {}},
        {"the first npm or pypi package over stdio", R"({"name": "a/b", "version": "1", "packages": [
             {"registryType": "oci", "identifier": "image", "version": "3", "transport": {"type": "stdio"}},
             {"registryType": "npm", "identifier": "remote", "version": "3", "transport": {"type": "sse"}},
             {"registryType": "npm", "identifier": "tool", "version": "2", "transport": {"type": "stdio"}}]})",
         stdio(u"npx"_s, {u"--yes"_s, u"tool@2"_s}), {}, true, {}},
        {"environment and arguments", R"({"name": "a/b", "version": "1", "packages": [{
             "registryType": "npm", "identifier": "tool", "version": "2", "transport": {"type": "stdio"},
             "environmentVariables": [
                 {"name": "TOKEN", "isSecret": true, "default": "never-shown"},
                 {"name": "REGION", "value": "eu", "default": "us"},
                 {"name": "MODE", "default": "fast"},
                 {"name": "ACCOUNT", "isRequired": true},
                 {"name": "IGNORED"},
                 {"value": "nameless"}],
             "packageArguments": [
                 {"type": "named", "name": "--port", "default": "8080"},
                 {"type": "positional", "value": "serve"},
                 {"type": "named", "name": "--verbose"}]}]})",
         stdio(u"npx"_s, {u"--yes"_s, u"tool@2"_s, u"--port"_s, u"8080"_s, u"serve"_s, u"--verbose"_s},
               {{u"REGION"_s, u"eu"_s}, {u"MODE"_s, u"fast"_s}, {u"ACCOUNT"_s, QString()}}, {u"TOKEN"_s}),
         {u"ACCOUNT"_s}, true, {}},
        {"a required argument without value", R"({"name": "a/b", "version": "1", "packages": [{
             "registryType": "npm", "identifier": "tool", "version": "2", "transport": {"type": "stdio"},
             "packageArguments": [{"type": "positional", "isRequired": true}]}]})",
         stdio(u"npx"_s, {u"--yes"_s, u"tool@2"_s}), {}, false,
         u"This package requires arguments. Configure them before testing."_s},
        {"a floating package version", R"({"name": "a/b", "version": "1", "packages": [
             {"registryType": "npm", "identifier": "tool", "version": "latest", "transport": {"type": "stdio"}}]})",
         std::nullopt, {}, false, noManifestNote},
        {"an empty package version", R"({"name": "a/b", "version": "1", "packages": [
             {"registryType": "npm", "identifier": "tool", "version": "", "transport": {"type": "stdio"}}]})",
         std::nullopt, {}, false, noManifestNote},
        {"nothing to run", R"({"name": "a/b", "version": "1", "remotes": "none"})", std::nullopt, {}, false,
         noManifestNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ExtensionCandidate> candidate = ExtensionCatalog::registryCandidate(parsed(c.server));
        ASSERT_TRUE(candidate);
        EXPECT_EQ(candidate->mcp, c.mcp);
        EXPECT_EQ(candidate->requiredInputs, c.requiredInputs);
        EXPECT_EQ(candidate->supportsAutomaticSetup, c.automatic);
        EXPECT_EQ(candidate->setupNote, c.note);
    }
}

TEST(ExtensionCatalog, ARegistryCandidateIsNamedAndAddressedFromItsServer)
{
    const std::optional<ExtensionCandidate> plain =
        ExtensionCatalog::registryCandidate(parsed(R"({"name": "io.example/tool", "version": "7"})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, u"mcp:io.example/tool@7"_s);
    EXPECT_EQ(plain->kind, ManagedExtensionKind::mcp);
    EXPECT_EQ(plain->name, u"io.example/tool"_s);
    EXPECT_EQ(plain->summary, u"MCP server"_s);
    EXPECT_EQ(plain->publisher, u"io.example"_s);
    EXPECT_EQ(plain->version, u"7"_s);
    EXPECT_EQ(plain->source, u"https://registry.modelcontextprotocol.io/v0.1/servers/io%2Eexample%2Ftool/versions/7"_s);
    EXPECT_FALSE(plain->repository);

    const std::optional<ExtensionCandidate> titled = ExtensionCatalog::registryCandidate(
        parsed(R"({"name": "tool", "version": "1.2", "title": "", "description": "Weather"})"),
        QUrl(u"https://registry.test"_s));
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->name, QString()); // a title, even an empty one, wins
    EXPECT_EQ(titled->summary, u"Weather"_s);
    EXPECT_EQ(titled->publisher, u"tool"_s);
    EXPECT_EQ(titled->source, u"https://registry.test/v0.1/servers/tool/versions/1%2E2"_s);

    // Letters of any script stay; everything else is encoded byte by byte.
    const std::optional<ExtensionCandidate> international =
        ExtensionCatalog::registryCandidate(parsed(R"({"name": "café/ü b", "version": "1-β"})"));
    ASSERT_TRUE(international);
    EXPECT_TRUE(international->source.endsWith(u"/caf\u00e9%2F\u00fc%20b/versions/1%2D\u03b2"_s))
        << qPrintable(international->source);
}

TEST(ExtensionCatalog, ARegistryServerWithoutUsableNameOrVersionGivesNoCandidate)
{
    const QString longest(250, u'n');
    const QString longestVersion(100, u'1');
    const struct {
        const char* what;
        QJsonObject server;
        bool candidate;
    } cases[] = {
        {"no name", QJsonObject{{u"version"_s, u"1"_s}}, false},
        {"a numeric version", QJsonObject{{u"name"_s, u"a"_s}, {u"version"_s, 1}}, false},
        {"the longest name and version", QJsonObject{{u"name"_s, longest}, {u"version"_s, longestVersion}}, true},
        {"a name too long", QJsonObject{{u"name"_s, QString(longest + u'n')}, {u"version"_s, u"1"_s}}, false},
        {"a version too long", QJsonObject{{u"name"_s, u"a"_s}, {u"version"_s, QString(longestVersion + u'1')}}, false},
        // Characters as the owner sees them: a letter with a combining accent counts once.
        {"combined characters", QJsonObject{{u"name"_s, QString(250, u'e').replace(0, 1, u"e\u0301"_s)},
                                            {u"version"_s, u"1"_s}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExtensionCatalog::registryCandidate(c.server).has_value(), c.candidate);
    }
}

TEST(ExtensionCatalog, SkillFolderAddressesAreReadOrRefused)
{
    const QString useGitHub = u"Use a GitHub skill folder URL: https://github.com/owner/repository/tree/ref/path."_s;
    const QString chooseFolder = u"Choose the folder containing SKILL.md, with an explicit branch or commit."_s;
    const SkillSource tidy{u"octo/skills"_s, u"main"_s, u"skills/tidy"_s};
    const struct {
        QString address;
        std::optional<SkillSource> source;
        QString refusal;
    } cases[] = {
        {u"https://github.com/octo/skills/tree/main/skills/tidy"_s, tidy, {}},
        {u"https://github.com/octo/skills/blob/main/skills/tidy/SKILL.md"_s, tidy, {}},
        {u"https://github.com/octo/skills/tree/main/skills/tidy/"_s, tidy, {}},
        {u"https://github.com/octo/skills/tree/0123456789abcdef0123456789abcdef01234567/tidy"_s,
         SkillSource{u"octo/skills"_s, u"0123456789abcdef0123456789abcdef01234567"_s, u"tidy"_s}, {}},
        // A ref with a "/" cannot be told from a path: its second part starts the folder.
        {u"https://github.com/octo/skills/tree/release/2/tidy"_s,
         SkillSource{u"octo/skills"_s, u"release"_s, u"2/tidy"_s}, {}},
        {u"https://github.com/octo/skills/tree/main/my%20skill"_s,
         SkillSource{u"octo/skills"_s, u"main"_s, u"my skill"_s}, {}},
        {u"http://github.com/octo/skills/tree/main/tidy"_s, std::nullopt, useGitHub},
        {u"https://gitlab.com/octo/skills/tree/main/tidy"_s, std::nullopt, useGitHub},
        {u"https://me@github.com/octo/skills/tree/main/tidy"_s, std::nullopt, useGitHub},
        {u"https://github.com/octo/skills/tree/main/tidy?tab=readme"_s, std::nullopt, useGitHub},
        {u"https://github.com/octo/skills/tree/main/tidy#top"_s, std::nullopt, useGitHub},
        {u"github.com/octo/skills/tree/main/tidy"_s, std::nullopt, useGitHub},
        {u"not an address"_s, std::nullopt, useGitHub},
        {u"https://github.com/octo/skills"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/tree/main"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/commits/main/tidy"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/tree/main/skills/../tidy"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/tree/main/skills/%2E%2E/tidy"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/tree/main/a%5Cb"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/tree/main/a%00b"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/tree/main/a%2Fb"_s, std::nullopt, chooseFolder},
        {u"https://github.com/octo/skills/tree/main//tidy"_s, std::nullopt, chooseFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.address));
        const ExtensionExpected<SkillSource> parsed = SkillSource::parse(c.address);
        if (c.source) {
            ASSERT_TRUE(parsed) << qPrintable(test::failureOf(parsed));
            EXPECT_EQ(*parsed, *c.source);
        } else {
            EXPECT_EQ(test::failureOf(parsed), c.refusal);
        }
    }
}

TEST(ExtensionCatalog, FrontMatterGivesTheFirstValueOfAKey)
{
    const struct {
        const char* what;
        QString text;
        QString key;
        std::optional<QString> value;
    } cases[] = {
        {"quoted values", u"---\nname: 'tidy'\ndescription: \"Keeps things tidy\"   \n---\nBody"_s, u"name"_s, u"tidy"_s},
        {"quoted values", u"---\nname: 'tidy'\ndescription: \"Keeps things tidy\"   \n---\nBody"_s, u"description"_s,
         u"Keeps things tidy"_s},
        {"an empty value", u"---\nname:\n---\n"_s, u"name"_s, QString()},
        {"the first line counts", u"---\nname: one\nname: two\n---\n"_s, u"name"_s, u"one"_s},
        {"keys are case-sensitive and start their line", u"---\nName: one\n  name: two\n---\n"_s, u"name"_s,
         std::nullopt},
        {"a longer key is another key", u"---\nnamespace: x\n---\n"_s, u"name"_s, std::nullopt},
        {"no front matter", u"# Tidy\nname: tidy\n"_s, u"name"_s, std::nullopt},
        {"no end of the front matter", u"---\nname: tidy\n"_s, u"name"_s, std::nullopt},
        {"only the front matter is read", u"---\ntitle: x\n---\nname: body\n"_s, u"name"_s, std::nullopt},
        {"Windows line ends", u"---\r\nname: tidy\r\n---\r\n"_s, u"name"_s, u"tidy"_s},
        {"runs of quotes", u"---\nname: \"'tidy'\"\n---\n"_s, u"name"_s, u"tidy"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExtensionCatalog::frontmatter(c.key, c.text), c.value);
    }
}

TEST(ExtensionCatalog, TheResearchPresetIsOfferedAndRecognisedByItsAddresses)
{
    const FirecrawlSetup preset;
    for (const char* query : {"", "  ", "Firecrawl", " firecrawl mcp", "Web Search", "research", "crawling"})
        EXPECT_TRUE(FirecrawlSetup::matchesSearch(QString::fromUtf8(query))) << query;
    for (const char* query : {"search", "web", "researcher", "crawl the web"})
        EXPECT_FALSE(FirecrawlSetup::matchesSearch(QString::fromUtf8(query))) << query;

    const struct {
        QString address;
        std::optional<QString> canonical;
    } addresses[] = {
        {u" https://mcp.firecrawl.dev/v2/mcp/ "_s, u"https://mcp.firecrawl.dev/v2/mcp"_s},
        {u"https://docs.firecrawl.dev/mcp-server"_s, u"https://docs.firecrawl.dev/mcp-server"_s},
        {u"http://mcp.firecrawl.dev/v2/mcp"_s, std::nullopt},
        {u"https://mcp.firecrawl.dev:443/v2/mcp"_s, std::nullopt},
        {u"https://key@mcp.firecrawl.dev/v2/mcp"_s, std::nullopt},
        {u"https://mcp.firecrawl.dev/v2/mcp?key=1"_s, std::nullopt},
        {u"https://mcp.firecrawl.dev/v2/mcp#x"_s, std::nullopt},
        {u"https://mcp.firecrawl.dev/v2/m%63p"_s, std::nullopt},
        {u"https://firecrawl.dev/v2/mcp"_s, std::nullopt},
    };
    for (const auto& c : addresses)
        EXPECT_EQ(preset.canonicalURL(c.address), c.canonical) << qPrintable(c.address);

    const ExtensionCandidate oauth = preset.candidate();
    EXPECT_EQ(oauth.id, u"preset:firecrawl-hosted"_s);
    EXPECT_EQ(oauth.name, u"Firecrawl"_s);
    ASSERT_TRUE(oauth.mcp);
    EXPECT_EQ(oauth.mcp->url, u"https://mcp.firecrawl.dev/v2/mcp-oauth"_s);
    EXPECT_EQ(preset.sourceCandidate(u"https://docs.firecrawl.dev/mcp-server/"_s), oauth);
    EXPECT_EQ(preset.sourceCandidate(u"https://mcp.firecrawl.dev/v2/mcp-oauth"_s), oauth);
    EXPECT_EQ(preset.sourceCandidate(u"https://mcp.firecrawl.dev/v2/mcp"_s)->id, u"preset:firecrawl-hosted:bearer"_s);
    EXPECT_FALSE(preset.sourceCandidate(u"https://mcp.firecrawl.dev/v1/mcp"_s));

    const std::optional<ExtensionConnection> signIn = preset.initialConnection(oauth);
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->auth, ExtensionAuth::oauth);
    EXPECT_EQ(signIn->url, u"https://mcp.firecrawl.dev/v2/mcp-oauth"_s);
    const std::optional<ExtensionConnection> key = preset.initialConnection(preset.bearerCandidate());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->auth, ExtensionAuth::bearer);
    EXPECT_EQ(key->secretName, u"firecrawl-api-key"_s);
    ExtensionCandidate lookalike = oauth;
    lookalike.source = u"https://example.com/firecrawl"_s;
    EXPECT_FALSE(preset.initialConnection(lookalike));
    ExtensionCandidate crossed = oauth;
    crossed.mcp->url = preset.keyEndpoint();
    EXPECT_FALSE(preset.initialConnection(crossed));

    ManagedExtension entry;
    entry.kind = ManagedExtensionKind::mcp;
    entry.mcp = MCPConfiguration{MCPTransport::http, {}, {}, {}, {}, u"https://mcp.firecrawl.dev/v2/mcp/"_s};
    EXPECT_TRUE(preset.applies(entry));
    entry.mcp->transport = MCPTransport::stdio;
    EXPECT_FALSE(preset.applies(entry));

    // Hosts are settings: a preset elsewhere answers to its own addresses only.
    const FirecrawlSetup elsewhere(u"docs.research.test"_s, u"mcp.research.test"_s);
    EXPECT_EQ(elsewhere.candidate().mcp->url, u"https://mcp.research.test/v2/mcp-oauth"_s);
    EXPECT_FALSE(elsewhere.sourceCandidate(u"https://mcp.firecrawl.dev/v2/mcp"_s));
}

TEST(ExtensionCatalog, ContainedFilesStayInsideTheirRoot)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString root = QFileInfo(work.path()).canonicalFilePath() + u"/skill"_s;
    const QString outside = QFileInfo(work.path()).canonicalFilePath() + u"/outside"_s;
    QDir().mkpath(root + u"/scripts"_s);
    QDir().mkpath(outside);
    test::writeFile(root + u"/scripts/run.sh"_s, "echo\n");
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (root + u"/away"_s).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((root + u"/scripts"_s).toUtf8().constData(), (root + u"/inner"_s).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((root + u"/missing"_s).toUtf8().constData(), (root + u"/dangling"_s).toUtf8().constData()), 0);

    const QString invalid = u"Invalid skill file path."_s;
    const QString escapes = u"Skill file escapes its installed folder."_s;
    const struct {
        QString relative;
        std::optional<QString> file;
        QString refusal;
    } cases[] = {
        {u"scripts/run.sh"_s, root + u"/scripts/run.sh"_s, {}},
        {u"SKILL.md"_s, root + u"/SKILL.md"_s, {}},          // not there yet
        {u"new/deeper/file"_s, root + u"/new/deeper/file"_s, {}}, // nor its folders
        {u"inner/run.sh"_s, root + u"/scripts/run.sh"_s, {}}, // a link that stays inside
        {u"../outside/x"_s, std::nullopt, invalid},
        {u"/etc/passwd"_s, std::nullopt, invalid},
        {u"scripts/./run.sh"_s, std::nullopt, invalid},
        {u"scripts//run.sh"_s, std::nullopt, invalid},
        {u"scripts/"_s, std::nullopt, invalid},
        {u""_s, std::nullopt, invalid},
        {u"scripts\\run.sh"_s, std::nullopt, invalid},
        {u"a"_s + QChar(0) + u"b"_s, std::nullopt, invalid},
        {u"away/x"_s, std::nullopt, escapes},
        {u"away/new/x"_s, std::nullopt, escapes},
        {u"away"_s, std::nullopt, escapes},
        {u"dangling/x"_s, std::nullopt, escapes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.relative));
        const ExtensionExpected<QString> file = ExtensionCatalog::containedFile(c.relative, root);
        if (c.file)
            EXPECT_EQ(file, ExtensionExpected<QString>(*c.file));
        else
            EXPECT_EQ(test::failureOf(file), c.refusal);
    }
}

TEST(ExtensionCatalog, ReadingASkillFileKeepsToManagedStorageAndSmallTextFiles)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString root = work.path() + u"/Extensions"_s;
    const QString skills = root + u"/Skills"_s;
    const QString folder = skills + u"/tidy"_s;
    const QByteArray instructions = "---\nname: tidy\n---\nKeep it tidy.\n";
    test::writeFile(folder + u"/SKILL.md"_s, instructions);
    test::writeFile(folder + u"/limit.txt"_s, QByteArray(256000, 'a'));
    test::writeFile(folder + u"/over.txt"_s, QByteArray(256001, 'a'));
    test::writeFile(folder + u"/latin1.txt"_s, "caf\xe9");
    QDir().mkpath(folder + u"/scripts"_s);
    test::writeFile(work.path() + u"/elsewhere/SKILL.md"_s, "not managed");
    ASSERT_EQ(::symlink((work.path() + u"/elsewhere"_s).toUtf8().constData(), (skills + u"/linked"_s).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((work.path() + u"/elsewhere/SKILL.md"_s).toUtf8().constData(),
                        (folder + u"/outside.md"_s).toUtf8().constData()),
              0);
    ASSERT_EQ(::mkfifo((folder + u"/pipe"_s).toUtf8().constData(), 0600), 0);

    const QString tooLarge = u"Choose a text file smaller than 256 KB."_s;
    const QString unmanaged = u"This skill is outside managed storage."_s;
    const struct {
        const char* what;
        std::optional<QString> directory;
        QString relative;
        std::optional<qsizetype> size; // of the text read
        QString refusal;
    } cases[] = {
        {"the instructions", folder, u"SKILL.md"_s, instructions.size(), {}},
        {"a file of exactly the limit", folder, u"limit.txt"_s, 256000, {}},
        {"a file over the limit", folder, u"over.txt"_s, std::nullopt, tooLarge},
        {"a folder", folder, u"scripts"_s, std::nullopt, tooLarge},
        {"a missing file", folder, u"missing.md"_s, std::nullopt, tooLarge},
        {"a pipe", folder, u"pipe"_s, std::nullopt, tooLarge},
        {"not UTF-8", folder, u"latin1.txt"_s, std::nullopt, u"This file cannot be read as UTF-8 text."_s},
        {"a link out of the folder", folder, u"outside.md"_s, std::nullopt,
         u"Skill file escapes its installed folder."_s},
        {"a path up", folder, u"../tidy/SKILL.md"_s, std::nullopt, u"Invalid skill file path."_s},
        {"no folder", std::nullopt, u"SKILL.md"_s, std::nullopt, u"The skill folder is missing."_s},
        {"the Skills folder itself", skills, u"tidy/SKILL.md"_s, std::nullopt, unmanaged},
        {"a folder reached through a link", skills + u"/linked"_s, u"SKILL.md"_s, std::nullopt, unmanaged},
        {"a folder outside", work.path() + u"/elsewhere"_s, u"SKILL.md"_s, std::nullopt, unmanaged},
        {"a folder beside Skills", root + u"/Skills-old/tidy"_s, u"SKILL.md"_s, std::nullopt, unmanaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedExtension skill;
        skill.directory = c.directory;
        const ExtensionExpected<QString> text = extensions::readSkill(skill, c.relative, root);
        if (c.size) {
            ASSERT_TRUE(text) << qPrintable(test::failureOf(text));
            EXPECT_EQ(text->size(), *c.size);
        } else {
            EXPECT_EQ(test::failureOf(text), c.refusal);
        }
    }
}

} // namespace lnh::extension_catalog_test
