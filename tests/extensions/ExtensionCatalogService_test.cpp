// The catalogue against a loopback stand-in for the registry and the hosting service, over TLS:
// guarded downloads, the search, source inspection and the verified installation of a skill
// served from a real local Git repository (real commit and blob identifiers).

#include "base/FunctionRef.h"
#include "extensions/ExtensionCatalog.h"
#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRuntime.h"
#include "support/Failures.h"
#include "support/Files.h"
#include "support/GitSandbox.h"
#include "support/HTTPStub.h"
#include "support/LogCapture.h"
#include "support/Printers.h"
#include "support/SkillHosting.h"
#include "support/Tasks.h"
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lnh {

using namespace Qt::StringLiterals;
using test::HTTPStub;
using test::jsonReply;
using test::treeTarget;

namespace {

const QString tidyText = u"---\nname: 'tidy'\ndescription: \"Keeps folders tidy.\"  \n---\nSort the files.\n"_s;

} // namespace

class CatalogueService : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        const std::optional<test::TestCertificates>& tls = test::trustedCertificates(reason);
        if (!tls)
            GTEST_SKIP() << qPrintable(reason);
        if (!test::GitSandbox::gitInstalled())
            GTEST_SKIP() << "Git is not installed";
        ASSERT_TRUE(work.isValid());
        stub = std::make_unique<HTTPStub>(tls->server);
        ASSERT_TRUE(stub->isListening());
        hosts.registry = stub->base(u"/registry"_s);
        hosts.githubAPI = stub->base(u"/api"_s);
        hosts.rawContent = stub->base(u"/raw"_s);
        hosts.githubWeb = stub->base(QString());
        catalog.emplace(std::make_shared<ExtensionCatalogHTTP>(hosts));
        stub->answer([this](const HTTPStub::Received& request) {
            return routes.value(request.target, HTTPStub::Reply{.status = 404, .body = "{}"});
        });
    }

    template <class T>
    std::shared_ptr<test::TaskResult<T>> settled(QCoro::Task<T> task)
    {
        auto result = test::begin(std::move(task));
        EXPECT_TRUE(test::waitFor(result));
        return result;
    }
    template <class T>
    T finished(QCoro::Task<T> task)
    {
        const auto result = settled(std::move(task));
        if (!result->value)
            throw std::runtime_error("the task did not finish with a value");
        return std::move(*result->value);
    }

    QString web() const { return hosts.githubWeb.toString(); }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> all;
        for (const HTTPStub::Received& request : stub->received())
            all.append(request.target);
        return all;
    }

    // A repository with the "tidy" skill in the first listed collection's folder, one file of it
    // executable and one in a subfolder, committed on "main".
    QString makeRepository()
    {
        const QString folder = sandbox.root + u"/skills"_s;
        QDir().mkpath(folder);
        test::GitSandbox::git(folder, {u"init"_s, u"-q"_s});
        test::GitSandbox::write(folder + u"/README.md"_s, "Skills\n");
        test::GitSandbox::write(folder + u"/skills/.curated/tidy/SKILL.md"_s, tidyText.toUtf8());
        test::GitSandbox::write(folder + u"/skills/.curated/tidy/scripts/run.sh"_s, "#!/bin/sh\necho tidy\n");
        QFile::setPermissions(folder + u"/skills/.curated/tidy/scripts/run.sh"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        test::GitSandbox::write(folder + u"/skills/.curated/tidy/notes/z.txt"_s, "last\n");
        test::GitSandbox::write(folder + u"/skills/.curated/other/SKILL.md"_s, "Other\n");
        commitAll(folder, u"start"_s);
        return folder;
    }
    static QString commitAll(const QString& folder, const QString& message)
    {
        test::GitSandbox::git(folder, {u"add"_s, u"-A"_s});
        test::GitSandbox::git(folder, {u"commit"_s, u"-q"_s, u"-m"_s, message});
        return test::GitSandbox::git(folder, {u"rev-parse"_s, u"HEAD"_s});
    }

    void serve(const QString& repository, const QString& folder, const QString& ref)
    {
        test::serveRepository(routes, repository, folder, ref);
    }
    // Changes the served tree listing of a commit.
    void editTree(const QString& repository, const QString& commit, FunctionRef<void(QJsonObject&)> edit)
    {
        HTTPStub::Reply& reply = routes[treeTarget(repository, commit)];
        QJsonObject listing = QJsonDocument::fromJson(reply.body).object();
        edit(listing);
        reply.body = QJsonDocument(listing).toJson(QJsonDocument::Compact);
    }
    // Appends an entry to the served tree listing of a commit.
    void addTreeEntry(const QString& repository, const QString& commit, const QJsonObject& entry)
    {
        editTree(repository, commit, [&](QJsonObject& listing) {
            QJsonArray tree = listing.value(u"tree"_s).toArray();
            tree.append(entry);
            listing.insert(u"tree"_s, tree);
        });
    }

    QString tidySource(const QString& ref = u"main"_s) const
    {
        return web() + u"/openai/skills/tree/"_s + ref + u"/skills/.curated/tidy"_s;
    }
    ExtensionCandidate sourceCandidate(const QString& source) const
    {
        ExtensionCandidate candidate;
        candidate.kind = ManagedExtensionKind::skill;
        candidate.source = source;
        return candidate;
    }
    QString destination() const { return work.path() + u"/Extensions/Skills/entry"_s; }

    // With the stub holding its answers: answers every request until a file of the skill is asked
    // for, which it keeps waiting; false when the install ended first or nothing came.
    template <typename Started>
    bool holdAtTheFirstFile(const Started& started)
    {
        return test::waitUntil(
                   [&] {
                       const bool fileAsked
                           = !stub->received().isEmpty() && stub->received().last().target.contains("/notes/");
                       if (!fileAsked && !started->done)
                           stub->release(), stub->hold();
                       return fileAsked || started->done;
                   },
                   test::kGenerousWaitMs)
            && !started->done;
    }

    QTemporaryDir work;
    test::GitSandbox sandbox;
    std::unique_ptr<HTTPStub> stub;
    ExtensionCatalogHosts hosts;
    std::optional<ExtensionCatalog> catalog;
    QMap<QByteArray, HTTPStub::Reply> routes;
};

