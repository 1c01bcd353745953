#pragma once

// Mac app control policies that offices carry and runs receive.

#include "model/Json.h"

namespace lnh {

LNH_ENUM(MacAccessMode, project, folders, automation)

struct MacAccessPolicy {
    MacAccessMode mode = MacAccessMode::project;
    QList<QString> folders;
    bool operator==(const MacAccessPolicy&) const = default;
};
LNH_RECORD(MacAccessPolicy, mode, folders)

LNH_ENUM(MacGrantAction, observe, capture, control)

struct MacAppGrant {
    QString appID;
    QString displayName;
    std::set<MacGrantAction> actions;
    bool operator==(const MacAppGrant&) const = default;
};
LNH_RECORD(MacAppGrant, appID, displayName, actions)

LNH_ENUM(MacAgentPermissionMode, inheritOffice, custom, alwaysAsk)

struct MacAgentPermissionOverride {
    MacAgentPermissionMode mode = MacAgentPermissionMode::inheritOffice;
    QList<MacAppGrant> grants;
    bool operator==(const MacAgentPermissionOverride&) const = default;
};
LNH_RECORD(MacAgentPermissionOverride, mode, grants)

struct MacPermissionPolicy {
    QList<MacAppGrant> officeGrants;
    QMap<QString, MacAgentPermissionOverride> agentOverrides; // by agent id text
    bool operator==(const MacPermissionPolicy&) const = default;
};
LNH_RECORD(MacPermissionPolicy, officeGrants, agentOverrides)

// The Mac app permission that granting an approval also grants; never stored.
struct MacPermissionApproval {
    QString appID;
    QString displayName;
    MacGrantAction action = MacGrantAction::observe;
    bool operator==(const MacPermissionApproval&) const = default;
};

} // namespace lnh
