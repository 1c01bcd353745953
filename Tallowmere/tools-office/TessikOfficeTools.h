#pragma once

// lnh_tessik: the managing director of a local office lists the Tessik offices the owner opened to
// it, prepares a handoff that waits for the owner's review, and reads back what became of one. The
// tool itself never reaches a server: the owner sends from the Tessik office page, and the store's
// periodic Tessik step follows the run and reports its results to the director.

#include "model/Desk.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QUuid>

namespace lnh {

class OfficeStore;

namespace TessikOfficeTools {

// The tool's definition: name, description and input schema; built once, shared by every run.
const QJsonObject& definition();

// Answers one call of the desk `agent` in the run of job `jobID`. Every refusal and failure is an
// error result; it never throws and never waits on the network.
QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID);

// A successful result of one payload: its compact JSON text (keys sorted, forward slashes written
// as "\/") and the payload itself as structured content.
QJsonObject result(const QJsonObject& payload);

} // namespace TessikOfficeTools

} // namespace lnh
