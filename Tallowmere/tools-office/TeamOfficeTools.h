#pragma once

// lnh_team: the managing director of a local office hands a scoped piece of its running assignment
// to a teammate's managing director through the team server, and reads the receipt of such a
// handoff later. The handoff is saved by the cloud office centre before anything is sent; the
// tool never waits for the teammate's reply, which comes back to the director as a new job.

#include "model/Desk.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;
struct TeamOfficeDispatch;

namespace TeamOfficeTools {

// The tool's definition: name, description and input schema.
const QJsonObject& definition();

// Answers one call of the agent `agent` in the run of job `jobID`, with the store's cloud office
// centre. Every refusal and failure is an error result; it never throws.
QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID);

// A successful result of one body: its compact JSON text (keys sorted) and the body itself as
// structured content.
QJsonObject result(const QJsonObject& body);

// What the agent reads of one handoff; fails for a missing one.
Expected<QJsonObject> receiptBody(const std::optional<TeamOfficeDispatch>& dispatch);

} // namespace TeamOfficeTools

} // namespace lnh
