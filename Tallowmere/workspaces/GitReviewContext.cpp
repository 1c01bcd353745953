#include "workspaces/GitReviewContext.h"

#include <QFileInfo>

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
// Every entry of the index, then every new file; neither opens a repository inside the folder.
const QStringList entriesCommand{QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("--others"),
                                 QStringLiteral("--exclude-standard")};

const QString notInspected = QStringLiteral("Submodules and repositories nested in this folder were not inspected.");

QString bounded(const workspaces::GitOutput& output)
{
    return output.truncated ? output.text + QStringLiteral("\n[Diff or file status truncated]") : output.text;
}

// A submodule, or a repository committed inside the folder, is an index entry of mode 160000; a
// repository nested in it but never added is a new entry that ends with a slash, inside quotes
// when Git quotes its name.
bool namesRepository(QStringView entry)
{
    return entry.startsWith(u"160000 ") || entry.endsWith(u'/') || entry.endsWith(u"/\"");
}

// Whether the folder holds a repository of its own that the review leaves out; also when that
// cannot be told.
QCoro::Task<bool> holdsRepositories(QString folder, QString git)
{
    if (QFileInfo::exists(folder + QStringLiteral("/.gitmodules")))
        co_return true;
    const std::optional<workspaces::GitOutput> found =
        co_await workspaces::readGit(entriesCommand, folder, 1, git, &namesRepository);
    co_return !found || !found->text.isEmpty() || found->truncated;
}

} // namespace

QCoro::Task<std::optional<QString>> read(QString folder, QString git)
{
    switch (co_await workspaces::checkLocalGitConfig(folder, git)) {
    case workspaces::LocalGitConfig::safe:
        break;
    // The reviewer learns why it sees no Git state of the project.
    case workspaces::LocalGitConfig::workTree:
        co_return workspaces::workTreeSettingText;
    case workspaces::LocalGitConfig::bare:
        co_return workspaces::bareSettingText;
    case workspaces::LocalGitConfig::unreadable:
    case workspaces::LocalGitConfig::filterDriver:
    case workspaces::LocalGitConfig::include:
        co_return std::nullopt;
    }
    // Every read below names the folder as the work tree; this makes sure Git would have found
    // that folder on its own, not a folder above it or one the repository points to.
    if (co_await workspaces::findWorkTree(folder, git) != workspaces::GitWorkTree::own)
        co_return std::nullopt;
    const std::optional<workspaces::GitOutput> status =
        co_await workspaces::readGit(statusCommand, folder, statusLimit, git);
    if (!status)
        co_return std::nullopt;
    QString review;
    if (status->text.isEmpty() && !status->truncated) {
        review = QStringLiteral("No uncommitted changes.");
    } else {
        review = QStringLiteral("File status:\n") + bounded(*status);
        const std::optional<workspaces::GitOutput> diff =
            co_await workspaces::readGit(diffCommand, folder, diffLimit, git);
        if (diff && (!diff->text.isEmpty() || diff->truncated))
            review += QStringLiteral("\n\nDiff against HEAD:\n") + bounded(*diff);
    }
    if (co_await holdsRepositories(folder, git))
        review += (review.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n")) + notInspected;
    co_return review;
}

} // namespace lnh::GitReviewContext