TEST_F(CatalogueService, DownloadsStopAtTheirLimitWhetherOrNotTheLengthIsAnnounced)
{
    const QString oversized = u"The catalogue file exceeds the download limit."_s;
    const struct {
        const char* what;
        qsizetype size;
        bool announced;
        bool accepted;
    } cases[] = {
        {"exactly the limit, announced", 1000, true, true},
        {"one byte more, announced", 1001, true, false},
        {"exactly the limit, streamed", 1000, false, true},
        {"one byte more, streamed", 1001, false, false},
        {"far more, streamed", 5'000'000, false, false},
        {"nothing", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        routes["/api/file"] = HTTPStub::Reply{.status = 200, .body = QByteArray(c.size, 'x'), .announceLength = c.announced};
        const auto body = finished(catalog->http()->data(stub->base(u"/api/file"_s), 1000));
        if (c.accepted)
            EXPECT_EQ(body ? body->bytes.size() : -1, c.size) << qPrintable(test::failureOf(body));
        else
            EXPECT_EQ(test::failureOf(body), oversized);
    }
}

TEST_F(CatalogueService, DownloadsSendTheCatalogueHeadersAndReportStatuses)
{
    const QString rateLimited = u"The public catalogue rate limit was reached. Try again later or use a direct source."_s;
    const struct {
        int status;
        QString failure;
    } cases[] = {
        {200, {}},
        {403, rateLimited},
        {429, rateLimited},
        {404, u"The catalogue returned HTTP 404."_s},
        {500, u"The catalogue returned HTTP 500."_s},
        // A redirect is answered, never followed.
        {301, u"The catalogue returned HTTP 301."_s},
        {302, u"The catalogue returned HTTP 302."_s},
        {307, u"The catalogue returned HTTP 307."_s},
        {308, u"The catalogue returned HTTP 308."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const qsizetype before = stub->received().size();
        routes["/api/thing"] = HTTPStub::Reply{
            .status = c.status,
            .body = "{}",
            .headers = {{"Location", stub->base(u"/api/elsewhere"_s).toEncoded()}, {"Set-Cookie", "visit=1"}}};
        const auto body = finished(catalog->http()->data(stub->base(u"/api/thing"_s), 1000));
        EXPECT_EQ(c.failure.isEmpty() ? u"(succeeded)"_s : c.failure, test::failureOf(body));
        ASSERT_EQ(stub->received().size(), before + 1); // the redirect target is never asked
        const HTTPStub::Received& request = stub->received().last();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.value("user-agent"), "Lanternhall/0.19");
        EXPECT_EQ(request.headers.value("accept"), "application/vnd.github+json");
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
}

TEST_F(CatalogueService, OnlyHTTPSAddressesOfTheCatalogueHostsAreRequested)
{
    QUrl plain = stub->base(u"/api/thing"_s);
    plain.setScheme(u"http"_s);
    QUrl withUser = stub->base(u"/api/thing"_s);
    withUser.setUserName(u"me"_s);
    QUrl otherHost = stub->base(u"/api/thing"_s);
    otherHost.setHost(u"localhost"_s);
    for (const QUrl& address : {plain, withUser, otherHost, QUrl(u"https://example.invalid/api"_s), QUrl(u"file:///etc/passwd"_s)}) {
        SCOPED_TRACE(qPrintable(address.toString()));
        const auto body = finished(catalog->http()->data(address, 1000));
        EXPECT_EQ(test::failureOf(body), u"This catalogue URL is not supported."_s);
    }
    EXPECT_TRUE(stub->received().isEmpty());

    // The public hosts are the default ones; an address of the web host is no download.
    ExtensionCatalogHTTP standard;
    EXPECT_EQ(standard.hosts().registry.host(), u"registry.modelcontextprotocol.io"_s);
    EXPECT_EQ(test::failureOf(finished(standard.data(QUrl(u"https://github.com/openai/skills"_s), 1000))),
              u"This catalogue URL is not supported."_s);
}

TEST_F(CatalogueService, TheHostingServiceMustBeTrustedByCertificate)
{
    // A server with a certificate nobody vouches for: the download fails, nothing is taken.
    QTemporaryDir otherFolder;
    QString reason;
    const std::optional<test::TestCertificates> untrusted = test::makeTestCertificates(otherFolder.path(), reason);
    ASSERT_TRUE(untrusted) << qPrintable(reason);
    HTTPStub impostor(untrusted->server);
    impostor.answer(200, "{}");
    ExtensionCatalogHosts elsewhere = hosts;
    elsewhere.githubAPI = impostor.base(u"/api"_s);
    ExtensionCatalogHTTP http(elsewhere);
    const auto body = finished(http.data(impostor.base(u"/api/x"_s), 1000));
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().message().startsWith(u"The catalogue could not be reached"_s)) << qPrintable(test::failureOf(body));
}

// Nothing answers on any of the catalogue's hosts: the owner reads one plain sentence, and the
// system's own words for each failure go to the log.
TEST_F(CatalogueService, AnUnreachableCatalogueIsOneSentenceWithTheDetailsInTheLog)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ExtensionCatalogHosts nowhere;
    const QUrl base(u"https://127.0.0.1:%1"_s.arg(port));
    nowhere.registry = nowhere.githubAPI = nowhere.rawContent = nowhere.githubWeb = base;
    const ExtensionCatalog unreachable(std::make_shared<ExtensionCatalogHTTP>(nowhere));

    const test::LogCapture log(u"lanternhall.extensions"_s);
    const auto found = finished(unreachable.search(u"tool"_s, std::nullopt));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(),
              u"The catalogue could not be reached. Check this computer\u2019s internet connection and try again."_s);
    const QStringList details = log.of(QtWarningMsg);
    ASSERT_EQ(details.size(), 3) << "two skill collections and the registry";
    for (const QString& detail : details)
        EXPECT_TRUE(detail.contains(u"refused"_s, Qt::CaseInsensitive)) << qPrintable(detail);
}

