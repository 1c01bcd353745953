#include "workspaces/ProviderProjects.h"

#include "model/Text.h"
#include "platform/InsideFolder.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString traversalMessage = u"Choose an absolute project folder without parent-path traversal."_s;
const QString configurationMessage = u"Select an individual project, not a home, system or provider configuration folder."_s;
const QString profileMessage =
    u"Provider profiles contain sign-ins and conversations. Only an individual Git worktree can be selected here."_s;
const QString storageMessage = u"This project folder is unavailable or contains provider account storage."_s;

constexpr qsizetype nameCharacters = 180;

// The folders of the system itself, each refused as a whole (folders below them are not).
const QList<QString> systemFolders{
    u"/"_s,      u"/home"_s, u"/root"_s, u"/bin"_s,   u"/boot"_s, u"/dev"_s,   u"/etc"_s,
    u"/lib"_s,   u"/lib32"_s, u"/lib64"_s, u"/libx32"_s, u"/media"_s, u"/mnt"_s, u"/opt"_s,
    u"/proc"_s,  u"/run"_s,  u"/sbin"_s, u"/snap"_s,  u"/srv"_s,  u"/sys"_s,   u"/tmp"_s,
    u"/usr"_s,   u"/var"_s,
};

bool holdsGitEntry(const QString& folder)
{
    return QFileInfo::exists(folder + u"/.git"_s);
}

// A member that is a list whose entries all pass `is`, each taken by `as`; none when it is anything
// else or holds anything else.
template <class T>
std::optional<QList<T>> listOf(const QJsonValue& value, bool (QJsonValue::*is)() const, T (QJsonValue::*as)() const)
{
    if (!value.isArray())
        return std::nullopt;
    QList<T> list;
    for (const QJsonValue& entry : value.toArray()) {
        if (!(entry.*is)())
            return std::nullopt;
        list.append((entry.*as)());
    }
    return list;
}

std::optional<QList<QString>> texts(const QJsonValue& value)
{
    return listOf<QString>(value, &QJsonValue::isString, &QJsonValue::toString);
}

std::optional<QList<QJsonObject>> objects(const QJsonValue& value)
{
    return listOf<QJsonObject>(value, &QJsonValue::isObject, &QJsonValue::toObject);
}

// The projects of the Codex state's `local-projects`: an object or a list whose entries are all
// project objects; any other shape holds none.
QList<QJsonObject> localProjects(const QJsonValue& value)
{
    if (value.isObject()) {
        QList<QJsonObject> list;
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            if (!member.value().isObject())
                return {};
            list.append(member.value().toObject());
        }
        return list;
    }
    return objects(value).value_or(QList<QJsonObject>{});
}

// One scan as it collects: every location found passes through admit().
class ScanCollector {
public:
    ScanCollector(const ProviderProjectDiscovery& discovery, ProviderProjectSource source)
        : discovery_(discovery), source_(source)
    {
    }

    void admit(const QString& raw, const QString& detail, const std::optional<QString>& proposedName = std::nullopt)
    {
        // Once the scan is full, further locations are neither validated nor counted.
        if (scan_.candidates.size() >= discovery_.maximumCandidates)
            return;
        const std::expected<QString, ProviderProjectFailure> resolved = discovery_.validatedPath(raw);
        if (!resolved) {
            ++skipped_;
            return;
        }
        if (admitted_.contains(*resolved))
            return;
        admitted_.insert(*resolved);
        QString name = proposedName ? text::trimmed(*proposedName) : QString();
        if (name.isEmpty())
            name = QFileInfo(*resolved).fileName();
        scan_.candidates.append({source_, QDir::cleanPath(raw), *resolved, text::prefixCharacters(name, nameCharacters),
                                 detail});
    }

    // Each of the first `limit` entries of a list.
    void admitEach(const QList<QString>& paths, qsizetype limit, const QString& detail,
                   const std::optional<QString>& proposedName = std::nullopt)
    {
        for (const QString& path : paths.first(std::min(limit, paths.size())))
            admit(path, detail, proposedName);
    }

    // The first `limit` subfolders of `folder` that hold a Git entry.
    void admitWorktrees(const QString& folder, qsizetype limit, const QString& detail)
    {
        const QList<QString> children = ProviderProjectDiscovery::directories(folder);
        for (const QString& child : children.first(std::min(limit, children.size()))) {
            if (holdsGitEntry(child))
                admit(child, detail);
        }
    }

    QList<QString>& notes() { return scan_.notes; }
    const QList<ProviderProjectCandidate>& candidates() const { return scan_.candidates; }

