#pragma once

// lnh_cloud: the managing director of a local office lists the cloud offices it may use, hands a
// piece of its running assignment to one of their agents, and reads the receipt of such an
// assignment later. The director never waits for the result here: it comes back as one job once
// every assignment of the task has ended.

#include "model/Desk.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QUuid>

namespace lnh {

class OfficeStore;
struct CloudDelegation;

namespace CloudOfficeTools {

// The tool's definition: name, description and input schema.
const QJsonObject& definition();

// Answers one call of the desk `agent` in the run of job `jobID`. Every refusal and failure is an
// error result; it never throws.
QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID);

// A successful result of one payload: its compact JSON text (keys sorted) and the payload itself
// as structured content.
QJsonObject result(const QJsonObject& payload);

// What the director reads of one assignment.
QJsonObject receipt(const CloudDelegation& delegation);

} // namespace CloudOfficeTools

} // namespace lnh
