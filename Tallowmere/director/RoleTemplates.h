#pragma once

// The built-in catalogue of specialist roles that a managing director may staff. A template is
// never an agent and never a permission: it becomes text, either as a staffing brief that the owner
// sends to the director, or as JSON that an agent reads through the template lookup.

#include "model/Access.h"
#include "model/Desk.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace lnh {

struct AgentRoleTemplate {
    QString id;      // stable, lower case with hyphens
    QString title;   // shown to the owner
    QString summary; // one sentence of responsibilities
    QString symbol;  // name of the symbol image shown for the template
    Department department = Department::operations; // of a new hire in this role
    QString useWhen;                                // one sentence: when the role is needed
    QList<QString> deliverables;
    Access suggestedAccess = Access::review;
    QString modelGuidance;
    QList<QString> capabilityHints;
    QString boundary; // limits of the role; may be empty

    bool operator==(const AgentRoleTemplate&) const = default;

    // The staffing brief handed to the director.
    QString prompt() const;
    // "id", "title", "summary", "department", "suggestedAccess" and "useWhen".
    QJsonObject summaryJSON() const;
    // The summary plus "deliverables", "modelGuidance", "capabilitySuggestions", "brief" (the
    // prompt, which carries the boundary) and "grantsAccess" and "startsWork", both always false.
    QJsonObject detailJSON() const;
};

namespace AgentTemplates {

// The eighteen templates, in catalogue order; built once.
const QList<AgentRoleTemplate>& all();

// The templates of `department` (every department when none is given) whose searchable text holds
// every white-space separated term of `query`, ignoring case; catalogue order.
QList<AgentRoleTemplate> filtered(const QString& query, std::optional<Department> department);

// The template lookup of the agent tools: takes the call's "input" object (optional string keys
// "query", "department" and "id") and gives either one template in full ({"template": detail}) or
// the matching summaries with a note ({"templates": [...], "note": ...}); a rejected input gives
// the message for the agent instead. Changes nothing anywhere.
std::expected<QJsonObject, QString> discovery(const QJsonObject& input);

} // namespace AgentTemplates

} // namespace lnh
