#pragma once

// The office's part in team handoffs: whether a director's job may still send, and turning the
// teammates' final replies into one new job for the office's managing director.

#include "cloud/TeamOfficeDispatch.h"
#include "model/Job.h"
#include "model/RunFailure.h"

#include <QList>
#include <QUuid>

#include <optional>

#include <QCoro/QCoroTask>
#include <QPointer>

namespace lnh {

class CloudOffice;
class OfficeStore;

namespace cloud {

// Installs the origin check and the reply delivery on the store's cloud office centre, replacing
// any installed before. Both hold the store weakly: once it is gone they answer false and nothing.
void configureTeamDelivery(OfficeStore& store, CloudOffice& cloud);

// Whether a job may still send team mail: the company is set up and the office awake, and the job
// is a running, waiting or finished job of the managing director of a local office.
bool teamOriginMaySend(const OfficeStore& store, const QUuid& jobID);

// Makes the director's job that carries the final replies of one job's handoffs, or returns the one
// made before; nothing, and nothing made, while the replies cannot be delivered yet. Fails only
// when the new job could not be saved, leaving the document as it was; a new job's id comes once it
// is written.
QCoro::Task<Expected<std::optional<QUuid>>> receiveTeamReplies(QPointer<OfficeStore> store, const CloudOffice& cloud,
                                                               QList<TeamOfficeDispatch> handoffs);

// The prompt of the job that carries the replies; the origin job's request, then the replies, then
// the finished cloud work of the same job.
QString teamReportPrompt(const Job& origin, const QList<TeamOfficeDispatch>& handoffs);

} // namespace cloud

} // namespace lnh
