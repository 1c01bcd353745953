#pragma once

// Mac app control policies that offices carry and runs receive.

#include "model/Access.h"
#include "model/Json.h"

namespace lnh {

struct Desk;

LNH_ENUM(MacAccessMode, project, folders, automation)

// An office's file and automation policy.
struct MacAccessPolicy {
    MacAccessMode mode = MacAccessMode::project;
    QList<QString> folders;
    bool operator==(const MacAccessPolicy&) const = default;

    // The access a desk's runs get: the managing director may edit outside project mode; every
    // other desk keeps its own access.
    Access executionAccess(const Desk& desk) const;
    // The extra folders outside project mode: absolute paths without NUL, cleaned and with
    // symbolic links resolved where the folder exists, each once, in the policy's order.
    QList<QString> additionalFolders() const;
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

// Saved Mac app permissions of an office: its defaults and per-agent overrides.
struct MacPermissionPolicy {
    QList<MacAppGrant> officeGrants;
    QMap<QString, MacAgentPermissionOverride> agentOverrides; // keyed by agent id text, matched by value
    bool operator==(const MacPermissionPolicy&) const = default;

    // The lower-case form of a valid app identifier (two or more dot-separated labels of ASCII
    // letters, digits and hyphens, at most 255 bytes); nothing for anything else.
    static std::optional<QString> canonicalAppID(const QString& appID);
    MacAgentPermissionOverride override(const QUuid& agentID) const;
    void setOverride(const MacAgentPermissionOverride& value, const QUuid& agentID);
    QList<MacAppGrant> effectiveGrants(const QUuid& agentID) const;
    bool allows(const QUuid& agentID, const QString& appID, MacGrantAction action) const;
    void grant(MacGrantAction action, const QString& appID, const QString& displayName, const QUuid& agentID);

private:
    // The override entries whose keys name this agent.
    QList<QString> keysFor(const QUuid& agentID) const;
};
LNH_RECORD(MacPermissionPolicy, officeGrants, agentOverrides)

// What a running task may touch.
struct MacExecutionScope {
    QUuid officeID;
    bool writes = false;
    bool automates = false;
    QList<QString> folders;
    bool isolated = false;
    bool operator==(const MacExecutionScope&) const = default;
};

// The Mac app permission that granting an approval also grants; never stored.
struct MacPermissionApproval {
    QString appID;
    QString displayName;
    MacGrantAction action = MacGrantAction::observe;
    bool operator==(const MacPermissionApproval&) const = default;
};

} // namespace lnh