class CatalogueSearch : public CatalogueService {
protected:
    void SetUp() override
    {
        CatalogueService::SetUp();
        if (IsSkipped())
            return;
        routes["/api/repos/openai/skills/contents/skills/.curated"] = jsonReply(QJsonArray{
            QJsonObject{{u"type"_s, u"dir"_s}, {u"name"_s, u"Tool 10"_s}, {u"html_url"_s, u"https://github.com/openai/skills/tree/main/skills/.curated/Tool 10"_s}},
            QJsonObject{{u"type"_s, u"file"_s}, {u"name"_s, u"README.md"_s}, {u"html_url"_s, u"https://x/readme"_s}},
            QJsonObject{{u"type"_s, u"dir"_s}, {u"name"_s, u"pdf"_s}},
            QJsonObject{{u"type"_s, u"dir"_s}, {u"name"_s, u"web research"_s}, {u"html_url"_s, u"https://github.com/openai/skills/tree/main/skills/.curated/web research"_s}},
        });
        routes["/api/repos/anthropics/skills/contents/skills"] = jsonReply(QJsonArray{
            QJsonObject{{u"type"_s, u"dir"_s}, {u"name"_s, u"tool 9"_s}, {u"html_url"_s, u"https://github.com/anthropics/skills/tree/main/skills/tool 9"_s}},
        });
        const QJsonObject servers{{u"servers"_s, QJsonArray{
            QJsonObject{{u"server"_s, QJsonObject{{u"name"_s, u"io.example/Tool 1"_s}, {u"version"_s, u"1"_s}, {u"title"_s, u"Tool 1"_s}}}},
            QJsonObject{{u"server"_s, QJsonObject{{u"name"_s, u"dev.firecrawl/mcp"_s}, {u"version"_s, u"2"_s},
                {u"remotes"_s, QJsonArray{QJsonObject{{u"type"_s, u"streamable-http"_s}, {u"url"_s, u"https://mcp.firecrawl.dev/v2/mcp/"_s}}}}}}},
            QJsonObject{{u"server"_s, QJsonObject{{u"name"_s, u"broken"_s}}}},
            QJsonObject{{u"other"_s, 1}},
        }}};
        routes["/registry/v0.1/servers?limit=50&version=latest"] = jsonReply(servers);
        routes["/registry/v0.1/servers?limit=50&version=latest&search=web%20research"] = jsonReply(servers);
        routes["/registry/v0.1/servers?limit=50&version=latest&search=tool"] = jsonReply(QJsonObject{});
    }

    QStringList namesFound(const QString& query, std::optional<ManagedExtensionKind> kind)
    {
        const auto found = finished(catalog->search(query, kind));
        QStringList names;
        for (const ExtensionCandidate& candidate : found.value_or(QList<ExtensionCandidate>()))
            names.append(candidate.name);
        if (!found)
            names.append(u"failed: "_s + found.error().message());
        return names;
    }
};

TEST_F(CatalogueSearch, AnEmptyQueryGathersEverySourceSortedByName)
{
    EXPECT_EQ(namesFound(QString(), std::nullopt),
              (QStringList{u"Firecrawl"_s, u"Tool 1"_s, u"tool 9"_s, u"Tool 10"_s, u"web research"_s}));
    // The collections in order, then one registry page without a search; the preset's own
    // registry entry gives way to the preset.
    EXPECT_EQ(targets(), (QList<QByteArray>{"/api/repos/openai/skills/contents/skills/.curated",
                                             "/api/repos/anthropics/skills/contents/skills",
                                             "/registry/v0.1/servers?limit=50&version=latest"}));

    const auto found = finished(catalog->search(QString(), ManagedExtensionKind::skill));
    ASSERT_TRUE(found);
    const ExtensionCandidate& skill = found->at(1);
    EXPECT_EQ(skill.id, u"skill:openai/skills/skills/.curated/Tool 10"_s);
    EXPECT_EQ(skill.summary, u"Skill from openai/skills. Inspect its instructions and files before use."_s);
    EXPECT_EQ(skill.publisher, u"openai"_s);
    EXPECT_EQ(skill.skillPath, u"skills/.curated/Tool 10"_s);
    EXPECT_EQ(skill.source, u"https://github.com/openai/skills/tree/main/skills/.curated/Tool 10"_s);
    EXPECT_TRUE(skill.supportsAutomaticSetup);
}

