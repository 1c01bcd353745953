#include "workspaces/GitReadOnly.h"

#include "engines/ChildWatch.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "model/Text.h"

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

QMap<QString, QString> gitEnvironment(const QString& git, const QString& folder)
{
    QMap<QString, QString> environment = gitBaseEnvironment(git);
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"),
                       QFileInfo(QDir::cleanPath(QDir::current().absoluteFilePath(folder))).path());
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

QCoro::Task<std::optional<GitOutput>> readGit(QStringList command, QString folder, qsizetype limit, QString git,
                                              bool (*keep)(QStringView line))
{
    std::shared_ptr<ProcessTransport> transport;
    try {
        transport = ProcessTransport::start(git, leadingArguments + command, folder, gitEnvironment(git, folder),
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
        const QStringView key = line.sliced(tab + 1);
        for (const Refused& refused : refusedSections) {
            if (key.startsWith(refused.section))
                return refused.finding;
        }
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

} // namespace lnh::workspaces
