#include "extensions/ExtensionCatalog.h"

#include "base/Async.h"
#include "extensions/CatalogueRequests.h"
#include "extensions/SkillFiles.h"
#include "model/JsonMembers.h"
#include "model/Text.h"
#include "platform/PrivateFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringDecoder>
#include <QThreadPool>

#include <sys/stat.h>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString notASkillFolder = u"Choose the folder containing SKILL.md, with an explicit branch or commit."_s;
const QString unsupportedEntry = u"Skills containing symlinks or submodules cannot be installed."_s;

ExtensionFailure refusal(const QString& message)
{
    return ExtensionFailure::invalid(message);
}

bool isHexadecimal(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// Git's identifier of a file's content: SHA-1 over "blob <size>\0" and the content.
QString blobIdentifier(const QByteArray& content)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QByteArray header = QByteArray("blob ") + QByteArray::number(content.size()) + '\0';
    hash.addData(header);
    hash.addData(content);
    return QString::fromLatin1(hash.result().toHex());
}

QString webBaseText(const QUrl& base)
{
    return base.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
}

QString encodedPath(const QString& path)
{
    QStringList pieces;
    for (const QString& piece : path.split(u'/'))
        pieces.append(QString::fromLatin1(QUrl::toPercentEncoding(piece)));
    return pieces.join(u'/');
}

QCoro::Task<ExtensionExpected<QJsonObject>> downloadedObject(std::shared_ptr<ExtensionCatalogHTTP> http, QUrl address,
                                                            qint64 limit, CancellationToken cancellation)
{
    const ExtensionExpected<ExtensionCatalogHTTP::Body> body = co_await http->data(std::move(address), limit, cancellation);
    if (!body)
        co_return std::unexpected(body.error());
    const ExtensionExpected<QJsonDocument> document = extensions::parsedJSON(body->bytes);
    if (!document)
        co_return std::unexpected(document.error());
    co_return document->isObject() ? document->object() : QJsonObject();
}

QCoro::Task<ExtensionExpected<QString>> resolveCommit(std::shared_ptr<ExtensionCatalogHTTP> http, SkillSource source,
                                                      CancellationToken cancellation)
{
    const QUrl address = extensions::catalogueAddress(http->hosts().githubAPI, u"repos/"_s + source.repository
                                                                                + u"/commits/"_s + source.ref);
    const ExtensionExpected<QJsonObject> reply =
        co_await downloadedObject(http, address, ExtensionCatalog::commitLimit, cancellation);
    if (!reply)
        co_return std::unexpected(reply.error());
    const std::optional<QString> sha = string(*reply, "sha");
    if (!sha || sha->size() != 40 || !isHexadecimal(*sha))
        co_return std::unexpected(refusal(u"Could not resolve this skill to an immutable commit."_s));
    co_return *sha;
}

QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspect(ExtensionCatalog catalog, QString text,
                                                           CancellationToken cancellation)
{
    if (std::optional<ExtensionCandidate> preset = catalog.firecrawl().sourceCandidate(text))
        co_return std::move(*preset);

    const std::shared_ptr<ExtensionCatalogHTTP> http = catalog.http();
    const ExtensionCatalogHosts hosts = http->hosts();
    QString registryPath = hosts.registry.path();
    if (registryPath.endsWith(u'/'))
        registryPath.chop(1);
    const QUrl address(text, QUrl::StrictMode);
    if (address.isValid() && !address.host().isEmpty() && address.host() == hosts.registry.host()
        && address.path().startsWith(registryPath + u"/v0.1/servers/"_s)) {
        const ExtensionExpected<QJsonObject> manifest =
            co_await downloadedObject(http, address, ExtensionCatalog::manifestLimit, cancellation);
        if (!manifest)
            co_return std::unexpected(manifest.error());
        std::optional<ExtensionCandidate> server =
            ExtensionCatalog::registryCandidate(object(*manifest, "server"), hosts.registry);
        if (!server)
            co_return std::unexpected(refusal(u"No supported server manifest was returned."_s));
        co_return std::move(*server);
    }

    const ExtensionExpected<SkillSource> source = SkillSource::parse(text, hosts.githubWeb);
    if (!source)
        co_return std::unexpected(source.error());
    const ExtensionExpected<QString> commit = co_await resolveCommit(http, *source, cancellation);
    if (!commit)
        co_return std::unexpected(commit.error());
    const QUrl skillFile = extensions::catalogueAddress(
        hosts.rawContent, source->repository + u'/' + *commit + u'/' + source->path + u"/SKILL.md"_s);
    const ExtensionExpected<ExtensionCatalogHTTP::Body> skillText =
        co_await http->data(skillFile, ExtensionCatalog::skillTextLimit, cancellation);
    if (!skillText)
        co_return std::unexpected(skillText.error());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString instructions = decoder.decode(skillText->bytes);
    if (decoder.hasError() || instructions.isEmpty())
        co_return std::unexpected(refusal(u"SKILL.md must contain UTF-8 instructions."_s));

    ExtensionCandidate candidate;
    candidate.id = u"skill:"_s + source->repository + u'/' + source->path;
    candidate.kind = ManagedExtensionKind::skill;
    candidate.name = ExtensionCatalog::frontmatter(u"name"_s, instructions)
                         .value_or(source->path.section(u'/', -1, -1));
    candidate.summary = ExtensionCatalog::frontmatter(u"description"_s, instructions)
                            .value_or(text::prefixCharacters(instructions, 300));
    candidate.source = webBaseText(hosts.githubWeb) + u'/' + source->repository + u"/tree/"_s + *commit + u'/'
                       + encodedPath(source->path);
    candidate.version = *commit;
    candidate.publisher = source->repository.split(u'/', Qt::SkipEmptyParts).value(0);
    candidate.repository = source->repository;
    candidate.skillPath = source->path;
    candidate.supportsAutomaticSetup = true;
    co_return candidate;
}

// Whether the skill may count as one of the listed collections: its folder lies under the
// collection's listed folder and its commit is on the repository's default branch. A commit of a
// fork is also served under the original repository's name, so the name alone proves nothing.
// Any doubt (a failed request, an unexpected answer) says no: the owner then approves it by hand.
QCoro::Task<bool> onListedCollection(std::shared_ptr<ExtensionCatalogHTTP> http, SkillSource source, QString commit,
                                     CancellationToken cancellation)
{
    const QList<ExtensionCatalog::SkillRepository>& collections = ExtensionCatalog::skillRepositories();
    const bool listedFolder = std::any_of(collections.cbegin(), collections.cend(), [&](const auto& collection) {
        return source.repository == collection.repository && source.path.startsWith(collection.folder + u'/');
    });
    if (!listedFolder)
        co_return false;
    const QUrl api = http->hosts().githubAPI;
    const ExtensionExpected<QJsonObject> repository = co_await downloadedObject(
        http, extensions::catalogueAddress(api, u"repos/"_s + source.repository), ExtensionCatalog::commitLimit,
        cancellation);
    const std::optional<QString> branch = repository ? string(*repository, "default_branch") : std::nullopt;
    if (!branch || branch->isEmpty())
        co_return false;
    // Compared from the branch to the commit: a commit the branch contains is "behind" it (or
    // "identical"), and the answer lists no commits and no changes, so it stays small.
    const ExtensionExpected<QJsonObject> comparison = co_await downloadedObject(
        http, extensions::catalogueAddress(api, u"repos/"_s + source.repository + u"/compare/"_s + *branch + u"..."_s + commit),
        ExtensionCatalog::commitLimit, cancellation);
    const std::optional<QString> status = comparison ? string(*comparison, "status") : std::nullopt;
    co_return status == u"behind"_s || status == u"identical"_s;
}

// Hashes and writes one file away from the main thread; the failure is a sentence.
QCoro::Task<std::expected<void, QString>> writeInBackground(QString root, QString file, QByteArray bytes)
{
    const Completion<std::expected<void, QString>> written;
    QThreadPool::globalInstance()->start([written, root = std::move(root), file = std::move(file),
                                          bytes = std::move(bytes)] {
        written.complete(extensions::writeSkillFile(root, file, bytes));
    });
    co_return co_await written;
}

struct SelectedFile {
    QString path; // in the repository
    QString relative;
    QJsonObject entry;
};

