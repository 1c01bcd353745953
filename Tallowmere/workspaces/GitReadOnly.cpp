#include "workspaces/GitReadOnly.h"

#include "engines/ChildWatch.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "model/Text.h"
#include "workspaces/Folders.h"

#include <QDir>
#include <QFileInfo>

namespace lnh::workspaces {

namespace {

// The configuration listing is read whole or not at all; a folder whose configuration is longer
// than this is not one a review can trust.
constexpr qsizetype configListLimit = 256 * 1024;

const QStringList leadingArguments = QStringList{QStringLiteral("--no-pager")} + gitLeadingSettings();
const QStringList configListCommand{QStringLiteral("config"), QStringLiteral("--list"), QStringLiteral("--show-scope"),
                                    QStringLiteral("--includes")};

// A path as long as a work tree's may be, and then some.
constexpr qsizetype workTreeListLimit = 16 * 1024;
const QStringList workTreeCommand{QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel"),
                                  QStringLiteral("--is-bare-repository")};

QString absoluteFolder(const QString& folder)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(folder));
}

// How a read finds its repository and work tree.
enum class Placement {
    // The repository in the folder itself, the folder its work tree: what every read of the
    // folder's state runs with.
    folder,
    // Wherever Git finds them on its own, looking in the folders above too: only for asking
    // Git where that is.
    gitsOwn,
};

QMap<QString, QString> gitEnvironment(const QString& git, const QString& folder, Placement placement)
{
    QMap<QString, QString> environment = gitBaseEnvironment(git);
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    if (placement == Placement::folder)
        environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QFileInfo(absoluteFolder(folder)).path());
    return environment;
}

// Appends one line and its line feed while they fit; otherwise as much of the line as fits, and
// the output is full.
void keepLine(GitOutput& output, text::CharacterCounter& counted, QStringView line, qsizetype limit)
{
    const qsizetype room = limit - counted.count();
    if (room <= 0 || text::exceedsCharacters(line, room - 1)) {
        const QString part = room > 0 ? text::prefixCharacters(line, room) : QString();
        output.text += part;
        counted.append(part);
        output.truncated = true;
        return;
    }
    output.text += line;
    output.text += u'\n';
    counted.append(line);
    counted.append(u"\n");
}

} // namespace

const QStringList& gitLeadingSettings()
{
    static const QStringList settings = [] {
        QStringList arguments;
        for (const char* setting : {"core.fsmonitor=false", "submodule.recurse=false", "diff.ignoreSubmodules=all",
                                    "status.submoduleSummary=false", "merge.verifySignatures=false",
                                    "log.showSignature=false", "commit.gpgSign=false", "tag.gpgSign=false",
                                    "gpg.program=false", "gpg.ssh.program=false", "gpg.x509.program=false"})
            arguments << QStringLiteral("-c") << QString::fromLatin1(setting);
        return arguments;
    }();
    return settings;
}

QMap<QString, QString> gitBaseEnvironment(const QString& git)
{
    QMap<QString, QString> environment = Executables::environment(git, {});
    for (auto it = environment.begin(); it != environment.end();) {
        if (it.key().startsWith(QStringLiteral("GIT_")))
            it = environment.erase(it);
        else
            ++it;
    }
    return environment;
}

namespace {

QCoro::Task<std::optional<GitOutput>> startRead(QStringList command, QString folder, qsizetype limit, QString git,
                                                bool (*keep)(QStringView line), Placement placement)
{
    std::shared_ptr<ProcessTransport> transport;
    QStringList arguments = leadingArguments;
    if (placement == Placement::folder)
        arguments << workTreeOption(folder);
    try {
        transport = ProcessTransport::start(git, arguments + command, folder, gitEnvironment(git, folder, placement),
                                            QStringLiteral("Git"));
    } catch (const ProcessStartFailure&) {
        co_return std::nullopt;
    }
    transport->closeInput();
    const ChildWatch watch(transport, gitReadLimit, {}, BootTimer::Clock::boot);

    GitOutput output;
    text::CharacterCounter counted;
    try {
        while (const auto event = co_await transport->next()) {
            switch (event->kind) {
            case LineTransport::Event::Kind::line:
                if (!output.truncated && (!keep || keep(event->text)))
                    keepLine(output, counted, event->text, limit);
                break;
            case LineTransport::Event::Kind::diagnostic:
                break;
            case LineTransport::Event::Kind::exit:
                if (event->status != 0)
                    co_return std::nullopt;
                co_return output;
            }
        }
    } catch (const RunFailure&) {
        // A line too long to hold ends the stream; the read has failed.
    }
    co_return std::nullopt;
}

// Whether Git reads a configuration value as false for certain.
bool readsFalse(QStringView value)
{
    for (const QStringView no : {u"", u"false", u"no", u"off", u"0"}) {
        if (value.compare(no, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString workTreeOption(const QString& folder)
{
    return QStringLiteral("--work-tree=") + absoluteFolder(folder);
}

QCoro::Task<std::optional<GitOutput>> readGit(QStringList command, QString folder, qsizetype limit, QString git,
                                              bool (*keep)(QStringView line))
{
    return startRead(std::move(command), std::move(folder), limit, std::move(git), keep, Placement::folder);
}

LocalGitConfig classifyLocalGitConfig(const QString& configList)
{
    // Git lists section names in lower case; the dot keeps "filters." or "included." out.
    struct Refused {
        QStringView section;
        LocalGitConfig finding;
    };
    static constexpr Refused refusedSections[] = {{u"filter.", LocalGitConfig::filterDriver},
                                                  {u"include.", LocalGitConfig::include},
                                                  {u"includeif.", LocalGitConfig::include}};
    for (const QStringView line : QStringView(configList).split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const QStringView scope = line.first(tab);
        if (scope != u"local" && scope != u"worktree")
            continue;
        const QStringView entry = line.sliced(tab + 1);
        for (const Refused& refused : refusedSections) {
            if (entry.startsWith(refused.section))
                return refused.finding;
        }
        const qsizetype equals = entry.indexOf(u'=');
        const QStringView key = equals < 0 ? entry : entry.first(equals);
        if (key == u"core.worktree")
            return LocalGitConfig::workTree;
        // A key without any value is true; anything Git might read as true counts as true.
        if (key == u"core.bare" && (equals < 0 || !readsFalse(entry.sliced(equals + 1))))
            return LocalGitConfig::bare;
    }
    return LocalGitConfig::safe;
}

QCoro::Task<LocalGitConfig> checkLocalGitConfig(QString folder, QString git)
{
    const std::optional<GitOutput> listing = co_await readGit(configListCommand, folder, configListLimit, git);
    if (!listing || listing->truncated)
        co_return LocalGitConfig::unreadable;
    co_return classifyLocalGitConfig(listing->text);
}

QCoro::Task<GitWorkTree> findWorkTree(QString folder, QString git)
{
    const std::optional<GitOutput> found =
        co_await startRead(workTreeCommand, folder, workTreeListLimit, git, nullptr, Placement::gitsOwn);
    if (!found || found->truncated)
        co_return GitWorkTree::none;
    const QStringList lines = found->text.split(u'\n');
    // The top folder and whether the repository is bare, each on a line of its own.
    if (lines.size() != 3 || !lines[2].isEmpty())
        co_return GitWorkTree::none;
    if (lines[1] != u"false")
        co_return GitWorkTree::bare;
    if (lines[0].isEmpty() || canonicalPath(lines[0]) != canonicalPath(folder))
        co_return GitWorkTree::elsewhere;
    co_return GitWorkTree::own;
}

} // namespace lnh::workspaces
