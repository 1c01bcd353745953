#pragma once

// What the managing director's opening run after the company setup may see and do. The opening
// run gets a small, bounded summary of what the office already holds (titles and identifiers
// only, never contents), and the orientation turn may only read.

#include "model/OfficeState.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>


namespace lnh {

namespace CompanySetupBootstrap {

// The line that introduces the snapshot; it begins and ends with a line feed.
extern const QString introduction;

// The startup snapshot of the local office `officeID`: the introduction followed by compact JSON
// with sorted keys ("officeID", "counts", "tasks", "projects", "knowledge", "unreadInbox",
// "automations"). The job being run (`excludingJobID`) is left out of the tasks and the inbox.
// Empty text when `officeID` is not a local office of the document. Reads nothing but its
// arguments.
QString context(const OfficeState& state, const QUuid& officeID, const QUuid& excludingJobID);

} // namespace CompanySetupBootstrap

namespace CompanySetupOrientation {

// Whether the opening orientation may make this tool call: only lnh_projects list/get,
// lnh_knowledge search/get and lnh_capabilities list, matched exactly on the string "operation".
bool allowsTool(const QString& name, const QJsonObject& arguments);

} // namespace CompanySetupOrientation

} // namespace lnh