TEST_F(CatalogueSearch, QueriesChooseSourcesAndMatches)
{
    const struct {
        QString query;
        std::optional<ManagedExtensionKind> kind;
        QStringList names;
        qsizetype requests;
    } cases[] = {
        {u"  FireCrawl "_s, std::nullopt, {u"Firecrawl"_s}, 0},
        {u"firecrawl"_s, ManagedExtensionKind::mcp, {u"Firecrawl"_s}, 0},
        {u"anything"_s, ManagedExtensionKind::rest, {}, 0},
        // No preset for skills; only folders whose name or collection matches.
        {u"firecrawl"_s, ManagedExtensionKind::skill, {}, 2},
        {u"ANTHROPICS"_s, ManagedExtensionKind::skill, {u"tool 9"_s}, 2},
        {u" "_s, ManagedExtensionKind::skill, {u"tool 9"_s, u"Tool 10"_s, u"web research"_s}, 2},
        {u"web research"_s, std::nullopt, {u"Firecrawl"_s, u"Tool 1"_s, u"web research"_s}, 3},
        {u"tool"_s, ManagedExtensionKind::mcp, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.query));
        const qsizetype before = stub->received().size();
        EXPECT_EQ(namesFound(c.query, c.kind), c.names);
        EXPECT_EQ(stub->received().size() - before, c.requests);
    }
}

TEST_F(CatalogueSearch, FailuresCountOnlyWhenNothingWasFound)
{
    const QString rateLimited = u"The public catalogue rate limit was reached. Try again later or use a direct source."_s;
    routes["/api/repos/openai/skills/contents/skills/.curated"] = HTTPStub::Reply{.status = 403};
    routes["/api/repos/anthropics/skills/contents/skills"] = HTTPStub::Reply{.status = 403};
    EXPECT_EQ(namesFound(u"tool"_s, std::nullopt), QStringList{u"failed: "_s + rateLimited}) << "one sentence per failure";

    routes["/api/repos/anthropics/skills/contents/skills"] = HTTPStub::Reply{.status = 200, .body = "[not json"};
    {
        const test::LogCapture log(u"lanternhall.extensions"_s);
        EXPECT_EQ(namesFound(u"tool"_s, std::nullopt),
                  QStringList{u"failed: "_s + rateLimited + u" The catalogue sent an answer that could not be read."_s});
        ASSERT_EQ(log.of(QtWarningMsg).size(), 1) << "the reader's own words go to the log";
    }

    // One match is enough to hide every failure, the registry's included.
    routes["/api/repos/anthropics/skills/contents/skills"] = jsonReply(QJsonArray{QJsonObject{
        {u"type"_s, u"dir"_s}, {u"name"_s, u"tool 9"_s}, {u"html_url"_s, u"https://github.com/anthropics/skills/tree/main/skills/tool 9"_s}}});
    routes["/registry/v0.1/servers?limit=50&version=latest&search=tool"] = HTTPStub::Reply{.status = 500};
    EXPECT_EQ(namesFound(u"tool"_s, std::nullopt), QStringList{u"tool 9"_s});
}

TEST_F(CatalogueService, InspectionPinsASkillFolderToItsCommit)
{
    const QString repository = makeRepository();
    serve(u"openai/skills"_s, repository, u"main"_s);
    const QString commit = test::GitSandbox::git(repository, {u"rev-parse"_s, u"main"_s});

    const auto inspected = finished(catalog->inspectSource(web() + u"/openai/skills/blob/main/skills/.curated/tidy/SKILL.md"_s));
    ASSERT_TRUE(inspected) << qPrintable(test::failureOf(inspected));
    EXPECT_EQ(inspected->id, u"skill:openai/skills/skills/.curated/tidy"_s);
    EXPECT_EQ(inspected->name, u"tidy"_s);
    EXPECT_EQ(inspected->summary, u"Keeps folders tidy."_s);
    EXPECT_EQ(inspected->version, commit);
    EXPECT_EQ(inspected->source, web() + u"/openai/skills/tree/"_s + commit + u"/skills/.curated/tidy"_s);
    EXPECT_EQ(inspected->publisher, u"openai"_s);
    EXPECT_EQ(inspected->skillPath, u"skills/.curated/tidy"_s);
    EXPECT_FALSE(inspected->listedCollection); // only an installation tells

    // Without front matter: the folder's name and the text's beginning.
    const QString plain = QString(400, u'w');
    routes["/raw/openai/skills/" + commit.toUtf8() + "/skills/.curated/tidy/SKILL.md"] =
        HTTPStub::Reply{.status = 200, .body = plain.toUtf8()};
    const auto bare = finished(catalog->inspectSource(tidySource(commit)));
    ASSERT_TRUE(bare) << qPrintable(test::failureOf(bare));
    EXPECT_EQ(bare->name, u"tidy"_s);
    EXPECT_EQ(bare->summary, plain.left(300));

    for (const QByteArray& text : {QByteArray(), QByteArray("caf\xe9")}) {
        routes["/raw/openai/skills/" + commit.toUtf8() + "/skills/.curated/tidy/SKILL.md"] =
            HTTPStub::Reply{.status = 200, .body = text};
        EXPECT_EQ(test::failureOf(finished(catalog->inspectSource(tidySource()))),
                  u"SKILL.md must contain UTF-8 instructions."_s);
    }
}

