#pragma once

// Readings of a provider's protocol messages that the run presentation shows: request keys,
// plans and file changes.

#include "model/RunRecords.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace lnh::RunProtocolEvents {

// One text per JSON-RPC request id: "string:" and the text, "number:" and the number's decimal
// text (a boolean as 1 or 0), "invalid" for an id of any other kind. A text id and a number id
// never share a key.
QString requestKey(const QJsonValue& id);

// The plan of a "turn/plan/updated" params object; nothing when "plan" is not a list of objects.
// Steps without a "step" and a "status" text are left out; each keeps its position as its id.
std::optional<RunPlan> plan(const QJsonObject& params);

// The changes of a Codex file-change item ("id", "changes", "status"); empty when the item has no
// id text or "changes" is not a list of objects. Entries without a "path" text are left out; every
// change takes the item's status ("inProgress" when it has none) and its kind defaults to "update".
QList<RunFileChange> changes(const QJsonObject& item);

} // namespace lnh::RunProtocolEvents