    ProviderProjectScan finish()
    {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(scan_.candidates.begin(), scan_.candidates.end(),
                         [&](const ProviderProjectCandidate& a, const ProviderProjectCandidate& b) {
                             const int byName = collator.compare(a.name, b.name);
                             return byName != 0 ? byName < 0 : a.resolvedPath < b.resolvedPath;
                         });
        if (skipped_ > 0)
            scan_.notes.append(QString::number(skipped_) + u" unavailable or non-project locations were left out."_s);
        if (scan_.candidates.size() == discovery_.maximumCandidates)
            scan_.notes.append(u"Showing up to "_s + QString::number(discovery_.maximumCandidates)
                               + u" project locations. Add another folder manually if needed."_s);
        if (scan_.candidates.isEmpty())
            scan_.notes.append(u"No available project locations found. You can select a project folder manually."_s);
        return std::move(scan_);
    }

private:
    const ProviderProjectDiscovery& discovery_;
    ProviderProjectSource source_;
    ProviderProjectScan scan_;
    QSet<QString> admitted_;
    qsizetype skipped_ = 0;
};

void scanCodex(const ProviderProjectDiscovery& discovery, ScanCollector& found)
{
    const QString saved = u"Saved Codex workspace"_s;
    const qsizetype limit = discovery.maximumCandidates;
    if (const std::optional<QJsonObject> state =
            discovery.metadata(discovery.home + u"/.codex/.codex-global-state.json"_s, found.notes())) {
        for (auto member = state->begin(); member != state->end(); ++member) {
            const QString key = member.key();
            if (key != u"electron-saved-workspace-roots"_s && key != u"electron-active-workspace-roots"_s
                && !key.startsWith(u"electron-owner-value:electron-saved-workspace-roots:"_s)
                && !key.startsWith(u"electron-owner-value:active-workspace-roots:"_s))
                continue;
            if (const std::optional<QList<QString>> paths = texts(member.value()))
                found.admitEach(*paths, limit, saved);
        }

        const QList<QJsonObject> projects = localProjects(state->value(u"local-projects"_s));
        for (const QJsonObject& project : projects.first(std::min(limit, projects.size()))) {
            const QJsonValue name = project.value(u"name"_s);
            found.admitEach(texts(project.value(u"rootPaths"_s)).value_or(QList<QString>{}),
                            ProviderProjectDiscovery::entriesPerProject, u"Codex project link"_s,
                            name.isString() ? std::optional(name.toString()) : std::nullopt);
        }

        const QJsonValue atoms = state->value(u"electron-persisted-atom-state"_s);
        if (atoms.isObject()) {
            for (const QString& key : {u"electron-saved-workspace-roots"_s, u"active-workspace-roots"_s}) {
                if (const std::optional<QList<QString>> paths = texts(atoms.toObject().value(key)))
                    found.admitEach(*paths, limit, saved);
            }
        }
    }

    const QList<QString> worktrees = ProviderProjectDiscovery::directories(discovery.home + u"/.codex/worktrees"_s);
    for (const QString& folder : worktrees.first(std::min(limit, worktrees.size()))) {
        if (holdsGitEntry(folder))
            found.admit(folder, u"Codex worktree"_s);
        else
            found.admitWorktrees(folder, ProviderProjectDiscovery::entriesPerProject, u"Codex worktree"_s);
    }
}

void scanClaude(const ProviderProjectDiscovery& discovery, ScanCollector& found)
{
    const qsizetype limit = discovery.maximumCandidates;
    if (const std::optional<QJsonObject> state = discovery.metadata(discovery.home + u"/.claude.json"_s, found.notes())) {
        const QJsonValue projects = state->value(u"projects"_s);
        if (projects.isObject()) {
            QList<QString> paths = projects.toObject().keys();
            std::sort(paths.begin(), paths.end());
            found.admitEach(paths, limit, u"Claude Code project link"_s);
        }
    }

    const QString indexed = u"Claude Code project index"_s;
    const QList<QString> indexes = ProviderProjectDiscovery::directories(discovery.home + u"/.claude/projects"_s);
    for (const QString& folder : indexes.first(std::min(limit, indexes.size()))) {
        const std::optional<QJsonObject> index = discovery.metadata(folder + u"/sessions-index.json"_s, found.notes());
        if (!index)
            continue;
        if (const QJsonValue original = index->value(u"originalPath"_s); original.isString())
            found.admit(original.toString(), indexed);
        const QList<QJsonObject> entries = objects(index->value(u"entries"_s)).value_or(QList<QJsonObject>{});
        for (const QJsonObject& entry : entries.first(std::min(limit, entries.size()))) {
            if (const QJsonValue path = entry.value(u"projectPath"_s); path.isString())
                found.admit(path.toString(), indexed);
        }
    }

    // Worktrees of the projects found so far; those found here are not searched again.
    const QList<ProviderProjectCandidate> projectsFound = found.candidates();
    for (const ProviderProjectCandidate& project : projectsFound)
        found.admitWorktrees(project.resolvedPath + u"/.claude/worktrees"_s, ProviderProjectDiscovery::entriesPerProject,
                             u"Claude Code worktree"_s);
}

} // namespace