// Fetches, verifies and writes every selected file into `folder` (already made); the failure of the
// first that does not pass.
QCoro::Task<std::optional<ExtensionFailure>> installFiles(std::shared_ptr<ExtensionCatalogHTTP> http,
                                                          SkillSource source, QString commit,
                                                          QList<SelectedFile> files, QString folder,
                                                          CancellationToken cancellation)
{
    qint64 total = 0;
    for (const SelectedFile& file : files) {
        cancellation.throwIfCancelled();
        const std::optional<QString> sha = string(file.entry, "sha");
        const std::optional<QString> mode = string(file.entry, "mode");
        if (string(file.entry, "type") != u"blob"_s || (mode != u"100644"_s && mode != u"100755"_s) || !sha)
            co_return refusal(unsupportedEntry);
        const ExtensionExpected<QString> target = ExtensionCatalog::containedFile(file.relative, folder);
        if (!target)
            co_return target.error();
        const QUrl address = extensions::catalogueAddress(http->hosts().rawContent,
                                                          source.repository + u'/' + commit + u'/' + file.path);
        ExtensionExpected<ExtensionCatalogHTTP::Body> content =
            co_await http->data(address, ExtensionCatalog::fileLimit, cancellation);
        if (!content)
            co_return content.error();
        total += content->bytes.size();
        if (total > ExtensionCatalog::installLimit)
            co_return refusal(u"This skill exceeds the 20 MB install limit."_s);
        if (blobIdentifier(content->bytes) != *sha)
            co_return refusal(u"Downloaded skill content did not match its source hash."_s);
        const std::expected<void, QString> written =
            co_await writeInBackground(folder, *target, std::move(content->bytes));
        if (!written)
            co_return ExtensionFailure::unavailable(written.error());
    }
    struct stat info {};
    const QByteArray skillFile = QFile::encodeName(folder + u"/SKILL.md"_s);
    if (::lstat(skillFile.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        co_return refusal(u"SKILL.md is missing from this folder."_s);
    co_return std::nullopt;
}

QCoro::Task<ExtensionExpected<ExtensionCandidate>> install(ExtensionCatalog catalog, ExtensionCandidate candidate,
                                                           QString destination, CancellationToken cancellation)
{
    const std::shared_ptr<ExtensionCatalogHTTP> http = catalog.http();
    ExtensionExpected<ExtensionCandidate> fresh = co_await catalog.inspectSource(candidate.source, cancellation);
    if (!fresh)
        co_return std::unexpected(fresh.error());
    const ExtensionExpected<SkillSource> source = SkillSource::parse(fresh->source, http->hosts().githubWeb);
    if (!source)
        co_return std::unexpected(source.error());
    const QString commit = fresh->version;
    fresh->listedCollection = co_await onListedCollection(http, *source, commit, cancellation);

    const QUrl treeAddress = extensions::catalogueAddress(
        http->hosts().githubAPI, u"repos/"_s + source->repository + u"/git/trees/"_s + commit, u"recursive=1"_s);
    const ExtensionExpected<QJsonObject> tree =
        co_await downloadedObject(http, treeAddress, ExtensionCatalog::treeLimit, cancellation);
    if (!tree)
        co_return std::unexpected(tree.error());
    if (tree->value("truncated"_L1) == QJsonValue(true))
        co_return std::unexpected(
            refusal(u"The repository tree is too large for a complete, verifiable skill install."_s));

    // Everything below the folder but its subfolders; links and submodules are refused one by one.
    const QString prefix = source->path + u'/';
    QList<SelectedFile> files;
    for (const QJsonObject& entry : objects(*tree, "tree"_L1)) {
        const std::optional<QString> path = string(entry, "path");
        if (!path || !path->startsWith(prefix) || string(entry, "type") == u"tree"_s)
            continue;
        files.append(SelectedFile{*path, path->mid(prefix.size()), entry});
    }
    if (files.isEmpty() || files.size() > ExtensionCatalog::maximumSkillFiles)
        co_return std::unexpected(refusal(u"The selected skill must contain 1–256 files."_s));

    // A new folder only: one that exists already is never filled, nor removed after a failure.
    if (const auto made = platform::makePrivateFolder(destination, ExistingFolder::refuse); !made)
        co_return std::unexpected(ExtensionFailure::unavailable(u"Could not create the skill folder ("_s
                                                                + qt_error_string(made.error()) + u")."_s));
    // Until it is handed over whole, the folder goes on every way out, a cancellation included.
    extensions::UnrecordedSkillFolder made;
    made.hold(destination);
    std::optional<ExtensionFailure> failure;
    // Files are placed by the folder's resolved path, which every contained path starts with.
    const std::optional<QString> folder = extensions::resolvedPath(destination);
    if (folder)
        failure = co_await installFiles(http, *source, commit, std::move(files), *folder, cancellation);
    else
        failure = refusal(u"Skill file escapes its installed folder."_s);
    if (failure)
        co_return std::unexpected(*failure);
    made.keep();
    co_return fresh;
}

} // namespace

ExtensionExpected<SkillSource> SkillSource::parse(const QString& text, const QUrl& webBase)
{
    const QUrl address(text, QUrl::TolerantMode);
    if (!address.isValid() || address.isRelative() || address.scheme() != "https"_L1 || address.host().isEmpty()
        || address.host() != webBase.host() || !address.userName().isEmpty() || !address.password().isEmpty()
        || address.hasQuery() || address.hasFragment())
        return std::unexpected(refusal(u"Use a GitHub skill folder URL: "_s + webBaseText(webBase)
                                       + u"/owner/repository/tree/ref/path."_s));

    // Split before decoding, so that an encoded "/" stays inside its component (and is refused).
    QStringList components;
    for (const QString& piece : address.path(QUrl::FullyEncoded).split(u'/'))
        components.append(QUrl::fromPercentEncoding(piece.toUtf8()));
    components.removeFirst(); // before the root "/"
    if (components.size() > 1 && components.last().isEmpty())
        components.removeLast(); // a trailing "/"
    if (components.value(components.size() - 1) == u"SKILL.md"_s)
        components.removeLast();
    const bool wellFormed =
        components.size() >= 5 && (components[2] == u"tree"_s || components[2] == u"blob"_s)
        && std::none_of(components.cbegin(), components.cend(), [](const QString& component) {
               return component.isEmpty() || component == u"."_s || component == u".."_s || component.contains(u'/')
                      || component.contains(u'\\') || component.contains(QChar(0));
           });
    if (!wellFormed)
        return std::unexpected(refusal(notASkillFolder));
    return SkillSource{components[0] + u'/' + components[1], components[3], components.mid(4).join(u'/')};
}

QCoro::Task<ExtensionExpected<ExtensionCandidate>> ExtensionCatalog::inspectSource(QString source,
                                                                                   CancellationToken cancellation) const
{
    return inspect(*this, std::move(source), std::move(cancellation));
}

QCoro::Task<ExtensionExpected<QString>> ExtensionCatalog::commit(SkillSource source, CancellationToken cancellation) const
{
    return resolveCommit(http_, std::move(source), std::move(cancellation));
}

std::optional<QString> ExtensionCatalog::frontmatter(const QString& key, const QString& skillText)
{
    if (!skillText.startsWith(u"---"_s))
        return std::nullopt;
    const QStringView rest = QStringView(skillText).mid(3);
    const qsizetype end = rest.indexOf(u"\n---"_s);
    if (end < 0)
        return std::nullopt;
    const QString lead = key + u':';
    for (const QStringView line : rest.first(end).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(lead))
            continue;
        QString value = text::trimmed(line.mid(lead.size()));
        const auto quote = [](QChar c) { return c == u'"' || c == u'\''; };
        qsizetype first = 0;
        while (first < value.size() && quote(value[first]))
            ++first;
        qsizetype last = value.size();
        while (last > first && quote(value[last - 1]))
            --last;
        return value.sliced(first, last - first);
    }
    return std::nullopt;
}

QCoro::Task<ExtensionExpected<ExtensionCandidate>>
ExtensionCatalog::installSkill(ExtensionCandidate candidate, QString destination, CancellationToken cancellation) const
{
    return install(*this, std::move(candidate), std::move(destination), std::move(cancellation));
}

} // namespace lnh