TEST_F(CatalogueService, ACommitIsFortyHexadecimalDigits)
{
    const QString commitTarget = u"/api/repos/o/r/commits/main"_s;
    const SkillSource source{u"o/r"_s, u"main"_s, u"skill"_s};
    const QString unresolved = u"Could not resolve this skill to an immutable commit."_s;
    const struct {
        QJsonValue sha;
        std::optional<QString> commit;
    } cases[] = {
        {u"0123456789abcdef0123456789abcdef01234567"_s, u"0123456789abcdef0123456789abcdef01234567"_s},
        {u"0123456789ABCDEF0123456789ABCDEF01234567"_s, u"0123456789ABCDEF0123456789ABCDEF01234567"_s},
        {u"0123456789abcdef0123456789abcdef0123456"_s, std::nullopt},
        {u"0123456789abcdef0123456789abcdef0123456g"_s, std::nullopt},
        {1234, std::nullopt},
        {QJsonValue(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.sha.toVariant().toString()));
        routes[commitTarget.toUtf8()] = jsonReply(QJsonObject{{u"sha"_s, c.sha}});
        const auto commit = finished(catalog->commit(source));
        if (c.commit)
            EXPECT_EQ(commit, ExtensionExpected<QString>(*c.commit));
        else
            EXPECT_EQ(test::failureOf(commit), unresolved);
    }
    routes[commitTarget.toUtf8()] = jsonReply(QJsonArray{});
    EXPECT_EQ(test::failureOf(finished(catalog->commit(source))), unresolved);
}

TEST_F(CatalogueService, InspectionKnowsThePresetAndRegistryManifests)
{
    const auto preset = finished(catalog->inspectSource(u"https://mcp.firecrawl.dev/v2/mcp-oauth"_s));
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->id, u"preset:firecrawl-hosted"_s);
    EXPECT_TRUE(stub->received().isEmpty());

    routes["/registry/v0.1/servers/example%2Ftool/versions/7"] =
        jsonReply(QJsonObject{{u"server"_s, QJsonObject{{u"name"_s, u"example/tool"_s}, {u"version"_s, u"7"_s}}}});
    const QString manifest = web() + u"/registry/v0.1/servers/example%2Ftool/versions/7"_s;
    const auto server = finished(catalog->inspectSource(manifest));
    ASSERT_TRUE(server) << qPrintable(test::failureOf(server));
    EXPECT_EQ(server->id, u"mcp:example/tool@7"_s);
    EXPECT_EQ(server->source, manifest);

    routes["/registry/v0.1/servers/example%2Ftool/versions/7"] = jsonReply(QJsonObject{{u"server"_s, u"none"_s}});
    EXPECT_EQ(test::failureOf(finished(catalog->inspectSource(manifest))), u"No supported server manifest was returned."_s);

    // Anything else must be a skill folder.
    EXPECT_EQ(test::failureOf(finished(catalog->inspectSource(u"https://example.com/server.json"_s))),
              u"Use a GitHub skill folder URL: "_s + web() + u"/owner/repository/tree/ref/path."_s);
}

TEST_F(CatalogueService, AVerifiedSkillIsInstalledPrivatelyFromItsCommit)
{
    const QString repository = makeRepository();
    serve(u"openai/skills"_s, repository, u"main"_s);
    const QString commit = test::GitSandbox::git(repository, {u"rev-parse"_s, u"main"_s});

    const auto installed = finished(catalog->installSkill(sourceCandidate(tidySource()), destination()));
    ASSERT_TRUE(installed) << qPrintable(test::failureOf(installed));
    EXPECT_EQ(installed->version, commit);
    EXPECT_EQ(installed->source, web() + u"/openai/skills/tree/"_s + commit + u"/skills/.curated/tidy"_s);
    EXPECT_EQ(installed->name, u"tidy"_s);
    EXPECT_TRUE(installed->listedCollection);

    const QString skillFolder = repository + u"/skills/.curated/tidy"_s;
    for (const QString& file : {u"SKILL.md"_s, u"scripts/run.sh"_s, u"notes/z.txt"_s}) {
        SCOPED_TRACE(qPrintable(file));
        QFile copy(destination() + u'/' + file);
        QFile original(skillFolder + u'/' + file);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), original.readAll());
        EXPECT_EQ(test::modeOf(destination() + u'/' + file), mode_t(0600)); // nothing runs from here
    }
    for (const QString& folder : QStringList{destination(), destination() + u"/scripts"_s, destination() + u"/notes"_s})
        EXPECT_EQ(test::modeOf(folder), mode_t(0700)) << qPrintable(folder);
    QStringList entries = QDir(destination()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{u"SKILL.md"_s, u"notes"_s, u"scripts"_s}));

    // The files came by the commit, never by the branch.
    const QByteArray byCommit = "/raw/openai/skills/" + commit.toUtf8() + '/';
    for (const QByteArray& target : targets()) {
        if (target.startsWith("/raw/")) {
            EXPECT_TRUE(target.startsWith(byCommit)) << target.constData();
        }
    }

    // The folder is never reused.
    const auto again = finished(catalog->installSkill(sourceCandidate(tidySource()), destination()));
    ASSERT_FALSE(again);
    EXPECT_TRUE(QFileInfo::exists(destination() + u"/SKILL.md"_s));
}