ProviderProjectDiscovery ProviderProjectDiscovery::standard(const OfficeStore& store)
{
    ProviderProjectDiscovery discovery;
    discovery.home = QDir::homePath();
    discovery.accountStorage = {QFileInfo(OfficeStore::defaultFile()).absolutePath() + u"/accounts"_s,
                                store.folder() + u"/accounts"_s};
    for (const AccountProfile& account : store.state().accounts.value_or(QList<AccountProfile>{})) {
        if (account.home && !text::isBlank(*account.home))
            discovery.accountStorage.append(*account.home);
    }
    return discovery;
}

std::expected<QString, ProviderProjectFailure> ProviderProjectDiscovery::validatedPath(const QString& path) const
{
    if (!path.startsWith(u'/') || path.contains(QChar(0)) || path.contains(u'\n') || path.contains(u'\r')
        || path.split(u'/').contains(u".."_s))
        return std::unexpected(ProviderProjectFailure{traversalMessage});

    const QString resolved = workspaces::canonicalPath(path);
    const QString resolvedHome = workspaces::canonicalPath(home);
    const QList<QString> configurations{workspaces::canonicalPath(resolvedHome + u"/.codex"_s),
                                        workspaces::canonicalPath(resolvedHome + u"/.claude"_s)};

    // What may be granted is decided ignoring letter case and Unicode composition: on a file system
    // that ignores them, every spelling of a refused folder is that folder.
    const auto inside = [](const QString& inner, const QString& folder) {
        return platform::liesInsideIgnoringCase(inner, folder, platform::FolderItself::included);
    };
    const QString foldedResolved = platform::foldedPath(resolved);
    QList<QString> refused = systemFolders;
    refused << resolvedHome << resolvedHome + u"/.local"_s << resolvedHome + u"/.config"_s;
    for (const QString& folder : std::as_const(refused)) {
        if (foldedResolved == platform::foldedPath(folder))
            return std::unexpected(ProviderProjectFailure{configurationMessage});
    }
    for (const QString& configuration : configurations) {
        if (inside(configuration, resolved))
            return std::unexpected(ProviderProjectFailure{configurationMessage});
    }
    if (QFileInfo(resolved).fileName().toLower() == u".git"_s)
        return std::unexpected(ProviderProjectFailure{configurationMessage});
    // Inside a tool's configuration folder only one of its Git worktrees may be chosen.
    for (const QString& configuration : configurations) {
        if (!inside(resolved, configuration))
            continue;
        const QString worktrees = configuration + u"/worktrees"_s;
        if (foldedResolved == platform::foldedPath(worktrees) || !inside(resolved, worktrees) || !holdsGitEntry(resolved))
            return std::unexpected(ProviderProjectFailure{profileMessage});
    }
    for (const QString& storage : accountStorage) {
        const QString folder = workspaces::canonicalPath(storage);
        if (inside(folder, resolved) || inside(resolved, folder))
            return std::unexpected(ProviderProjectFailure{storageMessage});
    }
    const QFileInfo info(resolved);
    if (!info.isDir() || !info.isReadable())
        return std::unexpected(ProviderProjectFailure{storageMessage});
    return resolved;
}

std::optional<QJsonObject> ProviderProjectDiscovery::metadata(const QString& file, QList<QString>& notes) const
{
    const QFileInfo info(file);
    if (!info.exists())
        return std::nullopt;
    const auto unreadable = [&]() -> std::optional<QJsonObject> {
        // A handful of these notes say enough; more would bury the others.
        if (notes.size() <= 3)
            notes.append(u"Could not read project metadata from "_s + info.fileName()
                         + u". Existing access is unchanged."_s);
        return std::nullopt;
    };
    if (!info.isFile() || info.size() > maximumMetadataBytes)
        return unreadable();
    QFile reader(file);
    if (!reader.open(QIODevice::ReadOnly))
        return unreadable();
    // The file may have grown since its size was read.
    const QByteArray data = reader.read(maximumMetadataBytes + 1);
    if (reader.error() != QFileDevice::NoError || data.size() > maximumMetadataBytes)
        return unreadable();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable();
    return document.object();
}

