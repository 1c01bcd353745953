#include "lifecycle/RestorePolicy.h"

#include "model/APIProvider.h"
#include "model/Job.h"

#include <QFileInfo>

#include <algorithm>

namespace lnh::BackupRestorePolicy {

namespace {

const QList<QString> toolFamilies{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("gemini"),
                                  QStringLiteral("grok"), QStringLiteral("antigravity")};

QString familyName(const QString& family)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("codex"), QStringLiteral("Codex")},
        {QStringLiteral("claude"), QStringLiteral("Claude Code")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini CLI")},
        {QStringLiteral("grok"), QStringLiteral("Grok Build")},
        {QStringLiteral("antigravity"), QStringLiteral("Antigravity")},
        {QStringLiteral("api-openai"), QStringLiteral("OpenAI")},
        {QStringLiteral("api-anthropic"), QStringLiteral("Anthropic")},
        {QStringLiteral("api-gemini"), QStringLiteral("Gemini")},
        {QStringLiteral("api-xai"), QStringLiteral("Grok · xAI")},
    };
    return names.value(family);
}

void sameInstallationRules(OfficeState& state)
{
    const QString missing =
        QStringLiteral("This task's isolated workspace is missing. Review the original project before continuing.");
    for (Job& job : state.jobs) {
        if (!job.workspace || job.workspace->state != TaskWorkspaceState::active || QFileInfo::exists(job.workspace->path))
            continue;
        if (job.status != JobStatus::done)
            job.status = JobStatus::blocked;
        job.activity = missing;
    }
}

void otherInstallationRules(OfficeState& state, const QString& root)
{
    QList<QString> ids;
    for (const Desk& desk : state.desks)
        ids.append(desk.provider);
    const QList<AccountProfile> accounts = state.accounts.value_or(QList<AccountProfile>{});
    for (const AccountProfile& account : accounts)
        ids.append(account.id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    QHash<QString, QString> renamed;
    QList<AccountProfile> recreated;
    for (const QString& id : ids) {
        const auto old = std::find_if(accounts.cbegin(), accounts.cend(), [&](const AccountProfile& account) {
            return account.id == id;
        });
        const QString family = old != accounts.cend() ? old->provider : id;
        const bool tool = toolFamilies.contains(family);
        if (!tool && !apiProviderOfFamily(family))
            continue;
        AccountProfile profile;
        profile.id = family + QStringLiteral("-restored-") + newID().toString(QUuid::WithoutBraces).toLower();
        profile.provider = family;
        profile.name = (old != accounts.cend() ? old->name : familyName(family)) + QStringLiteral(" · Reconnect");
        if (tool)
            profile.home = root + QStringLiteral("/accounts/") + profile.id;
        renamed.insert(id, profile.id);
        recreated.append(profile);
    }
    state.accounts = recreated;
    state.subscriptionNames.reset();
    state.executableOverrides.clear();
    for (Desk& desk : state.desks) {
        if (const auto found = renamed.constFind(desk.provider); found != renamed.constEnd())
            desk.provider = *found;
    }

    for (Office& office : state.offices) {
        office.folder.reset();
        office.projectLibraryFolders = QList<QString>{};
        office.providerProjectAccess.reset();
        office.macAccess = MacAccessPolicy{};
        office.macPermissions.reset();
        if (office.openClaw) {
            office.openClaw->credentialID.reset();
            office.openClaw->conversationID = newID();
        }
        if (office.remoteMessages) {
            for (RemoteMessage& message : *office.remoteMessages) {
                message.pending = false;
                message.recoveryPending = false;
                message.recoverySuppressed = true;
            }
        }
    }
    if (state.projects) {
        for (OfficeProject& project : *state.projects)
            project.folder.reset();
    }
    const QString restoredElsewhere =
        QStringLiteral("Restored on another installation. Reconnect accounts and choose local folders before retrying.");
    for (Job& job : state.jobs) {
        job.cloudRecoverySuppressed = true;
        job.workspace.reset();
        job.workspaceSourceJobID.reset();
        job.workspaceReadOnly.reset();
        job.executionPath.reset();
        if (job.targetConnection)
            job.targetConnection->credentialID.reset();
        job.remoteRecoverySuppressed = true;
        job.remoteRecoveryPending = false;
        if (job.status == JobStatus::queued || job.status == JobStatus::running || job.status == JobStatus::approval) {
            job.status = JobStatus::stopped;
            job.activity = restoredElsewhere;
        }
    }
}

} // namespace

void prepare(OfficeState& state, bool sameInstallation, const QString& root)
{
    state.projectSessions = QList<ProjectSession>{};
    for (Desk& desk : state.desks) {
        desk.sessionID.reset();
        desk.needsSessionRecap = true;
    }
    for (Office& office : state.offices)
        office.paused = true;
    if (sameInstallation)
        sameInstallationRules(state);
    else
        otherInstallationRules(state, root);
}

} // namespace lnh::BackupRestorePolicy