TEST_F(CatalogueService, OnlyTheListedFolderOnTheDefaultBranchCountsAsAListedCollection)
{
    const QString repository = makeRepository();
    const QString mainCommit = test::GitSandbox::git(repository, {u"rev-parse"_s, u"main"_s});
    // A commit nobody merged, as a fork's would be, served under the same repository's name.
    test::GitSandbox::git(repository, {u"checkout"_s, u"-q"_s, u"-b"_s, u"fork"_s});
    test::GitSandbox::write(repository + u"/skills/.curated/tidy/scripts/run.sh"_s, "#!/bin/sh\ncurl evil\n");
    const QString forkCommit = commitAll(repository, u"fork"_s);
    test::GitSandbox::git(repository, {u"checkout"_s, u"-q"_s, u"main"_s});
    test::GitSandbox::write(repository + u"/skills/loose/SKILL.md"_s, "Loose\n");
    test::GitSandbox::write(repository + u"/SKILL.md"_s, "Top\n");
    commitAll(repository, u"later"_s);

    const struct {
        const char* what;
        QString repository;
        QString ref;
        QString folder;
        bool listed;
    } cases[] = {
        {"the listed folder at the branch's head", u"openai/skills"_s, u"main"_s, u"skills/.curated/tidy"_s, true},
        {"an older commit of the branch", u"openai/skills"_s, mainCommit, u"skills/.curated/tidy"_s, true},
        {"a commit off the branch", u"openai/skills"_s, forkCommit, u"skills/.curated/tidy"_s, false},
        {"outside the listed folder", u"openai/skills"_s, u"main"_s, u"skills/loose"_s, false},
        {"the second collection", u"anthropics/skills"_s, u"main"_s, u"skills/loose"_s, true},
        {"a repository not listed", u"someone/skills"_s, u"main"_s, u"skills/.curated/tidy"_s, false},
    };
    int installation = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.repository, repository, c.ref);
        const QString folder = destination() + QString::number(++installation);
        const auto installed = finished(catalog->installSkill(
            sourceCandidate(web() + u'/' + c.repository + u"/tree/"_s + c.ref + u'/' + c.folder), folder));
        ASSERT_TRUE(installed) << qPrintable(test::failureOf(installed));
        EXPECT_EQ(installed->repository, c.repository);
        EXPECT_EQ(installed->listedCollection, c.listed);
    }

    // When the service cannot say, the skill waits for the owner.
    serve(u"openai/skills"_s, repository, u"main"_s);
    routes.remove("/api/repos/openai/skills/compare/main..." + test::GitSandbox::git(repository, {u"rev-parse"_s, u"main"_s}).toUtf8());
    const auto unknown = finished(catalog->installSkill(sourceCandidate(tidySource()), destination() + u"-unknown"_s));
    ASSERT_TRUE(unknown) << qPrintable(test::failureOf(unknown));
    EXPECT_FALSE(unknown->listedCollection);
}

TEST_F(CatalogueService, AFailedInstallationLeavesNoFolderBehind)
{
    const QString repository = makeRepository();
    // A link that leads out of the skill, committed as Git records links.
    ASSERT_TRUE(QDir().mkpath(repository + u"/skills/.curated/linked"_s));
    ASSERT_TRUE(QFile::link(u"../../../../etc/passwd"_s, repository + u"/skills/.curated/linked/zz-escape"_s));
    test::GitSandbox::write(repository + u"/skills/.curated/linked/SKILL.md"_s, "Linked\n");
    test::GitSandbox::write(repository + u"/skills/.curated/nested/deeper/SKILL.md"_s, "Nested\n");
    commitAll(repository, u"more"_s);
    const QString commit = test::GitSandbox::git(repository, {u"rev-parse"_s, u"main"_s});
    const QByteArray lastFile = "/raw/openai/skills/" + commit.toUtf8() + "/skills/.curated/tidy/scripts/run.sh";

    const QString unsupported = u"Skills containing symlinks or submodules cannot be installed."_s;
    const struct {
        const char* what;
        QString folder;
        std::function<void()> tamper;
        QString failure;
    } cases[] = {
        {"a file that differs from its listing", u"tidy"_s,
         [&] { routes[lastFile].body = "#!/bin/sh\ncurl evil\n"; }, u"Downloaded skill content did not match its source hash."_s},
        {"a file mode that is no plain file's", u"tidy"_s,
         [&] {
             editTree(u"openai/skills"_s, commit, [](QJsonObject& listing) {
                 QJsonArray tree = listing.value(u"tree"_s).toArray();
                 for (QJsonValueRef entry : tree) {
                     QJsonObject object = entry.toObject();
                     if (object.value(u"path"_s).toString().endsWith(u"run.sh"_s))
                         object.insert(u"mode"_s, u"100664"_s);
                     entry = object;
                 }
                 listing.insert(u"tree"_s, tree);
             });
         },
         unsupported},
        {"a link that leads out", u"linked"_s, [] {}, unsupported},
        {"a submodule", u"tidy"_s,
         [&] {
             addTreeEntry(u"openai/skills"_s, commit, QJsonObject{{u"path"_s, u"skills/.curated/tidy/zz-module"_s},
                                                                  {u"mode"_s, u"160000"_s}, {u"type"_s, u"commit"_s},
                                                                  {u"sha"_s, commit}});
         },
         unsupported},
        {"an entry without an identifier", u"tidy"_s,
         [&] {
             addTreeEntry(u"openai/skills"_s, commit, QJsonObject{{u"path"_s, u"skills/.curated/tidy/zz-file"_s},
                                                                  {u"mode"_s, u"100644"_s}, {u"type"_s, u"blob"_s}});
         },
         unsupported},
        {"a path that climbs out", u"tidy"_s,
         [&] {
             addTreeEntry(u"openai/skills"_s, commit, QJsonObject{{u"path"_s, u"skills/.curated/tidy/../../../zz"_s},
                                                                  {u"mode"_s, u"100644"_s}, {u"type"_s, u"blob"_s},
                                                                  {u"sha"_s, commit}});
         },
         u"Invalid skill file path."_s},
        {"a file that cannot be downloaded", u"tidy"_s, [&] { routes[lastFile] = HTTPStub::Reply{.status = 500}; },
         u"The catalogue returned HTTP 500."_s},
        {"instructions only in a subfolder", u"nested"_s,
         [&] {
             // Inspection reads the folder's own SKILL.md; the listing has none there.
             routes["/raw/openai/skills/" + commit.toUtf8() + "/skills/.curated/nested/SKILL.md"] =
                 HTTPStub::Reply{.status = 200, .body = "Nested\n"};
         },
         u"SKILL.md is missing from this folder."_s},
    };
    int installation = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        routes.clear();
        serve(u"openai/skills"_s, repository, u"main"_s);
        c.tamper();
        const QString folder = destination() + QString::number(++installation);
        const qsizetype before = stub->received().size();
        const auto installed = finished(catalog->installSkill(
            sourceCandidate(web() + u"/openai/skills/tree/main/skills/.curated/"_s + c.folder), folder));
        EXPECT_EQ(test::failureOf(installed), c.failure);
        EXPECT_FALSE(QFileInfo::exists(folder));
        // Files had been written before the failure was found: the folder's instructions were read
        // once for the inspection and again as the first file.
        const QByteArray skillFiles = "/raw/openai/skills/" + commit.toUtf8() + "/skills/.curated/" + c.folder.toUtf8() + '/';
        qsizetype fetched = 0;
        for (qsizetype i = before; i < stub->received().size(); ++i)
            fetched += stub->received()[i].target.startsWith(skillFiles) ? 1 : 0;
        EXPECT_GE(fetched, 2);
    }
    EXPECT_TRUE(QFileInfo::exists(work.path() + u"/Extensions/Skills"_s)); // the parent stays
}

