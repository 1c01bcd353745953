#include "workspaces/GitReviewContext.h"

namespace lnh::GitReviewContext {

namespace {

const QStringList statusCommand{QStringLiteral("status"), QStringLiteral("--short"),
                                QStringLiteral("--untracked-files=all"), QStringLiteral("--ignore-submodules=all")};
// No external diff tool and no text conversion: both would run programs the repository names.
const QStringList diffCommand{QStringLiteral("diff"),
                              QStringLiteral("--no-ext-diff"),
                              QStringLiteral("--no-textconv"),
                              QStringLiteral("--no-color"),
                              QStringLiteral("--submodule=short"),
                              QStringLiteral("--ignore-submodules=all"),
                              QStringLiteral("HEAD"),
                              QStringLiteral("--")};

QString bounded(const workspaces::GitOutput& output)
{
    return output.truncated ? output.text + QStringLiteral("\n[Diff or file status truncated]") : output.text;
}

} // namespace

QCoro::Task<std::optional<QString>> read(QString folder, QString git)
{
    if (co_await workspaces::checkLocalGitConfig(folder, git) != workspaces::LocalGitConfig::safe)
        co_return std::nullopt;
    const std::optional<workspaces::GitOutput> status =
        co_await workspaces::readGit(statusCommand, folder, statusLimit, git);
    if (!status)
        co_return std::nullopt;
    if (status->text.isEmpty() && !status->truncated)
        co_return QStringLiteral("No uncommitted changes.");
    QString review = QStringLiteral("File status:\n") + bounded(*status);
    const std::optional<workspaces::GitOutput> diff = co_await workspaces::readGit(diffCommand, folder, diffLimit, git);
    if (diff && (!diff->text.isEmpty() || diff->truncated))
        review += QStringLiteral("\n\nDiff against HEAD:\n") + bounded(*diff);
    co_return review;
}

} // namespace lnh::GitReviewContext