QList<QString> ProviderProjectDiscovery::directories(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    QList<QString> names;
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith(u'.'))
            names.append(entry.fileName());
    }
    std::stable_sort(names.begin(), names.end());
    QList<QString> paths;
    for (const QString& name : std::as_const(names))
        paths.append(folder + u'/' + name);
    return paths;
}

QList<QString> ProviderProjectDiscovery::roots(const std::optional<QList<ProviderProjectSourceAccess>>& access,
                                               Access level) const
{
    QList<QString> roots;
    for (const ProviderProjectSourceAccess& source : access.value_or(QList<ProviderProjectSourceAccess>{})) {
        if (!source.enabled)
            continue;
        for (const ProviderProjectFolderGrant& grant : source.folders) {
            if (level == Access::edit && grant.access != Access::edit)
                continue;
            // A grant counts only while its folder still resolves to the folder the owner chose.
            const std::expected<QString, ProviderProjectFailure> resolved = validatedPath(grant.path);
            if (resolved && *resolved == grant.resolvedPath && !roots.contains(*resolved))
                roots.append(*resolved);
        }
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

ProviderProjectScan ProviderProjectDiscovery::scan(ProviderProjectSource source) const
{
    ScanCollector found(*this, source);
    if (source == ProviderProjectSource::codex)
        scanCodex(*this, found);
    else
        scanClaude(*this, found);
    return found.finish();
}

QCoro::Task<Expected<void>> workspaces::setProviderProjectAccess(OfficeStore& store, ProviderProjectSourceAccess access,
                                                                 QUuid officeID)
{
    const auto refuse = [](const QString& message) { return std::unexpected(RunFailure::execution(message)); };
    const Office* office = store.state().office(officeID);
    if (!office || !office->isLocal())
        co_return refuse(u"Choose a local office for project access."_s);
    if (store::isBusy(store.state(), officeID))
        co_return refuse(u"Finish or stop this office\u2019s queued and running tasks before changing project access."_s);

    QSet<QString> distinct;
    for (const ProviderProjectFolderGrant& folder : access.folders)
        distinct.insert(folder.resolvedPath);
    if (access.folders.size() > providerProjectFoldersPerSource || distinct.size() != access.folders.size())
        co_return refuse(u"Select up to 60 distinct project folders per source."_s);

    const QList<ProviderProjectSourceAccess> stored = office->providerProjectAccess.value_or(QList<ProviderProjectSourceAccess>{});
    const auto current = std::ranges::find(stored, access.source, &ProviderProjectSourceAccess::source);
    // Folders stored unchanged are not checked again, so a grant that has since become unusable
    // does not block saving the others.
    const ProviderProjectDiscovery discovery = ProviderProjectDiscovery::standard(store);
    for (const ProviderProjectFolderGrant& folder : access.folders) {
        if (current != stored.end() && current->folders.contains(folder))
            continue;
        const std::expected<QString, ProviderProjectFailure> resolved = discovery.validatedPath(folder.path);
        if (!resolved || *resolved != folder.resolvedPath)
            co_return refuse(u"A selected project folder is unavailable or its link changed. Refresh and select it again."_s);
    }
    if (current != stored.end() && *current == access)
        co_return {};

    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        Office* changed = state.office(officeID);
        if (!changed)
            return refuse(u"Office unavailable."_s);
        QList<ProviderProjectSourceAccess> entries = changed->providerProjectAccess.value_or(QList<ProviderProjectSourceAccess>{});
        entries.removeIf([&](const ProviderProjectSourceAccess& entry) { return entry.source == access.source; });
        entries.append(access);
        changed->providerProjectAccess = entries;

        // What the agents may reach changed: their provider conversations start over.
        QSet<QUuid> agents;
        for (Desk& desk : state.desks) {
            if (desk.officeID != officeID)
                continue;
            agents.insert(desk.id);
            if (desk.sessionID)
                desk.needsSessionRecap = true;
            desk.sessionID.reset();
        }
        if (state.projectSessions)
            state.projectSessions->removeIf([&](const ProjectSession& session) { return agents.contains(session.agentID); });
        return {};
    });
    co_return co_await saved;
}

} // namespace lnh