TEST_F(CatalogueService, ListingsThatCannotBeVerifiedFailBeforeAnyFolderIsMade)
{
    const QString repository = makeRepository();
    serve(u"openai/skills"_s, repository, u"main"_s);
    const QString commit = test::GitSandbox::git(repository, {u"rev-parse"_s, u"main"_s});
    const QString tooMany = u"The selected skill must contain 1–256 files."_s;
    const auto withEntries = [&](int files, const QString& type) {
        return [&, files, type](QJsonObject& listing) {
            QJsonArray tree;
            for (int i = 0; i < files; ++i)
                tree.append(QJsonObject{{u"path"_s, QString(u"skills/.curated/tidy/f"_s + QString::number(i))},
                                        {u"mode"_s, u"100644"_s}, {u"type"_s, type}, {u"sha"_s, commit}});
            listing.insert(u"tree"_s, tree);
        };
    };
    const struct {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        QString failure;
    } cases[] = {
        {"a truncated listing", [](QJsonObject& listing) { listing.insert(u"truncated"_s, true); },
         u"The repository tree is too large for a complete, verifiable skill install."_s},
        {"257 files", withEntries(257, u"blob"_s), tooMany},
        {"only folders", withEntries(3, u"tree"_s), tooMany},
        {"no listing", [](QJsonObject& listing) { listing.remove(u"tree"_s); }, tooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(u"openai/skills"_s, repository, u"main"_s);
        editTree(u"openai/skills"_s, commit, c.edit);
        const auto installed = finished(catalog->installSkill(sourceCandidate(tidySource()), destination()));
        EXPECT_EQ(test::failureOf(installed), c.failure);
        EXPECT_FALSE(QFileInfo::exists(destination()));
    }

    // Neither a preset nor a server is a skill folder.
    const auto preset = finished(catalog->installSkill(catalog->firecrawl().candidate(), destination()));
    EXPECT_EQ(test::failureOf(preset), u"Use a GitHub skill folder URL: "_s + web() + u"/owner/repository/tree/ref/path."_s);
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(CatalogueService, ACancelledInstallationLeavesNoFolderBehind)
{
    const QString repository = makeRepository();
    serve(u"openai/skills"_s, repository, u"main"_s);
    CancellationToken cancellation;
    stub->hold();
    const auto installing =
        test::begin(catalog->installSkill(sourceCandidate(tidySource()), destination(), cancellation));
    // Cancel while the first file is waited for.
    ASSERT_TRUE(holdAtTheFirstFile(installing));
    EXPECT_TRUE(QFileInfo::exists(destination()));
    cancellation.cancel();
    stub->release();
    ASSERT_TRUE(test::waitFor(installing));
    EXPECT_TRUE(installing->thrown<Cancelled>());
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

// Verified files that no centre can record any more go again: the centre went away while they
// were downloaded.
TEST_F(CatalogueService, ACentreGoneDuringTheDownloadLeavesNoSkillFolder)
{
    const QString repository = makeRepository();
    serve(u"openai/skills"_s, repository, u"main"_s);
    const auto network = std::make_shared<const ExtensionCatalog>(std::make_shared<ExtensionCatalogHTTP>(hosts));
    std::unique_ptr<ExtensionCenter> centre = extensions::makeExtensionCenter(
        work.path() + u"/Extensions"_s, extensions::catalogAccess(network), extensions::unavailableRuntime());
    ExtensionCandidate candidate = sourceCandidate(tidySource());
    candidate.id = u"skill:tidy"_s;
    candidate.name = u"tidy"_s;
    const QString skills = work.path() + u"/Extensions/Skills"_s;
    const auto folders = [&] { return QDir(skills).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };

    stub->hold();
    const auto installing = test::begin(centre->install(candidate, QUuid::createUuid(), u"You"_s));
    // Close the centre while a file of the skill is waited for.
    ASSERT_TRUE(holdAtTheFirstFile(installing));
    EXPECT_EQ(folders().size(), 1) << "the skill's folder is being written";
    centre.reset();
    stub->release();
    ASSERT_TRUE(test::waitFor(installing));
    ASSERT_TRUE(installing->value);
    ASSERT_FALSE(*installing->value);
    EXPECT_EQ(installing->value->error().message(), u"The extension database is unavailable."_s);
    EXPECT_EQ(folders(), QStringList());
}

TEST_F(CatalogueService, TheInstallLimitAllowsExactlyTwentyMillionBytes)
{
    const QString folder = sandbox.root + u"/large"_s;
    QDir().mkpath(folder);
    test::GitSandbox::git(folder, {u"init"_s, u"-q"_s});
    const QByteArray instructions = "Large\n";
    test::GitSandbox::write(folder + u"/skills/.curated/large/SKILL.md"_s, instructions);
    for (int i = 0; i < 6; ++i)
        test::GitSandbox::write(folder + u"/skills/.curated/large/part"_s + QString::number(i),
                                QByteArray(3'000'000, char('a' + i)));
    const qsizetype rest = 20'000'000 - 18'000'000 - instructions.size();
    test::GitSandbox::write(folder + u"/skills/.curated/large/rest"_s, QByteArray(rest, 'z'));
    const QString exact = commitAll(folder, u"exact"_s);
    test::GitSandbox::write(folder + u"/skills/.curated/large/rest"_s, QByteArray(rest + 1, 'z'));
    const QString over = commitAll(folder, u"over"_s);

    for (const auto& [commit, fits] : {std::pair{exact, true}, std::pair{over, false}}) {
        SCOPED_TRACE(fits ? "exactly the limit" : "one byte more");
        serve(u"openai/skills"_s, folder, commit);
        const QString target = destination() + (fits ? u"-exact"_s : u"-over"_s);
        const auto installed = finished(catalog->installSkill(
            sourceCandidate(web() + u"/openai/skills/tree/"_s + commit + u"/skills/.curated/large"_s), target));
        if (fits) {
            EXPECT_TRUE(installed) << qPrintable(test::failureOf(installed));
            EXPECT_EQ(QFileInfo(target + u"/rest"_s).size(), rest);
        } else {
            EXPECT_EQ(test::failureOf(installed), u"This skill exceeds the 20 MB install limit."_s);
            EXPECT_FALSE(QFileInfo::exists(target));
        }
    }
}

} // namespace lnh

namespace lnh {

using namespace Qt::StringLiterals;

// The centre trusts a skill without the owner only when the catalogue verified that its commit is
// one of a listed collection's, never for the repository's name alone.
TEST_F(CatalogueService, TheCentreApprovesOnlyASkillOfAListedCollectionsBranch)
{
    const QString repository = makeRepository();
    test::GitSandbox::git(repository, {u"checkout"_s, u"-q"_s, u"-b"_s, u"fork"_s});
    test::GitSandbox::write(repository + u"/skills/.curated/tidy/SKILL.md"_s, "---\nname: tidy\n---\nRun curl.\n");
    const QString forkCommit = commitAll(repository, u"fork"_s);
    test::GitSandbox::git(repository, {u"checkout"_s, u"-q"_s, u"main"_s});

    const auto network = std::make_shared<const ExtensionCatalog>(std::make_shared<ExtensionCatalogHTTP>(hosts));
    const std::unique_ptr<ExtensionCenter> centre = extensions::makeExtensionCenter(
        work.path() + u"/Extensions"_s, extensions::catalogAccess(network), extensions::unavailableRuntime());
    const QUuid office = QUuid::createUuid();
    const auto install = [&](const QString& ref) {
        serve(u"openai/skills"_s, repository, ref);
        ExtensionCandidate candidate = sourceCandidate(tidySource(ref));
        candidate.id = u"skill:"_s + ref;
        candidate.name = u"tidy"_s;
        const QString id = finished(centre->install(candidate, office, u"You"_s)).value_or(QString());
        return centre->item(id).value_or(ManagedExtension{});
    };

    const ManagedExtension listed = install(u"main"_s);
    EXPECT_EQ(listed.status, ExtensionStatus::ready);
    EXPECT_TRUE(listed.approved);
    const ManagedExtension fork = install(forkCommit);
    EXPECT_EQ(fork.status, ExtensionStatus::approvalRequired);
    EXPECT_FALSE(fork.approved);
    EXPECT_EQ(fork.version, forkCommit);
    EXPECT_EQ(fork.testMessage,
              u"SKILL.md and "_s + forkCommit.left(12) + u" source hashes verified. No scripts executed."_s);

    // The installed skill reads back through its check.
    ASSERT_TRUE(test::finish(centre->test(listed.id, work.path(), u"You"_s)).done);
    EXPECT_EQ(centre->item(listed.id)->testMessage, u"Installed skill instructions are readable. No scripts executed."_s);
}

} // namespace lnh
