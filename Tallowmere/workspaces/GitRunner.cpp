#include "workspaces/GitRunner.h"

#include "engines/ChildWatch.h"
#include "engines/ProcessTransport.h"
#include "model/Text.h"

namespace lnh {

ProjectWorkspaceFailure ProjectWorkspaceFailure::nonGitProject()
{
    return {Kind::nonGitProject,
            QStringLiteral("This folder is not a Git repository. Use the original folder with serialized editing, or "
                           "initialize Git before choosing isolated work.")};
}

namespace workspaces {

namespace {

// Hooks, external diff programs and credential programs would run programs that the repository
// or the user's configuration names; so would what every Git command of the app leaves out.
const QStringList leadingOptions = QStringList{QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"),
                                               QStringLiteral("-c"), QStringLiteral("diff.external="),
                                               QStringLiteral("-c"), QStringLiteral("credential.helper=")}
    + gitLeadingSettings();

std::unexpected<ProjectWorkspaceFailure> invalid(const QString& message)
{
    return std::unexpected(ProjectWorkspaceFailure::invalid(message));
}

// Built outside the coroutine below: GCC 12 miscompiles braced lists in coroutines.
QStringList commandLine(const QString& folder, const QStringList& arguments)
{
    QStringList line = leadingOptions;
    line << workTreeOption(folder);
    return line + arguments;
}

QCoro::Task<WorkspaceResult<QString>> runGit(GitRunner runner, QStringList arguments, QString folder)
{
    runner.cancellation.throwIfCancelled();
    std::shared_ptr<ProcessTransport> transport;
    try {
        transport = ProcessTransport::start(runner.git, commandLine(folder, arguments), folder, runner.environment(),
                                            QStringLiteral("Git"));
    } catch (const ProcessStartFailure& failure) {
        co_return std::unexpected(ProjectWorkspaceFailure::other(failure.localizedDescription()));
    }
    // No command reads its input.
    transport->closeInput();
    // Stops the child when the runner is cancelled, after the limit, and on every way out below.
    const ChildWatch watch(transport, gitCommandLimit, runner.cancellation, BootTimer::Clock::boot);

    QString output;
    qsizetype outputBytes = 0;
    QString diagnostics;
    text::CharacterCounter diagnosticCharacters;
    try {
        while (const auto event = co_await transport->next()) {
            runner.cancellation.throwIfCancelled();
            switch (event->kind) {
            case LineTransport::Event::Kind::line:
                output += event->text;
                output += u'\n';
                outputBytes += text::utf8Length(event->text) + 1;
                if (outputBytes > gitOutputLimitBytes)
                    co_return invalid(gitPreviewLimitText);
                break;
            case LineTransport::Event::Kind::diagnostic:
                if (diagnosticCharacters.count() > gitDiagnosticsLimit)
                    break;
                diagnostics += event->text;
                diagnostics += u'\n';
                diagnosticCharacters.append(event->text);
                diagnosticCharacters.append(u"\n");
                break;
            case LineTransport::Event::Kind::exit:
                if (event->status == 0)
                    co_return output;
                if (const QString reason = text::trimmed(diagnostics); !reason.isEmpty())
                    co_return invalid(reason);
                co_return invalid(gitFailedText);
            }
        }
    } catch (const RunFailure&) {
        // A single line longer than the transport holds is far beyond the output limit.
        co_return invalid(gitPreviewLimitText);
    }
    runner.cancellation.throwIfCancelled();
    co_return invalid(QStringLiteral("Git ended before returning a result."));
}

} // namespace

QMap<QString, QString> GitRunner::environment() const
{
    QMap<QString, QString> variables = gitBaseEnvironment(git);
    variables.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    variables.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    return variables;
}

QCoro::Task<WorkspaceResult<QString>> GitRunner::run(QStringList arguments, QString folder) const
{
    // The command works on copies, so that it may outlive the runner it was started from.
    return runGit(*this, std::move(arguments), std::move(folder));
}

} // namespace workspaces

} // namespace lnh
