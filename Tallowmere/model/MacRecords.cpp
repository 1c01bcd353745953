#include "model/MacRecords.h"

#include "model/Desk.h"
#include "model/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace lnh {

Access MacAccessPolicy::executionAccess(const Desk& desk) const
{
    if (desk.isCoordinator() && mode != MacAccessMode::project)
        return Access::edit;
    return desk.access;
}

QList<QString> MacAccessPolicy::additionalFolders() const
{
    QList<QString> result;
    if (mode == MacAccessMode::project)
        return result;
    for (const QString& folder : folders) {
        if (!folder.startsWith(u'/') || folder.contains(QChar(0)))
            continue;
        const QString cleaned = QDir::cleanPath(folder);
        const QString resolved = QFileInfo(cleaned).canonicalFilePath();
        const QString path = resolved.isEmpty() ? cleaned : resolved;
        if (!result.contains(path))
            result.append(path);
    }
    return result;
}

std::optional<QString> MacPermissionPolicy::canonicalAppID(const QString& appID)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]*(?:\\.[A-Za-z0-9][A-Za-z0-9-]*)+\\z"));
    if (text::utf8Length(appID) > 255 || !pattern.match(appID).hasMatch())
        return std::nullopt;
    return appID.toLower();
}

QList<QString> MacPermissionPolicy::keysFor(const QUuid& agentID) const
{
    QList<QString> keys;
    for (auto it = agentOverrides.cbegin(); it != agentOverrides.cend(); ++it) {
        const QUuid key = QUuid::fromString(it.key());
        if (!key.isNull() && key == agentID && it.key().size() == 36)
            keys.append(it.key());
    }
    return keys;
}

MacAgentPermissionOverride MacPermissionPolicy::override(const QUuid& agentID) const
{
    const QList<QString> keys = keysFor(agentID);
    if (keys.isEmpty())
        return {MacAgentPermissionMode::inheritOffice, {}};
    if (keys.size() > 1)
        return {MacAgentPermissionMode::alwaysAsk, {}}; // ambiguous: no saved permission applies
    return agentOverrides.value(keys.first());
}

void MacPermissionPolicy::setOverride(const MacAgentPermissionOverride& value, const QUuid& agentID)
{
    for (const QString& key : keysFor(agentID))
        agentOverrides.remove(key);
    if (value.mode != MacAgentPermissionMode::inheritOffice)
        agentOverrides.insert(json::uuidText(agentID), value);
}

QList<MacAppGrant> MacPermissionPolicy::effectiveGrants(const QUuid& agentID) const
{
    const MacAgentPermissionOverride agent = override(agentID);
    const QList<MacAppGrant>* source = nullptr;
    switch (agent.mode) {
    case MacAgentPermissionMode::inheritOffice:
        source = &officeGrants;
        break;
    case MacAgentPermissionMode::custom:
        source = &agent.grants;
        break;
    case MacAgentPermissionMode::alwaysAsk:
        return {};
    }
    QList<MacAppGrant> result;
    for (const MacAppGrant& grant : *source) {
        const auto id = canonicalAppID(grant.appID);
        if (!id)
            continue;
        const auto existing = std::find_if(result.begin(), result.end(), [&](const MacAppGrant& g) { return g.appID == *id; });
        if (existing != result.end()) {
            std::set<MacGrantAction> narrowed;
            std::set_intersection(existing->actions.begin(), existing->actions.end(), grant.actions.begin(),
                                  grant.actions.end(), std::inserter(narrowed, narrowed.begin()));
            existing->actions = std::move(narrowed);
        } else {
            result.append(MacAppGrant{*id, grant.displayName, grant.actions});
        }
    }
    result.removeIf([](const MacAppGrant& g) { return g.actions.empty(); });
    return result;
}

bool MacPermissionPolicy::allows(const QUuid& agentID, const QString& appID, MacGrantAction action) const
{
    const auto id = canonicalAppID(appID);
    if (!id)
        return false;
    const QList<MacAppGrant> grants = effectiveGrants(agentID);
    return std::any_of(grants.begin(), grants.end(),
                       [&](const MacAppGrant& g) { return g.appID == *id && g.actions.contains(action); });
}

void MacPermissionPolicy::grant(MacGrantAction action, const QString& appID, const QString& displayName,
                                const QUuid& agentID)
{
    const auto id = canonicalAppID(appID);
    if (!id)
        return;
    const MacAgentPermissionOverride agent = override(agentID);
    QList<MacAppGrant> grants = agent.mode == MacAgentPermissionMode::custom ? agent.grants : effectiveGrants(agentID);
    bool matched = false;
    for (MacAppGrant& grant : grants) {
        const auto grantID = canonicalAppID(grant.appID);
        if (grantID && *grantID == *id) {
            grant.actions.insert(action);
            grant.appID = *id;
            matched = true;
        }
    }
    if (!matched)
        grants.append(MacAppGrant{*id, displayName, {action}});
    setOverride(MacAgentPermissionOverride{MacAgentPermissionMode::custom, grants}, agentID);
}

} // namespace lnh
