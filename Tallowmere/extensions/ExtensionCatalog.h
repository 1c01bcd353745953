#pragma once

// The extension catalogue: MCP servers of the public registry, skills of two public GitHub
// collections and the hosted web-research preset, found, inspected and, for skills, installed
// from one immutable commit with every file checked against the commit's listing. Every request
// goes through one guarded download routine that reaches only the catalogue's own hosts.

#include "base/Cancellation.h"
#include "extensions/ExtensionRecords.h"
#include "extensions/FirecrawlSetup.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace lnh {

// Where the catalogue reaches: https bases, the public services by default. Downloads go only to
// the hosts of the registry, the API and the raw-content bases; the web base is only recognised in
// the addresses the owner types and written into pinned sources. A base may carry a path, which
// every request address then starts with.
struct ExtensionCatalogHosts {
    QUrl registry{QStringLiteral("https://registry.modelcontextprotocol.io")};
    QUrl githubAPI{QStringLiteral("https://api.github.com")};
    QUrl rawContent{QStringLiteral("https://raw.githubusercontent.com")};
    QUrl githubWeb{QStringLiteral("https://github.com")};
};

// The one guarded download routine of the catalogue. Each download has a network manager of its
// own (no cache, no cookies, no stored credentials), refuses redirects and counts the body as it
// arrives, so an oversized reply is never held whole.
class ExtensionCatalogHTTP : public QObject {
public:
    static constexpr int timeoutMs = 30000;

    explicit ExtensionCatalogHTTP(ExtensionCatalogHosts hosts = {}, QObject* parent = nullptr);

    const ExtensionCatalogHosts& hosts() const { return hosts_; }

    // A downloaded body. (A task's result cannot be an expected QByteArray itself: that type is
    // made from a null pointer, and the task's own check of its handle against one then fails to
    // compile.)
    struct Body {
        QByteArray bytes;
    };

    // The body of `url`, at most `limit` bytes. Refuses before any request an address that is not
    // https, carries a user or password, or names another host. A cancelled token throws
    // `Cancelled`, also when the body had already arrived.
    QCoro::Task<ExtensionExpected<Body>> data(QUrl url, qint64 limit, CancellationToken cancellation = {});

private:
    ExtensionCatalogHosts hosts_;
};

// A skill folder of a GitHub repository, read from its web address.
struct SkillSource {
    QString repository; // "owner/name"
    QString ref;        // branch, tag or commit; one path component
    QString path;       // the folder inside the repository; never empty

    bool operator==(const SkillSource&) const = default;

    // Reads ".../owner/name/tree/ref/folder" (or "blob", or the folder's SKILL.md) on the web
    // base's host.
    static ExtensionExpected<SkillSource> parse(const QString& text, const QUrl& webBase = ExtensionCatalogHosts{}.githubWeb);
};

class ExtensionCatalog {
public:
    static constexpr qint64 searchLimit = 4'000'000;
    static constexpr qint64 commitLimit = 4'000'000;
    static constexpr qint64 manifestLimit = 4'000'000;
    static constexpr qint64 skillTextLimit = 256'000;
    static constexpr qint64 treeLimit = 12'000'000;
    static constexpr qint64 fileLimit = 3'000'000;
    static constexpr qint64 installLimit = 20'000'000;
    static constexpr qsizetype maximumSkillFiles = 256;

    explicit ExtensionCatalog(std::shared_ptr<ExtensionCatalogHTTP> http, FirecrawlSetup firecrawl = FirecrawlSetup());

    const std::shared_ptr<ExtensionCatalogHTTP>& http() const { return http_; }
    const FirecrawlSetup& firecrawl() const { return firecrawl_; }

    // Candidates for the query, sorted by name as a file browser sorts; `kind` none searches every
    // source. Fails only when nothing was found and a source failed.
    QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString query,
                                                                      std::optional<ManagedExtensionKind> kind,
                                                                      CancellationToken cancellation = {}) const;

    // The candidate of one server of the registry (an entry's or a manifest's "server" object);
    // nothing when it is not a usable server. `registryBase` goes into its source.
    static std::optional<ExtensionCandidate> registryCandidate(const QJsonObject& server,
                                                               const QUrl& registryBase = ExtensionCatalogHosts{}.registry);

    struct SkillRepository {
        QString repository;
        QString folder;
    };
    // The skill collections the search lists, in order.
    static const QList<SkillRepository>& skillRepositories();

    // The candidate behind a source the owner typed: the preset, a registry manifest address or a
    // GitHub skill folder resolved to its commit.
    QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString source,
                                                                     CancellationToken cancellation = {}) const;

    // The 40-digit commit id of the source's ref.
    QCoro::Task<ExtensionExpected<QString>> commit(SkillSource source, CancellationToken cancellation = {}) const;

    // The value of `key` in the front matter of a SKILL.md text; empty text when the line has none.
    static std::optional<QString> frontmatter(const QString& key, const QString& skillText);

    // Downloads and verifies the skill into `destination`, which must not exist yet. Afterwards it
    // holds the whole verified skill (folders 0700, files 0600) or does not exist. Answers the
    // freshly inspected candidate, pinned to the installed commit, with `listedCollection` set.
    QCoro::Task<ExtensionExpected<ExtensionCandidate>> installSkill(ExtensionCandidate candidate, QString destination,
                                                                    CancellationToken cancellation = {}) const;

    // The file `relative` inside `root`, with symbolic links resolved (also where the file or its
    // folders do not exist yet); refuses a path that is malformed or leads outside.
    static ExtensionExpected<QString> containedFile(const QString& relative, const QString& root);

private:
    std::shared_ptr<ExtensionCatalogHTTP> http_;
    FirecrawlSetup firecrawl_;
};

namespace extensions {

// The text of one file of an installed skill (the caller has authorised the agent); `relative` is
// "SKILL.md" when the agent names none; `root` is the Extensions folder.
ExtensionExpected<QString> readSkill(const ManagedExtension& extension, const QString& relative, const QString& root);

} // namespace extensions

} // namespace lnh
